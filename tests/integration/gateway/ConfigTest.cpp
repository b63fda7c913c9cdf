// The gateway's configuration file: what it accepts and what it refuses.
#include <gtest/gtest.h>

#include "gateway/Config.h"

namespace {

TEST(GatewayConfig, ReadsTheKeysAndRefusesWhatIsNotSafeOrNotKnown) {
    struct Case {
        std::string text;
        // Matched as a substring of the exception's message, so a case names only the part that
        // identifies the refusal.
        const char* error;  // part of the error; "" when it is accepted
    };
    // The registry line alone is accepted, so each case adds one line to it; the case without it
    // shows that the registry is required.
    const std::string base = "registry = /etc/orvan/t1/registry.ini\n";
    // Loopback addresses, localhost and absolute unix socket paths are accepted. Wildcard and
    // remote addresses are refused unless allow_remote = yes is set, and port 70000 is out of
    // range.
    const Case cases[] = {
        {base, ""},
        {base + "listen = 127.0.0.5:9000\n", ""},
        {base + "listen = [::1]:9000\n", ""},
        {base + "listen = localhost:0\n", ""},
        {base + "listen = unix:/run/orvan-gateway/t1.sock\n", ""},
        {base + "listen = 0.0.0.0:8780\n", "not loopback"},
        {base + "listen = 192.0.2.1:8780\n", "not loopback"},
        {base + "listen = 192.0.2.1:8780\nallow_remote = yes\n", ""},
        {base + "listen = 127.0.0.1:70000\n", "listen"},
        {base + "listen = unix:relative.sock\n", "absolute"},
        {base + "colour = red\n", "unknown key \"colour\""},
        {base + "max_body = lots\n", "max_body"},
        {base + "journal = journal.sqlite\n", "absolute path"},
        {"listen = 127.0.0.1:0\n", "registry is required"},
        {base + "just a line\n", "key = value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        try {
            // The second argument is the file name, passed in as well as the text.
            gateway::Config::Parse(c.text, "t1.conf");
        } catch (const std::exception& e) {
            error = e.what();
        }
        // A non-empty expected error must appear in the message; an accepted case must not throw
        // at all.
        if (*c.error)
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        else
            EXPECT_EQ(error, "");
    }
}

}  // namespace
