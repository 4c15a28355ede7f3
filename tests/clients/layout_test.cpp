// SPDX-License-Identifier: GPL-3.0-or-later
// How the query clients lay themselves out when resized, the fixed size of
// Mail Check, and the room the tools that connect give an IPv6 address.
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextLayout>
#include <QWidget>

#include <cmath>

#include "clients/finger.h"
#include "clients/mail_check.h"
#include "clients/raw_connect.h"
#include "clients/whois.h"
#include "ports/scanner.h"
#include "shell/query_connection.h"
#include "tests/clients/client_test.h"
#include "throughput/speed_check.h"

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

namespace {

// The longest text of an IPv6 address.
constexpr const char* kLongestAddress = "fd31:1111:2222:3333:4444:5555:6666:7777";

std::string Named(const char* format) {
    std::string text = format;
    text.replace(text.find("%s"), 2, kLongestAddress);
    return text;
}

// The room a one-line field's text has, as the field lays it out: its
// contents inside the frame, less the field's own margin of 2 on either side.
int EditRoom(const QLineEdit* edit) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    return contents.width() - margins.left() - margins.right() - 2 * 2;
}

// The width of a list line as the list draws it, its tabs at the list's
// stops (every 32 dialog units, eight average characters).
int LineWidth(const QListWidget* list, const std::string& line, int tabStop) {
    QTextLayout layout(QString::fromStdString(line), list->font());
    QTextOption option;
    option.setTabStopDistance(tabStop);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine l = layout.createLine();
    l.setLineWidth(1 << 20);
    layout.endLayout();
    return static_cast<int>(std::ceil(l.naturalTextWidth()));
}

}  // namespace

// Where the tools that connect name the address they reached, the longest
// IPv6 address (39 characters) shows whole: in every connected status line,
// at the size each dialog opens with, and in the Scanner's result line; and
// where the host field is wide enough to show it as typed (Finger's stretches,
// Mail Check's and Speed Check's grew with their dialogs), it shows there too.
TEST_F(Layout, StatusAndResultLinesHoldTheLongestIpv6Address) {
    struct Case {
        const char* name;
        int templateId;
        DLGPROC proc;
        std::vector<const char*> formats;
        int hostField;  // where the address is typed, when it shows whole there too (0: it scrolls)
    };
    const Case cases[] = {
        {"Finger", IDD_FINGER, clients::FingerProc, {shell::kConnectedTo, shell::kWaitingForReplyFrom},
         IDC_FINGER_QUERY},
        {"Whois", IDD_WHOIS, clients::WhoisProc, {shell::kConnectedTo, shell::kWaitingForReplyFrom}, 0},
        {"Raw Connect", IDD_CONNECT, clients::RawConnectProc, {shell::kConnectedTo, shell::kReadyToSendTo}, 0},
        {"Mail Check", IDD_MAILCHECK, clients::MailCheckProc, {shell::kConnectedTo, shell::kLoggingInTo},
         IDC_MAIL_SERVER},
        {"Speed Check", IDD_SPEED, throughput::SpeedCheckProc, {shell::kConnectedTo}, IDC_SPEED_HOST},
        {"Scanner", IDD_SCANNER, ports::ScannerProc, {shell::kConnectedTo}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.templateId, c.proc);
        for (const char* format : c.formats) {
            const std::string text = Named(format);
            SetDlgItemTextA(dialog, IDC_STATUS, text.c_str());
            EXPECT_TRUE(ShowsWhole(dialog, IDC_STATUS)) << text;
        }
        if (c.hostField) {
            auto* edit = qobject_cast<QLineEdit*>(Widget(dialog, c.hostField));
            ASSERT_NE(edit, nullptr);
            const std::string text = std::string("user@") + kLongestAddress;
            TypeText(dialog, c.hostField, text);
            EXPECT_LE(edit->fontMetrics().horizontalAdvance(QString::fromStdString(text)), EditRoom(edit)) << text;
        }
        if (c.templateId == IDD_SCANNER) {
            auto* list = qobject_cast<QListWidget*>(Widget(dialog, IDC_RESULTS));
            ASSERT_NE(list, nullptr);
            // The dialog's horizontal base unit (the average width of A-Z and a-z), times 8.
            const int letters = list->fontMetrics().horizontalAdvance(
                QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
            const int tabStop = (letters / 26 + 1) / 2 * 8;
            // A line with a service name as short as most shows whole; one
            // with the longest name in the services database, at the end of
            // a line that cannot be shortened, is reached by scrolling.
            const std::string line = ports::ScanResultLine(kLongestAddress, 65535, "finger");
            const std::string longest = ports::ScanResultLine(kLongestAddress, 65535, "clc-build-daemon");
            for (const std::string& l : {line, longest})
                SendDlgItemMessageA(dialog, IDC_RESULTS, LB_INSERTSTRING, static_cast<WPARAM>(-1),
                                    reinterpret_cast<LPARAM>(l.c_str()));
            PumpFor(std::chrono::milliseconds(50));
            // An item's text keeps a margin of the style's on either side.
            const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
            EXPECT_LE(LineWidth(list, line, tabStop), list->viewport()->width() - 2 * margin) << line;
            const int reach = list->horizontalScrollBar()->maximum() + list->viewport()->width();
            EXPECT_GE(reach, LineWidth(list, longest, tabStop)) << longest;
        }
        DestroyWindow(dialog);
    }
}
