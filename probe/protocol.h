// SPDX-License-Identifier: GPL-3.0-or-later
// The privileged helper's protocol, shared by the helper and the program that
// starts it: the limits every request is held to, and the words both sides
// use. The protocol itself (lines, their words, the answers) is described in
// the README's "The privileged helper" and in the manual page, so that one
// can drive the helper by hand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace probe {

// An IPv6 address, its 16 bytes in network order.
using Address6 = std::array<std::uint8_t, 16>;

// The greeting's first two words: the helper's name and the protocol version.
inline constexpr const char* kGreeting = "tavrix-probe 1";
// What the greeting offers after it, each only where the helper can do it:
// echoes to IPv4 ("echo") and to IPv6 addresses ("echo6", on a raw ICMPv6
// socket of its own), and the speed-check port ("listen").

// A request or an answer is one line of at most this many characters before
// its line feed; a longer request is refused whole.
inline constexpr std::size_t kMaxLine = 127;

// Echo requests: the tools send 64 data bytes, all 0xAA, and wait at most
// 8000 ms (Traceroute's time-out per hop; Ping's is 5000).
inline constexpr unsigned kMaxDataSize = 64;
inline constexpr unsigned char kDataByte = 0xAA;
inline constexpr unsigned kMaxTimeoutMs = 8000;
inline constexpr unsigned kDefaultTimeoutMs = 5000;

// The shortest gap between two probes of one helper. iputils ping lets a
// normal user send one request every 2 ms; the helper allows one every
// 10 ms, which no tool comes near (Ping pauses 500 ms between tries, and a
// trace waits for each hop's answer before it sends the next).
inline constexpr unsigned kPaceMs = 10;

// The one port the helper opens: the speed-check server's, TCP, on every
// local address.
inline constexpr unsigned short kSpeedPort = 19;

}  // namespace probe
