// SPDX-License-Identifier: GPL-3.0-or-later
// The Mail Check tool: logs in to a POP3 server (TCP port 110), asks how many
// messages wait, shows the count and logs out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace clients {

inline constexpr const char* kMailCheckSection = "Mail Check";
inline constexpr unsigned short kPop3Port = 110;
inline constexpr const char* kLoggingIn = "Logging in...";
// "USER " or "PASS ", the text, CR LF and a terminator fit a 100-byte buffer.
inline constexpr std::size_t kMailTextMax = 92;
// A reply is collected in a 500-byte buffer: what goes beyond is cut.
inline constexpr std::size_t kPop3ReplyMax = 499;

platform::INT_PTR MailCheckProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);

enum class Pop3State { Greeting = 0, UserSent = 1, PasswordSent = 2, CountRequested = 3, Quitting = 4 };
// None: after QUIT the client only listens until the server closes.
enum class Pop3Command { None, User, Pass, Stat, Quit };

// What a complete server reply leads to: the next state, the command to send
// (None once QUIT has gone out, so that no reply is answered twice), and the
// status line's new text (empty: unchanged).
struct Pop3Step {
    Pop3State state;
    Pop3Command command;
    std::string status;
};
Pop3Step Pop3Advance(Pop3State state, std::string_view reply);
// Takes one received piece (up to its first NUL) into the reply being
// collected, cut at kPop3ReplyMax bytes (and then before a character whose
// end was cut). A piece with a carriage return ends the reply: the state
// moves on, the next reply starts empty, and the step says what to send and
// show. Without one, nullopt: the reply goes on.
std::optional<Pop3Step> Pop3TakePiece(Pop3State& state, std::string& reply, std::string_view piece);
// The message count of a STAT reply: the decimal number after "+OK ".
int Pop3MessageCount(std::string_view reply);
// The command's line on the wire; `text` is the user name or the password.
std::string Pop3CommandLine(Pop3Command command, std::string_view text);

}  // namespace clients
