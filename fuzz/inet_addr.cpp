// SPDX-License-Identifier: GPL-3.0-or-later
// inet_addr over any text a user can type into an address field. What it
// accepts survives a round trip through inet_ntoa; a canonical dotted quad
// reads as its four bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sockets.h"

namespace {

// The four bytes of a text made of exactly four decimal numbers 0-255 without
// leading zeros (no octal or hexadecimal reading applies to it).
bool canonicalQuad(const std::string& text, std::uint32_t& out) {
    unsigned char bytes[4];
    std::size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && (i >= text.size() || text[i++] != '.')) return false;
        const std::size_t start = i;
        unsigned value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 4)
            value = value * 10 + static_cast<unsigned>(text[i++] - '0');
        const std::size_t digits = i - start;
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[start] == '0')) return false;
        bytes[part] = static_cast<unsigned char>(value);
    }
    if (i != text.size()) return false;
    std::memcpy(&out, bytes, 4);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The text as a field hands it over: up to its first NUL.
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    const std::uint32_t address = platform::inet_addr(text.c_str());

    std::uint32_t quad = 0;
    if (canonicalQuad(text, quad) && address != quad) std::abort();
    if (address != platform::INADDR_NONE) {
        const std::string dotted = platform::inet_ntoa(platform::in_addr{address});
        if (platform::inet_addr(dotted.c_str()) != address) std::abort();
    }
    return 0;
}
