// SPDX-License-Identifier: GPL-3.0-or-later
// Template 119: Speed Check.
#include "resources/ids.h"
#include "resources/module.h"

namespace resources {
namespace {

using platform::ControlKind;
using namespace platform;

// 76 units wider than it was, its fields with it and its buttons still in
// the middle: the status line holds "Connected to %s." with the longest IPv6
// address (39 characters), and the host field that address.
const ControlTemplate kControls[] = {
    {IDC_SPEED_START, ControlKind::PushButton, "Start", 141, 72, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDC_SPEED_STOP, ControlKind::PushButton, "Stop", 70, 72, 50, 14, WS_DISABLED | WS_TABSTOP},
    {-1, ControlKind::Static, "Hostname:", 7, 7, 35, 10, 0},
    {IDC_SPEED_HOST, ControlKind::Edit, "", 54, 7, 201, 13, WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::Static, "Throughput:", 7, 31, 41, 9, 0},
    // As wide as the host field: a rate of 100 GB/s ("104857600.00 KB/sec")
    // shows whole with room to spare.
    {IDC_SPEED_RATE, ControlKind::Static, "0 KB/sec", 55, 30, 200, 12, SS_SUNKEN},
    {-1, ControlKind::Static, "Status:", 7, 53, 42, 8, 0},
    {IDC_STATUS, ControlKind::Static, "", 54, 49, 201, 13, SS_SUNKEN | SS_STATUS},
};

}  // namespace

const DialogTemplate kSpeedCheckDialog{
    IDD_SPEED, "Speed Check", "", 0, 262, 93, "MS Sans Serif", 8,
    WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE, 0, kControls};

}  // namespace resources
