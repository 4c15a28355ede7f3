// SPDX-License-Identifier: GPL-3.0-or-later
// Internals of the echo service shared with the fuzz target that feeds them:
// how a message read from an ICMP socket is understood. Apart from detail.h
// because they take the system's socket records, whose header would spell
// over platform/sockets.h's names in every source that includes detail.h.
#pragma once

#include <sys/socket.h>
#include <time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/icmp.h"

namespace platform::detail {

using EchoClock = std::chrono::steady_clock;

// The request an answer must match.
struct EchoRequest {
    IPAddr destination = 0;
    std::uint16_t id = 0;
    std::uint16_t sequence = 0;
};

// What one received message turned out to be.
struct EchoAnswer {
    bool matched = false;
    bool isReply = false;  // an echo reply (else a report about the request)
    DWORD status = IP_SUCCESS;
    IPAddr from = 0;
    int ttl = 0;
    const std::uint8_t* data = nullptr;  // the echoed data, inside the message
    std::size_t dataSize = 0;
    EchoClock::time_point read;      // when this side read it
    EchoClock::duration queued{0};   // how long it had waited for that
};

// A message read from an ICMP socket: `packet` holds a raw socket's IP header
// and ICMP message, or a datagram socket's ICMP message, whose sender and TTL
// come in `msg` (its name and control messages).
EchoAnswer ParseEchoAnswer(bool raw, const std::uint8_t* packet, std::size_t size, msghdr& msg,
                           const EchoRequest& request);
// A record of a datagram socket's error queue: `quoted` holds the request a
// router reported on, `msg` the address it was sent to (its name) and the
// extended error with the reporting router (its control messages).
EchoAnswer ParseEchoReport(const std::uint8_t* quoted, std::size_t size, msghdr& msg, const EchoRequest& request);
// How long a message had waited in the kernel when it was read at `readAt`
// (wall clock), from the receive stamp among `msg`'s control messages.
EchoClock::duration WaitedSince(msghdr& msg, const timespec& readAt);

}  // namespace platform::detail
