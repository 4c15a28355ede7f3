// SPDX-License-Identifier: GPL-3.0-or-later
// Echo requests on a raw ICMP socket. A raw socket sees every ICMP message
// that reaches the host, other programs' answers among them, so a packet is
// passed on only when it answers this helper's own probe: an echo reply from
// the destination carrying the probe's identifier, sequence and data, or a
// router's report quoting the probe. The helper builds every byte it sends
// itself: an echo request (type 8) and its data, never anything it was handed.
// IPv6 goes the same way on a raw ICMPv6 socket of its own, whose messages
// come without their IP header (the kernel checks and fills in the ICMPv6
// checksum, and gives the sender and hop limit beside the message).

#include "probe/echo.h"

#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace probe {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kUnreachable = 3;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kTimeExceeded = 11;
constexpr std::uint8_t kParameterProblem = 12;
constexpr std::size_t kIcmpHeader = 8;
constexpr std::size_t kIpHeader = 20;

constexpr std::uint8_t kUnreachable6 = 1;
constexpr std::uint8_t kPacketTooBig6 = 2;
constexpr std::uint8_t kTimeExceeded6 = 3;
constexpr std::uint8_t kParameterProblem6 = 4;
constexpr std::uint8_t kEchoRequest6 = 128;
constexpr std::uint8_t kEchoReply6 = 129;
constexpr std::size_t kIp6Header = 40;
constexpr std::uint8_t kNextHeaderIcmp6 = 58;

std::uint16_t read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

std::uint16_t checksum(const std::uint8_t* p, std::size_t n) {
    std::uint32_t sum = 0;
    for (; n > 1; p += 2, n -= 2) sum += read16(p);
    if (n) sum += static_cast<std::uint32_t>(p[0] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// The IPv4 header at `p`: its length, or 0 when it is none or does not fit
// `size` with `atLeast` bytes after it.
std::size_t ipHeader(const std::uint8_t* p, std::size_t size, std::size_t atLeast) {
    if (size < kIpHeader || (p[0] >> 4) != 4 || p[9] != IPPROTO_ICMP) return 0;
    const std::size_t length = static_cast<std::size_t>(p[0] & 0x0F) * 4;
    return length >= kIpHeader && size >= length + atLeast ? length : 0;
}

Outcome outcomeOfUnreachable(std::uint8_t code) {
    switch (code) {
    case 0:   // net unreachable
    case 6:   // net unknown
    case 9:   // net administratively prohibited
    case 11:  // net unreachable for this type of service
        return Outcome::NetUnreachable;
    case 2: return Outcome::ProtocolUnreachable;
    case 3: return Outcome::PortUnreachable;
    case 4: return Outcome::PacketTooBig;
    case 5: return Outcome::BadRoute;
    default: return Outcome::HostUnreachable;  // host unreachable, unknown, prohibited ...
    }
}

// ICMPv6's reasons, as the nearest of IPv4's: a route that says no (no
// route, a reject route) is the net's; an address that nobody answers for,
// or that a filter keeps out, is the host's.
Outcome outcomeOfUnreachable6(std::uint8_t code) {
    switch (code) {
    case 0:  // no route to destination
    case 6:  // reject route
        return Outcome::NetUnreachable;
    case 4: return Outcome::PortUnreachable;
    default: return Outcome::HostUnreachable;  // prohibited, beyond scope, address unreachable, policy
    }
}

Outcome outcomeOfSendError(int err) {
    switch (err) {
    case ENETUNREACH: return Outcome::NetUnreachable;
    case EHOSTUNREACH: return Outcome::HostUnreachable;
    case EMSGSIZE: return Outcome::PacketTooBig;
    default: return Outcome::Failure;
    }
}

bool isProbeData(const std::uint8_t* data, std::size_t size, const Sent& sent) {
    return size == sent.size && std::all_of(data, data + size, [](std::uint8_t b) { return b == kDataByte; });
}

// Takes the error that some reports (an unreachable port or protocol, say)
// leave pending on a raw socket: it would fail the next send or receive.
// The report itself still arrives as a packet.
void clearError(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
}

// Forgets what reached the socket before this probe.
void drain(int fd) {
    std::array<std::uint8_t, 1024> scrap;
    for (int round = 0; round < 2; ++round) {
        clearError(fd);
        while (::recv(fd, scrap.data(), scrap.size(), MSG_DONTWAIT) >= 0) {
        }
    }
}

bool applyOptions(int fd, const EchoRequest& r) {
    const int ttl = r.ttl ? static_cast<int>(r.ttl) : -1;  // -1: the system's default
    const int tos = static_cast<int>(r.tos);
    const int pmtu = r.dontFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    return ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) == 0 &&
           ::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) == 0 &&
           ::setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu) == 0;
}

bool applyOptions6(int fd, const EchoRequest& r) {
    const int hops = r.ttl ? static_cast<int>(r.ttl) : -1;
    const int tclass = static_cast<int>(r.tos);
    const int dontFragment = r.dontFragment ? 1 : 0;
    return ::setsockopt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof hops) == 0 &&
           ::setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &tclass, sizeof tclass) == 0 &&
           ::setsockopt(fd, IPPROTO_IPV6, IPV6_DONTFRAG, &dontFragment, sizeof dontFragment) == 0;
}

// The hop limit an ICMPv6 message arrived with; 0 without it.
unsigned hopLimit(msghdr& msg) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IPV6 || c->cmsg_type != IPV6_HOPLIMIT || c->cmsg_len < CMSG_LEN(sizeof(int)))
            continue;
        int hops = 0;
        std::memcpy(&hops, CMSG_DATA(c), sizeof hops);
        return hops > 0 && hops < 256 ? static_cast<unsigned>(hops) : 0;
    }
    return 0;
}

// How long the packet waited in the kernel before it was read at `readAt`
// (wall clock), from its receive stamp; none without one. Only this short
// wait uses the wall clock: the round trip is timed on the monotonic one.
Clock::duration waited(msghdr& msg, const timespec& readAt) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS || c->cmsg_len < CMSG_LEN(sizeof(timespec)))
            continue;
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        const std::int64_t ns = (std::int64_t{readAt.tv_sec} - stamp.tv_sec) * 1'000'000'000 +
                                (std::int64_t{readAt.tv_nsec} - stamp.tv_nsec);
        return std::chrono::nanoseconds(std::clamp<std::int64_t>(ns, 0, 60'000'000'000));
    }
    return Clock::duration::zero();
}

}  // namespace

int OpenEchoSocket() {
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) return -1;
    // The filter's set bits are the types the kernel keeps from the socket.
    icmp_filter filter{};
    filter.data = ~((1u << kEchoReply) | (1u << kUnreachable) | (1u << kTimeExceeded) | (1u << kParameterProblem));
    const int on = 1;
    if (::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int OpenEchoSocket6() {
    const int fd = ::socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    if (fd < 0) return -1;
    icmp6_filter filter;
    ICMP6_FILTER_SETBLOCKALL(&filter);
    for (const std::uint8_t type : {kEchoReply6, kUnreachable6, kPacketTooBig6, kTimeExceeded6, kParameterProblem6})
        ICMP6_FILTER_SETPASS(type, &filter);
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter) != 0 ||
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Heard Hear6(const std::uint8_t* icmp, std::size_t size, const Address6& from, unsigned hops, const Sent& sent) {
    Heard h;
    if (!sent.v6 || size < kIcmpHeader) return h;
    h.from6 = from;
    h.ttl = hops;
    if (icmp[0] == kEchoReply6) {
        h.size = static_cast<unsigned>(size - kIcmpHeader);
        h.outcome = Outcome::Reply;
        h.matched = icmp[1] == 0 && from == sent.destination6 && read16(icmp + 4) == sent.id &&
                    read16(icmp + 6) == sent.sequence && isProbeData(icmp + kIcmpHeader, size - kIcmpHeader, sent);
        return h;
    }
    switch (icmp[0]) {
    case kUnreachable6: h.outcome = outcomeOfUnreachable6(icmp[1]); break;
    case kPacketTooBig6: h.outcome = Outcome::PacketTooBig; break;
    case kTimeExceeded6: h.outcome = icmp[1] == 0 ? Outcome::TtlExpired : Outcome::ReassemblyExpired; break;
    case kParameterProblem6: h.outcome = Outcome::ParameterProblem; break;
    default: return h;
    }
    // A report quotes as much of the packet it is about as fits: its IPv6
    // header and, straight after it, the echo request's header.
    const std::uint8_t* inner = icmp + kIcmpHeader;
    if (size < kIcmpHeader + kIp6Header + kIcmpHeader || (inner[0] >> 4) != 6 || inner[6] != kNextHeaderIcmp6)
        return h;
    const std::uint8_t* quoted = inner + kIp6Header;
    h.matched = std::memcmp(inner + 24, sent.destination6.data(), 16) == 0 && quoted[0] == kEchoRequest6 &&
                quoted[1] == 0 && read16(quoted + 4) == sent.id && read16(quoted + 6) == sent.sequence;
    return h;
}

Heard Hear(const std::uint8_t* p, std::size_t size, const Sent& sent) {
    Heard h;
    const std::size_t ihl = ipHeader(p, size, kIcmpHeader);
    if (!ihl) return h;
    // The datagram ends where its header says, if that is within what was read.
    const std::size_t total = read16(p + 2);
    if (total < ihl + kIcmpHeader || total > size) return h;
    std::memcpy(&h.from, p + 12, 4);
    h.ttl = p[8];
    const std::uint8_t* icmp = p + ihl;
    const std::size_t icmpSize = total - ihl;

    if (icmp[0] == kEchoReply) {
        h.size = static_cast<unsigned>(icmpSize - kIcmpHeader);
        h.outcome = Outcome::Reply;
        h.matched = icmp[1] == 0 && h.from == sent.destination && read16(icmp + 4) == sent.id &&
                    read16(icmp + 6) == sent.sequence && checksum(icmp, icmpSize) == 0 &&
                    isProbeData(icmp + kIcmpHeader, icmpSize - kIcmpHeader, sent);
        return h;
    }
    switch (icmp[0]) {
    case kUnreachable: h.outcome = outcomeOfUnreachable(icmp[1]); break;
    case kTimeExceeded: h.outcome = icmp[1] == 0 ? Outcome::TtlExpired : Outcome::ReassemblyExpired; break;
    case kParameterProblem: h.outcome = Outcome::ParameterProblem; break;
    default: return h;
    }
    // A report quotes the datagram it is about: its IP header and at least
    // the first 8 bytes after it, the echo request's header.
    const std::uint8_t* inner = icmp + kIcmpHeader;
    const std::size_t innerSize = icmpSize - kIcmpHeader;
    const std::size_t innerIhl = ipHeader(inner, innerSize, kIcmpHeader);
    if (!innerIhl) return h;
    const std::uint8_t* quoted = inner + innerIhl;
    h.matched = std::memcmp(inner + 16, &sent.destination, 4) == 0 && quoted[0] == kEchoRequest && quoted[1] == 0 &&
                read16(quoted + 4) == sent.id && read16(quoted + 6) == sent.sequence;
    return h;
}

Prober::Prober(int socket, int socket6) : fd_(socket), fd6_(socket6) {
    // A random identifier keeps this helper's probes apart from those of
    // any other raw socket on the host, other helpers' included.
    std::uint16_t random[2] = {};
    if (::getrandom(random, sizeof random, 0) != sizeof random) {
        random[0] = static_cast<std::uint16_t>(::getpid());
        random[1] = static_cast<std::uint16_t>(Clock::now().time_since_epoch().count());
    }
    id_ = random[0];
    sequence_ = random[1];
}

bool Prober::TooSoon() const {
    return sentBefore_ && Clock::now() - lastSent_ < std::chrono::milliseconds(kPaceMs);
}

EchoAnswer Prober::Echo(const EchoRequest& request, int output, bool& readerGone) {
    EchoAnswer answer;
    const bool v6 = request.v6;
    const int fd = v6 ? fd6_ : fd_;
    if (fd < 0) {
        answer.outcome = Outcome::Failure;
        return answer;
    }
    const Sent sent{request.address, id_, ++sequence_, request.size, v6, request.address6};
    std::array<std::uint8_t, kIcmpHeader + kMaxDataSize> packet{};
    const std::size_t length = kIcmpHeader + std::min(sent.size, kMaxDataSize);
    packet[0] = v6 ? kEchoRequest6 : kEchoRequest;
    packet[4] = static_cast<std::uint8_t>(sent.id >> 8);
    packet[5] = static_cast<std::uint8_t>(sent.id);
    packet[6] = static_cast<std::uint8_t>(sent.sequence >> 8);
    packet[7] = static_cast<std::uint8_t>(sent.sequence);
    std::fill(packet.begin() + kIcmpHeader, packet.begin() + static_cast<std::ptrdiff_t>(length), kDataByte);
    if (!v6) {
        // ICMPv6's checksum covers the IPv6 addresses: the kernel fills it in.
        const std::uint16_t sum = checksum(packet.data(), length);
        packet[2] = static_cast<std::uint8_t>(sum >> 8);
        packet[3] = static_cast<std::uint8_t>(sum);
    }

    drain(fd);
    sentBefore_ = true;
    lastSent_ = Clock::now();
    if (!(v6 ? applyOptions6(fd, request) : applyOptions(fd, request))) {
        answer.outcome = Outcome::Failure;
        return answer;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = request.address;
    sockaddr_in6 to6{};
    to6.sin6_family = AF_INET6;
    std::memcpy(&to6.sin6_addr, request.address6.data(), 16);
    const auto* toAddress = v6 ? reinterpret_cast<const sockaddr*>(&to6) : reinterpret_cast<const sockaddr*>(&to);
    const socklen_t toLength = v6 ? sizeof to6 : sizeof to;
    const Clock::time_point sentAt = Clock::now();
    if (::sendto(fd, packet.data(), length, 0, toAddress, toLength) < 0) {
        answer.outcome = outcomeOfSendError(errno);
        return answer;
    }

    const Clock::time_point deadline = sentAt + std::chrono::milliseconds(request.timeoutMs);
    std::array<std::uint8_t, 1024> buf;
    alignas(cmsghdr) std::uint8_t control[128];
    for (;;) {
        const Clock::duration left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) break;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec wait{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        // Events 0 on the output: only its hang-up or error is reported.
        pollfd fds[2] = {{fd, POLLIN, 0}, {output, 0, 0}};
        if (::ppoll(fds, 2, &wait, nullptr) < 0 && errno != EINTR) break;
        if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            readerGone = true;
            return answer;
        }
        if (!(fds[0].revents & (POLLIN | POLLERR))) continue;
        sockaddr_in6 sender{};
        iovec iov{buf.data(), buf.size()};
        msghdr msg{};
        msg.msg_name = &sender;
        msg.msg_namelen = sizeof sender;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT);
        if (n < 0) {
            clearError(fd);
            continue;
        }
        const Clock::time_point readMono = Clock::now();
        timespec readWall{};
        ::clock_gettime(CLOCK_REALTIME, &readWall);
        Heard h;
        if (v6) {
            Address6 from{};
            if (msg.msg_namelen >= sizeof sender && sender.sin6_family == AF_INET6)
                std::memcpy(from.data(), &sender.sin6_addr, 16);
            h = Hear6(buf.data(), static_cast<std::size_t>(n), from, hopLimit(msg), sent);
        } else {
            h = Hear(buf.data(), static_cast<std::size_t>(n), sent);
        }
        if (!h.matched) continue;
        const Clock::duration elapsed = readMono - sentAt;
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                            elapsed - std::min(waited(msg, readWall), elapsed))
                            .count();
        answer.outcome = h.outcome;
        answer.heard = true;
        answer.from = h.from;
        answer.fromV6 = v6;
        answer.from6 = h.from6;
        answer.ttl = h.ttl;
        answer.size = h.size;
        answer.timeUs = static_cast<std::uint32_t>(std::clamp<std::int64_t>(us, 0, 0xFFFFFFFF));
        return answer;
    }
    answer.outcome = Outcome::Timeout;
    return answer;
}

}  // namespace probe
