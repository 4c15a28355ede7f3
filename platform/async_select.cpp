// SPDX-License-Identifier: GPL-3.0-or-later
// Asynchronous selection: which events of a selected socket may be posted now
// (Windows Sockets' re-enabling rules), and the readiness thread that posts
// them.
//
// Readiness of selected sockets is watched by one epoll thread that sleeps
// when nothing is wanted: a socket is in the interest set only while one of
// its events may be posted, so an idle program uses no CPU and a pending
// FD_READ never spins. The calls that re-enable an event (recv, send that
// would block, accept, a new selection) look at the socket at once, so a
// reader never waits for the thread.
//
// Why a thread of its own rather than a QSocketNotifier per socket: a
// notifier belongs to the thread that made it, and only that thread may turn
// it on or off, yet the calls that re-enable an event run on any thread (the
// speed-check server's senders send, and wait in select, on sockets that the
// user-interface thread selected); each of them would wait for a call across
// threads. And a notifier tells only of reading, writing or an exception: the
// peer's close of a socket selected for FD_CLOSE without FD_READ, whose data
// nobody reads, shows only as a hang-up (EPOLLRDHUP), where a read notifier
// would fire again and again on the unread data. Either way the events go
// into the program's own queue (PostMessageA), which wakes the loop.

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

// The system's spelling of the option level, which differs from ours;
// platform/posix_names.h removes the macro.
namespace {
constexpr int kSystemSolSocket = SOL_SOCKET;
}  // namespace

#include "platform/posix_names.h"
#include "platform/detail/async_select.h"
#include "platform/detail/socket_table.h"
#include "platform/detail/trace.h"
#include "platform/sockets.h"
#include "platform/window.h"

namespace platform::detail {
namespace {

// The readiness thread's epoll set; -1 until a socket is first selected.
// Guarded by the table's mutex.
int epollFd = -1;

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
        ::epoll_ctl(epollFd, EPOLL_CTL_DEL, s.fd, &ev);
    else if (!s.interest)
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, s.fd, &ev);
    else
        ::epoll_ctl(epollFd, EPOLL_CTL_MOD, s.fd, &ev);
    s.interest = want;
}

int pendingError(const Sock& s) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(s.fd, kSystemSolSocket, SO_ERROR, &error, &length) != 0) return 0;
    return error;
}

}  // namespace

// ---- The steps the socket calls take (table mutex held throughout) ---------------------

void postEvent(const Sock& s, long event, int error) {
    if (!(s.events & event) || !s.hwnd) return;
    PostMessageA(s.hwnd, s.msg, s.handle, WSAMAKESELECTREPLY(static_cast<unsigned>(event), static_cast<unsigned>(error)));
}

void finishConnect(Sock& s, int error, bool& posted) {
    s.connecting = false;
    posted = true;
    if (error) {
        postEvent(s, FD_CONNECT, WsaErrorFromErrno(error));
        return;
    }
    s.connected = true;
    s.readArmed = true;
    postEvent(s, FD_CONNECT, 0);
    s.writeArmed = true;
    if (s.events & FD_WRITE) {
        postEvent(s, FD_WRITE, 0);
        s.writeArmed = false;
    }
}

namespace {

// A connected stream socket became readable, or its peer went away: data
// gives FD_READ; the end of the data gives FD_CLOSE, with the error of a reset.
void onStreamReadable(Sock& s, std::uint32_t ev, bool& posted) {
    if (s.closePosted) return;
    char byte;
    const ssize_t n = ::recv(s.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        if (s.events & FD_READ) {
            if (s.readArmed) {
                postEvent(s, FD_READ, 0);
                s.readArmed = false;
                posted = true;
            }
            return;
        }
        // Nobody reads this socket: its close cannot wait for the data.
        if (!(ev & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))) return;
        const int error = pendingError(s);
        postEvent(s, FD_CLOSE, error ? WsaErrorFromErrno(error) : 0);
        s.closePosted = true;
        posted = true;
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    postEvent(s, FD_CLOSE, n == 0 ? 0 : WsaErrorFromErrno(errno));
    s.closePosted = true;
    posted = true;
}

void onReady(Sock& s, std::uint32_t ev) {
    bool posted = false;
    if (s.connecting) {
        if (ev & (EPOLLOUT | EPOLLERR | EPOLLHUP)) finishConnect(s, pendingError(s), posted);
    } else if (s.listening) {
        if ((ev & EPOLLIN) && s.acceptArmed && (s.events & FD_ACCEPT)) {
            postEvent(s, FD_ACCEPT, 0);
            s.acceptArmed = false;
            posted = true;
        }
    } else if (!isStream(s)) {
        if ((ev & (EPOLLIN | EPOLLERR)) && s.readArmed && (s.events & FD_READ)) {
            postEvent(s, FD_READ, 0);
            s.readArmed = false;
            posted = true;
        }
        if ((ev & EPOLLOUT) && s.writeArmed && (s.events & FD_WRITE)) {
            postEvent(s, FD_WRITE, 0);
            s.writeArmed = false;
            posted = true;
        }
    } else if (s.connected) {
        if (ev & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) onStreamReadable(s, ev, posted);
        if ((ev & (EPOLLOUT | EPOLLERR | EPOLLHUP)) && s.writeArmed && (s.events & FD_WRITE)) {
            postEvent(s, FD_WRITE, 0);
            s.writeArmed = false;
            posted = true;
        }
    }
    updateInterest(s, (ev & (EPOLLERR | EPOLLHUP)) && !posted);
}

}  // namespace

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

void reenable(Sock& s, long event) {
    switch (event) {
    case FD_READ: s.readArmed = true; break;
    case FD_WRITE: s.writeArmed = true; break;
    case FD_ACCEPT: s.acceptArmed = true; break;
    default: break;
    }
    refresh(s);
}

void stopWatching(Sock& s) { updateInterest(s, true); }

// ---- The readiness thread -------------------------------------------------------------

namespace {

void pollerMain(int fd) {
    traceThreadName("readiness");
    ::epoll_event events[64];
    for (;;) {
        const int n = ::epoll_wait(fd, events, 64, -1);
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
    if (epollFd >= 0) return true;
    const int fd = ::epoll_create1(EPOLL_CLOEXEC);
    if (fd < 0) return false;
    try {
        std::thread(pollerMain, fd).detach();
    } catch (const std::system_error&) {
        ::close(fd);
        return false;
    }
    epollFd = fd;
    return true;
}

}  // namespace
}  // namespace platform::detail

namespace platform {

using namespace detail;

int WSAAsyncSelect(SOCKET handle, HWND hwnd, UINT msg, long events) {
    const auto s = findSocket(handle);
    if (!s) return failWith(WSAENOTSOCK);
    if (events & ~(FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE)) return failWith(WSAEINVAL);
    const int flags = ::fcntl(s->fd, F_GETFL);
    if (flags < 0 || ::fcntl(s->fd, F_SETFL, flags | O_NONBLOCK) != 0) return failWith(WsaErrorFromErrno(errno));
    std::lock_guard lock(socketTable().mutex);
    s->nonBlocking = true;
    s->hwnd = events ? hwnd : 0;
    s->msg = events ? msg : 0;
    s->events = events;
    if (events && tracing()) traceSocketMessages(hwnd, msg);
    // A new selection reports what already holds: data waiting, a pending
    // connection, room to send, a close that already happened.
    s->readArmed = true;
    s->acceptArmed = true;
    s->closePosted = false;
    s->writeArmed = (isStream(*s) && s->connected) || !isStream(*s);
    if (s->writeArmed && (events & FD_WRITE)) {
        postEvent(*s, FD_WRITE, 0);
        s->writeArmed = false;
    }
    if (events && !ensurePoller()) return failWith(WSAENOBUFS);
    refresh(*s);
    return 0;
}

}  // namespace platform
