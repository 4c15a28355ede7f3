// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/answer.h"
#include "probe/protocol.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>
#include <cstring>

namespace probe {
namespace {

constexpr const char* kWords[] = {
    "reply",           "ttl-expired",     "reassembly-expired", "net-unreachable",
    "host-unreachable", "protocol-unreachable", "port-unreachable", "packet-too-big",
    "bad-route",       "parameter-problem", "timeout",          "failure",
};
static_assert(std::size(kWords) == static_cast<std::size_t>(Outcome::Failure) + 1);

// The outcomes a send refused on this host may give: the rest need a packet.
bool mayBeLocal(Outcome o) {
    return o == Outcome::NetUnreachable || o == Outcome::HostUnreachable || o == Outcome::PacketTooBig ||
           o == Outcome::Timeout || o == Outcome::Failure;
}

// Splits off the next word (single spaces only: these lines are the helper's own).
std::string_view take(std::string_view& rest) {
    const std::size_t space = rest.find(' ');
    const std::string_view word = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    return word;
}

bool readNumber(std::string_view word, std::uint32_t high, std::uint32_t& out) {
    if (word.empty() || (word.size() > 1 && word[0] == '0')) return false;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || value > high) return false;
    out = value;
    return true;
}

bool readKeyed(std::string_view& rest, std::string_view key, std::uint32_t high, std::uint32_t& out) {
    return take(rest) == key && readNumber(take(rest), high, out);
}

}  // namespace

const char* OutcomeWord(Outcome outcome) { return kWords[static_cast<std::size_t>(outcome)]; }

std::string FormatEchoAnswer(const EchoAnswer& a) {
    if (!a.heard) return OutcomeWord(a.outcome);
    char address[INET6_ADDRSTRLEN] = {};
    if (a.fromV6)
        ::inet_ntop(AF_INET6, a.from6.data(), address, sizeof address);
    else
        ::inet_ntop(AF_INET, &a.from, address, sizeof address);
    // The longest answer ("protocol-unreachable from" a 39-character IPv6
    // address "time-us 4294967295 ttl 255", or a reply with its size) fits a
    // line with room to spare; a line cut by the bound would be refused by
    // the reader.
    char line[kMaxLine + 1];
    const int n = a.outcome == Outcome::Reply
                      ? std::snprintf(line, sizeof line, "%s from %s time-us %u ttl %u size %u",
                                      OutcomeWord(a.outcome), address, a.timeUs, a.ttl, a.size)
                      : std::snprintf(line, sizeof line, "%s from %s time-us %u ttl %u", OutcomeWord(a.outcome),
                                      address, a.timeUs, a.ttl);
    return n < 0 ? std::string(OutcomeWord(Outcome::Failure)) : std::string(line);
}

bool ParseEchoAnswer(std::string_view line, EchoAnswer& out) {
    // Printable characters, one space between words, none at the ends: the
    // helper writes no other.
    if (line.empty() || line.front() == ' ' || line.back() == ' ' || line.find("  ") != std::string_view::npos)
        return false;
    for (const char c : line)
        if (c < ' ' || c > '~') return false;
    std::string_view rest = line;
    const std::string_view word = take(rest);
    EchoAnswer a;
    std::size_t i = 0;
    while (i < std::size(kWords) && word != kWords[i]) ++i;
    if (i == std::size(kWords)) return false;
    a.outcome = static_cast<Outcome>(i);
    if (rest.empty() && line.size() == word.size()) {
        if (!mayBeLocal(a.outcome)) return false;
        out = a;
        return true;
    }
    if (a.outcome == Outcome::Timeout || a.outcome == Outcome::Failure) return false;
    a.heard = true;
    if (take(rest) != "from") return false;
    const std::string_view from = take(rest);
    char text[INET6_ADDRSTRLEN] = {};
    if (from.empty() || from.size() >= sizeof text) return false;
    std::memcpy(text, from.data(), from.size());
    a.fromV6 = from.find(':') != std::string_view::npos;
    if (a.fromV6) {
        // Only the one text the helper writes for an address (RFC 5952's).
        char again[INET6_ADDRSTRLEN] = {};
        if (::inet_pton(AF_INET6, text, a.from6.data()) != 1 ||
            !::inet_ntop(AF_INET6, a.from6.data(), again, sizeof again) || from != again)
            return false;
    } else if (::inet_pton(AF_INET, text, &a.from) != 1) {
        return false;
    }
    std::uint32_t ttl = 0, size = 0;
    if (!readKeyed(rest, "time-us", 0xFFFFFFFFu, a.timeUs) || !readKeyed(rest, "ttl", 255, ttl)) return false;
    a.ttl = ttl;
    if (a.outcome == Outcome::Reply) {
        if (!readKeyed(rest, "size", 0xFFFF, size)) return false;
        a.size = size;
    }
    if (!rest.empty()) return false;
    out = a;
    return true;
}

}  // namespace probe
