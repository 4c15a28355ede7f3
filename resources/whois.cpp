// SPDX-License-Identifier: GPL-3.0-or-later
// Template 116 and menu 121: Whois and its server menu.
#include "resources/ids.h"
#include "resources/module.h"

namespace resources {
namespace {

using platform::ControlKind;
using namespace platform;

constexpr std::uint32_t kField = WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP;
constexpr std::uint32_t kReply = ES_MULTILINE | WS_BORDER | WS_VSCROLL | ES_WANTRETURN | ES_AUTOHSCROLL | WS_TABSTOP;

const ControlTemplate kControls[] = {
    {-1, ControlKind::Static, "Domain Name:", 11, 7, 55, 11, 0},
    {IDC_WHOIS_QUERY, ControlKind::Edit, "", 72, 7, 72, 14, kField},
    {IDC_WHOIS_GO, ControlKind::PushButton, "Query", 157, 7, 78, 15, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDC_REPLY, ControlKind::Edit, "", 0, 47, 276, 86, kReply, "Reply"},
    {IDC_STATUS, ControlKind::Static, "Ready", 2, 135, 274, 10, SS_SUNKEN | SS_STATUS},
};

// "American " and "European " end in a space.
const MenuItemTemplate kServers[] = {
    {IDM_WHOIS_AMERICAN, "American ", true},
    {IDM_WHOIS_EUROPEAN, "European "},
    {IDM_WHOIS_ASIA_PACIFIC, "Asia Pacific"},
    {IDM_WHOIS_NUMBERS, "Numbers"},
    {IDM_WHOIS_MILITARY, "US Military"},
};

const MenuItemTemplate kBar[] = {
    {0, "&Server", false, kServers},
};

}  // namespace

const DialogTemplate kWhoisDialog{
    IDD_WHOIS, "Whois", "", IDM_WHOIS, 276, 146, "MS Sans Serif", 8,
    WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME | WS_VISIBLE, 0, kControls};

const MenuTemplate kWhoisMenu{IDM_WHOIS, kBar};

}  // namespace resources
