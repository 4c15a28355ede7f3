// SPDX-License-Identifier: GPL-3.0-or-later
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

    // Places the window by its outer rectangle, frame included. Until the
    // window system has framed the window its frame is a guess (the one
    // windows of its kind got before); once the real frame is known and
    // differs, the window is placed again, so it stands exactly where asked.
    void place(const QRect& outer, bool fixedSize);
    // Places the window's outer top left corner (its title bar's) at `at`,
    // keeping its size.
    void placeCorner(const QPoint& at);
    // The outer rectangle, frame included; while a placement is not yet
    // settled, the one asked for.
    QRect outerRect();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The frame margins the window system reports; null until it framed the
    // window (or when it gives none).
    QMargins measuredMargins() const;
    // The margins to place by: measured, else learnt from this kind of window.
    QMargins marginsToPlaceBy();
    // Called as the window is shown and framed: learns its margins and makes
    // a placement made under a wrong guess good.
    void settle();

    HWND handle_;
    QWidget* client_;
    QMenuBar* bar_ = nullptr;
    QRect placedOuter_;      // the outer rectangle last asked for
    bool placing_ = false;   // a placement waits for the real frame
    int settleChecks_ = 0;   // checks left before the frame is taken as final
};

// Sends WM_SIZE when the client area's size differs from the last one sent.
void notifySize(HWND handle);
// Frame margins learnt from windows already framed (the caption's height
// included in the top one); null until one was.
QMargins knownFrameMargins();

}  // namespace platform::detail
