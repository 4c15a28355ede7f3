// SPDX-License-Identifier: GPL-3.0-or-later
// The Whois tool: asks one of five registry whois servers (TCP port 43).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace clients {

inline constexpr const char* kWhoisSection = "Whois";
inline constexpr unsigned short kWhoisPort = 43;
// The query, with CR LF and a terminator after it, fits a 100-byte buffer.
inline constexpr std::size_t kWhoisQueryMax = 97;

platform::INT_PTR WhoisProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);

// The host name of the whois server behind a server menu command (40006 to
// 40010), or nullptr for any other command.
const char* WhoisServer(int command);
// A received piece as the reply field shows it: every LF becomes CR LF (a CR
// already before it stays, giving CR CR LF); a NUL byte ends the piece.
std::string WhoisLineEnds(std::string_view piece);

}  // namespace clients
