// SPDX-License-Identifier: GPL-3.0-or-later
// The IPv6 echo as the socket side (icmp_sockets.cpp) carries it out, with
// the destination as its sixteen bytes: the entry point that takes the
// platform's socket address (icmp6_entry.cpp) reads them out of it, so that
// the socket side never meets the platform's socket names.
#pragma once

#include <array>
#include <cstdint>

#include "platform/icmp.h"

namespace platform::detail {

DWORD SendEcho6(HANDLE handle, const std::array<std::uint8_t, 16>& destination, void* requestData, WORD requestSize,
                IP_OPTION_INFORMATION* options, void* replyBuffer, DWORD replySize, DWORD timeout);

}  // namespace platform::detail
