// SPDX-License-Identifier: GPL-3.0-or-later
// What every socket call rests on: start-up and clean-up, the calling
// thread's error, the table from the system's error numbers to Windows
// Sockets', and address text and byte order. The host database is
// host_lookups.cpp's.

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/posix_names.h"
#include "platform/detail/sockets.h"
#include "platform/sockets.h"
#include "platform/testing.h"

namespace platform {
namespace {

std::mutex& startupMutex() {
    static auto* m = new std::mutex;
    return *m;
}
int startCount = 0;  // guarded by startupMutex

thread_local int lastError = 0;

std::atomic<int> startupRefusal{0};  // tests only: what WSAStartup refuses with

bool started() {
    std::lock_guard lock(startupMutex());
    return startCount > 0;
}

}  // namespace

// ---- Errors ----------------------------------------------------------------------

int WsaErrorFromErrno(int err) {
    switch (err) {
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EWOULDBLOCK: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
    }
}

int WsaErrorFromHerrno(int herr) {
    switch (herr) {
    case HOST_NOT_FOUND: return WSAHOST_NOT_FOUND;
    case TRY_AGAIN: return WSATRY_AGAIN;
    case NO_DATA: return WSANO_DATA;
    default: return WSANO_RECOVERY;
    }
}

int WSAGetLastError() { return lastError; }
void WSASetLastError(int err) { lastError = err; }

// ---- Start-up ------------------------------------------------------------------

int WSAStartup(WORD versionRequested, WSADATA* data) {
    const unsigned major = versionRequested & 0xFF, minor = (versionRequested >> 8) & 0xFF;
    if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
    if (const int refused = startupRefusal.load()) return refused;
    if (data) {
        *data = WSADATA{};
        data->wVersion = 0x0101;
        data->wHighVersion = 0x0101;
        std::snprintf(data->szDescription, sizeof data->szDescription, "Windows Sockets 1.1 over POSIX sockets");
        struct utsname u {};
        if (::uname(&u) == 0)
            std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running on %.40s %.64s", u.sysname, u.release);
        else
            std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
        // Every socket is a file descriptor, so the soft limit on open files
        // is the most this process can hold; the field has 16 bits.
        struct rlimit files {};
        rlim_t maxFiles = 1024;
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0) maxFiles = files.rlim_cur;
        data->iMaxSockets = static_cast<unsigned short>(std::min<rlim_t>(maxFiles, 0xFFFF));
        // An IPv4 datagram is at most 65535 bytes, 20 of them IP header and 8 UDP header.
        data->iMaxUdpDg = 65507;
    }
    std::lock_guard lock(startupMutex());
    ++startCount;
    return 0;
}

int WSACleanup() {
    {
        std::lock_guard lock(startupMutex());
        if (startCount == 0) {
            lastError = WSANOTINITIALISED;
            return SOCKET_ERROR;
        }
        if (--startCount > 0) return 0;
    }
    // The last clean-up ends every socket the process still holds.
    detail::closeAllSockets();
    return 0;
}

bool detail::socketsStarted() { return started(); }

void testing::SetStartupRefused(int error) { startupRefusal = error; }

// ---- Addresses -------------------------------------------------------------------

std::uint16_t htons(std::uint16_t v) { return ::htons(v); }
std::uint16_t ntohs(std::uint16_t v) { return ::ntohs(v); }
std::uint32_t htonl(std::uint32_t v) { return ::htonl(v); }
std::uint32_t ntohl(std::uint32_t v) { return ::ntohl(v); }

std::uint32_t inet_addr(const char* text) {
    if (!text) return INADDR_NONE;
    ::in_addr a{};
    if (::inet_aton(text, &a) == 0) return INADDR_NONE;
    return a.s_addr;
}

char* inet_ntoa(in_addr address) {
    thread_local char text[16];
    const auto* b = reinterpret_cast<const unsigned char*>(&address.s_addr);
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

int SockaddrLength(int family) {
    return family == AF_INET ? static_cast<int>(sizeof(sockaddr_in))
           : family == AF_INET6 ? static_cast<int>(sizeof(sockaddr_in6))
                                : 0;
}

int inet_pton(int family, const char* text, void* address) {
    if (family != AF_INET && family != AF_INET6) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return -1;
    }
    if (!text || !address) return 0;
    return ::inet_pton(family == AF_INET ? PF_INET : detail::kSystemInet6, text, address) == 1 ? 1 : 0;
}

const char* inet_ntop(int family, const void* address, char* buffer, std::size_t size) {
    if (family != AF_INET && family != AF_INET6) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return nullptr;
    }
    if (!address || !buffer) {
        WSASetLastError(WSAEINVAL);
        return nullptr;
    }
    const auto* b = static_cast<const unsigned char*>(address);
    char text[INET6_ADDRSTRLEN] = {};
    if (family == AF_INET) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    } else {
        // RFC 5952, written out here: the system's formatter also writes
        // addresses such as ::1:2 in the deprecated IPv4-compatible form.
        unsigned words[8];
        for (int i = 0; i < 8; ++i) words[i] = static_cast<unsigned>(b[2 * i] << 8 | b[2 * i + 1]);
        const bool mapped = std::all_of(words, words + 5, [](unsigned w) { return w == 0; }) && words[5] == 0xFFFF;
        if (mapped) {
            std::snprintf(text, sizeof text, "::ffff:%u.%u.%u.%u", b[12], b[13], b[14], b[15]);
        } else {
            int bestAt = -1, bestLength = 1;  // only a run of two or more groups becomes "::"
            for (int i = 0; i < 8;) {
                int j = i;
                while (j < 8 && words[j] == 0) ++j;
                if (j - i > bestLength) {
                    bestAt = i;
                    bestLength = j - i;
                }
                i = j == i ? i + 1 : j;
            }
            std::size_t n = 0;
            for (int i = 0; i < 8; ++i) {
                if (i == bestAt) {
                    n += static_cast<std::size_t>(std::snprintf(text + n, sizeof text - n, "::"));
                    i += bestLength - 1;
                    continue;
                }
                const bool afterRun = bestAt >= 0 && i == bestAt + bestLength;
                n += static_cast<std::size_t>(
                    std::snprintf(text + n, sizeof text - n, "%s%x", i == 0 || afterRun ? "" : ":", words[i]));
            }
        }
    }
    const std::size_t length = std::strlen(text);
    if (length >= size) {
        WSASetLastError(WSAEINVAL);
        if (size) buffer[0] = '\0';
        return nullptr;
    }
    std::memcpy(buffer, text, length + 1);
    return buffer;
}

}  // namespace platform
