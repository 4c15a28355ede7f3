// SPDX-License-Identifier: GPL-3.0-or-later
// The helper's answer to an echo request: what came back, written as one
// line by the helper and read back by the program.
//
//   reply from ADDRESS time-us MICROSECONDS ttl TTL size BYTES
//   OUTCOME from ADDRESS time-us MICROSECONDS ttl TTL   (a router's report)
//   OUTCOME                                             (the send failed here)
//   timeout
//   failure
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "probe/protocol.h"

namespace probe {

enum class Outcome {
    Reply,
    TtlExpired,
    ReassemblyExpired,
    NetUnreachable,
    HostUnreachable,
    ProtocolUnreachable,
    PortUnreachable,
    PacketTooBig,
    BadRoute,
    ParameterProblem,
    Timeout,
    Failure,
};

struct EchoAnswer {
    Outcome outcome = Outcome::Timeout;
    // Whether a packet came: then who sent it, when (microseconds after the
    // request went out) and with which time-to-live. Without one, the
    // outcome is this host's own (a send it refused, or nothing heard).
    bool heard = false;
    std::uint32_t from = 0;  // network byte order
    std::uint32_t timeUs = 0;
    unsigned ttl = 0;
    unsigned size = 0;  // echoed data bytes (a reply's only)
    // An IPv6 sender, in place of `from`.
    bool fromV6 = false;
    Address6 from6{};
    friend bool operator==(const EchoAnswer&, const EchoAnswer&) = default;
};

// The outcome's word in an answer line.
const char* OutcomeWord(Outcome outcome);

// The answer as its line, without the line feed.
std::string FormatEchoAnswer(const EchoAnswer& answer);

// Reads an answer line; false for one that is no echo answer (an "error"
// line among them) or is malformed.
bool ParseEchoAnswer(std::string_view line, EchoAnswer& out);

}  // namespace probe
