// SPDX-License-Identifier: GPL-3.0-or-later
// Screens: which one a rectangle stands on, and where its desktop leaves room.

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/detail/queue.h"
#include "platform/detail/screens.h"

namespace platform::detail {
namespace {

// Screens are named by their place in the list, counted from 1.
QScreen* screenOf(HMONITOR monitor) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (monitor < 1 || monitor > static_cast<HMONITOR>(screens.size())) return nullptr;
    return screens[static_cast<qsizetype>(monitor - 1)];
}

HMONITOR monitorOf(const QScreen* screen) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    const auto at = screens.indexOf(const_cast<QScreen*>(screen));
    return at < 0 ? 0 : static_cast<HMONITOR>(at + 1);
}

// Wide arithmetic: a rectangle from a settings file may reach any 32-bit value.
std::int64_t overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

std::int64_t gap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    if (a1 <= b0) return b0 - a1;
    if (b1 <= a0) return a0 - b1;
    return 0;
}

RECT rectOf(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

}  // namespace
}  // namespace platform::detail

namespace platform {

using namespace detail;

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
    if (!rect) return 0;
    const RECT r = *rect;
    return onUi<HMONITOR>([&]() -> HMONITOR {
        const QScreen* best = nullptr;
        std::int64_t bestArea = 0;
        const QScreen* nearest = nullptr;
        std::int64_t nearestDistance = std::numeric_limits<std::int64_t>::max();
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect g = screen->geometry();
            const std::int64_t left = g.left(), top = g.top(), right = left + g.width(), bottom = top + g.height();
            const std::int64_t area = overlap(r.left, r.right, left, right) * overlap(r.top, r.bottom, top, bottom);
            if (area > bestArea) {
                bestArea = area;
                best = screen;
            }
            const std::int64_t dx = gap(r.left, r.right, left, right), dy = gap(r.top, r.bottom, top, bottom);
            const std::int64_t distance = dx > std::numeric_limits<std::int32_t>::max() || dy > std::numeric_limits<std::int32_t>::max()
                                              ? std::numeric_limits<std::int64_t>::max() - 1
                                              : dx * dx + dy * dy;
            if (distance < nearestDistance) {
                nearestDistance = distance;
                nearest = screen;
            }
        }
        if (best) return monitorOf(best);
        if (flags == MONITOR_DEFAULTTONEAREST) return monitorOf(nearest);
        if (flags == MONITOR_DEFAULTTOPRIMARY) return monitorOf(QGuiApplication::primaryScreen());
        return 0;
    });
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
    if (!info) return FALSE;
    return onUi<BOOL>([&]() -> BOOL {
        const QScreen* screen = screenOf(monitor);
        if (!screen) return FALSE;
        info->rcMonitor = rectOf(screen->geometry());
        info->rcWork = rectOf(screen->availableGeometry());
        info->dwFlags = screen == QGuiApplication::primaryScreen() ? MONITORINFOF_PRIMARY : 0;
        return TRUE;
    });
}

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN:
        return onUi<int>([&] {
            const QScreen* screen = QGuiApplication::primaryScreen();
            if (!screen) return 0;
            return index == SM_CXSCREEN ? screen->geometry().width() : screen->geometry().height();
        });
    case SM_CXMINTRACK: return kMinTrackWidth;
    case SM_CYMINTRACK: return kMinTrackHeight;
    default: return 0;
    }
}

}  // namespace platform
