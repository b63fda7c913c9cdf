// The stored configuration, the pinning table built from it, and what one
// device's renaming records in the store.
#include <gtest/gtest.h>

#include "TempDir.h"
#include "platform/RegistryStore.h"
#include "portanchor/AnchorLog.h"
#include "portanchor/AnchorStore.h"
#include "portanchor/CModCOM.h"
#include "portanchor/DeviceRecords.h"
#include "portanchor/PinnedNames.h"
#include "portanchor/PinningTable.h"

namespace {

using namespace portanchor;
using testsupport::TempDir;

// Each test gets a file-backed store and a log inside its own temporary folder, so no state
// carries over between tests.
class Store : public ::testing::Test {
protected:
    TempDir dir_;
    platform::RegistryStore store_{dir_ / "registry.ini"};
    AnchorLog log_{dir_ / "portanchor.log", 6};
};

// WriteConfig clears the configuration key, values and subkeys alike, then writes only entries
// whose names pass the check, uppercased. The key itself survives even when nothing valid is left.
TEST_F(Store, WritingReplacesTheWholeConfiguration) {
    AnchorStore anchor(store_);
    ASSERT_TRUE(anchor.WriteConfig({{3, "VID_0403&PID_6001"}, {4, "VID_067B&PID_2303"}}));
    // A subkey is planted so the next write can be seen removing subkeys as well as values.
    store_.CreateKey(std::string(AnchorStore::ConfigKey) + "\\Below");
    ASSERT_TRUE(anchor.WriteConfig({{7, "vid_10c4&pid_ea70&mi_01"}, {8, "not a key"}}));
    EXPECT_EQ(anchor.ReadConfig(), (StoredEntries{{"VID_10C4&PID_EA70&MI_01", 7}}));
    EXPECT_EQ(store_.ValueNames(AnchorStore::ConfigKey), std::vector<std::string>{"VID_10C4&PID_EA70&MI_01"});
    EXPECT_TRUE(store_.SubKeys(AnchorStore::ConfigKey).empty());

    ASSERT_TRUE(anchor.WriteConfig({}));  // nothing valid: the old entries go all the same
    EXPECT_TRUE(anchor.ReadConfig().empty());
    EXPECT_TRUE(store_.KeyExists(AnchorStore::ConfigKey));
}

TEST_F(Store, ReadingTakesValidDwordEntriesOnly) {
    const std::string key = AnchorStore::ConfigKey;
    store_.SetDword(key, "vid_0403&pid_6001", 5);
    store_.SetString(key, "VID_067B&PID_2303", "6");                // not a DWORD
    store_.SetDword(key, "VID_067B&PID_2303&", 6);                  // fails the syntax test
    // The name is the 23-character key plus 110 padding characters.
    store_.SetDword(key, "VID_10C4&PID_EA70&MI_00" + std::string(110, 'x'), 9);  // 133 characters
    EXPECT_EQ(AnchorStore(store_).ReadConfig(), (StoredEntries{{"VID_0403&PID_6001", 5}}));
}

// Load returns nothing until IsEnable is set. It drops vendors outside the set and COM numbers 0
// and 256, and it lists each kept device in watch without its "MI_" part. Filtering happens only
// when loading: ReadConfig still returns the dropped entries.
TEST_F(Store, TableHoldsEnabledEntriesOfTheVendorSet) {
    AnchorStore anchor(store_);
    store_.SetDword(AnchorStore::ConfigKey, "VID_0403&PID_6001", 5);
    store_.SetDword(AnchorStore::ConfigKey, "VID_0403&PID_6010&MI_01", 6);
    store_.SetDword(AnchorStore::ConfigKey, "VID_1234&PID_0001", 7);  // vendor outside the set
    store_.SetDword(AnchorStore::ConfigKey, "VID_067B&PID_2303", 0);
    store_.SetDword(AnchorStore::ConfigKey, "VID_10C4&PID_EA60", 256);

    EXPECT_TRUE(PinningTable::Load(store_, log_).pins.empty()) << "no IsEnable: off";
    anchor.SetEnabled(true);
    const PinningTable table = PinningTable::Load(store_, log_);
    EXPECT_EQ(table.pins, (std::map<std::string, int>{{"VID_0403&PID_6001", 5}, {"VID_0403&PID_6010&MI_01", 6}}));
    EXPECT_EQ(table.watch, (std::vector<std::string>{"VID_0403&PID_6001", "VID_0403&PID_6010"}));
    anchor.SetEnabled(false);
    EXPECT_TRUE(PinningTable::Load(store_, log_).pins.empty());
    // The vendor outside the set stays stored.
    EXPECT_EQ(anchor.ReadConfig().count("VID_1234&PID_0001"), 1u);
}

// Only the ids, interface and node vary between devices; serial and model stay fixed, so instance
// ids differ only in their id part.
platform::UsbSerialDevice Device(const char* vendor, const char* product, const char* interface, const char* node) {
    platform::UsbSerialDevice device;
    device.vendorId = vendor;
    device.productId = product;
    device.interface = interface;
    device.serial = "FT12AB";
    device.node = node;
    device.model = "FT232R USB UART";
    return device;
}

TEST(FindDevID, KeyWithoutInterfaceSkipsInterfacesOfCompositeDevices) {
    const std::vector<platform::UsbSerialDevice> devices{
        Device("0403", "6010", "00", "/dev/ttyUSB0"),
        Device("0403", "6010", "01", "/dev/ttyUSB1"),
        Device("0403", "6001", "", "/dev/ttyUSB2"),
    };
    // Product 6010 exists here only as interfaces 00 and 01, so a key without an interface matches
    // nothing. The match ignores case, and the instance id puts the "MI_" part between the ids and
    // the serial.
    EXPECT_FALSE(CModCOM::FindDevID(devices, "VID_0403&PID_6010"));
    EXPECT_EQ(CModCOM::FindDevID(devices, "vid_0403&pid_6010&mi_01")->node, "/dev/ttyUSB1");
    EXPECT_EQ(CModCOM::FindDevID(devices, "VID_0403&PID_6001")->node, "/dev/ttyUSB2");
    EXPECT_EQ(devices[1].InstanceId(), "USB\\VID_0403&PID_6010&MI_01\\FT12AB");
}

// A link named ttyCOMn in the fixture's dev folder pointing at the device node marks the device as
// currently on COM n.
class Renaming : public Store {
protected:
    // The dev folder must exist before Recorded creates links in it.
    void SetUp() override { std::filesystem::create_directory(dir_ / "dev"); }

    // The record of a device whose stored friendly name is friendlyName
    // (none when empty), pinned now to current (none when 0).
    CModCOM Recorded(const std::string& friendlyName, int current, int target) {
        if (!friendlyName.empty())
            store_.SetString(DeviceRecordKey(device_.InstanceId()), "FriendlyName", friendlyName);
        if (current)
            std::filesystem::create_symlink(device_.node, dir_ / ("dev/ttyCOM" + std::to_string(current)));
        // GetOldCOMInfo reads the stored friendly name and the current link before ModifyRegistry
        // is called, so each helper call fixes the state the test then changes.
        CModCOM modcom(context_, "VID_0403&PID_6001", target);
        modcom.GetOldCOMInfo(device_);
        return modcom;
    }
    std::string Stored(const std::string& key, const char* name) {
        return store_.GetString(key, name).value_or("(none)");
    }

    platform::UsbSerialDevice device_ = Device("0403", "6001", "", "/dev/ttyUSB0");
    AnchorContext context_{store_, dir_ / "dev", "/nonexistent/portanchor-devcon", log_};
};

TEST_F(Renaming, FriendlyNameTakesTheTargetAndDropsWhatFollowed) {
    // The COM number inside the name is replaced by the target, and the text after the closing
    // parenthesis is dropped. PORTNAME gets the new name as well.
    CModCOM modcom = Recorded("USB Serial Port (COM3) extra", 3, 7);
    EXPECT_EQ(modcom.Current(), 3);
    ASSERT_TRUE(modcom.ModifyRegistry());
    EXPECT_EQ(Stored(DeviceRecordKey(device_.InstanceId()), "FriendlyName"), "USB Serial Port (COM7)");
    EXPECT_EQ(Stored(DeviceParametersKey(device_.InstanceId()), "PORTNAME"), "COM7");
}

TEST_F(Renaming, FriendlyNameWithoutComChangesNothing) {
    // A name with no COM part is left as it is and no PORTNAME is written, but the call still
    // succeeds.
    CModCOM modcom = Recorded("Terminal port", 0, 7);
    ASSERT_TRUE(modcom.ModifyRegistry());
    EXPECT_EQ(Stored(DeviceParametersKey(device_.InstanceId()), "PORTNAME"), "(none)");
    EXPECT_EQ(Stored(DeviceRecordKey(device_.InstanceId()), "FriendlyName"), "Terminal port");
}

TEST_F(Renaming, NewDeviceGetsAFriendlyNameFromItsProduct) {
    // With no stored name, one is built from the model plus "(COMn)": n is 0 before the change and
    // the target after it.
    CModCOM modcom = Recorded("", 0, 4);
    EXPECT_EQ(modcom.FriendlyName(), "FT232R USB UART (COM0)");
    ASSERT_TRUE(modcom.ModifyRegistry());
    EXPECT_EQ(Stored(DeviceRecordKey(device_.InstanceId()), "FriendlyName"), "FT232R USB UART (COM4)");
}

TEST_F(Renaming, ComDbMovesTheBitWhenTheStoreHasOne) {
    // COM n is bit (n-1)%8 of byte (n-1)/8. So COM3 is bit 2 of byte 0 (0x04), and COM10 is bit 1
    // of byte 1 (0x02). The rewritten value keeps only 32 bytes, moves the bit to the target, and
    // clears the old one.
    std::vector<uint8_t> bits(40, 0);
    bits[0] = 0x04;  // COM3
    bits[39] = 0xAA;  // beyond the 32 bytes: dropped
    store_.SetBinary(kComArbiterKey, "ComDB", bits);
    ASSERT_TRUE(Recorded("Port (COM3)", 3, 10).ModifyRegistry());
    std::vector<uint8_t> expected(32, 0);
    expected[1] = 0x02;  // COM10
    EXPECT_EQ(store_.GetBinary(kComArbiterKey, "ComDB"), expected);
}

TEST_F(Renaming, NoComDbIsLeftAbsent) {
    // When there is no ComDB value, renaming does not create one.
    ASSERT_TRUE(Recorded("Port (COM3)", 3, 10).ModifyRegistry());
    EXPECT_FALSE(store_.GetBinary(kComArbiterKey, "ComDB"));
}

}  // namespace
