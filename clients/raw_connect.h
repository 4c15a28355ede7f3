// SPDX-License-Identifier: GPL-3.0-or-later
// The Raw Connect tool: a free-form TCP connection to any host and port.
#pragma once

#include <cstddef>

#include "platform/window.h"

namespace clients {

inline constexpr const char* kConnectSection = "Connect";
inline constexpr const char* kReadyToSend = "Connected. Ready to send data...";
// A host text fits the 1000-byte working buffer; a line to send, with CR LF
// and a terminator after it, too.
inline constexpr std::size_t kConnectHostMax = 999;
inline constexpr std::size_t kConnectLineMax = 997;
// Lines the peer has not taken yet wait here up to this size.
inline constexpr std::size_t kConnectPendingMax = 1 << 20;

platform::INT_PTR RawConnectProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);

}  // namespace clients
