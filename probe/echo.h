// SPDX-License-Identifier: GPL-3.0-or-later
// The helper's echo requests: one raw ICMP socket, opened while the helper
// still may, and one probe at a time on it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "probe/answer.h"
#include "probe/request.h"

namespace probe {

// A raw ICMP socket that receives only the messages that can answer an echo
// request; -1 without the right to open one.
int OpenEchoSocket();
// The same for ICMPv6; -1 also where the system has no IPv6.
int OpenEchoSocket6();

// What a probe on the wire is known by.
struct Sent {
    std::uint32_t destination = 0;  // network byte order
    std::uint16_t id = 0;
    std::uint16_t sequence = 0;
    unsigned size = 0;  // data bytes, every one kDataByte
    bool v6 = false;
    Address6 destination6{};
};

// What one packet read from the raw socket (its IP header first) says about
// the probe `sent`. `matched` only for an echo reply from the destination
// with the probe's identifier, sequence and very data, or for a router's
// report that quotes the probe itself; everything else is not the helper's
// to pass on.
struct Heard {
    bool matched = false;
    Outcome outcome = Outcome::Failure;
    std::uint32_t from = 0;
    unsigned ttl = 0;
    unsigned size = 0;
    Address6 from6{};
};
Heard Hear(const std::uint8_t* packet, std::size_t size, const Sent& sent);
// The same for a message read from the raw ICMPv6 socket, which gives no IP
// header: the sender and the hop limit the packet arrived with come apart.
Heard Hear6(const std::uint8_t* message, std::size_t size, const Address6& from, unsigned hopLimit, const Sent& sent);

// The helper's probes: its socket, its identifier, and when it last sent.
class Prober {
public:
    Prober(int socket, int socket6);
    bool CanEcho() const { return fd_ >= 0; }
    bool CanEcho6() const { return fd6_ >= 0; }
    // Whether a probe now would come sooner than the pace allows after the last.
    bool TooSoon() const;
    // Sends one probe and waits for its answer or its time-out. Returns early,
    // with `readerGone` set, when nobody reads the helper's answers any more
    // (`output` has hung up).
    EchoAnswer Echo(const EchoRequest& request, int output, bool& readerGone);

private:
    int fd_;
    int fd6_;
    std::uint16_t id_;
    std::uint16_t sequence_;
    bool sentBefore_ = false;
    std::chrono::steady_clock::time_point lastSent_;
};

}  // namespace probe
