// The Qt widgets behind a top-level window: the frame (title bar, menu bar,
// close box) and the client area where controls sit at pixel positions.
#pragma once

#include <QWidget>

#include "platform/types.h"

class QMenuBar;

namespace platform::detail {

class Frame : public QWidget {
public:
    Frame(HWND handle, QWidget* parent, Qt::WindowFlags flags);

    HWND handle() const { return handle_; }
    QWidget* client() const { return client_; }
    QMenuBar* menuBar();
    // Places the menu bar and the client area inside the frame.
    void layoutChildren();
    // Gives the frame its inside size (menu bar and client area), for good
    // when the window has a fixed size, and lays it out at once, shown or not.
    void setInnerSize(const QSize& size, bool fixed);
    int menuHeight() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    HWND handle_;
    QWidget* client_;
    QMenuBar* bar_ = nullptr;
};

// Sends WM_SIZE when the client area's size differs from the last one sent.
void notifySize(HWND handle);
// Frame margins learnt from windows already shown (0 until one is).
QMargins knownFrameMargins();
// The margins of this frame: measured when shown, else as well as known.
QMargins frameMarginsOf(Frame* frame);

}  // namespace platform::detail
