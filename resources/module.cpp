// SPDX-License-Identifier: GPL-3.0-or-later
#include "resources/module.h"

#include <vector>

#include "resources/ids.h"

namespace resources {

const platform::ResourceModule& Module() {
    static const std::vector<platform::DialogTemplate> dialogs = {
        kMainDialog,
        kResolverDialog,
        kTracerouteDialog,
        kPingDialog,
        kFingerDialog,
        kWhoisDialog,
        kRawConnectDialog,
        kMailCheckDialog,
        kWinsockInfoDialog,
        kAboutDialog,
        kScannerDialog,
        kListenerDialog,
        // Throughput and time.
        kSpeedCheckDialog,
        kSpeedServerDialog,
        kNetworkTimeDialog,
    };
    static const std::vector<platform::MenuTemplate> menus = {
        kMainMenu,
        kWhoisMenu,
    };
    static const platform::IconResource icons[] = {
        {IDI_APP, {kIcon105, kIcon105Lines}, {kIcon105Images, kIcon105ImageCount}},
    };
    static const platform::ResourceModule module{dialogs, menus, {kErrorTexts, kErrorTextCount}, icons};
    return module;
}

}  // namespace resources
