// SPDX-License-Identifier: GPL-3.0-or-later
// The echo service's wire (icmp_wire.cpp): the request as it is sent, and how
// a message read from an ICMP socket is understood. Pure: no socket is
// touched, so the fuzz target fuzz/icmp_reply.cpp feeds it directly. It takes
// the system's socket records, whose header spells over platform/sockets.h's
// names, so no source that uses those includes it.
#pragma once

#include <sys/socket.h>
#include <time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <array>
#include <span>
#include <vector>

#include "platform/icmp.h"

namespace platform::detail {

// ICMP message types and the header size the service deals with.
constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kUnreachable = 3;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kTimeExceeded = 11;
constexpr std::uint8_t kParameterProblem = 12;
constexpr std::size_t kIcmpHeader = 8;
// ICMPv6's.
constexpr std::uint8_t kUnreachable6 = 1;
constexpr std::uint8_t kPacketTooBig6 = 2;
constexpr std::uint8_t kTimeExceeded6 = 3;
constexpr std::uint8_t kParameterProblem6 = 4;
constexpr std::uint8_t kEchoRequest6 = 128;
constexpr std::uint8_t kEchoReply6 = 129;
constexpr std::size_t kIp6Header = 40;
// The largest echo payload one IPv4 datagram carries (65535 - 20 - 8).
constexpr std::size_t kMaxPayload = 65507;

using EchoClock = std::chrono::steady_clock;

// The request an answer must match.
using Address6 = std::array<std::uint8_t, 16>;

struct EchoRequest {
    IPAddr destination = 0;
    std::uint16_t id = 0;
    std::uint16_t sequence = 0;
    // An ICMPv6 request: its destination is destination6.
    bool v6 = false;
    Address6 destination6{};
};

// What one received message turned out to be.
struct EchoAnswer {
    bool matched = false;
    bool isReply = false;  // an echo reply (else a report about the request)
    DWORD status = IP_SUCCESS;
    IPAddr from = 0;
    Address6 from6{};  // an ICMPv6 answer's sender
    int ttl = 0;       // or hop limit
    const std::uint8_t* data = nullptr;  // the echoed data, inside the message
    std::size_t dataSize = 0;
    EchoClock::time_point read;      // when this side read it
    EchoClock::duration queued{0};   // how long it had waited for that
};

// The request on the wire: echo header (identifier and sequence, checksum)
// and data. An ICMPv6 request's checksum covers the IPv6 addresses: the
// kernel fills it in.
std::vector<std::uint8_t> EchoRequestPacket(const EchoRequest& request, std::span<const std::uint8_t> data);

// A message read from an ICMP socket: `packet` holds a raw socket's IP header
// and ICMP message, or a datagram socket's ICMP message, whose sender and TTL
// come in `msg` (its name and control messages).
EchoAnswer ParseEchoAnswer(bool raw, const std::uint8_t* packet, std::size_t size, msghdr& msg,
                           const EchoRequest& request);
// The same for an ICMPv6 socket, raw or datagram: either hands over the
// ICMPv6 message alone, with its sender in `msg`'s name and its hop limit
// among its control messages.
EchoAnswer ParseEchoAnswer6(bool raw, const std::uint8_t* packet, std::size_t size, msghdr& msg,
                            const EchoRequest& request);
// A record of a datagram socket's error queue: `quoted` holds the request a
// router reported on, `msg` the address it was sent to (its name) and the
// extended error with the reporting router (its control messages).
EchoAnswer ParseEchoReport(const std::uint8_t* quoted, std::size_t size, msghdr& msg, const EchoRequest& request);
// The same for a datagram ICMPv6 socket.
EchoAnswer ParseEchoReport6(const std::uint8_t* quoted, std::size_t size, msghdr& msg, const EchoRequest& request);
// How long a message had waited in the kernel when it was read at `readAt`
// (wall clock), from the receive stamp among `msg`'s control messages.
EchoClock::duration WaitedSince(msghdr& msg, const timespec& readAt);

}  // namespace platform::detail
