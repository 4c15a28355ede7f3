// SPDX-License-Identifier: GPL-3.0-or-later
#include "icmp/ping.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "icmp/echo_run.h"
#include "shell/addresses.h"
#include "shell/host_resolution.h"
#include "platform/sockets.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "shell/settings.h"

namespace icmp {

using namespace platform;
using namespace resources;

namespace {

constexpr shell::LayoutRule kLayout[] = {
    {IDC_RESULTS, shell::Fixed(11), shell::Fixed(94), shell::Grows(-20), shell::Grows(-106)},
};

struct PingState {
    // The run this dialog started last; the worker holds a reference too.
    std::shared_ptr<Run> run;
};
PingState g;

// ---- The worker thread ------------------------------------------------------------

void setButton(HWND dialog, BOOL enabled) { EnableWindow(GetDlgItem(dialog, IDC_PING_BUTTON), enabled); }

// An early end hands the button back as it was: "Ping", enabled.
void endEarly(Run& run, HMODULE library) {
    FreeLibrary(library);
    WSACleanup();
    run.finished = true;
    setButton(run.dialog, TRUE);
}

void pingRun(Run& run) {
    const HWND dialog = run.dialog;
    const HMODULE library = LoadLibraryA(kLibraryName);
    if (!library) {
        TellUser(run, 0, "Unable to locate ICMP.DLL!", kServiceCaption, MB_ICONERROR);
        run.finished = true;
        setButton(dialog, TRUE);  // the dialog disabled it when the run was asked for
        return;
    }
    WSADATA wsa;
    WSAStartup(0x0101, &wsa);
    setButton(dialog, FALSE);

    const std::optional<sockaddr_storage> destination = shell::ResolveHostAddress(run.host);
    if (!destination) {
        TellUser(run, dialog, "gethostname() : failed!", "Error", MB_OK);
        return endEarly(run, library);
    }
    EchoTarget target;
    target.destination = *destination;
    const bool v6 = destination->ss_family == AF_INET6;
    target.service = OpenEchoService(run, library, target.api, v6);
    if (target.service == INVALID_HANDLE_VALUE) return endEarly(run, library);

    SendDlgItemMessageA(dialog, IDC_RESULTS, LB_RESETCONTENT, 0, 0);
    // An IPv4 run's lines name their address as they always did; an IPv6
    // run says first where its echoes go.
    if (v6) AppendLine(dialog, PingingLine(shell::AddressText(*destination).c_str()).c_str());
    SetDlgItemTextA(dialog, IDC_PING_BUTTON, "Stop");
    setButton(dialog, TRUE);

    int answered = 0;
    std::int64_t sum = 0;
    const int tries = TriesAsked(GetDlgItemInt(dialog, IDC_PING_COUNT, nullptr, FALSE));
    for (int attempt = 1; attempt <= tries && !run.abandoned; ++attempt) {
        const EchoOutcome echo = target.send(0, kPingTimeoutMs);
        if (echo.result) {
            sum += echo.roundTrip;
            ++answered;
        }
        AppendLine(dialog, PingTryLine(attempt, echo).c_str());
        shell::ScrollToEnd(dialog);
        if (run.keepRunning == 0) break;
        run.pause(std::chrono::milliseconds(kPingPauseMs));
    }

    AppendSummary(dialog, AverageLine(sum, answered).c_str());

    run.finished = true;
    SetDlgItemTextA(dialog, IDC_PING_BUTTON, "Ping");
    run.closeService();
    FreeLibrary(library);
    WSACleanup();
}

// ---- The dialog ---------------------------------------------------------------------

void load(HWND hwnd) {
    const shell::Settings s = shell::LoadSettings(kPingSection);
    shell::PlaceDialog(hwnd, s, true);
    SetDlgItemTextA(hwnd, IDC_PING_HOST, s.hostname);
    SetDlgItemInt(hwnd, IDC_PING_COUNT, static_cast<UINT>(s.port), TRUE);
}

void save(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    char host[100];
    GetDlgItemTextA(hwnd, IDC_PING_HOST, host, sizeof host);
    const UINT count = GetDlgItemInt(hwnd, IDC_PING_COUNT, nullptr, FALSE);
    shell::SaveSettings(kPingSection, r, host, "", static_cast<int>(count), hwnd);
}

constexpr EchoDialog kDialog{IDD_PING, IDC_PING_BUTTON, IDC_PING_HOST, pingRun, &g.run, kLayout, load, save};

}  // namespace

std::string PingTryLine(int attempt, const EchoOutcome& echo) {
    char line[128];
    if (echo.result) {
        std::snprintf(line, sizeof line, "Try %d :  %s,\tRoundTrip Time = %" PRIu32 " ms", attempt,
                      echo.addressText().c_str(), echo.roundTrip);
    } else {
        std::snprintf(line, sizeof line, "Try %d :  Ping Failed - Error code : %" PRIu32 ".", attempt, echo.status);
    }
    return line;
}

std::string PingingLine(const char* address) { return std::string("Pinging ") + address + " over IPv6"; }

std::string AverageLine(std::int64_t sum, int answered) {
    const double average = answered ? static_cast<double>(sum) / answered : 0.0;
    char line[128];
    std::snprintf(line, sizeof line, "Average Time = %.2f ms", average);
    return line;
}

int TriesAsked(UINT typed) { return static_cast<int>(typed); }

INT_PTR PingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return EchoDialogProc(kDialog, hwnd, msg, wParam, lParam);
}

}  // namespace icmp
