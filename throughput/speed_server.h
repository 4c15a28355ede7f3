// SPDX-License-Identifier: GPL-3.0-or-later
// The speed-check server that every copy of the program runs on port 19: to
// one client at a time, a sender thread streams 64,000-byte blocks of "*"
// until either side ends the connection.
#pragma once

#include "platform/window.h"

namespace throughput {

inline constexpr unsigned short kSpeedPort = 19;
inline constexpr int kSpeedBlockSize = 64000;
// How long a sender waiting for a slow reader sleeps before it looks at its
// busy flag again: the longest a cleared flag waits to be seen.
inline constexpr int kSpeedSenderWakeMs = 100;

// Sets the listening socket up for the main window; true when it listens.
bool SetUpSpeedListener(platform::HWND mainWindow);
// Closes the listening socket; a connection being served goes on.
void CloseSpeedListener();
// Ends the connection being served (the sender stops after its current send).
void ClearSpeedBusy();
// The main window's socket events for the listener and the served connection.
platform::LRESULT OnSpeedSocketEvent(platform::HWND mainWindow, platform::WPARAM wParam, platform::LPARAM lParam);

// Whether a connection is being served, and the server window that says
// from where (0 when none is open).
bool SpeedServerBusy();
platform::HWND SpeedServerDialog();

}  // namespace throughput
