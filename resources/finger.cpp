// SPDX-License-Identifier: GPL-3.0-or-later
// Template 111: Finger.
#include "resources/ids.h"
#include "resources/module.h"

namespace resources {
namespace {

using platform::ControlKind;
using namespace platform;

constexpr std::uint32_t kField = WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP;
constexpr std::uint32_t kReply = ES_MULTILINE | WS_BORDER | WS_VSCROLL | ES_WANTRETURN | ES_AUTOHSCROLL | WS_TABSTOP;

const ControlTemplate kControls[] = {
    {-1, ControlKind::Static, "User/Host to finger:", 9, 7, 66, 10, 0},
    {IDC_FINGER_QUERY, ControlKind::Edit, "", 79, 7, 163, 14, kField},
    {IDC_FINGER_GO, ControlKind::PushButton, "Finger", 267, 7, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDC_REPLY, ControlKind::Edit, "", 0, 26, 317, 114, kReply, "Reply"},
    {IDC_STATUS, ControlKind::Static, "Ready", 1, 141, 315, 11, SS_SUNKEN | SS_STATUS},
};

}  // namespace

const DialogTemplate kFingerDialog{
    IDD_FINGER, "Finger", "", 0, 317, 153, "MS Sans Serif", 8,
    WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME | WS_VISIBLE, 0, kControls};

}  // namespace resources
