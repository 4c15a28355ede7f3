// SPDX-License-Identifier: GPL-3.0-or-later
// Template 120: the window that says which client the speed-check server serves.
#include "resources/ids.h"
#include "resources/module.h"

namespace resources {
namespace {

using platform::ControlKind;
using namespace platform;

const ControlTemplate kControls[] = {
    {IDC_STATUS, ControlKind::Static, "", 7, 7, 166, 18, 0},
    {-1, ControlKind::Static, "Closing this window will terminate this connection.", 7, 29, 166, 19, 0},
};

}  // namespace

// Not visible by itself: the server shows it without taking the keyboard focus,
// which a peer on the network could otherwise pull away from the user's typing
// with every connection.
const DialogTemplate kSpeedServerDialog{
    IDD_SERVER, "Speed Check Server", "", 0, 180, 54, "MS Sans Serif", 8,
    WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, WS_EX_TOOLWINDOW, kControls};

}  // namespace resources
