// SPDX-License-Identifier: GPL-3.0-or-later
// Template 102: the Resolver.
#include "resources/ids.h"
#include "resources/module.h"

namespace resources {
namespace {

using platform::ControlKind;
using namespace platform;

constexpr std::uint32_t kOutput = ES_MULTILINE | ES_READONLY | WS_VSCROLL | ES_WANTRETURN | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;

const ControlTemplate kControls[] = {
    {-1, ControlKind::Static, "Hostname or IP address:", 7, 7, 78, 8, WS_GROUP},
    {IDC_RESOLVER_HOST, ControlKind::Edit, "", 7, 17, 196, 13, WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP},
    {IDC_RESOLVER_RESOLVE, ControlKind::PushButton, "Resolve", 214, 17, 61, 15, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDC_CLOSE, ControlKind::PushButton, "Close", 214, 38, 61, 14, WS_TABSTOP},
    {-1, ControlKind::Static, "Official name:", 7, 35, 44, 8, WS_GROUP},
    {IDC_RESOLVER_NAME, ControlKind::Edit, "", 7, 44, 196, 13, WS_BORDER | ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::Static, "Host aliases:", 7, 64, 41, 8, WS_GROUP},
    {-1, ControlKind::Static, "Host addresses:", 109, 64, 52, 8, WS_GROUP},
    {IDC_RESOLVER_ALIASES, ControlKind::Edit, "", 7, 74, 93, 68, kOutput},
    {IDC_RESOLVER_ADDRESSES, ControlKind::Edit, "", 109, 74, 166, 68, kOutput},
};

}  // namespace

const DialogTemplate kResolverDialog{
    IDD_RESOLVER, "Resolver", "", 0, 282, 150, "MS Sans Serif", 8,
    WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | WS_VISIBLE, 0, kControls};

}  // namespace resources
