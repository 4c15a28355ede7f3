// SPDX-License-Identifier: GPL-3.0-or-later
// The program's resource module: every template, menu, string and icon.
#pragma once

#include <cstddef>

#include "platform/resource.h"

namespace resources {

const platform::ResourceModule& Module();

// Pieces of the module, defined beside each other in resources/.
extern const platform::DialogTemplate kMainDialog;
extern const platform::DialogTemplate kResolverDialog;
extern const platform::DialogTemplate kTracerouteDialog;
extern const platform::DialogTemplate kPingDialog;
extern const platform::DialogTemplate kFingerDialog;
extern const platform::DialogTemplate kWhoisDialog;
extern const platform::DialogTemplate kRawConnectDialog;
extern const platform::DialogTemplate kMailCheckDialog;
extern const platform::DialogTemplate kWinsockInfoDialog;
extern const platform::DialogTemplate kAboutDialog;
extern const platform::DialogTemplate kScannerDialog;
extern const platform::DialogTemplate kListenerDialog;
// Throughput and time.
extern const platform::DialogTemplate kSpeedCheckDialog;
extern const platform::DialogTemplate kSpeedServerDialog;
extern const platform::DialogTemplate kNetworkTimeDialog;
extern const platform::MenuTemplate kMainMenu;
extern const platform::MenuTemplate kWhoisMenu;
extern const platform::StringResource kErrorTexts[];
extern const std::size_t kErrorTextCount;
extern const char* const kIcon105[];
extern const std::size_t kIcon105Lines;
extern const platform::IconImage kIcon105Images[];
extern const std::size_t kIcon105ImageCount;

}  // namespace resources
