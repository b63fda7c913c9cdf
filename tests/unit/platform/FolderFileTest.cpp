// Names resolved below a folder, on real files and links: with openat2 and
// with the walk that stands in for it on kernels without openat2.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "platform/FolderFile.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

using Opener = int (*)(int, const std::string&, int, unsigned);

// The file's content through the opener, "<refused>" when it would not open.
std::string ReadThrough(Opener open, int folder, const std::string& name) {
    // The opener is called as an open(2)-like function on a name below the folder handle. Only one
    // read of up to 64 bytes is made, which covers every file the fixture writes. "<unread>" marks
    // a descriptor that opened but could not be read.
    const int fd = open(folder, name, O_RDONLY, 0);
    if (fd < 0) return "<refused>";
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n < 0 ? "<unread>" : std::string(buffer, std::size_t(n));
}

// Builds folder/ and a sibling outside/ whose secret.txt must never be reached through the folder.
// alias is a relative link that stays below the folder. escape.txt is a relative link that climbs
// out. absolute is an absolute link whose target is below the folder.
class FolderFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_.write("folder/inside.txt", "inside");
        root_.write("folder/sub/deep.txt", "deep");
        root_.write("outside/secret.txt", "secret");
        fs::create_directory_symlink("sub", root_ / "folder/alias");
        fs::create_symlink("../outside/secret.txt", root_ / "folder/escape.txt");
        fs::create_directory_symlink(root_ / "folder/sub", root_ / "folder/absolute");
        // An O_PATH directory handle is enough to serve as the base for both openers. Nothing in
        // the fixture reads through this handle itself.
        folder_ = ::open((root_ / "folder").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder_, 0);
    }
    void TearDown() override { ::close(folder_); }

    TempDir root_;
    int folder_ = -1;
};

// Each name is read through both openers against the same handle. The two columns differ only
// where the walk is stricter.
TEST_F(FolderFileTest, NamesStayBelowTheFolder) {
    struct Case {
        std::string name;
        std::string withOpenat2, byComponents;
    };
    // Empty and "." components are accepted by both openers. Any ".." that leaves the folder is
    // refused, as is an absolute name or a link whose target lies outside. A missing file simply
    // fails to open.
    const std::vector<Case> cases{
        {"inside.txt", "inside", "inside"},
        {"./sub//deep.txt", "deep", "deep"},
        {"alias/deep.txt", "deep", "<refused>"},  // the walk follows no link at all
        {"escape.txt", "<refused>", "<refused>"},
        {"absolute/deep.txt", "<refused>", "<refused>"},
        {"../outside/secret.txt", "<refused>", "<refused>"},
        {"sub/../../outside/secret.txt", "<refused>", "<refused>"},
        {root_ / "outside/secret.txt", "<refused>", "<refused>"},
        {"missing.txt", "<refused>", "<refused>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadThrough(&platform::OpenBeneath, folder_, c.name), c.withOpenat2);
        EXPECT_EQ(ReadThrough(&platform::OpenBeneathByComponents, folder_, c.name), c.byComponents);
    }
}

// A second thread keeps swapping the name between a regular file and a link to the outside secret.
// Each rename replaces the name at once. An opener that checks the name and then follows it could
// read the secret in between.
TEST_F(FolderFileTest, NameSwappedForALinkOutsideIsNeverFollowed) {
    const std::string name = root_ / "folder/flip.txt";
    std::atomic<bool> done{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        while (!done) {
            fs::rename(root_.write("folder/.file", "inside"), name);
            fs::create_symlink(root_ / "outside/secret.txt", root_ / "folder/.link");
            fs::rename(root_ / "folder/.link", name);
            ++swaps;
        }
    });
    std::vector<std::string> leaked;
    // Both openers run against the same running swapper. A read that gives anything but "inside"
    // or a refusal is collected, whether it is the secret or an unreadable descriptor.
    for (Opener open : {Opener(&platform::OpenBeneath), Opener(&platform::OpenBeneathByComponents)}) {
        // Reads go on until the name has been swapped many times meanwhile.
        const int from = swaps;
        int read = 0, refused = 0;
        // The loop goes on until there have been at least 3000 reads and at least 200 swaps for
        // this opener. It also needs at least one refusal and at least one successful read, so
        // both states of the name were met.
        while (read < 3000 || refused == 0 || read == refused || swaps - from < 200) {
            const std::string got = ReadThrough(open, folder_, "flip.txt");
            ++read;
            refused += got == "<refused>";
            if (got != "inside" && got != "<refused>") leaked.push_back(got);
        }
    }
    done = true;
    swapper.join();
    EXPECT_EQ(leaked, std::vector<std::string>{});
}

}  // namespace
