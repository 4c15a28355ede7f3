// The frame widget of a top-level window: title bar, menu bar and close box
// around the client area where controls sit at pixel positions; and the
// window system's frame margins, which turn outer rectangles into inner ones.

#include <QCloseEvent>
#include <QMenuBar>
#include <QPainter>
#include <QWindow>

#include <algorithm>

#include "platform/detail.h"
#include "platform/frame.h"

namespace platform::detail {
namespace {

// Frame margins learnt from windows already shown.
QMargins& learntMargins() {
    static QMargins margins;
    return margins;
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

void Frame::moveEvent(QMoveEvent*) {
    if (isVisible()) {
        const QRect outer = frameGeometry(), inner = geometry();
        QMargins m(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                   outer.bottom() - inner.bottom());
        if (!m.isNull()) learntMargins() = m;
    }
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

QMargins knownFrameMargins() { return learntMargins(); }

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
