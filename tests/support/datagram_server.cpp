// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/datagram_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/socket_address.h"

namespace tavrix_test {

ScriptedDatagramServer::ScriptedDatagramServer(const std::string& address, std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const ::sockaddr_in at = SocketAddress(address, port);
    bound_ = ::bind(fd_, reinterpret_cast<const ::sockaddr*>(&at), sizeof at) == 0;
    thread_ = std::thread([this] { run(); });
}

ScriptedDatagramServer::~ScriptedDatagramServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

void ScriptedDatagramServer::Queue(Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
}

std::vector<std::string> ScriptedDatagramServer::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<std::chrono::steady_clock::time_point> ScriptedDatagramServer::Arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
}

std::vector<ScriptedDatagramServer::Sender> ScriptedDatagramServer::Senders() const {
    std::lock_guard lock(mutex_);
    return senders_;
}

void ScriptedDatagramServer::run() {
    while (!stop_) {
        ::pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char datagram[2048];
        ::sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(fd_, datagram, sizeof datagram, 0, reinterpret_cast<::sockaddr*>(&from), &length);
        if (n < 0) continue;
        const auto arrived = std::chrono::steady_clock::now();
        Answer answer;
        {
            std::lock_guard lock(mutex_);
            received_.emplace_back(datagram, static_cast<std::size_t>(n));
            arrivals_.push_back(arrived);
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            senders_.push_back({text, ntohs(from.sin_port)});
            if (!answers_.empty()) {
                answer = answers_.front();
                answers_.pop_front();
            }
        }
        std::this_thread::sleep_for(answer.delay);
        for (const std::string& d : answer.datagrams)
            ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const ::sockaddr*>(&from), length);
    }
}

}  // namespace tavrix_test
