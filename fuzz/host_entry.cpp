// SPDX-License-Identifier: GPL-3.0-or-later
// The host entry a lookup packs into the dialog's 1024-byte buffer, from any
// result the resolver can give: names of any length, many aliases, many
// addresses. What fits is laid out whole, every pointer inside the buffer;
// what does not fit is refused and nothing is written.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/detail/sockets.h"
#include "platform/sockets.h"

namespace {

using platform::detail::HostResult;

// A resolver's names are C strings.
std::string name(FuzzedDataProvider& in) {
    std::string s = in.ConsumeRandomLengthString(300);
    return s.substr(0, s.find('\0'));
}

bool inside(const char* p, const char* buf, std::size_t size) { return p >= buf && p < buf + size; }

// The C string at p ends inside the buffer and reads as `expected`.
void checkString(const char* p, const char* buf, std::size_t size, const std::string& expected) {
    if (!inside(p, buf, size)) std::abort();
    const std::size_t room = static_cast<std::size_t>(buf + size - p);
    if (strnlen(p, room) == room || expected != p) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    HostResult r;
    r.name = name(in);
    const std::size_t aliases = in.ConsumeIntegralInRange<std::size_t>(0, 200);
    for (std::size_t i = 0; i < aliases && in.remaining_bytes() > 0; ++i) r.aliases.push_back(name(in));
    const std::size_t addresses = in.ConsumeIntegralInRange<std::size_t>(0, 200);
    for (std::size_t i = 0; i < addresses; ++i) {
        std::array<char, 4> a{};
        for (char& b : a) b = static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
        r.addresses.push_back(a);
    }

    // Exactly the dialog's buffer, on the heap so that a byte past it is caught.
    constexpr std::size_t kSize = platform::MAXGETHOSTSTRUCT;
    const std::unique_ptr<char[]> owned(new char[kSize]);
    char* buf = owned.get();
    std::memset(buf, 0x5A, kSize);
    std::vector<char> packed;
    const int error = platform::detail::PackHostEntry(r, buf, kSize, packed);
    const std::size_t needed = platform::detail::PackedHostEntrySize(r);
    if (error) {
        if (error != platform::WSAENOBUFS || needed <= kSize || !packed.empty()) std::abort();
        return 0;
    }
    if (needed > kSize || packed.size() != needed) std::abort();
    std::memcpy(buf, packed.data(), packed.size());

    const auto* entry = reinterpret_cast<const platform::hostent*>(buf);
    if (entry->h_addrtype != platform::AF_INET || entry->h_length != 4) std::abort();
    checkString(entry->h_name, buf, kSize, r.name);
    if (!inside(reinterpret_cast<const char*>(entry->h_aliases), buf, kSize)) std::abort();
    for (std::size_t i = 0;; ++i) {
        if (!inside(reinterpret_cast<const char*>(entry->h_aliases + i), buf, kSize)) std::abort();
        if (!entry->h_aliases[i]) {
            if (i != r.aliases.size()) std::abort();
            break;
        }
        if (i >= r.aliases.size()) std::abort();
        checkString(entry->h_aliases[i], buf, kSize, r.aliases[i]);
    }
    for (std::size_t i = 0;; ++i) {
        if (!inside(reinterpret_cast<const char*>(entry->h_addr_list + i), buf, kSize)) std::abort();
        const char* a = entry->h_addr_list[i];
        if (!a) {
            if (i != r.addresses.size()) std::abort();
            break;
        }
        if (i >= r.addresses.size() || !inside(a, buf, kSize) || !inside(a + 3, buf, kSize) ||
            std::memcmp(a, r.addresses[i].data(), 4) != 0)
            std::abort();
    }
    return 0;
}
