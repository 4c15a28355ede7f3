// SPDX-License-Identifier: GPL-3.0-or-later
// The message loop and the window system: keyboard routing to the active
// dialog, posted and cross-thread messages, timers, stale handles.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "shell/conventions.h"
#include "tests/support/pump.h"

using namespace platform;
using namespace tavrix_test;

namespace {

constexpr int kDialog = 9001;
constexpr int kEdit = 100, kMultiline = 101, kDefault = 102, kOther = 103, kList = 104;
constexpr UINT kPing = WM_USER + 50;
// Makes a dialog and destroys it again, as a server window comes and goes
// with a connection.
constexpr UINT kChurn = WM_USER + 51;

const ControlTemplate kControls[] = {
    {-1, ControlKind::Static, "Name:", 5, 5, 40, 10, 0},
    {kEdit, ControlKind::Edit, "", 50, 5, 100, 12, WS_BORDER | WS_TABSTOP},
    {kMultiline, ControlKind::Edit, "", 5, 20, 145, 40, ES_MULTILINE | ES_WANTRETURN | WS_TABSTOP},
    {kDefault, ControlKind::PushButton, "Go", 160, 5, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {kOther, ControlKind::PushButton, "Other", 160, 22, 40, 14, WS_TABSTOP},
    {-1, ControlKind::Static, "Results:", 5, 62, 40, 10, 0},
    {kList, ControlKind::ListBox, "", 5, 72, 195, 40, LBS_NOTIFY | LBS_USETABSTOPS | WS_VSCROLL},
};
const DialogTemplate kDialogs[] = {
    {kDialog, "Test dialog", "", 0, 210, 120, "MS Sans Serif", 8, WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, kControls},
};
const ResourceModule kModule{kDialogs, {}, {}, {}};

struct Log {
    std::recursive_mutex mutex;  // a procedure may run inside another (WM_CLOSE sends WM_DESTROY)
    std::vector<WPARAM> commands;
    std::vector<std::pair<UINT, WPARAM>> messages;
    std::thread::id pingThread;
    int destroyed = 0;
    int churned = 0;
} g_log;

INT_PTR TestProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
    std::lock_guard lock(g_log.mutex);
    switch (msg) {
    case WM_INITDIALOG: return TRUE;
    case WM_ACTIVATE: shell::OnActivate(hwnd, wParam); return TRUE;
    case WM_COMMAND: g_log.commands.push_back(wParam); return TRUE;
    case WM_TIMER:
    case kPing:
        g_log.messages.emplace_back(msg, wParam);
        g_log.pingThread = std::this_thread::get_id();
        return msg == kPing ? static_cast<INT_PTR>(wParam * 2) : TRUE;
    case WM_DESTROY: ++g_log.destroyed; return TRUE;
    case WM_CLOSE: DestroyWindow(hwnd); return TRUE;
    case kChurn:
        DestroyWindow(CreateDialogParamA(static_cast<HINSTANCE>(wParam), kDialog, 0, TestProc, 0));
        ++g_log.churned;
        return TRUE;
    default: return FALSE;
    }
}

class Loop : public ::testing::Test {
protected:
    void SetUp() override {
        static HINSTANCE module = RegisterModule(kModule);
        instance = module;
        {
            std::lock_guard lock(g_log.mutex);
            g_log.commands.clear();
            g_log.messages.clear();
        }
        dialog = CreateDialogParamA(instance, kDialog, 0, TestProc, 0);
        ASSERT_NE(dialog, 0u);
        Activate(dialog);
        ASSERT_TRUE(PumpUntil([&] { return shell::ActiveDialog() == dialog; }));
    }
    void TearDown() override {
        if (IsWindow(dialog)) DestroyWindow(dialog);
        PumpFor(20ms);
    }
    std::vector<WPARAM> Commands() {
        std::lock_guard lock(g_log.mutex);
        return g_log.commands;
    }
    std::vector<std::pair<UINT, WPARAM>> Messages() {
        std::lock_guard lock(g_log.mutex);
        return g_log.messages;
    }
    HINSTANCE instance = 0;
    HWND dialog = 0;
};

}  // namespace

TEST_F(Loop, EnterAndEscGoToTheActiveDialog) {
    struct Case {
        int control;
        int key;
        std::vector<WPARAM> expected;
    };
    const Case cases[] = {
        {kEdit, Qt::Key_Return, {MAKEWPARAM(kDefault, BN_CLICKED)}},   // Enter presses the default button
        {kEdit, Qt::Key_Enter, {MAKEWPARAM(kDefault, BN_CLICKED)}},    // so does the keypad's Enter
        {kOther, Qt::Key_Return, {MAKEWPARAM(kOther, BN_CLICKED)}},    // a focused button takes Enter itself
        {kEdit, Qt::Key_Escape, {MAKEWPARAM(IDCANCEL, BN_CLICKED)}},   // Esc is command 2
        {kMultiline, Qt::Key_Return, {}},                               // a want-return edit keeps its Enter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        {
            std::lock_guard lock(g_log.mutex);
            g_log.commands.clear();
        }
        PressKey(dialog, c.control, c.key);
        PumpFor(50ms);
        EXPECT_EQ(Commands(), c.expected);
    }
    EXPECT_EQ(Text(dialog, kMultiline), "\r\n") << "the want-return edit got its line break";

    // A disabled default button ignores Enter.
    EnableWindow(GetDlgItem(dialog, kDefault), FALSE);
    {
        std::lock_guard lock(g_log.mutex);
        g_log.commands.clear();
    }
    PressKey(dialog, kEdit, Qt::Key_Return);
    PumpFor(50ms);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(Loop, KeysOfAnInactiveDialogAreNotRouted) {
    shell::OnActivate(dialog, WA_INACTIVE);
    PressKey(dialog, kEdit, Qt::Key_Return);
    PressKey(dialog, kEdit, Qt::Key_Escape);
    PumpFor(50ms);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(Loop, WorkerSendsRunOnTheUiThreadAndPostsKeepTheirOrder) {
    const std::thread::id ui = std::this_thread::get_id();
    std::atomic<LRESULT> sent{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        sent = SendMessageA(dialog, kPing, 21, 0);
        for (WPARAM i = 0; i < 200; ++i) PostMessageA(dialog, kPing, 1000 + i, 0);
        SendDlgItemMessageA(dialog, kList, LB_INSERTSTRING, static_cast<WPARAM>(-1),
                            reinterpret_cast<LPARAM>("from\tworker"));
        done = true;
    });
    // The UI thread never waits for a worker: it keeps pumping until it is done.
    ASSERT_TRUE(PumpUntil([&] { return done && Messages().size() == 201; }));
    worker.join();
    EXPECT_EQ(sent.load(), 42);
    {
        std::lock_guard lock(g_log.mutex);
        EXPECT_EQ(g_log.pingThread, ui);
    }
    const auto messages = Messages();
    for (WPARAM i = 0; i < 200; ++i) EXPECT_EQ(messages[i + 1].second, 1000 + i);
    char line[64] = {};
    SendDlgItemMessageA(dialog, kList, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(line));
    EXPECT_STREQ(line, "from\tworker");
}

TEST_F(Loop, WorkerCallsOnAClosedDialogAreHarmless) {
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::atomic<LRESULT> lastResult{-1};
    std::atomic<bool> done{false};
    const HWND target = dialog;
    std::thread worker([&] {
        while (!stop) {
            SetDlgItemTextA(target, kEdit, "busy");
            lastResult = SendDlgItemMessageA(target, kList, LB_INSERTSTRING, static_cast<WPARAM>(-1),
                                             reinterpret_cast<LPARAM>("line"));
            EnableWindow(GetDlgItem(target, kDefault), FALSE);
            ++calls;
        }
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return calls > 20; }));
    CloseBox(dialog);
    EXPECT_FALSE(IsWindow(dialog));
    const int after = calls;
    ASSERT_TRUE(PumpUntil([&] { return calls > after + 20; }));
    stop = true;
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(lastResult.load(), 0) << "a call on a closed dialog does nothing and returns 0";
    EXPECT_EQ(SendMessageA(target, kPing, 1, 0), 0);
    EXPECT_FALSE(PostMessageA(target, kPing, 1, 0));
    // A worker's error box for the closed dialog is not shown at all.
    platform::testing::ClearMessageBoxes();
    std::atomic<int> boxResult{-1};
    std::thread late([&] { boxResult = MessageBoxA(target, "Too late", "Error", MB_OK); });
    ASSERT_TRUE(PumpUntil([&] { return boxResult.load() != -1; }));
    late.join();
    EXPECT_EQ(boxResult.load(), 0);
    EXPECT_TRUE(platform::testing::MessageBoxes().empty());
}

TEST_F(Loop, HandlesAreNeverReused) {
    const HWND first = dialog;
    const HWND firstEdit = GetDlgItem(first, kEdit);
    DestroyWindow(first);
    dialog = CreateDialogParamA(instance, kDialog, 0, TestProc, 0);
    EXPECT_NE(dialog, first);
    EXPECT_NE(GetDlgItem(dialog, kEdit), firstEdit);
    EXPECT_FALSE(SetWindowTextA(firstEdit, "x"));
    EXPECT_EQ(GetDlgItem(first, kEdit), 0u);
}

TEST_F(Loop, TimersFireReplaceAndDie) {
    SetTimer(dialog, 1, 10);
    ASSERT_TRUE(PumpUntil([&] { return !Messages().empty(); }));
    EXPECT_EQ(Messages().front(), (std::pair<UINT, WPARAM>{WM_TIMER, 1}));
    // Killed while its WM_TIMER waits in the queue: the message never arrives.
    SetTimer(dialog, 1, 1);
    platform::Sleep(30);  // lets the timer fire into the queue without the loop taking it
    QApplication::processEvents();
    KillTimer(dialog, 1);
    {
        std::lock_guard lock(g_log.mutex);
        g_log.messages.clear();
    }
    PumpFor(60ms);
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(KillTimer(dialog, 1)) << "killing an absent timer is harmless";

    // Setting a running timer replaces its period.
    SetTimer(dialog, 1, 60'000);
    SetTimer(dialog, 1, 10);
    EXPECT_TRUE(PumpUntil([&] { return !Messages().empty(); }, 5s));

    // A destroyed window's timer dies with it.
    SetTimer(dialog, 1, 5);
    DestroyWindow(dialog);
    {
        std::lock_guard lock(g_log.mutex);
        g_log.messages.clear();
    }
    PumpFor(50ms);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(Loop, PostedMessagesFlowWhileAMessageBoxIsOpen) {
    platform::testing::SetAutoDismissMessageBoxes(false);
    PostMessageA(dialog, kPing, 7, 0);
    // Once the posted message has been handled inside the box's own loop, the
    // "user" presses OK.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!Messages().empty())
            if (QWidget* box = OpenMessageBox()) PressOk(box);
    });
    poll.start(10);
    const int result = MessageBoxA(dialog, "Text", "Caption", MB_OK);
    poll.stop();
    platform::testing::SetAutoDismissMessageBoxes(true);
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages().front().second, 7u);
    const auto boxes = platform::testing::MessageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "Text");
    EXPECT_EQ(boxes.back().caption, "Caption");
    EXPECT_EQ(boxes.back().owner, dialog);
}

// A modal dialog holds back its owner only, as a disabled window: another
// window of the same owner goes on taking clicks while it runs.
TEST_F(Loop, AModalDialogHoldsBackItsOwnerOnly) {
    const HWND other = CreateDialogParamA(instance, kDialog, dialog, TestProc, 0);
    HWND modal = 0;
    std::size_t ownerCommands = 0, otherCommands = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        modal = 0;
        for (HWND h = dialog + 1; h < dialog + 100 && !modal; ++h)
            if (h != other && GetParent(h) == dialog && GetDlgItem(h, kEdit)) modal = h;  // a dialog, not a control
        if (!modal) return;
        user.stop();
        const std::size_t before = Commands().size();
        MouseClick(dialog, kOther);
        ownerCommands = Commands().size() - before;
        MouseClick(other, kOther);
        otherCommands = Commands().size() - before - ownerCommands;
        EndDialog(modal, 7);
    });
    user.start(10);
    EXPECT_EQ(DialogBoxParamA(instance, kDialog, dialog, TestProc, 0), 7);
    EXPECT_EQ(ownerCommands, 0u) << "the owner took a click";
    EXPECT_EQ(otherCommands, 1u) << "another window was held back";
    DestroyWindow(other);
}

TEST_F(Loop, AWorkersMessageBoxWaitsForTheUserOnTheUiThread) {
    std::atomic<int> result{0};
    std::thread worker([&] { result = MessageBoxA(dialog, "From a worker", "Error", MB_OK); });
    // The box runs its loop on the UI thread, inside this pump.
    ASSERT_TRUE(PumpUntil([&] { return result.load() == IDOK; }));
    worker.join();
    EXPECT_EQ(platform::testing::MessageBoxes().back().text, "From a worker");
}

TEST_F(Loop, ControlsAreNamedForAssistiveTechnology) {
    auto name = [&](int id) {
        return Widget(dialog, id)->accessibleName().toStdString();
    };
    EXPECT_EQ(name(kEdit), "Name:");
    EXPECT_EQ(name(kList), "Results:");
}

// Windows that come and go while a box stays open (a server window per
// connection, destroyed by a posted message) are freed meanwhile, not only
// once the box is closed.
TEST_F(Loop, WindowsThatComeAndGoWhileABoxStaysOpenAreFreed) {
    platform::testing::SetAutoDismissMessageBoxes(false);
    constexpr int kWindows = 30;
    qsizetype before = -1, after = -1;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        std::lock_guard lock(g_log.mutex);
        if (before < 0) {
            if (!OpenMessageBox()) return;
            before = QApplication::allWidgets().size();
            g_log.churned = 0;
            for (int i = 0; i < kWindows; ++i) PostMessageA(dialog, kChurn, instance, 0);
        } else if (g_log.churned == kWindows && after < 0) {
            after = QApplication::allWidgets().size();
            PressOk(OpenMessageBox());
        }
    });
    user.start(10);
    MessageBoxA(dialog, "Text", "Caption", MB_OK);
    user.stop();
    platform::testing::SetAutoDismissMessageBoxes(true);
    EXPECT_EQ(g_log.churned, kWindows);
    EXPECT_EQ(after, before) << "widgets left of windows destroyed while the box was open";
}
