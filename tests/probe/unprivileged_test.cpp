// SPDX-License-Identifier: GPL-3.0-or-later
// Ping, Traceroute and the speed-check server as an ordinary user on a stock
// Debian system: nobody, in a namespace whose ping_group_range admits no
// group and whose ports below 1024 are root's, so neither ICMP socket can be
// opened and port 19 cannot be bound. The privileged helper (a copy granted
// as the package grants it) does that work, with the same outcomes as the
// two sockets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>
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

// IPv6 goes through the helper the same way: Ping's replies and a router's
// no-route report, and Traceroute's hops.
TEST(AsAnOrdinaryUser, PingAndTraceReachIpv6HostsThroughTheHelper) {
    TAVRIX_IN_NETNS(StockRoutedSpec());
    TAVRIX_AS_NOBODY();
    IcmpTestScope scope;
    pt::SetProbeHelper(NobodysHelper());
    const HANDLE h = Icmp6CreateFile();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(pt::IcmpSocketOf(h), pt::IcmpSocketKind::Helper);
    IcmpCloseHandle(h);

    HWND ping = OpenTool(IDD_PING, icmp::PingProc);
    auto lines = RunPing(ping, kFarHostName6, "2");
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], std::string("Pinging ") + kFarHost6 + " over IPv6");
    for (std::size_t i = 1; i <= 2; ++i) {
        const auto fields = Match(lines[i], R"(Try (\d) :  ([0-9a-f:]+),\tRoundTrip Time = (\d+) ms)");
        ASSERT_EQ(fields.size(), 3u) << lines[i];
        EXPECT_EQ(fields[1], kFarHost6);
    }
    lines = RunPing(ping, kNoRouteAddress6, "1");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Try 1 :  Ping Failed - Error code : 11002.");
    CloseBox(ping);

    HWND trace = OpenTool(IDD_TRACEROUTE, icmp::TracerouteProc);
    lines = Trace(trace, kFarHostName6);
    ASSERT_EQ(lines.size(), 9u);
    const char* hops[][2] = {{kR1Address6, kR1Name6}, {kR2Address6, kR2Name6}, {kFarHost6, kFarHostName6}};
    for (int hop = 1; hop <= 3; ++hop) {
        const auto fields = Match(lines[static_cast<std::size_t>(hop) + 1], R"((\d+)\tRTT: (\d+) ms,\t([0-9a-f:]+)\t(.*))");
        ASSERT_EQ(fields.size(), 4u) << lines[static_cast<std::size_t>(hop) + 1];
        EXPECT_EQ(fields[2], hops[hop - 1][0]);
        EXPECT_EQ(fields[3], hops[hop - 1][1]);
    }
    EXPECT_EQ(lines[6], "Host reached in 3 hops.");
    EXPECT_TRUE(pt::MessageBoxes().empty());
    CloseBox(trace);
}

// The far host's replies, a blackhole's time-out and the routers' unreachable
// reports, in Ping's lines.
TEST(AsAnOrdinaryUser, PingGetsRepliesTimeOutsAndUnreachablesThroughTheHelper) {
    TAVRIX_IN_NETNS(StockRoutedSpec());
    TAVRIX_AS_NOBODY();
    IcmpTestScope scope;
    ExpectTheHelperIsTheWay();
    HWND dialog = OpenTool(IDD_PING, icmp::PingProc);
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
    HWND dialog = OpenTool(IDD_TRACEROUTE, icmp::TracerouteProc);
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

// Through the helper the service sends what the tools send, and refuses the
// rest as a bad request; a reply's record is filled as on the sockets, its
// data cut to the room there is; closing the handle ends a wait at once.
TEST(AsAnOrdinaryUser, TheEchoServiceSendsOnlyTheToolsEchoesThroughTheHelper) {
    TAVRIX_IN_NETNS(StockRoutedSpec());
    TAVRIX_AS_NOBODY();
    IcmpTestScope scope;
    pt::SetProbeHelper(NobodysHelper());
    const HANDLE h = IcmpCreateFile();
    ASSERT_EQ(pt::IcmpSocketOf(h), pt::IcmpSocketKind::Helper);
    struct Case {
        const char* what;
        const char* to;
        std::vector<unsigned char> data;
        std::size_t room;
        DWORD result, status;
        std::size_t echoed;
    };
    const Case cases[] = {
        {"the tools' echo", kFarHost, std::vector<unsigned char>(64, 0xAA), 64, 1, IP_SUCCESS, 64},
        {"room for ten bytes", "127.0.0.1", std::vector<unsigned char>(64, 0xAA), 10, 1, IP_SUCCESS, 10},
        {"fewer bytes", "127.0.0.1", std::vector<unsigned char>(8, 0xAA), 64, 1, IP_SUCCESS, 8},
        {"bytes of the caller's", "127.0.0.1", std::vector<unsigned char>(64, 0x5C), 64, 0, IP_BAD_REQ, 0},
        {"more than 64 bytes", "127.0.0.1", std::vector<unsigned char>(65, 0xAA), 80, 0, IP_BAD_REQ, 0},
        {"the broadcast address", "255.255.255.255", std::vector<unsigned char>(64, 0xAA), 64, 0, IP_BAD_REQ, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> buffer(sizeof(ICMP_ECHO_REPLY) + c.room, 0);
        const DWORD result = IcmpSendEcho(h, platform::inet_addr(c.to), const_cast<unsigned char*>(c.data.data()),
                                          static_cast<WORD>(c.data.size()), nullptr, buffer.data(),
                                          static_cast<DWORD>(buffer.size()), 5000);
        ICMP_ECHO_REPLY reply;
        std::memcpy(&reply, buffer.data(), sizeof reply);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(reply.Status, c.status);
        if (!result) continue;
        EXPECT_EQ(std::string(platform::inet_ntoa(in_addr{reply.Address})), c.to);
        EXPECT_EQ(reply.DataSize, c.echoed);
        EXPECT_EQ(std::vector<unsigned char>(buffer.begin() + sizeof reply, buffer.begin() + sizeof reply + c.echoed),
                  std::vector<unsigned char>(c.echoed, 0xAA));
    }
    // A wait for a host behind a blackhole ends when the handle closes.
    std::vector<unsigned char> buffer(sizeof(ICMP_ECHO_REPLY) + 64);
    unsigned char data[64];
    std::memset(data, 0xAA, sizeof data);
    auto waiting = std::async(std::launch::async, [&] {
        return IcmpSendEcho(h, platform::inet_addr("10.31.3.98"), data, 64, nullptr, buffer.data(),
                            static_cast<DWORD>(buffer.size()), 8000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(IcmpCloseHandle(h));
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(4)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 0u);
    ICMP_ECHO_REPLY reply;
    std::memcpy(&reply, buffer.data(), sizeof reply);
    // Closed while waiting (timed out) or, had the thread been slow, before it sent.
    EXPECT_TRUE(reply.Status == IP_REQ_TIMED_OUT || reply.Status == IP_GENERAL_FAILURE) << reply.Status;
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
    EXPECT_EQ(Text(throughput::SpeedServerDialog(), IDC_STATUS), "Incoming connection from: 127.40.0.7");
    main.Close();
    ASSERT_TRUE(PumpUntil([&] { return reader.Ended(); }));
    pt::SetProbeHelper("");
}
