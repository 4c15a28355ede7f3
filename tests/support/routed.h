// SPDX-License-Identifier: GPL-3.0-or-later
// A routed network for the ICMP tools: the test's own namespace is the client,
// two routers and a far host each get a namespace of their own:
//
//   client 10.31.1.2 — 10.31.1.1 R1 10.31.2.1 — 10.31.2.2 R2 10.31.3.1 — 10.31.3.2 host
//
// and the same over IPv6, in the unique-local range, each link a /64:
//
//   client fd31:1::2 — fd31:1::1 R1 fd31:2::1 — fd31:2::2 R2 fd31:3::1 — fd31:3::2 host
//
// The routers forward and answer without ICMP rate limits (with the default
// limit, hops go quiet after a few quick traces). The R2—host link is a veth
// pair, or, with a delay, two TUN devices joined by tavrix_tun_relay. The
// client's hosts file names the routers and the host.
#pragma once

#include <string>
#include <vector>

#include "tests/support/netns.h"

namespace tavrix_test {

inline constexpr const char* kR1Address = "10.31.1.1";     // R1 as the client sees it
inline constexpr const char* kR2Address = "10.31.2.2";     // R2 as the client sees it
inline constexpr const char* kFarHost = "10.31.3.2";       // the host behind both routers
inline constexpr const char* kNoRouteAddress = "10.31.9.9";  // R1 knows no route there
inline constexpr const char* kR1Address6 = "fd31:1::1";
inline constexpr const char* kR2Address6 = "fd31:2::2";
inline constexpr const char* kFarHost6 = "fd31:3::2";
inline constexpr const char* kNoRouteAddress6 = "fd31:9::9";
inline constexpr const char* kR1Name = "r1.routed.test";
inline constexpr const char* kR2Name = "r2.routed.test";
inline constexpr const char* kFarHostName = "far.routed.test";
// Names of the IPv6 addresses alone (the IPv4 names stay IPv4 only, so that
// what the IPv4 tests look up is what it always was).
inline constexpr const char* kR1Name6 = "r1.routed6.test";
inline constexpr const char* kR2Name6 = "r2.routed6.test";
inline constexpr const char* kFarHostName6 = "far.routed6.test";

struct RoutedOptions {
    // Extra one-way delay of the R2—host link, towards the host and back.
    int delayThereMs = 0;
    int delayBackMs = 0;
    // Shell commands run inside R1's and R2's namespaces once they are built.
    std::vector<std::string> r1, r2;
    // The client's net.ipv4.ping_group_range admits every group, so that the
    // datagram ICMP socket can be opened (a fresh namespace admits none).
    bool pingGroupOpen = true;
    // Lines put before the usual ones in the client's hosts file (the first
    // line with an address gives its reverse name).
    std::string extraHosts;
};

// The namespace set-up for TAVRIX_IN_NETNS.
NamespaceSetup RoutedSpec(const RoutedOptions& options);

// Commands for RoutedOptions::r1 / r2.
std::vector<std::string> SilentRouter();                         // drops the router's time-exceeded reports (both families)
std::string RouteOfType(const std::string& type, const std::string& to);  // "ip route add TYPE TO" (either family)

}  // namespace tavrix_test
