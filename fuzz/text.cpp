// SPDX-License-Identifier: GPL-3.0-or-later
// The text layer over bytes from outside (replies, datagrams, the settings
// file): the cuts between characters, the end of a character that a piece
// left open, and the bytes shown in a field. Whatever the bytes, a cut never
// splits a character of well-formed text, and what is shown is well-formed
// text that gives well-formed bytes back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <QString>

#include "platform/detail/text.h"
#include "platform/text.h"

namespace {

// Well-formed UTF-8 as Unicode defines it: no overlong form, no surrogate,
// nothing above U+10FFFF.
bool wellFormed(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t length = 0;
        unsigned low = 0x80, high = 0xBF;
        if (b < 0x80) length = 1;
        else if (b >= 0xC2 && b <= 0xDF) length = 2;
        else if (b >= 0xE0 && b <= 0xEF) length = 3, low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
        else if (b >= 0xF0 && b <= 0xF4) length = 4, low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
        else return false;
        if (i + length > s.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte is the cut; the rest is the text.
    const std::size_t max = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool whole = wellFormed(text);

    const std::size_t kept = platform::WholeCharacters(text, max);
    if (text.size() <= max ? kept != text.size() : kept > max) std::abort();
    if (whole && (!wellFormed(text.substr(0, kept)) || kept + 3 < std::min(max, text.size()))) std::abort();

    const std::size_t open = platform::UnfinishedCharacter(text);
    if (open > 3 || open > text.size() || (whole && open != 0)) std::abort();

    const QString shown = platform::detail::fromBytes(text);
    if (!shown.isValidUtf16() || static_cast<std::size_t>(shown.size()) > text.size()) std::abort();
    const std::string back = platform::detail::toBytes(shown);
    if (!wellFormed(back) || (whole && back != text)) std::abort();
    return 0;
}
