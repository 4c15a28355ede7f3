// SPDX-License-Identifier: GPL-3.0-or-later
// The end of the session: SIGTERM (logout, shutdown, `kill`), SIGHUP (the
// terminal went away) and SIGINT (Ctrl+C) become a posted message, so the
// program closes as its user would close it instead of dying mid-step.
//
// A signal handler may do next to nothing, so it writes one byte to a pipe;
// a socket notifier on the user-interface thread reads it and posts.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>

#include "platform/detail/queue.h"
#include "platform/system.h"

namespace platform {
namespace {

int wakePipe[2] = {-1, -1};
std::atomic<HWND> target{0};
std::atomic<UINT> targetMessage{0};

extern "C" void onTerminate(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(wakePipe[1], &byte, 1);
    errno = saved;
}

void installOnce() {
    if (wakePipe[0] >= 0) return;
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(wakePipe[0], bytes, sizeof bytes) > 0) {
        }
        // With its window gone, the program is on its way out: just end the loop.
        const HWND window = target.load();
        if (!window || !PostMessageA(window, targetMessage.load(), 0, 0)) PostQuitMessage(0);
    });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    // One request to end is asked politely; a second one ends the process
    // at once, so a program that hangs can still be stopped.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &action, nullptr);
}

}  // namespace

void PostMessageOnTerminate(HWND window, UINT message) {
    targetMessage = message;
    target = window;
    detail::runOnUi([] { installOnce(); });
}

}  // namespace platform
