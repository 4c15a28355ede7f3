// SPDX-License-Identifier: GPL-3.0-or-later
// select: waits, blocking, until sockets of the given sets are ready. It
// looks at the sockets' descriptors directly and leaves their selection alone.

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/posix_names.h"
#include "platform/detail/socket_table.h"
#include "platform/sockets.h"

namespace platform {

using namespace detail;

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
        if (set->fd_count > kFdSetSize) return failWith(WSAEINVAL);
        for (unsigned i = 0; i < set->fd_count; ++i) {
            auto s = findSocket(set->fd_array[i]);
            if (!s) return failWith(WSAENOTSOCK);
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
    if (entries.empty()) return failWith(WSAEINVAL);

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
        if (errno != EINTR) return failWith(WsaErrorFromErrno(errno));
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
