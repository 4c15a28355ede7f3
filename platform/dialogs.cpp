// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes, beeps, the clipboard and global memory blocks, and what tests
// observe of them.

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QMessageBox>
#include <QTimer>

#include <cstring>

#include "platform/detail/decorations.h"
#include "platform/detail/loop.h"
#include "platform/detail/observed.h"
#include "platform/detail/queue.h"
#include "platform/detail/text.h"
#include "platform/detail/window_registry.h"
#include "platform/frame.h"
#include "platform/testing.h"

namespace platform::detail {
namespace {

struct Observed {
    std::mutex mutex;
    std::vector<testing::MessageBoxRecord> boxes;
    std::atomic<bool> autoDismiss{false};
    std::atomic<bool> dryRunShell{false};
    std::atomic<int> beeps{0};
};

Observed& observed() {
    static Observed* o = new Observed;
    return *o;
}

struct Memory {
    std::mutex mutex;
    std::map<HGLOBAL, std::vector<char>> blocks;
    HGLOBAL next = 0x300000;
};

Memory& globalMemory() {
    static Memory* m = new Memory;
    return *m;
}

struct Clipboard {
    bool open = false;
    bool emptied = false;
    bool hasText = false;
    std::string text;
};

Clipboard& clipboardState() {
    static Clipboard* c = new Clipboard;
    return *c;
}

int messageBoxOnUi(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    // A box for a window that is gone (a worker reporting to a dialog the
    // user closed) has nobody to speak to: it fails without showing.
    if (owner && !find(owner)) return 0;
    {
        std::lock_guard lock(observed().mutex);
        observed().boxes.push_back(testing::MessageBoxRecord{owner, text, caption, type});
    }
    if (isShutDown()) return IDOK;
    Window* ownerWindow = findTopLevel(owner);
    QWidget* parent = ownerWindow ? ownerWindow->frame.data() : nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type & 0xF0) {
    case MB_ICONERROR: icon = QMessageBox::Critical; break;
    case MB_ICONEXCLAMATION: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    default: break;
    }
    // The box stands over its owner and holds back that window only, as a
    // disabled owner: the rest of the program goes on working meanwhile.
    QPointer<QMessageBox> box = new QMessageBox(icon, fromBytes(caption), fromBytes(text), QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::NonModal);  // Qt's modality would hold back the owner's whole family
    // A box offers only OK and its close button, and is wide enough for its
    // caption: a short text would otherwise leave the title bar too narrow
    // to say even "Error". It takes its size before its window is made
    // (offerOnlyClose makes it): a window made at Qt's first guess, 100 by
    // 30, could be handed that size back by the window manager after the
    // box had grown, and stay too narrow.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(titleBarWidth(box, box->windowTitle()), 0, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    box->adjustSize();
    offerOnlyClose(box);
    bool done = false;
    QObject::connect(box, &QMessageBox::finished, box, [&done] { done = true; });
    {
        const OwnerDisabled ownerDisabled(owner, box);
        box->show();
        // Some window managers give a window that offers only closing the
        // focus only when it asks (Openbox); the box is the user's to answer.
        box->activateWindow();
        if (observed().autoDismiss) QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
        // An owner destroyed meanwhile takes the box with it.
        runModalLoop(0, [&done, &box] { return done || !box; });
    }
    // Nothing of the box runs now (its loop has ended), so it goes at once:
    // a deferred delete would wait for Qt's own loop, which never runs.
    delete box.data();
    if (ownerWindow && find(owner) && ownerWindow->frame) ownerWindow->frame->activateWindow();
    return IDOK;
}

}  // namespace

bool dryRunShell() { return observed().dryRunShell; }

}  // namespace platform::detail

namespace platform {

using namespace detail;

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    const std::string t = text ? text : "", c = caption ? caption : "Error";
    return onUi<int>([&] { return messageBoxOnUi(owner, t, c, type); });
}

BOOL MessageBeep(UINT) {
    ++observed().beeps;
    runOnUi([] { QApplication::beep(); });
    return TRUE;
}

HGLOBAL GlobalAlloc(UINT, std::size_t bytes) {
    std::lock_guard lock(globalMemory().mutex);
    const HGLOBAL h = ++globalMemory().next;
    globalMemory().blocks[h].assign(bytes, '\0');
    return h;
}

void* GlobalLock(HGLOBAL mem) {
    std::lock_guard lock(globalMemory().mutex);
    auto it = globalMemory().blocks.find(mem);
    return it == globalMemory().blocks.end() ? nullptr : it->second.data();
}

BOOL GlobalUnlock(HGLOBAL) { return FALSE; }

BOOL OpenClipboard(HWND) {
    return onUi<BOOL>([]() -> BOOL {
        if (clipboardState().open) return FALSE;
        clipboardState() = Clipboard{true, false, false, {}};
        return TRUE;
    });
}

BOOL EmptyClipboard() {
    return onUi<BOOL>([]() -> BOOL {
        if (!clipboardState().open) return FALSE;
        clipboardState().emptied = true;
        return TRUE;
    });
}

HANDLE SetClipboardData(UINT format, HANDLE mem) {
    if (format != CF_TEXT) return 0;
    std::string text;
    {
        std::lock_guard lock(globalMemory().mutex);
        auto it = globalMemory().blocks.find(mem);
        if (it == globalMemory().blocks.end()) return 0;
        const std::vector<char>& block = it->second;
        text.assign(block.data(), strnlen(block.data(), block.size()));
        globalMemory().blocks.erase(it);
    }
    return onUi<HANDLE>([&]() -> HANDLE {
        if (!clipboardState().open) return 0;
        clipboardState().text = text;
        clipboardState().hasText = true;
        return mem;
    });
}

BOOL CloseClipboard() {
    return onUi<BOOL>([]() -> BOOL {
        if (!clipboardState().open) return FALSE;
        if (clipboardState().hasText)
            QGuiApplication::clipboard()->setText(fromBytes(clipboardState().text));
        else if (clipboardState().emptied)
            QGuiApplication::clipboard()->clear();
        clipboardState().open = false;
        return TRUE;
    });
}

namespace testing {

std::vector<MessageBoxRecord> MessageBoxes() {
    std::lock_guard lock(observed().mutex);
    return observed().boxes;
}

void ClearMessageBoxes() {
    std::lock_guard lock(observed().mutex);
    observed().boxes.clear();
}

void SetAutoDismissMessageBoxes(bool on) { observed().autoDismiss = on; }

int BeepCount() { return observed().beeps; }

void SetDryRunShell(bool on) { observed().dryRunShell = on; }

void* WidgetOf(HWND hwnd) {
    return onUi<void*>([&]() -> void* {
        Window* w = find(hwnd);
        if (!w) return nullptr;
        return w->isControl ? static_cast<QWidget*>(w->widget.data()) : static_cast<QWidget*>(w->frame.data());
    });
}

}  // namespace testing
}  // namespace platform
