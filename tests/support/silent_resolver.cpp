// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/silent_resolver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/socket_address.h"

namespace tavrix_test {

namespace {

int BindDns(const std::string& address) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in at = SocketAddress(address, 53);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    return fd;
}

// The question of a query: from the end of the header to the end of its
// type and class.
std::string Question(const std::string& query) {
    std::size_t i = 12;
    while (i < query.size() && query[i] != 0) i += static_cast<unsigned char>(query[i]) + 1u;
    return i + 5 <= query.size() ? query.substr(12, i + 5 - 12) : std::string();
}

std::string Header(const std::string& query, unsigned flags, unsigned answers) {
    std::string h = query.substr(0, 2);
    const unsigned char rest[] = {static_cast<unsigned char>(flags >> 8), static_cast<unsigned char>(flags), 0, 1,
                                  static_cast<unsigned char>(answers >> 8), static_cast<unsigned char>(answers),
                                  0, 0, 0, 0};
    return h + std::string(reinterpret_cast<const char*>(rest), sizeof rest);
}

std::vector<std::string> Replies(const std::string& query, HostileResolver::Answer answer) {
    using Answer = HostileResolver::Answer;
    const std::string garbage("\xFF\xFE\x1B[2J\x00\x80\r\n\x7F\x01\x02 not a reply", 25);
    switch (answer) {
    case Answer::Silent: return {};
    case Answer::Garbage: return {garbage};
    case Answer::ClaimsMissingAnswers: return {Header(query, 0x8180, 0xFFFF) + Question(query)};
    case Answer::Truncated: return {Header(query, 0x8380, 0) + Question(query)};
    case Answer::Huge: {
        constexpr unsigned kRecords = 250;
        std::string reply = Header(query, 0x8180, kRecords) + Question(query);
        for (unsigned i = 0; i < kRecords; ++i) {
            const unsigned char record[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4,
                                            10, 77, static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
            reply.append(reinterpret_cast<const char*>(record), sizeof record);
        }
        return {reply};
    }
    case Answer::Flood: return std::vector<std::string>(500, garbage);
    }
    return {};
}

}  // namespace

HostileResolver::HostileResolver(const std::string& address, Answer answer) : fd_(BindDns(address)) {
    if (fd_ < 0) return;
    thread_ = std::thread([this, answer] {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char query[512];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 12) continue;
            ++queries_;
            for (const std::string& reply : Replies(std::string(query, static_cast<std::size_t>(n)), answer))
                ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    });
}

HostileResolver::~HostileResolver() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace tavrix_test
