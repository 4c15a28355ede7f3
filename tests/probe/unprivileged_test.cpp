// SPDX-License-Identifier: GPL-3.0-or-later
// Ping, Traceroute and the speed-check server as an ordinary user on a stock
// Debian system: nobody, in a namespace whose ping_group_range admits no
// group and whose ports below 1024 are root's, so neither ICMP socket can be
// opened and port 19 cannot be bound. The privileged helper (a copy granted
// as the package grants it) does that work, with the same outcomes as the
// two sockets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "icmp/ping.h"
#include "icmp/traceroute.h"
#include "platform/icmp.h"
#include "platform/sockets.h"
#include "tests/icmp/driving.h"
#include "tests/support/netns.h"
#include "tests/support/routed.h"
#include "tests/support/star_reader.h"
#include "tests/support/unprivileged.h"
#include "tests/throughput/throughput_test.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;
namespace pt = platform::testing;

namespace {

// What a stock Debian 12 gives a user, set in the namespace the test made.
void StockSystem(const std::string& ns) {
    ASSERT_EQ(0, Sh("ip netns exec " + ns +
                    " sysctl -qw net.ipv4.ping_group_range='1 0' net.ipv4.ip_unprivileged_port_start=1024"));
}

RoutedOptions StockRouted() {
    RoutedOptions o;
    o.pingGroupOpen = false;
    o.r2 = {RouteOfType("blackhole", "10.31.3.98/32"), RouteOfType("unreachable", "10.31.3.99/32")};
    return o;
}

// The routed network, with the client namespace as a stock system has it.
NamespaceSetup StockRoutedSpec() {
    NamespaceSetup net = RoutedSpec(StockRouted());
    net.setUp = [build = net.setUp](const std::string& ns) {
        build(ns);
        StockSystem(ns);
    };
    return net;
}

// As nobody: the ICMP sockets are closed to this user, and the echo service
// opens the helper named for it.
void ExpectTheHelperIsTheWay() {
    ASSERT_EQ(::geteuid(), kNobody);
    pt::SetProbeHelper(NobodysHelper());
    const HANDLE h = IcmpCreateFile();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(pt::IcmpSocketOf(h), pt::IcmpSocketKind::Helper);
    IcmpCloseHandle(h);
}

std::vector<std::string> RunPing(HWND dialog, const std::string& host, const std::string& count) {
    TypeText(dialog, IDC_PING_HOST, host);
    TypeText(dialog, IDC_PING_COUNT, count);
    Click(dialog, IDC_PING_BUTTON);
    EXPECT_TRUE(PumpUntil([&] { return EndsWithCopyHint(dialog) && Idle(dialog, IDC_PING_BUTTON, "Ping"); },
                          std::chrono::seconds(30)));
    return Lines(dialog);
}

std::vector<std::string> Trace(HWND dialog, const std::string& host) {
    TypeText(dialog, IDC_TRACE_HOST, host);
    Click(dialog, IDC_TRACE_BUTTON);
    EXPECT_TRUE(PumpUntil([&] { return EndsWithCopyHint(dialog) && Idle(dialog, IDC_TRACE_BUTTON, "Trace Route to Host"); },
                          std::chrono::seconds(30)));
    return Lines(dialog);
}

}  // namespace

// The far host's replies, a blackhole's time-out and the routers' unreachable
// reports, in Ping's lines.
TEST(AsAnOrdinaryUser, PingGetsRepliesTimeOutsAndUnreachablesThroughTheHelper) {
    TAVRIX_IN_NETNS(StockRoutedSpec());
    TAVRIX_AS_NOBODY();
    IcmpTestScope scope;
    ExpectTheHelperIsTheWay();
    HWND dialog = OpenTool(shell::Tool::Ping, IDD_PING, icmp::PingProc);
    const auto replies = RunPing(dialog, kFarHostName, "2");
    ASSERT_EQ(replies.size(), 6u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto fields = Match(replies[i], R"(Try (\d) :  ([0-9.]+),\tRoundTrip Time = (\d+) ms)");
        ASSERT_EQ(fields.size(), 3u) << replies[i];
        EXPECT_EQ(fields[0], std::to_string(i + 1));
        EXPECT_EQ(fields[1], kFarHost);
    }
    struct Case {
        const char* host;
        const char* line;
    };
    for (const Case c : {Case{"10.31.3.98", "Try 1 :  Ping Failed - Error code : 11010."},
                         Case{"10.31.3.99", "Try 1 :  Ping Failed - Error code : 11003."},
                         Case{kNoRouteAddress, "Try 1 :  Ping Failed - Error code : 11002."}}) {
        SCOPED_TRACE(c.host);
        const auto lines = RunPing(dialog, c.host, "1");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.line);
    }
    EXPECT_TRUE(pt::MessageBoxes().empty());
    CloseBox(dialog);
}

// A router's unreachable report ending a trace; each router's time-exceeded
// report with its name, then the host.
TEST(AsAnOrdinaryUser, TracerouteListsTheRoutersThroughTheHelper) {
    TAVRIX_IN_NETNS(StockRoutedSpec());
    TAVRIX_AS_NOBODY();
    IcmpTestScope scope;
    ExpectTheHelperIsTheWay();
    HWND dialog = OpenTool(shell::Tool::Traceroute, IDD_TRACEROUTE, icmp::TracerouteProc);
    const std::string hop = R"((\d)\tRTT: \d+ ms,\t([0-9.]+)\t(.*))";
    const std::vector<std::vector<std::string>> hops = {
        {"1", kR1Address, kR1Name}, {"2", kR2Address, kR2Name}, {"3", kFarHost, kFarHostName}};
    // First, while R2 has sent no report yet: the kernel's limit on
    // unreachable reports counts the time-exceeded ones too.
    const auto unreachable = Trace(dialog, "10.31.3.99");
    ASSERT_EQ(unreachable.size(), 6u);
    EXPECT_EQ(Match(unreachable[1], hop), hops[0]);
    EXPECT_EQ(unreachable[3], "Destination is unreachable!");

    const auto lines = Trace(dialog, kFarHostName);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Initiating trace...");
    for (std::size_t i = 0; i < hops.size(); ++i) EXPECT_EQ(Match(lines[i + 1], hop), hops[i]) << lines[i + 1];
    EXPECT_EQ(lines[5], "Host reached in 3 hops.");
    EXPECT_TRUE(pt::MessageBoxes().empty());
    CloseBox(dialog);
}

// The main window's server listens on port 19 through the helper: the
// title gains its "*" and a client gets its stars.
TEST(AsAnOrdinaryUser, TheSpeedServerListensThroughTheHelper) {
    constexpr const char* kServer = "127.40.0.1";
    NamespaceSetup net;
    net.hosts = HostsNaming(kServer);
    net.setUp = StockSystem;
    TAVRIX_IN_NETNS(net);
    TAVRIX_AS_NOBODY();
    pt::SetProbeHelper(NobodysHelper());
    // This user may not bind the port itself.
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    const SOCKET own = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in port19;
    port19.sin_family = AF_INET;
    port19.sin_port = htons(19);
    EXPECT_EQ(bind(own, reinterpret_cast<const sockaddr*>(&port19), sizeof port19), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEACCES);
    closesocket(own);
    WSACleanup();

    MainUnderTest main;
    EXPECT_EQ(Title(main), "Tavrix *");
    StarReader reader(kServer, "127.40.0.7");
    ASSERT_TRUE(PumpUntil([&] { return reader.Bytes() > 1'000'000; }));
    EXPECT_TRUE(reader.OnlyStars());
    EXPECT_EQ(Text(shell::SpeedServerDialog(), IDC_STATUS), "Incoming connection from: 127.40.0.7");
    main.Close();
    ASSERT_TRUE(PumpUntil([&] { return reader.Ended(); }));
    pt::SetProbeHelper("");
}
