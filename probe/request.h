// SPDX-License-Identifier: GPL-3.0-or-later
// The helper's requests: how the bytes it reads become lines, and how a line
// becomes a request it will carry out, or the reason it refuses it.
//
// The request reader is the one part of the helper that reads what a user
// may choose freely (anyone may start the helper and type at it), so it
// takes printable ASCII only, numbers without signs or leading zeros, each
// option once, and nothing it does not know.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "probe/protocol.h"

namespace probe {

struct EchoRequest {
    std::uint32_t address = 0;  // IPv4, network byte order
    unsigned ttl = 0;           // 1-255; 0: the system's default
    unsigned size = kMaxDataSize;
    unsigned timeoutMs = kDefaultTimeoutMs;
    unsigned tos = 0;
    bool dontFragment = false;
    // An IPv6 destination, in place of `address`.
    bool v6 = false;
    Address6 address6{};
    friend bool operator==(const EchoRequest&, const EchoRequest&) = default;
};

struct Request {
    enum class Kind { Echo, Listen };
    Kind kind = Kind::Echo;
    EchoRequest echo;  // for Kind::Echo
};

// Reads `line` (without its line feed). Returns nullptr and fills `out` for a
// request the helper carries out, or the reason it is refused: the word that
// follows "error" in the answer.
const char* ParseRequest(std::string_view line, Request& out);

// The line that asks for `echo` (without a line feed): what the program sends.
std::string FormatEchoRequest(const EchoRequest& echo);

// Whether the helper may send to `address` (network byte order): not to
// "this network" (0.0.0.0/8), multicast or the reserved block with the
// broadcast address, so that one probe reaches at most one host.
bool MayProbe(std::uint32_t address);
// The same for IPv6: not the unspecified address, multicast, or an IPv4
// address mapped into IPv6 (which is the IPv4 socket's to probe).
bool MayProbe6(const Address6& address);

// Cuts the bytes the helper reads into lines of at most kMaxLine characters.
// A longer line is kept out whole: what it held is dropped up to its line
// feed, and it completes as a line that is TooLong().
class LineReader {
public:
    // Takes the next byte; true when it ends a line, which Line() and
    // TooLong() then describe until the next call.
    bool Take(char c);
    std::string_view Line() const { return {line_, length_}; }
    bool TooLong() const { return tooLong_; }

private:
    char line_[kMaxLine] = {};
    std::size_t length_ = 0;
    bool overflowed_ = false;  // the line being read is past kMaxLine
    bool ended_ = false;       // the previous byte ended a line
    bool tooLong_ = false;
};

}  // namespace probe
