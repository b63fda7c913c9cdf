// Devices found and followed through udev, on mocked USB serial devices:
// their instance ids, the device tool's verbs, and the service process
// pinning /dev/ttyCOM<n> at start and on arrival.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "ProgramCopy.h"
#include "UsbTestbed.h"
#include "platform/RegistryStore.h"
#include "platform/Udev.h"
#include "portanchor/AnchorStore.h"
#include "portanchor/DeviceRecords.h"

namespace {

using namespace portanchor;
using portanchortest::ProgramCopy;
using testsupport::TempDir;
using udevtest::UsbTestbed;
namespace fs = std::filesystem;

// The adapters of the tests: an FT232R (one interface), an FT2232 (two
// interfaces, so its ports are named by interface) and a device of a
// vendor outside the set.
struct Adapters {
    explicit Adapters(UsbTestbed& bed) : bed_(bed) {}

    std::string PlugFt232(const std::string& tty) {
        if (ft232_.empty())
            ft232Interface_ = bed_.AddInterface(ft232_ = bed_.AddUsbDevice("1-1", "0403", "6001", "FT01", 1,
                                                                         "FT232R USB UART"),
                                                0);
        return bed_.AddTty(ft232Interface_, tty);
    }
    std::string PlugFt2232Port(int interface, const std::string& tty) {
        if (ft2232_.empty())
            ft2232_ = bed_.AddUsbDevice("1-2", "0403", "6010", "FT02", 2, "Dual RS232");
        return bed_.AddTty(bed_.AddInterface(ft2232_, interface), tty);
    }
    std::string PlugOther(const std::string& tty) {
        const auto usb = bed_.AddUsbDevice("1-3", "1234", "5678", "", 1, "Other");
        return bed_.AddTty(bed_.AddInterface(usb, 0), tty);
    }

    UsbTestbed& bed_;
    std::string ft232_, ft232Interface_, ft2232_;
};

TEST(Udev, UsbSerialDevicesAndTheirInstanceIds) {
    UsbTestbed bed;
    Adapters adapters(bed);
    adapters.PlugFt232("ttyUSB0");
    adapters.PlugFt2232Port(0, "ttyUSB1");
    adapters.PlugFt2232Port(1, "ttyUSB2");
    adapters.PlugOther("ttyACM0");
    // A PIN pad's own CDC port: two interfaces, but one function as a whole.
    const auto pinPad = bed.AddUsbDevice("1-4", "11ca", "0220", "VF805", 2, "VX 805", "02");
    bed.AddTty(bed.AddInterface(pinPad, 0), "ttyACM1");
    bed.AddTty("", "ttyS0");  // no USB parent: not a USB serial device

    std::map<std::string, std::string> found;
    for (const auto& device : platform::EnumerateUsbSerial())
        found[device.node] = device.InstanceId();
    EXPECT_EQ(found, (std::map<std::string, std::string>{
                         {"/dev/ttyUSB0", "USB\\VID_0403&PID_6001\\FT01"},
                         {"/dev/ttyUSB1", "USB\\VID_0403&PID_6010&MI_00\\FT02"},
                         {"/dev/ttyUSB2", "USB\\VID_0403&PID_6010&MI_01\\FT02"},
                         {"/dev/ttyACM0", "USB\\VID_1234&PID_5678\\1-3"},  // no serial: the port path
                         {"/dev/ttyACM1", "USB\\VID_11CA&PID_0220\\VF805"},
                     }));
}

class Pinning : public ::testing::Test {
protected:
    std::string Link(int com) {
        std::error_code ec;
        return fs::read_symlink(program_.Dev() + "/ttyCOM" + std::to_string(com), ec).string();
    }
    // Waits (at most 20 s) until the pinned name links to node ("" for:
    // is gone).
    bool WaitForLink(int com, const std::string& node) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Link(com) != node) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    std::string Devcon(const char* verb, const std::string& instance, int* code) {
        testsupport::Program tool(dir_ / "bin/portanchor-devcon", {verb, "@" + instance}, program_.Options());
        *code = tool.Wait();
        return tool.Out() + tool.Err();
    }

    TempDir dir_;
    ProgramCopy program_{dir_};
    platform::RegistryStore store_{program_.Registry()};
    UsbTestbed bed_;
    Adapters adapters_{bed_};
};

TEST_F(Pinning, DeviceToolVerbs) {
    adapters_.PlugFt232("ttyUSB0");
    const std::string id = "USB\\VID_0403&PID_6001\\FT01";
    store_.SetString(DeviceParametersKey(id), "PORTNAME", "COM5");
    int code = -1;
    EXPECT_NE(Devcon("enable", id, &code).find("1 device(s) are enabled."), std::string::npos);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Link(5), "/dev/ttyUSB0");
    EXPECT_NE(Devcon("disable", "\"" + id + "\"", &code).find("1 device(s) disabled."), std::string::npos);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Link(5), "");
    EXPECT_EQ(Devcon("enable", "USB\\VID_0403&PID_6001\\NOPE", &code).find("device(s)"), std::string::npos);
    EXPECT_NE(code, 0);

    // A file of someone else's at the name: enabling fails and leaves it.
    dir_.write("dev/ttyCOM5", "theirs");
    const std::string out = Devcon("enable", id, &code);
    EXPECT_NE(code, 0);
    EXPECT_EQ(out.find("device(s) are enabled."), std::string::npos) << out;
    EXPECT_EQ(TempDir::read(program_.Dev() + "/ttyCOM5"), "theirs");
}

TEST_F(Pinning, ServicePinsAtStartAndOnArrival) {
    store_.SetDword(AnchorStore::Key, "IsEnable", 1);
    store_.SetDword(AnchorStore::Key, "LogLevel", 6);
    AnchorStore(store_).WriteConfig(
        {{5, "VID_0403&PID_6001"}, {6, "VID_0403&PID_6010&MI_01"}, {7, "VID_1234&PID_5678"}});
    const std::string first = adapters_.PlugFt232("ttyUSB0");

    testsupport::Program service(program_.Exe(), {}, program_.Options({"INVOCATION_ID=test"}));
    ASSERT_TRUE(WaitForLink(5, "/dev/ttyUSB0")) << service.Err() << program_.Log();
    EXPECT_EQ(store_.GetString(DeviceParametersKey("USB\\VID_0403&PID_6001\\FT01"), "PORTNAME"), "COM5");

    // Arrivals: both ports of the FT2232 (only interface 01 is configured)
    // and a device of another vendor.
    for (const auto& tty : {adapters_.PlugFt2232Port(0, "ttyUSB1"), adapters_.PlugFt2232Port(1, "ttyUSB2"),
                            adapters_.PlugOther("ttyACM0")})
        bed_.Event(tty, "add");
    ASSERT_TRUE(WaitForLink(6, "/dev/ttyUSB2")) << program_.Log();

    // Re-plugged, the FT232R comes back on another node: the name follows.
    bed_.Unplug(first);
    ASSERT_TRUE(WaitForLink(5, "")) << program_.Log();
    bed_.Event(adapters_.PlugFt232("ttyUSB3"), "add");
    ASSERT_TRUE(WaitForLink(5, "/dev/ttyUSB3")) << program_.Log();

    // The other vendor was never acted on.
    EXPECT_EQ(Link(7), "");
    const std::string log = program_.Log();
    EXPECT_EQ(log.find("VID_1234"), std::string::npos) << log;

    service.Signal(SIGTERM);
    EXPECT_EQ(service.Wait(), 0) << service.Err();
}

TEST_F(Pinning, ForeignFileAtThePinnedNameIsLeftAlone) {
    store_.SetDword(AnchorStore::Key, "IsEnable", 1);
    store_.SetDword(AnchorStore::Key, "LogLevel", 6);
    AnchorStore(store_).WriteConfig({{5, "VID_0403&PID_6001"}});
    dir_.write("dev/ttyCOM5", "theirs");
    adapters_.PlugFt232("ttyUSB0");

    testsupport::Program service(program_.Exe(), {}, program_.Options({"INVOCATION_ID=test"}));
    // The start-up pass gives up on the device (and is not retried).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (program_.Log().find("enable device fail") == std::string::npos && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(program_.Log().find("enable device fail"), std::string::npos) << program_.Log();
    EXPECT_EQ(TempDir::read(program_.Dev() + "/ttyCOM5"), "theirs");
    EXPECT_FALSE(fs::is_symlink(program_.Dev() + "/ttyCOM5"));
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Wait(), 0);
}

}  // namespace
