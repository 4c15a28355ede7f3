// SPDX-License-Identifier: GPL-3.0-or-later
// Windows and dialogs made from templates: window classes, the template's
// frame, controls, size in dialog units and first focus; modal dialogs.

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <map>

#include "platform/detail/accessibility.h"
#include "platform/detail/controls.h"
#include "platform/detail/decorations.h"
#include "platform/detail/dialog_templates.h"
#include "platform/detail/loop.h"
#include "platform/detail/queue.h"
#include "platform/detail/resources.h"
#include "platform/detail/screens.h"
#include "platform/detail/text.h"
#include "platform/detail/window_registry.h"
#include "platform/frame.h"

namespace platform::detail {
namespace {

struct WindowClass {
    WNDPROC proc = nullptr;
    HICON icon = 0;
};

std::map<std::string, WindowClass, std::less<>>& windowClasses() {
    static auto* classes = new std::map<std::string, WindowClass, std::less<>>;
    return *classes;
}

Qt::WindowFlags flagsFor(const DialogTemplate& t) {
    Qt::WindowFlags f = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (t.style & WS_SYSMENU) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (t.style & WS_MINIMIZEBOX) f |= Qt::WindowMinimizeButtonHint;
    if (t.style & WS_THICKFRAME) f |= Qt::WindowMaximizeButtonHint;
    if (t.exStyle & WS_EX_TOOLWINDOW) f |= Qt::Tool;
    return f;
}

// The window's record and its frame, owned by (and placed over) `owner`.
// nullptr when the template names a class nobody registered.
Window* newTopLevel(const DialogTemplate& t, Window* owner, DLGPROC proc, bool modal) {
    auto w = std::make_unique<Window>();
    HICON icon = defaultIcon();
    if (!t.className.empty()) {
        auto it = windowClasses().find(t.className);
        if (it == windowClasses().end()) return nullptr;
        w->wndProc = it->second.proc;
        if (it->second.icon) icon = it->second.icon;
    } else {
        w->dlgProc = proc;
    }
    w->owner = owner ? owner->handle : 0;
    w->fixedSize = !(t.style & WS_THICKFRAME);
    w->modal = modal;
    Window* win = w.get();
    const HWND h = registerWindow(std::move(w));

    QWidget* parentWidget = owner ? owner->frame.data() : nullptr;
    auto* frame = new Frame(h, parentWidget, flagsFor(t));
    win->frame = frame;
    win->client = frame->client();
    linkWidget(frame, h);
    linkWidget(frame->client(), h);
    frame->setWindowTitle(fromBytes(t.caption));
    frame->setWindowIcon(iconOf(icon));
    // A window that can be neither minimized nor resized (a fixed dialog
    // without a minimize box, a tool window) offers only to be closed.
    if (!(t.style & (WS_MINIMIZEBOX | WS_THICKFRAME))) offerOnlyClose(frame);
    return win;
}

void addControls(Window* win, const DialogTemplate& t, const BaseUnits& units) {
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        const ControlTemplate& ct = t.controls[i];
        auto c = std::make_unique<Window>();
        c->isControl = true;
        c->parent = win->handle;
        c->id = ct.id;
        c->kind = ct.kind;
        c->style = ct.style;
        Window* control = c.get();
        const HWND ch = registerWindow(std::move(c));
        QWidget* widget = createControl(win, ct, units, accessibleNameFor(t, i));
        control->widget = widget;
        linkWidget(widget, ch);
        win->controls.push_back(ch);
        if (ct.kind == ControlKind::PushButton && (ct.style & BS_DEFPUSHBUTTON)) win->defaultId = ct.id;
    }
}

// The template gives the client area; the window adds its menu bar. A new
// window stands over its owner's client area.
void sizeAndPlace(Window* win, const DialogTemplate& t, const BaseUnits& units, Window* owner) {
    Frame* frame = win->frame;
    // No smaller than the settings store would bring back.
    if (!win->fixedSize) frame->setMinimumSize(kMinTrackWidth, kMinTrackHeight);
    frame->setInnerSize(QSize(mulDiv(t.cx, units.x, 4), mulDiv(t.cy, units.y, 8) + frame->menuHeight()), win->fixedSize);
    fitLabels(win);
    QPoint origin(0, 0);
    if (owner && owner->client) origin = owner->client->mapToGlobal(QPoint(0, 0));
    // Its title bar there, not its inside: a window with no owner, at the
    // screen's corner, would otherwise have its title bar above the screen.
    frame->placeCorner(origin);
    frame->layoutChildren();
    win->lastClientW = frame->client()->width();
    win->lastClientH = frame->client()->height();
}

// The first control that the keyboard reaches.
HWND firstTabStop(const Window* win) {
    for (HWND c : win->controls) {
        const Window* control = find(c);
        if (control && control->widget && (control->style & WS_TABSTOP) && control->widget->isEnabled()) return c;
    }
    return 0;
}

// Gives a control the keyboard focus as the dialog manager does: an edit
// shows its whole text selected, so that what the user types replaces it.
void focusControl(QWidget* widget) {
    widget->setFocus(Qt::OtherFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) line->selectAll();
    if (auto* multi = qobject_cast<QPlainTextEdit*>(widget)) multi->selectAll();
}

// WM_CREATE for a class window; WM_SIZE and WM_INITDIALOG for a dialog,
// which, when its procedure says so, puts the focus on its first tab stop.
void initialise(Window* win, LPARAM param) {
    const HWND h = win->handle;
    if (win->wndProc) {
        callProc(win, WM_CREATE, 0, param);
        return;
    }
    // A dialog learns its size before it initialises, as its controls now exist.
    callProc(win, WM_SIZE, 0, MAKELPARAM(win->lastClientW, win->lastClientH));
    const HWND first = win->controls.empty() ? 0 : win->controls.front();
    if (!IsWindow(h) || !callProc(win, WM_INITDIALOG, first, param)) return;
    if (Window* focus = find(firstTabStop(win))) focusControl(focus->widget);
}

}  // namespace

int mulDiv(int v, int num, int den) { return (v * num + den / 2) / den; }

QFont dialogFont(std::string_view, int pointSize) {
    // The templates were laid out for a narrow 8-point sans-serif face, and
    // the tools' resizing rules give pixel positions made for its base units
    // (6 pixels across). Liberation Sans, metric-compatible with the classic
    // narrow faces, keeps both; a wider face is taken a size smaller so that
    // its labels still fit where the templates put them.
    const int pixels = std::max(6, (pointSize * 96 + 36) / 72);
    if (QFontDatabase::hasFamily(QStringLiteral("Liberation Sans"))) {
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(pixels);
        return font;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixels - 1);
    return font;
}

BaseUnits baseUnits(const QFont& font) {
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return BaseUnits{std::max(1, (width / 26 + 1) / 2), std::max(1, fm.height())};
}

HWND createFromTemplate(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, LPARAM param, bool modal) {
    const DialogTemplate* t = findDialog(instance, templateId);
    if (!t) return 0;
    Window* ownerWindow = findTopLevel(owner);
    Window* win = newTopLevel(*t, ownerWindow, proc, modal);
    if (!win) return 0;
    const HWND h = win->handle;
    const QFont font = dialogFont(t->fontName, t->pointSize);
    win->client->setFont(font);
    const BaseUnits units = baseUnits(font);
    if (t->menuId) win->menu = buildMenu(instance, t->menuId, win->frame->menuBar(), h);
    addControls(win, *t, units);
    sizeAndPlace(win, *t, units, ownerWindow);
    initialise(win, param);
    win = find(h);
    if (!win) return 0;
    if ((t->style & WS_VISIBLE) && !modal) {
        win->frame->show();
        win->frame->activateWindow();
    }
    return h;
}

}  // namespace platform::detail

namespace platform {

using namespace detail;

WORD RegisterClassExA(const WNDCLASSEXA* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
    return onUi<WORD>([&]() -> WORD {
        auto [it, inserted] = windowClasses().try_emplace(wc->lpszClassName, WindowClass{wc->lpfnWndProc, wc->hIcon});
        return inserted ? static_cast<WORD>(0xC000 + windowClasses().size()) : 0;
    });
}

HWND CreateDialogParamA(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, LPARAM param) {
    return onUi<HWND>([&] { return createFromTemplate(instance, templateId, owner, proc, param, false); });
}

INT_PTR DialogBoxParamA(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, LPARAM param) {
    return onUi<INT_PTR>([&]() -> INT_PTR {
        HWND h = createFromTemplate(instance, templateId, owner, proc, param, true);
        Window* w = find(h);
        if (!w) return -1;
        {
            // The owner is held back while the dialog runs; everything else goes on.
            const OwnerDisabled ownerDisabled(owner, w->frame);
            w->frame->show();
            w->frame->activateWindow();
            runModalLoop(h, [h] {
                Window* m = find(h);
                return !m || m->modalEnded;
            });
        }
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

}  // namespace platform
