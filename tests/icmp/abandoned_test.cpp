// SPDX-License-Identifier: GPL-3.0-or-later
// A run of Ping or Traceroute that the user abandons while its host is still
// being looked up: closing the dialog ends it without a word, however the
// lookup ends. The namespace's resolver is a server of the test's own that
// hears the query and never answers (127.13.2.53).
#include <gtest/gtest.h>

#include "icmp/ping.h"
#include "icmp/traceroute.h"
#include "platform/sockets.h"
#include "tests/icmp/driving.h"
#include "tests/support/netns.h"
#include "tests/support/silent_resolver.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;
namespace pt = platform::testing;

namespace {

constexpr const char* kResolver = "127.13.2.53";

}  // namespace

TEST(AbandonedRun, ClosingDuringASlowLookupShowsNothing) {
    NamespaceSetup net;
    net.nsswitch = "hosts: files dns\n";
    net.resolv = std::string("nameserver ") + kResolver + "\noptions timeout:2 attempts:1\n";
    TAVRIX_IN_NETNS(net);
    SilentResolver resolver(kResolver);
    ASSERT_TRUE(resolver.Listening());
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    IcmpTestScope scope;
    struct Case {
        const char* name;
        int templateId;
        DLGPROC proc;
        int host, button;
    };
    for (const Case c : {Case{"Ping", IDD_PING, icmp::PingProc, IDC_PING_HOST, IDC_PING_BUTTON},
                         Case{"Traceroute", IDD_TRACEROUTE, icmp::TracerouteProc,
                              IDC_TRACE_HOST, IDC_TRACE_BUTTON}}) {
        SCOPED_TRACE(c.name);
        pt::ClearMessageBoxes();
        const int before = resolver.Queries();
        const HWND dialog = OpenTool(c.templateId, c.proc);
        TypeText(dialog, c.host, "slow.test");
        Click(dialog, c.button);
        ASSERT_TRUE(PumpUntil([&] { return resolver.Queries() > before; })) << "no query reached the resolver";
        CloseBox(dialog);
        ASSERT_TRUE(PumpUntil([&] { return !IsWindow(dialog); }));
        // The lookup fails seconds later, on the run's own thread.
        ASSERT_TRUE(PumpUntil([] { return icmp::LiveRuns() == 0; }, std::chrono::seconds(20)));
        PumpFor(std::chrono::milliseconds(100));
        EXPECT_TRUE(pt::MessageBoxes().empty()) << "a box after the dialog closed: " << pt::MessageBoxes()[0].text;
    }
    // A run the user still waits for says why it failed, as before.
    pt::ClearMessageBoxes();
    const HWND dialog = OpenTool(IDD_PING, icmp::PingProc);
    TypeText(dialog, IDC_PING_HOST, "slow.test");
    Click(dialog, IDC_PING_BUTTON);
    ASSERT_TRUE(PumpUntil([&] { return !pt::MessageBoxes().empty() && icmp::LiveRuns() == 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(pt::MessageBoxes()[0].text, "gethostname() : failed!");
    DestroyWindow(dialog);
    WSACleanup();
}
