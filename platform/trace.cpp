// SPDX-License-Identifier: GPL-3.0-or-later
// The message trace: see platform/detail/trace.h. A line reads
//   trace: post     readiness  window 0x10003 "Finger"  WM_USER+2  socket 0x101 FD_READ error 0
// Lines from several threads never mix: each is one write to stderr.

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/detail/text.h"
#include "platform/detail/trace.h"
#include "platform/detail/window_registry.h"
#include "platform/frame.h"
#include "platform/sockets.h"
#include "platform/system.h"
#include "platform/window.h"

namespace platform::detail {
namespace {

struct TraceState {
    std::mutex mutex;
    std::map<HWND, std::string> titles;
    std::set<std::pair<HWND, UINT>> socketMessages;
    std::set<std::pair<HWND, UINT>> lookupMessages;
};

// Never destroyed: worker threads may still post while the process exits.
TraceState& state() {
    static auto* s = new TraceState;
    return *s;
}

thread_local const char* threadName = nullptr;

std::string threadLabel() {
    if (threadName) return threadName;
    if (IsUiThread()) return "ui";
    return "thread " + std::to_string(::gettid());
}

std::string messageName(UINT msg) {
    switch (msg) {
    case WM_NULL: return "WM_NULL";
    case WM_CREATE: return "WM_CREATE";
    case WM_DESTROY: return "WM_DESTROY";
    case WM_MOVE: return "WM_MOVE";
    case WM_SIZE: return "WM_SIZE";
    case WM_ACTIVATE: return "WM_ACTIVATE";
    case WM_SETTEXT: return "WM_SETTEXT";
    case WM_GETTEXT: return "WM_GETTEXT";
    case WM_GETTEXTLENGTH: return "WM_GETTEXTLENGTH";
    case WM_PAINT: return "WM_PAINT";
    case WM_CLOSE: return "WM_CLOSE";
    case WM_QUIT: return "WM_QUIT";
    case WM_SETFONT: return "WM_SETFONT";
    case WM_KEYDOWN: return "WM_KEYDOWN";
    case WM_CHAR: return "WM_CHAR";
    case WM_INITDIALOG: return "WM_INITDIALOG";
    case WM_COMMAND: return "WM_COMMAND";
    case WM_TIMER: return "WM_TIMER";
    default: break;
    }
    char text[32];
    if (msg >= WM_USER)
        std::snprintf(text, sizeof text, "WM_USER+%u", msg - WM_USER);
    else
        std::snprintf(text, sizeof text, "0x%04x", msg);
    return text;
}

const char* socketEventName(unsigned event) {
    switch (event) {
    case FD_READ: return "FD_READ";
    case FD_WRITE: return "FD_WRITE";
    case FD_OOB: return "FD_OOB";
    case FD_ACCEPT: return "FD_ACCEPT";
    case FD_CONNECT: return "FD_CONNECT";
    case FD_CLOSE: return "FD_CLOSE";
    default: return "FD_?";
    }
}

// The title of the window, or of the dialog a control is in. Read on the
// user-interface thread, and kept for the other threads' posts.
std::string titleOf(HWND hwnd) {
    if (IsUiThread()) {
        if (Window* w = find(hwnd)) traceTitleOf(w);
    }
    std::lock_guard lock(state().mutex);
    const auto it = state().titles.find(hwnd);
    return it == state().titles.end() ? "?" : it->second;
}

// What the message reports, as far as the trace knows its kind.
std::string details(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    bool socket = false, lookup = false;
    {
        std::lock_guard lock(state().mutex);
        socket = state().socketMessages.count({hwnd, msg}) != 0;
        lookup = state().lookupMessages.count({hwnd, msg}) != 0;
    }
    char text[128];
    if (socket)
        std::snprintf(text, sizeof text, "socket 0x%" PRIxPTR " %s error %u", wParam,
                      socketEventName(WSAGETSELECTEVENT(lParam)), static_cast<unsigned>(WSAGETSELECTERROR(lParam)));
    else if (lookup)
        std::snprintf(text, sizeof text, "lookup 0x%" PRIxPTR " error %u length %u", wParam,
                      static_cast<unsigned>(WSAGETASYNCERROR(lParam)), static_cast<unsigned>(WSAGETASYNCBUFLEN(lParam)));
    else
        std::snprintf(text, sizeof text, "wParam 0x%" PRIxPTR " lParam 0x%" PRIxPTR, wParam,
                      static_cast<std::uintptr_t>(lParam));
    return text;
}

void traceLine(const char* what, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    char window[32];
    std::snprintf(window, sizeof window, "window 0x%" PRIxPTR, hwnd);
    const std::string line = std::string("trace: ") + what + "  " + threadLabel() + "  " + window + " \"" +
                             titleOf(hwnd) + "\"  " + messageName(msg) + "  " + details(hwnd, msg, wParam, lParam) +
                             "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace

bool traceSetting() {
    const char* v = std::getenv("TAVRIX_TRACE");
    return v && *v && std::strcmp(v, "0") != 0;
}

void tracePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { traceLine("post    ", hwnd, msg, wParam, lParam); }

void traceDispatch(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    traceLine("dispatch", hwnd, msg, wParam, lParam);
}

void traceSocketMessages(HWND hwnd, UINT msg) {
    std::lock_guard lock(state().mutex);
    state().socketMessages.insert({hwnd, msg});
}

void traceLookupMessages(HWND hwnd, UINT msg) {
    std::lock_guard lock(state().mutex);
    state().lookupMessages.insert({hwnd, msg});
}

void traceTitleOf(const Window* w) {
    const Window* top = w->isControl ? find(w->parent) : w;
    const std::string title = top && top->frame ? toBytes(top->frame->windowTitle()) : std::string();
    std::lock_guard lock(state().mutex);
    state().titles[w->handle] = title;
}

void traceThreadName(const char* name) { threadName = name; }

}  // namespace platform::detail
