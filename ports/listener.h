// SPDX-License-Identifier: GPL-3.0-or-later
// The Port Listener tool: opens a local port for TCP or UDP and logs who
// comes, one line per connection (closed at once) or per datagram.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace ports {

inline constexpr const char* kListenerSection = "Listener";

// A datagram is received into a 100-byte buffer with room for its
// terminator: this many bytes of it are shown, and a longer one is cut.
inline constexpr std::size_t kDatagramShown = 99;
// What follows the shown bytes of a datagram that was cut.
inline constexpr const char* kDatagramCutMark = " [cut: longer than 99 bytes]";

// The log keeps at most this many lines. When it is full, its older half
// goes and its first line says how many lines have gone so far, so a flood
// neither grows memory without bound nor hides that lines were dropped.
inline constexpr int kListenerLogMax = 5000;
inline constexpr int kListenerLogKept = kListenerLogMax / 2;

// After an accept or a receive fails, the next try waits this long: a
// failure that lasts (no descriptors left) must not spin the loop.
inline constexpr unsigned kRetryDelayMs = 500;

// Events are taken this many at a time; then timer 1 lets the window system
// have its turn before the next. Data that keeps coming would otherwise keep
// the message queue full and the window frozen while it lasts.
inline constexpr int kEventsPerTurn = 64;
inline constexpr unsigned kTurnDelayMs = 1;

platform::INT_PTR ListenerProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);

// "TCP connection from: %s".
std::string ConnectionLine(std::string_view from);
// "UDP data from: %s -- " and the datagram's text: its bytes up to the first
// NUL, then kDatagramCutMark when `cut`. Control bytes are written as C
// escapes (\r, \n, \t, others and DEL as \xHH), so that a datagram stays on
// its one line and what it carried can still be read.
std::string DatagramLine(std::string_view from, std::string_view data, bool cut);
// The line of a failed accept or receive: what failed and the error's text.
std::string FailureLine(const char* what, int error);
// The first line of a log whose older lines were dropped.
std::string DroppedLine(std::size_t dropped);

}  // namespace ports
