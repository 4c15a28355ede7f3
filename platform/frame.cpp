// SPDX-License-Identifier: GPL-3.0-or-later
// The frame widget of a top-level window: title bar, menu bar and close box
// around the client area where controls sit at pixel positions; and the
// window system's frame margins, which turn outer rectangles into inner ones.

#include <QCloseEvent>
#include <QMenuBar>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <map>
#include <utility>

#include "platform/detail/loop.h"
#include "platform/detail/window_registry.h"
#include "platform/frame.h"

namespace platform::detail {
namespace {

// Frame margins learnt from windows already framed, by kind of window: the
// window system frames a fixed window and a resizable one differently.
using FrameKind = std::pair<unsigned, bool>;  // window flags, fixed size
std::map<FrameKind, QMargins>& learntMargins() {
    static auto* margins = new std::map<FrameKind, QMargins>;
    return *margins;
}

// How often, and how long, a placement waits for the window system's frame.
constexpr int kSettleIntervalMs = 20;
constexpr int kSettleChecks = 150;

// Where a window asked to stand wholly on a screen stands once its real
// frame is known: a fixed window keeps its inside size, so a frame larger
// than the one guessed makes it larger outside, and a window placed against
// the screen's bottom or right edge (brought back from far off) would end
// beyond it. Such a window moves back onto that screen; one that was asked
// to stand partly off a screen stays where it was put.
QRect keptOnScreen(const QRect& asked, QRect outer) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        if (!area.contains(asked) || area.contains(outer)) continue;
        outer.moveTo(std::clamp(outer.left(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())),
                     std::clamp(outer.top(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
        break;
    }
    return outer;
}

// The inside of an outer rectangle: never smaller than a pixel, nor than the
// menu bar.
QRect innerOf(const QRect& outer, const QMargins& m, int menuHeight) {
    const QSize size(std::max(1, outer.width() - m.left() - m.right()),
                     std::max(menuHeight + 1, outer.height() - m.top() - m.bottom()));
    return QRect(outer.topLeft() + QPoint(m.left(), m.top()), size);
}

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

void Frame::setInnerSize(const QSize& size, bool fixed) {
    if (fixed)
        setFixedSize(size);
    else
        resize(size);
    layoutChildren();
}

void Frame::resizeEvent(QResizeEvent*) {
    layoutChildren();
    notifySize(handle_);
}

void Frame::closeEvent(QCloseEvent* event) {
    // The procedure decides whether the window goes away; a window held back
    // by its modal box does not hear of it, as a disabled window does not.
    event->ignore();
    if (!isHeldBack(this)) SendMessageA(handle_, WM_CLOSE, 0, 0);
}

bool Frame::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) SendMessageA(handle_, WM_ACTIVATE, WA_ACTIVE, 0);
    if (event->type() == QEvent::WindowDeactivate) SendMessageA(handle_, WM_ACTIVATE, WA_INACTIVE, 0);
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate: settle(); break;
    default: break;
    }
    return handled;
}

QMargins Frame::measuredMargins() const {
    const QWindow* window = windowHandle();
    return window ? window->frameMargins() : QMargins();
}

QMargins Frame::marginsToPlaceBy() {
    if (isVisible()) {
        if (const QMargins m = measuredMargins(); !m.isNull()) return m;
    } else {
        // Some window systems know the frame a window will get before it is
        // shown; only a window that exists can tell.
        winId();
        if (const QMargins m = measuredMargins(); !m.isNull()) return m;
    }
    const auto& learnt = learntMargins();
    if (auto it = learnt.find({static_cast<unsigned>(windowFlags()), minimumSize() == maximumSize()}); it != learnt.end())
        return it->second;
    return knownFrameMargins();
}

void Frame::place(const QRect& outer, bool fixedSize) {
    const QMargins m = marginsToPlaceBy();
    const QRect inner = innerOf(outer, m, menuHeight());
    if (fixedSize) setFixedSize(inner.size());
    setGeometry(inner);
    layoutChildren();
    placedOuter_ = geometry().marginsAdded(m);
    placing_ = !isVisible() || measuredMargins().isNull();
    settleChecks_ = kSettleChecks;
    if (isVisible()) settle();
}

void Frame::placeCorner(const QPoint& at) {
    const QMargins m = marginsToPlaceBy();
    place(QRect(at, size().grownBy(m)), minimumSize() == maximumSize());
}

QRect Frame::outerRect() {
    if (placing_) return placedOuter_;
    return geometry().marginsAdded(isVisible() ? measuredMargins() : marginsToPlaceBy());
}

void Frame::settle() {
    if (!isVisible()) return;
    const QMargins real = measuredMargins();
    if (real.isNull()) {
        // Not framed yet; a window system that never frames it leaves it so.
        if (!placing_) return;
        if (settleChecks_-- > 0)
            QTimer::singleShot(kSettleIntervalMs, this, [this] { settle(); });
        else
            placing_ = false;
        return;
    }
    learntMargins()[{static_cast<unsigned>(windowFlags()), minimumSize() == maximumSize()}] = real;
    if (!placing_) return;
    // Nobody can have moved the window yet: it has only just been framed.
    placing_ = false;
    // A fixed window keeps its size: only a resizable one was given an outer
    // size, which its inside follows.
    QRect inner = innerOf(placedOuter_, real, menuHeight());
    if (minimumSize() == maximumSize()) inner.setSize(size());
    inner = keptOnScreen(placedOuter_, inner.marginsAdded(real)).marginsRemoved(real);
    if (inner == geometry()) return;
    setGeometry(inner);
    layoutChildren();
    notifySize(handle_);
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

QMargins knownFrameMargins() {
    // Any frame seen is a better guess than none.
    for (const auto& [kind, margins] : learntMargins())
        if (!margins.isNull()) return margins;
    return {};
}

}  // namespace platform::detail
