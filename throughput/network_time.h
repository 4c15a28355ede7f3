// SPDX-License-Identifier: GPL-3.0-or-later
// The Network Time tool: a time server's clock (RFC 868, UDP port 37), shown
// in local time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"

namespace throughput {

inline constexpr const char* kTimeSection = "Time";
inline constexpr unsigned short kTimePort = 37;
inline constexpr unsigned kTimeOutMs = 5000;
inline constexpr const char* kTimedOut = "Operation timed out.";
inline constexpr const char* kNoHost = "gethostname() : failed!";

// Seconds since 1970-01-01 00:00:00 UTC for a Time Protocol count (seconds
// since 1900, 32 bits). The count wraps on 2036-02-07 06:28:16 UTC; a count
// below the one of 1970 belongs to the era after that wrap, so every instant
// from 1970 to 2106 reads right.
std::int64_t UnixSecondsFromTimeCount(std::uint32_t count);
// What a reply's first four bytes (the count, most significant byte first)
// show: TimeText of the instant they stand for.
std::string TimeReplyText(const unsigned char (&reply)[4]);
// "Thu Jan 01 00:00:00 1970\n": English day and month names, the day of the
// month with a leading zero, in the local time zone.
std::string TimeText(std::int64_t unixSeconds);

platform::INT_PTR NetworkTimeProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);

}  // namespace throughput
