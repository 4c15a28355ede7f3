// SPDX-License-Identifier: GPL-3.0-or-later
// Starting the privileged helper and speaking with it.

#include "platform/probe_helper.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/testing.h"
#include "probe/protocol.h"

#ifndef PLATFORM_PROBE_FROM_BINDIR
#define PLATFORM_PROBE_FROM_BINDIR "../lib/tavrix"
#endif

namespace platform {
namespace {

constexpr const char* kHelperName = "tavrix-probe";
// How long the program waits for the helper to start, or to open its port.
constexpr auto kStartWait = std::chrono::seconds(5);

struct Choice {
    std::mutex mutex;
    std::optional<std::string> path;  // set by tests; otherwise the program looks
};

Choice& choice() {
    static auto* c = new Choice;
    return *c;
}

std::string helperPath() {
    {
        std::lock_guard lock(choice().mutex);
        if (choice().path) return *choice().path;
    }
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    for (const std::string& place : detail::ProbeHelperPlaces(program.parent_path().string()))
        if (::access(place.c_str(), X_OK) == 0) return place;
    return {};
}

// Waits for the helper to end, which it does as soon as its input closes;
// one that does not (stopped, say) is killed after a while.
void reap(pid_t pid) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd fd{pidfd, POLLIN, 0};
        const int ended = ::poll(&fd, 1, 2000);
        ::close(pidfd);
        if (ended != 1) ::kill(pid, SIGKILL);
    } else {
        ::kill(pid, SIGKILL);
    }
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// The descriptors among a message's control data.
void takeDescriptors(msghdr& msg, int* passed) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS || c->cmsg_len < CMSG_LEN(0)) continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            if (passed && *passed < 0)
                *passed = fd;
            else
                ::close(fd);
        }
    }
}

// Whether `fd` is what the helper was asked for: a TCP socket listening on
// the speed-check port of every local address, of both families (IPv6's any
// address taking IPv4 too) or, on a system without IPv6, of IPv4's.
bool isSpeedListener(int fd) {
    int type = 0, domain = 0, accepting = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
    length = sizeof domain;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || (domain != AF_INET && domain != AF_INET6))
        return false;
    length = sizeof accepting;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) != 0 || !accepting) return false;
    if (domain == AF_INET6) {
        int v6Only = 1;
        length = sizeof v6Only;
        ::sockaddr_in6 address{};
        socklen_t addressLength = sizeof address;
        return ::getsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, &length) == 0 && !v6Only &&
               ::getsockname(fd, reinterpret_cast<::sockaddr*>(&address), &addressLength) == 0 &&
               address.sin6_port == htons(probe::kSpeedPort) && IN6_IS_ADDR_UNSPECIFIED(&address.sin6_addr);
    }
    ::sockaddr_in address{};
    length = sizeof address;
    return ::getsockname(fd, reinterpret_cast<::sockaddr*>(&address), &length) == 0 &&
           address.sin_port == htons(probe::kSpeedPort) && address.sin_addr.s_addr == htonl(INADDR_ANY);
}

}  // namespace

std::vector<std::string> detail::ProbeHelperPlaces(const std::string& programDir) {
    const std::filesystem::path dir(programDir);
    return {(dir / "probe" / kHelperName).string(), (dir / kHelperName).string(),
            (dir / PLATFORM_PROBE_FROM_BINDIR / kHelperName).lexically_normal().string()};
}

std::unique_ptr<detail::ProbeHelper> detail::ProbeHelper::Start(Clock::time_point deadline) {
    const std::string path = helperPath();
    if (path.empty()) return nullptr;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;

    // The helper's standard input and output are its end of the pair; every
    // other descriptor of the program closes on exec. It starts with no
    // blocked or caught signal and an empty environment: it needs none.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string name = kHelperName;
    char* argv[] = {name.data(), nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pair[1]);
    if (spawned != 0) {
        ::close(pair[0]);
        return nullptr;
    }

    std::unique_ptr<ProbeHelper> helper(new ProbeHelper(pair[0], pid));
    std::string greeting;
    if (helper->ReadLine(greeting, deadline) != Read::Line) return nullptr;
    const std::string expected = probe::kGreeting;
    if (greeting != expected && greeting.rfind(expected + " ", 0) != 0) return nullptr;
    helper->greeting_ = greeting + " ";
    return helper;
}

detail::ProbeHelper::~ProbeHelper() {
    ::close(fd_);
    reap(pid_);
}

bool detail::ProbeHelper::Offers(const std::string& what) const {
    return greeting_.find(" " + what + " ") != std::string::npos;
}

bool detail::ProbeHelper::Send(const std::string& line) {
    const std::string bytes = line + "\n";
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

detail::ProbeHelper::Read detail::ProbeHelper::ReadLine(std::string& line, Clock::time_point deadline, int wake,
                                                        int* passed) {
    for (;;) {
        if (const std::size_t end = received_.find('\n'); end != std::string::npos) {
            if (end > probe::kMaxLine) return Read::Gone;  // not the helper's answer
            line = received_.substr(0, end);
            received_.erase(0, end + 1);
            return Read::Line;
        }
        if (received_.size() > probe::kMaxLine) return Read::Gone;
        const Clock::duration left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return Read::TimedOut;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake, POLLIN, 0}};
        const int ready = ::poll(fds, wake >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(ms, 60'000)));
        if (ready < 0 && errno != EINTR) return Read::Gone;
        if (wake >= 0 && fds[1].revents) return Read::Woken;
        if (!fds[0].revents) continue;

        char buf[256];
        iovec iov{buf, sizeof buf};
        alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd_, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return Read::Gone;
        takeDescriptors(msg, passed);
        received_.append(buf, static_cast<std::size_t>(n));
    }
}

int detail::SpeedListenerFromHelper(bool& inUse) {
    inUse = false;
    const auto deadline = ProbeHelper::Clock::now() + kStartWait;
    const auto helper = ProbeHelper::Start(deadline);
    if (!helper || !helper->Offers("listen") || !helper->Send("listen tcp " + std::to_string(probe::kSpeedPort)))
        return -1;
    std::string answer;
    int passed = -1;
    const auto read = helper->ReadLine(answer, deadline, -1, &passed);
    if (read == ProbeHelper::Read::Line && answer == "listening" && passed >= 0 && isSpeedListener(passed))
        return passed;
    if (passed >= 0) ::close(passed);
    inUse = read == ProbeHelper::Read::Line && answer == "error in-use";
    return -1;
}

void testing::SetProbeHelper(const std::string& path) {
    std::lock_guard lock(choice().mutex);
    choice().path = path;
}

}  // namespace platform
