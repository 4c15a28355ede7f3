// SPDX-License-Identifier: GPL-3.0-or-later
// How the port tools lay themselves out when resized.
#include <QWidget>

#include "ports/listener.h"
#include "ports/scanner.h"
#include "tests/ports/port_test.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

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
        std::vector<Place> places;
    };
    const Dialog dialogs[] = {
        {"Scanner", IDD_SCANNER, ports::ScannerProc,
         {{IDC_RESULTS, QRect(0, 150, W, H - 170)}, {IDC_STATUS, QRect(0, H - 18, W, 18)}}},
        {"Port Listener", IDD_LISTENER, ports::ListenerProc,
         {{IDC_LISTEN_LOG, QRect(11, 73, W - 20, H - 86)}}},
    };
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.name);
        Open(d.templateId, d.proc);
        SendMessageA(dialog, WM_SIZE, 0, MAKELPARAM(W, H));
        for (const Place& p : d.places) {
            SCOPED_TRACE(p.id);
            EXPECT_EQ(Widget(dialog, p.id)->geometry(), p.rect);
        }
        DestroyWindow(dialog);
    }
}
