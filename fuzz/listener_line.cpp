// SPDX-License-Identifier: GPL-3.0-or-later
// The Listener's line for a datagram: any bytes a stranger sends, up to the
// 99 the receive buffer holds, become one line of readable text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "ports/listener.h"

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
    // Every readable byte before the first NUL is there, in order.
    std::string_view body(line);
    body.remove_prefix(head.size());
    std::size_t at = 0;
    for (const char c : datagram) {
        if (c == '\0') break;
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) continue;
        at = body.find(c, at);
        if (at == std::string_view::npos) std::abort();
        ++at;
    }
    return 0;
}
