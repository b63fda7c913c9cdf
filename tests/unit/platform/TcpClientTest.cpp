// The TCP client and listener on real loopback sockets.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <string>
#include <utility>
#include <thread>

#include "platform/TcpClient.h"

namespace {

using platform::Ipv4Endpoint;
using platform::TcpClient;
using platform::TcpListener;

// A listener on a free loopback port and one connection to it, both ends.
struct Pair {
    Pair() {
        if (!listener.Listen({platform::kIpv4Loopback, 0})) throw std::runtime_error("listen");
        if (!client.Connect(listener.Bound(), 2000)) throw std::runtime_error("connect");
        if (!listener.Accept(&server, 2000)) throw std::runtime_error("accept");
    }
    std::string Read(TcpClient& side, std::size_t count, unsigned waitMs = 2000) {
        std::string out(count, '\0');
        const long n = side.Receive(out.data(), count, waitMs);
        out.resize(n > 0 ? std::size_t(n) : 0);
        return out;
    }
    TcpListener listener;
    TcpClient client, server;
};

TEST(Ipv4, DottedQuadConversion) {
    EXPECT_EQ(platform::ParseIpv4("127.0.0.1"), platform::kIpv4Loopback);
    EXPECT_EQ(platform::ParseIpv4("10.1"), 0x0A000001u);  // the classic short forms
    EXPECT_FALSE(platform::ParseIpv4("").has_value());
    EXPECT_FALSE(platform::ParseIpv4("1.2.3.4.5").has_value());
    EXPECT_FALSE(platform::ParseIpv4("host.example").has_value());
    EXPECT_EQ((Ipv4Endpoint{0xC0A8010Au, 80}).AddressText(), "192.168.1.10");
}

TEST(TcpClient, ConnectsSendsAndReceivesWholeBuffers) {
    Pair pair;
    EXPECT_EQ(pair.listener.Bound().address, platform::kIpv4Loopback);
    // More than the socket buffers hold at once: the send waits for room.
    std::string big(4 << 20, 'x');
    big.back() = 'y';
    std::string got;
    std::thread reader([&] {
        while (got.size() < big.size()) {
            const std::string piece = pair.Read(pair.server, 1 << 16);
            if (piece.empty()) break;
            got += piece;
        }
    });
    EXPECT_TRUE(pair.client.SendAll(big.data(), big.size(), 5000));
    reader.join();
    EXPECT_EQ(got, big);
}

// Head and body leave as one stream, however the socket takes them: here
// more than its buffers hold, so the send stops part-way several times.
TEST(TcpClient, TwoPiecesAreSentAsTheirJoinedBytes) {
    Pair pair;
    const std::string head("\x01\xff\xff", 3);
    std::string body(4 << 20, 'x');
    body.back() = 'y';
    std::string got;
    std::thread reader([&] {
        while (got.size() < head.size() + body.size()) {
            const std::string piece = pair.Read(pair.server, 1 << 16);
            if (piece.empty()) break;
            got += piece;
        }
    });
    EXPECT_TRUE(pair.client.SendAll(head, body, 5000));
    reader.join();
    EXPECT_EQ(got, head + body);
    EXPECT_TRUE(pair.client.SendAll("", "", 5000));  // nothing to send
    EXPECT_TRUE(pair.client.SendAll("", "z", 5000));
    EXPECT_EQ(pair.Read(pair.server, 10), "z");
}

TEST(TcpClient, ReceiveWaitsThenTakesWhatHasArrived) {
    Pair pair;
    EXPECT_EQ(pair.Read(pair.client, 10, 50), "");  // nothing within the wait
    EXPECT_EQ(pair.client.LastError(), ETIMEDOUT);
    EXPECT_FALSE(pair.client.PeerClosed());
    ASSERT_TRUE(pair.server.SendAll("abcdef", 6, 1000));
    EXPECT_EQ(pair.Read(pair.client, 4), "abcd");  // never more than asked
    EXPECT_EQ(pair.Read(pair.client, 10), "ef");
}

TEST(TcpClient, DiscardInputDropsWhatWaits) {
    Pair pair;
    ASSERT_TRUE(pair.server.SendAll("stale", 5, 1000));
    pair.Read(pair.client, 1);  // the bytes have arrived
    pair.client.DiscardInput();
    ASSERT_TRUE(pair.server.SendAll("fresh", 5, 1000));
    EXPECT_EQ(pair.Read(pair.client, 10), "fresh");
}

TEST(TcpClient, PeerCloseIsRemembered) {
    Pair pair;
    pair.server.Close();
    EXPECT_EQ(pair.Read(pair.client, 10), "");
    EXPECT_TRUE(pair.client.PeerClosed());
    EXPECT_EQ(pair.Read(pair.client, 10, 0), "");  // at once, no wait
}

TEST(TcpClient, RefusedConnectionFailsAndCloses) {
    Ipv4Endpoint unused;
    {
        TcpListener gone;
        ASSERT_TRUE(gone.Listen({platform::kIpv4Loopback, 0}));
        unused = gone.Bound();
    }
    TcpClient client;
    EXPECT_FALSE(client.Connect(unused, 2000));
    EXPECT_EQ(client.LastError(), ECONNREFUSED);
    EXPECT_NE(client.FailedStep(), TcpClient::Step::None);
    EXPECT_FALSE(client.IsOpen());
    EXPECT_FALSE(client.SendAll("x", 1, 100));
}

TEST(TcpListener, AcceptEndsAtItsWait) {
    TcpListener listener;
    ASSERT_TRUE(listener.Listen({platform::kIpv4Loopback, 0}));
    TcpClient nobody;
    EXPECT_FALSE(listener.Accept(&nobody, 20));
    EXPECT_EQ(listener.LastError(), ETIMEDOUT);
}

}  // namespace
