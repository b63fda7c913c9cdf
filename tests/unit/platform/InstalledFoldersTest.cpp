// The folders of an installed program follow the rule the installation lays
// its files out by: /etc and /var for the prefixes /usr and /, else the
// prefix's etc/ and var/.
#include <gtest/gtest.h>

#include "platform/InstalledFolders.h"

namespace {

TEST(InstalledFolders, FollowTheInstallationsPrefix) {
    const struct {
        const char* program;
        const char* config;
        const char* state;
        const char* logs;
    } cases[] = {
        {"/usr/bin/zelvancon", "/etc/orvan/", "/var/lib/orvan/", "/var/log/orvan/"},
        {"/bin/zelvancon", "/etc/orvan/", "/var/lib/orvan/", "/var/log/orvan/"},
        {"/opt/orvan/bin/zelvancon", "/opt/orvan/etc/orvan/", "/opt/orvan/var/lib/orvan/", "/opt/orvan/var/log/orvan/"},
        {"/usr/local/bin/../bin/portanchor", "/usr/local/etc/orvan/", "/usr/local/var/lib/orvan/",
         "/usr/local/var/log/orvan/"},
    };
    for (const auto& c : cases) {
        const auto folders = platform::InstalledFolders::ForProgram(c.program);
        EXPECT_EQ(folders.config, c.config) << c.program;
        EXPECT_EQ(folders.state, c.state) << c.program;
        EXPECT_EQ(folders.logs, c.logs) << c.program;
    }
}

}  // namespace
