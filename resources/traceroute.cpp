// SPDX-License-Identifier: GPL-3.0-or-later
// Template 108: Traceroute.
#include "resources/ids.h"
#include "resources/module.h"

namespace resources {
namespace {

using namespace platform;

constexpr std::uint32_t kResultList =
    LBS_NOTIFY | LBS_SORT | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER;

const ControlTemplate kControls[] = {
    {IDC_TRACE_BUTTON, ControlKind::PushButton, "Trace Route to Host", 7, 28, 207, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {-1, ControlKind::Static, "Host Address:", 7, 7, 46, 10, WS_GROUP},
    {IDC_TRACE_HOST, ControlKind::Edit, "", 59, 7, 155, 15, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    {IDC_RESULTS, ControlKind::ListBox, "", 7, 50, 207, 49, kResultList, "Results"},
};

}  // namespace

const DialogTemplate kTracerouteDialog{
    IDD_TRACEROUTE, "Traceroute", "", 0, 221, 106, "MS Sans Serif", 8,
    WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME | WS_VISIBLE, 0, kControls};

}  // namespace resources
