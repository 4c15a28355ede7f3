// SPDX-License-Identifier: GPL-3.0-or-later
// The host database: the machine's name, and lookups by name and by address,
// blocking or asynchronous, through the system resolver (hosts file,
// nsswitch, resolv.conf); each result packed into a host entry.

#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/posix_names.h"
#include "platform/detail/queue.h"
#include "platform/detail/sockets.h"
#include "platform/detail/trace.h"
#include "platform/sockets.h"

namespace platform {
namespace {

// ---- Packing a host entry -------------------------------------------------------

using Resolved = detail::HostResult;

Resolved fromSystem(const ::hostent* h) {
    Resolved r;
    r.name = h->h_name ? h->h_name : "";
    for (char** a = h->h_aliases; a && *a; ++a) r.aliases.emplace_back(*a);
    if (h->h_addrtype == PF_INET && h->h_length == 4)
        for (char** a = h->h_addr_list; a && *a; ++a) {
            std::array<char, 4> bytes{};
            std::memcpy(bytes.data(), *a, 4);
            r.addresses.push_back(bytes);
        }
    if (h->h_addrtype == detail::kSystemInet6 && h->h_length == 16) {
        r.family = AF_INET6;
        for (char** a = h->h_addr_list; a && *a; ++a) {
            std::array<char, 16> bytes{};
            std::memcpy(bytes.data(), *a, 16);
            r.addresses6.push_back(bytes);
        }
    }
    return r;
}

// Runs the system resolver (hosts file, nsswitch, resolv.conf). Returns 0 and
// fills `out`, or a Windows Sockets error number.
int resolveByName(const std::string& name, Resolved& out) {
    // The system resolver calls an empty name a non-recoverable error, which
    // tells the user nothing to act on: no name names no host.
    if (name.empty()) return WSAHOST_NOT_FOUND;
    std::vector<char> scratch(4096);
    for (;;) {
        ::hostent result{};
        ::hostent* found = nullptr;
        int herr = 0;
        const int rc = ::gethostbyname2_r(name.c_str(), AF_INET, &result, scratch.data(), scratch.size(), &found, &herr);
        if (rc == ERANGE && scratch.size() < (1u << 20)) {
            scratch.resize(scratch.size() * 2);
            continue;
        }
        if (rc != 0 || !found) return WsaErrorFromHerrno(herr ? herr : NO_RECOVERY);
        out = fromSystem(found);
        return out.addresses.empty() ? WSANO_DATA : 0;
    }
}

int resolveByAddr(const std::string& addr, int type, Resolved& out) {
    const int systemType = type == AF_INET6 ? detail::kSystemInet6 : PF_INET;
    std::vector<char> scratch(4096);
    for (;;) {
        ::hostent result{};
        ::hostent* found = nullptr;
        int herr = 0;
        const int rc = ::gethostbyaddr_r(addr.data(), static_cast<socklen_t>(addr.size()), systemType, &result,
                                         scratch.data(), scratch.size(), &found, &herr);
        if (rc == ERANGE && scratch.size() < (1u << 20)) {
            scratch.resize(scratch.size() * 2);
            continue;
        }
        if (rc != 0 || !found) return WsaErrorFromHerrno(herr ? herr : HOST_NOT_FOUND);
        out = fromSystem(found);
        return 0;
    }
}

bool isAddressOf(int len, int type) { return (type == AF_INET && len == 4) || (type == AF_INET6 && len == 16); }

int errorOfGetaddrinfo(int rc, int err) {
    switch (rc) {
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return WSANO_DATA;
    case EAI_MEMORY: return WSAENOBUFS;
    case EAI_SYSTEM: return WsaErrorFromErrno(err);
    default: return WSANO_RECOVERY;
    }
}

// A name's addresses of `family` (ours; AF_UNSPEC for both) in the order the
// resolver prefers them, each once.
int resolveAddresses(const std::string& name, int family, detail::AddressList& out) {
    if (name.empty()) return WSAHOST_NOT_FOUND;
    ::addrinfo hints{};
    hints.ai_family = family == AF_INET ? PF_INET : family == AF_INET6 ? detail::kSystemInet6 : PF_UNSPEC;
    // One record per address (not one per kind of socket), with the name's
    // canonical name. No AI_ADDRCONFIG: a lookup shows every address the
    // name has, whether or not this machine has a way to it.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    ::addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (rc != 0) return errorOfGetaddrinfo(rc, errno);
    if (found->ai_canonname) out.canonicalName = found->ai_canonname;
    for (const ::addrinfo* a = found; a; a = a->ai_next) {
        detail::AddressList::Address address;
        if (a->ai_family == PF_INET && a->ai_addrlen >= sizeof(::sockaddr_in)) {
            ::sockaddr_in in;
            std::memcpy(&in, a->ai_addr, sizeof in);
            std::memcpy(address.bytes.data(), &in.sin_addr, 4);
        } else if (a->ai_family == detail::kSystemInet6 && a->ai_addrlen >= sizeof(::sockaddr_in6)) {
            ::sockaddr_in6 in;
            std::memcpy(&in, a->ai_addr, sizeof in);
            address.family = AF_INET6;
            std::memcpy(address.bytes.data(), &in.sin6_addr, 16);
        } else {
            continue;
        }
        const bool seen = std::any_of(out.addresses.begin(), out.addresses.end(), [&](const auto& b) {
            return b.family == address.family && b.bytes == address.bytes;
        });
        if (!seen) out.addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    return out.addresses.empty() ? WSANO_DATA : 0;
}

// Storage for the blocking calls' entries, one per thread.
struct alignas(hostent) ThreadEntry {
    char bytes[65536];
};
thread_local ThreadEntry threadEntry;

hostent* blockingResult(int error, const Resolved& r) {
    if (error) {
        WSASetLastError(error);
        return nullptr;
    }
    std::vector<char> packed;
    if (const int packError = detail::PackHostEntry(r, threadEntry.bytes, sizeof threadEntry.bytes, packed)) {
        WSASetLastError(packError);
        return nullptr;
    }
    std::memcpy(threadEntry.bytes, packed.data(), packed.size());
    return reinterpret_cast<hostent*>(threadEntry.bytes);
}

// ---- Asynchronous requests ------------------------------------------------------

struct Requests {
    std::mutex mutex;
    std::set<HANDLE> cancelled;
    std::atomic<HANDLE> next{0x400000};
};

Requests& asyncRequests() {
    static auto* q = new Requests;
    return *q;
}

// A lookup's work on its own thread: it resolves, then packs what it found
// as it will stand at `base` (`size` bytes) into `packed`. Returns 0 or the
// error, and the bytes the answer needs.
using LookupWork = std::function<int(char* base, std::size_t size, std::vector<char>& packed, std::size_t& needed)>;

LookupWork hostEntryWork(std::function<int(Resolved&)> resolve) {
    return [resolve = std::move(resolve)](char* base, std::size_t size, std::vector<char>& packed, std::size_t& needed) {
        Resolved r;
        int error = resolve(r);
        needed = detail::PackedHostEntrySize(r);
        if (!error) error = detail::PackHostEntry(r, base, size, packed);
        return error;
    };
}

// `minimum` and `alignment`: what the start of `buf` must offer the answer.
HANDLE startLookup(HWND hwnd, UINT msg, char* buf, int buflen, std::size_t minimum, std::size_t alignment,
                   LookupWork work) {
    if (!detail::socketsStarted()) {
        WSASetLastError(WSANOTINITIALISED);
        return 0;
    }
    if (!buf || buflen < static_cast<int>(minimum) || reinterpret_cast<std::uintptr_t>(buf) % alignment != 0) {
        WSASetLastError(WSAEFAULT);
        return 0;
    }
    const HANDLE task = ++asyncRequests().next;
    if (detail::tracing()) detail::traceLookupMessages(hwnd, msg);
    try {
        std::thread([=, work = std::move(work)] {
            detail::traceThreadName("lookup");
            std::vector<char> packed;
            std::size_t needed = 0;
            const int error = work(buf, static_cast<std::size_t>(buflen), packed, needed);
            const unsigned length = static_cast<unsigned>(std::min<std::size_t>(needed, 0xFFFF));
            // The caller's buffer is written on its own thread, just before
            // the message, and only while its window still exists.
            detail::postToUi([=, packed = std::move(packed)] {
                {
                    std::lock_guard lock(asyncRequests().mutex);
                    if (asyncRequests().cancelled.erase(task)) return;
                }
                if (!IsWindow(hwnd)) return;
                if (!error) std::memcpy(buf, packed.data(), packed.size());
                PostMessageA(hwnd, msg, task, WSAMAKEASYNCREPLY(std::min(length, 0xFFFFu), static_cast<unsigned>(error)));
            });
        }).detach();
    } catch (const std::system_error&) {
        WSASetLastError(WSAENOBUFS);
        return 0;
    }
    return task;
}


}  // namespace

// ---- Packing a host entry -------------------------------------------------------

namespace {

std::size_t addressCount(const detail::HostResult& r) {
    return r.family == AF_INET6 ? r.addresses6.size() : r.addresses.size();
}
std::size_t addressLength(const detail::HostResult& r) { return r.family == AF_INET6 ? 16 : 4; }

}  // namespace

std::size_t detail::PackedHostEntrySize(const HostResult& r) {
    std::size_t n = sizeof(hostent) + (r.aliases.size() + 1 + addressCount(r) + 1) * sizeof(char*) +
                    addressCount(r) * addressLength(r) + r.name.size() + 1;
    for (const std::string& a : r.aliases) n += a.size() + 1;
    return n;
}

int detail::PackHostEntry(const HostResult& r, char* base, std::size_t size, std::vector<char>& out) {
    out.clear();
    if (PackedHostEntrySize(r) > size) return WSAENOBUFS;
    out.assign(PackedHostEntrySize(r), '\0');
    char* p = out.data();
    const auto at = [&](std::size_t offset) { return base + offset; };
    std::size_t offset = sizeof(hostent);
    const std::size_t aliasArray = offset;
    offset += (r.aliases.size() + 1) * sizeof(char*);
    const std::size_t addrArray = offset;
    offset += (addressCount(r) + 1) * sizeof(char*);

    std::vector<char*> addrPtrs;
    const std::size_t length = addressLength(r);
    for (std::size_t i = 0; i < addressCount(r); ++i) {
        std::memcpy(p + offset, r.family == AF_INET6 ? r.addresses6[i].data() : r.addresses[i].data(), length);
        addrPtrs.push_back(at(offset));
        offset += length;
    }
    addrPtrs.push_back(nullptr);
    const std::size_t nameAt = offset;
    std::memcpy(p + offset, r.name.c_str(), r.name.size() + 1);
    offset += r.name.size() + 1;
    std::vector<char*> aliasPtrs;
    for (const std::string& a : r.aliases) {
        std::memcpy(p + offset, a.c_str(), a.size() + 1);
        aliasPtrs.push_back(at(offset));
        offset += a.size() + 1;
    }
    aliasPtrs.push_back(nullptr);
    std::memcpy(p + aliasArray, aliasPtrs.data(), aliasPtrs.size() * sizeof(char*));
    std::memcpy(p + addrArray, addrPtrs.data(), addrPtrs.size() * sizeof(char*));

    hostent h;
    h.h_name = at(nameAt);
    h.h_aliases = reinterpret_cast<char**>(at(aliasArray));
    h.h_addrtype = static_cast<short>(r.family == AF_INET6 ? AF_INET6 : AF_INET);
    h.h_length = static_cast<short>(length);
    h.h_addr_list = reinterpret_cast<char**>(at(addrArray));
    std::memcpy(p, &h, sizeof h);
    return 0;
}

// The records first, then the socket addresses (each aligned for its
// record's reading), then the canonical name.
std::size_t detail::PackedAddressListSize(const AddressList& list) {
    std::size_t n = list.addresses.size() * sizeof(addrinfo);
    for (const auto& a : list.addresses) n += a.family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    return n + list.canonicalName.size() + 1;
}

int detail::PackAddressList(const AddressList& list, char* base, std::size_t size, std::vector<char>& out) {
    out.clear();
    if (list.addresses.empty() || PackedAddressListSize(list) > size) return WSAENOBUFS;
    out.assign(PackedAddressListSize(list), '\0');
    const std::size_t count = list.addresses.size();
    std::size_t offset = count * sizeof(addrinfo);
    const std::size_t nameAt = PackedAddressListSize(list) - list.canonicalName.size() - 1;
    std::memcpy(out.data() + nameAt, list.canonicalName.c_str(), list.canonicalName.size() + 1);
    for (std::size_t i = 0; i < count; ++i) {
        const AddressList::Address& a = list.addresses[i];
        addrinfo record;
        record.ai_family = a.family;
        record.ai_socktype = SOCK_STREAM;
        if (a.family == AF_INET6) {
            sockaddr_in6 in;
            in.sin6_family = AF_INET6;
            std::memcpy(in.sin6_addr.s6_addr, a.bytes.data(), 16);
            std::memcpy(out.data() + offset, &in, sizeof in);
            record.ai_addrlen = sizeof in;
        } else {
            sockaddr_in in;
            in.sin_family = AF_INET;
            std::memcpy(&in.sin_addr.s_addr, a.bytes.data(), 4);
            std::memcpy(out.data() + offset, &in, sizeof in);
            record.ai_addrlen = sizeof in;
        }
        record.ai_addr = reinterpret_cast<sockaddr*>(base + offset);
        offset += record.ai_addrlen;
        record.ai_canonname = i == 0 ? base + nameAt : nullptr;
        record.ai_next = i + 1 < count ? reinterpret_cast<addrinfo*>(base + (i + 1) * sizeof(addrinfo)) : nullptr;
        std::memcpy(out.data() + i * sizeof(addrinfo), &record, sizeof record);
    }
    return 0;
}

// ---- Host database --------------------------------------------------------------

int gethostname(char* name, int size) {
    if (!detail::socketsStarted()) {
        WSASetLastError(WSANOTINITIALISED);
        return SOCKET_ERROR;
    }
    if (!name || size <= 0) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    char full[256] = {};
    if (::gethostname(full, sizeof full - 1) != 0) {
        WSASetLastError(WsaErrorFromErrno(errno));
        return SOCKET_ERROR;
    }
    if (std::strlen(full) >= static_cast<std::size_t>(size)) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    std::strcpy(name, full);
    return 0;
}

hostent* gethostbyname(const char* name) {
    if (!detail::socketsStarted()) {
        WSASetLastError(WSANOTINITIALISED);
        return nullptr;
    }
    if (!name) {
        WSASetLastError(WSAEFAULT);
        return nullptr;
    }
    Resolved r;
    const int error = resolveByName(name, r);
    return blockingResult(error, r);
}

hostent* gethostbyaddr(const char* addr, int len, int type) {
    if (!detail::socketsStarted()) {
        WSASetLastError(WSANOTINITIALISED);
        return nullptr;
    }
    if (!addr || !isAddressOf(len, type)) {
        WSASetLastError(addr ? WSAEAFNOSUPPORT : WSAEFAULT);
        return nullptr;
    }
    Resolved r;
    const int error = resolveByAddr(std::string(addr, static_cast<std::size_t>(len)), type, r);
    return blockingResult(error, r);
}

HANDLE WSAAsyncGetHostByName(HWND hwnd, UINT msg, const char* name, char* buf, int buflen) {
    if (!name) {
        WSASetLastError(WSAEFAULT);
        return 0;
    }
    std::string n = name;
    return startLookup(hwnd, msg, buf, buflen, sizeof(hostent), alignof(hostent),
                       hostEntryWork([n](Resolved& r) { return resolveByName(n, r); }));
}

HANDLE WSAAsyncGetHostByAddr(HWND hwnd, UINT msg, const char* addr, int len, int type, char* buf, int buflen) {
    if (!addr || !isAddressOf(len, type)) {
        WSASetLastError(addr ? WSAEAFNOSUPPORT : WSAEFAULT);
        return 0;
    }
    std::string a(addr, static_cast<std::size_t>(len));
    return startLookup(hwnd, msg, buf, buflen, sizeof(hostent), alignof(hostent),
                       hostEntryWork([a, type](Resolved& r) { return resolveByAddr(a, type, r); }));
}

HANDLE WSAAsyncGetAddrInfo(HWND hwnd, UINT msg, const char* name, int family, char* buf, int buflen) {
    if (!name) {
        WSASetLastError(WSAEFAULT);
        return 0;
    }
    if (family != AF_UNSPEC && family != AF_INET && family != AF_INET6) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return 0;
    }
    std::string n = name;
    return startLookup(hwnd, msg, buf, buflen, sizeof(addrinfo), alignof(std::max_align_t),
                       [n, family](char* base, std::size_t size, std::vector<char>& packed, std::size_t& needed) {
                           detail::AddressList list;
                           int error = resolveAddresses(n, family, list);
                           needed = detail::PackedAddressListSize(list);
                           if (!error) error = detail::PackAddressList(list, base, size, packed);
                           return error;
                       });
}

int getaddrinfo(const char* name, const char* service, const addrinfo* hints, addrinfo** result) {
    if (!detail::socketsStarted()) return WSANOTINITIALISED;
    if (!name || !result) return WSAEFAULT;
    *result = nullptr;
    const int family = hints ? hints->ai_family : AF_UNSPEC;
    if (service) return WSAEINVAL;
    if (family != AF_UNSPEC && family != AF_INET && family != AF_INET6) return WSAEAFNOSUPPORT;
    detail::AddressList list;
    if (const int error = resolveAddresses(name, family, list)) return error;
    const std::size_t size = detail::PackedAddressListSize(list);
    char* block = static_cast<char*>(::operator new(size, std::align_val_t{alignof(std::max_align_t)}, std::nothrow));
    if (!block) return WSAENOBUFS;
    std::vector<char> packed;
    if (const int error = detail::PackAddressList(list, block, size, packed)) {
        ::operator delete(block, std::align_val_t{alignof(std::max_align_t)});
        return error;
    }
    std::memcpy(block, packed.data(), packed.size());
    *result = reinterpret_cast<addrinfo*>(block);
    return 0;
}

// The list is one block, its first record at its start.
void freeaddrinfo(addrinfo* list) {
    if (list) ::operator delete(reinterpret_cast<char*>(list), std::align_val_t{alignof(std::max_align_t)});
}

int WSACancelAsyncRequest(HANDLE task) {
    if (!task) {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    std::lock_guard lock(asyncRequests().mutex);
    asyncRequests().cancelled.insert(task);
    return 0;
}


}  // namespace platform
