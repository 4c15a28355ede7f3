// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/pump.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/main_window.h"
#include "platform/testing.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "shell/settings.h"

namespace tavrix_test {

using namespace platform;

namespace {
bool g_quit = false;

void pumpOnce(std::chrono::milliseconds wait) {
    MSG msg;
    if (!PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
        WaitMessageTimeout(static_cast<DWORD>(wait.count()));
        if (!PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) return;
    }
    if (msg.message == WM_QUIT) {
        g_quit = true;
        return;
    }
    shell::RouteMessage(msg);
}
}  // namespace

bool PumpUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) return cond();
        pumpOnce(20ms);
    }
    return true;
}

void PumpFor(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) pumpOnce(10ms);
}

bool QuitSeen() { return g_quit; }
void ResetQuit() { g_quit = false; }

HWND OpenMain() {
    ResetQuit();
    const HWND main = app::CreateMainWindow(Instance());
    EXPECT_NE(main, 0u);
    return main;
}

void CloseMain(HWND main) {
    if (IsWindow(main)) CloseBox(main);
    EXPECT_TRUE(PumpUntil([] { return QuitSeen(); }));
}

std::string LocalHostname() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

QWidget* Widget(HWND dialog, int id) {
    return static_cast<QWidget*>(platform::testing::WidgetOf(GetDlgItem(dialog, id)));
}
QWidget* Frame(HWND window) { return static_cast<QWidget*>(platform::testing::WidgetOf(window)); }

void Click(HWND dialog, int id) {
    QWidget* w = Widget(dialog, id);
    if (!w) throw std::runtime_error("no control " + std::to_string(id));
    QTest::mouseClick(w, Qt::LeftButton);
}

void MouseClickOn(QWidget* w) {
    QWidget* window = w->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, w->mapTo(window, w->rect().center()));
}

void MouseClick(HWND dialog, int id) {
    QWidget* w = Widget(dialog, id);
    if (!w) throw std::runtime_error("no control " + std::to_string(id));
    MouseClickOn(w);
}

QWidget* OpenMessageBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible()) return w;
    return nullptr;
}

void PressOk(QWidget* box) { MouseClickOn(static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)); }
namespace {
// Keys that give `text`, one character at a time (a letter beyond ASCII as
// the key that produces it, as an input method delivers it).
void typeInto(QWidget* w, const std::string& text) {
    const QString chars = QString::fromUtf8(text.c_str());
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const qsizetype width = chars[i].isHighSurrogate() && i + 1 < chars.size() ? 2 : 1;
        const QString one = chars.mid(i, width);
        i += width - 1;
        if (one.size() == 1 && one[0].unicode() < 0x80)
            QTest::keyClick(w, one[0].toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, one, Qt::NoModifier);
    }
}
}  // namespace

void TypeText(HWND dialog, int id, const std::string& text) {
    QWidget* w = Widget(dialog, id);
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        line->setFocus();
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Delete);
        typeInto(line, text);
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        typeInto(edit, text);
    } else {
        throw std::runtime_error("not an edit: " + std::to_string(id));
    }
}

void Paste(HWND dialog, int id, const std::string& text) {
    QWidget* w = Widget(dialog, id);
    auto* line = qobject_cast<QLineEdit*>(w);
    if (!line) throw std::runtime_error("not a one-line edit: " + std::to_string(id));
    QGuiApplication::clipboard()->setText(QString::fromUtf8(text.c_str()));
    line->setFocus();
    line->selectAll();
    QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
}

void PressKey(HWND dialog, int id, int qtKey) {
    QWidget* w = Widget(dialog, id);
    w->setFocus();
    QTest::keyClick(w, static_cast<Qt::Key>(qtKey));
}

void PressKeyIn(HWND window, int qtKey) { QTest::keyClick(Frame(window)->windowHandle(), static_cast<Qt::Key>(qtKey)); }

void TypeIn(HWND window, const std::string& text) {
    const QString chars = QString::fromUtf8(text.c_str());
    for (QChar c : chars) {
        if (c.unicode() < 0x80)
            QTest::keyClick(Frame(window)->windowHandle(), c.toLatin1());
        else if (QWidget* focused = Frame(window)->focusWidget())
            typeInto(focused, QString(c).toStdString());
    }
}

void CloseBox(HWND window) { Frame(window)->close(); }

void Activate(HWND window) {
    QWidget* f = Frame(window);
    f->raise();
    f->activateWindow();
    PumpUntil([&] { return f->isActiveWindow(); }, 2s);
}

void DoubleClickList(HWND dialog, int id) {
    auto* list = qobject_cast<QListWidget*>(Widget(dialog, id));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
}

bool RunProgramLoopUntil(HWND window, const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        while (!done) {
            PostMessageA(window, WM_NULL, 0, 0);
            std::this_thread::sleep_for(20ms);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    MSG msg;
    while (!cond() && std::chrono::steady_clock::now() < deadline && GetMessageA(&msg, 0, 0, 0))
        shell::RouteMessage(msg);
    done = true;
    watchdog.join();
    return cond();
}

namespace {
int g_probeClicks = 0;
// The Finger template lends the probe a button; its procedure only counts.
INT_PTR probeProc(HWND, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_COMMAND && LOWORD(wParam) == resources::IDC_FINGER_GO) ++g_probeClicks;
    return msg == WM_INITDIALOG || msg == WM_COMMAND;
}
}  // namespace

ClickProbe::ClickProbe() : window_(CreateDialogParamA(Instance(), resources::IDD_FINGER, 0, probeProc, 0)) {}

ClickProbe::~ClickProbe() {
    if (IsWindow(window_)) DestroyWindow(window_);
}

bool ClickProbe::ClickIsTaken(std::chrono::milliseconds timeout) {
    const int before = g_probeClicks;
    QTimer::singleShot(0, [this] { MouseClick(window_, resources::IDC_FINGER_GO); });
    return RunProgramLoopUntil(window_, [&] { return g_probeClicks > before; }, timeout);
}

std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

bool ResidentGrowthWithin(std::size_t before, std::size_t bound) {
#if defined(__SANITIZE_ADDRESS__)
    (void)before;
    (void)bound;
    return true;
#else
    return ResidentBytes() < before + bound;
#endif
}

bool Screenshot(HWND window, const std::string& file) {
    QWidget* f = Frame(window);
    return f && f->grab().save(QString::fromStdString(file), "PNG");
}

std::string Text(HWND dialog, int id) {
    char buf[65536];
    GetDlgItemTextA(dialog, id, buf, sizeof buf);
    return buf;
}

bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

std::string SettingsFile() { return SettingsDir() + "/" + shell::kSettingsFileName; }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool ShowsWhole(platform::HWND dialog, int id) {
    QWidget* widget = Widget(dialog, id);
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) {
        // Each line within the visible width, beside the scroll bar.
        const int room = edit->viewport()->width() - 2 * static_cast<int>(edit->document()->documentMargin());
        for (const QString& line : edit->toPlainText().split(QLatin1Char('\n')))
            if (edit->fontMetrics().horizontalAdvance(line) > room) return false;
        return true;
    }
    const auto* label = qobject_cast<const QLabel*>(widget);
    if (!label) return false;
    const QFontMetrics metrics = label->fontMetrics();
    // A framed label with no indent of its own keeps half an "x" clear at its edge.
    const int indent = label->indent() >= 0     ? label->indent()
                       : label->frameWidth() > 0 ? metrics.horizontalAdvance('x') / 2
                                                 : 0;
    const int room = label->contentsRect().width() - label->margin() * 2 - indent;
    if (!label->wordWrap()) return metrics.horizontalAdvance(label->text()) <= room;
    // A label that wraps: each word within a line, and all its lines within
    // its height.
    for (const QString& word : label->text().split(QLatin1Char(' ')))
        if (metrics.horizontalAdvance(word) > room) return false;
    return label->heightForWidth(label->width()) <= label->height();
}

}  // namespace tavrix_test
