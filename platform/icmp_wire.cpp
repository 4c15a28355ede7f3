// SPDX-License-Identifier: GPL-3.0-or-later
// The echo service's wire: the request as it is sent, and what a raw or a
// datagram ICMP socket hands over, replies and routers' reports alike. Pure:
// bytes and records in, answers out; the sockets are icmp_sockets.cpp's.

#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
// After time.h: it takes struct timespec without including it.
#include <linux/errqueue.h>

#include <algorithm>
#include <cstring>

#include "platform/detail/icmp_wire.h"

namespace platform {
namespace {

using namespace detail;
using Clock = EchoClock;
using Request = EchoRequest;
using Answer = EchoAnswer;

std::uint16_t checksum(const std::uint8_t* p, std::size_t n) {
    std::uint32_t sum = 0;
    for (; n > 1; p += 2, n -= 2) sum += static_cast<std::uint32_t>(p[0] << 8 | p[1]);
    if (n) sum += static_cast<std::uint32_t>(p[0] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::uint16_t read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

DWORD statusOfUnreachable(std::uint8_t code) {
    switch (code) {
    case 0:   // net unreachable
    case 6:   // net unknown
    case 9:   // net administratively prohibited
    case 11:  // net unreachable for this TOS
        return IP_DEST_NET_UNREACHABLE;
    case 2: return IP_DEST_PROT_UNREACHABLE;
    case 3: return IP_DEST_PORT_UNREACHABLE;
    case 4: return IP_PACKET_TOO_BIG;
    case 5: return IP_BAD_ROUTE;
    default:  // host unreachable, unknown, prohibited, filtered ...
        return IP_DEST_HOST_UNREACHABLE;
    }
}

// The status an ICMP report about our request stands for; IP_SUCCESS for a
// message that is no such report.
DWORD statusOfReport(std::uint8_t type, std::uint8_t code) {
    switch (type) {
    case kUnreachable: return statusOfUnreachable(code);
    case kTimeExceeded: return code == 0 ? IP_TTL_EXPIRED_TRANSIT : IP_TTL_EXPIRED_REASSEM;
    case kParameterProblem: return IP_PARAM_PROBLEM;
    default: return IP_SUCCESS;
    }
}

// A raw socket's datagram: IP header, then ICMP. Replies match by identifier
// and sequence; reports also by the quoted request's destination.
Answer parseRaw(const std::uint8_t* p, std::size_t n, const Request& request) {
    Answer a;
    if (n < 20 || (p[0] >> 4) != 4) return a;
    const std::size_t ihl = static_cast<std::size_t>(p[0] & 0x0F) * 4;
    if (ihl < 20 || n < ihl + kIcmpHeader || p[9] != IPPROTO_ICMP) return a;
    std::memcpy(&a.from, p + 12, 4);
    a.ttl = p[8];
    const std::uint8_t* icmp = p + ihl;
    const std::size_t icmpSize = n - ihl;
    if (icmp[0] == kEchoReply) {
        if (read16(icmp + 4) != request.id || read16(icmp + 6) != request.sequence) return a;
        a.matched = a.isReply = true;
        a.data = icmp + kIcmpHeader;
        a.dataSize = icmpSize - kIcmpHeader;
        return a;
    }
    a.status = statusOfReport(icmp[0], icmp[1]);
    if (a.status == IP_SUCCESS) return a;
    // The report quotes our request: its IP header and at least 8 bytes of it.
    const std::uint8_t* inner = icmp + kIcmpHeader;
    const std::size_t innerSize = icmpSize - kIcmpHeader;
    if (innerSize < 20 || (inner[0] >> 4) != 4) return a;
    const std::size_t innerIhl = static_cast<std::size_t>(inner[0] & 0x0F) * 4;
    if (innerIhl < 20 || innerSize < innerIhl + kIcmpHeader || inner[9] != IPPROTO_ICMP) return a;
    IPAddr quotedDestination = 0;
    std::memcpy(&quotedDestination, inner + 16, 4);
    const std::uint8_t* quoted = inner + innerIhl;
    if (quotedDestination != request.destination || quoted[0] != kEchoRequest || read16(quoted + 4) != request.id ||
        read16(quoted + 6) != request.sequence)
        return a;
    a.matched = true;
    return a;
}

// A datagram socket's reply: the ICMP message without the IP header; the
// kernel has already picked out our identifier.
Answer parseDatagram(const std::uint8_t* p, std::size_t n, const Request& request) {
    Answer a;
    if (n < kIcmpHeader || p[0] != kEchoReply || read16(p + 6) != request.sequence) return a;
    a.matched = a.isReply = true;
    a.data = p + kIcmpHeader;
    a.dataSize = n - kIcmpHeader;
    return a;
}

// ICMPv6's reasons, as the nearest of IPv4's statuses: a route that says no
// (no route, a reject route) is the net's; an unreachable port is the port's;
// an address nobody answers for, or that a filter keeps out, the host's.
DWORD statusOfUnreachable6(std::uint8_t code) {
    switch (code) {
    case 0:  // no route to destination
    case 6:  // reject route
        return IP_DEST_NET_UNREACHABLE;
    case 4: return IP_DEST_PORT_UNREACHABLE;
    default:  // prohibited, beyond scope, address unreachable, policy
        return IP_DEST_HOST_UNREACHABLE;
    }
}

DWORD statusOfReport6(std::uint8_t type, std::uint8_t code) {
    switch (type) {
    case kUnreachable6: return statusOfUnreachable6(code);
    case kPacketTooBig6: return IP_PACKET_TOO_BIG;
    case kTimeExceeded6: return code == 0 ? IP_TTL_EXPIRED_TRANSIT : IP_TTL_EXPIRED_REASSEM;
    case kParameterProblem6: return IP_PARAM_PROBLEM;
    default: return IP_SUCCESS;
    }
}

// A raw ICMPv6 socket's message (no IP header): a reply must come from the
// destination with our identifier and sequence; a report must quote our
// request, its IPv6 header and the echo header right after it.
Answer parseRaw6(const std::uint8_t* p, std::size_t n, const Request& request) {
    Answer a;
    if (n < kIcmpHeader) return a;
    if (p[0] == kEchoReply6) {
        if (p[1] != 0 || read16(p + 4) != request.id || read16(p + 6) != request.sequence) return a;
        a.matched = a.isReply = true;
        a.data = p + kIcmpHeader;
        a.dataSize = n - kIcmpHeader;
        return a;
    }
    a.status = statusOfReport6(p[0], p[1]);
    if (a.status == IP_SUCCESS) return a;
    const std::uint8_t* inner = p + kIcmpHeader;
    if (n < kIcmpHeader + kIp6Header + kIcmpHeader || (inner[0] >> 4) != 6 || inner[6] != IPPROTO_ICMPV6) return a;
    const std::uint8_t* quoted = inner + kIp6Header;
    if (std::memcmp(inner + 24, request.destination6.data(), 16) != 0 || quoted[0] != kEchoRequest6 ||
        read16(quoted + 4) != request.id || read16(quoted + 6) != request.sequence)
        return a;
    a.matched = true;
    return a;
}

}  // namespace

std::vector<std::uint8_t> detail::EchoRequestPacket(const EchoRequest& request, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> packet(kIcmpHeader + data.size());
    packet[0] = request.v6 ? kEchoRequest6 : kEchoRequest;
    packet[4] = static_cast<std::uint8_t>(request.id >> 8);
    packet[5] = static_cast<std::uint8_t>(request.id);
    packet[6] = static_cast<std::uint8_t>(request.sequence >> 8);
    packet[7] = static_cast<std::uint8_t>(request.sequence);
    if (!data.empty()) std::memcpy(packet.data() + kIcmpHeader, data.data(), data.size());
    if (request.v6) return packet;
    const std::uint16_t sum = checksum(packet.data(), packet.size());
    packet[2] = static_cast<std::uint8_t>(sum >> 8);
    packet[3] = static_cast<std::uint8_t>(sum);
    return packet;
}

// ---- Reading what a socket received ---------------------------------------------

namespace {

// The data of a control message when it carries at least `size` bytes within
// the control buffer; nullptr for a record cut shorter, which is not read
// past its end.
const std::uint8_t* controlData(const msghdr& msg, cmsghdr* c, std::size_t size) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(CMSG_DATA(c));
    const auto* end = static_cast<const std::uint8_t*>(msg.msg_control) + msg.msg_controllen;
    if (c->cmsg_len < CMSG_LEN(size) || data > end || static_cast<std::size_t>(end - data) < size) return nullptr;
    return data;
}

}  // namespace

// How long ago the kernel took the message in, from its receive stamp. The
// stamp is on the wall clock, which only measures this short wait: the round
// trip itself is timed on the monotonic clock. So a busy machine that is
// slow to run this thread does not lengthen the round trip, as the reply's
// arrival, not its reading, ends it.
Clock::duration detail::WaitedSince(msghdr& msg, const timespec& readAt) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
        const std::uint8_t* data = controlData(msg, c, sizeof(timespec));
        if (!data) continue;
        timespec stamp{};
        std::memcpy(&stamp, data, sizeof stamp);
        // A stamp more than a day before the read (a wall clock set back
        // meanwhile) counts as a day, one after it as no wait: the sums below
        // then stay far from overflowing.
        constexpr std::int64_t kDay = 24 * 3600;
        const std::int64_t seconds = std::int64_t{readAt.tv_sec} -
                                     std::clamp<std::int64_t>(stamp.tv_sec, readAt.tv_sec - kDay, readAt.tv_sec + 1);
        const std::int64_t nanoseconds = readAt.tv_nsec - std::clamp<std::int64_t>(stamp.tv_nsec, 0, 999'999'999);
        const std::int64_t ns = std::min(seconds * 1'000'000'000 + nanoseconds, kDay * 1'000'000'000);
        return std::chrono::nanoseconds(std::max<std::int64_t>(0, ns));
    }
    return Clock::duration::zero();
}

detail::EchoAnswer detail::ParseEchoAnswer(bool raw, const std::uint8_t* packet, std::size_t size, msghdr& msg,
                                           const EchoRequest& request) {
    if (raw) return parseRaw(packet, size, request);
    Answer answer = parseDatagram(packet, size, request);
    if (!answer.matched) return answer;
    if (msg.msg_name && msg.msg_namelen >= sizeof(sockaddr_in))
        answer.from = static_cast<const sockaddr_in*>(msg.msg_name)->sin_addr.s_addr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
            if (const std::uint8_t* data = controlData(msg, c, sizeof(int))) std::memcpy(&answer.ttl, data, sizeof(int));
    return answer;
}

detail::EchoAnswer detail::ParseEchoAnswer6(bool raw, const std::uint8_t* packet, std::size_t size, msghdr& msg,
                                            const EchoRequest& request) {
    Answer answer;
    if (!request.v6) return answer;
    if (raw) {
        answer = parseRaw6(packet, size, request);
    } else if (size >= kIcmpHeader && packet[0] == kEchoReply6 && read16(packet + 6) == request.sequence) {
        // The kernel has picked out our identifier.
        answer.matched = answer.isReply = true;
        answer.data = packet + kIcmpHeader;
        answer.dataSize = size - kIcmpHeader;
    }
    if (!answer.matched) return answer;
    ::sockaddr_in6 from{};
    if (msg.msg_name && msg.msg_namelen >= sizeof from) std::memcpy(&from, msg.msg_name, sizeof from);
    if (from.sin6_family != AF_INET6) return Answer{};
    std::memcpy(answer.from6.data(), &from.sin6_addr, 16);
    // A reply comes from the address asked, or it is none of ours.
    if (answer.isReply && answer.from6 != request.destination6) return Answer{};
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT)
            if (const std::uint8_t* data = controlData(msg, c, sizeof(int))) std::memcpy(&answer.ttl, data, sizeof(int));
    return answer;
}

// The kernel gives the quoted request (its ICMP header first), the
// destination it was sent to, and the router that reported, who is the
// offender.
detail::EchoAnswer detail::ParseEchoReport(const std::uint8_t* quoted, std::size_t size, msghdr& msg,
                                           const EchoRequest& request) {
    Answer answer;
    // The extended error, and the reporter's address right after it.
    sock_extended_err error{};
    sockaddr_in offender{};
    bool found = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
        const std::uint8_t* data = controlData(msg, c, sizeof error + sizeof offender);
        if (!data) continue;
        std::memcpy(&error, data, sizeof error);
        std::memcpy(&offender, data + sizeof error, sizeof offender);
        found = true;
    }
    if (!found || error.ee_origin != SO_EE_ORIGIN_ICMP) return answer;
    IPAddr target = 0;
    if (msg.msg_name && msg.msg_namelen >= sizeof(sockaddr_in))
        target = static_cast<const sockaddr_in*>(msg.msg_name)->sin_addr.s_addr;
    if (size < kIcmpHeader || quoted[0] != kEchoRequest || read16(quoted + 6) != request.sequence ||
        target != request.destination)
        return answer;
    answer.status = statusOfReport(error.ee_type, error.ee_code);
    if (answer.status == IP_SUCCESS) return answer;
    if (offender.sin_family == AF_INET) answer.from = offender.sin_addr.s_addr;
    answer.matched = true;
    return answer;
}

detail::EchoAnswer detail::ParseEchoReport6(const std::uint8_t* quoted, std::size_t size, msghdr& msg,
                                            const EchoRequest& request) {
    Answer answer;
    sock_extended_err error{};
    ::sockaddr_in6 offender{};
    bool found = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IPV6 || c->cmsg_type != IPV6_RECVERR) continue;
        const std::uint8_t* data = controlData(msg, c, sizeof error + sizeof offender);
        if (!data) continue;
        std::memcpy(&error, data, sizeof error);
        std::memcpy(&offender, data + sizeof error, sizeof offender);
        found = true;
    }
    if (!request.v6 || !found || error.ee_origin != SO_EE_ORIGIN_ICMP6) return answer;
    ::sockaddr_in6 target{};
    if (msg.msg_name && msg.msg_namelen >= sizeof target) std::memcpy(&target, msg.msg_name, sizeof target);
    if (target.sin6_family != AF_INET6 || std::memcmp(&target.sin6_addr, request.destination6.data(), 16) != 0 ||
        size < kIcmpHeader || quoted[0] != kEchoRequest6 || read16(quoted + 6) != request.sequence)
        return answer;
    answer.status = statusOfReport6(error.ee_type, error.ee_code);
    if (answer.status == IP_SUCCESS) return answer;
    if (offender.sin6_family == AF_INET6) std::memcpy(answer.from6.data(), &offender.sin6_addr, 16);
    answer.matched = true;
    return answer;
}

}  // namespace platform
