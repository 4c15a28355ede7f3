// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/star_reader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "tests/support/socket_address.h"

namespace tavrix_test {

using Clock = std::chrono::steady_clock;

StarReader::StarReader(const std::string& server, const std::string& from, std::uint16_t port) {
    if (server.find(':') != std::string::npos) {
        fd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const ::sockaddr_in6 local = SocketAddress6(from, 0);
        const ::sockaddr_in6 remote = SocketAddress6(server, port);
        if (::bind(fd_, reinterpret_cast<const ::sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(fd_, reinterpret_cast<const ::sockaddr*>(&remote), sizeof remote) != 0)
            return;
    } else {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const ::sockaddr_in local = SocketAddress(from, 0);
        const ::sockaddr_in remote = SocketAddress(server, port);
        if (::bind(fd_, reinterpret_cast<const ::sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(fd_, reinterpret_cast<const ::sockaddr*>(&remote), sizeof remote) != 0)
            return;
    }
    connected_ = true;
    thread_ = std::thread([this] { run(); });
}

StarReader::~StarReader() { Close(); }

void StarReader::Close() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void StarReader::Reset() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) {
        const ::linger abort{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(fd_);
    }
    fd_ = -1;
}

void StarReader::run() {
    thread_local char block[64000];
    Clock::time_point pacedFrom{};
    std::uint64_t paced = 0;  // bytes read since the pace was set
    while (!stop_) {
        if (paused_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        ::pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const std::uint64_t pace = pace_;
        const std::size_t want = pace ? std::min<std::size_t>(sizeof block, pace / 50 + 1) : sizeof block;
        const ssize_t n = ::recv(fd_, block, want, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            ended_ = true;
            return;
        }
        if (!std::all_of(block, block + n, [](char c) { return c == '*'; })) onlyStars_ = false;
        bytes_ += static_cast<std::uint64_t>(n);
        if (!pace) {
            paced = 0;
            continue;
        }
        if (paced == 0) pacedFrom = Clock::now();
        paced += static_cast<std::uint64_t>(n);
        std::this_thread::sleep_until(pacedFrom + std::chrono::microseconds(paced * 1'000'000 / pace));
    }
}

}  // namespace tavrix_test
