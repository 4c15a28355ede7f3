// SPDX-License-Identifier: GPL-3.0-or-later
// Template 117: Mail Check.
#include "resources/ids.h"
#include "resources/module.h"

namespace resources {
namespace {

using platform::ControlKind;
using namespace platform;

constexpr std::uint32_t kField = WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP;

// 76 units wider than it was, the fields, the button and the status line
// with it: the status line holds "Connected to %s. Logging in..." with the
// longest IPv6 address (39 characters), and the server field that address.
const ControlTemplate kControls[] = {
    {IDC_MAIL_CHECK, ControlKind::PushButton, "Check", 7, 61, 248, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {-1, ControlKind::Static, "POP3 Server:", 7, 7, 44, 8, 0},
    {-1, ControlKind::Static, "User:", 29, 27, 18, 8, 0},
    {-1, ControlKind::Static, "Password:", 17, 43, 36, 10, 0},
    {IDC_MAIL_SERVER, ControlKind::Edit, "", 67, 7, 188, 12, kField},
    {IDC_MAIL_USER, ControlKind::Edit, "", 67, 24, 188, 12, kField},
    {IDC_MAIL_PASSWORD, ControlKind::Edit, "", 67, 41, 188, 13, kField | ES_PASSWORD},
    {IDC_STATUS, ControlKind::Static, "Ready", 7, 80, 248, 11, SS_SUNKEN | SS_STATUS},
};

}  // namespace

const DialogTemplate kMailCheckDialog{
    IDD_MAILCHECK, "Mail Check", "", 0, 262, 98, "MS Sans Serif", 8,
    WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE, 0, kControls};

}  // namespace resources
