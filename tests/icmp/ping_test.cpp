// SPDX-License-Identifier: GPL-3.0-or-later
// The Ping tool as a user meets it: typed host and count, the lines of a run
// against real routers, Stop, the failure messages, and what it remembers.
#include <gtest/gtest.h>

#include <QWidget>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "icmp/ping.h"
#include "platform/profile.h"
#include "platform/sockets.h"
#include "shell/addresses.h"
#include "tests/icmp/driving.h"
#include "tests/support/netns.h"
#include "tests/support/routed.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;
namespace pt = platform::testing;

namespace {

const std::string kTryPattern = R"(Try (\d+) :  (\d+\.\d+\.\d+\.\d+),\tRoundTrip Time = (\d+) ms)";

HWND OpenPing() { return OpenTool(IDD_PING, icmp::PingProc); }

bool PingIdle(HWND dialog) { return Idle(dialog, IDC_PING_BUTTON, "Ping"); }

// Types the host and the count, presses "Ping" and waits for the run to end.
std::vector<std::string> RunPing(HWND dialog, const std::string& host, const std::string& count,
                                 std::chrono::seconds deadline = std::chrono::seconds(30)) {
    TypeText(dialog, IDC_PING_HOST, host);
    TypeText(dialog, IDC_PING_COUNT, count);
    Click(dialog, IDC_PING_BUTTON);
    EXPECT_TRUE(PumpUntil([&] { return EndsWithCopyHint(dialog) && PingIdle(dialog); }, deadline))
        << "the run did not end";
    return Lines(dialog);
}

std::vector<std::string> Summary(const std::string& average) {
    return {"", "Average Time = " + average + " ms", "", shell::kCopyHint};
}

void ClosePing(HWND dialog) {
    CloseBox(dialog);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(dialog); }));
}

void ExpectOneBox(const pt::MessageBoxRecord& expected) {
    const auto boxes = pt::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, expected.text);
    EXPECT_EQ(boxes[0].caption, expected.caption);
    EXPECT_EQ(boxes[0].type, expected.type);
    EXPECT_EQ(boxes[0].owner, expected.owner);
}

}  // namespace

TEST(PingLines, TriesAndAveragesAreWrittenAsTheToolAlwaysHas) {
    icmp::EchoOutcome answered;
    answered.result = 1;
    answered.from = *shell::TypedAddress("10.31.3.2");
    answered.roundTrip = 21;
    icmp::EchoOutcome odd = answered;
    odd.status = IP_TTL_EXPIRED_TRANSIT;  // a stored reply counts whatever its status
    icmp::EchoOutcome failed;
    failed.status = IP_REQ_TIMED_OUT;
    icmp::EchoOutcome answered6 = answered;
    answered6.from = *shell::TypedAddress("fd31:3::2");
    EXPECT_EQ(icmp::PingTryLine(1, answered), "Try 1 :  10.31.3.2,\tRoundTrip Time = 21 ms");
    EXPECT_EQ(icmp::PingTryLine(12, odd), "Try 12 :  10.31.3.2,\tRoundTrip Time = 21 ms");
    EXPECT_EQ(icmp::PingTryLine(2, failed), "Try 2 :  Ping Failed - Error code : 11010.");
    EXPECT_EQ(icmp::PingTryLine(3, answered6), "Try 3 :  fd31:3::2,\tRoundTrip Time = 21 ms");

    struct Case {
        std::int64_t sum;
        int answered;
        const char* line;
    };
    for (const Case c : {Case{55, 3, "Average Time = 18.33 ms"}, Case{35, 2, "Average Time = 17.50 ms"},
                         Case{0, 0, "Average Time = 0.00 ms"}, Case{0, 4, "Average Time = 0.00 ms"},
                         Case{20000000000, 4, "Average Time = 5000000000.00 ms"}}) {
        EXPECT_EQ(icmp::AverageLine(c.sum, c.answered), c.line);
    }
    // The count is an unsigned number read as a signed one.
    EXPECT_EQ(icmp::TriesAsked(3), 3);
    EXPECT_EQ(icmp::TriesAsked(2147483647u), 2147483647);
    EXPECT_LE(icmp::TriesAsked(2147483648u), 0);
    EXPECT_LE(icmp::TriesAsked(4294967295u), 0);
}

// The far host answers every try through the slow link; the average is that
// of the lines. On the unprivileged datagram socket and on the raw one.
TEST(Ping, FarHostAnswersEveryTryAndTheAverageIsTheirs) {
    RoutedOptions o;
    o.delayThereMs = 25;
    TAVRIX_IN_NETNS(RoutedSpec(o));
    IcmpTestScope scope;
    struct Case {
        const char* host;
        bool datagram;
        const char* count;
    };
    for (const Case c : {Case{kFarHostName, true, "3"}, Case{kFarHost, false, "2"}}) {
        SCOPED_TRACE(c.host);
        pt::SetIcmpSocketsAllowed(c.datagram, !c.datagram);
        HWND dialog = OpenPing();
        const auto lines = RunPing(dialog, c.host, c.count);
        const int tries = std::atoi(c.count);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(tries) + 4);
        std::int64_t sum = 0;
        for (int i = 0; i < tries; ++i) {
            const auto fields = Match(lines[static_cast<std::size_t>(i)], kTryPattern);
            ASSERT_EQ(fields.size(), 3u) << lines[static_cast<std::size_t>(i)];
            EXPECT_EQ(fields[0], std::to_string(i + 1));
            EXPECT_EQ(fields[1], kFarHost);
            EXPECT_GE(std::stoi(fields[2]), 25) << "faster than the link";
            sum += std::stoi(fields[2]);
        }
        const std::vector<std::string> tail(lines.end() - 4, lines.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"", icmp::AverageLine(sum, tries), "", shell::kCopyHint}));
        EXPECT_TRUE(pt::MessageBoxes().empty());
        ClosePing(dialog);
    }
}

// Over IPv6, to an address and to a name with IPv6 addresses alone, on both
// kinds of socket: the run says first where its echoes go, each answered try
// names the address in its compressed text, and an unanswered one shows the
// status an IPv4 try would. A name of both families goes to the address the
// resolver puts first, and the lines say which.
TEST(Ping, PingsIpv6HostsAndSaysWhichAddressItUses) {
    RoutedOptions o;
    o.extraHosts = std::string(kFarHost6) + " both.routed.test\n" + kFarHost + " both.routed.test\n";
    TAVRIX_IN_NETNS(RoutedSpec(o));
    IcmpTestScope scope;
    const std::string kTry6 = R"(Try (\d+) :  ([0-9a-f:]+),\tRoundTrip Time = (\d+) ms)";
    struct Case {
        const char* host;
        bool datagram;
    };
    HWND dialog = OpenPing();
    for (const Case c : {Case{kFarHostName6, true}, Case{kFarHost6, false}}) {
        SCOPED_TRACE(c.host);
        pt::SetIcmpSocketsAllowed(c.datagram, !c.datagram);
        const auto lines = RunPing(dialog, c.host, "2");
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_EQ(lines[0], std::string("Pinging ") + kFarHost6 + " over IPv6");
        for (std::size_t i = 1; i <= 2; ++i) {
            const auto fields = Match(lines[i], kTry6);
            ASSERT_EQ(fields.size(), 3u) << lines[i];
            EXPECT_EQ(fields[0], std::to_string(i));
            EXPECT_EQ(fields[1], kFarHost6);
        }
        EXPECT_EQ(lines[4].rfind("Average Time = ", 0), 0u) << lines[4];
    }
    pt::SetIcmpSocketsAllowed(true, true);
    EXPECT_EQ(RunPing(dialog, kNoRouteAddress6, "1"),
              (std::vector<std::string>{std::string("Pinging ") + kNoRouteAddress6 + " over IPv6",
                                        "Try 1 :  Ping Failed - Error code : 11002.", "", "Average Time = 0.00 ms", "",
                                        shell::kCopyHint}));

    // The address the resolver prefers for the name of both families.
    platform::WSADATA wsa;
    ASSERT_EQ(platform::WSAStartup(0x0101, &wsa), 0);
    platform::addrinfo* list = nullptr;
    ASSERT_EQ(platform::getaddrinfo("both.routed.test", nullptr, nullptr, &list), 0);
    const bool v6First = list->ai_family == platform::AF_INET6;
    platform::freeaddrinfo(list);
    platform::WSACleanup();
    const auto lines = RunPing(dialog, "both.routed.test", "1");
    ASSERT_FALSE(lines.empty());
    if (v6First) {
        EXPECT_EQ(lines[0], std::string("Pinging ") + kFarHost6 + " over IPv6");
    } else {
        const auto fields = Match(lines[0], kTryPattern);
        ASSERT_EQ(fields.size(), 3u) << lines[0];
        EXPECT_EQ(fields[1], kFarHost);
    }
    EXPECT_TRUE(pt::MessageBoxes().empty());
    ClosePing(dialog);
}

// A try that gets no answer shows its status and counts in neither the sum
// nor the divisor.
TEST(Ping, UnansweredTriesShowTheirErrorCode) {
    RoutedOptions o;
    o.r2 = {RouteOfType("blackhole", "10.31.3.98/32"), RouteOfType("unreachable", "10.31.3.99/32")};
    TAVRIX_IN_NETNS(RoutedSpec(o));
    IcmpTestScope scope;
    struct Case {
        const char* host;
        const char* line;
    };
    HWND dialog = OpenPing();
    for (const Case c : {Case{"10.31.3.98", "Try 1 :  Ping Failed - Error code : 11010."},
                         Case{"10.31.3.99", "Try 1 :  Ping Failed - Error code : 11003."},
                         Case{kNoRouteAddress, "Try 1 :  Ping Failed - Error code : 11002."}}) {
        SCOPED_TRACE(c.host);
        std::vector<std::string> expected{c.line};
        for (const std::string& s : Summary("0.00")) expected.push_back(s);
        EXPECT_EQ(RunPing(dialog, c.host, "1"), expected);
    }
    ClosePing(dialog);
}

// A count that is not a positive number gives no try: only the summary. The
// copy leaves the hint out.
TEST(Ping, CountsThatAskForNoTryGiveOnlyTheSummary) {
    NamespaceSetup net;
    TAVRIX_IN_NETNS(net);
    IcmpTestScope scope;
    HWND dialog = OpenPing();
    for (const char* count : {"0", "abc", "-5", "+3", "", "2147483648", "4294967296", "3x"}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(RunPing(dialog, "127.0.0.1", count), Summary("0.00"));
    }
    DoubleClickList(dialog, IDC_RESULTS);
    EXPECT_EQ(ClipboardText(), "\r\nAverage Time = 0.00 ms\r\n\r\n");
    ClosePing(dialog);
}

// Stop ends the run after the try under way; the summary follows at once and
// covers the tries made.
TEST(Ping, StopEndsTheRunAfterTheCurrentTry) {
    RoutedOptions o;
    o.delayThereMs = 150;
    TAVRIX_IN_NETNS(RoutedSpec(o));
    IcmpTestScope scope;
    HWND dialog = OpenPing();
    TypeText(dialog, IDC_PING_HOST, kFarHost);
    TypeText(dialog, IDC_PING_COUNT, "50");
    Click(dialog, IDC_PING_BUTTON);
    ASSERT_TRUE(PumpUntil([&] { return !Lines(dialog).empty(); }));
    EXPECT_EQ(Text(dialog, IDC_PING_BUTTON), "Stop");
    const std::size_t triesSeen = Lines(dialog).size();
    Click(dialog, IDC_PING_BUTTON);
    Click(dialog, IDC_PING_BUTTON);  // pressing Stop again changes nothing
    ASSERT_TRUE(PumpUntil([&] { return EndsWithCopyHint(dialog) && PingIdle(dialog); }));
    const auto lines = Lines(dialog);
    // The try under way (or the one after the pause) still writes its line.
    ASSERT_GE(lines.size(), 5u);
    const std::size_t tries = lines.size() - 4;
    EXPECT_TRUE(tries == triesSeen || tries == triesSeen + 1) << tries << " tries after Stop at " << triesSeen;
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < tries; ++i) {
        const auto fields = Match(lines[i], kTryPattern);
        ASSERT_EQ(fields.size(), 3u) << lines[i];
        sum += std::stoi(fields[2]);
    }
    EXPECT_EQ(lines[tries + 1], icmp::AverageLine(sum, static_cast<int>(tries)));
    EXPECT_EQ(lines.back(), shell::kCopyHint);
    ClosePing(dialog);
}

// Every way a run can fail before its first try: the message, a list that
// keeps the previous run's lines, a usable button. Pressing twice before the
// worker takes the button starts one run only.
TEST(Ping, FailuresBeforeTheFirstTryShowTheirMessageAndLeaveTheButtonUsable) {
    NamespaceSetup net;  // the hosts file knows localhost only
    TAVRIX_IN_NETNS(net);
    IcmpTestScope scope;
    enum class Fault { NoLibrary, NoEntryPoint, NoSocket, UnknownHost };
    struct Case {
        Fault fault;
        const char* text;
        const char* caption;
        UINT type;
        bool owned;
    };
    for (const Case c : {Case{Fault::NoLibrary, "Unable to locate ICMP.DLL!", "Vidu32", MB_ICONERROR, false},
                         Case{Fault::NoEntryPoint, "Unable to locate required API functions!", "Vidu32",
                              MB_ICONEXCLAMATION, true},
                         Case{Fault::NoSocket, "Unable to open PING service!", "Vidu32", MB_ICONEXCLAMATION, true},
                         Case{Fault::UnknownHost, "gethostname() : failed!", "Error", MB_OK, true}}) {
        SCOPED_TRACE(c.text);
        pt::ResetIcmp();
        pt::ClearMessageBoxes();
        if (c.fault == Fault::NoLibrary) pt::SetLibraryMissing("ICMP.DLL", true);
        if (c.fault == Fault::NoEntryPoint) pt::SetEntryPointMissing("ICMP.DLL", "IcmpSendEcho", true);
        if (c.fault == Fault::NoSocket) pt::SetIcmpSocketsAllowed(false, false);
        HWND dialog = OpenPing();
        icmp::AppendLine(dialog, "a line of the previous run");
        TypeText(dialog, IDC_PING_HOST, c.fault == Fault::UnknownHost ? "no-such-host.test" : "127.0.0.1");
        TypeText(dialog, IDC_PING_COUNT, "2");
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_PING_BUTTON, BN_CLICKED), 0);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_PING_BUTTON, BN_CLICKED), 0);
        ASSERT_TRUE(PumpUntil([&] { return !pt::MessageBoxes().empty() && PingIdle(dialog); }));
        PumpFor(std::chrono::milliseconds(200));  // room for a second run's box, were there one
        ExpectOneBox({c.owned ? dialog : 0, c.text, c.caption, c.type});
        EXPECT_EQ(Lines(dialog), std::vector<std::string>{"a line of the previous run"});
        EXPECT_TRUE(PingIdle(dialog));
        ClosePing(dialog);
    }
}

// A run whose dialog closes is abandoned at once; a new dialog's run has a
// record of its own and is not disturbed by the old one.
TEST(Ping, ClosingTheDialogEndsItsRunAndTheNextDialogRunsAlone) {
    RoutedOptions o;
    o.r2 = {RouteOfType("blackhole", "10.31.3.98/32")};
    TAVRIX_IN_NETNS(RoutedSpec(o));
    IcmpTestScope scope;
    HWND first = OpenPing();
    TypeText(first, IDC_PING_HOST, "10.31.3.98");
    TypeText(first, IDC_PING_COUNT, "100");  // 100 unanswered tries: more than nine minutes
    Click(first, IDC_PING_BUTTON);
    ASSERT_TRUE(PumpUntil([&] { return Text(first, IDC_PING_BUTTON) == "Stop"; }));
    ClosePing(first);
    EXPECT_EQ(shell::ToolSlot(IDD_PING), 0u);

    HWND second = OpenPing();
    const auto lines = RunPing(second, "127.0.0.1", "2");
    ASSERT_EQ(lines.size(), 6u);
    for (int i = 0; i < 2; ++i) {
        const auto fields = Match(lines[static_cast<std::size_t>(i)], kTryPattern);
        ASSERT_EQ(fields.size(), 3u) << lines[static_cast<std::size_t>(i)];
        EXPECT_EQ(fields[0], std::to_string(i + 1));
        EXPECT_EQ(fields[1], "127.0.0.1");
    }
    EXPECT_TRUE(PumpUntil([] { return icmp::LiveRuns() == 0; }, std::chrono::seconds(20)))
        << "the closed dialog's run is still going";
    ClosePing(second);
}

TEST(Ping, RemembersHostCountAndPlaceAndKeepsTheListLaidOut) {
    IcmpTestScope scope;
    std::remove(SettingsFile().c_str());
    HWND dialog = OpenPing();
    char title[64];
    GetWindowTextA(dialog, title, sizeof title);
    EXPECT_STREQ(title, "ICMP Ping");
    RECT r{};
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.left, 140);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.right - r.left, 450);
    EXPECT_EQ(r.bottom - r.top, 300);
    EXPECT_EQ(Text(dialog, IDC_PING_HOST), shell::kDefaultHostname);
    EXPECT_EQ(Text(dialog, IDC_PING_COUNT), "3");

    for (const RECT size : {RECT{0, 0, 450, 300}, RECT{0, 0, 600, 410}}) {
        MoveWindow(dialog, 50, 60, size.right, size.bottom, TRUE);
        PumpFor(std::chrono::milliseconds(50));
        RECT client{};
        GetClientRect(dialog, &client);
        const RECT list = ControlRect(dialog, IDC_RESULTS);
        EXPECT_EQ(list.left, 11);
        EXPECT_EQ(list.top, 94);
        EXPECT_EQ(list.right - list.left, client.right - 20);
        EXPECT_EQ(list.bottom - list.top, client.bottom - 106);
    }

    // Esc neither closes the dialog nor starts anything; Enter presses "Ping".
    pt::SetLibraryMissing("ICMP.DLL", true);
    Activate(dialog);
    PressKey(dialog, IDC_PING_HOST, Qt::Key_Escape);
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_TRUE(pt::MessageBoxes().empty());
    PressKey(dialog, IDC_PING_HOST, Qt::Key_Return);
    EXPECT_TRUE(PumpUntil([] { return pt::MessageBoxes().size() == 1; }));
    EXPECT_TRUE(PumpUntil([&] { return PingIdle(dialog); }));

    TypeText(dialog, IDC_PING_HOST, "10.1.2.3");
    TypeText(dialog, IDC_PING_COUNT, "abc");
    GetWindowRect(dialog, &r);
    ClosePing(dialog);
    const std::string ini = SettingsFile();
    char text[64];
    GetPrivateProfileStringA("Ping", "Hostname", "?", text, sizeof text, ini.c_str());
    EXPECT_STREQ(text, "10.1.2.3");
    GetPrivateProfileStringA("Ping", "String", "?", text, sizeof text, ini.c_str());
    EXPECT_STREQ(text, "");
    EXPECT_EQ(GetPrivateProfileIntA("Ping", "Port", -1, ini.c_str()), 0u);  // "abc" reads as 0
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Ping", "Left", -1, ini.c_str())), r.left);
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Ping", "Width", -1, ini.c_str())), r.right - r.left);

    HWND again = OpenPing();
    EXPECT_EQ(Text(again, IDC_PING_HOST), "10.1.2.3");
    EXPECT_EQ(Text(again, IDC_PING_COUNT), "0");
    RECT back{};
    GetWindowRect(again, &back);
    EXPECT_EQ(back.left, r.left);
    EXPECT_EQ(back.top, r.top);
    EXPECT_EQ(back.right - back.left, r.right - r.left);
    EXPECT_EQ(back.bottom - back.top, r.bottom - r.top);
    ClosePing(again);
}

// From the main window, as a user starts it; closing the program ends a run
// that is still going.
TEST(Ping, OpensFromTheMainWindowAndEndsWithIt) {
    NamespaceSetup net;
    TAVRIX_IN_NETNS(net);
    IcmpTestScope scope;
    ResetQuit();
    HWND main = app::CreateMainWindow(Instance());
    Click(main, IDC_PING);
    HWND dialog = shell::ToolSlot(IDD_PING);
    ASSERT_NE(dialog, 0u);
    char title[64];
    GetWindowTextA(dialog, title, sizeof title);
    EXPECT_STREQ(title, "ICMP Ping");
    TypeText(dialog, IDC_PING_HOST, "127.0.0.1");
    TypeText(dialog, IDC_PING_COUNT, "1000");
    Click(dialog, IDC_PING_BUTTON);
    ASSERT_TRUE(PumpUntil([&] { return Lines(dialog).size() >= 2; }));
    CloseBox(main);
    EXPECT_TRUE(PumpUntil([] { return QuitSeen(); }));
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(PumpUntil([] { return icmp::LiveRuns() == 0; }, std::chrono::seconds(10)));
}
