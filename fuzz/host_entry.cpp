// SPDX-License-Identifier: GPL-3.0-or-later
// The host entry a lookup packs into the dialog's 1024-byte buffer, from any
// result the resolver can give: names of any length, many aliases, many
// addresses. What fits is laid out whole, every pointer inside the buffer;
// what does not fit is refused and nothing is written. The same for the
// address lists of both families that WSAAsyncGetAddrInfo packs.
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

namespace {

void checkHostEntry(FuzzedDataProvider& in) {
    HostResult r;
    r.name = name(in);
    const std::size_t aliases = in.ConsumeIntegralInRange<std::size_t>(0, 200);
    for (std::size_t i = 0; i < aliases && in.remaining_bytes() > 0; ++i) r.aliases.push_back(name(in));
    // A reverse lookup of an IPv6 address gives IPv6 addresses.
    const bool v6 = in.ConsumeBool();
    r.family = v6 ? platform::AF_INET6 : platform::AF_INET;
    const std::size_t length = v6 ? 16 : 4;
    const std::size_t addresses = in.ConsumeIntegralInRange<std::size_t>(0, 200);
    for (std::size_t i = 0; i < addresses; ++i) {
        std::array<char, 16> a{};
        for (std::size_t b = 0; b < length; ++b) a[b] = static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
        if (v6)
            r.addresses6.push_back(a);
        else
            r.addresses.push_back({a[0], a[1], a[2], a[3]});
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
        return;
    }
    if (needed > kSize || packed.size() != needed) std::abort();
    std::memcpy(buf, packed.data(), packed.size());

    const auto* entry = reinterpret_cast<const platform::hostent*>(buf);
    if (entry->h_addrtype != r.family || entry->h_length != static_cast<short>(length)) std::abort();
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
    const std::size_t count = v6 ? r.addresses6.size() : r.addresses.size();
    for (std::size_t i = 0;; ++i) {
        if (!inside(reinterpret_cast<const char*>(entry->h_addr_list + i), buf, kSize)) std::abort();
        const char* a = entry->h_addr_list[i];
        if (!a) {
            if (i != count) std::abort();
            break;
        }
        if (i >= count || !inside(a, buf, kSize) || !inside(a + length - 1, buf, kSize) ||
            std::memcmp(a, v6 ? r.addresses6[i].data() : r.addresses[i].data(), length) != 0)
            std::abort();
    }
}

void checkAddressList(FuzzedDataProvider& in) {
    platform::detail::AddressList list;
    list.canonicalName = name(in);
    const std::size_t addresses = in.ConsumeIntegralInRange<std::size_t>(0, 60);
    for (std::size_t i = 0; i < addresses; ++i) {
        platform::detail::AddressList::Address a;
        a.family = in.ConsumeBool() ? platform::AF_INET6 : platform::AF_INET;
        for (std::size_t b = 0; b < (a.family == platform::AF_INET6 ? 16u : 4u); ++b)
            a.bytes[b] = in.ConsumeIntegral<std::uint8_t>();
        list.addresses.push_back(a);
    }
    constexpr std::size_t kSize = platform::MAXGETHOSTSTRUCT;
    // Aligned as the dialogs' AddrInfoBuffer, on the heap for the same reason.
    const auto owned = std::make_unique<platform::AddrInfoBuffer>();
    char* buf = owned->bytes;
    std::memset(buf, 0x5A, kSize);
    std::vector<char> packed;
    const int error = platform::detail::PackAddressList(list, buf, kSize, packed);
    const std::size_t needed = platform::detail::PackedAddressListSize(list);
    if (error) {
        if (error != platform::WSAENOBUFS || (needed <= kSize && !list.addresses.empty()) || !packed.empty())
            std::abort();
        return;
    }
    if (needed > kSize || packed.size() != needed) std::abort();
    std::memcpy(buf, packed.data(), packed.size());
    std::size_t i = 0;
    for (const platform::addrinfo* a = owned->first(); a; a = a->ai_next, ++i) {
        if (!inside(reinterpret_cast<const char*>(a), buf, kSize) || i >= list.addresses.size()) std::abort();
        const auto& want = list.addresses[i];
        const std::size_t length = want.family == platform::AF_INET6 ? sizeof(platform::sockaddr_in6)
                                                                     : sizeof(platform::sockaddr_in);
        const char* at = reinterpret_cast<const char*>(a->ai_addr);
        if (a->ai_family != want.family || a->ai_addrlen != length || !inside(at, buf, kSize) ||
            !inside(at + length - 1, buf, kSize) || a->ai_addr->sa_family != want.family)
            std::abort();
        const std::size_t offset = want.family == platform::AF_INET6 ? 8 : 4;
        if (std::memcmp(at + offset, want.bytes.data(), want.family == platform::AF_INET6 ? 16 : 4) != 0) std::abort();
        if (i == 0)
            checkString(a->ai_canonname, buf, kSize, list.canonicalName);
        else if (a->ai_canonname)
            std::abort();
    }
    if (i != list.addresses.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool())
        checkAddressList(in);
    else
        checkHostEntry(in);
    return 0;
}
