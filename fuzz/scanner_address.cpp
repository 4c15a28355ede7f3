// SPDX-License-Identifier: GPL-3.0-or-later
// The Scanner's Domain sweep: the subnet prefix taken from a typed pattern,
// and the address text composed from it for every host number, as the
// program converts it. The prefix never passes its working buffer, and never
// cuts a character of well-formed text in two.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/utf8.h"
#include "platform/sockets.h"
#include "ports/scanner.h"

namespace {

bool startsCharacter(unsigned char byte) { return (byte & 0xC0) != 0x80; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The field holds at most kScanTargetMax bytes and no NUL.
    std::string_view typed(reinterpret_cast<const char*>(data), size);
    typed = typed.substr(0, typed.find('\0'));
    if (typed.size() > ports::kScanTargetMax) typed = typed.substr(0, ports::kScanTargetMax);

    const std::optional<std::string> prefix = ports::DomainPrefix(typed);
    if (!prefix) {
        if (typed.find('*') != std::string_view::npos) std::abort();
        return 0;
    }
    if (prefix->size() > ports::kScanPrefixMax || !typed.starts_with(*prefix)) std::abort();
    if (WellFormedUtf8(typed) && prefix->size() < typed.size() && !startsCharacter(static_cast<unsigned char>(typed[prefix->size()])))
        std::abort();
    for (int host = 1; host <= ports::kDomainLastHost; ++host) {
        const std::string address = ports::DomainAddress(*prefix, host);
        if (address != *prefix + std::to_string(host)) std::abort();
        (void)platform::inet_addr(address.c_str());
        (void)ports::NotAnAddressText(address);
    }
    return 0;
}
