// SPDX-License-Identifier: GPL-3.0-or-later
// Network Time's reply: any four bytes a time server sends, read in any time
// zone, show as one well-formed date line between 1970 and 2106.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "throughput/network_time.h"

namespace {

// Zones in POSIX form (no time-zone database needed): the widest offsets
// either way, a 45-minute one, and daylight-saving rules.
constexpr const char* kZones[] = {
    "UTC0", "EST5EDT,M3.2.0,M11.1.0", "<-12>12", "<+14>-14", "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45",
};

bool digits(const std::string& s, std::size_t at, std::size_t n) {
    for (std::size_t i = at; i < at + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    unsigned char reply[4];
    std::memcpy(reply, data, 4);
    const std::size_t zone = size > 4 ? data[4] % std::size(kZones) : 0;
    setenv("TZ", kZones[zone], 1);
    tzset();

    const std::uint32_t count = std::uint32_t{reply[0]} << 24 | std::uint32_t{reply[1]} << 16 |
                                std::uint32_t{reply[2]} << 8 | reply[3];
    const std::int64_t seconds = throughput::UnixSecondsFromTimeCount(count);
    if (seconds < 0 || seconds > std::int64_t{0xFFFF'FFFF}) std::abort();

    // "Www Mmm dd hh:mm:ss yyyy\n"
    const std::string text = throughput::TimeReplyText(reply);
    if (text.size() != 25 || text[3] != ' ' || text[7] != ' ' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':' || text[19] != ' ' || text[24] != '\n' || !digits(text, 8, 2) || !digits(text, 11, 2) ||
        !digits(text, 14, 2) || !digits(text, 17, 2) || !digits(text, 20, 4))
        std::abort();
    // Local time may stand a day before 1970 or after 2106 in UTC.
    const int year = std::atoi(text.c_str() + 20);
    if (year < 1969 || year > 2106) std::abort();
    return 0;
}
