// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing objects (pens, fonts), device contexts and icons.
//
// A device context draws into a window's client area while that window's
// WM_PAINT is being dispatched; outside of it, drawing does nothing (the next
// paint redraws everything anyway).

#include <QFontDatabase>
#include <QIcon>
#include <QPainter>
#include <QPen>
#include <QPixmap>

#include "platform/detail/gdi.h"
#include "platform/detail/queue.h"
#include "platform/detail/window_registry.h"

namespace platform::detail {
namespace {

struct DeviceContext {
    HWND window = 0;
    HGDIOBJ pen = 0;
    QPoint position;
};

struct Gdi {
    std::mutex mutex;
    std::map<HGDIOBJ, QPen> pens;
    std::map<HGDIOBJ, QFont> fonts;
    std::map<HDC, DeviceContext> dcs;
    HGDIOBJ next = 0x100000;
};

Gdi& gdiObjects() {
    static Gdi* g = new Gdi;
    return *g;
}

constexpr HGDIOBJ kStockBase = 0x80000000;

QPen penOf(HGDIOBJ h) {
    if (h == kStockBase + WHITE_PEN) return QPen(Qt::white, 1);
    if (h == kStockBase + BLACK_PEN) return QPen(Qt::black, 1);
    auto it = gdiObjects().pens.find(h);
    return it == gdiObjects().pens.end() ? QPen(Qt::black, 1) : it->second;
}

}  // namespace

QFont fontOf(HFONT h) {
    std::lock_guard lock(gdiObjects().mutex);
    auto it = gdiObjects().fonts.find(h);
    return it == gdiObjects().fonts.end() ? QFont() : it->second;
}

}  // namespace platform::detail

namespace platform {

using namespace detail;

HPEN CreatePen(int, int width, COLORREF color) {
    std::lock_guard lock(gdiObjects().mutex);
    const HGDIOBJ h = ++gdiObjects().next;
    gdiObjects().pens[h] = QPen(QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF), std::max(1, width));
    return h;
}

HGDIOBJ GetStockObject(int which) { return kStockBase + static_cast<HGDIOBJ>(which); }

HFONT CreateFontA(int height, int, int, int, int weight, DWORD italic, DWORD underline, DWORD strikeOut, DWORD,
                  DWORD, DWORD, DWORD, DWORD pitchAndFamily, const char* faceName) {
    QFont font;
    if (pitchAndFamily & 0x3) {
        // Fixed pitch: the desktop's monospace face, whatever name was asked for.
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    } else if (faceName && *faceName) {
        font.setFamily(QString::fromLatin1(faceName));
    }
    // A positive height is the cell height; the system face is never smaller
    // than a readable size.
    const int pixels = height < 0 ? -height : height;
    font.setPixelSize(std::max(12, pixels));
    if (weight > 0) font.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    font.setUnderline(underline);
    font.setStrikeOut(strikeOut);
    std::lock_guard lock(gdiObjects().mutex);
    const HGDIOBJ h = ++gdiObjects().next;
    gdiObjects().fonts[h] = font;
    return h;
}

BOOL DeleteObject(HGDIOBJ object) {
    std::lock_guard lock(gdiObjects().mutex);
    return (gdiObjects().pens.erase(object) + gdiObjects().fonts.erase(object)) ? TRUE : FALSE;
}

HDC GetDC(HWND hwnd) {
    if (!IsWindow(hwnd)) return 0;
    std::lock_guard lock(gdiObjects().mutex);
    const HDC dc = ++gdiObjects().next;
    gdiObjects().dcs[dc] = DeviceContext{hwnd, GetStockObject(BLACK_PEN), {}};
    return dc;
}

int ReleaseDC(HWND, HDC dc) {
    std::lock_guard lock(gdiObjects().mutex);
    return gdiObjects().dcs.erase(dc) ? 1 : 0;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    std::lock_guard lock(gdiObjects().mutex);
    auto it = gdiObjects().dcs.find(dc);
    if (it == gdiObjects().dcs.end()) return 0;
    const HGDIOBJ previous = it->second.pen;
    it->second.pen = object;
    return previous;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    std::lock_guard lock(gdiObjects().mutex);
    auto it = gdiObjects().dcs.find(dc);
    if (it == gdiObjects().dcs.end()) return FALSE;
    if (previous) *previous = POINT{it->second.position.x(), it->second.position.y()};
    it->second.position = QPoint(x, y);
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    DeviceContext context;
    {
        std::lock_guard lock(gdiObjects().mutex);
        auto it = gdiObjects().dcs.find(dc);
        if (it == gdiObjects().dcs.end()) return FALSE;
        context = it->second;
        it->second.position = QPoint(x, y);
    }
    return onUi<BOOL>([&]() -> BOOL {
        Window* w = find(context.window);
        if (!w || !w->painter) return FALSE;
        w->painter->setPen(penOf(context.pen));
        w->painter->drawLine(context.position, QPoint(x, y));
        return TRUE;
    });
}

}  // namespace platform
