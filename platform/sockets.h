// SPDX-License-Identifier: GPL-3.0-or-later
// Windows Sockets 1.1 semantics over POSIX.
//
// Socket handles are our own and never reused within a run. Calls report
// failures as Windows Sockets error numbers (10004...11004) through
// WSAGetLastError; the mapping from errno lives in one table. Asynchronous
// host lookups run off the user-interface thread and post their message when
// done; asynchronous selection posts socket events as messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace platform {

using SOCKET = std::uintptr_t;
constexpr SOCKET INVALID_SOCKET = ~SOCKET{0};
constexpr int SOCKET_ERROR = -1;

// ---- Error numbers ----------------------------------------------------------
constexpr int WSABASEERR = 10000;
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETOOMANYREFS = 10059;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAELOOP = 10062;
constexpr int WSAENAMETOOLONG = 10063;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// The Windows Sockets number for a POSIX errno value (WSAEINVAL for one it
// does not know).
int WsaErrorFromErrno(int err);
// The Windows Sockets number for a resolver h_errno value.
int WsaErrorFromHerrno(int herr);

// ---- Start-up -------------------------------------------------------------
constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
    WORD wVersion = 0;
    WORD wHighVersion = 0;
    char szDescription[WSADESCRIPTION_LEN + 1] = {};
    char szSystemStatus[WSASYS_STATUS_LEN + 1] = {};
    unsigned short iMaxSockets = 0;
    unsigned short iMaxUdpDg = 0;
    char* lpVendorInfo = nullptr;
};

// Counted: every successful start needs its clean-up; the last one ends it.
// Returns 0 or an error number (WSAVERNOTSUPPORTED for a version below 1.1).
int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int err);

// ---- Addresses --------------------------------------------------------------
constexpr int AF_INET = 2;
constexpr int PF_INET = 2;
constexpr int SOCK_STREAM = 1;
constexpr int SOCK_DGRAM = 2;
constexpr std::uint32_t INADDR_ANY = 0;
constexpr std::uint32_t INADDR_NONE = 0xFFFF'FFFF;
// IPv6, with Windows Sockets' numbers (the system's differ; the socket calls
// translate).
constexpr int AF_UNSPEC = 0;
constexpr int AF_INET6 = 23;
constexpr int IPPROTO_IPV6 = 41;
constexpr int IPV6_V6ONLY = 27;
// Text buffers that hold any address of the family, with its terminating NUL.
constexpr int INET_ADDRSTRLEN = 22;
constexpr int INET6_ADDRSTRLEN = 65;

struct in_addr {
    std::uint32_t s_addr = 0;  // network byte order
};

struct sockaddr {
    std::uint16_t sa_family = 0;
    char sa_data[14] = {};
};

// 16 bytes, like its Windows counterpart.
struct sockaddr_in {
    std::int16_t sin_family = 0;
    std::uint16_t sin_port = 0;  // network byte order
    in_addr sin_addr;
    char sin_zero[8] = {};
};
static_assert(sizeof(sockaddr_in) == 16);

struct in6_addr {
    std::uint8_t s6_addr[16] = {};  // network byte order
};

// 28 bytes, like its Windows counterpart.
struct sockaddr_in6 {
    std::int16_t sin6_family = 0;
    std::uint16_t sin6_port = 0;  // network byte order
    std::uint32_t sin6_flowinfo = 0;
    in6_addr sin6_addr;
    std::uint32_t sin6_scope_id = 0;
};
static_assert(sizeof(sockaddr_in6) == 28);

// Room for an address of any family: what accept and recvfrom fill on a
// socket that may meet either.
struct sockaddr_storage {
    std::int16_t ss_family = 0;
    alignas(8) char ss_data[120] = {};
};
static_assert(sizeof(sockaddr_storage) == 128);

// The length of a socket address of `family` (AF_INET or AF_INET6); 0 for
// another.
int SockaddrLength(int family);

std::uint16_t htons(std::uint16_t v);
std::uint16_t ntohs(std::uint16_t v);
std::uint32_t htonl(std::uint32_t v);
std::uint32_t ntohl(std::uint32_t v);

// Accepts what inet_aton accepts (short, octal and hexadecimal forms);
// INADDR_NONE for a rejected text.
std::uint32_t inet_addr(const char* text);
// Dotted-quad text in a buffer of the calling thread, valid until its next call.
char* inet_ntoa(in_addr address);
// An address's text, strict: four decimal numbers for AF_INET (in_addr), the
// standard text forms for AF_INET6 (in6_addr, without a zone). 1 when `text`
// is one, 0 when it is not; -1 for another family (WSAEAFNOSUPPORT).
int inet_pton(int family, const char* text, void* address);
// The address's text into `buffer` of `size` bytes: dotted for AF_INET, the
// compressed form of RFC 5952 for AF_INET6 (lower case, the longest run of
// two or more zero groups as "::"). Returns `buffer`, or nullptr for another
// family (WSAEAFNOSUPPORT) or a buffer too small (WSAEINVAL), which then
// holds nothing.
const char* inet_ntop(int family, const void* address, char* buffer, std::size_t size);

// ---- Host database ------------------------------------------------------------
struct hostent {
    char* h_name = nullptr;
    char** h_aliases = nullptr;  // null-terminated
    short h_addrtype = 0;
    short h_length = 0;
    char** h_addr_list = nullptr;  // null-terminated; each h_length bytes
};

constexpr int MAXGETHOSTSTRUCT = 1024;

// The buffer a dialog hands to an asynchronous lookup: aligned for the entry
// that the platform packs at its start.
struct HostEntryBuffer {
    alignas(hostent) char bytes[MAXGETHOSTSTRUCT] = {};
    hostent* entry() { return reinterpret_cast<hostent*>(bytes); }
};

int gethostname(char* name, int size);
// Blocking lookups. The entry lives in storage of the calling thread, valid
// until its next call. nullptr on failure (WSAGetLastError tells why).
hostent* gethostbyname(const char* name);
// By address: 4 bytes of AF_INET, or 16 of AF_INET6 (whose entry then holds
// that family's addresses, h_length 16).
hostent* gethostbyaddr(const char* addr, int len, int type);

// Asynchronous lookups: return a non-zero task handle, or 0 when the request
// cannot be started (WSAGetLastError tells why). When done, `buf` holds a
// packed host entry (all pointers point into buf) and `msg` is posted to hwnd
// with wParam = the handle and lParam = WSAMAKEASYNCREPLY(needed length, error).
// An entry that does not fit buflen fails with WSAENOBUFS and writes nothing.
// `buf` must be aligned for hostent (a HostEntryBuffer is).
HANDLE WSAAsyncGetHostByName(HWND hwnd, UINT msg, const char* name, char* buf, int buflen);
HANDLE WSAAsyncGetHostByAddr(HWND hwnd, UINT msg, const char* addr, int len, int type, char* buf, int buflen);
// The request's result is discarded and its message never posted.
int WSACancelAsyncRequest(HANDLE task);

// The addresses of a name, of both families, in the order the system's
// resolver gives them (its preference, RFC 6724): a list of records, the
// first with the name's canonical name, each with its socket address (port 0).
struct addrinfo {
    int ai_flags = 0;
    int ai_family = 0;  // AF_INET or AF_INET6
    int ai_socktype = 0;
    int ai_protocol = 0;
    std::size_t ai_addrlen = 0;
    char* ai_canonname = nullptr;  // the first record's only; else null
    sockaddr* ai_addr = nullptr;   // a sockaddr_in or sockaddr_in6
    addrinfo* ai_next = nullptr;
};

// The buffer a dialog hands to WSAAsyncGetAddrInfo: aligned for the records
// that the platform packs at its start.
struct AddrInfoBuffer {
    alignas(std::max_align_t) char bytes[MAXGETHOSTSTRUCT] = {};
    addrinfo* first() { return reinterpret_cast<addrinfo*>(bytes); }
};

// Looks up `name` (a name or an address's text) for `family` (AF_INET,
// AF_INET6, or AF_UNSPEC for both) off the user-interface thread, as the
// asynchronous host lookups do: `msg` is posted with wParam = the handle and
// lParam = WSAMAKEASYNCREPLY(needed length, error); on success `buf` holds
// the list, at least one record, every pointer into `buf`. Each address comes
// once. A list that does not fit `buflen` fails with WSAENOBUFS and writes
// nothing. `buf` must be aligned as an AddrInfoBuffer is.
HANDLE WSAAsyncGetAddrInfo(HWND hwnd, UINT msg, const char* name, int family, char* buf, int buflen);
// The same lookup, blocking: for worker threads only. `service` must be null
// (port 0); of `hints` only ai_family counts (null: AF_UNSPEC). Returns 0 and
// sets *result to a list that freeaddrinfo releases, or the error number.
int getaddrinfo(const char* name, const char* service, const addrinfo* hints, addrinfo** result);
void freeaddrinfo(addrinfo* list);

constexpr LPARAM WSAMAKEASYNCREPLY(unsigned buflen, unsigned error) { return MAKELPARAM(buflen, error); }
constexpr WORD WSAGETASYNCERROR(LPARAM l) { return HIWORD(static_cast<std::uintptr_t>(l)); }
constexpr WORD WSAGETASYNCBUFLEN(LPARAM l) { return LOWORD(static_cast<std::uintptr_t>(l)); }
constexpr WORD WSAGETSELECTEVENT(LPARAM l) { return LOWORD(static_cast<std::uintptr_t>(l)); }
constexpr WORD WSAGETSELECTERROR(LPARAM l) { return HIWORD(static_cast<std::uintptr_t>(l)); }
constexpr LPARAM WSAMAKESELECTREPLY(unsigned event, unsigned error) { return MAKELPARAM(event, error); }

// The IPv4 address with which this machine reaches its network: the source
// address of the way to the default gateway (the default route with the
// lowest metric: its preferred source, else the one the kernel picks for its
// gateway or its link), else the first address of the first interface, in
// index order, that is up and is not loopback. INADDR_ANY when there is neither, or
// only a loopback address. Network byte order. It is read from the kernel's
// tables: nothing is sent, nothing waits.
std::uint32_t GetNetworkAddress();
// The IPv6 address that stands for this machine on its network: of the
// interfaces that are up and are not loopback, a global unicast address
// (2000::/3) first, else another that is not link-local (a unique local
// one), on the interface with the lowest index. false when there is none.
bool GetNetworkAddress6(in6_addr& out);

// ---- Services database -----------------------------------------------------
struct servent {
    char* s_name = nullptr;
    char** s_aliases = nullptr;
    short s_port = 0;  // network byte order
    char* s_proto = nullptr;
};
// Port in network byte order; proto may be null (any). Storage of the thread.
servent* getservbyport(int port, const char* proto);

// ---- Sockets -------------------------------------------------------------------
constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_OOB = 0x04;
constexpr long FD_ACCEPT = 0x08;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;

// `af` AF_INET or AF_INET6. A socket's addresses are of its family; an IPv6
// socket that also takes IPv4 (IPV6_V6ONLY off) gives an IPv4 peer's address
// as a sockaddr_in, never as an IPv4 address mapped into IPv6, so a caller
// shows it as it always has: accept, recvfrom and getsockname need room for
// the socket's family (a sockaddr_storage holds either).
SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
int bind(SOCKET s, const sockaddr* address, int length);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* address, int* length);
int connect(SOCKET s, const sockaddr* address, int length);
int send(SOCKET s, const char* buf, int length, int flags);
int recv(SOCKET s, char* buf, int length, int flags);
int sendto(SOCKET s, const char* buf, int length, int flags, const sockaddr* to, int tolen);
int recvfrom(SOCKET s, char* buf, int length, int flags, sockaddr* from, int* fromlen);
int getsockname(SOCKET s, sockaddr* address, int* length);
int setsockopt(SOCKET s, int level, int name, const char* value, int length);
constexpr int SOL_SOCKET = 0xFFFF;
constexpr int SO_REUSEADDR = 0x0004;
// IPPROTO_IPV6, IPV6_V6ONLY with a DWORD: whether an IPv6 socket takes IPv6
// alone (the default) or IPv4 too. WSAEINVAL on an IPv4 socket.

// Makes the socket non-blocking and posts `msg` to hwnd with wParam = the
// socket and lParam = WSAMAKESELECTREPLY(event, error) for the events in
// `events`, with the re-enabling rules of Windows Sockets. events 0 cancels.
int WSAAsyncSelect(SOCKET s, HWND hwnd, UINT msg, long events);

// ---- Waiting for readiness ----------------------------------------------------------
// Windows Sockets' socket sets: a count and the handles, at most 64 (the
// system headers own the name FD_SETSIZE as a macro).
constexpr unsigned kFdSetSize = 64;
struct fd_set {
    unsigned fd_count = 0;
    SOCKET fd_array[kFdSetSize] = {};
};
struct timeval {
    long tv_sec = 0;
    long tv_usec = 0;
};

// Sleeps in the kernel until a socket of a set is ready or the time-out
// (nullptr: none) passes; `nfds` is ignored. Each set given is cut down to
// its ready sockets. Returns how many there are (0 at the time-out), or
// SOCKET_ERROR (WSAENOTSOCK for a handle that names no socket, WSAEINVAL when
// every set is empty or a count is above kFdSetSize). Readable: data, a
// pending connection, or the end of the connection; writable: a send would
// not block, or would fail at once; except: out-of-band data or a failed
// connection attempt. Closing a socket from another thread wakes the wait.
int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout);

}  // namespace platform
