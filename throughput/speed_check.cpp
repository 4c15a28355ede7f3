// SPDX-License-Identifier: GPL-3.0-or-later
#include "throughput/speed_check.h"

#include <cstdio>

#include "platform/sockets.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "shell/query_connection.h"
#include "shell/settings.h"

namespace throughput {

using namespace platform;
using namespace resources;

namespace {

constexpr std::size_t kHostMax = 99;
constexpr std::size_t kErrorMax = 99;
// It sends nothing, so it selects no FD_WRITE.
constexpr long kSpeedEvents = FD_READ | FD_CONNECT | FD_CLOSE;

struct SpeedState {
    shell::QueryConnection q;
    std::int64_t count = 0;  // bytes since the last tick
    // Received only to be counted: never read.
    char buffer[kSpeedReceiveSize];
};
SpeedState g;

void setButtons(HWND hwnd, bool measuring) {
    EnableWindow(GetDlgItem(hwnd, IDC_SPEED_START), measuring ? FALSE : TRUE);
    EnableWindow(GetDlgItem(hwnd, IDC_SPEED_STOP), measuring ? TRUE : FALSE);
}

// Forgets the lookup and the socket: whatever they still bring is ignored.
void abandon() {
    shell::CancelQueryLookup(g.q);
    shell::CloseQuerySocket(g.q);
}

// A Start that failed measured nothing: the rate of an earlier measurement
// is taken away rather than left to pass for this one's.
void fail(HWND hwnd, int error) {
    SetDlgItemTextA(hwnd, IDC_SPEED_RATE, "");
    shell::ShowStatusError(hwnd, error, kErrorMax);
    setButtons(hwnd, false);
    abandon();
}

void connectToHost(HWND hwnd) { shell::ConnectQuery(hwnd, g.q, kChargenPort, fail, kSpeedEvents); }

void start(HWND hwnd) {
    char host[kHostMax + 1];
    GetDlgItemTextA(hwnd, IDC_SPEED_HOST, host, sizeof host);
    setButtons(hwnd, true);
    shell::ShowStatus(hwnd, shell::kLookingUp);
    abandon();
    // A measurement counts only its own bytes, not those that came after the
    // last tick of the one before.
    g.count = 0;
    // An address typed as such, of either family, needs no lookup.
    if (shell::TakeQueryAddress(g.q, host)) return connectToHost(hwnd);
    if (const int error = shell::StartQueryLookup(hwnd, g.q, host)) fail(hwnd, error);
}

// Stop, and the end of the connection: the readout keeps the last rate.
void stop(HWND hwnd) {
    KillTimer(hwnd, TIMER_ID);
    setButtons(hwnd, false);
    abandon();
    shell::ShowStatus(hwnd, shell::kConnectionClosed);
}

void onConnected(HWND hwnd, int error) {
    if (error) return fail(hwnd, error);
    SetTimer(hwnd, TIMER_ID, kSpeedTickMs);
    shell::ShowConnectedStatus(hwnd, g.q, shell::kConnected, shell::kConnectedTo);
}

void onReadable(HWND) {
    const int n = recv(g.q.socket, g.buffer, kSpeedReceiveSize, 0);
    if (n > 0) g.count += n;
}

// Its own connected step: the measurement's clock starts with the connection.
constexpr shell::QuerySteps kSteps{
    .failed = fail, .found = connectToHost, .connected = onConnected, .readable = onReadable, .closed = stop};

void onTick(HWND hwnd) {
    SetDlgItemTextA(hwnd, IDC_SPEED_RATE, RateText(g.count).c_str());
    g.count = 0;
}

void onInit(HWND hwnd) {
    abandon();
    const shell::Settings s = shell::LoadSettings(kSpeedSection);
    shell::PlaceDialog(hwnd, s, false);
    SendDlgItemMessageA(hwnd, IDC_SPEED_HOST, EM_LIMITTEXT, kHostMax, 0);
    SetDlgItemTextA(hwnd, IDC_SPEED_HOST, s.hostname);
}

void onClose(HWND hwnd) {
    abandon();
    RECT r{};
    GetWindowRect(hwnd, &r);
    char host[kHostMax + 1];
    GetDlgItemTextA(hwnd, IDC_SPEED_HOST, host, sizeof host);
    shell::SaveSettings(kSpeedSection, r, host, "", 0, hwnd);
    DestroyWindow(hwnd);
}

// Also reached without WM_CLOSE, when the main window goes.
void onDestroy() {
    abandon();
    shell::ClearToolSlot(IDD_SPEED);
}

}  // namespace

std::string RateText(std::int64_t bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f KB/sec", static_cast<double>(bytes) * (1.0 / 2048));
    return text;
}

INT_PTR SpeedCheckProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: onInit(hwnd); return TRUE;
    case WM_ACTIVATE: shell::OnActivate(hwnd, wParam); return TRUE;
    case WM_COMMAND:
        if (wParam == static_cast<WPARAM>(IDC_SPEED_START)) {
            start(hwnd);
            return TRUE;
        }
        if (wParam == static_cast<WPARAM>(IDC_SPEED_STOP)) {
            stop(hwnd);
            return TRUE;
        }
        return FALSE;
    case WM_TIMER: onTick(hwnd); return TRUE;
    case WM_HOSTLOOKUP: shell::OnQueryLookup(hwnd, g.q, wParam, lParam, kSteps); return TRUE;
    case WM_SOCKETEVENT: return shell::OnQuerySocketEvent(hwnd, g.q, wParam, lParam, kSteps);
    case WM_CLOSE: onClose(hwnd); return TRUE;
    case WM_DESTROY: onDestroy(); return TRUE;
    default: return FALSE;
    }
}

}  // namespace throughput
