// SPDX-License-Identifier: GPL-3.0-or-later
// What comes back on both sides of the privileged helper. The helper's
// reading of a raw ICMP packet (first input byte odd): it passes on an echo
// reply only from the probe's destination with the probe's data, and a
// report only as a report. The program's reading of the helper's answer
// lines (first byte even): an answer it accepts is written back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <arpa/inet.h>

#include "probe/answer.h"
#include "probe/echo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool packet = data[0] & 1;
    ++data;
    --size;
    if (packet) {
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
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    probe::EchoAnswer answer;
    if (probe::ParseEchoAnswer(line, answer) && probe::FormatEchoAnswer(answer) != line) std::abort();
    return 0;
}
