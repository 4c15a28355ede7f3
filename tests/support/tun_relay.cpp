// SPDX-License-Identifier: GPL-3.0-or-later
// A delaying link between two network namespaces, for tests and benchmarks
// (the kernel here has no netem): one TUN device in each namespace, and this
// process copying every packet from one to the other after a fixed delay.
//
//   tavrix_tun_relay NS_A DEV_A NS_B DEV_B DELAY_A_TO_B_US DELAY_B_TO_A_US
//
// It creates both devices, prints "ready" on stdout and relays until it is
// killed or its parent goes away. The caller brings the devices up and gives
// them addresses.
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

std::int64_t nowNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "tavrix_tun_relay: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// Opens a TUN device named `dev` inside network namespace `ns`. The device
// belongs to the namespace the process is in when it is created.
int openTun(const std::string& ns, const std::string& dev) {
    const int nsFd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (nsFd < 0) die("open namespace " + ns);
    if (::setns(nsFd, CLONE_NEWNET) != 0) die("enter namespace " + ns);
    ::close(nsFd);
    const int fd = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) die("open /dev/net/tun");
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::snprintf(request.ifr_name, IFNAMSIZ, "%s", dev.c_str());
    if (::ioctl(fd, TUNSETIFF, &request) != 0) die("create " + dev);
    return fd;
}

struct Packet {
    std::int64_t due = 0;
    std::vector<std::uint8_t> bytes;
};

struct Direction {
    int from = -1;
    int to = -1;
    std::int64_t delayNs = 0;
    std::deque<Packet> queue;  // in arrival order, so also in order of due time
};

// Takes every packet waiting on the device; false when the device is gone.
bool takeAll(Direction& d) {
    for (;;) {
        Packet p;
        p.bytes.resize(65536);
        const ssize_t n = ::read(d.from, p.bytes.data(), p.bytes.size());
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        p.bytes.resize(static_cast<std::size_t>(n));
        p.due = nowNs() + d.delayNs;
        d.queue.push_back(std::move(p));
    }
}

void deliverDue(Direction& d, std::int64_t now) {
    while (!d.queue.empty() && d.queue.front().due <= now) {
        const Packet& p = d.queue.front();
        // A full device queue drops the packet, as a congested link would.
        [[maybe_unused]] const ssize_t n = ::write(d.to, p.bytes.data(), p.bytes.size());
        d.queue.pop_front();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s NS_A DEV_A NS_B DEV_B DELAY_A_TO_B_US DELAY_B_TO_A_US\n", argv[0]);
        return 2;
    }
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) return 0;
    // Wake-ups as precise as the kernel allows: the delay is the point. A
    // real-time priority keeps a busy machine (a parallel build) from
    // stretching it; without the right to one, the relay runs as it is.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    sched_param priority{};
    priority.sched_priority = 10;
    ::sched_setscheduler(0, SCHED_FIFO, &priority);

    const int home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home < 0) die("open own namespace");
    const int a = openTun(argv[1], argv[2]);
    const int b = openTun(argv[3], argv[4]);
    // Leave the namespaces, so that nothing but the devices ties this process to them.
    if (::setns(home, CLONE_NEWNET) != 0) die("return to own namespace");
    ::close(home);

    Direction there{a, b, std::atoll(argv[5]) * 1000, {}};
    Direction back{b, a, std::atoll(argv[6]) * 1000, {}};
    std::printf("ready\n");
    std::fflush(stdout);
    ::close(STDOUT_FILENO);

    for (;;) {
        std::int64_t now = nowNs();
        deliverDue(there, now);
        deliverDue(back, now);
        std::int64_t next = -1;
        for (const Direction* d : {&there, &back})
            if (!d->queue.empty() && (next < 0 || d->queue.front().due < next)) next = d->queue.front().due;
        timespec wait{};
        if (next >= 0) {
            const std::int64_t left = std::max<std::int64_t>(0, next - now);
            wait.tv_sec = static_cast<time_t>(left / 1'000'000'000);
            wait.tv_nsec = static_cast<long>(left % 1'000'000'000);
        }
        pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        const int ready = ::ppoll(fds, 2, next >= 0 ? &wait : nullptr, nullptr);
        if (ready < 0 && errno != EINTR) die("poll");
        if ((fds[0].revents | fds[1].revents) & (POLLERR | POLLHUP | POLLNVAL)) return 0;
        if ((fds[0].revents & POLLIN) && !takeAll(there)) return 0;
        if ((fds[1].revents & POLLIN) && !takeAll(back)) return 0;
    }
}
