// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's local identity on machines as they are: a host name that
// names only a loopback address (127.0.1.1 on every stock Debian) or nothing
// at all, routes and interfaces made by the test in a namespace of its own,
// and a name server that takes its time.
#include <gtest/gtest.h>

#include "platform/sockets.h"
#include "platform/testing.h"
#include "resources/ids.h"
#include "tests/support/netns.h"
#include "tests/support/port_peers.h"
#include "tests/support/pump.h"
#include "tests/support/silent_resolver.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

std::string Title(HWND window) {
    char title[64] = {};
    GetWindowTextA(window, title, sizeof title);
    return title;
}

// Runs `commands` (ip's, in this namespace); set-up failures end the test.
void Ip(const std::string& commands) { ASSERT_EQ(0, Sh(commands)) << commands; }

}  // namespace

// What the address field shows, and whether the speed-check server is set
// up, for each kind of machine. The links come in this order: a0, up, with
// 10.77.3.3; v0, up, with 10.77.1.2 and 10.77.1.9 and the default route
// through 10.77.1.1 that prefers 10.77.1.9 as its source.
TEST(LocalIdentity, AMachineIsKnownByItsNetworkAddress) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    Ip("ip link add a0 type veth peer name a0p && ip link set a0p up && ip link set a0 up && "
       "ip addr add 10.77.3.3/24 dev a0");
    Ip("ip link add v0 type veth peer name v0p && ip link set v0p up && ip link set v0 up && "
       "ip addr add 10.77.1.2/24 dev v0 && ip addr add 10.77.1.9/24 dev v0 && "
       "ip route add default via 10.77.1.1 dev v0 src 10.77.1.9");
    const std::string name = LocalHostname();
    // Names for the addresses, so that each reverse lookup tells which one it asked about.
    const std::string names =
        "10.77.1.9 routed.test\n10.77.3.3 first-link.test\nfd77::9 unique-local.test\n2001:db8:77::9 global.test\n"
        "2a02:7777:7777:7777:7777:7777:7777:7779 long.test\n";
    struct Case {
        const char* what;
        std::string hosts;
        std::string network;  // ip commands run before the window opens
        std::string address;  // field 1002
        std::string assigned;  // field 1001 ("" when nothing is looked up)
    };
    const Case cases[] = {
        {"the name names 127.0.1.1", "127.0.0.1 localhost\n127.0.1.1 " + name + "\n" + names, "", "10.77.1.9",
         "routed.test"},
        {"the name names nothing", "127.0.0.1 localhost\n" + names, "", "10.77.1.9", "routed.test"},
        {"the name names a network address", "127.0.0.1 localhost\n10.77.6.6 named.test " + name + "\n" + names, "",
         "10.77.6.6", "named.test"},
        {"no default route: the first link that is up", "127.0.0.1 localhost\n" + names, "ip route del default",
         "10.77.3.3", "first-link.test"},
        {"no network: the loopback address the name gives", "127.0.0.1 localhost\n127.0.1.1 " + name + "\n" + names,
         "ip link set a0 down && ip link set v0 down", "127.0.1.1", name},
        {"no network and no name", "127.0.0.1 localhost\n" + names, "", "Are you online?", ""},
        // Without IPv4 on the network, an IPv6 address stands in: never a
        // link-local one (a0 has one from now on), a global one first.
        {"IPv6 alone, unique local", "127.0.0.1 localhost\n" + names,
         "ip -4 addr flush dev a0 && ip link set a0 up && ip -6 addr add fd77::9/64 dev a0 nodad", "fd77::9",
         "unique-local.test"},
        {"IPv6 alone, a global address too", "127.0.0.1 localhost\n" + names,
         "ip -6 addr add 2001:db8:77::9/64 dev a0 nodad", "2001:db8:77::9", "global.test"},
        {"IPv6 alone, the name on 127.0.1.1", "127.0.0.1 localhost\n127.0.1.1 " + name + "\n" + names, "",
         "2001:db8:77::9", "global.test"},
        // The longest text an address can have fits the field whole.
        {"IPv6 alone, an address of 39 characters", "127.0.0.1 localhost\n" + names,
         "ip -6 addr del 2001:db8:77::9/64 dev a0 && ip -6 addr add 2a02:7777:7777:7777:7777:7777:7777:7779/64 dev a0 nodad",
         "2a02:7777:7777:7777:7777:7777:7777:7779", "long.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile("/etc/hosts", c.hosts);
        if (!c.network.empty()) Ip(c.network);
        HWND main = OpenMain();
        ASSERT_TRUE(PumpUntil([&] { return Text(main, IDC_LOCAL_IP) != ""; }));
        EXPECT_EQ(Text(main, IDC_LOCAL_IP), c.address);
        EXPECT_TRUE(ShowsWhole(main, IDC_LOCAL_IP));
        EXPECT_EQ(Text(main, IDC_LOCAL_HOSTNAME), name);
        if (c.assigned.empty()) {
            // As where the name does not resolve: nothing more is asked, no server.
            PumpFor(300ms);
            EXPECT_EQ(Text(main, IDC_ASSIGNED_HOSTNAME), "");
            EXPECT_EQ(Title(main), "Tavrix");
        } else {
            // The server is set up wherever an address was shown.
            ASSERT_TRUE(PumpUntil([&] { return Title(main) == "Tavrix *"; })) << Title(main);
            EXPECT_EQ(Text(main, IDC_ASSIGNED_HOSTNAME), c.assigned);
        }
        CloseMain(main);
    }
}

// The machine's own name is looked up as the window opens, from a name
// server that holds its answer back: meanwhile the program takes clicks and
// the address field stays empty; the answer lands in it when it comes. A
// window closed meanwhile takes no harm from the late answer.
TEST(LocalIdentity, ALateNameServerFreezesNothing) {
    constexpr const char* kResolver = "127.13.3.53";
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost\n10.77.8.8 late-name.test\n";
    net.nsswitch = "hosts: files dns\n";
    // Long enough that the resolver never gives up before the test releases the answer.
    net.resolv = std::string("nameserver ") + kResolver + "\noptions timeout:15 attempts:1\n";
    TAVRIX_IN_NETNS(net);
    ClickProbe probe;
    {
        HeldDnsServer dns(kResolver, "10.77.8.8");
        ASSERT_TRUE(dns.Listening()) << "needs root to serve port 53";
        HWND main = OpenMain();
        ASSERT_TRUE(PumpUntil([&] { return dns.Queries() > 0; })) << "no query reached the name server";
        EXPECT_TRUE(probe.ClickIsTaken());
        EXPECT_EQ(Text(main, IDC_LOCAL_IP), "") << "the click waited for the lookup";
        EXPECT_EQ(Text(main, IDC_LOCAL_HOSTNAME), LocalHostname());
        dns.Release();
        ASSERT_TRUE(PumpUntil([&] { return Text(main, IDC_ASSIGNED_HOSTNAME) != ""; }));
        EXPECT_EQ(Text(main, IDC_LOCAL_IP), "10.77.8.8");
        EXPECT_EQ(Text(main, IDC_ASSIGNED_HOSTNAME), "late-name.test");
        ASSERT_TRUE(PumpUntil([&] { return Title(main) == "Tavrix *"; }));
        CloseMain(main);
    }
    {
        // Closed while the lookup waits.
        HeldDnsServer dns(kResolver, "10.77.8.8");
        ASSERT_TRUE(dns.Listening());
        HWND main = OpenMain();
        ASSERT_TRUE(PumpUntil([&] { return dns.Queries() > 0; }));
        platform::testing::ClearMessageBoxes();
        CloseMain(main);
        EXPECT_FALSE(IsWindow(main));
        dns.Release();
        PumpFor(1500ms);
        EXPECT_TRUE(platform::testing::MessageBoxes().empty());
    }
    // The next window is not troubled by what the last one left.
    HeldDnsServer dns(kResolver, "10.77.8.8");
    ASSERT_TRUE(dns.Listening());
    dns.Release();
    HWND again = OpenMain();
    ASSERT_TRUE(PumpUntil([&] { return Text(again, IDC_ASSIGNED_HOSTNAME) != ""; }));
    EXPECT_EQ(Text(again, IDC_LOCAL_IP), "10.77.8.8");
    CloseMain(again);
}

// A name server that never answers: the field says so only when the lookup
// gives up, and the program answers clicks all the while.
TEST(LocalIdentity, ASilentNameServerFreezesNothing) {
    constexpr const char* kResolver = "127.13.4.53";
    NamespaceSetup net;
    net.nsswitch = "hosts: files dns\n";
    net.resolv = std::string("nameserver ") + kResolver + "\noptions timeout:2 attempts:1\n";
    TAVRIX_IN_NETNS(net);
    SilentResolver resolver(kResolver);
    ASSERT_TRUE(resolver.Listening()) << "needs root to serve port 53";
    ClickProbe probe;
    HWND main = OpenMain();
    ASSERT_TRUE(PumpUntil([&] { return resolver.Queries() > 0; })) << "no query reached the name server";
    EXPECT_TRUE(probe.ClickIsTaken());
    EXPECT_EQ(Text(main, IDC_LOCAL_IP), "") << "the click waited for the lookup";
    ASSERT_TRUE(PumpUntil([&] { return Text(main, IDC_LOCAL_IP) != ""; }));
    EXPECT_EQ(Text(main, IDC_LOCAL_IP), "Are you online?");
    EXPECT_EQ(Title(main), "Tavrix");
    CloseMain(main);
}
