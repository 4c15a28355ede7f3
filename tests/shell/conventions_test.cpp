// SPDX-License-Identifier: GPL-3.0-or-later
// What every tool dialog shares: error texts, copying results, scrolling,
// and the resizing rule.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QAccessible>
#include <QWidget>
#include <QGuiApplication>

#include "platform/testing.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "tests/support/pump.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

constexpr int kDialog = 9101;
const ControlTemplate kControls[] = {
    {IDC_RESULTS, ControlKind::ListBox, "", 5, 5, 100, 40, LBS_NOTIFY | LBS_SORT | LBS_USETABSTOPS | WS_VSCROLL},
    {IDC_STATUS, ControlKind::Static, "Ready", 0, 50, 100, 10, SS_SUNKEN | SS_STATUS},
};
const DialogTemplate kDialogs[] = {
    {kDialog, "Results", "", 0, 120, 60, "MS Sans Serif", 8, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE, 0,
     kControls},
};
const ResourceModule kModule{kDialogs, {}, {}, {}};

INT_PTR ResultsProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_COMMAND && LOWORD(wParam) == IDC_RESULTS && HIWORD(wParam) == LBN_DBLCLK) {
        shell::CopyResults(hwnd);
        return TRUE;
    }
    return FALSE;
}

class Conventions : public ::testing::Test {
protected:
    void SetUp() override {
        static const HINSTANCE module = RegisterModule(kModule);
        dialog = CreateDialogParamA(module, kDialog, 0, ResultsProc, 0);
        ASSERT_NE(dialog, 0u);
    }
    void TearDown() override { DestroyWindow(dialog); }
    void Append(const char* line) {
        SendDlgItemMessageA(dialog, IDC_RESULTS, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(line));
    }
    static std::string Clipboard() { return QGuiApplication::clipboard()->text().toStdString(); }
    HWND dialog = 0;
};

}  // namespace

TEST(ErrorText, KnownCodesReadAsStoredAndUnknownOnesSayTheirNumber) {
    EXPECT_EQ(shell::ErrorText(11001), "Host not found.");
    EXPECT_EQ(shell::ErrorText(10044), "Specified socket tyoe is not supported byt hte specified address family.");
    EXPECT_EQ(shell::ErrorText(11003), "A non-recoverable error occured.");
    EXPECT_EQ(shell::ErrorText(10099), "Windows Sockets error 10099.");
    EXPECT_EQ(shell::ErrorText(0), "Windows Sockets error 0.");
}

TEST_F(Conventions, CopyResultsLeavesOutTheHintAndKeepsTheOrder) {
    QGuiApplication::clipboard()->setText("untouched");
    const int beeps = platform::testing::BeepCount();
    EXPECT_EQ(shell::CopyResults(dialog), 0) << "an empty list copies nothing";
    EXPECT_EQ(Clipboard(), "untouched");
    EXPECT_EQ(platform::testing::BeepCount(), beeps);

    Append(shell::kCopyHint);
    EXPECT_EQ(shell::CopyResults(dialog), 1);
    EXPECT_EQ(Clipboard(), "") << "only the hint: an empty text";
    EXPECT_EQ(platform::testing::BeepCount(), beeps + 1);

    SendDlgItemMessageA(dialog, IDC_RESULTS, LB_RESETCONTENT, 0, 0);
    // The list sorts, but lines inserted at the end keep their arrival order.
    for (const char* line : {"zulu\tlast", "alpha", "", "Average Time = 0.00 ms", "", shell::kCopyHint}) Append(line);
    DoubleClickList(dialog, IDC_RESULTS);
    EXPECT_EQ(Clipboard(), "zulu\tlast\r\nalpha\r\n\r\nAverage Time = 0.00 ms\r\n\r\n");
}

TEST_F(Conventions, CopyResultsTakesEveryLineOfALongRun) {
    std::string expected;
    for (int i = 1; i <= 3000; ++i) {
        const std::string line = "Try " + std::to_string(i) + " :  127.0.0.1,\tRoundTrip Time = 1 ms";
        Append(line.c_str());
        expected += line + "\r\n";
    }
    Append(shell::kCopyHint);
    ASSERT_GT(expected.size(), 65535u);
    EXPECT_EQ(shell::CopyResults(dialog), 1);
    EXPECT_EQ(Clipboard(), expected);
}

TEST_F(Conventions, ScrollToEndShowsTheLastLine) {
    for (int i = 0; i < 200; ++i) Append("line");
    shell::ScrollToEnd(dialog);
    PumpFor(20ms);
    EXPECT_GT(SendDlgItemMessageA(dialog, IDC_RESULTS, LB_GETTOPINDEX, 0, 0), 150);
}

TEST_F(Conventions, LayoutFollowsTheClientSize) {
    const shell::LayoutRule rules[] = {
        {IDC_RESULTS, shell::Fixed(11), shell::Fixed(94), shell::Grows(-20), shell::Grows(-106)},
        {IDC_STATUS, shell::Fixed(0), shell::Grows(-18), shell::Grows(0), shell::Fixed(18)},
    };
    shell::ApplyLayout(dialog, MAKELPARAM(450, 300), rules);
    RECT list{}, status{};
    GetWindowRect(GetDlgItem(dialog, IDC_RESULTS), &list);
    GetWindowRect(GetDlgItem(dialog, IDC_STATUS), &status);
    EXPECT_EQ(list.right - list.left, 430);
    EXPECT_EQ(list.bottom - list.top, 194);
    EXPECT_EQ(status.right - status.left, 450);
    EXPECT_EQ(status.bottom - status.top, 18);
    EXPECT_EQ(status.top - list.top, (300 - 18) - 94);
}

TEST_F(Conventions, StatusLinesAreAnnouncedAsStatus) {
    QWidget* status = Widget(dialog, IDC_STATUS);
    SetDlgItemTextA(dialog, IDC_STATUS, "Looking up host...");
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(status);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::StatusBar);
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), "Looking up host...");
}

// The first window of a process, placed before it is ever shown (as every
// tool does on WM_INITDIALOG), ends up with exactly the outer size it was given.
namespace {
INT_PTR PlacedProc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    if (msg != WM_INITDIALOG) return FALSE;
    MoveWindow(hwnd, 30, 40, 450, 300, FALSE);
    return TRUE;
}
}  // namespace

TEST(FirstWindow, PlacedBeforeItIsShownKeepsItsOuterSize) {
    static const HINSTANCE module = RegisterModule(kModule);
    const HWND dialog = CreateDialogParamA(module, kDialog, 0, PlacedProc, 0);
    ASSERT_NE(dialog, 0u);
    PumpFor(50ms);
    RECT r{};
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.right - r.left, 450);
    EXPECT_EQ(r.bottom - r.top, 300);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 40);
    DestroyWindow(dialog);
}
