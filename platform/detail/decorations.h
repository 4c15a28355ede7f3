// SPDX-License-Identifier: GPL-3.0-or-later
// Decorations (decorations.cpp): what the window manager draws around a window.
#pragma once

class QString;
class QWidget;

namespace platform::detail {

// Asks the window manager for a close button alone on `window` (not shown
// yet): no minimize, no maximize button.
void offerOnlyClose(QWidget* window);
// How wide a window must be for its title bar to show `caption` whole.
int titleBarWidth(const QWidget* window, const QString& caption);

}  // namespace platform::detail
