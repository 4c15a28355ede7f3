// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/socket_address.h"

namespace tavrix_test {

using Clock = std::chrono::steady_clock;

namespace {

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

// ---- Peer -------------------------------------------------------------------------

Peer::Peer(int fd, ScriptedServer& server, std::size_t index) : fd_(fd), server_(server), index_(index) {}

Peer::~Peer() {
    if (fd_ >= 0) ::close(fd_);
}

bool Peer::Send(std::string_view bytes) {
    // A client that stops reading must not hold the script (and the test) forever.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!bytes.empty()) {
        ::pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, remainingMs(deadline)) <= 0) return false;
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool Peer::readSome(Clock::time_point deadline) {
    ::pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, remainingMs(deadline)) <= 0) return false;
    char buf[65536];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    const std::string_view bytes(buf, static_cast<std::size_t>(n));
    received_.append(bytes);
    server_.record(index_, bytes);
    return true;
}

bool Peer::ReadUntil(std::string_view needle, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::size_t from = 0;
    while (received_.find(needle, from) == std::string::npos) {
        if (eof_ || Clock::now() >= deadline) return false;
        // Only the new bytes, and a needle that straddles them, are looked at again.
        from = received_.size() >= needle.size() ? received_.size() - needle.size() + 1 : 0;
        readSome(deadline);
    }
    return true;
}

bool Peer::ReadUntilClosed(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!eof_) {
        if (Clock::now() >= deadline) return false;
        readSome(deadline);
    }
    return true;
}

std::string Peer::Received() const { return received_; }

void Peer::Close() {
    if (fd_ < 0) return;
    server_.release();
    ::close(fd_);
    fd_ = -1;
}

void Peer::Reset() {
    if (fd_ < 0) return;
    server_.release();
    ::linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd_);
    fd_ = -1;
}

// ---- Server -----------------------------------------------------------------------

ScriptedServer::ScriptedServer(const std::string& address, std::uint16_t port, Script script)
    : script_(std::move(script)) {
    const AnySocketAddress a = SocketAddressAny(address, port);
    const int fd = ::socket(a.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd < 0 || ::bind(fd, a.get(), a.length) != 0 || ::listen(fd, 16) != 0) {
        if (fd >= 0) ::close(fd);
        return;
    }
    ::sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<::sockaddr*>(&bound), &length);
    // The port lies at the same place in both families' addresses.
    port_ = ntohs(reinterpret_cast<const ::sockaddr_in*>(&bound)->sin_port);
    listenFd_ = fd;
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer() {
    if (thread_.joinable()) {
        {
            // A script still talking is cut short: its calls fail at once.
            std::lock_guard lock(mutex_);
            stopping_ = true;
            if (activeFd_ >= 0) ::shutdown(activeFd_, SHUT_RDWR);
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (listenFd_ >= 0) ::close(listenFd_);
    if (stopFd_ >= 0) ::close(stopFd_);
}

void ScriptedServer::run() {
    for (;;) {
        ::pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[1].revents) return;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::size_t index = 0;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                ::close(fd);
                return;
            }
            index = received_.size();
            received_.emplace_back();
            activeFd_ = fd;
        }
        {
            Peer peer(fd, *this, index);
            script_(peer);
            std::lock_guard lock(mutex_);
            activeFd_ = -1;
        }
        {
            std::lock_guard lock(mutex_);
            ++finished_;
        }
        changed_.notify_all();
    }
}

void ScriptedServer::release() {
    std::lock_guard lock(mutex_);
    activeFd_ = -1;
}

void ScriptedServer::record(std::size_t index, std::string_view bytes) {
    {
        std::lock_guard lock(mutex_);
        received_[index].append(bytes);
    }
    changed_.notify_all();
}

std::vector<std::string> ScriptedServer::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool ScriptedServer::WaitFinished(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return finished_ >= n; });
}

namespace hostile {
namespace {
// Reads up to the request; false when the client went first.
bool heard(Peer& peer, const std::string& request) { return request.empty() || peer.ReadUntil(request); }
}  // namespace

Script ResetsAfter(std::string part, std::string request) {
    return [=](Peer& peer) {
        if (!heard(peer, request) || !peer.Send(part)) return;
        // Time for the bytes to arrive before the reset does.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peer.Reset();
    };
}

Script NeverSpeaks(std::string request) {
    return [=](Peer& peer) {
        if (heard(peer, request)) peer.ReadUntilClosed(std::chrono::seconds(60));
    };
}

Script OneByteASecond(std::string reply, std::string request) {
    return [=](Peer& peer) {
        if (!heard(peer, request)) return;
        for (std::size_t i = 0; i < reply.size(); ++i) {
            if (i) std::this_thread::sleep_for(std::chrono::seconds(1));
            if (!peer.Send(reply.substr(i, 1))) return;
        }
        peer.Close();
    };
}

Script Floods(std::string block, std::chrono::milliseconds time, std::atomic<std::uint64_t>& sent,
              std::string request) {
    return [=, &sent](Peer& peer) {
        if (!heard(peer, request)) return;
        const auto end = Clock::now() + time;
        while (Clock::now() < end) {
            ::pollfd p{peer.fd(), POLLOUT, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::send(peer.fd(), block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EINTR) return;
            if (n > 0) sent += static_cast<std::uint64_t>(n);
        }
        peer.Close();
    };
}

Script Answers(std::string reply, std::string request) {
    return [=](Peer& peer) {
        if (!heard(peer, request) || !peer.Send(reply)) return;
        peer.Close();
    };
}
}  // namespace hostile

bool WaitForListener(const std::string& address, std::uint16_t port, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    const AnySocketAddress a = SocketAddressAny(address, port);
    for (;;) {
        const int fd = ::socket(a.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool up = ::connect(fd, a.get(), a.length) == 0;
        ::close(fd);
        if (up) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool WaitForDatagramAnswer(const std::string& address, std::uint16_t port, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    const AnySocketAddress a = SocketAddressAny(address, port);
    const int fd = ::socket(a.family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool answered = false;
    while (!answered && Clock::now() < deadline) {
        ::sendto(fd, "?", 1, 0, a.get(), a.length);
        ::pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char reply[512];
            answered = ::recv(fd, reply, sizeof reply, 0) >= 0;
        }
    }
    ::close(fd);
    return answered;
}

}  // namespace tavrix_test
