// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/port_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "tests/support/socket_address.h"

namespace tavrix_test {

namespace {
// The lowest descriptor number free now: the next one the process gets.
int lowestFreeDescriptor() {
    const int fd = ::dup(0);
    if (fd >= 0) ::close(fd);
    return fd;
}
}  // namespace

ConnectOutcome ConnectAndWatch(const std::string& address, std::uint16_t port, const std::string& from,
                               std::chrono::milliseconds deadline) {
    const AnySocketAddress a = SocketAddressAny(address, port);
    const int fd = ::socket(a.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return ConnectOutcome::Failed;
    if (!from.empty()) {
        const AnySocketAddress local = SocketAddressAny(from, 0);
        ::bind(fd, local.get(), local.length);
    }
    if (::connect(fd, a.get(), a.length) != 0) {
        const int error = errno;
        ::close(fd);
        return error == ECONNREFUSED ? ConnectOutcome::Refused : ConnectOutcome::Failed;
    }
    pollfd p{fd, POLLIN, 0};
    ConnectOutcome outcome = ConnectOutcome::DataOrOpen;
    if (::poll(&p, 1, static_cast<int>(deadline.count())) > 0) {
        char byte;
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        if (n == 0) outcome = ConnectOutcome::ClosedByPeer;
        // A close with unread data on the other side resets: still a close.
        if (n < 0 && errno == ECONNRESET) outcome = ConnectOutcome::ClosedByPeer;
    }
    ::close(fd);
    return outcome;
}

bool SendDatagram(const std::string& to, std::uint16_t port, std::string_view bytes, const std::string& from,
                  std::uint16_t fromPort) {
    const AnySocketAddress a = SocketAddressAny(to, port);
    const int fd = ::socket(a.family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (!from.empty()) {
        const AnySocketAddress local = SocketAddressAny(from, fromPort);
        if (::bind(fd, local.get(), local.length) != 0) {
            ::close(fd);
            return false;
        }
    }
    const ssize_t n = ::sendto(fd, bytes.data(), bytes.size(), 0, a.get(), a.length);
    ::close(fd);
    return n == static_cast<ssize_t>(bytes.size());
}

namespace {
// Connections to `a`, each closed once the listener has closed it, with a
// few under way at once: fewer than a backlog of 5 holds, as a handshake the
// kernel drops for want of room is repeated only a second later.
void connectionFlood(const sockaddr_in& a, int count, std::atomic<int>& sent, const std::atomic<bool>& stop) {
    constexpr std::size_t kWindow = 4;
    std::vector<pollfd> open;
    int started = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while ((started < count || !open.empty()) && !stop && std::chrono::steady_clock::now() < deadline) {
        while (started < count && open.size() < kWindow) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0) break;
            // A source address of its own for each connection: the listener
            // closes first and keeps each pair of ends in TIME_WAIT.
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7F000000u | (static_cast<std::uint32_t>(started + 1) & 0xFFFFFFu));
            ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from);
            ++started;
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 || errno != EINPROGRESS) {
                ::close(fd);
                ++sent;
                continue;
            }
            open.push_back(pollfd{fd, POLLIN | POLLRDHUP, 0});
        }
        if (open.empty()) continue;
        if (::poll(open.data(), open.size(), 100) <= 0) continue;
        std::erase_if(open, [&](const pollfd& p) {
            if (!p.revents) return false;
            ::close(p.fd);
            ++sent;
            return true;
        });
    }
    for (const pollfd& p : open) ::close(p.fd);
}
}  // namespace

Flood::Flood(const std::string& address, std::uint16_t port, bool udp, int count) {
    thread_ = std::thread([this, address, port, udp, count] {
        const sockaddr_in a = SocketAddress(address, port);
        if (!udp) {
            connectionFlood(a, count, sent_, stop_);
        } else if (const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); fd >= 0) {
            for (int i = 0; i < count && !stop_; ++i) {
                // Every other datagram is garbage: line ends, NULs after the
                // text, bytes that are not UTF-8, escape sequences, some long.
                std::string text = "datagram " + std::to_string(i);
                if (i % 2) text += std::string("\r\n\xFF\xFE\x1B[2J\x00\x80", 10) + std::string(i % 7 * 300, '\xC3');
                ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
                ++sent_;
            }
            ::close(fd);
        }
        finished_ = true;
    });
}

Flood::~Flood() {
    stop_ = true;
    thread_.join();
}

HeldDnsServer::HeldDnsServer(const std::string& address, const std::string& answer) {
    ::inet_pton(AF_INET, answer.c_str(), &answer_);
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = SocketAddress(address, 53);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return;
    }
    thread_ = std::thread([this] {
        struct Query {
            std::vector<unsigned char> bytes;
            sockaddr_in from;
        };
        std::vector<Query> held;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                Query q{std::vector<unsigned char>(512), {}};
                socklen_t length = sizeof q.from;
                const ssize_t n = ::recvfrom(fd_, q.bytes.data(), q.bytes.size(), 0,
                                             reinterpret_cast<sockaddr*>(&q.from), &length);
                if (n >= 12) {
                    q.bytes.resize(static_cast<std::size_t>(n));
                    held.push_back(std::move(q));
                    ++queries_;
                }
            }
            if (!released_) continue;
            for (Query& q : held) {
                // The question's end: its name's labels, then type and class.
                std::size_t end = 12;
                while (end < q.bytes.size() && q.bytes[end] != 0) end += q.bytes[end] + 1u;
                end += 5;
                if (end > q.bytes.size()) continue;
                const bool wantsA = q.bytes[end - 4] == 0 && q.bytes[end - 3] == 1;
                std::vector<unsigned char> reply(q.bytes.begin(), q.bytes.begin() + static_cast<std::ptrdiff_t>(end));
                reply[2] = 0x81;  // a response, recursion desired
                reply[3] = 0x80;  // recursion available, no error
                reply[6] = 0;
                reply[7] = wantsA ? 1 : 0;
                reply[8] = reply[9] = reply[10] = reply[11] = 0;
                if (wantsA) {
                    const unsigned char record[] = {0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
                    reply.insert(reply.end(), std::begin(record), std::end(record));
                    const auto* bytes = reinterpret_cast<const unsigned char*>(&answer_);
                    reply.insert(reply.end(), bytes, bytes + 4);
                }
                ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&q.from), sizeof q.from);
            }
            held.clear();
        }
    });
}

HeldDnsServer::~HeldDnsServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

PortHolder::PortHolder(const std::string& address, std::uint16_t port, bool udp) {
    fd_ = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    const sockaddr_in a = SocketAddress(address, port);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || (!udp && ::listen(fd_, 5) != 0)) {
        ::close(fd_);
        fd_ = -1;
    }
}

PortHolder::~PortHolder() {
    if (fd_ >= 0) ::close(fd_);
}

DescriptorLimit::DescriptorLimit() {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return;
    soft_ = r.rlim_cur;
    const int lowest = lowestFreeDescriptor();
    if (lowest < 0) return;
    // Descriptors are numbered below the limit: none is left free under it.
    r.rlim_cur = static_cast<rlim_t>(lowest);
    lowered_ = ::setrlimit(RLIMIT_NOFILE, &r) == 0;
}

DescriptorLimit::~DescriptorLimit() { Lift(); }

void DescriptorLimit::Lift() {
    if (!lowered_) return;
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = soft_;
    ::setrlimit(RLIMIT_NOFILE, &r);
    lowered_ = false;
}

PreparedClient::PreparedClient() { fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

PreparedClient::~PreparedClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool PreparedClient::Connect(const std::string& address, std::uint16_t port) {
    const sockaddr_in a = SocketAddress(address, port);
    return ::connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS;
}

}  // namespace tavrix_test
