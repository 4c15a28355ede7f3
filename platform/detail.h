// SPDX-License-Identifier: GPL-3.0-or-later
// Internals shared by the platform's own sources, each declared here once.
#pragma once

#include <QPointer>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/resource.h"
#include "platform/window.h"

class QFont;
class QIcon;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPainter;
class QPlainTextEdit;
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

// ---- The registry of windows (window.cpp); user-interface thread only --------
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

// ---- The message queue (queue.cpp) --------------------------------------------
void initQueue();
// After shutdown, cross-thread calls return at once and nothing more is queued.
void shutdownQueue();
bool isShutDown();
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
void postMessage(const MSG& m);
// Drops queued messages that match (a killed timer's, a closed socket's).
void removeQueued(const std::function<bool(const MSG&)>& match);
// Runs the cross-thread calls waiting, then takes the next posted message.
bool takeMessage(MSG* out, bool remove);
bool anyMessageQueued();
void killTimersOf(HWND h);

// ---- The loop (loop.cpp) -----------------------------------------------------
void initLoop();
// Counts the loops begun: the top level is 0, and every modal loop takes the
// next number as it starts.
std::uint64_t loopSerial();
// Runs a nested loop until done() is true, dispatching posted messages and
// routing keys to `dialog` (0: none).
void runModalLoop(HWND dialog, const std::function<bool()>& done);
// While it lives, the owner of a modal box or dialog takes no input from the
// user, as a disabled window, and a click on it brings `blocker` forward;
// every other window goes on working.
class OwnerDisabled {
public:
    OwnerDisabled(HWND owner, QWidget* blocker);
    ~OwnerDisabled();
    OwnerDisabled(const OwnerDisabled&) = delete;
    OwnerDisabled& operator=(const OwnerDisabled&) = delete;

private:
    HWND owner_;
};
// Whether a modal box or dialog that this window owns is open.
bool isHeldBack(const QWidget* frame);

// ---- Creation from templates (dialog_templates.cpp) ---------------------------
HWND createFromTemplate(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, LPARAM param, bool modal);

// Dialog base units of the template font (pixels per 4 horizontal and 8
// vertical dialog units).
struct BaseUnits {
    int x = 6;
    int y = 13;
};
QFont dialogFont(std::string_view name, int pointSize);
BaseUnits baseUnits(const QFont& font);
int mulDiv(int v, int num, int den);

// ---- Decorations (decorations.cpp) -------------------------------------------------
// Asks the window manager for a close button alone on `window` (not shown
// yet): no minimize, no maximize button.
void offerOnlyClose(QWidget* window);
// How wide a window must be for its title bar to show `caption` whole.
int titleBarWidth(const QWidget* window, const QString& caption);

// ---- Screens (screens.cpp) -------------------------------------------------------
// The smallest outer size of a resizable window, as GetSystemMetrics gives it:
// a title bar with room for its buttons, and a little of the inside.
constexpr int kMinTrackWidth = 120;
constexpr int kMinTrackHeight = 60;

// ---- Controls (control_builders.cpp, controls.cpp) ------------------------------
QWidget* createControl(Window* dialog, const ControlTemplate& t, const BaseUnits& units,
                       const std::string& accessibleName);
// Widens one-line labels whose text does not fit, into free room on their row.
void fitLabels(Window* dialog);
LRESULT controlMessage(Window* control, UINT msg, WPARAM wParam, LPARAM lParam);
// A multi-line edit's text changed at `position`: a CR left before it keeps
// its place; one at or after it no longer ends the text the caret is at.
void followEdit(Window* control, int position, int removed, int added);
void setControlText(Window* control, const std::string& text);
std::string controlText(const Window* control);

// ---- Assistive technology (accessibility.cpp) ---------------------------------
void installAccessibility();
// The label that names control `index` of a template, or "".
std::string accessibleNameFor(const DialogTemplate& t, std::size_t index);
// A sunken label that is announced as a status line.
void markStatusLine(QLabel* label);
// A sunken label that shows a value, announced by the label `name`.
void markValueField(QLabel* label, const std::string& name);
bool isStatusLine(const QWidget* widget);
void announceStatus(QLabel* label);

// ---- Resources and menus (resources.cpp) ---------------------------------------
const ResourceModule* moduleOf(HINSTANCE instance);
const DialogTemplate* findDialog(HINSTANCE instance, int id);
const MenuTemplate* findMenu(HINSTANCE instance, int id);
QIcon iconOf(HICON icon);
HICON defaultIcon();
HMENU buildMenu(HINSTANCE instance, int menuId, QMenuBar* bar, HWND owner);
void forgetMenu(HMENU menu);

// ---- Text: the platform's texts are UTF-8 bytes (text.cpp) ----------------------
// Bytes that are not UTF-8 still show, each as a character of its own.
QString fromBytes(std::string_view s);
std::string toBytes(const QString& s);
// A one-line edit keeps the first line of whatever reaches it, and at most its
// limit of bytes (0: none), cut between characters.
void makeOneLine(QLineEdit* edit);
void setByteLimit(QLineEdit* edit, int bytes);
// Inserts received bytes at a multi-line edit's caret through `convert`; a
// character split between two pieces shows whole once its end arrives.
void insertReceived(QPlainTextEdit* edit, std::string_view piece, QString (*convert)(std::string_view));

// ---- Drawing (gdi.cpp) ----------------------------------------------------------
QFont fontOf(HFONT font);

// ---- What tests observe (testing.h) ---------------------------------------------
void recordStatusText(HWND control, const std::string& text);  // status_record.cpp
bool dryRunShell();                                             // dialogs.cpp
void resetLibraries();                                          // icmp_library.cpp

// ---- Sockets (sockets.cpp, socket_select.cpp) -------------------------------------
// True between a successful start-up and its last clean-up.
bool socketsStarted();
// Closes every socket the process still holds; called by the last clean-up,
// so that a socket a closed window left open does not outlive its users.
void closeAllSockets();

// A host lookup's result as the resolver gave it: IPv4 addresses only.
struct HostResult {
    std::string name;
    std::vector<std::string> aliases;
    std::vector<std::array<char, 4>> addresses;
};
// The bytes its packed host entry takes.
std::size_t PackedHostEntrySize(const HostResult& r);
// Lays the entry out in `out` as it will stand at `base`, a buffer of `size`
// bytes aligned for a hostent: every pointer points into that buffer. Returns
// 0, or WSAENOBUFS (and `out` empty) when the entry does not fit. The fuzz
// target fuzz/host_entry.cpp feeds it too.
int PackHostEntry(const HostResult& r, char* base, std::size_t size, std::vector<char>& out);

}  // namespace platform::detail
