// SPDX-License-Identifier: GPL-3.0-or-later
// Speed Check, Network Time and the speed-check server against peers that
// misbehave: servers that reset mid-stream, never speak, trickle, flood or
// send garbage; a time server that answers with datagrams that hold no time,
// and very many of them; clients of port 19 that read a byte a second or
// reset. While each misbehaves, a click on another window is taken at once,
// memory stays bounded, and each run ends with the text that says how.
// Loopback addresses of their own (127.81.x.y).
#include <cmath>
#include <cstdint>

#include "platform/sockets.h"
#include "platform/testing.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "tests/clients/client_test.h"
#include "tests/support/datagram_server.h"
#include "tests/support/netns.h"
#include "tests/support/scripted_server.h"
#include "tests/support/star_reader.h"
#include "tests/throughput/throughput_test.h"
#include "throughput/network_time.h"
#include "throughput/speed_check.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;
using namespace std::chrono_literals;

namespace {

class HostilePeers : public ClientTest {};

// Bytes no protocol allows.
const std::string kGarbage = "\x1B[2J\xFF\xFE\x80\x7F|\r|\x01\x02";

}  // namespace

// The readout counts what comes and nothing else: no rate beyond what the
// server sent, none below zero, and none at all from a server that is silent.
TEST_F(HostilePeers, SpeedCheckAgainstServersThatMisbehave) {
    struct Case {
        const char* what;
        hostile::Script peer;
        bool waitsForUser;  // the measurement has no end of its own: Stop ends it
    };
    std::atomic<std::uint64_t> sent{0};
    const Case cases[] = {
        {"resets mid-stream", hostile::ResetsAfter(std::string(200'000, '*')), false},
        {"never speaks", hostile::NeverSpeaks(), true},
        {"a byte a second", hostile::OneByteASecond("***"), false},
        {"floods", hostile::Floods(std::string(65536, '*'), 5s, sent), false},
        {"garbage", hostile::Answers(kGarbage), false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string address = "127.81.1." + std::to_string(i + 1);
        ScriptedServer server(address, throughput::kChargenPort, c.peer);
        ASSERT_TRUE(server.Listening()) << "needs root (or cap_net_bind_service) to serve port 19";
        Open(IDD_SPEED, throughput::SpeedCheckProc);
        ClickProbe probe;
        const std::size_t memory = ResidentBytes();
        TypeText(dialog, IDC_SPEED_HOST, address);
        Click(dialog, IDC_SPEED_START);
        ASSERT_TRUE(PumpUntil([&] { return Text(dialog, IDC_STATUS) == "Connected." || Enabled(dialog, IDC_SPEED_START); }))
            << Text(dialog, IDC_STATUS);
        EXPECT_TRUE(probe.ClickIsTaken()) << "the click waited";
        if (c.waitsForUser) {
            // A tick comes, and says that nothing came.
            EXPECT_TRUE(PumpUntil([&] { return Text(dialog, IDC_SPEED_RATE) == "0.00 KB/sec"; }, 10s))
                << Text(dialog, IDC_SPEED_RATE);
            EXPECT_EQ(Text(dialog, IDC_STATUS), "Connected.");
            Click(dialog, IDC_SPEED_STOP);
            EXPECT_TRUE(server.WaitFinished(1)) << "Stop did not end the connection";
        } else {
            ASSERT_TRUE(PumpUntil([&] { return Enabled(dialog, IDC_SPEED_START); }, 30s)) << Text(dialog, IDC_STATUS);
        }
        EXPECT_EQ(Text(dialog, IDC_STATUS), "Connection closed.");
        EXPECT_FALSE(Enabled(dialog, IDC_SPEED_STOP));
        const std::string readout = Text(dialog, IDC_SPEED_RATE);
        if (!readout.empty()) {
            const double rate = Rate(readout);
            const double most = static_cast<double>(sent.load() + 200'000) / 2048.0;
            EXPECT_TRUE(rate >= 0 && std::isfinite(rate) && rate <= most) << readout;
        }
        EXPECT_TRUE(ResidentGrowthWithin(memory, 64u << 20)) << ResidentBytes() << "memory grew with what the server sent";
        DestroyWindow(dialog);
        PumpFor(10ms);
    }
    EXPECT_GT(sent.load(), 0u);
}

// Datagrams that hold no time are not the answer, however many come; a
// datagram far longer than a time gives its first four bytes.
TEST_F(HostilePeers, NetworkTimeAgainstDatagramsThatHoldNoTime) {
    ScriptedDatagramServer server("127.81.2.1", throughput::kTimePort);
    ASSERT_TRUE(server.Bound());
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    platform::testing::SetTimerScale(0.4);  // the 5-second time-out takes two
    Open(IDD_TIME, throughput::NetworkTimeProc);
    ClickProbe probe;
    std::vector<std::string> many;
    for (int i = 0; i < 5000; ++i) many.push_back(i % 2 ? kGarbage.substr(0, static_cast<std::size_t>(i % 4)) : "");
    std::string huge(65507, '\xFF');
    huge.replace(0, 4, "\x83\xAA\x7E\x80");
    struct Case {
        const char* what;
        ScriptedDatagramServer::Answer answer;
        const char* shown;
    };
    const Case cases[] = {
        {"thousands of empty and short datagrams", {many}, "Operation timed out."},
        {"the largest datagram there is", {{huge}}, "Thu Jan 01 00:00:00 1970\n"},
        {"garbage of four bytes is a time", {{"\xFF\xFE\x80\x7F"}}, "Wed Feb 06 03:11:59 2036\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t memory = ResidentBytes();
        server.Queue(c.answer);
        TypeText(dialog, IDC_TIME_HOST, "127.81.2.1");
        Click(dialog, IDC_TIME_GET);
        EXPECT_TRUE(probe.ClickIsTaken()) << "the click waited";
        ASSERT_TRUE(PumpUntil([&] { return Enabled(dialog, IDC_TIME_GET); }));
        EXPECT_EQ(Text(dialog, IDC_TIME_TEXT), c.shown);
        EXPECT_TRUE(ResidentGrowthWithin(memory, 64u << 20)) << ResidentBytes();
    }
}

namespace {

NamespaceSetup ServerNet() {
    NamespaceSetup net;
    net.hosts = HostsNaming("127.81.3.1");
    return net;
}

}  // namespace

// Clients of our own server that misbehave: one that reads a byte a second
// keeps the sender waiting but never the window; one that resets mid-stream
// ends its transfer and leaves the server free for the next.
TEST_F(HostilePeers, SpeedServerAgainstClientsThatMisbehave) {
    TAVRIX_IN_NETNS(ServerNet());
    MainUnderTest main;
    ClickProbe probe;
    {
        StarReader slow("127.81.3.1", "127.81.3.7");
        slow.SetPace(1);
        ASSERT_TRUE(PumpUntil([&] { return IsWindow(throughput::SpeedServerDialog()); }));
        const HWND window = throughput::SpeedServerDialog();
        EXPECT_TRUE(probe.ClickIsTaken()) << "the click waited";
        // A second client while the first holds the server is let go at once.
        StarReader second("127.81.3.1", "127.81.3.8");
        ASSERT_TRUE(PumpUntil([&] { return second.Ended(); }));
        EXPECT_EQ(second.Bytes(), 0u);
        EXPECT_FALSE(slow.Ended());
        CloseBox(window);
        EXPECT_FALSE(IsWindow(window));
        ASSERT_TRUE(PumpUntil([] { return !throughput::SpeedServerBusy(); })) << "closing the window left the sender waiting";
        // What was sent before the close still drains; then the end comes.
        slow.SetPace(0);
        ASSERT_TRUE(PumpUntil([&] { return slow.Ended(); }));
        EXPECT_TRUE(slow.OnlyStars());
    }
    ASSERT_TRUE(PumpUntil([] { return !throughput::SpeedServerBusy(); }));

    {
        StarReader resetting("127.81.3.1", "127.81.3.9");
        ASSERT_TRUE(PumpUntil([&] { return resetting.Bytes() > 100'000; }));
        resetting.Pause(true);
        PumpFor(100ms);
        resetting.Reset();
    }
    ASSERT_TRUE(PumpUntil([] { return !throughput::SpeedServerBusy() && !IsWindow(throughput::SpeedServerDialog()); }))
        << "the reset left the server busy";
    EXPECT_TRUE(probe.ClickIsTaken()) << "the click waited";

    StarReader next("127.81.3.1", "127.81.3.10");
    ASSERT_TRUE(PumpUntil([&] { return next.Bytes() > 100'000; })) << "the server did not take the next client";
    EXPECT_EQ(Text(throughput::SpeedServerDialog(), IDC_STATUS), "Incoming connection from: 127.81.3.10");
    next.Close();
    ASSERT_TRUE(PumpUntil([] { return !IsWindow(throughput::SpeedServerDialog()); }));
    main.Close();
}
