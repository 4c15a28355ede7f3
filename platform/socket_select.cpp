// SPDX-License-Identifier: GPL-3.0-or-later
// Stream and datagram sockets, and asynchronous selection.
//
// Handles are our own numbers, never the kernel's descriptors: the kernel
// hands a closed descriptor out again at once, and a late event of an
// abandoned socket must never be taken for its successor's. Each socket is
// shared by reference, so a call in progress on one thread keeps its
// descriptor open while another thread closes the handle.
//
// Readiness of selected sockets is watched by one epoll thread that sleeps
// when nothing is wanted: a socket is in the interest set only while one of
// its events may be posted (Windows Sockets' re-enabling rules), so an idle
// program uses no CPU and a pending FD_READ never spins. The calls that
// re-enable an event (recv, send that would block, accept, a new selection)
// look at the socket at once, so a reader never waits for the poller.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

// The system's spellings of the two option names that differ from ours;
// platform/posix_names.h removes the macros below.
namespace {
constexpr int kSystemSolSocket = SOL_SOCKET;
constexpr int kSystemReuseAddr = SO_REUSEADDR;
}  // namespace

#include "platform/posix_names.h"
#include "platform/detail/queue.h"
#include "platform/detail/sockets.h"
#include "platform/probe_helper.h"
#include "platform/sockets.h"

namespace platform {
namespace {

struct Sock {
    Sock(SOCKET h, int descriptor, int socketType) : handle(h), fd(descriptor), type(socketType) {}
    ~Sock() { ::close(fd); }
    Sock(const Sock&) = delete;
    Sock& operator=(const Sock&) = delete;

    const SOCKET handle;
    const int fd;
    const int type;

    // Everything below is guarded by the table's mutex.
    HWND hwnd = 0;
    UINT msg = 0;
    long events = 0;
    bool nonBlocking = false;
    bool listening = false;
    bool connecting = false;
    bool connected = false;
    // Whether each event may be posted now (cleared when posted, set again by
    // the call that re-enables it).
    bool readArmed = true;
    bool writeArmed = false;
    bool acceptArmed = true;
    bool closePosted = false;
    std::uint32_t interest = 0;  // what the poller watches; 0: not registered
};

struct Table {
    std::mutex mutex;
    std::unordered_map<SOCKET, std::shared_ptr<Sock>> sockets;
    SOCKET next = 0x100;
    int epollFd = -1;
};

// Never destroyed: the poller may still run while the process exits.
Table& socketTable() {
    static auto* t = new Table;
    return *t;
}

int fail(int error) {
    WSASetLastError(error);
    return SOCKET_ERROR;
}

std::shared_ptr<Sock> find(SOCKET s) {
    std::lock_guard lock(socketTable().mutex);
    const auto it = socketTable().sockets.find(s);
    return it == socketTable().sockets.end() ? nullptr : it->second;
}

bool isStream(const Sock& s) { return s.type == ::SOCK_STREAM; }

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

// ---- Selection (table mutex held throughout) ----------------------------------------

void post(const Sock& s, long event, int error) {
    if (!(s.events & event) || !s.hwnd) return;
    PostMessageA(s.hwnd, s.msg, s.handle, WSAMAKESELECTREPLY(static_cast<unsigned>(event), static_cast<unsigned>(error)));
}

std::uint32_t wanted(const Sock& s) {
    if (!s.events || !s.hwnd) return 0;
    if (s.connecting) return EPOLLOUT;
    std::uint32_t want = 0;
    if (s.listening) {
        if (s.acceptArmed && (s.events & FD_ACCEPT)) want |= EPOLLIN;
    } else if (!isStream(s)) {
        if (s.readArmed && (s.events & FD_READ)) want |= EPOLLIN;
        if (s.writeArmed && (s.events & FD_WRITE)) want |= EPOLLOUT;
    } else if (s.connected) {
        if (!s.closePosted) {
            // A selected FD_READ waits for the reader; FD_CLOSE comes after
            // the data. Without FD_READ, only the peer's close is of interest.
            if (s.events & FD_READ) {
                if (s.readArmed) want |= EPOLLIN | EPOLLRDHUP;
            } else if (s.events & FD_CLOSE) {
                want |= EPOLLRDHUP;
            }
        }
        if (s.writeArmed && (s.events & FD_WRITE)) want |= EPOLLOUT;
    }
    return want;
}

bool ensurePoller();

// Brings the poller's interest set in line with what may be posted. Errors
// and hang-ups are always reported by epoll; a socket that has one pending
// but nothing it may post now is left out until a call re-enables it.
void updateInterest(Sock& s, bool park = false) {
    const std::uint32_t want = park ? 0 : wanted(s);
    if (want == s.interest) return;
    if (want && !ensurePoller()) return;
    ::epoll_event ev{};
    ev.events = want;
    ev.data.u64 = s.handle;
    if (!want)
        ::epoll_ctl(socketTable().epollFd, EPOLL_CTL_DEL, s.fd, &ev);
    else if (!s.interest)
        ::epoll_ctl(socketTable().epollFd, EPOLL_CTL_ADD, s.fd, &ev);
    else
        ::epoll_ctl(socketTable().epollFd, EPOLL_CTL_MOD, s.fd, &ev);
    s.interest = want;
}

int pendingError(const Sock& s) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(s.fd, kSystemSolSocket, SO_ERROR, &error, &length) != 0) return 0;
    return error;
}

// The outcome of a connection attempt: FD_CONNECT with its error; on success
// the socket is writable at once, so FD_WRITE follows.
void finishConnect(Sock& s, int error, bool& posted) {
    s.connecting = false;
    posted = true;
    if (error) {
        post(s, FD_CONNECT, WsaErrorFromErrno(error));
        return;
    }
    s.connected = true;
    s.readArmed = true;
    post(s, FD_CONNECT, 0);
    s.writeArmed = true;
    if (s.events & FD_WRITE) {
        post(s, FD_WRITE, 0);
        s.writeArmed = false;
    }
}

// A connected stream socket became readable, or its peer went away: data
// gives FD_READ; the end of the data gives FD_CLOSE, with the error of a reset.
void onStreamReadable(Sock& s, std::uint32_t ev, bool& posted) {
    if (s.closePosted) return;
    char byte;
    const ssize_t n = ::recv(s.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        if (s.events & FD_READ) {
            if (s.readArmed) {
                post(s, FD_READ, 0);
                s.readArmed = false;
                posted = true;
            }
            return;
        }
        // Nobody reads this socket: its close cannot wait for the data.
        if (!(ev & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))) return;
        const int error = pendingError(s);
        post(s, FD_CLOSE, error ? WsaErrorFromErrno(error) : 0);
        s.closePosted = true;
        posted = true;
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    post(s, FD_CLOSE, n == 0 ? 0 : WsaErrorFromErrno(errno));
    s.closePosted = true;
    posted = true;
}

void onReady(Sock& s, std::uint32_t ev) {
    bool posted = false;
    if (s.connecting) {
        if (ev & (EPOLLOUT | EPOLLERR | EPOLLHUP)) finishConnect(s, pendingError(s), posted);
    } else if (s.listening) {
        if ((ev & EPOLLIN) && s.acceptArmed && (s.events & FD_ACCEPT)) {
            post(s, FD_ACCEPT, 0);
            s.acceptArmed = false;
            posted = true;
        }
    } else if (!isStream(s)) {
        if ((ev & (EPOLLIN | EPOLLERR)) && s.readArmed && (s.events & FD_READ)) {
            post(s, FD_READ, 0);
            s.readArmed = false;
            posted = true;
        }
        if ((ev & EPOLLOUT) && s.writeArmed && (s.events & FD_WRITE)) {
            post(s, FD_WRITE, 0);
            s.writeArmed = false;
            posted = true;
        }
    } else if (s.connected) {
        if (ev & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) onStreamReadable(s, ev, posted);
        if ((ev & (EPOLLOUT | EPOLLERR | EPOLLHUP)) && s.writeArmed && (s.events & FD_WRITE)) {
            post(s, FD_WRITE, 0);
            s.writeArmed = false;
            posted = true;
        }
    }
    updateInterest(s, (ev & (EPOLLERR | EPOLLHUP)) && !posted);
}

// Looks at the socket now, after a call that may have re-enabled an event.
void refresh(Sock& s) {
    const std::uint32_t want = wanted(s);
    if (want) {
        ::pollfd p{};
        p.fd = s.fd;
        p.events = static_cast<short>(((want & EPOLLIN) ? POLLIN : 0) | ((want & EPOLLOUT) ? POLLOUT : 0) |
                                      ((want & EPOLLRDHUP) ? POLLRDHUP : 0));
        if (::poll(&p, 1, 0) > 0) {
            const auto r = static_cast<std::uint32_t>(p.revents);
            std::uint32_t ev = 0;
            if (r & POLLIN) ev |= EPOLLIN;
            if (r & POLLOUT) ev |= EPOLLOUT;
            if (r & POLLRDHUP) ev |= EPOLLRDHUP;
            if (r & POLLERR) ev |= EPOLLERR;
            if (r & POLLHUP) ev |= EPOLLHUP;
            onReady(s, ev);
            return;
        }
    }
    updateInterest(s);
}

void pollerMain(int epollFd) {
    ::epoll_event events[64];
    for (;;) {
        const int n = ::epoll_wait(epollFd, events, 64, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        std::lock_guard lock(socketTable().mutex);
        for (int i = 0; i < n; ++i) {
            // A socket closed since the kernel reported it is simply gone.
            const auto it = socketTable().sockets.find(static_cast<SOCKET>(events[i].data.u64));
            if (it != socketTable().sockets.end() && it->second->interest) onReady(*it->second, events[i].events);
        }
    }
}

bool ensurePoller() {
    if (socketTable().epollFd >= 0) return true;
    const int fd = ::epoll_create1(EPOLL_CLOEXEC);
    if (fd < 0) return false;
    try {
        std::thread(pollerMain, fd).detach();
    } catch (const std::system_error&) {
        ::close(fd);
        return false;
    }
    socketTable().epollFd = fd;
    return true;
}

// Takes the socket out of the table; its queued events go with it.
std::shared_ptr<Sock> unlink(SOCKET handle) {
    const auto it = socketTable().sockets.find(handle);
    if (it == socketTable().sockets.end()) return nullptr;
    std::shared_ptr<Sock> s = std::move(it->second);
    socketTable().sockets.erase(it);
    updateInterest(*s, true);
    if (s->hwnd) {
        const HWND hwnd = s->hwnd;
        const UINT msg = s->msg;
        detail::removeQueued(
            [&](const MSG& m) { return m.hwnd == hwnd && m.message == msg && m.wParam == handle; });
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
    if (!s) return fail(WSAENOTSOCK);
    release(std::move(s));
    return 0;
}

int bind(SOCKET handle, const sockaddr* address, int length) {
    const auto s = find(handle);
    if (!s) return fail(WSAENOTSOCK);
    ::sockaddr_in in{};
    int error = 0;
    if (!toSystem(address, length, in, error)) return fail(error);
    if (::bind(s->fd, reinterpret_cast<const ::sockaddr*>(&in), sizeof in) != 0) return fail(WsaErrorFromErrno(errno));
    return 0;
}

int listen(SOCKET handle, int backlog) {
    const auto s = find(handle);
    if (!s) return fail(WSAENOTSOCK);
    if (!isStream(*s)) return fail(WSAEOPNOTSUPP);
    if (::listen(s->fd, backlog) != 0) return fail(WsaErrorFromErrno(errno));
    std::lock_guard lock(socketTable().mutex);
    s->listening = true;
    s->acceptArmed = true;
    refresh(*s);
    return 0;
}

SOCKET accept(SOCKET handle, sockaddr* address, int* length) {
    const auto s = find(handle);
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
    s->acceptArmed = true;
    refresh(*s);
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
        post(*a, FD_WRITE, 0);
        a->writeArmed = false;
    }
    refresh(*a);
    fromSystem(peer, address, length);
    return accepted;
}

int connect(SOCKET handle, const sockaddr* address, int length) {
    const auto s = find(handle);
    if (!s) return fail(WSAENOTSOCK);
    ::sockaddr_in in{};
    int error = 0;
    if (!toSystem(address, length, in, error)) return fail(error);
    {
        std::lock_guard lock(socketTable().mutex);
        if (s->listening) return fail(WSAEINVAL);
        if (s->connected && isStream(*s)) return fail(WSAEISCONN);
        if (s->connecting) return fail(WSAEALREADY);
    }
    const int rc = ::connect(s->fd, reinterpret_cast<const ::sockaddr*>(&in), sizeof in);
    error = rc == 0 ? 0 : errno;
    std::lock_guard lock(socketTable().mutex);
    if (!isStream(*s)) {
        if (rc != 0) return fail(WsaErrorFromErrno(error));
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
        return fail(WSAEWOULDBLOCK);
    }
    return fail(WsaErrorFromErrno(error));
}

int send(SOCKET handle, const char* buf, int length, int flags) {
    const auto s = find(handle);
    if (!s) return fail(WSAENOTSOCK);
    if (length < 0 || (!buf && length > 0)) return fail(WSAEFAULT);
    {
        std::lock_guard lock(socketTable().mutex);
        if (isStream(*s) && !s->connected) return fail(WSAENOTCONN);
    }
    const ssize_t n = ::send(s->fd, buf, static_cast<std::size_t>(length), MSG_NOSIGNAL | (flags & (MSG_OOB | MSG_DONTROUTE)));
    if (n >= 0) return static_cast<int>(n);
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) {
        std::lock_guard lock(socketTable().mutex);
        s->writeArmed = true;
        refresh(*s);
        return fail(WSAEWOULDBLOCK);
    }
    return fail(WsaErrorFromErrno(error));
}

int recv(SOCKET handle, char* buf, int length, int flags) {
    const auto s = find(handle);
    if (!s) return fail(WSAENOTSOCK);
    if (length < 0 || (!buf && length > 0)) return fail(WSAEFAULT);
    {
        std::lock_guard lock(socketTable().mutex);
        if (isStream(*s) && !s->connected) return fail(WSAENOTCONN);
    }
    const ssize_t n = ::recv(s->fd, buf, static_cast<std::size_t>(length), flags & (MSG_OOB | MSG_PEEK));
    const int error = errno;
    {
        std::lock_guard lock(socketTable().mutex);
        s->readArmed = true;
        refresh(*s);
    }
    if (n >= 0) return static_cast<int>(n);
    return fail(error == EAGAIN ? WSAEWOULDBLOCK : WsaErrorFromErrno(error));
}

int sendto(SOCKET handle, const char* buf, int length, int flags, const sockaddr* to, int tolen) {
    const auto s = find(handle);
    if (!s) return fail(WSAENOTSOCK);
    if (!to || isStream(*s)) return send(handle, buf, length, flags);
    if (length < 0 || (!buf && length > 0)) return fail(WSAEFAULT);
    ::sockaddr_in in{};
    int error = 0;
    if (!toSystem(to, tolen, in, error)) return fail(error);
    const ssize_t n = ::sendto(s->fd, buf, static_cast<std::size_t>(length), MSG_NOSIGNAL | (flags & MSG_DONTROUTE),
                               reinterpret_cast<const ::sockaddr*>(&in), sizeof in);
    if (n >= 0) return static_cast<int>(n);
    error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) {
        std::lock_guard lock(socketTable().mutex);
        s->writeArmed = true;
        refresh(*s);
        return fail(WSAEWOULDBLOCK);
    }
    return fail(error == EMSGSIZE ? WSAEMSGSIZE : WsaErrorFromErrno(error));
}

int recvfrom(SOCKET handle, char* buf, int length, int flags, sockaddr* from, int* fromlen) {
    const auto s = find(handle);
    if (!s) return fail(WSAENOTSOCK);
    if (length < 0 || (!buf && length > 0) || !roomForAddress(from, fromlen)) return fail(WSAEFAULT);
    ::sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    // A datagram larger than the buffer is cut, and says so.
    const int truncation = isStream(*s) ? 0 : MSG_TRUNC;
    const ssize_t n = ::recvfrom(s->fd, buf, static_cast<std::size_t>(length), (flags & (MSG_OOB | MSG_PEEK)) | truncation,
                                 reinterpret_cast<::sockaddr*>(&peer), &peerLength);
    const int error = errno;
    {
        std::lock_guard lock(socketTable().mutex);
        s->readArmed = true;
        refresh(*s);
    }
    if (n < 0) return fail(error == EAGAIN ? WSAEWOULDBLOCK : WsaErrorFromErrno(error));
    if (!isStream(*s) && peerLength >= sizeof(::sockaddr_in)) fromSystem(peer, from, fromlen);
    if (!isStream(*s) && n > length) return fail(WSAEMSGSIZE);
    return static_cast<int>(n);
}

int getsockname(SOCKET handle, sockaddr* address, int* length) {
    const auto s = find(handle);
    if (!s) return fail(WSAENOTSOCK);
    if (!address || !roomForAddress(address, length)) return fail(WSAEFAULT);
    ::sockaddr_in in{};
    socklen_t inLength = sizeof in;
    if (::getsockname(s->fd, reinterpret_cast<::sockaddr*>(&in), &inLength) != 0) return fail(WsaErrorFromErrno(errno));
    fromSystem(in, address, length);
    return 0;
}

int setsockopt(SOCKET handle, int level, int name, const char* value, int length) {
    const auto s = find(handle);
    if (!s) return fail(WSAENOTSOCK);
    if (level != SOL_SOCKET || name != SO_REUSEADDR) return fail(WSAENOPROTOOPT);
    if (!value || length < 1) return fail(WSAEFAULT);
    // A BOOL of 4 bytes, or a single byte, as callers pass it.
    int on = 0;
    if (length >= static_cast<int>(sizeof on))
        std::memcpy(&on, value, sizeof on);
    else
        on = value[0];
    on = on ? 1 : 0;
    if (::setsockopt(s->fd, kSystemSolSocket, kSystemReuseAddr, &on, sizeof on) != 0) return fail(WsaErrorFromErrno(errno));
    return 0;
}

int WSAAsyncSelect(SOCKET handle, HWND hwnd, UINT msg, long events) {
    const auto s = find(handle);
    if (!s) return fail(WSAENOTSOCK);
    if (events & ~(FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE)) return fail(WSAEINVAL);
    const int flags = ::fcntl(s->fd, F_GETFL);
    if (flags < 0 || ::fcntl(s->fd, F_SETFL, flags | O_NONBLOCK) != 0) return fail(WsaErrorFromErrno(errno));
    std::lock_guard lock(socketTable().mutex);
    s->nonBlocking = true;
    s->hwnd = events ? hwnd : 0;
    s->msg = events ? msg : 0;
    s->events = events;
    // A new selection reports what already holds: data waiting, a pending
    // connection, room to send, a close that already happened.
    s->readArmed = true;
    s->acceptArmed = true;
    s->closePosted = false;
    s->writeArmed = (isStream(*s) && s->connected) || !isStream(*s);
    if (s->writeArmed && (events & FD_WRITE)) {
        post(*s, FD_WRITE, 0);
        s->writeArmed = false;
    }
    if (events && !ensurePoller()) return fail(WSAENOBUFS);
    refresh(*s);
    return 0;
}

int select(int, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout) {
    // One poll entry per handle of each set; the socket references keep
    // every descriptor open for the whole wait.
    struct Entry {
        fd_set* set;
        SOCKET handle;
        std::shared_ptr<Sock> sock;
        bool connecting;
    };
    std::vector<Entry> entries;
    std::vector<::pollfd> polls;
    for (fd_set* set : {readfds, writefds, exceptfds}) {
        if (!set) continue;
        if (set->fd_count > kFdSetSize) return fail(WSAEINVAL);
        for (unsigned i = 0; i < set->fd_count; ++i) {
            auto s = find(set->fd_array[i]);
            if (!s) return fail(WSAENOTSOCK);
            bool connecting = false;
            {
                std::lock_guard lock(socketTable().mutex);
                connecting = s->connecting;
            }
            ::pollfd p{};
            p.fd = s->fd;
            p.events = static_cast<short>(set == readfds ? POLLIN | POLLRDHUP : set == writefds ? POLLOUT : POLLPRI);
            polls.push_back(p);
            entries.push_back({set, set->fd_array[i], std::move(s), connecting});
        }
    }
    if (entries.empty()) return fail(WSAEINVAL);

    using Clock = std::chrono::steady_clock;
    const bool waitsForever = timeout == nullptr;
    Clock::time_point deadline{};
    if (!waitsForever) {
        const long long us = std::max(0LL, static_cast<long long>(timeout->tv_sec) * 1'000'000LL + timeout->tv_usec);
        deadline = Clock::now() + std::chrono::microseconds(us);
    }
    for (;;) {
        int waitMs = -1;
        if (!waitsForever) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            waitMs = static_cast<int>(std::clamp<long long>(left, 0, 1'000'000'000));
        }
        const int n = ::poll(polls.data(), polls.size(), waitMs);
        if (n >= 0) break;
        if (errno != EINTR) return fail(WsaErrorFromErrno(errno));
    }

    int ready = 0;
    for (fd_set* set : {readfds, writefds, exceptfds})
        if (set) set->fd_count = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const short r = polls[i].revents;
        bool on = false;
        if (e.set == readfds)
            on = r & (POLLIN | POLLRDHUP | POLLHUP | POLLERR);
        else if (e.set == writefds)
            // A connection attempt that failed is no writable socket: it shows in
            // the except set.
            on = e.connecting ? (r & POLLOUT) && !(r & POLLERR) : (r & (POLLOUT | POLLHUP | POLLERR)) != 0;
        else
            on = (r & POLLPRI) || (e.connecting && (r & (POLLERR | POLLHUP)));
        if (!on) continue;
        e.set->fd_array[e.set->fd_count++] = e.handle;
        ++ready;
    }
    return ready;
}

}  // namespace platform
