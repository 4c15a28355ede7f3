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
#include "fuzz/utf8.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte is the cut; the rest is the text.
    const std::size_t max = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool whole = WellFormedUtf8(text);

    const std::size_t kept = platform::WholeCharacters(text, max);
    if (text.size() <= max ? kept != text.size() : kept > max) std::abort();
    if (whole && (!WellFormedUtf8(text.substr(0, kept)) || kept + 3 < std::min(max, text.size()))) std::abort();

    const std::size_t open = platform::UnfinishedCharacter(text);
    if (open > 3 || open > text.size() || (whole && open != 0)) std::abort();

    const QString shown = platform::detail::fromBytes(text);
    if (!shown.isValidUtf16() || static_cast<std::size_t>(shown.size()) > text.size()) std::abort();
    const std::string back = platform::detail::toBytes(shown);
    if (!WellFormedUtf8(back) || (whole && back != text)) std::abort();
    return 0;
}
