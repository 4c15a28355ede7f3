// SPDX-License-Identifier: GPL-3.0-or-later
// The registry of windows (window.cpp): the record behind every handle, and
// the dispatch of a message to its procedure. User-interface thread only.
#pragma once

#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/resource.h"
#include "platform/window.h"

class QPainter;
class QWidget;

namespace platform::detail {

class Frame;

struct Window {
    HWND handle = 0;
    bool isControl = false;
    // How many loops had begun when the window was made (see loopSerial).
    std::uint64_t bornIn = 0;
    // Top-level windows.
    QPointer<Frame> frame;
    QPointer<QWidget> client;
    WNDPROC wndProc = nullptr;  // class windows
    DLGPROC dlgProc = nullptr;  // dialogs
    HWND owner = 0;
    HMENU menu = 0;
    bool fixedSize = false;
    int defaultId = 0;  // id of the template's default push button
    int lastClientW = -1, lastClientH = -1;
    QPainter* painter = nullptr;  // set while WM_PAINT is dispatched
    std::vector<HWND> controls;
    bool modal = false;
    bool modalEnded = false;
    INT_PTR modalResult = 0;
    bool destroying = false;
    // Controls.
    QPointer<QWidget> widget;
    HWND parent = 0;
    int id = 0;
    ControlKind kind = ControlKind::Static;
    std::uint32_t style = 0;
    // A multi-line edit whose last insertion ended in a CR: where it left the
    // caret (-1: none). An LF inserted there next completes that line end
    // rather than starting another.
    int crAt = -1;
};

HWND registerWindow(std::unique_ptr<Window> w);
// Links a widget to the handle that user actions on it are reported for.
void linkWidget(const QWidget* widget, HWND h);
Window* find(HWND h);
Window* findTopLevel(HWND h);  // h itself if top-level, else its dialog
HWND handleOfWidget(const QWidget* w);
std::vector<HWND> ownedWindows(HWND owner);
std::vector<HWND> topLevelWindows();
// Frees destroyed windows, their records and their widgets, once nothing
// that runs can still reach them: every one at the top level of the loop
// (`since` 0), and inside a modal loop those made since it began (no call
// below that loop can hold what did not exist when it started).
void buryDestroyedWindows(std::uint64_t since);
// Dispatches one message to a window's procedure (class or dialog).
LRESULT callProc(Window* w, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace platform::detail
