// SPDX-License-Identifier: GPL-3.0-or-later
// The tools built so far, as the main window opens them: for tests that go
// over every tool alike (placement, line breaks, text).
#pragma once

#include <vector>

#include "clients/finger.h"
#include "clients/mail_check.h"
#include "clients/raw_connect.h"
#include "clients/whois.h"
#include "icmp/ping.h"
#include "icmp/traceroute.h"
#include "lookup/resolver.h"
#include "platform/window.h"
#include "ports/listener.h"
#include "ports/scanner.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "throughput/network_time.h"
#include "throughput/speed_check.h"

namespace tavrix_test {

struct ToolDialog {
    const char* name;
    const char* section;
    int templateId;
    platform::DLGPROC proc;
    bool resizable;
};

inline const std::vector<ToolDialog>& BuiltTools() {
    using namespace resources;
    static const std::vector<ToolDialog> tools = {
        {"Resolver", lookup::kResolverSection, IDD_RESOLVER, lookup::ResolverProc, false},
        {"Ping", icmp::kPingSection, IDD_PING, icmp::PingProc, true},
        {"Traceroute", icmp::kTracerouteSection, IDD_TRACEROUTE, icmp::TracerouteProc, true},
        {"Finger", clients::kFingerSection, IDD_FINGER, clients::FingerProc, true},
        {"Whois", clients::kWhoisSection, IDD_WHOIS, clients::WhoisProc, true},
        {"Raw Connect", clients::kConnectSection, IDD_CONNECT, clients::RawConnectProc, true},
        {"Mail Check", clients::kMailCheckSection, IDD_MAILCHECK, clients::MailCheckProc, false},
        {"Scanner", ports::kScannerSection, IDD_SCANNER, ports::ScannerProc, true},
        {"Listener", ports::kListenerSection, IDD_LISTENER, ports::ListenerProc, true},
        {"Network Time", throughput::kTimeSection, IDD_TIME, throughput::NetworkTimeProc, false},
        {"Speed Check", throughput::kSpeedSection, IDD_SPEED, throughput::SpeedCheckProc, false},
    };
    return tools;
}

// Opens a tool dialog as the main window does (owned by `owner`, in its slot).
inline platform::HWND OpenTool(const ToolDialog& t, platform::HINSTANCE instance, platform::HWND owner = 0) {
    const platform::HWND dialog = platform::CreateDialogParamA(instance, t.templateId, owner, t.proc, 0);
    shell::SetToolSlot(t.templateId, dialog);
    return dialog;
}

}  // namespace tavrix_test
