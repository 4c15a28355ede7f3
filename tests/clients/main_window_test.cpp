// SPDX-License-Identifier: GPL-3.0-or-later
// The query clients and the port tools as the main window opens them.
#include <gtest/gtest.h>

#include <unistd.h>

#include "app/main_window.h"
#include "platform/sockets.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "tests/support/netns.h"
#include "tests/support/pump.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

TEST(ToolsFromTheMainWindow, EachOpensOnceFromItsCommandAndClosesItsSlot) {
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost\n10.77.0.9 " + LocalHostname() + "\n";
    TAVRIX_IN_NETNS(net);
    const HWND main = OpenMain();
    ASSERT_NE(main, 0u);
    struct Case {
        int command;
        int tool;
        const char* title;
        int firstField;  // the edit that has the focus at opening (0: a button has it, or not checked)
        bool defaultSize = false;  // opens at the saved size's default, 450 x 300
    };
    for (const Case c : {Case{IDC_FINGER, IDD_FINGER, "Finger", IDC_FINGER_QUERY},
                         Case{IDC_WHOIS, IDD_WHOIS, "Whois", IDC_WHOIS_QUERY},
                         Case{IDC_CONNECT, IDD_CONNECT, "Raw Connect", IDC_CONNECT_HOST},
                         Case{IDC_MAILCHECK, IDD_MAILCHECK, "Mail Check", 0},
                         Case{IDC_SCANNER, IDD_SCANNER, "Scanner", 0, true},
                         Case{IDC_LISTENER, IDD_LISTENER, "Port Listener", 0, true}}) {
        SCOPED_TRACE(c.title);
        Click(main, c.command);
        const HWND tool = shell::ToolSlot(c.tool);
        ASSERT_NE(tool, 0u);
        char title[64] = {};
        GetWindowTextA(tool, title, sizeof title);
        EXPECT_STREQ(title, c.title);
        EXPECT_EQ(GetMenu(tool) != 0, c.tool == IDD_WHOIS);
        if (c.defaultSize) {
            RECT r{};
            GetWindowRect(tool, &r);
            EXPECT_EQ(r.right - r.left, 450);
            EXPECT_EQ(r.bottom - r.top, 300);
        }
        // The field that has the focus shows its saved text selected, so what
        // the user types replaces it.
        if (c.firstField) {
            ASSERT_EQ(Text(tool, c.firstField), "example.com");
            TypeIn(tool, "abc");
            EXPECT_EQ(Text(tool, c.firstField), "abc");
        }
        // The menu item is the same command: the open dialog comes forward.
        SendMessageA(main, WM_COMMAND, static_cast<WPARAM>(c.command), 0);
        EXPECT_EQ(shell::ToolSlot(c.tool), tool);
        CloseBox(tool);
        ASSERT_TRUE(PumpUntil([&] { return shell::ToolSlot(c.tool) == 0; }));
        EXPECT_FALSE(IsWindow(tool));
    }
    CloseMain(main);
}
