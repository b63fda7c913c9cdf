// The wake signal on Windows: a datagram socket on the loopback address,
// connected to itself. Raise sends it one byte, so it reads as readable in
// the same select as the socket a wait is for (an event object cannot be
// put beside a socket there); Clear takes every byte back.
#include "platform/WakeEvent.h"

#include "platform/windows/Winsock.h"

namespace platform {

namespace {

// A loopback datagram socket that sends to itself; INVALID_SOCKET when one
// cannot be made.
SOCKET MakeSelfSocket() {
    if (!winsock::Start()) return INVALID_SOCKET;
    SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return s;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    u_long nonBlocking = 1;
    if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

}  // namespace

WakeEvent::~WakeEvent() {
    if (made_ && fd_ >= 0) closesocket(winsock::ToSocket(fd_));
}

int WakeEvent::Fd() const {
    std::call_once(making_, [this] {
        fd_ = winsock::ToInt(MakeSelfSocket());
        made_ = true;
    });
    return fd_;
}

void WakeEvent::Raise() {
    const int fd = Fd();
    if (fd < 0) return;
    // A socket whose queue is full is readable already.
    const char one = 1;
    send(winsock::ToSocket(fd), &one, 1, 0);
}

void WakeEvent::Clear() {
    // Not made yet: never raised, nothing to clear. A Raise making it at
    // this moment comes after this Clear.
    if (!made_ || fd_ < 0) return;
    char scrap[64];
    while (recv(winsock::ToSocket(fd_), scrap, sizeof scrap, 0) > 0) {
    }
}

}  // namespace platform
