// SPDX-License-Identifier: GPL-3.0-or-later
// Template 109: ICMP Ping.
#include "resources/ids.h"
#include "resources/module.h"

namespace resources {
namespace {

using namespace platform;

constexpr std::uint32_t kResultList =
    LBS_NOTIFY | LBS_SORT | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP;

const ControlTemplate kControls[] = {
    {-1, ControlKind::Static, "IP Address to send ping to :", 7, 7, 87, 12, WS_GROUP},
    {IDC_PING_HOST, ControlKind::Edit, "", 97, 7, 140, 13, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    {-1, ControlKind::Static, "Number of times :", 36, 29, 56, 8, WS_GROUP},
    {IDC_PING_COUNT, ControlKind::Edit, "", 98, 27, 35, 13, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    {IDC_PING_BUTTON, ControlKind::PushButton, "Ping", 172, 27, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {-1, ControlKind::Static, "Return Information :", 13, 47, 63, 8, WS_GROUP},
    {IDC_RESULTS, ControlKind::ListBox, "", 7, 58, 230, 77, kResultList},
};

}  // namespace

const DialogTemplate kPingDialog{
    IDD_PING, "ICMP Ping", "", 0, 244, 142, "MS Sans Serif", 8,
    WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME | WS_VISIBLE, 0, kControls};

}  // namespace resources
