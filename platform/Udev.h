// USB serial devices through libudev: the stand-in for the setup API's
// device enumeration and for the device-interface arrival notifications.
//
// A USB serial device is a device of the "tty" subsystem with a USB device
// among its parents (USB-serial adapters such as ttyUSB<n>, CDC ACM ports
// such as ttyACM<n>). It is named by an instance id in the form the setup
// API uses:
//
//   USB\VID_0403&PID_6001\A50285BI          one-interface device
//   USB\VID_0403&PID_6010&MI_01\FT4XYZ      one interface of a composite one
//
// A device is composite when it has several interfaces and is not a CDC
// device as a whole (device class 02, such as a PIN pad's own CDC port).
// The part after the last backslash is the USB serial number; a device
// without one is named by its USB port path (for example "1-1.4"), as the
// setup API names such devices by their location. Characters that cannot
// stand in a registry key name (backslash, brackets, control characters) are
// replaced by "_".
//
// Error model: nothing throws. Enumeration returns what udev could report
// (nothing when udev is unavailable); a monitor that could not be set up
// reports IsOpen() false. Thread model: each object holds its own udev
// context and is used by one thread at a time; separate objects may be used
// in separate threads.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct udev;
struct udev_device;
struct udev_monitor;

namespace platform {

struct UsbSerialDevice {
    std::string node;       // device node, e.g. /dev/ttyUSB0
    std::string syspath;    // the tty device in /sys
    std::string vendorId;   // four upper-case hexadecimal digits
    std::string productId;  // four upper-case hexadecimal digits
    std::string interface;  // two upper-case digits of the USB interface of a composite device, else empty
    std::string serial;     // serial number, else the USB port path
    std::string model;      // product text for people (may be empty)

    std::string InstanceId() const;
};

// Every present USB serial device, in udev's order.
std::vector<UsbSerialDevice> EnumerateUsbSerial();

// Arrivals and removals of tty devices, from udev's monitor.
class UdevMonitor {
public:
    struct Event {
        std::string action;                     // "add", "remove", "change", ...
        std::string node;                       // device node named by the event
        std::optional<UsbSerialDevice> device;  // when the device is a USB serial device
    };

    UdevMonitor();
    ~UdevMonitor();
    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;

    bool IsOpen() const { return monitor_ != nullptr; }
    // Readable when an event waits; -1 when not open.
    int Fd() const;
    // The next waiting event; nothing when none waits.
    std::optional<Event> Receive();

private:
    struct udev* udev_ = nullptr;
    struct udev_monitor* monitor_ = nullptr;
};

}  // namespace platform
