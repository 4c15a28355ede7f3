// SPDX-License-Identifier: GPL-3.0-or-later
// Template 119: Speed Check.
#include "resources/ids.h"
#include "resources/module.h"

namespace resources {
namespace {

using platform::ControlKind;
using namespace platform;

const ControlTemplate kControls[] = {
    {IDC_SPEED_START, ControlKind::PushButton, "Start", 103, 72, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDC_SPEED_STOP, ControlKind::PushButton, "Stop", 32, 72, 50, 14, WS_DISABLED | WS_TABSTOP},
    {-1, ControlKind::Static, "Hostname:", 7, 7, 35, 10, 0},
    {IDC_SPEED_HOST, ControlKind::Edit, "", 54, 7, 125, 13, WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::Static, "Throughput:", 7, 31, 41, 9, 0},
    // As wide as the host field: a rate of 100 GB/s ("104857600.00 KB/sec")
    // still shows whole.
    {IDC_SPEED_RATE, ControlKind::Static, "0 KB/sec", 55, 30, 124, 12, SS_SUNKEN},
    {-1, ControlKind::Static, "Status:", 7, 53, 42, 8, 0},
    {IDC_STATUS, ControlKind::Static, "", 54, 49, 125, 13, SS_SUNKEN | SS_STATUS},
};

}  // namespace

const DialogTemplate kSpeedCheckDialog{
    IDD_SPEED, "Speed Check", "", 0, 186, 93, "MS Sans Serif", 8,
    WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE, 0, kControls};

}  // namespace resources
