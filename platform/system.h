// SPDX-License-Identifier: GPL-3.0-or-later
// Process-level services: start-up of the window system, threads, the
// "Windows directory", sleeping, the shell, the help viewer, the end of the
// session and UUIDs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform {

// Brings the window system up on the calling thread, which becomes the
// user-interface thread. Call once, before any window is created.
void InitApplication(int& argc, char** argv);
// Ends the platform: pending cross-thread calls return 0 and later ones return
// 0 at once, so worker threads can run to their end.
void ShutdownApplication();
bool IsUiThread();

// The folder that holds the settings file: $XDG_CONFIG_HOME, else ~/.config,
// created if missing; "" on error.
std::string WindowsDirectory();

void Sleep(DWORD ms);

// Starts a thread running fn(arg) with the default stack size; returns a
// non-zero handle, 0 on failure. The thread ends when fn returns.
using ThreadProc = void (*)(void*);
std::uintptr_t _beginthread(ThreadProc fn, unsigned stackSize, void* arg);
// Waits for every thread started with _beginthread to end (used at exit).
void JoinAllThreads();

// Opens a document or address with the desktop's default handler (xdg-open,
// started on its own so that nothing here waits for it). Returns a value
// above 32 when the handler started, 2 when there is none.
HINSTANCE ShellExecuteA(HWND owner, const char* operation, const char* file, const char* params,
                        const char* dir, int show);

// Shows help file `file` in the help viewer, a window of the program's own.
// "NAME.hlp" names the HTML pages installed as share/NAME/help/ under the
// program's prefix (the nearest such folder above the executable, else the
// configured install prefix). HELP_CONTENTS opens the contents page;
// HELP_QUIT closes the viewer. The viewer goes away with `owner`.
constexpr UINT HELP_QUIT = 2;
constexpr UINT HELP_CONTENTS = 3;
BOOL WinHelpA(HWND owner, const char* file, UINT command, std::uintptr_t data);

// When the process is told to end (SIGTERM at logout or shutdown, SIGHUP when
// its terminal goes, SIGINT from Ctrl+C), `message` is posted to `window`
// instead, so that the program ends as its user would end it and keeps what
// it saves on closing.
void PostMessageOnTerminate(HWND window, UINT message);

// ---- Network adapters ----------------------------------------------------------
// A network interface with a hardware address, as the choice below sees it.
struct NetworkAdapter {
    std::string name;  // "eth0"
    int index = 0;     // the kernel's interface index
    std::array<std::uint8_t, 6> address{};
    // A device stands behind it (a `device` entry in /sys/class/net/NAME/):
    // a network card, not a bridge, a veth, a tap or another made-up link,
    // whose address may be random and says nothing about the machine.
    bool physical = false;
    bool carrier = false;  // its link is up (cable in, radio associated)
};

// The adapter that stands for this machine, of the interfaces that are up,
// are not loopback and have a six-byte hardware address that is not all
// zeros: a physical one with carrier first, then a physical one without,
// then any other; among equals, the lowest interface index. nullopt: none.
std::optional<NetworkAdapter> PreferredNetworkAdapter();
// That choice among `adapters` (all of which are up, not loopback, with a
// non-zero address).
std::optional<NetworkAdapter> ChooseNetworkAdapter(const std::vector<NetworkAdapter>& adapters);

// ---- UUIDs ----------------------------------------------------------------------
struct UUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};
};
static_assert(sizeof(UUID) == 16);
using RPC_STATUS = long;
constexpr RPC_STATUS RPC_S_OK = 0;
constexpr RPC_STATUS RPC_S_UUID_LOCAL_ONLY = 1824;

// A new time-based (version 1) UUID. Its node, the last six bytes, is the
// hardware address of this machine's network adapter, as
// PreferredNetworkAdapter chooses it. With no such adapter the node is
// random with its multicast bit set (so it can name no adapter) and the
// result is RPC_S_UUID_LOCAL_ONLY.
RPC_STATUS UuidCreate(UUID* uuid);

// ---- Errors -----------------------------------------------------------------------
// The calling thread's last error, set by the calls that say they set it.
constexpr DWORD ERROR_WRITE_FAULT = 29;  // the file could not be written
constexpr DWORD ERROR_READ_FAULT = 30;   // the file exists but could not be read
DWORD GetLastError();
void SetLastError(DWORD error);

}  // namespace platform
