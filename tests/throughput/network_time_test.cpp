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
    void OpenTime() { Open(shell::Tool::NetworkTime, IDD_TIME, throughput::NetworkTimeProc); }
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

TEST_F(NetworkTime, UnknownNameShowsTheBoxAndLeavesTheTextAlone) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    OpenTime();
    const std::string local = Shown();
    GetTime("nowhere.test");
    ASSERT_TRUE(Done());
    const auto boxes = platform::testing::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "gethostname() : failed!");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].owner, dialog);
    EXPECT_EQ(Shown(), local);
}

// Cancel (and Esc, which is Cancel) ends the dialog whatever it waits for,
// and keeps the server and the place.
TEST_F(NetworkTime, CancelWhileWaitingSavesAndCloses) {
    ScriptedDatagramServer server("127.42.0.3", 37);
    ASSERT_TRUE(server.Bound());
    for (const int key : {0, static_cast<int>(Qt::Key_Escape)}) {
        OpenTime();
        RECT r{};
        GetWindowRect(dialog, &r);
        const int width = r.right - r.left, height = r.bottom - r.top;
        MoveWindow(dialog, 300, 200, width + 50, height + 50, FALSE);
        GetTime("127.42.0.3");
        ASSERT_FALSE(Enabled(dialog, IDC_TIME_GET));
        if (key)
            PressKey(dialog, IDC_TIME_HOST, key);
        else
            Click(dialog, IDCANCEL);
        PumpFor(std::chrono::milliseconds(20));
        EXPECT_FALSE(IsWindow(dialog));
        EXPECT_EQ(shell::ToolSlot(shell::Tool::NetworkTime), 0u);
        OpenTime();
        EXPECT_EQ(Text(dialog, IDC_TIME_HOST), "127.42.0.3");
        GetWindowRect(dialog, &r);
        EXPECT_EQ(r.left, 300);
        EXPECT_EQ(r.top, 200);
        EXPECT_EQ(r.right - r.left, width) << "the template's size, whatever was saved";
        DestroyWindow(dialog);
    }
}
