// SPDX-License-Identifier: GPL-3.0-or-later
// Whatever way the program is ended, every tool still open keeps what was
// typed into it: File, Close; the main window's close box; SIGTERM (logout),
// SIGHUP (the terminal went) and SIGINT (Ctrl+C). Each way runs in a process
// of its own, as a signal's handler is taken back once it has run.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <signal.h>
#include <unistd.h>

#include "platform/profile.h"
#include "platform/system.h"
#include "platform/testing.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "tests/support/netns.h"
#include "tests/support/pump.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

enum class Ending { FileClose, CloseBox, Sigterm, Sighup, Sigint };

std::string Ini(const char* section, const char* key) {
    char value[256] = {};
    GetPrivateProfileStringA(section, key, "(missing)", value, sizeof value, SettingsFile().c_str());
    return value;
}

// The File menu's Close, as the user picks it.
void PickFileClose(HWND main) {
    QMenuBar* bar = Frame(main)->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    for (QAction* top : bar->actions()) {
        if (top->text().remove('&') != "File" || !top->menu()) continue;
        for (QAction* item : top->menu()->actions()) {
            if (item->text().remove('&') == "Close") {
                item->trigger();
                return;
            }
        }
    }
    FAIL() << "no File, Close in the menu";
}

HWND OpenTool(HWND main, int command, int tool) {
    SendMessageA(main, WM_COMMAND, static_cast<WPARAM>(command), 0);
    return shell::ToolSlot(tool);
}

class ProgramEnd : public ::testing::TestWithParam<Ending> {};

}  // namespace

TEST_P(ProgramEnd, EveryOpenToolKeepsWhatWasTypedIntoIt) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    std::remove(SettingsFile().c_str());
    HWND main = OpenMain();
    // As the program's entry point asks for it.
    PostMessageOnTerminate(main, WM_CLOSE);
    const HWND scanner = OpenTool(main, IDC_SCANNER, IDD_SCANNER);
    const HWND time = OpenTool(main, IDC_TIME, IDD_TIME);
    const HWND speed = OpenTool(main, IDM_SPEEDCHECK, IDD_SPEED);
    const HWND listener = OpenTool(main, IDC_LISTENER, IDD_LISTENER);
    const HWND winsock = OpenTool(main, IDC_WINSOCK, IDD_WINSOCK);
    ASSERT_TRUE(IsWindow(scanner) && IsWindow(time) && IsWindow(speed) && IsWindow(listener) && IsWindow(winsock));
    TypeText(scanner, IDC_SCAN_TARGET, "scan-target.test");
    TypeText(time, IDC_TIME_HOST, "time-server.test");
    TypeText(speed, IDC_SPEED_HOST, "speed-server.test");
    TypeText(listener, IDC_LISTEN_PORT, "4321");
    RECT r{};
    GetWindowRect(scanner, &r);
    MoveWindow(scanner, 333, 222, r.right - r.left, r.bottom - r.top, TRUE);
    PumpFor(50ms);

    switch (GetParam()) {
    case Ending::FileClose: PickFileClose(main); break;
    case Ending::CloseBox: CloseBox(main); break;
    case Ending::Sigterm: ASSERT_EQ(::kill(::getpid(), SIGTERM), 0); break;
    case Ending::Sighup: ASSERT_EQ(::kill(::getpid(), SIGHUP), 0); break;
    case Ending::Sigint: ASSERT_EQ(::kill(::getpid(), SIGINT), 0); break;
    }
    ASSERT_TRUE(PumpUntil([] { return QuitSeen(); }));
    for (const HWND w : {main, scanner, time, speed, listener, winsock}) EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(Ini("Scanner", "Hostname"), "scan-target.test");
    EXPECT_EQ(Ini("Scanner", "Left"), "333");
    EXPECT_EQ(Ini("Scanner", "Top"), "222");
    EXPECT_EQ(Ini("Time", "Hostname"), "time-server.test");
    EXPECT_EQ(Ini("Speed", "Hostname"), "speed-server.test");
    EXPECT_EQ(Ini("Listener", "Port"), "4321");
    EXPECT_EQ(Ini("Tavrix", "Left"), "140");
    EXPECT_TRUE(platform::testing::MessageBoxes().empty()) << platform::testing::MessageBoxes()[0].text;
    for (const int tool : {IDD_RESOLVER, IDD_TRACEROUTE, IDD_PING, IDD_WINSOCK, IDD_TIME, IDD_FINGER, IDD_WHOIS,
                           IDD_SCANNER, IDD_LISTENER, IDD_MAILCHECK, IDD_CONNECT, IDD_SPEED})
        EXPECT_EQ(shell::ToolSlot(tool), 0u) << tool;
}

std::string EndingName(const ::testing::TestParamInfo<Ending>& info) {
    static constexpr const char* kNames[] = {"FileClose", "CloseBox", "Sigterm", "Sighup", "Sigint"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Ways, ProgramEnd,
                         ::testing::Values(Ending::FileClose, Ending::CloseBox, Ending::Sigterm, Ending::Sighup,
                                           Ending::Sigint),
                         EndingName);

// The settings file cannot be written: one box says so, not one per window.
TEST(ProgramEndFault, AFailedSaveIsToldOnce) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    HWND main = OpenMain();
    OpenTool(main, IDC_SCANNER, IDD_SCANNER);
    OpenTool(main, IDC_TIME, IDD_TIME);
    OpenTool(main, IDC_LISTENER, IDD_LISTENER);
    // A folder where the file should be: no save can replace it.
    std::remove(SettingsFile().c_str());
    ASSERT_EQ(0, Sh("mkdir -p '" + SettingsFile() + "/x'"));
    platform::testing::ClearMessageBoxes();
    SendMessageA(main, WM_COMMAND, IDM_FILE_CLOSE, 0);
    ASSERT_TRUE(PumpUntil([] { return QuitSeen(); }));
    const auto boxes = platform::testing::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text.rfind("The settings were not saved", 0), 0u) << boxes[0].text;
    ASSERT_EQ(0, Sh("rm -rf '" + SettingsFile() + "'"));
}
