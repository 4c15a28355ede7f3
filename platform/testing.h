// SPDX-License-Identifier: GPL-3.0-or-later
// What tests observe and steer in the platform: message boxes, beeps, shell
// and help requests. The program itself never calls these.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform::testing {

struct MessageBoxRecord {
    HWND owner = 0;
    std::string text;
    std::string caption;
    UINT type = 0;
};

// Every message box shown so far, in order.
std::vector<MessageBoxRecord> MessageBoxes();
void ClearMessageBoxes();
// When on, each message box closes itself (as if OK were pressed) once its
// modal loop has run, instead of waiting for the user.
void SetAutoDismissMessageBoxes(bool on);

int BeepCount();

// When on, shell and help requests start nothing and report success.
void SetDryRunShell(bool on);

// The help viewer's window (a QWidget*, as void*), or nullptr while none is open.
void* HelpWindow();

// While `error` is not 0, WSAStartup refuses with it, as it would when the
// system's networking cannot be used.
void SetStartupRefused(int error);

// The Qt widget behind a handle, for tests that drive controls as a user does
// (a QWidget*, returned as void* so that this header needs no Qt).
void* WidgetOf(HWND hwnd);

// The built-in libraries (platform/icmp.h): while `missing` is on, loading
// `library` fails, or GetProcAddress does not find its entry point `entry`.
void SetLibraryMissing(const std::string& library, bool missing);
void SetEntryPointMissing(const std::string& library, const std::string& entry, bool missing);
// Which ICMP sockets IcmpCreateFile may try (both by default); with neither,
// and no helper (below), opening the echo service fails as it does for a
// user without the rights.
enum class IcmpSocketKind { None, Datagram, Raw, Helper };
void SetIcmpSocketsAllowed(bool datagram, bool raw);
// The kind of socket behind an open echo handle (None for an unknown handle;
// Helper for one whose echoes the privileged helper sends).
IcmpSocketKind IcmpSocketOf(HANDLE handle);
// The privileged helper that the echo service and the speed-check server
// turn to when the program may not do the work itself (platform/probe.h):
// the program looks for it beside itself and where it is installed; a test
// names the one to use, "" for none, which every test program starts with.
void SetProbeHelper(const std::string& path);
// Back to the defaults above: both sockets allowed, no helper.
void ResetIcmp();

// While on, every text a status line is given is kept (also one that stands
// only for an instant before the next replaces it), oldest first.
void SetStatusRecording(bool on);
std::vector<std::string> StatusTexts(HWND statusLine);
void ClearStatusTexts();

// Every timer period set from now on is multiplied by `scale` (1 by default),
// so that a long timer-paced sequence runs in seconds. Tests only: nothing in
// the program, its settings or its command line reaches it.
void SetTimerScale(double scale);

}  // namespace platform::testing
