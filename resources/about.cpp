// SPDX-License-Identifier: GPL-3.0-or-later
// Template 107: About, run modally.
#include "resources/ids.h"
#include "resources/module.h"
#include "resources/project.h"

namespace resources {
namespace {

using platform::ControlKind;
using namespace platform;

const ControlTemplate kControls[] = {
    {IDC_CLOSE, ControlKind::PushButton, "Close", 117, 74, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDC_ABOUT_WEBPAGE, ControlKind::PushButton, "Web Page", 39, 74, 50, 14, WS_TABSTOP},
    {-1, ControlKind::Icon, "105", 27, 25, 20, 20, 0},
    {-1, ControlKind::Static, "Tavrix", 77, 13, 50, 8, 0},
    {-1, ControlKind::Static, "Version 1.06  (04/22/98)", 77, 23, 96, 8, 0},
    {-1, ControlKind::Static, "(c) The Tavrix developers", 77, 40, 89, 8, 0},
    {-1, ControlKind::Static, kProjectContact, 77, 51, 89, 10, 0},
};

}  // namespace

const DialogTemplate kAboutDialog{
    IDD_ABOUT, "About", "", 0, 205, 95, "MS Sans Serif", 8, WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, kControls};

}  // namespace resources
