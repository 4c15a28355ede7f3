// SPDX-License-Identifier: GPL-3.0-or-later
// Template 112: Port Listener.
#include "resources/ids.h"
#include "resources/module.h"

namespace resources {
namespace {

using namespace platform;

// The log inserts at the end although it carries the sorting style, and it
// expands no tabs.
constexpr std::uint32_t kLog = LBS_NOTIFY | LBS_SORT | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP;

const ControlTemplate kControls[] = {
    {-1, ControlKind::Static, "Port to listen to:", 7, 7, 50, 8, 0},
    {IDC_LISTEN_PORT, ControlKind::Edit, "", 63, 7, 39, 13, WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP},
    {IDC_LISTEN_GO, ControlKind::PushButton, "Listen", 125, 7, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDC_LISTEN_STOP, ControlKind::PushButton, "Stop", 181, 7, 50, 14, WS_DISABLED | WS_TABSTOP},
    {IDC_LISTEN_UDP, ControlKind::AutoRadio, "UDP", 7, 28, 31, 10, WS_GROUP | WS_TABSTOP},
    {IDC_LISTEN_TCP, ControlKind::AutoRadio, "TCP", 43, 28, 30, 10, 0},
    {IDC_LISTEN_LOG, ControlKind::ListBox, "", 7, 42, 231, 72, kLog, "Log"},
};

}  // namespace

const DialogTemplate kListenerDialog{
    IDD_LISTENER, "Port Listener", "", 0, 245, 121, "MS Sans Serif", 8,
    WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME | WS_VISIBLE, 0, kControls};

}  // namespace resources
