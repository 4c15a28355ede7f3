// SPDX-License-Identifier: GPL-3.0-or-later
// What comes back on both sides of the privileged helper. The helper's
// reading of a raw ICMP packet (first input byte odd) and of a raw ICMPv6
// message (first byte 2 modulo 4): it passes on an echo reply only from the
// probe's destination with the probe's data, and a report only as a report.
// The program's reading of the helper's answer lines (first byte 0 modulo 4):
// an answer it accepts is written back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <arpa/inet.h>

#include "probe/answer.h"
#include "probe/echo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned kind = data[0] & 1 ? 0 : data[0] & 2 ? 1 : 2;
    ++data;
    --size;
    if (kind == 0) {
        probe::Sent sent;
        sent.destination = ::inet_addr("10.31.3.2");
        sent.id = 0x1234;
        sent.sequence = 7;
        sent.size = 64;
        const probe::Heard heard = probe::Hear(data, size, sent);
        if (heard.matched && heard.outcome == probe::Outcome::Reply &&
            (heard.from != sent.destination || heard.size != sent.size))
            std::abort();
        if (heard.matched && (heard.outcome == probe::Outcome::Timeout || heard.outcome == probe::Outcome::Failure))
            std::abort();
        return 0;
    }
    if (kind == 1) {
        probe::Sent sent;
        sent.v6 = true;
        ::inet_pton(AF_INET6, "fd31:3::2", sent.destination6.data());
        sent.id = 0x1234;
        sent.sequence = 7;
        sent.size = 64;
        // The sender is the destination, so that a reply can match.
        const probe::Heard heard = probe::Hear6(data, size, sent.destination6, 61, sent);
        if (heard.matched && heard.outcome == probe::Outcome::Reply && heard.size != sent.size) std::abort();
        if (heard.matched && (heard.outcome == probe::Outcome::Timeout || heard.outcome == probe::Outcome::Failure))
            std::abort();
        return 0;
    }
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    probe::EchoAnswer answer;
    if (probe::ParseEchoAnswer(line, answer) && probe::FormatEchoAnswer(answer) != line) std::abort();
    return 0;
}
