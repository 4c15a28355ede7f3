// SPDX-License-Identifier: GPL-3.0-or-later
// The loop: taking messages, dispatching them, routing Enter and Esc to the
// active dialog, nested modal loops; and the application's start and end.

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <map>

#include "platform/detail/accessibility.h"
#include "platform/detail/controls.h"
#include "platform/detail/loop.h"
#include "platform/detail/queue.h"
#include "platform/detail/trace.h"
#include "platform/detail/window_registry.h"
#include "platform/frame.h"
#include "platform/system.h"

namespace platform::detail {
namespace {

using Clock = std::chrono::steady_clock;

// Qt's own events (input, painting, timers) get their turn between our
// messages at least this often, however fast those are posted: a peer that
// keeps a socket readable posts FD_READ again after every receive, and would
// otherwise keep them waiting for as long as it sends.
constexpr auto kQtTurnEvery = std::chrono::milliseconds(10);

struct LoopState {
    Clock::time_point lastQtTurn;
    int modalDepth = 0;
    std::uint64_t loopsBegun = 0;
    bool bypassKeys = false;  // a key replayed to its control passes the filter
    // Windows held back by the modal boxes and dialogs they own, innermost last.
    std::multimap<HWND, QPointer<QWidget>> heldBack;
};

LoopState& loopState() {
    static auto* s = new LoopState;
    return *s;
}

int keyOf(WPARAM vk) { return vk == VK_RETURN ? Qt::Key_Return : Qt::Key_Escape; }

// What a disabled window does not take from the user.
bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease: return true;
    default: return false;
    }
}

// The box or dialog that holds back the window an event is for (the window
// system's window, or a widget in it), or nullptr when none does.
QWidget* blockerOf(QObject* object) {
    const auto* widget = qobject_cast<QWidget*>(object);
    const QWidget* window = widget ? widget->window() : nullptr;
    for (auto it = loopState().heldBack.rbegin(); it != loopState().heldBack.rend(); ++it) {
        const Window* owner = find(it->first);
        if (!owner || !owner->frame) continue;
        if (window == owner->frame || object == owner->frame->windowHandle()) return it->second;
    }
    return nullptr;
}

// Holds back the user's input to windows whose modal box is open, and turns
// Enter and Esc into WM_KEYDOWN messages in our queue, so that the loop can
// offer them to the active dialog first; every other key goes straight on.
class InputFilter : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (!loopState().heldBack.empty()) {
            const bool input = isUserInput(event->type());
            // Activated by the window manager (a click on its title bar), a held
            // back window hands the activation on to its box, as a disabled
            // owner does.
            const bool activated = event->type() == QEvent::WindowActivate && object->isWidgetType() &&
                                   static_cast<QWidget*>(object)->isWindow();
            QWidget* blocker = input || activated ? blockerOf(object) : nullptr;
            if (blocker && (activated || event->type() == QEvent::MouseButtonPress)) {
                QTimer::singleShot(0, blocker, [blocker] {
                    blocker->raise();
                    blocker->activateWindow();
                });
            }
            if (blocker && input) return true;
        }
        if (event->type() != QEvent::KeyPress || loopState().bypassKeys) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        WPARAM vk = 0;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) vk = VK_RETURN;
        if (key->key() == Qt::Key_Escape) vk = VK_ESCAPE;
        if (!vk || (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))) return false;
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget || qobject_cast<QMenuBar*>(widget)) return false;
        for (QWidget* w = widget; w; w = w->parentWidget()) {
            if (HWND h = handleOfWidget(w)) {
                postMessage(MSG{h, WM_KEYDOWN, vk, 0});
                return true;
            }
            if (w->isWindow()) break;
        }
        return false;
    }
};

void replayKey(QWidget* widget, WPARAM vk) {
    if (!widget) return;
    const QString text = vk == VK_RETURN ? QStringLiteral("\r") : QStringLiteral("\x1b");
    QKeyEvent press(QEvent::KeyPress, keyOf(vk), Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, keyOf(vk), Qt::NoModifier, text);
    loopState().bypassKeys = true;
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &release);
    loopState().bypassKeys = false;
}

bool atTopLevel() { return loopState().modalDepth == 0; }

void qtTurn(QEventLoop::ProcessEventsFlags flags) {
    QCoreApplication::processEvents(flags);
    loopState().lastQtTurn = Clock::now();
}

void qtTurnIfDue() {
    if (Clock::now() - loopState().lastQtTurn >= kQtTurnEvery) qtTurn(QEventLoop::AllEvents);
}

}  // namespace

void initLoop() {
    initQueue();
    qApp->installEventFilter(new InputFilter);
}

OwnerDisabled::OwnerDisabled(HWND owner, QWidget* blocker) : owner_(0) {
    if (Window* w = findTopLevel(owner)) {
        owner_ = w->handle;
        loopState().heldBack.emplace(owner_, blocker);
    }
}

OwnerDisabled::~OwnerDisabled() {
    auto [first, last] = loopState().heldBack.equal_range(owner_);
    if (first != last) loopState().heldBack.erase(std::prev(last));
}

bool isHeldBack(const QWidget* frame) {
    const HWND h = handleOfWidget(frame);
    return h && loopState().heldBack.count(h) > 0;
}

std::uint64_t loopSerial() { return loopState().loopsBegun; }

void runModalLoop(HWND dialog, const std::function<bool()>& done) {
    ++loopState().modalDepth;
    const std::uint64_t serial = ++loopState().loopsBegun;
    while (!done() && !isShutDown()) {
        // A box left open for long while windows come and go (a server
        // window per connection) must not keep them all.
        buryDestroyedWindows(serial);
        qtTurnIfDue();
        MSG m;
        if (!takeMessage(&m, true)) {
            qtTurn(QEventLoop::WaitForMoreEvents);
            continue;
        }
        if (m.message == WM_QUIT) {
            // The quit belongs to the outer loop: hand it back and end this one.
            postMessage(m);
            break;
        }
        if (dialog && IsDialogMessageA(dialog, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    --loopState().modalDepth;
}

}  // namespace platform::detail

namespace platform {

using namespace detail;

void InitApplication(int& argc, char** argv) {
    if (!QApplication::instance()) new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    initLoop();
    installAccessibility();
}

void ShutdownApplication() {
    // Windows that are still open go without further messages.
    for (HWND h : topLevelWindows())
        if (Window* w = find(h); w && w->frame) w->frame->hide();
    shutdownQueue();
}

BOOL GetMessageA(MSG* msg, HWND, UINT, UINT) {
    for (;;) {
        if (atTopLevel()) buryDestroyedWindows(0);
        qtTurnIfDue();
        if (takeMessage(msg, true)) return msg->message != WM_QUIT;
        if (isShutDown()) {
            *msg = MSG{0, WM_QUIT, 0, 0};
            return FALSE;
        }
        qtTurn(QEventLoop::WaitForMoreEvents);
    }
}

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT remove) {
    if (atTopLevel()) buryDestroyedWindows(0);
    qtTurn(QEventLoop::AllEvents);
    return takeMessage(msg, remove & PM_REMOVE) ? TRUE : FALSE;
}

BOOL WaitMessageTimeout(DWORD timeoutMs) {
    if (anyMessageQueued()) return TRUE;
    bool expired = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] { expired = true; });
    timer.start(static_cast<int>(timeoutMs));
    while (!expired) {
        qtTurn(QEventLoop::WaitForMoreEvents);
        if (anyMessageQueued()) return TRUE;
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg || msg->message == WM_QUIT) return 0;
    Window* w = find(msg->hwnd);
    if (!w) return 0;
    if (tracing()) traceDispatch(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    if (msg->message == WM_KEYDOWN) {
        // A key that no dialog took goes to the control it was typed into.
        QWidget* target = w->isControl ? w->widget.data() : (w->frame ? w->frame->focusWidget() : nullptr);
        replayKey(target, msg->wParam);
        return 0;
    }
    if (w->isControl) return controlMessage(w, msg->message, msg->wParam, msg->lParam);
    return callProc(w, msg->message, msg->wParam, msg->lParam);
}

BOOL IsDialogMessageA(HWND dialog, MSG* msg) {
    if (!msg || msg->message != WM_KEYDOWN) return FALSE;
    Window* d = find(dialog);
    Window* target = find(msg->hwnd);
    if (!d || d->isControl || !target) return FALSE;
    if ((target->isControl ? target->parent : target->handle) != dialog) return FALSE;

    if (msg->wParam == VK_RETURN) {
        if (target->isControl && target->kind == ControlKind::Edit && (target->style & ES_MULTILINE) &&
            (target->style & ES_WANTRETURN))
            return FALSE;
        int id = d->defaultId ? d->defaultId : IDOK;
        if (target->isControl && target->kind == ControlKind::PushButton) id = target->id;
        HWND button = GetDlgItem(dialog, id);
        if (button && !IsWindowEnabled(button)) return TRUE;  // a disabled default button ignores Enter
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED),
                     static_cast<LPARAM>(button));
        return TRUE;
    }
    if (msg->wParam == VK_ESCAPE) {
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        if (cancel && !IsWindowEnabled(cancel)) return TRUE;
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), static_cast<LPARAM>(cancel));
        return TRUE;
    }
    return FALSE;
}

}  // namespace platform
