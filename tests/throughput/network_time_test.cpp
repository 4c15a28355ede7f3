// SPDX-License-Identifier: GPL-3.0-or-later
// Network Time against xinetd's time service and a scripted UDP server on
// addresses of their own (127.42.0.x).
#include <QLineEdit>

#include <cstdlib>
#include <ctime>

#include "platform/profile.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "tests/clients/client_test.h"
#include "tests/support/daemons.h"
#include "tests/support/datagram_server.h"
#include "tests/support/netns.h"
#include "tests/support/pump.h"
#include "tests/support/port_peers.h"
#include "throughput/network_time.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

void SetZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
}

std::string Bytes(std::initializer_list<unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

class NetworkTime : public ClientTest {
protected:
    void OpenTime() { Open(IDD_TIME, throughput::NetworkTimeProc); }
    void GetTime(const std::string& host) {
        TypeText(dialog, IDC_TIME_HOST, host);
        Click(dialog, IDC_TIME_GET);
    }
    bool Done() { return PumpUntil([&] { return Enabled(dialog, IDC_TIME_GET); }); }
    std::string Shown() const { return Text(dialog, IDC_TIME_TEXT); }
};

}  // namespace

TEST(NetworkTimeText, CountsFrom1970To2106ReadRight) {
    struct Case {
        const char* zone;
        std::uint32_t count;
        const char* text;
    };
    const Case cases[] = {
        {"UTC", 0x83AA7E80, "Thu Jan 01 00:00:00 1970\n"},
        {"UTC", 0xF0000000, "Fri Aug 06 09:04:00 2027\n"},
        {"UTC", 0xFFFFFFFF, "Thu Feb 07 06:28:15 2036\n"},
        // The count wrapped in February 2036: small counts are the next era.
        {"UTC", 0, "Thu Feb 07 06:28:16 2036\n"},
        {"UTC", 61505152, "Tue Jan 19 03:14:08 2038\n"},  // past 32-bit seconds since 1970
        {"UTC", 0x83AA7E7F, "Sun Feb 07 06:28:15 2106\n"},
        // In the local zone (POSIX zone texts need no zone files).
        {"JST-9", 0x83AA7E80, "Thu Jan 01 09:00:00 1970\n"},
        {"EST5", 0x83AA7E80, "Wed Dec 31 19:00:00 1969\n"},
    };
    for (const Case& c : cases) {
        SetZone(c.zone);
        EXPECT_EQ(throughput::TimeText(throughput::UnixSecondsFromTimeCount(c.count)), c.text) << c.zone << " " << c.count;
    }
}

TEST_F(NetworkTime, ReadsXinetdsTimeService) {
    if (const std::string why = DaemonUnavailable("xinetd"); !why.empty()) GTEST_SKIP() << why;
    Xinetd daemon(XinetdInternal("time", "udp", "127.42.0.1", 37), "127.42.0.1", 37, Xinetd::Probe::Datagram);
    ASSERT_TRUE(daemon.Ready());
    SetZone("UTC");
    const std::int64_t opened = std::time(nullptr);
    OpenTime();
    const std::string local = Shown();
    EXPECT_TRUE(local == "Local time is " + throughput::TimeText(opened) + "\n" ||
                local == "Local time is " + throughput::TimeText(opened + 1) + "\n")
        << local;
    const std::int64_t before = std::time(nullptr);
    GetTime("127.42.0.1");
    EXPECT_FALSE(Enabled(dialog, IDC_TIME_GET));
    ASSERT_TRUE(Done());
    const std::int64_t after = std::time(nullptr);
    bool matches = false;
    for (std::int64_t t = before - 1; t <= after + 1; ++t) matches = matches || Shown() == throughput::TimeText(t);
    EXPECT_TRUE(matches) << Shown();
}

// An IPv6 server, by its address or by a name that has IPv6 addresses alone.
TEST_F(NetworkTime, ReadsTheTimeOverIpv6) {
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost\nfd42::1 time6.test\n";
    net.setUp = [](const std::string& ns) {
        ASSERT_EQ(0, Sh("ip -n " + ns + " -6 addr add fd42::1/128 dev lo nodad"));
    };
    TAVRIX_IN_NETNS(net);
    if (const std::string why = DaemonUnavailable("xinetd"); !why.empty()) GTEST_SKIP() << why;
    Xinetd daemon(XinetdInternal("time", "udp", "fd42::1", 37), "fd42::1", 37, Xinetd::Probe::Datagram);
    ASSERT_TRUE(daemon.Ready());
    SetZone("UTC");
    OpenTime();
    for (const char* host : {"fd42::1", "time6.test"}) {
        SCOPED_TRACE(host);
        const std::int64_t before = std::time(nullptr);
        GetTime(host);
        ASSERT_TRUE(Done());
        const std::int64_t after = std::time(nullptr);
        bool matches = false;
        for (std::int64_t t = before - 1; t <= after + 1; ++t) matches = matches || Shown() == throughput::TimeText(t);
        EXPECT_TRUE(matches) << Shown();
    }
}

TEST_F(NetworkTime, TakesTheFirstFourBytesOfTheFirstUsableDatagram) {
    ScriptedDatagramServer server("127.42.0.2", 37);
    ASSERT_TRUE(server.Bound());
    SetZone("UTC");
    platform::testing::SetTimerScale(0.2);  // the 5-second time-out takes one
    OpenTime();
    using Answer = ScriptedDatagramServer::Answer;
    struct Case {
        const char* what;
        Answer answer;
        const char* shown;
    };
    const Case cases[] = {
        {"the count of 1970", {{Bytes({0x83, 0xAA, 0x7E, 0x80})}}, "Thu Jan 01 00:00:00 1970\n"},
        {"a longer datagram", {{Bytes({0xF0, 0, 0, 0, 0x83, 0xAA, 0x7E, 0x80})}}, "Fri Aug 06 09:04:00 2027\n"},
        {"after 2038-01-19", {{Bytes({0x03, 0xAA, 0x7E, 0x81})}}, "Tue Jan 19 03:14:09 2038\n"},
        {"after the 2036 wrap", {{Bytes({0, 0, 0, 0x10})}}, "Thu Feb 07 06:28:32 2036\n"},
        {"3 bytes alone", {{Bytes({0x83, 0xAA, 0x7E})}}, "Operation timed out."},
        {"3 bytes, then a time", {{Bytes({0x83, 0xAA, 0x7E}), Bytes({0x83, 0xAA, 0x7E, 0x80})}}, "Thu Jan 01 00:00:00 1970\n"},
        {"no answer", {}, "Operation timed out."},
        // An answer after the time-out finds the request closed.
        {"a late answer", {{Bytes({0x83, 0xAA, 0x7E, 0x80})}, std::chrono::milliseconds(1500)}, "Operation timed out."},
    };
    std::size_t requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.Queue(c.answer);
        GetTime("127.42.0.2");
        ASSERT_TRUE(Done());
        EXPECT_EQ(Shown(), c.shown);
        ASSERT_EQ(server.Received().size(), ++requests);
        EXPECT_EQ(server.Received().back(), std::string("hello how are you") + std::string(83, '\0'));
    }
    PumpFor(std::chrono::milliseconds(1500));
    EXPECT_EQ(Shown(), "Operation timed out.");
}

// A name that names no host: the box says so, and the time shown before
// (the local time of the opening, or an earlier server's answer) goes, so
// that it cannot pass for this request's answer.
TEST_F(NetworkTime, UnknownNameShowsTheBoxAndTakesTheOldTimeAway) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    ScriptedDatagramServer server("127.42.0.7", 37);
    ASSERT_TRUE(server.Bound());
    SetZone("UTC");
    OpenTime();
    for (const bool answeredBefore : {false, true}) {
        SCOPED_TRACE(answeredBefore ? "after a server's answer" : "after the opening");
        if (answeredBefore) {
            server.Queue({{Bytes({0x83, 0xAA, 0x7E, 0x80})}});
            GetTime("127.42.0.7");
            ASSERT_TRUE(Done());
            ASSERT_EQ(Shown(), "Thu Jan 01 00:00:00 1970\n");
        }
        platform::testing::ClearMessageBoxes();
        GetTime("nowhere.test");
        ASSERT_TRUE(Done());
        const auto boxes = platform::testing::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "gethostname() : failed!");
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_EQ(boxes[0].owner, dialog);
        EXPECT_EQ(Shown(), "");
    }
}

// Only the server asked answers. A datagram to the request's port from any
// other address, or from another port of the server's, is not its answer:
// the wait goes on, for the server's own answer or the time-out.
TEST_F(NetworkTime, TakesTheAnswerOnlyFromTheServerAsked) {
    ScriptedDatagramServer server("127.42.0.30", 37);
    ASSERT_TRUE(server.Bound());
    SetZone("UTC");
    platform::testing::SetTimerScale(0.2);  // the 5-second time-out takes one
    OpenTime();
    struct Case {
        const char* what;
        const char* address;
        std::uint16_t port;
        bool serverAnswers;
        const char* shown;
    };
    const Case cases[] = {
        {"another host, then the server", "127.42.0.31", 37, true, "Fri Aug 06 09:04:00 2027\n"},
        {"another port of the server's host, then the server", "127.42.0.30", 0, true, "Fri Aug 06 09:04:00 2027\n"},
        {"another host alone", "127.42.0.31", 37, false, "Operation timed out."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The server answers a while after the stranger.
        server.Queue({c.serverAnswers ? std::vector<std::string>{Bytes({0xF0, 0, 0, 0})} : std::vector<std::string>{},
                      std::chrono::milliseconds(300)});
        const std::size_t before = server.Received().size();
        GetTime("127.42.0.30");
        ASSERT_TRUE(PumpUntil([&] { return server.Received().size() > before; }));
        const auto sender = server.Senders().back();
        // The stranger knows where the request came from and answers first.
        ASSERT_TRUE(SendDatagram(sender.address, sender.port, Bytes({0x83, 0xAA, 0x7E, 0x80}), c.address, c.port));
        ASSERT_TRUE(Done());
        EXPECT_EQ(Shown(), c.shown);
    }
}

// The server named by a name that a name server gives only late: meanwhile
// the program takes clicks and Get Time stays greyed out with the text as it
// was; the answer then goes to the address given. Closing the dialog while
// it waits ends the request: the late answer sends nothing and shows nothing.
TEST_F(NetworkTime, ALateNameServerFreezesNothing) {
    constexpr const char* kResolver = "127.13.5.53";
    NamespaceSetup net;
    net.nsswitch = "hosts: files dns\n";
    // Long enough that the resolver never gives up before the test releases the answer.
    net.resolv = std::string("nameserver ") + kResolver + "\noptions timeout:15 attempts:1\n";
    TAVRIX_IN_NETNS(net);
    ScriptedDatagramServer server("127.42.0.8", 37);
    ASSERT_TRUE(server.Bound());
    SetZone("UTC");
    ClickProbe probe;
    OpenTime();
    const std::string opening = Shown();
    {
        HeldDnsServer dns(kResolver, "127.42.0.8");
        ASSERT_TRUE(dns.Listening()) << "needs root to serve port 53";
        server.Queue({{Bytes({0x83, 0xAA, 0x7E, 0x80})}});
        GetTime("late.test");
        ASSERT_TRUE(PumpUntil([&] { return dns.Queries() > 0; })) << "no query reached the name server";
        EXPECT_TRUE(probe.ClickIsTaken());
        EXPECT_FALSE(Enabled(dialog, IDC_TIME_GET)) << "the click waited for the lookup";
        EXPECT_EQ(Shown(), opening);
        dns.Release();
        ASSERT_TRUE(Done());
        EXPECT_EQ(Shown(), "Thu Jan 01 00:00:00 1970\n");
        EXPECT_EQ(server.Received().size(), 1u);
    }
    {
        HeldDnsServer dns(kResolver, "127.42.0.8");
        ASSERT_TRUE(dns.Listening());
        GetTime("late.test");
        ASSERT_TRUE(PumpUntil([&] { return dns.Queries() > 0; }));
        CloseBox(dialog);
        EXPECT_FALSE(IsWindow(dialog));
        EXPECT_EQ(Ini("Time", "Hostname"), "late.test");
        dns.Release();
        PumpFor(1500ms);
        EXPECT_EQ(server.Received().size(), 1u) << "a request went out for a closed dialog";
        EXPECT_TRUE(platform::testing::MessageBoxes().empty());
    }
    OpenTime();
    EXPECT_EQ(Text(dialog, IDC_TIME_HOST), "late.test");
    EXPECT_TRUE(Enabled(dialog, IDC_TIME_GET));
}
