// What the Windows twins of the socket stand-ins share: Winsock started once
// for the process, and the errno value of a Winsock error, so that callers
// compare against the same codes (ETIMEDOUT, ECANCELED, ECONNREFUSED, ...)
// on both systems. Used inside platform/windows/ only.
#pragma once

#include <winsock2.h>

#include <cerrno>

namespace platform::winsock {

// Starts Winsock 2.2 the first time it is asked; later calls only report
// how that went. The start is never undone: sockets may be closed by static
// objects to the very end of the process.
inline bool Start() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// The errno value of a Winsock error code; a code without one is kept as it
// is (Winsock codes lie above every errno value).
inline int Errno(int wsaError) {
    switch (wsaError) {
        case 0: return 0;
        case WSAEINTR: return EINTR;
        case WSAEBADF: return EBADF;
        case WSAEACCES: return EACCES;
        case WSAEFAULT: return EFAULT;
        case WSAEINVAL: return EINVAL;
        case WSAEMFILE: return EMFILE;
        case WSAEWOULDBLOCK: return EWOULDBLOCK;
        case WSAEINPROGRESS: return EINPROGRESS;
        case WSAEALREADY: return EALREADY;
        case WSAENOTSOCK: return ENOTSOCK;
        case WSAEMSGSIZE: return EMSGSIZE;
        case WSAEAFNOSUPPORT: return EAFNOSUPPORT;
        case WSAEADDRINUSE: return EADDRINUSE;
        case WSAEADDRNOTAVAIL: return EADDRNOTAVAIL;
        case WSAENETDOWN: return ENETDOWN;
        case WSAENETUNREACH: return ENETUNREACH;
        case WSAENETRESET: return ENETRESET;
        case WSAECONNABORTED: return ECONNABORTED;
        case WSAECONNRESET: return ECONNRESET;
        case WSAENOBUFS: return ENOBUFS;
        case WSAEISCONN: return EISCONN;
        case WSAENOTCONN: return ENOTCONN;
        case WSAESHUTDOWN: return EPIPE;
        case WSAETIMEDOUT: return ETIMEDOUT;
        case WSAECONNREFUSED: return ECONNREFUSED;
        case WSAEHOSTUNREACH: return EHOSTUNREACH;
        case WSA_OPERATION_ABORTED: return ECANCELED;
        default: return wsaError;
    }
}

// The errno value of the calling thread's last Winsock error.
inline int LastErrno() { return Errno(WSAGetLastError()); }

// A socket as the int descriptors of platform/ carry it. Socket handles
// are kernel handles, whose values fit in 32 bits on 64-bit Windows too;
// INVALID_SOCKET becomes -1.
inline int ToInt(SOCKET s) { return s == INVALID_SOCKET ? -1 : static_cast<int>(s); }
inline SOCKET ToSocket(int fd) { return fd < 0 ? INVALID_SOCKET : static_cast<SOCKET>(static_cast<unsigned>(fd)); }

}  // namespace platform::winsock
