// Internals of the window system, shared by the platform's own sources only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/resource.h"
#include "platform/window.h"

class QMenuBar;
class QPainter;
class QTimer;
class QAction;

namespace platform::detail {

class Frame;

struct Window {
    HWND handle = 0;
    bool isControl = false;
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
};

// Registry of windows; touched on the user-interface thread only.
Window* find(HWND h);
Window* findTopLevel(HWND h);  // h itself if top-level, else its dialog
HWND handleOfWidget(const QWidget* w);
std::vector<HWND> ownedWindows(HWND owner);

// Runs fn on the user-interface thread: at once when called there, otherwise
// by a synchronous cross-thread call. After shutdown it does nothing.
void runOnUi(const std::function<void()>& fn);
// Queues fn to run on the user-interface thread without waiting.
void postToUi(std::function<void()> fn);
template <class R, class F>
R onUi(F&& f) {
    R result{};
    runOnUi([&] { result = f(); });
    return result;
}

void postMessageLocked(const MSG& m);
bool isShutDown();

// Dispatches one message to a window's procedure (class or dialog).
LRESULT callProc(Window* w, UINT msg, WPARAM wParam, LPARAM lParam);

// Runs a nested loop until done() is true, dispatching posted messages and
// routing keys to `dialog` (0: none).
void runModalLoop(HWND dialog, const std::function<bool()>& done);

// Dialog base units of the template font (pixels per 4 horizontal and 8
// vertical dialog units).
struct BaseUnits {
    int x = 6;
    int y = 13;
};
QFont dialogFont(std::string_view name, int pointSize);
BaseUnits baseUnits(const QFont& font);

// Resources.
const ResourceModule* moduleOf(HINSTANCE instance);
const DialogTemplate* findDialog(HINSTANCE instance, int id);
const MenuTemplate* findMenu(HINSTANCE instance, int id);
QIcon iconOf(HICON icon);
HICON defaultIcon();

// Menus.
HMENU buildMenu(HINSTANCE instance, int menuId, QMenuBar* bar, HWND owner);
void forgetMenu(HMENU menu);

// Timers.
void killTimersOf(HWND h);
bool timerMessageWanted(const MSG& m);  // false for a killed timer's stale WM_TIMER

// Control operations.
LRESULT controlMessage(Window* control, UINT msg, WPARAM wParam, LPARAM lParam);
void setControlText(Window* control, const std::string& text);
std::string controlText(const Window* control);
QWidget* createControl(Window* dialog, const ControlTemplate& t, const BaseUnits& units,
                       HINSTANCE instance, const std::string& accessibleName);
void installAccessibility();
// Widens one-line labels whose text does not fit, into free room on their row.
void fitLabels(Window* dialog);

// Text conversion: the platform's texts are bytes, shown as Latin-1.
QString fromBytes(std::string_view s);
std::string toBytes(const QString& s);

// Drawing.
QFont fontOf(HFONT font);
void drawLine(Window* w, HDC dc, int x, int y);

}  // namespace platform::detail
