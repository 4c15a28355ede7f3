// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window tells about the machine and the program itself:
// Winsock Info, the adapter address box, About and the help file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system.h"
#include "platform/window.h"

namespace sysinfo {

// Modeless; it keeps no settings.
platform::INT_PTR WinsockInfoProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);
// Modal, owned by the main window.
platform::INT_PTR AboutProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);

// The hardware address of this machine's network adapter in a box captioned
// "Network Adapter", or kNoAdapterText when it has none.
void ShowAdapterAddress(platform::HWND owner);
// "MAC Address :  00-A0-24-1B-3C-5D" for those six bytes.
std::string AdapterAddressText(const std::uint8_t node[6]);
// The box's text for `adapter`: its address, then which interface it is, and
// why it may not be the one the user looks for (no card up, or no link).
std::string AdapterText(const platform::NetworkAdapter& adapter);
// The box About's "Web Page" shows when no opener could be started.
std::string NoBrowserText();
inline constexpr const char* kNoAdapterText =
    "MAC Address :  none\n\nNo network adapter with a hardware address is up.";

inline constexpr const char* kHelpFile = "tavrix.hlp";

}  // namespace sysinfo
