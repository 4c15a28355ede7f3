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

bool toSystem(const sockaddr* address, int length, ::sockaddr_in& out, int& error) {
    if (!address || length < static_cast<int>(sizeof(sockaddr_in))) {
        error = WSAEFAULT;
        return false;
    }
    sockaddr_in in;
    std::memcpy(static_cast<void*>(&in), address, sizeof in);
    if (in.sin_family != AF_INET) {
        error = WSAEAFNOSUPPORT;
        return false;
    }
    out = ::sockaddr_in{};
    out.sin_family = AF_INET;
    out.sin_port = in.sin_port;
    out.sin_addr.s_addr = in.sin_addr.s_addr;
    return true;
}

void fromSystem(const ::sockaddr_in& in, sockaddr* address, int* length) {
    if (!address || !length) return;
    sockaddr_in out;
    out.sin_family = AF_INET;
    out.sin_port = in.sin_port;
    out.sin_addr.s_addr = in.sin_addr.s_addr;
    std::memcpy(static_cast<void*>(address), &out, sizeof out);
    *length = sizeof out;
}

bool roomForAddress(const sockaddr* address, const int* length) {
    return !address || (length && *length >= static_cast<int>(sizeof(sockaddr_in)));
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

SOCKET insert(int fd, int type) {
    std::lock_guard lock(socketTable().mutex);
    const SOCKET handle = socketTable().next++;
    socketTable().sockets.emplace(handle, std::make_shared<Sock>(handle, fd, type));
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

SOCKET adoptStreamSocket(int fd) { return insert(fd, ::SOCK_STREAM); }

}  // namespace detail

// ---- Calls ----------------------------------------------------------------------------

SOCKET socket(int af, int type, int protocol) {
    if (!detail::socketsStarted()) {
        WSASetLastError(WSANOTINITIALISED);
        return INVALID_SOCKET;
    }
    if (af != AF_INET) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    if (type != SOCK_STREAM && type != SOCK_DGRAM) {
        WSASetLastError(WSAESOCKTNOSUPPORT);
        return INVALID_SOCKET;
    }
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        WSASetLastError(errno == EPROTONOSUPPORT ? WSAEPROTONOSUPPORT : WsaErrorFromErrno(errno));
        return INVALID_SOCKET;
    }
    return insert(fd, type);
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
    ::sockaddr_in in{};
    int error = 0;
    if (!toSystem(address, length, in, error)) return failWith(error);
    if (::bind(s->fd, reinterpret_cast<const ::sockaddr*>(&in), sizeof in) != 0) return failWith(WsaErrorFromErrno(errno));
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
    if (!roomForAddress(address, length)) {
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
    ::sockaddr_in peer{};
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
    auto a = std::make_shared<Sock>(accepted, fd, ::SOCK_STREAM);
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
    ::sockaddr_in in{};
    int error = 0;
    if (!toSystem(address, length, in, error)) return failWith(error);
    {
        std::lock_guard lock(socketTable().mutex);
        if (s->listening) return failWith(WSAEINVAL);
        if (s->connected && isStream(*s)) return failWith(WSAEISCONN);
        if (s->connecting) return failWith(WSAEALREADY);
    }
    const int rc = ::connect(s->fd, reinterpret_cast<const ::sockaddr*>(&in), sizeof in);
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
    ::sockaddr_in in{};
    int error = 0;
    if (!toSystem(to, tolen, in, error)) return failWith(error);
    const ssize_t n = ::sendto(s->fd, buf, static_cast<std::size_t>(length), MSG_NOSIGNAL | (flags & MSG_DONTROUTE),
                               reinterpret_cast<const ::sockaddr*>(&in), sizeof in);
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
    if (length < 0 || (!buf && length > 0) || !roomForAddress(from, fromlen)) return failWith(WSAEFAULT);
    ::sockaddr_in peer{};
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
    if (!address || !roomForAddress(address, length)) return failWith(WSAEFAULT);
    ::sockaddr_in in{};
    socklen_t inLength = sizeof in;
    if (::getsockname(s->fd, reinterpret_cast<::sockaddr*>(&in), &inLength) != 0) return failWith(WsaErrorFromErrno(errno));
    fromSystem(in, address, length);
    return 0;
}

int setsockopt(SOCKET handle, int level, int name, const char* value, int length) {
    const auto s = findSocket(handle);
    if (!s) return failWith(WSAENOTSOCK);
    if (level != SOL_SOCKET || name != SO_REUSEADDR) return failWith(WSAENOPROTOOPT);
    if (!value || length < 1) return failWith(WSAEFAULT);
    // A BOOL of 4 bytes, or a single byte, as callers pass it.
    int on = 0;
    if (length >= static_cast<int>(sizeof on))
        std::memcpy(&on, value, sizeof on);
    else
        on = value[0];
    on = on ? 1 : 0;
    if (::setsockopt(s->fd, kSystemSolSocket, kSystemReuseAddr, &on, sizeof on) != 0) return failWith(WsaErrorFromErrno(errno));
    return 0;
}

}  // namespace platform
