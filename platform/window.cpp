// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: the registry of handles, destruction, and the operations on
// windows and their controls by handle.

#include <QDialog>
#include <QWidget>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/detail/controls.h"
#include "platform/detail/loop.h"
#include "platform/detail/queue.h"
#include "platform/detail/resources.h"
#include "platform/detail/text.h"
#include "platform/detail/trace.h"
#include "platform/detail/window_registry.h"
#include "platform/frame.h"
#include "platform/text.h"

namespace platform::detail {
namespace {

struct WindowRegistry {
    std::unordered_map<HWND, std::unique_ptr<Window>> windows;
    std::unordered_map<const QWidget*, HWND> byWidget;
    // Destroyed windows, with their widgets, kept until nothing that runs can
    // reach them: a procedure up the stack may still hold the record, and Qt
    // may still be delivering an event to the widget (a click whose command
    // closed the window). Qt's own deferred delete is no help: it runs only in
    // Qt's event loop, and ours is not one, so what a posted message destroyed
    // would never be freed.
    std::vector<std::unique_ptr<Window>> dead;
    std::mutex liveMutex;
    std::set<HWND> live;  // readable from any thread
    HWND next = 0x1000;
};

WindowRegistry& registry() {
    static auto* r = new WindowRegistry;
    return *r;
}

void forget(HWND h) {
    WindowRegistry& r = registry();
    auto it = r.windows.find(h);
    if (it == r.windows.end()) return;
    {
        std::lock_guard lock(r.liveMutex);
        r.live.erase(h);
    }
    Window* w = it->second.get();
    if (w->isControl && w->widget) r.byWidget.erase(w->widget.data());
    if (!w->isControl && w->frame) {
        r.byWidget.erase(w->frame.data());
        if (w->client) r.byWidget.erase(w->client.data());
    }
    r.dead.push_back(std::move(it->second));
    r.windows.erase(it);
}

}  // namespace

HWND registerWindow(std::unique_ptr<Window> w) {
    WindowRegistry& r = registry();
    const HWND h = ++r.next;
    w->handle = h;
    w->bornIn = loopSerial();
    {
        std::lock_guard lock(r.liveMutex);
        r.live.insert(h);
    }
    r.windows[h] = std::move(w);
    return h;
}

void linkWidget(const QWidget* widget, HWND h) { registry().byWidget[widget] = h; }

Window* find(HWND h) {
    if (!h) return nullptr;
    auto it = registry().windows.find(h);
    return it == registry().windows.end() ? nullptr : it->second.get();
}

Window* findTopLevel(HWND h) {
    Window* w = find(h);
    if (w && w->isControl) w = find(w->parent);
    return w;
}

HWND handleOfWidget(const QWidget* w) {
    auto it = registry().byWidget.find(w);
    return it == registry().byWidget.end() ? 0 : it->second;
}

std::vector<HWND> ownedWindows(HWND owner) {
    std::vector<HWND> out;
    for (auto& [h, w] : registry().windows)
        if (!w->isControl && w->owner == owner) out.push_back(h);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<HWND> topLevelWindows() {
    std::vector<HWND> out;
    for (auto& [h, w] : registry().windows)
        if (!w->isControl) out.push_back(h);
    return out;
}

void buryDestroyedWindows(std::uint64_t since) {
    std::vector<std::unique_ptr<Window>>& dead = registry().dead;
    // Taken out first: deleting a widget may destroy further windows.
    std::vector<std::unique_ptr<Window>> due;
    for (auto& w : dead)
        if (w->bornIn >= since) due.push_back(std::move(w));
    std::erase(dead, nullptr);
    for (auto& w : due) {
        // A control's widget goes with its frame; one destroyed alone goes
        // by itself.
        if (w->isControl) delete w->widget.data();
        else delete w->frame.data();
    }
}

LRESULT callProc(Window* w, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (tracing()) traceTitleOf(w);
    const HWND h = w->handle;
    if (w->wndProc) return w->wndProc(h, msg, wParam, lParam);
    if (w->dlgProc) {
        INT_PTR r = w->dlgProc(h, msg, wParam, lParam);
        if (r) return r;
    }
    if (!find(h)) return 0;
    if (msg == WM_CLOSE) {
        // Like a dialog manager: the close box becomes the Cancel command.
        HWND cancel = GetDlgItem(h, IDCANCEL);
        if (!cancel || IsWindowEnabled(cancel))
            PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), static_cast<LPARAM>(cancel));
    }
    return 0;
}

}  // namespace platform::detail

namespace platform {

using namespace detail;

BOOL DestroyWindow(HWND hwnd) {
    return onUi<BOOL>([&]() -> BOOL {
        Window* w = find(hwnd);
        if (!w || w->destroying) return FALSE;
        if (w->isControl) {
            if (Window* d = find(w->parent)) std::erase(d->controls, hwnd);
            if (w->widget) w->widget->hide();
            forget(hwnd);
            return TRUE;
        }
        w->destroying = true;
        // Owned windows go first, then the window itself.
        for (HWND owned : ownedWindows(hwnd)) DestroyWindow(owned);
        callProc(w, WM_DESTROY, 0, 0);
        killTimersOf(hwnd);
        if (w->menu) forgetMenu(w->menu);
        QPointer<Frame> frame = w->frame;
        for (HWND c : w->controls) forget(c);
        forget(hwnd);
        if (frame) {
            frame->hide();
            // Out of its owner's family: the owner may be freed first.
            frame->setParent(nullptr);
            // A box that stands over it goes with it.
            for (QDialog* box : frame->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) box->done(0);
        }
        return TRUE;
    });
}

BOOL IsWindow(HWND hwnd) {
    std::lock_guard lock(registry().liveMutex);
    return registry().live.count(hwnd) ? TRUE : FALSE;
}

HWND GetDlgItem(HWND dialog, int id) {
    return onUi<HWND>([&]() -> HWND {
        Window* d = find(dialog);
        if (!d || d->isControl) return 0;
        for (HWND c : d->controls)
            if (Window* w = find(c); w && w->id == id) return c;
        return 0;
    });
}

HWND GetParent(HWND hwnd) {
    return onUi<HWND>([&]() -> HWND {
        Window* w = find(hwnd);
        if (!w) return 0;
        return w->isControl ? w->parent : w->owner;
    });
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return onUi<LRESULT>([&]() -> LRESULT {
        Window* w = find(hwnd);
        if (!w) return 0;
        if (w->isControl) return controlMessage(w, msg, wParam, lParam);
        return callProc(w, msg, wParam, lParam);
    });
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    return onUi<LRESULT>([&] { return SendMessageA(GetDlgItem(dialog, id), msg, wParam, lParam); });
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_CLOSE) DestroyWindow(hwnd);
    return 0;
}

BOOL SetWindowTextA(HWND hwnd, const char* text) {
    const std::string value = text ? text : "";
    return onUi<BOOL>([&]() -> BOOL {
        Window* w = find(hwnd);
        if (!w) return FALSE;
        if (w->isControl)
            setControlText(w, value);
        else if (w->frame)
            w->frame->setWindowTitle(fromBytes(value));
        return TRUE;
    });
}

namespace {
std::string windowText(HWND hwnd) {
    return onUi<std::string>([&]() -> std::string {
        Window* w = find(hwnd);
        if (!w) return {};
        if (w->isControl) return controlText(w);
        return w->frame ? toBytes(w->frame->windowTitle()) : std::string();
    });
}

int copyOut(const std::string& text, char* buf, int max) {
    if (!buf || max <= 0) return 0;
    const auto n = static_cast<int>(WholeCharacters(text, static_cast<std::size_t>(max - 1)));
    std::copy_n(text.data(), n, buf);
    buf[n] = '\0';
    return n;
}

// A control that is disabled while it holds the keyboard focus takes it with
// it: the dialog keeps the focus, and no other control gets it (Qt would hand
// it to the next one, where Enter then lands). With no control focused, Enter
// goes to the dialog's default button.
void dropFocusOf(QWidget* control) {
    QWidget* focused = control->window()->focusWidget();
    if (focused && (focused == control || control->isAncestorOf(focused))) focused->clearFocus();
}
}  // namespace

int GetWindowTextA(HWND hwnd, char* buf, int max) { return copyOut(windowText(hwnd), buf, max); }

int GetWindowTextLengthA(HWND hwnd) { return static_cast<int>(windowText(hwnd).size()); }

BOOL SetDlgItemTextA(HWND dialog, int id, const char* text) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SetWindowTextA(c, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, char* buf, int max) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) {
        if (buf && max > 0) buf[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(c, buf, max));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    const std::string text = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    return SetDlgItemTextA(dialog, id, text.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated) *translated = FALSE;
    HWND c = GetDlgItem(dialog, id);
    if (!c) return 0;
    const std::string text = windowText(c);
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (isSigned && i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    const std::size_t digitsStart = i;
    std::uint64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value > 0xFFFF'FFFFull) return 0;  // out of range
        ++i;
    }
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == digitsStart || i != text.size()) return 0;  // no number, or something after it
    if (isSigned) {
        if (negative ? value > 0x8000'0000ull : value > 0x7FFF'FFFFull) return 0;
        if (translated) *translated = TRUE;
        const auto v = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
        return static_cast<UINT>(static_cast<int>(v));
    }
    if (translated) *translated = TRUE;
    return static_cast<UINT>(value);
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    return onUi<BOOL>([&]() -> BOOL {
        Window* w = find(hwnd);
        QWidget* widget = w ? (w->isControl ? w->widget.data() : w->frame.data()) : nullptr;
        if (!widget) return FALSE;
        const BOOL wasDisabled = widget->isEnabled() ? FALSE : TRUE;
        if (!enable && w->isControl) dropFocusOf(widget);
        widget->setEnabled(enable != FALSE);
        return wasDisabled;
    });
}

BOOL IsWindowEnabled(HWND hwnd) {
    return onUi<BOOL>([&]() -> BOOL {
        Window* w = find(hwnd);
        QWidget* widget = w ? (w->isControl ? w->widget.data() : w->frame.data()) : nullptr;
        return widget && widget->isEnabled() ? TRUE : FALSE;
    });
}

BOOL IsWindowVisible(HWND hwnd) {
    return onUi<BOOL>([&]() -> BOOL {
        Window* w = find(hwnd);
        QWidget* widget = w ? (w->isControl ? w->widget.data() : w->frame.data()) : nullptr;
        return widget && widget->isVisible() ? TRUE : FALSE;
    });
}

BOOL IsIconic(HWND hwnd) {
    return onUi<BOOL>([&]() -> BOOL {
        Window* w = findTopLevel(hwnd);
        return w && w->frame && w->frame->isMinimized() ? TRUE : FALSE;
    });
}

BOOL ShowWindow(HWND hwnd, int cmd) {
    return onUi<BOOL>([&]() -> BOOL {
        Window* w = find(hwnd);
        if (!w) return FALSE;
        QWidget* widget = w->isControl ? w->widget.data() : w->frame.data();
        if (!widget) return FALSE;
        const BOOL wasVisible = widget->isVisible() ? TRUE : FALSE;
        switch (cmd) {
        case SW_HIDE: widget->hide(); break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED: widget->showMinimized(); break;
        case SW_RESTORE:
            if (widget->isMinimized())
                widget->showNormal();
            else
                widget->show();
            break;
        case SW_SHOWNOACTIVATE:
            // Mapped on top, so the user sees it come, and goes on typing
            // where they were.
            widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
            widget->show();
            widget->setAttribute(Qt::WA_ShowWithoutActivating, false);
            break;
        default: widget->show(); break;
        }
        return wasVisible;
    });
}

BOOL SetForegroundWindow(HWND hwnd) {
    return onUi<BOOL>([&]() -> BOOL {
        Window* w = findTopLevel(hwnd);
        if (!w || !w->frame) return FALSE;
        w->frame->raise();
        w->frame->activateWindow();
        return TRUE;
    });
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    if (!rect) return FALSE;
    return onUi<BOOL>([&]() -> BOOL {
        Window* w = find(hwnd);
        if (!w) return FALSE;
        QRect r;
        if (w->isControl) {
            if (!w->widget) return FALSE;
            r = QRect(w->widget->mapToGlobal(QPoint(0, 0)), w->widget->size());
        } else {
            if (!w->frame) return FALSE;
            r = w->frame->outerRect();
        }
        *rect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
        return TRUE;
    });
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    if (!rect) return FALSE;
    return onUi<BOOL>([&]() -> BOOL {
        Window* w = find(hwnd);
        QWidget* widget = w ? (w->isControl ? w->widget.data() : w->client.data()) : nullptr;
        if (!widget) return FALSE;
        *rect = RECT{0, 0, widget->width(), widget->height()};
        return TRUE;
    });
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    // Window systems keep coordinates in 16 bits; within them, no sum of a
    // position and a size can overflow.
    constexpr int kFar = 32767;
    x = std::clamp(x, -kFar, kFar);
    y = std::clamp(y, -kFar, kFar);
    width = std::clamp(width, 0, kFar);
    height = std::clamp(height, 0, kFar);
    return onUi<BOOL>([&]() -> BOOL {
        Window* w = find(hwnd);
        if (!w) return FALSE;
        if (w->isControl) {
            if (!w->widget) return FALSE;
            w->widget->setGeometry(x, y, width, height);
            if (repaint) w->widget->update();
            return TRUE;
        }
        Frame* frame = w->frame;
        if (!frame) return FALSE;
        frame->place(QRect(x, y, width, height), w->fixedSize);
        notifySize(hwnd);
        if (repaint) frame->update();
        return TRUE;
    });
}

}  // namespace platform
