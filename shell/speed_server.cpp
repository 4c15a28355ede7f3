#include "shell/speed_server.h"

#include "resources/ids.h"

namespace shell {

// The server comes with the throughput tools; until then no copy listens.
bool SetUpSpeedListener(platform::HWND) { return false; }
void CloseSpeedListener() {}
void ClearSpeedBusy() {}
platform::LRESULT OnSpeedSocketEvent(platform::HWND hwnd, platform::WPARAM wParam, platform::LPARAM lParam) {
    return platform::DefWindowProcA(hwnd, resources::WM_SOCKETEVENT, wParam, lParam);
}

}  // namespace shell
