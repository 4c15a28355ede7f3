// SPDX-License-Identifier: GPL-3.0-or-later
// Mail Check's POP3 exchange fed whatever a server sends, in the pieces a
// receive of at most 100 bytes hands over: each reply is collected within its
// buffer and answered once, the exchange only moves forward, and the status
// line shows no more than a reply holds; once QUIT has gone out, nothing is
// answered.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "clients/mail_check.h"

using clients::Pop3Command;
using clients::Pop3State;

namespace {

// The command each state's reply is answered with, unless the reply is an error.
Pop3Command commandAfter(Pop3State state) {
    switch (state) {
    case Pop3State::Greeting: return Pop3Command::User;
    case Pop3State::UserSent: return Pop3Command::Pass;
    case Pop3State::PasswordSent: return Pop3Command::Stat;
    default: return Pop3Command::Quit;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Pop3State state = Pop3State::Greeting;
    std::string reply;
    while (in.remaining_bytes() > 0) {
        const std::string piece = in.ConsumeRandomLengthString(100);
        const std::string_view upToNul = std::string_view(piece).substr(0, piece.find('\0'));
        const Pop3State before = state;
        const std::optional<clients::Pop3Step> step = clients::Pop3TakePiece(state, reply, piece);
        if (reply.size() > clients::kPop3ReplyMax) std::abort();
        if (!step) {
            if (upToNul.find('\r') != std::string_view::npos || state != before) std::abort();
            continue;
        }
        if (upToNul.find('\r') == std::string_view::npos || !reply.empty() || state != step->state) std::abort();
        if (static_cast<int>(state) < static_cast<int>(before)) std::abort();
        if (step->status.size() > clients::kPop3ReplyMax) std::abort();
        // After QUIT nothing more is answered; an error reply or a count
        // ends the exchange with QUIT; otherwise the next command goes out.
        if (before == Pop3State::Quitting) {
            if (step->command != Pop3Command::None) std::abort();
        } else if (step->state == Pop3State::Quitting) {
            if (step->command != Pop3Command::Quit) std::abort();
        } else if (step->command != commandAfter(before) || !step->status.empty()) {
            std::abort();
        }
        (void)clients::Pop3CommandLine(step->command, "user");
    }
    return 0;
}
