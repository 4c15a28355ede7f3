// SPDX-License-Identifier: GPL-3.0-or-later
// What the window manager draws around a window: the buttons the window's
// template (or a message box) offers, and a title bar wide enough for its
// caption.

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#include "platform/detail/decorations.h"
#include "platform/frame.h"

namespace platform::detail {
namespace {

// Qt's X11 window type bit for a torn-off menu, read from the window's
// "_q_xcb_wm_window_type" property whenever its flags are applied.
constexpr int kXcbMenuWindowType = 0x10;

}  // namespace

void offerOnlyClose(QWidget* window) {
    // Qt already asks for the close button alone (the Motif hints it sets
    // from the window's flags), and most window managers draw just that.
    // Openbox draws minimize and maximize buttons whatever those hints say,
    // on purpose, and leaves them out only for kinds of windows that cannot
    // be minimized, a torn-off menu among them (drawn with a title bar and a
    // close button). Such a window says it is one, first in its list of kinds,
    // its usual kind (a dialog, a tool window) after it.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    window->winId();
    QWindow* handle = window->windowHandle();
    if (!handle) return;
    handle->setProperty("_q_xcb_wm_window_type", kXcbMenuWindowType);
    // Qt reads the property as it applies the window's flags: apply them again.
    const Qt::WindowFlags flags = handle->flags();
    handle->setFlags(flags ^ Qt::WindowTitleHint);
    handle->setFlags(flags);
}

int titleBarWidth(const QWidget* window, const QString& caption) {
    // Window managers set captions in a bold face of about the program's
    // size; a bar holds, besides the caption, the window's icon and up to
    // three buttons, each about as wide as the bar is high, and a margin.
    QFont font = QApplication::font(window);
    font.setBold(true);
    const QFontMetrics metrics(font);
    const QMargins frame = knownFrameMargins();
    const int barHeight = std::max(frame.top(), metrics.height() + 8);
    return metrics.horizontalAdvance(caption) + 5 * barHeight + frame.left() + frame.right();
}

}  // namespace platform::detail
