// Windows and dialogs: the registry of handles, creation from templates,
// procedures, destruction, and the operations on top-level windows.

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <limits>
#include <set>

#include "platform/detail.h"
#include "platform/frame.h"
#include "platform/system.h"
#include "platform/testing.h"

namespace platform::detail {

void initLoop();
void shutdownLoop();
void removeQueued(const std::function<bool(const MSG&)>& match);
bool anyQueued(const std::function<bool(const MSG&)>& match);

namespace {

struct ClassInfo {
    WNDPROC proc = nullptr;
    HICON icon = 0;
};

struct Registry {
    std::unordered_map<HWND, std::unique_ptr<Window>> windows;
    std::unordered_map<const QWidget*, HWND> byWidget;
    std::vector<std::unique_ptr<Window>> dead;  // kept until no dispatch can reach them
    std::map<std::string, ClassInfo> classes;
    std::mutex liveMutex;
    std::set<HWND> live;  // readable from any thread
    HWND next = 0x1000;
    QMargins margins;
};

Registry& R() {
    static Registry* r = new Registry;
    return *r;
}

int mulDiv(int v, int num, int den) { return (v * num + den / 2) / den; }

HWND registerWindow(std::unique_ptr<Window> w) {
    HWND h = ++R().next;
    w->handle = h;
    {
        std::lock_guard lock(R().liveMutex);
        R().live.insert(h);
    }
    R().windows[h] = std::move(w);
    return h;
}

void forget(HWND h) {
    auto it = R().windows.find(h);
    if (it == R().windows.end()) return;
    {
        std::lock_guard lock(R().liveMutex);
        R().live.erase(h);
    }
    Window* w = it->second.get();
    if (w->isControl && w->widget) R().byWidget.erase(w->widget.data());
    if (!w->isControl && w->frame) {
        R().byWidget.erase(w->frame.data());
        if (w->client) R().byWidget.erase(w->client.data());
    }
    R().dead.push_back(std::move(it->second));
    R().windows.erase(it);
}

Qt::WindowFlags flagsFor(const DialogTemplate& t) {
    Qt::WindowFlags f = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (t.style & WS_SYSMENU) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (t.style & WS_MINIMIZEBOX) f |= Qt::WindowMinimizeButtonHint;
    if (t.style & WS_THICKFRAME) f |= Qt::WindowMaximizeButtonHint;
    if (t.exStyle & WS_EX_TOOLWINDOW) f |= Qt::Tool;
    return f;
}

// The label that names a control for assistive technology: the nearest plain
// label just left of it on its row, or just above it over its width; failing
// both, a label that directly precedes it in the template.
std::string accessibleNameFor(const DialogTemplate& t, std::size_t index) {
    const ControlTemplate& c = t.controls[index];
    const ControlTemplate* best = nullptr;
    int bestDistance = 1 << 30;
    for (const ControlTemplate& l : t.controls) {
        if (l.kind != ControlKind::Static || (l.style & SS_SUNKEN) || l.text.empty()) continue;
        int distance = -1;
        const bool sameRow = l.y < c.y + c.cy && c.y < l.y + l.cy;
        const bool overColumn = l.x < c.x + c.cx && c.x < l.x + l.cx;
        if (sameRow && l.x + l.cx <= c.x + 2) distance = c.x - (l.x + l.cx);
        else if (overColumn && l.y + l.cy <= c.y + 2) distance = c.y - (l.y + l.cy);
        if (distance >= 0 && distance < bestDistance) {
            bestDistance = distance;
            best = &l;
        }
    }
    if (!best && index > 0 && t.controls[index - 1].kind == ControlKind::Static) best = &t.controls[index - 1];
    std::string name;
    if (best)
        for (char ch : best->text)
            if (ch != '&') name += ch;
    return name;
}

HWND createFromTemplate(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, LPARAM param,
                        bool modal) {
    const DialogTemplate* t = findDialog(instance, templateId);
    if (!t) return 0;
    Window* ownerWindow = findTopLevel(owner);

    auto w = std::make_unique<Window>();
    if (!t->className.empty()) {
        auto it = R().classes.find(std::string(t->className));
        if (it == R().classes.end()) return 0;
        w->wndProc = it->second.proc;
    } else {
        w->dlgProc = proc;
    }
    w->owner = ownerWindow ? ownerWindow->handle : 0;
    w->fixedSize = !(t->style & WS_THICKFRAME);
    w->modal = modal;
    Window* win = w.get();
    HWND h = registerWindow(std::move(w));

    QWidget* parentWidget = ownerWindow ? ownerWindow->frame.data() : nullptr;
    auto* frame = new Frame(h, parentWidget, flagsFor(*t));
    win->frame = frame;
    win->client = frame->client();
    R().byWidget[frame] = h;
    R().byWidget[frame->client()] = h;
    frame->setWindowTitle(fromBytes(t->caption));
    HICON icon = defaultIcon();
    if (!t->className.empty()) {
        if (HICON ci = R().classes[std::string(t->className)].icon) icon = ci;
    }
    frame->setWindowIcon(iconOf(icon));
    if (modal) frame->setWindowModality(parentWidget ? Qt::WindowModal : Qt::ApplicationModal);

    const QFont font = dialogFont(t->fontName, t->pointSize);
    frame->client()->setFont(font);
    const BaseUnits units = baseUnits(font);
    if (t->menuId) win->menu = buildMenu(instance, t->menuId, frame->menuBar(), h);

    for (std::size_t i = 0; i < t->controls.size(); ++i) {
        const ControlTemplate& ct = t->controls[i];
        auto c = std::make_unique<Window>();
        c->isControl = true;
        c->parent = h;
        c->id = ct.id;
        c->kind = ct.kind;
        c->style = ct.style;
        Window* control = c.get();
        HWND ch = registerWindow(std::move(c));
        QWidget* widget = createControl(win, ct, units, instance, accessibleNameFor(*t, i));
        control->widget = widget;
        R().byWidget[widget] = ch;
        win->controls.push_back(ch);
        if (ct.kind == ControlKind::PushButton && (ct.style & BS_DEFPUSHBUTTON)) win->defaultId = ct.id;
    }

    // The template gives the client area; the window adds its menu bar.
    const int cw = mulDiv(t->cx, units.x, 4);
    const int chh = mulDiv(t->cy, units.y, 8);
    const QSize inner(cw, chh + frame->menuHeight());
    if (win->fixedSize)
        frame->setFixedSize(inner);
    else
        frame->resize(inner);
    frame->layoutChildren();
    fitLabels(win);
    QPoint origin(0, 0);
    if (ownerWindow && ownerWindow->client) origin = ownerWindow->client->mapToGlobal(QPoint(0, 0));
    frame->move(origin);
    frame->layoutChildren();
    win->lastClientW = frame->client()->width();
    win->lastClientH = frame->client()->height();

    if (win->wndProc) {
        callProc(win, WM_CREATE, 0, param);
    } else {
        // A dialog learns its size before it initialises, as its controls now exist.
        callProc(win, WM_SIZE, 0, MAKELPARAM(win->lastClientW, win->lastClientH));
        HWND first = win->controls.empty() ? 0 : win->controls.front();
        if (IsWindow(h) && callProc(win, WM_INITDIALOG, first, param)) {
            for (HWND c : win->controls) {
                Window* cw2 = find(c);
                if (cw2 && cw2->widget && (cw2->style & WS_TABSTOP) && cw2->widget->isEnabled()) {
                    cw2->widget->setFocus(Qt::OtherFocusReason);
                    break;
                }
            }
        }
    }
    if (!IsWindow(h)) return 0;
    if ((t->style & WS_VISIBLE) && !modal) {
        frame->show();
        frame->activateWindow();
    }
    return h;
}

}  // namespace

Window* find(HWND h) {
    if (!h) return nullptr;
    auto it = R().windows.find(h);
    return it == R().windows.end() ? nullptr : it->second.get();
}

Window* findTopLevel(HWND h) {
    Window* w = find(h);
    if (w && w->isControl) w = find(w->parent);
    return w;
}

HWND handleOfWidget(const QWidget* w) {
    auto it = R().byWidget.find(w);
    return it == R().byWidget.end() ? 0 : it->second;
}

std::vector<HWND> ownedWindows(HWND owner) {
    std::vector<HWND> out;
    for (auto& [h, w] : R().windows)
        if (!w->isControl && w->owner == owner) out.push_back(h);
    std::sort(out.begin(), out.end());
    return out;
}

void buryDestroyedWindows() { R().dead.clear(); }

LRESULT callProc(Window* w, UINT msg, WPARAM wParam, LPARAM lParam) {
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

namespace {
// The client area; a class window paints on it in its WM_PAINT.
class Client : public QWidget {
public:
    Client(HWND handle, QWidget* parent) : QWidget(parent), handle_(handle) {}

protected:
    void paintEvent(QPaintEvent*) override {
        Window* w = detail::find(handle_);
        if (!w || !w->wndProc) return;
        QPainter painter(this);
        w->painter = &painter;
        callProc(w, WM_PAINT, 0, 0);
        if (Window* still = detail::find(handle_)) still->painter = nullptr;
    }

private:
    HWND handle_;
};
}  // namespace

Frame::Frame(HWND handle, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), handle_(handle), client_(new Client(handle, this)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
}

QMenuBar* Frame::menuBar() {
    if (!bar_) bar_ = new QMenuBar(this);
    return bar_;
}

int Frame::menuHeight() const { return bar_ ? bar_->sizeHint().height() : 0; }

void Frame::layoutChildren() {
    const int mh = menuHeight();
    if (bar_) bar_->setGeometry(0, 0, width(), mh);
    client_->setGeometry(0, mh, width(), std::max(0, height() - mh));
}

void Frame::resizeEvent(QResizeEvent*) {
    layoutChildren();
    notifySize(handle_);
}

void Frame::moveEvent(QMoveEvent*) {
    if (isVisible()) {
        const QRect outer = frameGeometry(), inner = geometry();
        QMargins m(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                   outer.bottom() - inner.bottom());
        if (!m.isNull()) R().margins = m;
    }
}

void Frame::closeEvent(QCloseEvent* event) {
    // The procedure decides whether the window goes away.
    event->ignore();
    SendMessageA(handle_, WM_CLOSE, 0, 0);
}

bool Frame::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) SendMessageA(handle_, WM_ACTIVATE, WA_ACTIVE, 0);
    if (event->type() == QEvent::WindowDeactivate) SendMessageA(handle_, WM_ACTIVATE, WA_INACTIVE, 0);
    const bool handled = QWidget::event(event);
    // A window that is shown and never moved must teach the margins too, or
    // every later MoveWindow before a show is off by them.
    if (event->type() == QEvent::Show) moveEvent(nullptr);
    return handled;
}

void notifySize(HWND handle) {
    Window* w = find(handle);
    if (!w || !w->client || w->destroying) return;
    const int cw = w->client->width(), ch = w->client->height();
    if (cw == w->lastClientW && ch == w->lastClientH) return;
    w->lastClientW = cw;
    w->lastClientH = ch;
    callProc(w, WM_SIZE, 0, MAKELPARAM(static_cast<unsigned>(cw), static_cast<unsigned>(ch)));
}

QMargins knownFrameMargins() { return R().margins; }

QMargins frameMarginsOf(Frame* frame) {
    if (frame->isVisible())
        return QMargins(frame->geometry().left() - frame->frameGeometry().left(),
                        frame->geometry().top() - frame->frameGeometry().top(),
                        frame->frameGeometry().right() - frame->geometry().right(),
                        frame->frameGeometry().bottom() - frame->geometry().bottom());
    // Not shown yet: the window system may already know the frame it will
    // get; failing that, the frame that earlier windows got.
    frame->winId();
    if (QWindow* window = frame->windowHandle()) {
        const QMargins m = window->frameMargins();
        if (!m.isNull()) return m;
    }
    return knownFrameMargins();
}

}  // namespace platform::detail

namespace platform {

using namespace detail;

WORD RegisterClassExA(const WNDCLASSEXA* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
    return onUi<WORD>([&]() -> WORD {
        auto [it, inserted] = R().classes.try_emplace(wc->lpszClassName, ClassInfo{wc->lpfnWndProc, wc->hIcon});
        return inserted ? static_cast<WORD>(0xC000 + R().classes.size()) : 0;
    });
}

HCURSOR LoadCursorA(HINSTANCE, int id) { return static_cast<HCURSOR>(id); }

HWND CreateDialogParamA(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, LPARAM param) {
    return onUi<HWND>([&] { return createFromTemplate(instance, templateId, owner, proc, param, false); });
}

INT_PTR DialogBoxParamA(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, LPARAM param) {
    return onUi<INT_PTR>([&]() -> INT_PTR {
        HWND h = createFromTemplate(instance, templateId, owner, proc, param, true);
        Window* w = find(h);
        if (!w) return -1;
        w->frame->show();
        w->frame->activateWindow();
        runModalLoop(h, [h] {
            Window* m = find(h);
            return !m || m->modalEnded;
        });
        INT_PTR result = 0;
        if (Window* m = find(h)) {
            result = m->modalResult;
            DestroyWindow(h);
        }
        if (Window* o = find(owner); o && o->frame) o->frame->activateWindow();
        return result;
    });
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    return onUi<BOOL>([&]() -> BOOL {
        Window* w = find(dialog);
        if (!w || w->isControl) return FALSE;
        w->modalEnded = true;
        w->modalResult = result;
        if (!w->modal && w->frame) w->frame->hide();
        return TRUE;
    });
}

BOOL DestroyWindow(HWND hwnd) {
    return onUi<BOOL>([&]() -> BOOL {
        Window* w = find(hwnd);
        if (!w || w->destroying) return FALSE;
        if (w->isControl) {
            if (Window* d = find(w->parent)) std::erase(d->controls, hwnd);
            QPointer<QWidget> widget = w->widget;
            forget(hwnd);
            if (widget) {
                widget->hide();
                widget->deleteLater();
            }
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
            frame->setParent(nullptr);
            frame->deleteLater();
        }
        return TRUE;
    });
}

BOOL IsWindow(HWND hwnd) {
    std::lock_guard lock(R().liveMutex);
    return R().live.count(hwnd) ? TRUE : FALSE;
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

int GetDlgCtrlID(HWND control) {
    return onUi<int>([&] {
        Window* w = find(control);
        return w && w->isControl ? w->id : 0;
    });
}

HWND GetParent(HWND hwnd) {
    return onUi<HWND>([&]() -> HWND {
        Window* w = find(hwnd);
        if (!w) return 0;
        return w->isControl ? w->parent : w->owner;
    });
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd && !IsWindow(hwnd)) return FALSE;
    postMessageLocked(MSG{hwnd, msg, wParam, lParam});
    return TRUE;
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
    const int n = std::min<int>(static_cast<int>(text.size()), max - 1);
    std::copy_n(text.data(), n, buf);
    buf[n] = '\0';
    return n;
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

HWND SetFocus(HWND hwnd) {
    return onUi<HWND>([&]() -> HWND {
        HWND previous = GetFocus();
        Window* w = find(hwnd);
        if (w && w->isControl && w->widget) w->widget->setFocus(Qt::OtherFocusReason);
        return previous;
    });
}

HWND GetFocus() {
    return onUi<HWND>([]() -> HWND {
        for (QWidget* f = QApplication::focusWidget(); f; f = f->parentWidget()) {
            if (HWND h = handleOfWidget(f)) return h;
            if (f->isWindow()) break;
        }
        return 0;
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
            r = w->frame->isVisible() ? w->frame->frameGeometry()
                                      : w->frame->geometry().marginsAdded(frameMarginsOf(w->frame));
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
    return onUi<BOOL>([&]() -> BOOL {
        Window* w = find(hwnd);
        if (!w) return FALSE;
        if (w->isControl) {
            if (!w->widget) return FALSE;
            w->widget->setGeometry(x, y, std::max(0, width), std::max(0, height));
            if (repaint) w->widget->update();
            return TRUE;
        }
        Frame* frame = w->frame;
        if (!frame) return FALSE;
        // The rectangle is the outer one; Qt sizes the inside of the frame.
        const QMargins m = frameMarginsOf(frame);
        const QSize inner(std::max(1, width - m.left() - m.right()),
                          std::max(frame->menuHeight() + 1, height - m.top() - m.bottom()));
        frame->move(x, y);
        if (w->fixedSize)
            frame->setFixedSize(inner);
        else
            frame->resize(inner);
        frame->layoutChildren();
        notifySize(hwnd);
        if (repaint) frame->update();
        return TRUE;
    });
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    return onUi<BOOL>([&]() -> BOOL {
        for (int id = first; id <= last; ++id)
            SendDlgItemMessageA(dialog, id, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
        return TRUE;
    });
}

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
    return onUi<BOOL>([&]() -> BOOL {
        Window* w = find(hwnd);
        QWidget* widget = w ? (w->isControl ? w->widget.data() : w->client.data()) : nullptr;
        if (!widget) return FALSE;
        widget->update();
        return TRUE;
    });
}

// ---- Timers ------------------------------------------------------------------

namespace {
std::map<std::pair<HWND, std::uintptr_t>, QTimer*>& timers() {
    static auto* t = new std::map<std::pair<HWND, std::uintptr_t>, QTimer*>;
    return *t;
}

bool isTimerMessage(const MSG& m, HWND h, std::uintptr_t id) {
    return m.message == WM_TIMER && m.hwnd == h && m.wParam == id;
}

// Tests may run timer-paced sequences faster; the program never changes it.
std::atomic<double> g_timerScale{1.0};

int scaledPeriod(UINT elapseMs) {
    const double ms = static_cast<double>(elapseMs) * g_timerScale.load();
    return static_cast<int>(std::clamp(ms, 1.0, static_cast<double>(std::numeric_limits<int>::max())));
}
}  // namespace

namespace testing {
void SetTimerScale(double scale) { g_timerScale = scale > 0 ? scale : 1.0; }
}  // namespace testing

std::uintptr_t SetTimer(HWND hwnd, std::uintptr_t id, UINT elapseMs, void*) {
    return onUi<std::uintptr_t>([&]() -> std::uintptr_t {
        if (!find(hwnd)) return 0;
        QTimer*& timer = timers()[{hwnd, id}];
        if (!timer) {
            timer = new QTimer;
            QObject::connect(timer, &QTimer::timeout, [hwnd, id] {
                // One WM_TIMER at most waits in the queue per timer.
                if (!anyQueued([&](const MSG& m) { return isTimerMessage(m, hwnd, id); }))
                    postMessageLocked(MSG{hwnd, WM_TIMER, id, 0});
            });
        }
        timer->start(scaledPeriod(elapseMs));
        return id;
    });
}

BOOL KillTimer(HWND hwnd, std::uintptr_t id) {
    return onUi<BOOL>([&]() -> BOOL {
        auto it = timers().find({hwnd, id});
        if (it == timers().end()) return FALSE;
        it->second->stop();
        it->second->deleteLater();
        timers().erase(it);
        removeQueued([&](const MSG& m) { return isTimerMessage(m, hwnd, id); });
        return TRUE;
    });
}

}  // namespace platform

namespace platform::detail {
void killTimersOf(HWND h) {
    std::vector<std::uintptr_t> ids;
    for (auto& [key, timer] : timers())
        if (key.first == h) ids.push_back(key.second);
    for (auto id : ids) KillTimer(h, id);
}
}  // namespace platform::detail

// ---- Application -------------------------------------------------------------

namespace platform {

void InitApplication(int& argc, char** argv) {
    if (!QApplication::instance()) new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    initLoop();
    installAccessibility();
}

void ShutdownApplication() {
    // Windows that are still open go without further messages.
    std::vector<HWND> all;
    for (auto& [h, w] : R().windows)
        if (!w->isControl) all.push_back(h);
    for (HWND h : all) {
        if (Window* w = find(h); w && w->frame) w->frame->hide();
    }
    shutdownLoop();
}

}  // namespace platform
