// SPDX-License-Identifier: GPL-3.0-or-later
// Template 113: Raw Connect.
#include "resources/ids.h"
#include "resources/module.h"

namespace resources {
namespace {

using platform::ControlKind;
using namespace platform;

constexpr std::uint32_t kField = WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP;
// Received data wraps instead of scrolling sideways.
constexpr std::uint32_t kReceived = ES_MULTILINE | WS_BORDER | WS_VSCROLL | ES_WANTRETURN | WS_TABSTOP;

const ControlTemplate kControls[] = {
    {-1, ControlKind::Static, "Hostname :", 13, 7, 37, 8, 0},
    {IDC_CONNECT_HOST, ControlKind::Edit, "", 56, 7, 91, 12, kField},
    {-1, ControlKind::Static, "Port :", 155, 7, 18, 8, 0},
    {IDC_CONNECT_PORT, ControlKind::Edit, "", 180, 7, 34, 12, kField},
    {IDC_CONNECT_GO, ControlKind::PushButton, "Connect", 223, 7, 50, 14, WS_TABSTOP},
    {-1, ControlKind::Static, "Data to send :", 8, 27, 48, 9, 0},
    {IDC_CONNECT_DATA, ControlKind::Edit, "", 56, 26, 157, 12, kField},
    {IDC_CONNECT_SEND, ControlKind::PushButton, "Send", 223, 25, 50, 14, BS_DEFPUSHBUTTON | WS_DISABLED | WS_TABSTOP},
    {-1, ControlKind::Static, "Received data :", 5, 47, 51, 9, 0},
    {IDC_REPLY, ControlKind::Edit, "", 0, 56, 284, 82, kReceived},
    {IDC_STATUS, ControlKind::Static, "Ready", 0, 140, 283, 10, SS_SUNKEN | SS_STATUS},
};

}  // namespace

const DialogTemplate kRawConnectDialog{
    IDD_CONNECT, "Raw Connect", "", 0, 284, 150, "MS Sans Serif", 8,
    WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME | WS_VISIBLE, 0, kControls};

}  // namespace resources
