// SPDX-License-Identifier: GPL-3.0-or-later
// Template 118: Scanner.
#include "resources/ids.h"
#include "resources/module.h"

namespace resources {
namespace {

using namespace platform;

constexpr std::uint32_t kField = WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP;
constexpr std::uint32_t kResultList =
    LBS_NOTIFY | LBS_SORT | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER;

const ControlTemplate kControls[] = {
    {IDC_SCAN_GO, ControlKind::PushButton, "Scan", 175, 12, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDC_SCAN_CANCEL, ControlKind::PushButton, "Cancel", 175, 29, 50, 14, WS_DISABLED | WS_TABSTOP},
    {-1, ControlKind::GroupBox, "Target", 9, 6, 157, 36, 0},
    {IDC_SCAN_PORT_GROUP, ControlKind::GroupBox, "Port", 9, 45, 215, 34, 0},
    {IDC_SCAN_HOST_MODE, ControlKind::AutoRadio, "Host", 19, 18, 31, 10, WS_GROUP | WS_TABSTOP},
    {IDC_SCAN_DOMAIN_MODE, ControlKind::AutoRadio, "Domain", 19, 29, 40, 10, 0},
    {IDC_SCAN_TARGET, ControlKind::Edit, "", 65, 21, 92, 12, kField},
    {IDC_SCAN_FIRST_PORT, ControlKind::Edit, "", 73, 57, 42, 14, kField},
    {IDC_SCAN_LAST_PORT, ControlKind::Edit, "", 157, 57, 50, 15, kField},
    {-1, ControlKind::Static, "to", 129, 60, 8, 8, 0},
    {IDC_STATUS, ControlKind::Static, "Ready", 0, 151, 234, 10, SS_SUNKEN | SS_STATUS},
    {IDC_RESULTS, ControlKind::ListBox, "", 0, 85, 234, 66, kResultList, "Results"},
    {IDC_SCAN_PORT_LABEL, ControlKind::Static, "Port Range:", 17, 60, 53, 10, 0},
};

}  // namespace

const DialogTemplate kScannerDialog{
    IDD_SCANNER, "Scanner", "", 0, 234, 161, "MS Sans Serif", 8,
    WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME | WS_VISIBLE, 0, kControls};

}  // namespace resources
