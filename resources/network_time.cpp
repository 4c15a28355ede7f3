// SPDX-License-Identifier: GPL-3.0-or-later
// Template 110: Network Time.
#include "resources/ids.h"
#include "resources/module.h"

namespace resources {
namespace {

using platform::ControlKind;
using namespace platform;

const ControlTemplate kControls[] = {
    {IDC_TIME_GET, ControlKind::PushButton, "Get Time", 105, 63, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDCANCEL, ControlKind::PushButton, "Cancel", 33, 63, 50, 14, WS_TABSTOP},
    {-1, ControlKind::Static, "Get Time From:", 7, 7, 55, 10, 0},
    {IDC_TIME_HOST, ControlKind::Edit, "", 67, 7, 112, 12, WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP},
    {IDC_TIME_TEXT, ControlKind::Static, "Click on Get Time", 20, 28, 144, 25, SS_CENTER | SS_SUNKEN},
};

}  // namespace

const DialogTemplate kNetworkTimeDialog{
    IDD_TIME, "Network Time", "", 0, 186, 84, "MS Sans Serif", 8,
    WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | WS_VISIBLE, 0, kControls};

}  // namespace resources
