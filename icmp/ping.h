// SPDX-License-Identifier: GPL-3.0-or-later
// The Ping tool: a number of echo requests to one host, one line per try,
// then the average round-trip time of the tries that were answered.
#pragma once

#include <cstdint>
#include <string>

#include "icmp/echo_run.h"
#include "platform/icmp.h"
#include "platform/window.h"

namespace icmp {

inline constexpr const char* kPingSection = "Ping";
inline constexpr platform::DWORD kPingTimeoutMs = 5000;
inline constexpr int kPingPauseMs = 500;

platform::INT_PTR PingProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);

// The line of try `attempt`: the answering address and round-trip time when
// the service stored a reply (`result` non-zero), else the failure's status.
// A try's line, for an echo of either family.
std::string PingTryLine(int attempt, const EchoOutcome& echo);
// The line that opens an IPv6 run: the address its echoes go to.
std::string PingingLine(const char* address);
// "Average Time = %.2f ms" of `sum` milliseconds over `answered` tries (0.00
// when none was answered).
std::string AverageLine(std::int64_t sum, int answered);
// The number of tries that edit 1039's unsigned number asks for: read as a
// signed 32-bit count, so anything above 2147483647 asks for none.
int TriesAsked(platform::UINT typed);

}  // namespace icmp
