// SPDX-License-Identifier: GPL-3.0-or-later
// What is left of a window once it is gone: nothing. Tools opened and closed
// again and again by every way a user closes them, boxes, and the server
// window of connection after connection leave the program with as many
// windows and widgets as it had before, whatever destroyed them (a click, a
// key, or a message from the network).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "tests/support/netns.h"
#include "tests/support/star_reader.h"
#include "tests/throughput/throughput_test.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

constexpr const char* kServer = "127.41.0.1";

NamespaceSetup Net() {
    NamespaceSetup net;
    net.hosts = HostsNaming(kServer);
    return net;
}

// Windows (hidden ones too) and widgets that still exist.
struct Census {
    qsizetype windows = 0;
    qsizetype widgets = 0;
    bool operator==(const Census&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Census& c) {
    return out << c.windows << " windows, " << c.widgets << " widgets";
}

Census Count() {
    PumpFor(std::chrono::milliseconds(30));
    return {QApplication::topLevelWidgets().size(), QApplication::allWidgets().size()};
}

// A way of closing a tool, as a user does it.
struct Closer {
    const char* name;
    std::function<void(HWND)> close;
};

const Closer kCloseBox{"close box", [](HWND tool) { CloseBox(tool); }};
const Closer kEsc{"Esc", [](HWND tool) { PressKeyIn(tool, Qt::Key_Escape); }};
Closer Button(const char* name, int id) {
    return {name, [id](HWND tool) { MouseClick(tool, id); }};
}

// Each tool as the main window opens it (its button, or its menu item), and
// the ways it closes.
struct ToolCase {
    const char* name;
    int command;
    int slot;
    std::vector<Closer> closers;
};

const std::vector<ToolCase>& Tools() {
    static const std::vector<ToolCase> tools = {
        {"Resolver", IDC_HOSTLOOKUP, IDD_RESOLVER, {kCloseBox, Button("Close button", IDC_CLOSE)}},
        {"Ping", IDC_PING, IDD_PING, {kCloseBox}},
        {"Traceroute", IDC_TRACEROUTE, IDD_TRACEROUTE, {kCloseBox}},
        {"Winsock Info", IDC_WINSOCK, IDD_WINSOCK, {kCloseBox, Button("Close button", IDC_CLOSE)}},
        {"Network Time", IDC_TIME, IDD_TIME, {kCloseBox, kEsc, Button("Cancel button", IDCANCEL)}},
        {"Finger", IDC_FINGER, IDD_FINGER, {kCloseBox}},
        {"Whois", IDC_WHOIS, IDD_WHOIS, {kCloseBox}},
        {"Scanner", IDC_SCANNER, IDD_SCANNER, {kCloseBox}},
        {"Listener", IDC_LISTENER, IDD_LISTENER, {kCloseBox}},
        {"Mail Check", IDC_MAILCHECK, IDD_MAILCHECK, {kCloseBox}},
        {"Raw Connect", IDC_CONNECT, IDD_CONNECT, {kCloseBox}},
        {"Speed Check", IDM_SPEEDCHECK, IDD_SPEED, {kCloseBox}},
    };
    return tools;
}

HWND OpenTool(HWND main, const ToolCase& t) {
    if (GetDlgItem(main, t.command))
        MouseClick(main, t.command);
    else
        SendMessageA(main, WM_COMMAND, static_cast<WPARAM>(t.command), 0);  // a menu item
    return shell::ToolSlot(t.slot);
}

// The main window's "File", "Close", chosen from its menu.
void ChooseFileClose(HWND main) {
    auto* bar = Frame(main)->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    for (QAction* menu : bar->actions())
        if (menu->text() == "File")
            for (QAction* item : menu->menu()->actions())
                if (item->text() == "Close") return item->trigger();
    FAIL() << "no File, Close";
}

constexpr int kRounds = 12;

}  // namespace

// Every tool, closed every way it can be, again and again: once the first
// round has made what Qt keeps for good, nothing more stays behind.
TEST(WindowLifetime, ToolsClosedEveryWayAreFreed) {
    TAVRIX_IN_NETNS(Net());
    MainUnderTest main;
    for (const ToolCase& t : Tools()) {
        for (const Closer& closer : t.closers) {
            SCOPED_TRACE(std::string(t.name) + ", closed by its " + closer.name);
            Census before;
            for (int round = 0; round <= kRounds; ++round) {
                if (round == 1) before = Count();
                const HWND tool = OpenTool(main, t);
                ASSERT_TRUE(IsWindow(tool));
                PumpFor(std::chrono::milliseconds(5));
                closer.close(tool);
                ASSERT_TRUE(PumpUntil([&] { return !IsWindow(tool); })) << "not closed";
            }
            EXPECT_EQ(Count(), before);
        }
    }
}

// Tools that are open when the program closes (File, Close) go with the main
// window; the windows of a program started again and again do not add up.
TEST(WindowLifetime, ToolsClosedWithTheMainWindowAreFreed) {
    TAVRIX_IN_NETNS(Net());
    Census before;
    for (int round = 0; round <= 4; ++round) {
        if (round == 1) before = Count();
        MainUnderTest main;
        for (const ToolCase& t : Tools()) ASSERT_TRUE(IsWindow(OpenTool(main, t))) << t.name;
        ChooseFileClose(main);
        ASSERT_TRUE(PumpUntil([] { return QuitSeen(); }));
        for (const ToolCase& t : Tools()) EXPECT_EQ(shell::ToolSlot(t.slot), 0u) << t.name;
    }
    EXPECT_EQ(Count(), before);
}

// The boxes a tool shows, also those shown while a posted message (a lookup's
// answer, a menu command) is handled, and the modal About dialog.
TEST(WindowLifetime, BoxesAndModalDialogsAreFreed) {
    TAVRIX_IN_NETNS(Net());
    MainUnderTest main;
    platform::testing::SetAutoDismissMessageBoxes(true);
    const struct {
        const char* name;
        std::function<void()> showAndClose;
    } kCases[] = {
        {"a box from a click", [&] { MouseClick(main, IDC_MAC); }},
        {"a box from a posted command",
         [&] {
             const std::size_t shown = platform::testing::MessageBoxes().size();
             PostMessageA(main, WM_COMMAND, IDC_MAC, 0);
             ASSERT_TRUE(PumpUntil([&] { return platform::testing::MessageBoxes().size() > shown; }));
         }},
        {"About, closed with its Close button",
         [&] {
             // The dialog runs its own loop inside the click; the user acts
             // from there.
             QTimer::singleShot(20, [] {
                 for (QWidget* w : QApplication::topLevelWidgets())
                     if (w->isVisible() && w->windowTitle() == "About")
                         for (auto* button : w->findChildren<QPushButton*>())
                             if (button->text() == "Close") return MouseClickOn(button);
             });
             MouseClick(main, IDC_ABOUT);
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Census before;
        for (int round = 0; round <= kRounds; ++round) {
            if (round == 1) before = Count();
            c.showAndClose();
            PumpFor(std::chrono::milliseconds(5));
            ASSERT_EQ(OpenMessageBox(), nullptr);
        }
        EXPECT_EQ(Count(), before);
    }
}

// A server window for every connection to port 19, gone with its
// connection: whether the client left or the user closed it, and however
// many came, the program keeps none of them.
TEST(WindowLifetime, ServerWindowsOfManyConnectionsAreFreed) {
    TAVRIX_IN_NETNS(Net());
    MainUnderTest main;
    Census before;
    for (int round = 0; round <= 3 * kRounds; ++round) {
        if (round == 1) before = Count();
        StarReader client(kServer, "127.41.0.7");
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(PumpUntil([] { return IsWindow(throughput::SpeedServerDialog()) != FALSE; }));
        const HWND window = throughput::SpeedServerDialog();
        if (round % 3 == 2)
            CloseBox(window);
        else
            client.Close();
        ASSERT_TRUE(PumpUntil([&] { return !IsWindow(window) && !throughput::SpeedServerBusy(); }));
        ASSERT_TRUE(PumpUntil([&] { return client.Ended() || round % 3 != 2; }));
    }
    EXPECT_EQ(Count(), before);
}
