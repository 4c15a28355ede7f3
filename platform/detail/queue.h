// SPDX-License-Identifier: GPL-3.0-or-later
// The message queue (queue.cpp): posted messages, timers, and the calls other
// threads make on the user-interface thread. Any thread may use it; it needs
// no Qt header, so socket and worker code can post without one.
#pragma once

#include <functional>

#include "platform/window.h"

namespace platform::detail {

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

}  // namespace platform::detail
