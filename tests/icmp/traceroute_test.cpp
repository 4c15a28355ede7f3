// SPDX-License-Identifier: GPL-3.0-or-later
// The Traceroute tool as a user meets it: traces through real routers with
// their names, the ways a trace ends, the failure messages, what it
// remembers; and Ping and Traceroute running at once.
#include <gtest/gtest.h>

#include <QWidget>

#include <string>
#include <vector>

#include "icmp/ping.h"
#include "icmp/traceroute.h"
#include "platform/profile.h"
#include "platform/sockets.h"
#include "tests/icmp/driving.h"
#include "tests/support/netns.h"
#include "tests/support/routed.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;
namespace pt = platform::testing;

namespace {

constexpr const char* kLabel = "Trace Route to Host";

HWND OpenTraceroute() { return OpenTool(IDD_TRACEROUTE, icmp::TracerouteProc); }

bool TraceIdle(HWND dialog) { return Idle(dialog, IDC_TRACE_BUTTON, kLabel); }

std::vector<std::string> Trace(HWND dialog, const std::string& host,
                               std::chrono::seconds deadline = std::chrono::seconds(30)) {
    TypeText(dialog, IDC_TRACE_HOST, host);
    Click(dialog, IDC_TRACE_BUTTON);
    EXPECT_TRUE(PumpUntil([&] { return EndsWithCopyHint(dialog) && TraceIdle(dialog); }, deadline))
        << "the trace did not end";
    return Lines(dialog);
}

void CloseTraceroute(HWND dialog) {
    CloseBox(dialog);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(dialog); }));
}

// A hop line with any round-trip time: "N\tRTT: T ms,\tADDRESS\tNAME".
::testing::AssertionResult IsHop(const std::string& line, int hop, const std::string& address,
                                 const std::string& name) {
    const auto fields = Match(line, R"((\d+)\tRTT: (\d+) ms,\t([0-9.]+)\t(.*))");
    if (fields.size() != 4) return ::testing::AssertionFailure() << "not a hop line: " << line;
    if (fields[0] != std::to_string(hop) || fields[2] != address || fields[3] != name)
        return ::testing::AssertionFailure() << line << " is not hop " << hop << " " << address << " " << name;
    return ::testing::AssertionSuccess();
}

std::vector<std::string> Ending(const std::string& summary) { return {"", summary, "", shell::kCopyHint}; }

}  // namespace

TEST(TracerouteLines, HopsAreWrittenAsTheToolAlwaysHas) {
    const char* r1 = "10.31.1.1";
    EXPECT_EQ(icmp::HopLine(1, 12, r1, "r1.example"), "1\tRTT: 12 ms,\t10.31.1.1\tr1.example");
    EXPECT_EQ(icmp::HopLine(32, 0, r1, nullptr), "32\tRTT: 0 ms,\t10.31.1.1\t");  // no name: address and tab
    EXPECT_EQ(icmp::TimedOutLine(7), "7\t * Timed out *");
    EXPECT_EQ(icmp::ReachedSummary(1), "Host reached in 1 hops.");
    EXPECT_EQ(icmp::NotReachedSummary(32), "Host not reached in 32 hops.");

    // A DNS name of any legal length fits; a longer one is cut at the line's end.
    struct Case {
        std::size_t nameLength;
        std::size_t shown;
    };
    const std::string prefix = "3\tRTT: 8000 ms,\t255.255.255.255\t";
    for (const Case c : {Case{253, 253}, Case{icmp::kHopLineMax - prefix.size(), icmp::kHopLineMax - prefix.size()},
                         Case{icmp::kHopLineMax, icmp::kHopLineMax - prefix.size()}, Case{5000, icmp::kHopLineMax - prefix.size()}}) {
        SCOPED_TRACE(c.nameLength);
        const std::string name(c.nameLength, 'n');
        const std::string line = icmp::HopLine(3, 8000, "255.255.255.255", name.c_str());
        EXPECT_EQ(line, prefix + name.substr(0, c.shown));
        EXPECT_LE(line.size(), icmp::kHopLineMax);
    }
}

// Each router answers the growing TTL with its address and the name the
// hosts file gives it; then the host itself. Both kinds of socket.
TEST(Traceroute, ListsEachRouterWithItsNameThenTheHost) {
    TAVRIX_IN_NETNS(RoutedSpec({}));
    IcmpTestScope scope;
    HWND dialog = OpenTraceroute();
    for (const bool datagram : {true, false}) {
        SCOPED_TRACE(datagram ? "datagram socket" : "raw socket");
        pt::SetIcmpSocketsAllowed(datagram, !datagram);
        const auto lines = Trace(dialog, kFarHostName);
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[0], "Initiating trace...");
        EXPECT_TRUE(IsHop(lines[1], 1, kR1Address, kR1Name));
        EXPECT_TRUE(IsHop(lines[2], 2, kR2Address, kR2Name));
        EXPECT_TRUE(IsHop(lines[3], 3, kFarHost, kFarHostName));
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()), Ending("Host reached in 3 hops."));
    }
    EXPECT_TRUE(pt::MessageBoxes().empty());
    CloseTraceroute(dialog);
}

// The same over IPv6: the routers answer the growing hop limit, named by the
// reverse lookup of their IPv6 addresses; a silent router times out; a
// router with no route ends the trace. The trace says where it goes.
TEST(Traceroute, TracesIpv6HostsHopByHop) {
    RoutedOptions o;
    o.r2 = SilentRouter();
    TAVRIX_IN_NETNS(RoutedSpec(o));
    IcmpTestScope scope;
    HWND dialog = OpenTraceroute();
    const auto isHop6 = [](const std::string& line, int hop, const std::string& address, const std::string& name) {
        const auto fields = Match(line, R"((\d+)\tRTT: (\d+) ms,\t([0-9a-f:]+)\t(.*))");
        return fields.size() == 4 && fields[0] == std::to_string(hop) && fields[2] == address && fields[3] == name;
    };
    for (const bool datagram : {true, false}) {
        SCOPED_TRACE(datagram ? "datagram socket" : "raw socket");
        pt::SetIcmpSocketsAllowed(datagram, !datagram);
        const auto lines = Trace(dialog, kFarHostName6);
        ASSERT_EQ(lines.size(), 9u);
        EXPECT_EQ(lines[0], "Initiating trace...");
        EXPECT_EQ(lines[1], std::string("Tracing route to ") + kFarHost6 + " over IPv6");
        EXPECT_TRUE(isHop6(lines[2], 1, kR1Address6, kR1Name6)) << lines[2];
        EXPECT_EQ(lines[3], "2\t * Timed out *");
        EXPECT_TRUE(isHop6(lines[4], 3, kFarHost6, kFarHostName6)) << lines[4];
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()), Ending("Host reached in 3 hops."));
    }
    pt::SetIcmpSocketsAllowed(true, true);
    std::vector<std::string> expected{"Initiating trace...", std::string("Tracing route to ") + kNoRouteAddress6 + " over IPv6"};
    for (const std::string& line : Ending("Destination is unreachable!")) expected.push_back(line);
    EXPECT_EQ(Trace(dialog, kNoRouteAddress6), expected);
    EXPECT_TRUE(pt::MessageBoxes().empty());
    CloseTraceroute(dialog);
}

// A router that reports the destination unreachable ends the trace, with no
// line for its hop. (The no-route case goes first: R1 has sent nothing yet,
// so the kernel's per-client limit on such reports lets it through.)
TEST(Traceroute, EndsWhereARouterReportsTheDestinationUnreachable) {
    RoutedOptions o;
    o.r2 = {RouteOfType("unreachable", "10.31.3.99/32")};
    TAVRIX_IN_NETNS(RoutedSpec(o));
    IcmpTestScope scope;
    HWND dialog = OpenTraceroute();

    auto lines = Trace(dialog, kNoRouteAddress);  // R1 knows no route: net unreachable at hop 1
    std::vector<std::string> expected{"Initiating trace..."};
    for (const std::string& s : Ending("Destination is unreachable!")) expected.push_back(s);
    EXPECT_EQ(lines, expected);

    lines = Trace(dialog, "10.31.3.99");  // R2's route of type unreachable: host unreachable at hop 2
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Initiating trace...");
    EXPECT_TRUE(IsHop(lines[1], 1, kR1Address, kR1Name));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), Ending("Destination is unreachable!"));
    CloseTraceroute(dialog);
}

// A router that keeps quiet gets a time-out line, and the trace goes on.
TEST(Traceroute, ASilentRouterTimesOutAndTheTraceGoesOn) {
    RoutedOptions o;
    o.r1 = SilentRouter();
    TAVRIX_IN_NETNS(RoutedSpec(o));
    IcmpTestScope scope;
    HWND dialog = OpenTraceroute();
    const auto lines = Trace(dialog, kFarHost);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], "1\t * Timed out *");
    EXPECT_TRUE(IsHop(lines[2], 2, kR2Address, kR2Name));
    EXPECT_TRUE(IsHop(lines[3], 3, kFarHost, kFarHostName));
    EXPECT_EQ(lines[5], "Host reached in 3 hops.");
    CloseTraceroute(dialog);
}

// R2 sends 10.31.7.0/24 on to the host, whose default route leads back to
// R2: the TTL runs out at one or the other for every hop past R1, so the
// trace passes hop 32 without reaching anything. The slow R2—host link
// keeps such a trace going long enough for Stop, which ends it after the hop
// under way.
TEST(Traceroute, ARoutingLoopRunsOutAfter32HopsOrUntilStop) {
    RoutedOptions o;
    o.delayThereMs = 10;
    o.r1 = {"ip route add 10.31.7.0/24 via 10.31.2.2"};
    o.r2 = {"ip route add 10.31.7.0/24 via 10.31.3.2"};
    TAVRIX_IN_NETNS(RoutedSpec(o));
    IcmpTestScope scope;
    HWND dialog = OpenTraceroute();
    const auto lines = Trace(dialog, "10.31.7.7", std::chrono::seconds(60));
    ASSERT_EQ(lines.size(), 1u + 32u + 4u);
    EXPECT_TRUE(IsHop(lines[1], 1, kR1Address, kR1Name));
    for (int hop = 2; hop <= 32; ++hop) {
        const bool even = hop % 2 == 0;
        EXPECT_TRUE(IsHop(lines[static_cast<std::size_t>(hop)], hop, even ? kR2Address : kFarHost,
                          even ? kR2Name : kFarHostName));
    }
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()), Ending("Host not reached in 32 hops."));

    TypeText(dialog, IDC_TRACE_HOST, "10.31.7.7");
    Click(dialog, IDC_TRACE_BUTTON);
    ASSERT_TRUE(PumpUntil([&] { return Text(dialog, IDC_TRACE_BUTTON) == "Stop" && Lines(dialog).size() >= 2; }));
    const std::size_t hopsSeen = Lines(dialog).size() - 1;
    Click(dialog, IDC_TRACE_BUTTON);
    ASSERT_TRUE(PumpUntil([&] { return EndsWithCopyHint(dialog) && TraceIdle(dialog); }));
    const auto stopped = Lines(dialog);
    // The hop under way when Stop was pressed may still write its line.
    const std::size_t hops = stopped.size() - 5;
    EXPECT_TRUE(hops == hopsSeen || hops == hopsSeen + 1) << hops << " hops after Stop at " << hopsSeen;
    EXPECT_LT(hops, 32u);
    EXPECT_EQ(std::vector<std::string>(stopped.end() - 4, stopped.end()), Ending("Trace Aborted."));
    CloseTraceroute(dialog);
}

// A reverse name longer than any DNS name is cut where the line ends; one
// of a DNS name's full length is shown whole.
TEST(Traceroute, LongReverseNamesStayWithinTheLine) {
    std::string dnsName;  // 253 characters in labels of 63
    for (int i = 0; i < 4; ++i) dnsName += std::string(i < 3 ? 63 : 61, static_cast<char>('a' + i)) + (i < 3 ? "." : "");
    const std::string hugeName(1000, 'z');
    RoutedOptions o;
    o.extraHosts = std::string(kR1Address) + " " + dnsName + "\n" + kR2Address + " " + hugeName + "\n";
    TAVRIX_IN_NETNS(RoutedSpec(o));
    IcmpTestScope scope;
    HWND dialog = OpenTraceroute();
    const auto lines = Trace(dialog, kFarHost);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_TRUE(IsHop(lines[1], 1, kR1Address, dnsName));
    EXPECT_EQ(lines[2].size(), icmp::kHopLineMax);
    const std::string prefix = lines[2].substr(0, lines[2].find('z'));
    EXPECT_TRUE(IsHop(lines[2], 2, kR2Address, hugeName.substr(0, icmp::kHopLineMax - prefix.size())));
    CloseTraceroute(dialog);
}

// Every early end: its message, what the list shows, a usable button; a
// second press before the worker takes the button starts nothing.
TEST(Traceroute, EarlyEndsShowTheirMessageAndLeaveTheButtonUsable) {
    NamespaceSetup net;  // the hosts file knows localhost only
    TAVRIX_IN_NETNS(net);
    IcmpTestScope scope;
    enum class Fault { UnknownHost, NoLibrary, NoEntryPoint, NoSocket };
    struct Case {
        Fault fault;
        const char* text;
        const char* caption;
        UINT type;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {Fault::UnknownHost, "gethostname() : failed!", "Error", MB_OK, {"Initiating trace...", "Host not found!"}},
        {Fault::NoLibrary, "ICMP.DLL could not be loaded!", "Error", MB_OK, {"Initiating trace..."}},
        {Fault::NoEntryPoint, "Unable to locate required API functions!", "Vidu32", MB_ICONEXCLAMATION,
         {"Initiating trace..."}},
        {Fault::NoSocket, "Unable to open PING service!", "Vidu32", MB_ICONEXCLAMATION, {"Initiating trace..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        pt::ResetIcmp();
        pt::ClearMessageBoxes();
        if (c.fault == Fault::NoLibrary) pt::SetLibraryMissing("ICMP.DLL", true);
        if (c.fault == Fault::NoEntryPoint) pt::SetEntryPointMissing("ICMP.DLL", "IcmpCreateFile", true);
        if (c.fault == Fault::NoSocket) pt::SetIcmpSocketsAllowed(false, false);
        HWND dialog = OpenTraceroute();
        icmp::AppendLine(dialog, "a line of the previous trace");
        TypeText(dialog, IDC_TRACE_HOST, c.fault == Fault::UnknownHost ? "no-such-host.test" : "127.0.0.1");
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_TRACE_BUTTON, BN_CLICKED), 0);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_TRACE_BUTTON, BN_CLICKED), 0);
        ASSERT_TRUE(PumpUntil([&] { return !pt::MessageBoxes().empty() && TraceIdle(dialog); }));
        PumpFor(std::chrono::milliseconds(200));  // room for a second trace's box, were there one
        const auto boxes = pt::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption, c.caption);
        EXPECT_EQ(boxes[0].type, c.type);
        EXPECT_EQ(boxes[0].owner, dialog);
        EXPECT_EQ(Lines(dialog), c.lines);
        EXPECT_TRUE(TraceIdle(dialog));
        CloseTraceroute(dialog);
    }
}

TEST(Traceroute, RemembersHostAndPlaceAndKeepsItsControlsLaidOut) {
    IcmpTestScope scope;
    std::remove(SettingsFile().c_str());
    HWND dialog = OpenTraceroute();
    char title[64];
    GetWindowTextA(dialog, title, sizeof title);
    EXPECT_STREQ(title, "Traceroute");
    RECT r{};
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.left, 140);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.right - r.left, 450);
    EXPECT_EQ(r.bottom - r.top, 300);
    EXPECT_EQ(Text(dialog, IDC_TRACE_HOST), shell::kDefaultHostname);

    for (const RECT size : {RECT{0, 0, 450, 300}, RECT{0, 0, 700, 380}}) {
        MoveWindow(dialog, 30, 40, size.right, size.bottom, TRUE);
        PumpFor(std::chrono::milliseconds(50));
        RECT client{};
        GetClientRect(dialog, &client);
        struct Expected {
            int id, x, y, width, height;
        };
        for (const Expected e : {Expected{IDC_TRACE_HOST, 86, 10, client.right - 98, 22},
                                 Expected{IDC_TRACE_BUTTON, 9, 41, client.right - 18, 25},
                                 Expected{IDC_RESULTS, 9, 75, client.right - 18, client.bottom - 85}}) {
            SCOPED_TRACE(e.id);
            const RECT c = ControlRect(dialog, e.id);
            EXPECT_EQ(c.left, e.x);
            EXPECT_EQ(c.top, e.y);
            EXPECT_EQ(c.right - c.left, e.width);
            EXPECT_EQ(c.bottom - c.top, e.height);
        }
    }

    // Esc neither closes the dialog nor starts anything; Enter presses the button.
    pt::SetLibraryMissing("ICMP.DLL", true);
    Activate(dialog);
    PressKey(dialog, IDC_TRACE_HOST, Qt::Key_Escape);
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_TRUE(pt::MessageBoxes().empty());
    TypeText(dialog, IDC_TRACE_HOST, "127.0.0.1");
    PressKey(dialog, IDC_TRACE_HOST, Qt::Key_Return);
    EXPECT_TRUE(PumpUntil([] { return pt::MessageBoxes().size() == 1; }));
    EXPECT_TRUE(PumpUntil([&] { return TraceIdle(dialog); }));

    TypeText(dialog, IDC_TRACE_HOST, "far.example.net");
    GetWindowRect(dialog, &r);
    CloseTraceroute(dialog);
    const std::string ini = SettingsFile();
    char text[64];
    GetPrivateProfileStringA("Trace Route", "Hostname", "?", text, sizeof text, ini.c_str());
    EXPECT_STREQ(text, "far.example.net");
    GetPrivateProfileStringA("Trace Route", "String", "?", text, sizeof text, ini.c_str());
    EXPECT_STREQ(text, "");
    EXPECT_EQ(GetPrivateProfileIntA("Trace Route", "Port", -1, ini.c_str()), 0u);
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Trace Route", "Top", -1, ini.c_str())), r.top);
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Trace Route", "Height", -1, ini.c_str())), r.bottom - r.top);

    HWND again = OpenTraceroute();
    EXPECT_EQ(Text(again, IDC_TRACE_HOST), "far.example.net");
    RECT back{};
    GetWindowRect(again, &back);
    EXPECT_EQ(back.left, r.left);
    EXPECT_EQ(back.right - back.left, r.right - r.left);
    CloseTraceroute(again);
}

// Ping and Traceroute at once, through the same slow link to the same host:
// each gets its own answers, on either kind of socket.
TEST(IcmpTools, PingAndTracerouteAtOnceKeepTheirOwnAnswers) {
    RoutedOptions o;
    o.delayThereMs = 40;
    TAVRIX_IN_NETNS(RoutedSpec(o));
    IcmpTestScope scope;
    HWND ping = OpenTool(IDD_PING, icmp::PingProc);
    HWND trace = OpenTraceroute();
    for (const bool datagram : {true, false}) {
        SCOPED_TRACE(datagram ? "datagram sockets" : "raw sockets");
        pt::SetIcmpSocketsAllowed(datagram, !datagram);
        TypeText(ping, IDC_PING_HOST, kFarHost);
        TypeText(ping, IDC_PING_COUNT, "4");
        TypeText(trace, IDC_TRACE_HOST, kFarHost);
        Click(ping, IDC_PING_BUTTON);
        Click(trace, IDC_TRACE_BUTTON);
        ASSERT_TRUE(PumpUntil([&] {
            return EndsWithCopyHint(ping) && EndsWithCopyHint(trace) && Idle(ping, IDC_PING_BUTTON, "Ping") &&
                   TraceIdle(trace);
        }));
        const auto pinged = Lines(ping);
        ASSERT_EQ(pinged.size(), 8u);
        for (std::size_t i = 0; i < 4; ++i) {
            const auto fields = Match(pinged[i], R"(Try (\d) :  ([0-9.]+),\tRoundTrip Time = (\d+) ms)");
            ASSERT_EQ(fields.size(), 3u) << pinged[i];
            EXPECT_EQ(fields[1], kFarHost);
            EXPECT_GE(std::stoi(fields[2]), 40);
        }
        const auto traced = Lines(trace);
        ASSERT_EQ(traced.size(), 8u);
        EXPECT_TRUE(IsHop(traced[1], 1, kR1Address, kR1Name));
        EXPECT_TRUE(IsHop(traced[2], 2, kR2Address, kR2Name));
        EXPECT_TRUE(IsHop(traced[3], 3, kFarHost, kFarHostName));
    }
    CloseBox(ping);
    CloseTraceroute(trace);
}
