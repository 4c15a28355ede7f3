// SPDX-License-Identifier: GPL-3.0-or-later
// The message queue: posted messages, calls from worker threads, and the
// timers that post WM_TIMER.
//
// Posted messages go into our own queue; waking Qt's event dispatcher makes a
// waiting loop look at it. Calls from worker threads are queued the same way
// and run on the user-interface thread while the worker waits.

#include <QAbstractEventDispatcher>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "platform/detail/queue.h"
#include "platform/detail/trace.h"
#include "platform/detail/window_registry.h"
#include "platform/system.h"
#include "platform/testing.h"

namespace platform::detail {
namespace {

struct Call {
    std::function<void()> fn;
    bool running = false;
    bool done = false;
};

struct MessageQueue {
    std::mutex mutex;
    std::condition_variable callDone;
    std::deque<MSG> messages;
    std::deque<std::shared_ptr<Call>> calls;
    std::atomic<bool> shutdown{false};
    std::atomic<bool> wakePending{false};
    std::thread::id uiThread;
    QAbstractEventDispatcher* dispatcher = nullptr;
};

// Never destroyed: worker threads may still call in while the process exits.
MessageQueue& messageQueue() {
    static auto* q = new MessageQueue;
    return *q;
}

void runPendingCalls() {
    MessageQueue& q = messageQueue();
    for (;;) {
        std::shared_ptr<Call> call;
        {
            std::lock_guard lock(q.mutex);
            if (q.calls.empty()) return;
            call = q.calls.front();
            q.calls.pop_front();
            call->running = true;
        }
        call->fn();
        {
            std::lock_guard lock(q.mutex);
            call->running = false;
            call->done = true;
        }
        q.callDone.notify_all();
    }
}

// Wakes a loop that waits in Qt's event dispatcher. Nothing travels with the
// wake-up itself: messages and calls are in our own queues, under our lock.
void wake() {
    MessageQueue& q = messageQueue();
    if (q.dispatcher && !q.wakePending.exchange(true)) q.dispatcher->wakeUp();
}

// Queues a call; false after shutdown, when it will never run.
bool queueCall(std::shared_ptr<Call> call) {
    MessageQueue& q = messageQueue();
    {
        std::lock_guard lock(q.mutex);
        if (q.shutdown) return false;
        q.calls.push_back(std::move(call));
    }
    wake();
    return true;
}

// ---- Timers ---------------------------------------------------------------------

std::map<std::pair<HWND, std::uintptr_t>, QTimer*>& timers() {
    static auto* t = new std::map<std::pair<HWND, std::uintptr_t>, QTimer*>;
    return *t;
}

bool isTimerMessage(const MSG& m, HWND h, std::uintptr_t id) {
    return m.message == WM_TIMER && m.hwnd == h && m.wParam == id;
}

bool anyQueued(const std::function<bool(const MSG&)>& match) {
    MessageQueue& q = messageQueue();
    std::lock_guard lock(q.mutex);
    return std::any_of(q.messages.begin(), q.messages.end(), match);
}

// Tests may run timer-paced sequences faster; the program never changes it.
std::atomic<double> g_timerScale{1.0};

int scaledPeriod(UINT elapseMs) {
    const double ms = static_cast<double>(elapseMs) * g_timerScale.load();
    return static_cast<int>(std::clamp(ms, 1.0, static_cast<double>(std::numeric_limits<int>::max())));
}

}  // namespace

void initQueue() {
    messageQueue().uiThread = std::this_thread::get_id();
    messageQueue().dispatcher = QAbstractEventDispatcher::instance();
}

bool isShutDown() { return messageQueue().shutdown; }

void shutdownQueue() {
    MessageQueue& q = messageQueue();
    std::lock_guard lock(q.mutex);
    q.shutdown = true;
    // Calls not yet started will never run; their callers return at once.
    q.calls.clear();
    q.callDone.notify_all();
}

void runOnUi(const std::function<void()>& fn) {
    if (IsUiThread()) {
        fn();
        return;
    }
    auto call = std::make_shared<Call>();
    call->fn = fn;
    if (!queueCall(call)) return;
    MessageQueue& q = messageQueue();
    std::unique_lock lock(q.mutex);
    q.callDone.wait(lock, [&] { return call->done || (q.shutdown && !call->running); });
}

void postToUi(std::function<void()> fn) {
    auto call = std::make_shared<Call>();
    call->fn = std::move(fn);
    queueCall(std::move(call));
}

void postMessage(const MSG& m) {
    if (tracing()) tracePost(m.hwnd, m.message, m.wParam, m.lParam);
    MessageQueue& q = messageQueue();
    {
        std::lock_guard lock(q.mutex);
        q.messages.push_back(m);
    }
    wake();
}

void removeQueued(const std::function<bool(const MSG&)>& match) {
    MessageQueue& q = messageQueue();
    std::lock_guard lock(q.mutex);
    std::erase_if(q.messages, match);
}

bool takeMessage(MSG* out, bool remove) {
    MessageQueue& q = messageQueue();
    q.wakePending = false;
    runPendingCalls();
    std::lock_guard lock(q.mutex);
    if (q.messages.empty()) return false;
    *out = q.messages.front();
    if (remove) q.messages.pop_front();
    return true;
}

bool anyMessageQueued() {
    runPendingCalls();
    MessageQueue& q = messageQueue();
    std::lock_guard lock(q.mutex);
    return !q.messages.empty();
}

void killTimersOf(HWND h) {
    std::vector<std::uintptr_t> ids;
    for (auto& [key, timer] : timers())
        if (key.first == h) ids.push_back(key.second);
    for (auto id : ids) KillTimer(h, id);
}

}  // namespace platform::detail

namespace platform {

using namespace detail;

bool IsUiThread() { return std::this_thread::get_id() == messageQueue().uiThread; }

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd && !IsWindow(hwnd)) return FALSE;
    postMessage(MSG{hwnd, msg, wParam, lParam});
    return TRUE;
}

void PostQuitMessage(int exitCode) { postMessage(MSG{0, WM_QUIT, static_cast<WPARAM>(exitCode), 0}); }

std::uintptr_t SetTimer(HWND hwnd, std::uintptr_t id, UINT elapseMs, void*) {
    return onUi<std::uintptr_t>([&]() -> std::uintptr_t {
        if (!find(hwnd)) return 0;
        QTimer*& timer = timers()[{hwnd, id}];
        if (!timer) {
            timer = new QTimer;
            QObject::connect(timer, &QTimer::timeout, [hwnd, id] {
                // One WM_TIMER at most waits in the queue per timer.
                if (!anyQueued([&](const MSG& m) { return isTimerMessage(m, hwnd, id); }))
                    postMessage(MSG{hwnd, WM_TIMER, id, 0});
            });
        }
        timer->start(scaledPeriod(elapseMs));
        return id;
    });
}

BOOL KillTimer(HWND hwnd, std::uintptr_t id) {
    return onUi<BOOL>([&]() -> BOOL {
        auto it = timers().find({hwnd, id});
        if (it == timers().end()) return FALSE;
        // Its timeout only ever posts a message, so no call of it is under
        // way here; a deferred delete would wait for Qt's own loop, which
        // never runs.
        delete it->second;
        timers().erase(it);
        removeQueued([&](const MSG& m) { return isTimerMessage(m, hwnd, id); });
        return TRUE;
    });
}

namespace testing {
void SetTimerScale(double scale) { g_timerScale = scale > 0 ? scale : 1.0; }
}  // namespace testing

}  // namespace platform
