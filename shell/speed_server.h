// The speed-check server that every copy of the program runs on port 19.
#pragma once

#include "platform/window.h"

namespace shell {

// Sets the listening socket up for the main window; true when it listens.
bool SetUpSpeedListener(platform::HWND mainWindow);
// Closes the listening socket; a connection being served goes on.
void CloseSpeedListener();
// Ends the connection being served (the sender stops after its current send).
void ClearSpeedBusy();
// The main window's socket events for the listener and the served connection.
platform::LRESULT OnSpeedSocketEvent(platform::HWND mainWindow, platform::WPARAM wParam, platform::LPARAM lParam);

}  // namespace shell
