// Mocked USB serial devices (umockdev): a sysfs and udev database of the
// test's own, seen by libudev in this process and in every program it
// starts, with arrivals and removals sent as udev events.
//
// libudev sees the test bed only through umockdev's preload library, so
// main() runs the test program again under it (see Main.cpp).
#pragma once

#include <umockdev.h>

#include <string>


namespace udevtest {

class UsbTestbed {
public:
    // The test bed lives in a temporary folder of its own, removed with it.
    UsbTestbed() : testbed_(umockdev_testbed_new()) {}
    ~UsbTestbed() { g_object_unref(testbed_); }
    UsbTestbed(const UsbTestbed&) = delete;
    UsbTestbed& operator=(const UsbTestbed&) = delete;

    // A USB device with its vendor, product, serial number, number of
    // interfaces and device class; returns its sysfs path.
    std::string AddUsbDevice(const std::string& name, const char* vendor, const char* product, const char* serial,
                             int interfaces, const char* productText, const char* deviceClass = "00") {
        const std::string count = " " + std::to_string(interfaces);
        return Take(umockdev_testbed_add_device(testbed_, "usb", name.c_str(), nullptr, "idVendor", vendor,
                                                "idProduct", product, "serial", serial, "bNumInterfaces",
                                                count.c_str(), "bDeviceClass", deviceClass, "product", productText,
                                                nullptr, "DEVTYPE", "usb_device", nullptr));
    }
    std::string AddInterface(const std::string& usb, int number) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", number);
        const std::string name = usb.substr(usb.rfind('/') + 1) + ":1." + std::to_string(number);
        return Take(umockdev_testbed_add_device(testbed_, "usb", name.c_str(), usb.c_str(), "bInterfaceNumber",
                                                digits, nullptr, "DEVTYPE", "usb_interface", nullptr));
    }
    // A tty device under parent whose node is /dev/<name>.
    std::string AddTty(const std::string& parent, const std::string& name) {
        const std::string node = "/dev/" + name;
        return Take(umockdev_testbed_add_device(testbed_, "tty", name.c_str(), parent.empty() ? nullptr : parent.c_str(),
                                                nullptr, "DEVNAME", node.c_str(), nullptr));
    }
    void Event(const std::string& syspath, const char* action) {
        umockdev_testbed_uevent(testbed_, syspath.c_str(), action);
    }
    // Unplugged: the removal is announced while the device is still there.
    void Unplug(const std::string& syspath) {
        Event(syspath, "remove");
        umockdev_testbed_remove_device(testbed_, syspath.c_str());
    }

private:
    static std::string Take(gchar* path) {
        std::string text = path ? path : "";
        g_free(path);
        return text;
    }

    UMockdevTestbed* testbed_;
};

}  // namespace udevtest
