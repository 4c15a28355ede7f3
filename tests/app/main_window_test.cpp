// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as a user meets it: where it opens, what it shows, what it
// remembers, and how its commands open tools.
#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include <signal.h>
#include <unistd.h>

#include "app/main_window.h"
#include "platform/profile.h"
#include "platform/sockets.h"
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

int IniInt(const char* section, const char* key) {
    return static_cast<int>(GetPrivateProfileIntA(section, key, -99999, SettingsFile().c_str()));
}

}  // namespace

// The main window looks its own name up as soon as it opens, so every test of
// it runs in a namespace whose hosts file is the only source of names.
TEST(MainWindow, FirstStartOpensAt140By100AndClosingSavesItsPlace) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    std::remove(SettingsFile().c_str());
    HWND main = OpenMain();
    RECT r{};
    GetWindowRect(main, &r);
    EXPECT_EQ(r.left, 140);
    EXPECT_EQ(r.top, 100);
    EXPECT_GT(r.right - r.left, 300);  // the template's size, not the 450 x 300 default
    char title[64];
    GetWindowTextA(main, title, sizeof title);
    EXPECT_STREQ(title, "Tavrix");
    CloseMain(main);
    EXPECT_EQ(IniInt("Tavrix", "Left"), 140);
    EXPECT_EQ(IniInt("Tavrix", "Top"), 100);
    EXPECT_EQ(IniInt("Tavrix", "Width"), r.right - r.left);
    EXPECT_EQ(IniInt("Tavrix", "Port"), 0);
    char host[64] = "x";
    GetPrivateProfileStringA("Tavrix", "Hostname", "missing", host, sizeof host, SettingsFile().c_str());
    EXPECT_STREQ(host, "");
}

// A window left beyond x = 2000 comes back at 200, 100; one at 2000 is
// stored where it is.
TEST(MainWindow, ClosingFarRightIsStoredAt200By100) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    struct Case {
        int left, top, storedLeft, storedTop;
    };
    for (const Case c : {Case{2001, 300, 200, 100}, Case{2000, 300, 2000, 300}, Case{-5, -7, -5, -7}}) {
        SCOPED_TRACE(c.left);
        HWND main = OpenMain();
        RECT r{};
        GetWindowRect(main, &r);
        const int width = r.right - r.left;
        MoveWindow(main, c.left, c.top, width, r.bottom - r.top, TRUE);
        CloseMain(main);
        EXPECT_EQ(IniInt("Tavrix", "Left"), c.storedLeft);
        EXPECT_EQ(IniInt("Tavrix", "Top"), c.storedTop);
        // The next start opens where it was stored, its title bar within
        // reach: on the test's screen, narrower than 2000 pixels, the one
        // stored at 2000 comes back to the screen's right edge.
        HWND again = OpenMain();
        GetWindowRect(again, &r);
        const int screen = GetSystemMetrics(SM_CXSCREEN);
        EXPECT_EQ(r.left, c.storedLeft < screen ? c.storedLeft : screen - width);
        EXPECT_EQ(r.top, c.storedTop);
        CloseMain(again);
    }
}

TEST(MainWindow, ShowsHostNameAddressAndAssignedName) {
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost\n10.77.0.9 assigned-name.test " + LocalHostname() + "\n";
    TAVRIX_IN_NETNS(net);
    HWND main = OpenMain();
    ASSERT_TRUE(PumpUntil([&] { return Text(main, IDC_ASSIGNED_HOSTNAME) != ""; }));
    EXPECT_EQ(Text(main, IDC_LOCAL_HOSTNAME), LocalHostname());
    EXPECT_EQ(Text(main, IDC_LOCAL_IP), "10.77.0.9");
    EXPECT_EQ(Text(main, IDC_ASSIGNED_HOSTNAME), "assigned-name.test");

    // Refresh blanks the three fields, then fills them again.
    SendMessageA(main, WM_COMMAND, IDM_REFRESH, 0);
    EXPECT_EQ(Text(main, IDC_LOCAL_HOSTNAME), "");
    EXPECT_EQ(Text(main, IDC_LOCAL_IP), "");
    EXPECT_EQ(Text(main, IDC_ASSIGNED_HOSTNAME), "");
    ASSERT_TRUE(PumpUntil([&] { return Text(main, IDC_ASSIGNED_HOSTNAME) != ""; }));
    EXPECT_EQ(Text(main, IDC_LOCAL_IP), "10.77.0.9");
    CloseMain(main);
}

TEST(MainWindow, UnresolvableHostNameAsksAreYouOnline) {
    NamespaceSetup net;  // the hosts file knows only localhost
    TAVRIX_IN_NETNS(net);
    HWND main = OpenMain();
    ASSERT_TRUE(PumpUntil([&] { return Text(main, IDC_LOCAL_IP) != ""; }));
    EXPECT_EQ(Text(main, IDC_LOCAL_IP), "Are you online?");
    EXPECT_EQ(Text(main, IDC_LOCAL_HOSTNAME), LocalHostname());
    PumpFor(300ms);
    EXPECT_EQ(Text(main, IDC_ASSIGNED_HOSTNAME), "");
    char title[64];
    GetWindowTextA(main, title, sizeof title);
    EXPECT_STREQ(title, "Tavrix");
    CloseMain(main);
}

TEST(MainWindow, ToolCommandTwiceYieldsOneDialogAndReopensAfterClose) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    HWND main = OpenMain();
    Click(main, IDC_HOSTLOOKUP);
    HWND first = shell::ToolSlot(IDD_RESOLVER);
    ASSERT_NE(first, 0u);
    // The menu item is the same command: it brings the same dialog forward.
    ShowWindow(first, SW_MINIMIZE);
    SendMessageA(main, WM_COMMAND, IDC_HOSTLOOKUP, 0);
    EXPECT_EQ(shell::ToolSlot(IDD_RESOLVER), first);
    EXPECT_FALSE(IsIconic(first));
    CloseBox(first);
    PumpFor(50ms);
    EXPECT_EQ(shell::ToolSlot(IDD_RESOLVER), 0u);
    Click(main, IDC_HOSTLOOKUP);
    HWND second = shell::ToolSlot(IDD_RESOLVER);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    // Closing the main window takes its tools with it, each keeping what was
    // typed into it.
    std::remove(SettingsFile().c_str());
    TypeText(second, IDC_RESOLVER_HOST, "kept.test");
    CloseMain(main);
    EXPECT_FALSE(IsWindow(second));
    EXPECT_EQ(shell::ToolSlot(IDD_RESOLVER), 0u);
    char host[64];
    GetPrivateProfileStringA("DNS Lookup", "Hostname", "none", host, sizeof host, SettingsFile().c_str());
    EXPECT_STREQ(host, "kept.test");
}

// Logout sends SIGTERM: the program closes as "Close" would, and keeps its
// place in the settings file.
TEST(MainWindow, TerminateSignalClosesItAsCloseDoes) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    std::remove(SettingsFile().c_str());
    HWND main = OpenMain();
    PostMessageOnTerminate(main, WM_CLOSE);
    RECT r{};
    GetWindowRect(main, &r);
    MoveWindow(main, 321, 123, r.right - r.left, r.bottom - r.top, TRUE);
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    EXPECT_TRUE(PumpUntil([] { return QuitSeen(); }));
    EXPECT_FALSE(IsWindow(main));
    EXPECT_EQ(IniInt("Tavrix", "Left"), 321);
    EXPECT_EQ(IniInt("Tavrix", "Top"), 123);
}

// A tool's error box holds back that tool only: the main window and the other
// tools go on answering the mouse while it stands.
TEST(MainWindow, AToolsErrorBoxHoldsBackThatToolOnly) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    HWND main = OpenMain();
    MouseClick(main, IDC_HOSTLOOKUP);
    MouseClick(main, IDC_FINGER);
    const HWND resolver = shell::ToolSlot(IDD_RESOLVER);
    const HWND finger = shell::ToolSlot(IDD_FINGER);
    ASSERT_NE(resolver, 0u);
    ASSERT_NE(finger, 0u);
    platform::testing::SetAutoDismissMessageBoxes(false);
    // What the user does while the box stands runs inside the box's loop.
    bool boxSeen = false, resolverStayed = false;
    std::string fingerStatus;
    HWND whois = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* box = OpenMessageBox();
        if (!box || boxSeen) return;
        boxSeen = true;
        MouseClick(finger, IDC_FINGER_GO);
        fingerStatus = Text(finger, IDC_STATUS);
        MouseClick(main, IDC_WHOIS);
        whois = shell::ToolSlot(IDD_WHOIS);
        MouseClick(resolver, IDC_CLOSE);
        resolverStayed = IsWindow(resolver);
        PressOk(box);
    });
    user.start(10);
    TypeText(resolver, IDC_RESOLVER_HOST, "no-such-host.test");
    MouseClick(resolver, IDC_RESOLVER_RESOLVE);
    EXPECT_TRUE(PumpUntil([&] { return boxSeen && !OpenMessageBox(); }));
    user.stop();
    platform::testing::SetAutoDismissMessageBoxes(true);
    EXPECT_EQ(fingerStatus, "Looking up host...") << "the other tool took the click";
    EXPECT_NE(whois, 0u) << "the main window took the click";
    EXPECT_TRUE(resolverStayed) << "the box's own tool is held back";
    EXPECT_TRUE(Enabled(resolver, IDC_RESOLVER_RESOLVE));
    CloseMain(main);
}
