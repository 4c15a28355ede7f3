// SPDX-License-Identifier: GPL-3.0-or-later
// The Listener's line for a datagram: any bytes a stranger sends, up to the
// 99 the receive buffer holds, become one line of readable text, from which
// the bytes it shows can be read back exactly.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "ports/listener.h"

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes a line's text stands for: every escape undone. Aborts on an
// escape the line may not hold.
std::string unescape(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (++i >= text.size()) std::abort();
        switch (text[i]) {
        case '\\': bytes += '\\'; break;
        case 'r': bytes += '\r'; break;
        case 'n': bytes += '\n'; break;
        case 't': bytes += '\t'; break;
        case 'x': {
            if (i + 2 >= text.size()) std::abort();
            const int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
            if (high < 0 || low < 0) std::abort();
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        case 'u': {
            if (i + 4 >= text.size()) std::abort();
            unsigned code = 0;
            for (int k = 1; k <= 4; ++k) {
                const int d = hexDigit(text[i + static_cast<std::size_t>(k)]);
                if (d < 0) std::abort();
                code = code * 16 + static_cast<unsigned>(d);
            }
            const bool turn = (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
            if (!turn) std::abort();
            bytes += static_cast<char>(0xE0 | (code >> 12));
            bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
            i += 4;
            break;
        }
        default: std::abort();
        }
    }
    return bytes;
}

bool turnsDirection(std::string_view text) {
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        const auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(text[i + 1]),
                   c = static_cast<unsigned char>(text[i + 2]);
        if (a == 0xE2 && ((b == 0x80 && c >= 0xAA && c <= 0xAE) || (b == 0x81 && c >= 0xA6 && c <= 0xA9))) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte says whether the datagram was cut; the rest is what the
    // buffer received.
    const bool cut = data[0] & 1;
    std::string_view datagram(reinterpret_cast<const char*>(data + 1), size - 1);
    if (datagram.size() > ports::kDatagramShown) datagram = datagram.substr(0, ports::kDatagramShown);

    const std::string_view from = "127.0.0.1";
    const std::string line = ports::DatagramLine(from, datagram, cut);
    const std::string head = "UDP data from: " + std::string(from) + " -- ";
    if (!line.starts_with(head)) std::abort();
    // Every byte escaped takes at most four characters.
    if (line.size() > head.size() + 4 * ports::kDatagramShown + std::strlen(ports::kDatagramCutMark)) std::abort();
    // (A datagram may spell the mark itself, so only a cut one is sure to end with it.)
    if (cut && !line.ends_with(ports::kDatagramCutMark)) std::abort();
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) std::abort();
    }
    // Nothing in it can turn the direction of the text after it.
    if (turnsDirection(line)) std::abort();
    // The text reads back as the datagram's bytes up to its first NUL; a cut
    // one loses only a character that the cut left unfinished.
    std::string_view body(line);
    body.remove_prefix(head.size());
    if (cut) body.remove_suffix(std::strlen(ports::kDatagramCutMark));
    std::string_view shown = datagram.substr(0, datagram.find('\0'));
    const std::string bytes = unescape(body);
    if (cut && shown.size() == datagram.size()) {
        if (bytes.size() > shown.size() || shown.substr(0, bytes.size()) != bytes) std::abort();
        if (shown.size() - bytes.size() != platform::UnfinishedCharacter(shown)) std::abort();
    } else if (bytes != shown) {
        std::abort();
    }
    return 0;
}
