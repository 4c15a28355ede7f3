// SPDX-License-Identifier: GPL-3.0-or-later
// The Speed Check tool: how fast a speed-check server (or any server on port
// 19 that sends unasked) streams to this machine, every 2 seconds in KB/sec.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"

namespace throughput {

inline constexpr const char* kSpeedSection = "Speed";
inline constexpr unsigned short kChargenPort = 19;
inline constexpr int kSpeedReceiveSize = 64000;
inline constexpr unsigned kSpeedTickMs = 2000;

// The readout for `bytes` received in one 2-second period: bytes per second
// in units of 1024, "%.2f KB/sec". The count is 64-bit: a fast link brings
// more than 2^31 bytes in one period.
std::string RateText(std::int64_t bytes);

platform::INT_PTR SpeedCheckProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);

}  // namespace throughput
