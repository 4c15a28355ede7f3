// SPDX-License-Identifier: GPL-3.0-or-later
// The Port Listener tool: opens a local port for TCP or UDP and logs who
// comes, one line per connection (closed at once) or per datagram.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// The log keeps at most this many lines. When it is full, its oldest
// kListenerLogDrop lines go and its first line says how many lines have gone
// so far, so a flood neither grows memory without bound nor hides that lines
// were dropped. The lines in view stay in view (unless they were the ones
// dropped); a view at the end of the log stays at its end.
inline constexpr int kListenerLogMax = 5000;
inline constexpr int kListenerLogDrop = 500;

// After an accept or a receive fails, the next try waits this long: a
// failure that lasts (no descriptors left) must not spin the loop.
inline constexpr unsigned kRetryDelayMs = 500;

// Events are taken this many at a time; then timer 1 lets the window system
// have its turn before the next. Data that keeps coming would otherwise keep
// the message queue full and the window frozen while it lasts.
inline constexpr int kEventsPerTurn = 64;
inline constexpr unsigned kTurnDelayMs = 1;

platform::INT_PTR ListenerProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);

// The port typed into the port field: an empty field is port 0 (the system
// chooses one); otherwise only a decimal number from 0 to 65535, blanks
// around it allowed. Anything else (a sign, a hexadecimal or exponent form,
// digits of another script, trailing letters, blanks alone) is nullopt and
// refused with shell::kBadPortText, as a number above 65535 is.
std::optional<std::uint16_t> ListenPort(std::string_view typed);

// "TCP connection from: %s".
std::string ConnectionLine(std::string_view from);
// "UDP data from: %s -- " and the datagram's text: its bytes up to the first
// NUL, then kDatagramCutMark when `cut` (the text then ends before a
// character that the cut left unfinished). Control bytes are written as C
// escapes (\r, \n, \t, others and DEL as \xHH), the backslash as \\, and
// the characters that turn the direction of text (U+202A to U+202E, U+2066
// to U+2069) as \uHHHH, so that a datagram stays on its one line, reads in
// its own order, and what it carried can be told apart and still be read.
std::string DatagramLine(std::string_view from, std::string_view data, bool cut);
// The line that says which port the system chose for port 0.
std::string ChosenPortLine(bool udp, std::uint16_t port);
// The line of a failed accept or receive: what failed and the error's text.
std::string FailureLine(const char* what, int error);
// The first line of a log whose older lines were dropped.
std::string DroppedLine(std::size_t dropped);

}  // namespace ports
