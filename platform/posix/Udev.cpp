/*
 * Finds USB serial ports through libudev. Each tty device is checked for a USB device parent with
 * four-hex-digit vendor and product ids. Those that pass become UsbSerialDevice records holding
 * node, sysfs path, ids, an optional interface number, serial and model, and InstanceId joins
 * those fields into a backslash-separated id. UdevMonitor listens on the udev netlink source for
 * tty events and decodes each through the same FromTty, so enumerated and hot-plugged ports are
 * described alike.
 */
#include "platform/Udev.h"

#include <libudev.h>

#include <cctype>
#include <cstdlib>

#include "platform/TextCase.h"

namespace platform {

namespace {

// Missing and all-blank attributes give an empty string; otherwise surrounding spaces, tabs and
// newlines, such as a trailing newline, are cut off.
std::string Attribute(udev_device* device, const char* name) {
    const char* value = udev_device_get_sysattr_value(device, name);
    if (!value)
        return {};
    std::string text(value);
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// A name part that can stand inside a registry key path.
std::string KeySafe(const std::string& text) {
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Control characters, space, bytes from 0x7F up, backslash and brackets become an
        // underscore: the text A 1\x turns into A_1_x.
        out += (u < 0x21 || u >= 0x7F || c == '\\' || c == '[' || c == ']') ? '_' : c;
    }
    return out;
}

bool IsHex4(const std::string& text) {
    if (text.size() != 4)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// The USB serial device a tty device belongs to; nothing for other ttys.
std::optional<UsbSerialDevice> FromTty(udev_device* tty) {
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
    const char* node = udev_device_get_devnode(tty);
    if (!usb || !node)
        return std::nullopt;
    UsbSerialDevice device;
    device.node = node;
    device.syspath = udev_device_get_syspath(tty);
    device.vendorId = UpperCase(Attribute(usb, "idVendor"));
    device.productId = UpperCase(Attribute(usb, "idProduct"));
    // Ids are uppercased before the check, so abcd passes as ABCD; a tty whose USB parent lacks
    // valid ids is skipped.
    if (!IsHex4(device.vendorId) || !IsHex4(device.productId))
        return std::nullopt;
    // Only a composite device names the interface, as the setup API does: a
    // device of several interfaces, unless it is one CDC function as a
    // whole (device class 02), which is not split into interfaces.
    if (std::atoi(Attribute(usb, "bNumInterfaces").c_str()) > 1 && Attribute(usb, "bDeviceClass") != "02") {
        if (udev_device* intf = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_interface")) {
            const std::string number = UpperCase(Attribute(intf, "bInterfaceNumber"));
            // Only a two-character number such as 01 is kept; anything else leaves interface
            // empty.
            if (number.size() == 2)
                device.interface = number;
        }
    }
    device.serial = KeySafe(Attribute(usb, "serial"));
    // Without a serial attribute, the USB device's sysname stands in after the same KeySafe pass.
    if (device.serial.empty())
        device.serial = KeySafe(udev_device_get_sysname(usb));
    device.model = Attribute(usb, "product");
    return device;
}

}  // namespace

// With vendor 1234, product ABCD, interface 01 and serial X9 the result is
// USB\VID_1234&PID_ABCD&MI_01\X9; without an interface the &MI_ part is left out.
std::string UsbSerialDevice::InstanceId() const {
    std::string id = "USB\\VID_" + vendorId + "&PID_" + productId;
    if (!interface.empty())
        id += "&MI_" + interface;
    return id + "\\" + serial;
}

std::vector<UsbSerialDevice> EnumerateUsbSerial() {
    std::vector<UsbSerialDevice> devices;
    udev* context = udev_new();
    if (!context)
        return devices;
    if (udev_enumerate* enumerate = udev_enumerate_new(context)) {
        udev_enumerate_add_match_subsystem(enumerate, "tty");
        udev_enumerate_scan_devices(enumerate);
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
            // Each device is released right after FromTty, which copies every string it keeps into
            // std::string first.
            udev_device* tty = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            if (!tty)
                continue;
            if (auto device = FromTty(tty))
                devices.push_back(std::move(*device));
            udev_device_unref(tty);
        }
        udev_enumerate_unref(enumerate);
    }
    // An empty list comes back when the udev context cannot be made, and also when the enumeration
    // cannot be.
    udev_unref(context);
    return devices;
}

UdevMonitor::UdevMonitor() {
    udev_ = udev_new();
    if (!udev_)
        return;
    // The udev source delivers events after udev rules have run. On any setup failure monitor_ is
    // null, so Fd returns -1 and Receive returns nothing.
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ && (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
                     udev_monitor_enable_receiving(monitor_) < 0)) {
        udev_monitor_unref(monitor_);
        monitor_ = nullptr;
    }
}

UdevMonitor::~UdevMonitor() {
    if (monitor_)
        udev_monitor_unref(monitor_);
    if (udev_)
        udev_unref(udev_);
}

int UdevMonitor::Fd() const { return monitor_ ? udev_monitor_get_fd(monitor_) : -1; }

// Reads one event from the monitor; action and node stay empty when udev gives none, and device is
// empty for ttys that FromTty does not accept.
std::optional<UdevMonitor::Event> UdevMonitor::Receive() {
    if (!monitor_)
        return std::nullopt;
    udev_device* raw = udev_monitor_receive_device(monitor_);
    if (!raw)
        return std::nullopt;
    Event event;
    if (const char* action = udev_device_get_action(raw))
        event.action = action;
    if (const char* node = udev_device_get_devnode(raw))
        event.node = node;
    event.device = FromTty(raw);
    udev_device_unref(raw);
    return event;
}

}  // namespace platform
