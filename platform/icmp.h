// SPDX-License-Identifier: GPL-3.0-or-later
// The ICMP echo service, and the run-time library loading through which the
// tools reach it.
//
// The tools find the service the way they always have: they load the library
// "ICMP.DLL" and fetch its entry points by name. Here that library is built
// into the program, so "loading" is a look-up in a small registry of built-in
// libraries, which tests can make fail (platform/testing.h).
//
// The service itself runs over Linux ICMP sockets: a datagram ICMP socket
// where net.ipv4.ping_group_range admits the user's group (the kernel then
// owns the echo identifier and routes each answer to the socket that asked),
// a raw socket otherwise (root or CAP_NET_RAW), and where neither can be
// opened, the privileged helper (platform/probe.h), which sends the echoes
// for the program. Every answer is matched to its request by identifier and
// sequence number, so concurrent callers, in this process or another, never
// take each other's replies.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace platform {

// ---- Run-time libraries -------------------------------------------------------
using HMODULE = std::uintptr_t;
// The generic shape of an entry point: cast it to the entry's real type.
using FARPROC = void (*)();

// Returns a fresh handle (never reused) for a built-in library, matched
// without regard to case (".DLL" is implied when the name has no dot); 0 when
// there is no such library.
HMODULE LoadLibraryA(const char* name);
// The entry point `name` of a loaded library, or nullptr.
FARPROC GetProcAddress(HMODULE module, const char* name);
// Ends the handle. A built-in library's code is part of the program, so an
// entry point fetched earlier stays callable for the whole run.
BOOL FreeLibrary(HMODULE module);

// ---- The echo service -----------------------------------------------------------
using IPAddr = std::uint32_t;  // IPv4, network byte order

constexpr BYTE IP_FLAG_DF = 0x02;  // don't fragment

struct IP_OPTION_INFORMATION {
    BYTE Ttl = 0;  // 0: the system's default
    BYTE Tos = 0;
    BYTE Flags = 0;
    BYTE OptionsSize = 0;  // IP options are not supported: must be 0
    BYTE* OptionsData = nullptr;
};

struct ICMP_ECHO_REPLY {
    IPAddr Address = 0;        // who answered (the host, or the router that reported)
    DWORD Status = 0;          // IP_SUCCESS or one of the codes below
    DWORD RoundTripTime = 0;   // milliseconds, rounded to the nearest, monotonic clock
    WORD DataSize = 0;         // echoed bytes stored at Data
    WORD Reserved = 0;
    void* Data = nullptr;      // inside the caller's reply buffer, after the record
    IP_OPTION_INFORMATION Options;  // Ttl: the answer's time-to-live when known
};

// Status codes.
constexpr DWORD IP_SUCCESS = 0;
constexpr DWORD IP_BUF_TOO_SMALL = 11001;
constexpr DWORD IP_DEST_NET_UNREACHABLE = 11002;
constexpr DWORD IP_DEST_HOST_UNREACHABLE = 11003;
constexpr DWORD IP_DEST_PROT_UNREACHABLE = 11004;
constexpr DWORD IP_DEST_PORT_UNREACHABLE = 11005;
constexpr DWORD IP_PACKET_TOO_BIG = 11009;
constexpr DWORD IP_REQ_TIMED_OUT = 11010;
constexpr DWORD IP_BAD_REQ = 11011;
constexpr DWORD IP_BAD_ROUTE = 11012;
constexpr DWORD IP_TTL_EXPIRED_TRANSIT = 11013;
constexpr DWORD IP_TTL_EXPIRED_REASSEM = 11014;
constexpr DWORD IP_PARAM_PROBLEM = 11015;
constexpr DWORD IP_GENERAL_FAILURE = 11050;

// Opens the service: one ICMP socket of its own, or else a helper of its
// own. INVALID_HANDLE_VALUE when none of the three can be had.
// Through the helper, a request carries at most 64 data bytes, all 0xAA (what
// the tools send; any other is refused with IP_BAD_REQ), and waits at most
// 8000 ms.
HANDLE IcmpCreateFile();
// Closes the handle. A call waiting in IcmpSendEcho on it in another thread
// ends at once (no reply, IP_REQ_TIMED_OUT). FALSE for an unknown handle.
BOOL IcmpCloseHandle(HANDLE handle);
// Sends one echo request carrying `requestData` to `destination` and blocks
// until the answer or the time-out (milliseconds). Returns the number of echo
// replies stored in `replyBuffer` (1 or 0). Unless the buffer cannot hold one
// record, its first record always gets Status (IP_REQ_TIMED_OUT when nothing
// came), Address and RoundTripTime: a router's time-exceeded or unreachable
// report fills them (IP_TTL_EXPIRED_TRANSIT, IP_DEST_NET_UNREACHABLE,
// IP_DEST_HOST_UNREACHABLE ...) but counts as no reply. Echoed data that does
// not fit after the record is cut. `options` may be null.
DWORD IcmpSendEcho(HANDLE handle, IPAddr destination, void* requestData, WORD requestSize,
                   IP_OPTION_INFORMATION* options, void* replyBuffer, DWORD replySize, DWORD timeout);

// ---- The echo service over IPv6 -----------------------------------------------------
// The same service for IPv6 (ICMPv6 echo), on handles of its own: a datagram
// ICMPv6 socket where ping_group_range admits the caller's group, a raw one
// otherwise, the helper where neither can be opened. The answers map to the
// same statuses: hop limit exceeded is IP_TTL_EXPIRED_TRANSIT; no route and a
// reject route are IP_DEST_NET_UNREACHABLE; an unreachable port is
// IP_DEST_PORT_UNREACHABLE; an address nobody answers for, a prohibited or
// filtered one, IP_DEST_HOST_UNREACHABLE.

struct sockaddr_in6;  // platform/sockets.h

// An IPv6 address as a reply record holds it: its sixteen bytes, in network
// order, as eight words.
struct IPV6_ADDRESS_EX {
    WORD sin6_port = 0;
    DWORD sin6_flowinfo = 0;
    WORD sin6_addr[8] = {};
    DWORD sin6_scope_id = 0;
};

struct ICMPV6_ECHO_REPLY {
    IPV6_ADDRESS_EX Address;  // who answered (the host, or the router that reported)
    DWORD Status = 0;
    DWORD RoundTripTime = 0;  // milliseconds
};

// Opens an IPv6 handle; INVALID_HANDLE_VALUE when none of the three can be
// had. IcmpCloseHandle closes it.
HANDLE Icmp6CreateFile();
// Sends one ICMPv6 echo request to `destination` on an IPv6 handle and waits
// as IcmpSendEcho does. `event`, `apcRoutine` and `apcContext` must be null
// (the call always blocks); `source` may be null (the system picks the
// source address) and is otherwise ignored. Returns 1 when an echo reply is
// stored in `replyBuffer` (its record, then as much of the echoed data as
// fits), else 0, with the record's Status saying why (IP_BAD_REQ for a
// request it cannot send, IP_GENERAL_FAILURE on an IPv4 handle). Through the
// helper the same limits hold as for IcmpSendEcho.
DWORD Icmp6SendEcho2(HANDLE handle, HANDLE event, void* apcRoutine, void* apcContext, const sockaddr_in6* source,
                     const sockaddr_in6* destination, void* requestData, WORD requestSize,
                     IP_OPTION_INFORMATION* options, void* replyBuffer, DWORD replySize, DWORD timeout);

// The entry points' types, for the pointers GetProcAddress returns.
using PFN_IcmpCreateFile = HANDLE (*)();
using PFN_IcmpCloseHandle = BOOL (*)(HANDLE);
using PFN_IcmpSendEcho = DWORD (*)(HANDLE, IPAddr, void*, WORD, IP_OPTION_INFORMATION*, void*, DWORD, DWORD);
using PFN_Icmp6CreateFile = HANDLE (*)();
using PFN_Icmp6SendEcho2 = DWORD (*)(HANDLE, HANDLE, void*, void*, const sockaddr_in6*, const sockaddr_in6*, void*,
                                     WORD, IP_OPTION_INFORMATION*, void*, DWORD, DWORD);

}  // namespace platform
