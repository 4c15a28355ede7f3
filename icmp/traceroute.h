// SPDX-License-Identifier: GPL-3.0-or-later
// The Traceroute tool: one echo request per hop with a growing time-to-live,
// listing each router's round-trip time, address and name.
#pragma once

#include <cstddef>
#include <string>

#include "platform/icmp.h"
#include "platform/window.h"

namespace icmp {

inline constexpr const char* kTracerouteSection = "Trace Route";
inline constexpr platform::DWORD kHopTimeoutMs = 8000;
inline constexpr int kMaxHops = 32;
// A hop line holds the hop, the time, the address and a full DNS name (at
// most 253 characters); a longer name, which only a hosts file can give, is
// cut so that the line stays within this many characters.
inline constexpr std::size_t kHopLineMax = 299;

inline constexpr const char* kTraceUnreachable = "Destination is unreachable!";
inline constexpr const char* kTraceAborted = "Trace Aborted.";

platform::INT_PTR TracerouteProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);

// "%d\t * Timed out *"
std::string TimedOutLine(int hop);
// "%d\tRTT: %d ms,\t", the dotted address, a tab, and the name when there is
// one (nullptr: none); cut at kHopLineMax characters.
// A hop's line; its address as text, of either family.
std::string HopLine(int hop, platform::DWORD roundTrip, const char* address, const char* name);
// The line that follows "Initiating trace..." in an IPv6 trace: where it goes.
std::string TracingLine(const char* address);
// "Host reached in %d hops." (the word stays "hops" for 1).
std::string ReachedSummary(int hops);
// The summary when the last hop passed with no end condition:
// "Host not reached in %d hops."
std::string NotReachedSummary(int hops);

}  // namespace icmp
