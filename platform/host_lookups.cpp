// SPDX-License-Identifier: GPL-3.0-or-later
// The host database: the machine's name, and lookups by name and by address,
// blocking or asynchronous, through the system resolver (hosts file,
// nsswitch, resolv.conf); each result packed into a host entry.

#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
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
    if (h->h_addrtype == AF_INET && h->h_length == 4)
        for (char** a = h->h_addr_list; a && *a; ++a) {
            std::array<char, 4> bytes{};
            std::memcpy(bytes.data(), *a, 4);
            r.addresses.push_back(bytes);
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
    std::vector<char> scratch(4096);
    for (;;) {
        ::hostent result{};
        ::hostent* found = nullptr;
        int herr = 0;
        const int rc = ::gethostbyaddr_r(addr.data(), static_cast<socklen_t>(addr.size()), type, &result,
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

HANDLE startLookup(HWND hwnd, UINT msg, char* buf, int buflen, std::function<int(Resolved&)> resolve) {
    if (!detail::socketsStarted()) {
        WSASetLastError(WSANOTINITIALISED);
        return 0;
    }
    if (!buf || buflen < static_cast<int>(sizeof(hostent)) ||
        reinterpret_cast<std::uintptr_t>(buf) % alignof(hostent) != 0) {
        WSASetLastError(WSAEFAULT);
        return 0;
    }
    const HANDLE task = ++asyncRequests().next;
    if (detail::tracing()) detail::traceLookupMessages(hwnd, msg);
    try {
        std::thread([=, resolve = std::move(resolve)] {
            detail::traceThreadName("lookup");
            Resolved r;
            int error = resolve(r);
            std::vector<char> packed;
            if (!error) error = detail::PackHostEntry(r, buf, static_cast<std::size_t>(buflen), packed);
            const unsigned length = static_cast<unsigned>(std::min<std::size_t>(detail::PackedHostEntrySize(r), 0xFFFF));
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

std::size_t detail::PackedHostEntrySize(const HostResult& r) {
    std::size_t n = sizeof(hostent) + (r.aliases.size() + 1 + r.addresses.size() + 1) * sizeof(char*) +
                    r.addresses.size() * 4 + r.name.size() + 1;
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
    offset += (r.addresses.size() + 1) * sizeof(char*);

    std::vector<char*> addrPtrs;
    for (const auto& a : r.addresses) {
        std::memcpy(p + offset, a.data(), 4);
        addrPtrs.push_back(at(offset));
        offset += 4;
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
    h.h_addrtype = AF_INET;
    h.h_length = 4;
    h.h_addr_list = reinterpret_cast<char**>(at(addrArray));
    std::memcpy(p, &h, sizeof h);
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
    if (!addr || len != 4 || type != AF_INET) {
        WSASetLastError(addr ? WSAEAFNOSUPPORT : WSAEFAULT);
        return nullptr;
    }
    Resolved r;
    const int error = resolveByAddr(std::string(addr, 4), type, r);
    return blockingResult(error, r);
}

HANDLE WSAAsyncGetHostByName(HWND hwnd, UINT msg, const char* name, char* buf, int buflen) {
    if (!name) {
        WSASetLastError(WSAEFAULT);
        return 0;
    }
    std::string n = name;
    return startLookup(hwnd, msg, buf, buflen, [n](Resolved& r) { return resolveByName(n, r); });
}

HANDLE WSAAsyncGetHostByAddr(HWND hwnd, UINT msg, const char* addr, int len, int type, char* buf, int buflen) {
    if (!addr || len != 4 || type != AF_INET) {
        WSASetLastError(addr ? WSAEAFNOSUPPORT : WSAEFAULT);
        return 0;
    }
    std::string a(addr, 4);
    return startLookup(hwnd, msg, buf, buflen, [a, type](Resolved& r) { return resolveByAddr(a, type, r); });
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
