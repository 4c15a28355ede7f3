// SPDX-License-Identifier: GPL-3.0-or-later
// The table of sockets, shared by the socket calls (socket_calls.cpp), the
// asynchronous selection (async_select.cpp) and select (select.cpp).
//
// Handles are our own numbers, never the kernel's descriptors: the kernel
// hands a closed descriptor out again at once, and a late event of an
// abandoned socket must never be taken for its successor's. Each socket is
// shared by reference, so a call in progress on one thread keeps its
// descriptor open while another thread closes the handle.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/sockets.h"

namespace platform::detail {

struct Sock {
    Sock(SOCKET h, int descriptor, int socketType, int addressFamily)
        : handle(h), fd(descriptor), type(socketType), family(addressFamily) {}
    ~Sock();  // closes the descriptor
    Sock(const Sock&) = delete;
    Sock& operator=(const Sock&) = delete;

    const SOCKET handle;
    const int fd;
    const int type;
    const int family;  // AF_INET or AF_INET6 (ours)

    // Everything below is guarded by the table's mutex.
    HWND hwnd = 0;
    UINT msg = 0;
    long events = 0;
    bool nonBlocking = false;
    bool listening = false;
    bool connecting = false;
    bool connected = false;
    // Whether each event may be posted now (cleared when posted, set again by
    // the call that re-enables it).
    bool readArmed = true;
    bool writeArmed = false;
    bool acceptArmed = true;
    bool closePosted = false;
    std::uint32_t interest = 0;  // what the readiness thread watches; 0: not registered
};

struct SocketTable {
    std::mutex mutex;
    std::unordered_map<SOCKET, std::shared_ptr<Sock>> sockets;
    SOCKET next = 0x100;
};

// Never destroyed: the readiness thread may still run while the process exits.
SocketTable& socketTable();
std::shared_ptr<Sock> findSocket(SOCKET s);
bool isStream(const Sock& s);
// Sets the calling thread's error; returns SOCKET_ERROR.
int failWith(int error);

}  // namespace platform::detail
