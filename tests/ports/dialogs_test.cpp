// The port tools as the main window opens them, and how they lay themselves
// out when resized.
#include <QWidget>

#include <unistd.h>

#include "ports/listener.h"
#include "ports/scanner.h"
#include "shell/main_window.h"
#include "tests/ports/port_test.h"
#include "tests/support/netns.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

TEST(PortToolsFromTheMainWindow, EachOpensOnceFromItsCommandAndClosesItsSlot) {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    NamespaceSetup net;
    net.hosts = std::string("127.0.0.1 localhost\n10.77.0.9 ") + name + "\n";
    TAVRIX_IN_NETNS(net);
    ResetQuit();
    const HWND main = shell::CreateMainWindow(Instance());
    ASSERT_NE(main, 0u);
    struct Case {
        int command;
        shell::Tool tool;
        const char* title;
    };
    for (const Case c : {Case{IDC_SCANNER, shell::Tool::Scanner, "Scanner"},
                         Case{IDC_LISTENER, shell::Tool::Listener, "Port Listener"}}) {
        SCOPED_TRACE(c.title);
        Click(main, c.command);
        const HWND tool = shell::ToolSlot(c.tool);
        ASSERT_NE(tool, 0u);
        char title[64] = {};
        GetWindowTextA(tool, title, sizeof title);
        EXPECT_STREQ(title, c.title);
        // First opening: the saved size's default.
        RECT r{};
        GetWindowRect(tool, &r);
        EXPECT_EQ(r.right - r.left, 450);
        EXPECT_EQ(r.bottom - r.top, 300);
        // The Tools menu item is the same command: the open dialog comes forward.
        SendMessageA(main, WM_COMMAND, static_cast<WPARAM>(c.command), 0);
        EXPECT_EQ(shell::ToolSlot(c.tool), tool);
        CloseBox(tool);
        ASSERT_TRUE(PumpUntil([&] { return shell::ToolSlot(c.tool) == 0; }));
        EXPECT_FALSE(IsWindow(tool));
    }
    CloseBox(main);
    EXPECT_TRUE(PumpUntil([] { return QuitSeen(); }));
}

class PortLayout : public PortTest {};

TEST_F(PortLayout, ListsGrowWithTheDialog) {
    constexpr int W = 600, H = 400;
    struct Place {
        int id;
        QRect rect;
    };
    struct Dialog {
        const char* name;
        int templateId;
        DLGPROC proc;
        shell::Tool tool;
        std::vector<Place> places;
    };
    const Dialog dialogs[] = {
        {"Scanner", IDD_SCANNER, ports::ScannerProc, shell::Tool::Scanner,
         {{IDC_RESULTS, QRect(0, 150, W, H - 170)}, {IDC_STATUS, QRect(0, H - 18, W, 18)}}},
        {"Port Listener", IDD_LISTENER, ports::ListenerProc, shell::Tool::Listener,
         {{IDC_LISTEN_LOG, QRect(11, 73, W - 20, H - 86)}}},
    };
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.name);
        Open(d.tool, d.templateId, d.proc);
        SendMessageA(dialog, WM_SIZE, 0, MAKELPARAM(W, H));
        for (const Place& p : d.places) {
            SCOPED_TRACE(p.id);
            EXPECT_EQ(Widget(dialog, p.id)->geometry(), p.rect);
        }
        DestroyWindow(dialog);
    }
}
