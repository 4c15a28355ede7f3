// SPDX-License-Identifier: GPL-3.0-or-later
// Speed Check against our own server (the main window of the same process,
// inside a namespace of its own), against xinetd's character generator, and
// against no server at all (127.41.0.x).
#include <QLabel>

#include <cstdint>

#include "platform/profile.h"
#include "platform/sockets.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "tests/clients/client_test.h"
#include "tests/support/daemons.h"
#include "tests/support/datagram_server.h"
#include "tests/support/netns.h"
#include "tests/support/star_reader.h"
#include "tests/throughput/throughput_test.h"
#include "throughput/speed_check.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

class SpeedCheck : public ClientTest {
protected:
    // As the main window opens it, without the main window.
    void OpenAlone() { Open(IDD_SPEED, throughput::SpeedCheckProc); }
    void OpenFrom(HWND main) {
        SendMessageA(main, WM_COMMAND, IDM_SPEEDCHECK, 0);
        dialog = shell::ToolSlot(IDD_SPEED);
        ASSERT_TRUE(IsWindow(dialog));
    }
    void Start(const std::string& host) {
        TypeText(dialog, IDC_SPEED_HOST, host);
        Click(dialog, IDC_SPEED_START);
    }
    std::string Readout() const { return Text(dialog, IDC_SPEED_RATE); }
    bool Idle() const { return Enabled(dialog, IDC_SPEED_START) && !Enabled(dialog, IDC_SPEED_STOP); }
    bool Measuring() const { return !Enabled(dialog, IDC_SPEED_START) && Enabled(dialog, IDC_SPEED_STOP); }
    // Waits for a tick that shows a rate above zero.
    bool RateShown() {
        return PumpUntil([&] { return Rate(Readout()) > 0; }, std::chrono::seconds(8));
    }
};

}  // namespace

TEST(SpeedCheckRate, EveryTwoKilobytesOfAPeriodAddOne) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {2'048'000, "1000.00 KB/sec"},
        {1023, "0.50 KB/sec"},
        {0, "0.00 KB/sec"},
        // More than a 32-bit count holds: a fast link brings this in 2 seconds.
        {5 * (std::int64_t{1} << 31), "5242880.00 KB/sec"},
        {(std::int64_t{1} << 31) + 2048, "1048577.00 KB/sec"},
    };
    for (const Case& c : cases) EXPECT_EQ(throughput::RateText(c.bytes), c.text) << c.bytes;
}

TEST_F(SpeedCheck, MeasuresOurOwnServerUntilStopOrTheFarEndCloses) {
    NamespaceSetup net;
    net.hosts = HostsNaming("127.41.0.1", "127.41.0.1 speed.test\n");
    TAVRIX_IN_NETNS(net);
    MainUnderTest main;
    OpenFrom(main);
    EXPECT_EQ(Readout(), "0 KB/sec");
    EXPECT_TRUE(Idle());

    struct Case {
        const char* host;
        std::vector<std::string> statuses;
    };
    const Case cases[] = {
        // A dotted address goes straight on to the connection.
        {"127.41.0.1", {"Looking up host...", "Connecting...", "Connected."}},
        {"speed.test", {"Looking up host...", "Connecting...", "Connected."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        log.Clear();
        Start(c.host);
        ASSERT_TRUE(PumpUntil([&] { return Status() == "Connected."; }));
        EXPECT_EQ(log.Of(dialog, IDC_STATUS), c.statuses);
        EXPECT_TRUE(Measuring());
        SetDlgItemTextA(dialog, IDC_SPEED_RATE, "");
        ASSERT_TRUE(RateShown());
        // Stop: no more ticks, and the readout keeps the last rate.
        Click(dialog, IDC_SPEED_STOP);
        EXPECT_EQ(Status(), "Connection closed.");
        EXPECT_TRUE(Idle());
        const std::string last = Readout();
        ASSERT_TRUE(PumpUntil([] { return !throughput::SpeedServerBusy(); }));
        PumpFor(std::chrono::milliseconds(2500));
        EXPECT_EQ(Readout(), last);
    }

    // A server busy with another client lets this one go at once.
    {
        StarReader other("127.41.0.1", "127.41.0.9");
        ASSERT_TRUE(PumpUntil([&] { return other.Bytes() > 0; }));
        const std::string readout = Readout();
        log.Clear();
        Start("127.41.0.1");
        ASSERT_TRUE(PumpUntil([&] { return Status() == "Connection closed."; }));
        EXPECT_EQ(log.Of(dialog, IDC_STATUS),
                  (std::vector<std::string>{"Looking up host...", "Connecting...", "Connected.", "Connection closed."}));
        EXPECT_TRUE(Idle());
        EXPECT_EQ(Readout(), readout);
        EXPECT_FALSE(other.Ended());
    }
    ASSERT_TRUE(PumpUntil([] { return !throughput::SpeedServerBusy(); }));

    // The server's operator closing its window ends the measurement here.
    Start("127.41.0.1");
    ASSERT_TRUE(PumpUntil([&] { return IsWindow(throughput::SpeedServerDialog()) && Status() == "Connected."; }));
    CloseBox(throughput::SpeedServerDialog());
    ASSERT_TRUE(PumpUntil([&] { return Status() == "Connection closed."; }));
    EXPECT_TRUE(Idle());

    CloseBox(dialog);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(shell::ToolSlot(IDD_SPEED), 0u);
    char host[100];
    GetPrivateProfileStringA("Speed", "Hostname", "(missing)", host, sizeof host, SettingsFile().c_str());
    EXPECT_STREQ(host, "127.41.0.1");
    main.Close();
}

TEST_F(SpeedCheck, MeasuresXinetdsCharacterGenerator) {
    if (const std::string why = DaemonUnavailable("xinetd"); !why.empty()) GTEST_SKIP() << why;
    Xinetd daemon(XinetdInternal("chargen", "tcp", "127.41.0.2", 19), "127.41.0.2", 19);
    ASSERT_TRUE(daemon.Ready());
    OpenAlone();
    Start("127.41.0.2");
    ASSERT_TRUE(PumpUntil([&] { return Status() == "Connected."; }));
    ASSERT_TRUE(RateShown()) << Readout();
    Click(dialog, IDC_SPEED_STOP);
    EXPECT_EQ(Status(), "Connection closed.");
    EXPECT_TRUE(Idle());
}

TEST_F(SpeedCheck, RefusalsShowTheirReasonAndGiveStartBack) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    OpenAlone();
    struct Case {
        const char* host;
        const char* status;
    };
    const Case cases[] = {
        {"127.41.0.3", "Connection refused."},
        {"nowhere.test", "Host not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // The rate an earlier measurement left.
        SetDlgItemTextA(dialog, IDC_SPEED_RATE, "2048.00 KB/sec");
        Start(c.host);
        ASSERT_TRUE(PumpUntil([&] { return Status() == c.status; })) << Status();
        EXPECT_TRUE(Idle());
        EXPECT_EQ(Readout(), "") << "a failed Start measured nothing";
    }
}

// The readout shows its whole text, number and unit, up to 100 GB/s (one
// period of 2 seconds bringing 200 GB).
TEST_F(SpeedCheck, ReadoutShowsRatesUpTo100GBPerSecondWhole) {
    OpenAlone();
    auto* readout = qobject_cast<QLabel*>(Widget(dialog, IDC_SPEED_RATE));
    ASSERT_NE(readout, nullptr);
    for (const std::int64_t bytes : {std::int64_t{0}, std::int64_t{2'500'000'000}, std::int64_t{10'000'000'000},
                                     std::int64_t{200} << 30}) {
        const std::string text = throughput::RateText(bytes);
        SCOPED_TRACE(text);
        // As the tick puts it there.
        SetDlgItemTextA(dialog, IDC_SPEED_RATE, text.c_str());
        EXPECT_EQ(Readout(), text);
        EXPECT_TRUE(ShowsWhole(dialog, IDC_SPEED_RATE));
    }
    EXPECT_EQ(throughput::RateText(std::int64_t{200} << 30), "104857600.00 KB/sec");
}

// A name whose lookup waits on a resolver that never answers: Stop gives the
// lookup up, and its answer, when it comes, changes nothing.
TEST_F(SpeedCheck, StopDuringTheLookupIgnoresItsLateAnswer) {
    NamespaceSetup net;
    net.nsswitch = "hosts: files dns\n";
    net.resolv = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
    TAVRIX_IN_NETNS(net);
    // The namespace's resolver: it takes every question and answers none.
    ScriptedDatagramServer silent("127.0.0.1", 53);
    ASSERT_TRUE(silent.Bound());
    OpenAlone();
    Start("slow.test");
    EXPECT_EQ(Status(), "Looking up host...");
    Click(dialog, IDC_SPEED_STOP);
    EXPECT_EQ(Status(), "Connection closed.");
    PumpFor(std::chrono::seconds(3));
    EXPECT_EQ(Status(), "Connection closed.");
    EXPECT_TRUE(Idle());
    // Left alone, the same lookup does end, with its error.
    Start("slow.test");
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
    EXPECT_NE(Status(), "Looking up host...");
    EXPECT_NE(Status(), "Connection closed.");
    EXPECT_FALSE(silent.Received().empty()) << "the lookup asked the namespace's resolver";
}
