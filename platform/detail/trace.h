// SPDX-License-Identifier: GPL-3.0-or-later
// The message trace (trace.cpp): with TAVRIX_TRACE set in the environment,
// every post and every dispatch is printed on stderr, one line each, with the
// thread, the window's handle and title, the message, and for a socket or
// lookup message what it reports. The variable is read once; with it unset
// each hook below costs one test of a flag.
#pragma once

#include "platform/types.h"

namespace platform::detail {

struct Window;

bool traceSetting();  // reads the environment
inline bool tracing() {
    static const bool on = traceSetting();
    return on;
}

void tracePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void traceDispatch(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Messages `msg` to `hwnd` carry a socket's events (WSAAsyncSelect), or a
// host lookup's outcome: the trace shows what they report.
void traceSocketMessages(HWND hwnd, UINT msg);
void traceLookupMessages(HWND hwnd, UINT msg);
// Keeps the title of the window a procedure is called for, which other
// threads' posts show (only the user-interface thread may read it).
void traceTitleOf(const Window* w);
// Names the calling thread in the trace ("readiness", "lookup").
void traceThreadName(const char* name);

}  // namespace platform::detail
