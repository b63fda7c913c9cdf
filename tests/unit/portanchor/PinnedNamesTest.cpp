// Pinned names: made, moved and removed only where they are our own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "TempDir.h"
#include "platform/RegistryStore.h"
#include "portanchor/PinnedNames.h"

namespace {

using namespace portanchor;
using testsupport::TempDir;
namespace fs = std::filesystem;

// Pins into a dev folder inside a temporary directory, with a store of its own, so no real device
// names are touched.
class Pinned : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directory(dev_); }
    // read_symlink fails on anything that is not a link, and the error code turns that into an
    // empty string instead of an exception.
    std::string Link(int com) {
        std::error_code ec;
        return fs::read_symlink(names_.NameOf(com), ec).string();
    }
    // Pin writes its explanation into error_, which the tests print on failure or search for the
    // name.
    PinnedNames::Result Pin(int com, const std::string& node) { return names_.Pin(com, node, &error_); }

    TempDir dir_;
    std::string dev_ = dir_ / "dev";
    platform::RegistryStore store_{dir_ / "registry.ini"};
    PinnedNames names_{store_, dev_};
    std::string error_;
};

TEST_F(Pinned, MadeMovedAndRemoved) {
    // The name is the dev folder plus "ttyCOM" and the COM number.
    EXPECT_EQ(names_.NameOf(5), dev_ + "/ttyCOM5");
    ASSERT_EQ(Pin(5, "/dev/ttyUSB0"), PinnedNames::Result::Done) << error_;
    EXPECT_EQ(Link(5), "/dev/ttyUSB0");
    // PinnedTo lists the COM numbers whose pinned name currently points at the node.
    EXPECT_EQ(names_.PinnedTo("/dev/ttyUSB0"), std::vector<int>{5});

    ASSERT_EQ(Pin(5, "/dev/ttyUSB1"), PinnedNames::Result::Done) << error_;  // our own: moved
    EXPECT_EQ(Link(5), "/dev/ttyUSB1");
    EXPECT_TRUE(names_.PinnedTo("/dev/ttyUSB0").empty());

    // Unpin returns how many names it removed: none for ttyUSB0, since the move left no link
    // pointing there.
    EXPECT_EQ(names_.Unpin("/dev/ttyUSB0"), 0);
    EXPECT_EQ(names_.Unpin("/dev/ttyUSB1"), 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(names_.NameOf(5))));
}

TEST_F(Pinned, OthersNamesAreLeftAlone) {
    // A file, a folder and somebody else's link at the names.
    dir_.write("dev/ttyCOM1", "not ours");
    fs::create_directory(dev_ + "/ttyCOM2");
    fs::create_symlink("/dev/ttyS0", dev_ + "/ttyCOM3");
    for (int com : {1, 2, 3}) {
        EXPECT_EQ(Pin(com, "/dev/ttyUSB0"), PinnedNames::Result::Foreign) << com;
        // The refusal names the path it left alone.
        EXPECT_NE(error_.find("ttyCOM" + std::to_string(com)), std::string::npos) << error_;
    }
    EXPECT_EQ(TempDir::read(dev_ + "/ttyCOM1"), "not ours");
    EXPECT_TRUE(fs::is_directory(dev_ + "/ttyCOM2"));
    EXPECT_EQ(Link(3), "/dev/ttyS0");
    // A foreign link is not removed even when Unpin is asked about the node it points at.
    EXPECT_EQ(names_.Unpin("/dev/ttyS0"), 0);
    EXPECT_EQ(Link(3), "/dev/ttyS0");

    // Our link, later replaced by somebody else's, is theirs.
    ASSERT_EQ(Pin(4, "/dev/ttyUSB0"), PinnedNames::Result::Done);
    fs::remove(names_.NameOf(4));
    fs::create_symlink("/dev/ttyACM9", names_.NameOf(4));
    // The link was replaced by one pointing elsewhere, so Pin refuses it and Unpin of the old node
    // removes nothing.
    EXPECT_EQ(Pin(4, "/dev/ttyUSB1"), PinnedNames::Result::Foreign);
    EXPECT_EQ(names_.Unpin("/dev/ttyUSB0"), 0);
    EXPECT_EQ(Link(4), "/dev/ttyACM9");
}

TEST_F(Pinned, ADeviceNodeIsNeverRemoved) {
    // mknod of a character device needs root, so the test is skipped otherwise.
    if (geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    const std::string node = names_.NameOf(6);
    ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    EXPECT_EQ(Pin(6, "/dev/ttyUSB0"), PinnedNames::Result::Foreign);
    // The return value is not checked; the lstat below shows that the node is still a character
    // device.
    names_.Unpin(node);
    struct stat st {};
    ASSERT_EQ(lstat(node.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(Pinned, AnExistingLinkToTheNodeIsKept) {
    fs::create_symlink("/dev/ttyUSB0", names_.NameOf(7));
    // A link that already points at the requested node counts as done, but it is not taken over.
    EXPECT_EQ(Pin(7, "/dev/ttyUSB0"), PinnedNames::Result::Done);
    // Not ours, so an unplug leaves it.
    EXPECT_EQ(names_.Unpin("/dev/ttyUSB0"), 0);
    EXPECT_EQ(Link(7), "/dev/ttyUSB0");
}

}  // namespace
