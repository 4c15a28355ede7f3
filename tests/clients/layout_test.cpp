// SPDX-License-Identifier: GPL-3.0-or-later
// How the query clients lay themselves out when resized, and the fixed size
// of Mail Check.
#include <QWidget>

#include "clients/finger.h"
#include "clients/mail_check.h"
#include "clients/raw_connect.h"
#include "clients/whois.h"
#include "tests/clients/client_test.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

struct Place {
    int id;
    int x, y, width, height;  // in pixels; width and height given for a 600 x 400 client area
};

struct Dialog {
    const char* name;
    int templateId;
    DLGPROC proc;
    std::vector<Place> places;
};

class Layout : public ClientTest {};

}  // namespace

TEST_F(Layout, ResizableClientsKeepTheReplyBetweenTheBarAndTheStatusLine) {
    constexpr int W = 600, H = 400;
    const Dialog dialogs[] = {
        {"Finger", IDD_FINGER, clients::FingerProc,
         {{IDC_FINGER_QUERY, 116, 10, W - 128, 22}, {IDC_FINGER_GO, 9, 41, W - 18, 25},
          {IDC_REPLY, 0, 75, W, H - 95}, {IDC_STATUS, 0, H - 18, W, 18}}},
        {"Whois", IDD_WHOIS, clients::WhoisProc,
         {{IDC_WHOIS_QUERY, 116, 10, W - 128, 22}, {IDC_WHOIS_GO, 9, 41, W - 18, 25},
          {IDC_REPLY, 0, 75, W, H - 95}, {IDC_STATUS, 0, H - 18, W, 18}}},
        {"Raw Connect", IDD_CONNECT, clients::RawConnectProc,
         {{IDC_REPLY, 0, 95, W, H - 115}, {IDC_STATUS, 0, H - 18, W, 18}}},
    };
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.name);
        Open(d.templateId, d.proc);
        // A size change with this client area, as the window system reports it.
        SendMessageA(dialog, WM_SIZE, 0, MAKELPARAM(W, H));
        for (const Place& p : d.places) {
            SCOPED_TRACE(p.id);
            EXPECT_EQ(Widget(dialog, p.id)->geometry(), QRect(p.x, p.y, p.width, p.height));
        }
        DestroyWindow(dialog);
    }
}

TEST_F(Layout, MailCheckKeepsItsOwnSize) {
    HWND first = Open(IDD_MAILCHECK, clients::MailCheckProc);
    RECT own{};
    GetWindowRect(first, &own);
    MoveWindow(dialog, 210, 220, 900, 700, TRUE);
    Close();
    Open(IDD_MAILCHECK, clients::MailCheckProc);
    RECT r{};
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.left, 210);
    EXPECT_EQ(r.top, 220);
    EXPECT_EQ(r.right - r.left, own.right - own.left);
    EXPECT_EQ(r.bottom - r.top, own.bottom - own.top);
}
