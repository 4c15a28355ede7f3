// SPDX-License-Identifier: GPL-3.0-or-later
// Template 104: Winsock Info.
#include "resources/ids.h"
#include "resources/module.h"

namespace resources {
namespace {

using platform::ControlKind;
using namespace platform;

const ControlTemplate kControls[] = {
    {IDC_WINSOCK_REFRESH, ControlKind::PushButton, "Refresh", 171, 77, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDC_CLOSE, ControlKind::PushButton, "Close", 171, 101, 50, 14, WS_TABSTOP},
    {-1, ControlKind::Static, "System:", 26, 7, 26, 8, 0},
    {-1, ControlKind::Static, "Description:", 19, 29, 38, 8, 0},
    {-1, ControlKind::Static, "Max UDP Size:", 7, 63, 49, 8, 0},
    {-1, ControlKind::Static, "Max Sockets:", 13, 82, 44, 8, 0},
    {-1, ControlKind::Static, "Version:", 29, 101, 26, 8, 0},
    {IDC_WINSOCK_SYSTEM, ControlKind::Static, "Static", 65, 7, 156, 12, SS_SUNKEN},
    {IDC_WINSOCK_DESCRIPTION, ControlKind::Static, "Static", 65, 27, 156, 26, SS_SUNKEN},
    {IDC_WINSOCK_MAXUDP, ControlKind::Static, "Static", 65, 61, 61, 12, SS_SUNKEN},
    {IDC_WINSOCK_MAXSOCKETS, ControlKind::Static, "Static", 65, 81, 36, 12, SS_SUNKEN},
    {IDC_WINSOCK_VERSION, ControlKind::Static, "Static", 65, 101, 36, 12, SS_SUNKEN},
};

}  // namespace

const DialogTemplate kWinsockInfoDialog{
    IDD_WINSOCK, "Winsock Info", "", 0, 228, 122, "MS Sans Serif", 8,
    WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | WS_VISIBLE, 0, kControls};

}  // namespace resources
