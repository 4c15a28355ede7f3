// SPDX-License-Identifier: GPL-3.0-or-later
// The Finger tool: asks a finger server (TCP port 79) about a user or a host.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace clients {

inline constexpr const char* kFingerSection = "Finger";
inline constexpr unsigned short kFingerPort = 79;
// The query text fits a 100-byte working buffer; the user part, with CR LF
// and a terminator after it, a 64-byte query buffer.
inline constexpr std::size_t kFingerTextMax = 99;
inline constexpr std::size_t kFingerUserMax = 61;

platform::INT_PTR FingerProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);

// The typed text split at its first "@": the user part before it and the
// host after it; without "@", no user part and the whole text as host.
struct FingerQuery {
    std::string user;
    std::string host;
};
FingerQuery SplitFingerQuery(std::string_view text);
// The bytes sent for a user part: the user part and CR LF.
std::string FingerRequest(std::string_view user);

}  // namespace clients
