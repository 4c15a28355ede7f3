// The message queue, cross-thread calls and the loop primitives.
//
// Posted messages go into our own queue; waking Qt's event dispatcher makes a
// waiting loop look at it. Calls from worker threads are queued the same way
// and run on the user-interface thread while the worker waits.

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QTimer>

#include <thread>

#include "platform/detail.h"
#include "platform/frame.h"
#include "platform/system.h"

namespace platform::detail {
namespace {

struct Call {
    std::function<void()> fn;
    bool waits = false;
    bool running = false;
    bool done = false;
};

struct LoopState {
    std::mutex mutex;
    std::condition_variable callDone;
    std::deque<MSG> queue;
    std::deque<std::shared_ptr<Call>> calls;
    std::atomic<bool> shutdown{false};
    std::atomic<bool> wakePending{false};
    std::thread::id uiThread;
    QAbstractEventDispatcher* dispatcher = nullptr;
    int modalDepth = 0;
    bool bypassKeys = false;
};

// Never destroyed: worker threads may still call in while the process exits.
LoopState& S() {
    static LoopState* s = new LoopState;
    return *s;
}

void processCalls() {
    for (;;) {
        std::shared_ptr<Call> call;
        {
            std::lock_guard lock(S().mutex);
            if (S().calls.empty()) return;
            call = S().calls.front();
            S().calls.pop_front();
            call->running = true;
        }
        call->fn();
        {
            std::lock_guard lock(S().mutex);
            call->running = false;
            call->done = true;
        }
        S().callDone.notify_all();
    }
}

// Wakes a loop that waits in Qt's event dispatcher. Nothing travels with the
// wake-up itself: messages and calls are in our own queues, under our lock.
void wake() {
    if (S().dispatcher && !S().wakePending.exchange(true)) S().dispatcher->wakeUp();
}

bool queueEmpty() {
    std::lock_guard lock(S().mutex);
    return S().queue.empty();
}

// Takes the next deliverable message, after running pending cross-thread calls.
bool fetch(MSG* out, bool remove) {
    S().wakePending = false;
    processCalls();
    std::lock_guard lock(S().mutex);
    if (S().queue.empty()) return false;
    *out = S().queue.front();
    if (remove) S().queue.pop_front();
    return true;
}

int keyOf(WPARAM vk) { return vk == VK_RETURN ? Qt::Key_Return : Qt::Key_Escape; }

// Enter and Esc become WM_KEYDOWN messages in our queue, so that the loop can
// offer them to the active dialog first; every other key goes straight on.
class KeyFilter : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || S().bypassKeys) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        WPARAM vk = 0;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) vk = VK_RETURN;
        if (key->key() == Qt::Key_Escape) vk = VK_ESCAPE;
        if (!vk || (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))) return false;
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget || qobject_cast<QMenuBar*>(widget)) return false;
        for (QWidget* w = widget; w; w = w->parentWidget()) {
            if (HWND h = handleOfWidget(w)) {
                postMessageLocked(MSG{h, WM_KEYDOWN, vk, 0});
                return true;
            }
            if (w->isWindow()) break;
        }
        return false;
    }
};

}  // namespace

void initLoop() {
    S().uiThread = std::this_thread::get_id();
    S().dispatcher = QAbstractEventDispatcher::instance();
    qApp->installEventFilter(new KeyFilter);
}

bool isShutDown() { return S().shutdown; }

void shutdownLoop() {
    std::lock_guard lock(S().mutex);
    S().shutdown = true;
    // Calls not yet started will never run; their callers return at once.
    S().calls.clear();
    S().callDone.notify_all();
}

void runOnUi(const std::function<void()>& fn) {
    if (IsUiThread()) {
        fn();
        return;
    }
    auto call = std::make_shared<Call>();
    call->fn = fn;
    call->waits = true;
    {
        std::lock_guard lock(S().mutex);
        if (S().shutdown) return;
        S().calls.push_back(call);
    }
    wake();
    std::unique_lock lock(S().mutex);
    S().callDone.wait(lock, [&] { return call->done || (S().shutdown && !call->running); });
}

void postToUi(std::function<void()> fn) {
    auto call = std::make_shared<Call>();
    call->fn = std::move(fn);
    {
        std::lock_guard lock(S().mutex);
        if (S().shutdown) return;
        S().calls.push_back(std::move(call));
    }
    wake();
}

void postMessageLocked(const MSG& m) {
    {
        std::lock_guard lock(S().mutex);
        S().queue.push_back(m);
    }
    wake();
}

// Removes queued messages that match; used when a timer is killed.
void removeQueued(const std::function<bool(const MSG&)>& match) {
    std::lock_guard lock(S().mutex);
    std::erase_if(S().queue, match);
}

bool anyQueued(const std::function<bool(const MSG&)>& match) {
    std::lock_guard lock(S().mutex);
    for (const MSG& m : S().queue)
        if (match(m)) return true;
    return false;
}

void buryDestroyedWindows();

void replayKey(QWidget* widget, WPARAM vk) {
    if (!widget) return;
    const QString text = vk == VK_RETURN ? QStringLiteral("\r") : QStringLiteral("\x1b");
    QKeyEvent press(QEvent::KeyPress, keyOf(vk), Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, keyOf(vk), Qt::NoModifier, text);
    S().bypassKeys = true;
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &release);
    S().bypassKeys = false;
}

void runModalLoop(HWND dialog, const std::function<bool()>& done) {
    ++S().modalDepth;
    while (!done() && !S().shutdown) {
        MSG m;
        if (!fetch(&m, true)) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            continue;
        }
        if (m.message == WM_QUIT) {
            // The quit belongs to the outer loop: hand it back and end this one.
            postMessageLocked(m);
            break;
        }
        if (dialog && IsDialogMessageA(dialog, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    --S().modalDepth;
}

bool atTopLevel() { return S().modalDepth == 0; }

}  // namespace platform::detail

namespace platform {

using namespace detail;

bool IsUiThread() { return std::this_thread::get_id() == S().uiThread; }

BOOL GetMessageA(MSG* msg, HWND, UINT, UINT) {
    for (;;) {
        if (atTopLevel()) buryDestroyedWindows();
        if (fetch(msg, true)) return msg->message != WM_QUIT;
        if (S().shutdown) {
            *msg = MSG{0, WM_QUIT, 0, 0};
            return FALSE;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT remove) {
    if (atTopLevel()) buryDestroyedWindows();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return fetch(msg, remove & PM_REMOVE) ? TRUE : FALSE;
}

BOOL WaitMessageTimeout(DWORD timeoutMs) {
    processCalls();
    if (!queueEmpty()) return TRUE;
    bool expired = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] { expired = true; });
    timer.start(static_cast<int>(timeoutMs));
    while (!expired) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        processCalls();
        if (!queueEmpty()) return TRUE;
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg || msg->message == WM_QUIT) return 0;
    Window* w = find(msg->hwnd);
    if (!w) return 0;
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

void PostQuitMessage(int exitCode) {
    postMessageLocked(MSG{0, WM_QUIT, static_cast<WPARAM>(exitCode), 0});
}

}  // namespace platform
