// Process-level services: start-up of the window system, threads, the
// "Windows directory", sleeping, the shell and the help viewer.
#pragma once

#include <cstddef>
#include <string>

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
// created if missing. Copies at most size-1 characters and a terminator;
// returns the full length (larger than size-1 when it did not fit), 0 on error.
UINT GetWindowsDirectoryA(char* buf, UINT size);
std::string WindowsDirectory();

void Sleep(DWORD ms);
DWORD GetTickCount();

// Starts a thread running fn(arg) with the default stack size; returns a
// non-zero handle, 0 on failure. The thread ends when fn returns.
using ThreadProc = void (*)(void*);
std::uintptr_t _beginthread(ThreadProc fn, unsigned stackSize, void* arg);
// Waits for every thread started with _beginthread to end (used at exit).
void JoinAllThreads();

// Opens a document or address with the desktop's default handler. Returns a
// value above 32 on success.
HINSTANCE ShellExecuteA(HWND owner, const char* operation, const char* file, const char* params,
                        const char* dir, int show);

constexpr UINT HELP_CONTENTS = 3;
BOOL WinHelpA(HWND owner, const char* file, UINT command, std::uintptr_t data);

}  // namespace platform
