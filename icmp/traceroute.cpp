// SPDX-License-Identifier: GPL-3.0-or-later
#include "icmp/traceroute.h"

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
    {IDC_TRACE_HOST, shell::Fixed(86), shell::Fixed(10), shell::Grows(-98), shell::Fixed(22)},
    {IDC_TRACE_BUTTON, shell::Fixed(9), shell::Fixed(41), shell::Grows(-18), shell::Fixed(25)},
    {IDC_RESULTS, shell::Fixed(9), shell::Fixed(75), shell::Grows(-18), shell::Grows(-85)},
};

struct TracerouteState {
    // The trace this dialog started last; the worker holds a reference too.
    std::shared_ptr<Run> run;
};
TracerouteState g;

constexpr const char* kButtonLabel = "Trace Route to Host";

// ---- The worker thread ------------------------------------------------------------

void setButton(HWND dialog, BOOL enabled) { EnableWindow(GetDlgItem(dialog, IDC_TRACE_BUTTON), enabled); }

// An early end releases what the trace holds and hands the button back
// enabled, its text unchanged; it writes no summary.
void endEarly(Run& run, HMODULE library) {
    if (library) FreeLibrary(library);
    WSACleanup();
    run.finished = true;
    setButton(run.dialog, TRUE);
}

// The name a reverse lookup finds for the hop's address, or nullptr.
const char* reverseName(const EchoOutcome& hop) {
    const hostent* entry =
        hop.from.ss_family == AF_INET6
            ? gethostbyaddr(reinterpret_cast<const char*>(reinterpret_cast<const sockaddr_in6&>(hop.from).sin6_addr.s6_addr),
                            16, AF_INET6)
            : gethostbyaddr(reinterpret_cast<const char*>(&reinterpret_cast<const sockaddr_in&>(hop.from).sin_addr), 4,
                            AF_INET);
    return entry && entry->h_name && *entry->h_name ? entry->h_name : nullptr;
}

void traceRun(Run& run) {
    const HWND dialog = run.dialog;
    SendDlgItemMessageA(dialog, IDC_RESULTS, LB_RESETCONTENT, 0, 0);
    WSADATA wsa;
    if (WSAStartup(0x0101, &wsa) != 0) {
        TellUser(run, dialog, "WSAStartup failed!", "Error", MB_OK);
        run.finished = true;
        setButton(dialog, TRUE);  // the dialog disabled it when the trace was asked for
        return;
    }
    AppendLine(dialog, "Initiating trace...");
    setButton(dialog, FALSE);

    const std::optional<sockaddr_storage> destination = shell::ResolveHostAddress(run.host);
    if (!destination) {
        TellUser(run, dialog, "gethostname() : failed!", "Error", MB_OK);
        AppendLine(dialog, "Host not found!");
        return endEarly(run, 0);
    }
    const HMODULE library = LoadLibraryA(kLibraryName);
    if (!library) {
        TellUser(run, dialog, "ICMP.DLL could not be loaded!", "Error", MB_OK);
        return endEarly(run, 0);
    }
    EchoTarget target;
    target.destination = *destination;
    const bool v6 = destination->ss_family == AF_INET6;
    target.service = OpenEchoService(run, library, target.api, v6);
    if (target.service == INVALID_HANDLE_VALUE) return endEarly(run, library);
    // An IPv4 trace's lines stay as they always were; an IPv6 trace says
    // where it goes.
    if (v6) AppendLine(dialog, TracingLine(shell::AddressText(*destination).c_str()).c_str());

    SetDlgItemTextA(dialog, IDC_TRACE_BUTTON, "Stop");
    setButton(dialog, TRUE);

    // Hop 32 passed without an end condition unless the loop says otherwise.
    std::string summary = NotReachedSummary(kMaxHops);
    for (int hop = 1; hop <= kMaxHops; ++hop) {
        if (run.abandoned) {
            summary = kTraceAborted;
            break;
        }
        const EchoOutcome reply = target.send(static_cast<BYTE>(hop), kHopTimeoutMs);
        std::string line;
        if (reply.status == IP_REQ_TIMED_OUT) {
            line = TimedOutLine(hop);
        } else if (reply.status == IP_DEST_NET_UNREACHABLE || reply.status == IP_DEST_HOST_UNREACHABLE) {
            summary = kTraceUnreachable;
            break;
        } else {
            const char* name = run.abandoned ? nullptr : reverseName(reply);
            line = HopLine(hop, reply.roundTrip, reply.addressText().c_str(), name);
        }
        AppendLine(dialog, line.c_str());
        shell::ScrollToEnd(dialog);
        if (reply.status == IP_SUCCESS) {
            summary = ReachedSummary(hop);
            break;
        }
        if (run.keepRunning == 0) {
            summary = kTraceAborted;
            break;
        }
    }

    AppendSummary(dialog, summary.c_str());

    run.closeService();
    FreeLibrary(library);
    WSACleanup();
    run.finished = true;
    SetDlgItemTextA(dialog, IDC_TRACE_BUTTON, kButtonLabel);
}

// ---- The dialog ---------------------------------------------------------------------

void load(HWND hwnd) {
    const shell::Settings s = shell::LoadSettings(kTracerouteSection);
    shell::PlaceDialog(hwnd, s, true);
    SetDlgItemTextA(hwnd, IDC_TRACE_HOST, s.hostname);
}

void save(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    char host[100];
    GetDlgItemTextA(hwnd, IDC_TRACE_HOST, host, sizeof host);
    shell::SaveSettings(kTracerouteSection, r, host, "", 0, hwnd);
}

constexpr EchoDialog kDialog{IDD_TRACEROUTE, IDC_TRACE_BUTTON, IDC_TRACE_HOST, traceRun, &g.run, kLayout, load, save};

}  // namespace

std::string TimedOutLine(int hop) {
    char line[32];
    std::snprintf(line, sizeof line, "%d\t * Timed out *", hop);
    return line;
}

std::string HopLine(int hop, DWORD roundTrip, const char* address, const char* name) {
    char line[kHopLineMax + 1];
    // snprintf cuts the name where the line is full.
    std::snprintf(line, sizeof line, "%d\tRTT: %" PRIu32 " ms,\t%s\t%s", hop, roundTrip, address, name ? name : "");
    return line;
}

std::string TracingLine(const char* address) { return std::string("Tracing route to ") + address + " over IPv6"; }

std::string ReachedSummary(int hops) {
    char text[64];
    std::snprintf(text, sizeof text, "Host reached in %d hops.", hops);
    return text;
}

std::string NotReachedSummary(int hops) {
    char text[64];
    std::snprintf(text, sizeof text, "Host not reached in %d hops.", hops);
    return text;
}

INT_PTR TracerouteProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return EchoDialogProc(kDialog, hwnd, msg, wParam, lParam);
}

}  // namespace icmp
