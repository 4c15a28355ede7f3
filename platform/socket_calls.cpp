// SPDX-License-Identifier: GPL-3.0-or-later
// The socket calls: the table of handles, addresses, and the Berkeley calls
// over the system's, with Windows Sockets' errors. What they change of a
// selected socket's events goes through the asynchronous selection
// (async_select.cpp).

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

// The system's spellings of the two option names that differ from ours;
// platform/posix_names.h removes the macros below.
namespace {
constexpr int kSystemSolSocket = SOL_SOCKET;
constexpr int kSystemReuseAddr = SO_REUSEADDR;
}  // namespace

#include "platform/posix_names.h"
#include "platform/detail/async_select.h"
#include "platform/detail/queue.h"
#include "platform/detail/socket_table.h"
#include "platform/detail/sockets.h"
#include "platform/probe_helper.h"
#include "platform/sockets.h"

namespace platform {

using namespace detail;

namespace detail {

Sock::~Sock() { ::close(fd); }

SocketTable& socketTable() {
    static auto* t = new SocketTable;
    return *t;
}

std::shared_ptr<Sock> findSocket(SOCKET s) {
    std::lock_guard lock(socketTable().mutex);
    const auto it = socketTable().sockets.find(s);
    return it == socketTable().sockets.end() ? nullptr : it->second;
}

bool isStream(const Sock& s) { return s.type == ::SOCK_STREAM; }

int failWith(int error) {
    WSASetLastError(error);
    return SOCKET_ERROR;
}

}  // namespace detail

namespace {

// ---- Addresses ------------------------------------------------------------------

// Our address of the socket's family as the system's. IPv4 and IPv6 sockets
// each take addresses of their own family only.
bool toSystem(const sockaddr* address, int length, int family, ::sockaddr_storage& out, socklen_t& outLength,
              int& error) {
    if (!address || length < static_cast<int>(sizeof(sockaddr_in))) {
        error = WSAEFAULT;
        return false;
    }
    std::int16_t given = 0;
    std::memcpy(&given, address, sizeof given);
    if (given != family || (given != AF_INET && given != AF_INET6)) {
        error = WSAEAFNOSUPPORT;
        return false;
    }
    out = ::sockaddr_storage{};
    if (given == AF_INET) {
        sockaddr_in in;
        std::memcpy(static_cast<void*>(&in), address, sizeof in);
        ::sockaddr_in sys{};
        sys.sin_family = PF_INET;
        sys.sin_port = in.sin_port;
        sys.sin_addr.s_addr = in.sin_addr.s_addr;
        std::memcpy(&out, &sys, sizeof sys);
        outLength = sizeof sys;
        return true;
    }
    if (length < static_cast<int>(sizeof(sockaddr_in6))) {
        error = WSAEFAULT;
        return false;
    }
    sockaddr_in6 in;
    std::memcpy(static_cast<void*>(&in), address, sizeof in);
    ::sockaddr_in6 sys{};
    sys.sin6_family = kSystemInet6;
    sys.sin6_port = in.sin6_port;
    sys.sin6_flowinfo = in.sin6_flowinfo;
    std::memcpy(&sys.sin6_addr, in.sin6_addr.s6_addr, 16);
    sys.sin6_scope_id = in.sin6_scope_id;
    std::memcpy(&out, &sys, sizeof sys);
    outLength = sizeof sys;
    return true;
}

// The system's address as ours. An IPv4 address mapped into IPv6 (an IPv4
// peer of a socket that takes both) comes back as the IPv4 address it is.
void fromSystem(const ::sockaddr_storage& in, sockaddr* address, int* length) {
    if (!address || !length) return;
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    sockaddr_in out4;
    out4.sin_family = AF_INET;
    if (in.ss_family == PF_INET) {
        ::sockaddr_in sys;
        std::memcpy(&sys, &in, sizeof sys);
        out4.sin_port = sys.sin_port;
        out4.sin_addr.s_addr = sys.sin_addr.s_addr;
    } else if (in.ss_family == kSystemInet6) {
        ::sockaddr_in6 sys;
        std::memcpy(&sys, &in, sizeof sys);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&sys.sin6_addr);
        if (std::memcmp(bytes, kMapped, sizeof kMapped) == 0) {
            out4.sin_port = sys.sin6_port;
            std::memcpy(&out4.sin_addr.s_addr, bytes + 12, 4);
        } else {
            sockaddr_in6 out6;
            out6.sin6_family = AF_INET6;
            out6.sin6_port = sys.sin6_port;
            out6.sin6_flowinfo = sys.sin6_flowinfo;
            std::memcpy(out6.sin6_addr.s6_addr, bytes, 16);
            out6.sin6_scope_id = sys.sin6_scope_id;
            std::memcpy(static_cast<void*>(address), &out6, sizeof out6);
            *length = sizeof out6;
            return;
        }
    } else {
        return;
    }
    std::memcpy(static_cast<void*>(address), &out4, sizeof out4);
    *length = sizeof out4;
}

// Whether the caller's buffer holds an address of the socket's family.
bool roomForAddress(const sockaddr* address, const int* length, int family) {
    return !address || (length && *length >= SockaddrLength(family));
}

// The family of a descriptor made elsewhere (the helper's listening socket).
int familyOf(int fd) {
    ::sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<::sockaddr*>(&local), &length) == 0 && local.ss_family == kSystemInet6)
        return AF_INET6;
    return AF_INET;
}

// ---- The table ------------------------------------------------------------------------

// Takes the socket out of the table; its queued events go with it.
std::shared_ptr<Sock> unlink(SOCKET handle) {
    const auto it = socketTable().sockets.find(handle);
    if (it == socketTable().sockets.end()) return nullptr;
    std::shared_ptr<Sock> s = std::move(it->second);
    socketTable().sockets.erase(it);
    stopWatching(*s);
    if (s->hwnd) {
        const HWND hwnd = s->hwnd;
        const UINT msg = s->msg;
        removeQueued([&](const MSG& m) { return m.hwnd == hwnd && m.message == msg && m.wParam == handle; });
    }
    return s;
}

// A thread still inside a call on the socket holds its own reference; a
// shut-down socket makes that call return instead of waiting on.
void release(std::shared_ptr<Sock> s) {
    if (s.use_count() > 1) ::shutdown(s->fd, SHUT_RDWR);
}

// Outcomes of the attempt itself, which a non-blocking connection reports
// as FD_CONNECT rather than at once.
bool isAttemptOutcome(int error) {
    switch (error) {
    case ECONNREFUSED:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case ECONNRESET: return true;
    default: return false;
    }
}

SOCKET insert(int fd, int type, int family) {
    std::lock_guard lock(socketTable().mutex);
    const SOCKET handle = socketTable().next++;
    socketTable().sockets.emplace(handle, std::make_shared<Sock>(handle, fd, type, family));
    return handle;
}

}  // namespace

namespace detail {

void closeAllSockets() {
    std::vector<std::shared_ptr<Sock>> all;
    {
        std::lock_guard lock(socketTable().mutex);
        std::vector<SOCKET> handles;
        for (const auto& [handle, s] : socketTable().sockets) handles.push_back(handle);
        for (SOCKET h : handles) all.push_back(unlink(h));
    }
    for (auto& s : all) release(std::move(s));
}

SOCKET adoptStreamSocket(int fd) { return insert(fd, ::SOCK_STREAM, familyOf(fd)); }

}  // namespace detail

// ---- Calls ----------------------------------------------------------------------------

SOCKET socket(int af, int type, int protocol) {
    if (!detail::socketsStarted()) {
        WSASetLastError(WSANOTINITIALISED);
        return INVALID_SOCKET;
    }
    if (af != AF_INET && af != AF_INET6) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    if (type != SOCK_STREAM && type != SOCK_DGRAM) {
        WSASetLastError(WSAESOCKTNOSUPPORT);
        return INVALID_SOCKET;
    }
    // Without IPv6 in the system this fails with WSAEAFNOSUPPORT.
    const int fd = ::socket(af == AF_INET ? PF_INET : kSystemInet6, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        WSASetLastError(errno == EPROTONOSUPPORT ? WSAEPROTONOSUPPORT : WsaErrorFromErrno(errno));
        return INVALID_SOCKET;
    }
    // An IPv6 socket takes IPv6 alone until it is told otherwise, whatever
    // the system's default (net.ipv6.bindv6only), as Windows Sockets' do.
    const int on = 1;
    if (af == AF_INET6 && ::setsockopt(fd, IPPROTO_IPV6, kSystemV6Only, &on, sizeof on) != 0) {
        WSASetLastError(WsaErrorFromErrno(errno));
        ::close(fd);
        return INVALID_SOCKET;
    }
    return insert(fd, type, af);
}

int closesocket(SOCKET handle) {
    std::shared_ptr<Sock> s;
    {
        std::lock_guard lock(socketTable().mutex);
        s = unlink(handle);
    }
    if (!s) return failWith(WSAENOTSOCK);
    release(std::move(s));
    return 0;
}

int bind(SOCKET handle, const sockaddr* address, int length) {
    const auto s = findSocket(handle);
    if (!s) return failWith(WSAENOTSOCK);
    ::sockaddr_storage in{};
    socklen_t inLength = 0;
    int error = 0;
    if (!toSystem(address, length, s->family, in, inLength, error)) return failWith(error);
    if (::bind(s->fd, reinterpret_cast<const ::sockaddr*>(&in), inLength) != 0) return failWith(WsaErrorFromErrno(errno));
    return 0;
}

int listen(SOCKET handle, int backlog) {
    const auto s = findSocket(handle);
    if (!s) return failWith(WSAENOTSOCK);
    if (!isStream(*s)) return failWith(WSAEOPNOTSUPP);
    if (::listen(s->fd, backlog) != 0) return failWith(WsaErrorFromErrno(errno));
    std::lock_guard lock(socketTable().mutex);
    s->listening = true;
    reenable(*s, FD_ACCEPT);
    return 0;
}

SOCKET accept(SOCKET handle, sockaddr* address, int* length) {
    const auto s = findSocket(handle);
    if (!s) {
        WSASetLastError(WSAENOTSOCK);
        return INVALID_SOCKET;
    }
    if (!roomForAddress(address, length, s->family)) {
        WSASetLastError(WSAEFAULT);
        return INVALID_SOCKET;
    }
    bool nonBlocking = false;
    {
        std::lock_guard lock(socketTable().mutex);
        if (!s->listening) {
            WSASetLastError(WSAEINVAL);
            return INVALID_SOCKET;
        }
        nonBlocking = s->nonBlocking;
    }
    ::sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const int fd = ::accept4(s->fd, reinterpret_cast<::sockaddr*>(&peer), &peerLength,
                             SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0));
    const int error = errno;
    std::lock_guard lock(socketTable().mutex);
    reenable(*s, FD_ACCEPT);
    if (fd < 0) {
        WSASetLastError(WsaErrorFromErrno(error));
        return INVALID_SOCKET;
    }
    const SOCKET accepted = socketTable().next++;
    auto a = std::make_shared<Sock>(accepted, fd, ::SOCK_STREAM, s->family);
    // The new connection inherits the listening socket's selection.
    a->hwnd = s->hwnd;
    a->msg = s->msg;
    a->events = s->events;
    a->nonBlocking = nonBlocking;
    a->connected = true;
    a->writeArmed = true;
    socketTable().sockets.emplace(accepted, a);
    if (a->events & FD_WRITE) {
        postEvent(*a, FD_WRITE, 0);
        a->writeArmed = false;
    }
    refresh(*a);
    fromSystem(peer, address, length);
    return accepted;
}

int connect(SOCKET handle, const sockaddr* address, int length) {
    const auto s = findSocket(handle);
    if (!s) return failWith(WSAENOTSOCK);
    ::sockaddr_storage in{};
    socklen_t inLength = 0;
    int error = 0;
    if (!toSystem(address, length, s->family, in, inLength, error)) return failWith(error);
    {
        std::lock_guard lock(socketTable().mutex);
        if (s->listening) return failWith(WSAEINVAL);
        if (s->connected && isStream(*s)) return failWith(WSAEISCONN);
        if (s->connecting) return failWith(WSAEALREADY);
    }
    const int rc = ::connect(s->fd, reinterpret_cast<const ::sockaddr*>(&in), inLength);
    error = rc == 0 ? 0 : errno;
    std::lock_guard lock(socketTable().mutex);
    if (!isStream(*s)) {
        if (rc != 0) return failWith(WsaErrorFromErrno(error));
        s->connected = true;
        return 0;
    }
    if (rc == 0 || error == EINPROGRESS || (s->nonBlocking && isAttemptOutcome(error))) {
        s->connecting = true;
        if (error == EINPROGRESS) {
            refresh(*s);
        } else {
            bool posted = false;
            finishConnect(*s, error, posted);
            refresh(*s);
            if (rc == 0) return 0;
        }
        return failWith(WSAEWOULDBLOCK);
    }
    return failWith(WsaErrorFromErrno(error));
}

int send(SOCKET handle, const char* buf, int length, int flags) {
    const auto s = findSocket(handle);
    if (!s) return failWith(WSAENOTSOCK);
    if (length < 0 || (!buf && length > 0)) return failWith(WSAEFAULT);
    {
        std::lock_guard lock(socketTable().mutex);
        if (isStream(*s) && !s->connected) return failWith(WSAENOTCONN);
    }
    const ssize_t n = ::send(s->fd, buf, static_cast<std::size_t>(length), MSG_NOSIGNAL | (flags & (MSG_OOB | MSG_DONTROUTE)));
    if (n >= 0) return static_cast<int>(n);
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) {
        std::lock_guard lock(socketTable().mutex);
        reenable(*s, FD_WRITE);
        return failWith(WSAEWOULDBLOCK);
    }
    return failWith(WsaErrorFromErrno(error));
}

int recv(SOCKET handle, char* buf, int length, int flags) {
    const auto s = findSocket(handle);
    if (!s) return failWith(WSAENOTSOCK);
    if (length < 0 || (!buf && length > 0)) return failWith(WSAEFAULT);
    {
        std::lock_guard lock(socketTable().mutex);
        if (isStream(*s) && !s->connected) return failWith(WSAENOTCONN);
    }
    const ssize_t n = ::recv(s->fd, buf, static_cast<std::size_t>(length), flags & (MSG_OOB | MSG_PEEK));
    const int error = errno;
    {
        std::lock_guard lock(socketTable().mutex);
        reenable(*s, FD_READ);
    }
    if (n >= 0) return static_cast<int>(n);
    return failWith(error == EAGAIN ? WSAEWOULDBLOCK : WsaErrorFromErrno(error));
}

int sendto(SOCKET handle, const char* buf, int length, int flags, const sockaddr* to, int tolen) {
    const auto s = findSocket(handle);
    if (!s) return failWith(WSAENOTSOCK);
    if (!to || isStream(*s)) return send(handle, buf, length, flags);
    if (length < 0 || (!buf && length > 0)) return failWith(WSAEFAULT);
    ::sockaddr_storage in{};
    socklen_t inLength = 0;
    int error = 0;
    if (!toSystem(to, tolen, s->family, in, inLength, error)) return failWith(error);
    const ssize_t n = ::sendto(s->fd, buf, static_cast<std::size_t>(length), MSG_NOSIGNAL | (flags & MSG_DONTROUTE),
                               reinterpret_cast<const ::sockaddr*>(&in), inLength);
    if (n >= 0) return static_cast<int>(n);
    error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) {
        std::lock_guard lock(socketTable().mutex);
        reenable(*s, FD_WRITE);
        return failWith(WSAEWOULDBLOCK);
    }
    return failWith(error == EMSGSIZE ? WSAEMSGSIZE : WsaErrorFromErrno(error));
}

int recvfrom(SOCKET handle, char* buf, int length, int flags, sockaddr* from, int* fromlen) {
    const auto s = findSocket(handle);
    if (!s) return failWith(WSAENOTSOCK);
    if (length < 0 || (!buf && length > 0) || !roomForAddress(from, fromlen, s->family)) return failWith(WSAEFAULT);
    ::sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    // A datagram larger than the buffer is cut, and says so.
    const int truncation = isStream(*s) ? 0 : MSG_TRUNC;
    const ssize_t n = ::recvfrom(s->fd, buf, static_cast<std::size_t>(length), (flags & (MSG_OOB | MSG_PEEK)) | truncation,
                                 reinterpret_cast<::sockaddr*>(&peer), &peerLength);
    const int error = errno;
    {
        std::lock_guard lock(socketTable().mutex);
        reenable(*s, FD_READ);
    }
    if (n < 0) return failWith(error == EAGAIN ? WSAEWOULDBLOCK : WsaErrorFromErrno(error));
    if (!isStream(*s) && peerLength >= sizeof(::sockaddr_in)) fromSystem(peer, from, fromlen);
    if (!isStream(*s) && n > length) return failWith(WSAEMSGSIZE);
    return static_cast<int>(n);
}

int getsockname(SOCKET handle, sockaddr* address, int* length) {
    const auto s = findSocket(handle);
    if (!s) return failWith(WSAENOTSOCK);
    if (!address || !roomForAddress(address, length, s->family)) return failWith(WSAEFAULT);
    ::sockaddr_storage in{};
    socklen_t inLength = sizeof in;
    if (::getsockname(s->fd, reinterpret_cast<::sockaddr*>(&in), &inLength) != 0) return failWith(WsaErrorFromErrno(errno));
    fromSystem(in, address, length);
    return 0;
}

int setsockopt(SOCKET handle, int level, int name, const char* value, int length) {
    const auto s = findSocket(handle);
    if (!s) return failWith(WSAENOTSOCK);
    const bool reuse = level == SOL_SOCKET && name == SO_REUSEADDR;
    const bool v6Only = level == IPPROTO_IPV6 && name == IPV6_V6ONLY;
    if (!reuse && !v6Only) return failWith(WSAENOPROTOOPT);
    if (v6Only && s->family != AF_INET6) return failWith(WSAEINVAL);
    if (!value || length < 1) return failWith(WSAEFAULT);
    // A BOOL of 4 bytes, or a single byte, as callers pass it.
    int on = 0;
    if (length >= static_cast<int>(sizeof on))
        std::memcpy(&on, value, sizeof on);
    else
        on = value[0];
    on = on ? 1 : 0;
    const int rc = reuse ? ::setsockopt(s->fd, kSystemSolSocket, kSystemReuseAddr, &on, sizeof on)
                         : ::setsockopt(s->fd, IPPROTO_IPV6, kSystemV6Only, &on, sizeof on);
    if (rc != 0) return failWith(WsaErrorFromErrno(errno));
    return 0;
}

}  // namespace platform
