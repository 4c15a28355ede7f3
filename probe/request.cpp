// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/request.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace probe {
namespace {

// The next word of `rest` (words are separated by runs of spaces); `rest`
// keeps what follows it. Empty at the end of the line.
std::string_view nextWord(std::string_view& rest) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    return word;
}

// A decimal number from `low` to `high` without sign or leading zeros.
bool readNumber(std::string_view word, unsigned low, unsigned high, unsigned& out) {
    if (word.empty() || word.size() > 5 || (word.size() > 1 && word[0] == '0')) return false;
    unsigned value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < low || value > high) return false;
    out = value;
    return true;
}

// Exactly four decimal numbers 0-255 without leading zeros: a text that can
// mean one address only.
bool readAddress(std::string_view word, std::uint32_t& out) {
    std::array<unsigned char, 4> bytes{};
    for (std::size_t part = 0; part < 4; ++part) {
        const std::size_t dot = part < 3 ? word.find('.') : word.size();
        if (dot == std::string_view::npos) return false;
        unsigned value = 0;
        if (!readNumber(word.substr(0, dot), 0, 255, value)) return false;
        bytes[part] = static_cast<unsigned char>(value);
        word.remove_prefix(part < 3 ? dot + 1 : dot);
    }
    std::memcpy(&out, bytes.data(), 4);
    return true;
}

// An IPv6 address in any of its text forms (without a zone: the helper
// probes no link-local address). Each such text names one address only.
bool readAddress6(std::string_view word, Address6& out) {
    char text[INET6_ADDRSTRLEN] = {};
    if (word.empty() || word.size() >= sizeof text || word.find(':') == std::string_view::npos) return false;
    std::memcpy(text, word.data(), word.size());
    return ::inet_pton(AF_INET6, text, out.data()) == 1;
}

struct Option {
    const char* name;
    unsigned low, high;
    unsigned EchoRequest::*field;
    const char* refusal;
};

constexpr Option kOptions[] = {
    {"ttl", 1, 255, &EchoRequest::ttl, "bad-ttl"},
    {"size", 0, kMaxDataSize, &EchoRequest::size, "bad-size"},
    {"timeout", 1, kMaxTimeoutMs, &EchoRequest::timeoutMs, "bad-timeout"},
    {"tos", 0, 255, &EchoRequest::tos, "bad-tos"},
};

const char* parseEcho(std::string_view rest, EchoRequest& echo) {
    const std::string_view destination = nextWord(rest);
    echo.v6 = destination.find(':') != std::string_view::npos;
    if (echo.v6 ? !readAddress6(destination, echo.address6) || !MayProbe6(echo.address6)
                : !readAddress(destination, echo.address) || !MayProbe(echo.address))
        return "bad-address";
    bool seen[std::size(kOptions) + 1] = {};
    for (std::string_view key = nextWord(rest); !key.empty(); key = nextWord(rest)) {
        std::size_t i = 0;
        while (i < std::size(kOptions) && key != kOptions[i].name) ++i;
        if (i == std::size(kOptions) && key != "dont-fragment") return "unknown-option";
        if (seen[i]) return "repeated-option";
        seen[i] = true;
        if (i == std::size(kOptions)) {
            echo.dontFragment = true;
            continue;
        }
        const Option& o = kOptions[i];
        if (!readNumber(nextWord(rest), o.low, o.high, echo.*o.field)) return o.refusal;
    }
    return nullptr;
}

}  // namespace

bool MayProbe(std::uint32_t address) {
    const std::uint32_t first = ntohl(address) >> 24;
    return first != 0 && first < 224;
}

bool MayProbe6(const Address6& a) {
    static constexpr Address6 kUnspecified{};
    static constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (a == kUnspecified || a[0] == 0xFF) return false;
    return std::memcmp(a.data(), kMappedPrefix, sizeof kMappedPrefix) != 0;
}

const char* ParseRequest(std::string_view line, Request& out) {
    // A line typed at a terminal, or sent by a program that ends lines in
    // CR LF, is read the same.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (const char c : line)
        if (c < ' ' || c > '~') return "bad-character";
    std::string_view rest = line;
    const std::string_view command = nextWord(rest);
    Request request;
    if (command == "echo") {
        request.kind = Request::Kind::Echo;
        if (const char* refusal = parseEcho(rest, request.echo)) return refusal;
    } else if (command == "listen") {
        request.kind = Request::Kind::Listen;
        // The speed-check port, and no other.
        if (nextWord(rest) != "tcp" || nextWord(rest) != "19" || !nextWord(rest).empty()) return "port";
    } else {
        return "unknown-request";
    }
    out = request;
    return nullptr;
}

std::string FormatEchoRequest(const EchoRequest& echo) {
    char address[INET6_ADDRSTRLEN] = {};
    if (echo.v6)
        ::inet_ntop(AF_INET6, echo.address6.data(), address, sizeof address);
    else
        ::inet_ntop(AF_INET, &echo.address, address, sizeof address);
    std::string line = std::string("echo ") + address;
    if (echo.ttl) line += " ttl " + std::to_string(echo.ttl);
    line += " size " + std::to_string(echo.size) + " timeout " + std::to_string(echo.timeoutMs);
    if (echo.tos) line += " tos " + std::to_string(echo.tos);
    if (echo.dontFragment) line += " dont-fragment";
    return line;
}

bool LineReader::Take(char c) {
    if (ended_) {
        length_ = 0;
        overflowed_ = false;
        ended_ = false;
    }
    if (c == '\n') {
        tooLong_ = overflowed_;
        if (tooLong_) length_ = 0;
        ended_ = true;
        return true;
    }
    if (length_ < kMaxLine)
        line_[length_++] = c;
    else
        overflowed_ = true;
    return false;
}

}  // namespace probe
