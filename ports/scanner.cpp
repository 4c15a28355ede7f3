// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/scanner.h"

#include <cstdint>
#include <cstdio>

#include "platform/sockets.h"
#include "platform/text.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "shell/query_connection.h"
#include "shell/settings.h"

namespace ports {

using namespace platform;
using namespace resources;

namespace {

constexpr std::size_t kErrorMax = 99;

enum class Mode { Host = 1, Domain = 2 };

// Kept between scans, as the dialog exists once.
struct ScannerState {
    Mode mode = Mode::Host;
    std::string addressText;    // as typed (Host), or composed (Domain)
    std::string prefix;
    int port = 0;        // Host: the current attempt's; Domain: the one port
    int hostNumber = 0;  // Domain: 0 before the first attempt, then 1 to 255
    // The target's addresses (Host: the lookup's answer, or the address
    // typed; Domain: the current attempt's), and each attempt's socket.
    shell::QueryConnection q;
};
ScannerState g;

constexpr shell::LayoutRule kLayout[] = {
    {IDC_RESULTS, shell::Fixed(0), shell::Fixed(150), shell::Grows(0), shell::Grows(-170)},
    {IDC_STATUS, shell::Fixed(0), shell::Grows(-18), shell::Grows(0), shell::Fixed(18)},
};

// Cuts `text` to at most `max` bytes without splitting a UTF-8 character.
std::string_view cutText(std::string_view text, std::size_t max) {
    return text.substr(0, WholeCharacters(text, max));
}

void closeAttempt() { shell::CloseQuerySocket(g.q); }

// A reply still on its way is withdrawn: it must never start a scan that
// the user has cancelled or left.
void forgetLookup() { shell::CancelQueryLookup(g.q); }

void setButtons(HWND hwnd, bool scanning) {
    EnableWindow(GetDlgItem(hwnd, IDC_SCAN_GO), scanning ? FALSE : TRUE);
    EnableWindow(GetDlgItem(hwnd, IDC_SCAN_CANCEL), scanning ? TRUE : FALSE);
}

void appendLine(HWND hwnd, const std::string& line) {
    SendDlgItemMessageA(hwnd, IDC_RESULTS, LB_INSERTSTRING, static_cast<WPARAM>(-1),
                        reinterpret_cast<LPARAM>(line.c_str()));
}

// The scan stops where it stands, with `status` saying why.
void stopScan(HWND hwnd, const char* status) {
    KillTimer(hwnd, TIMER_ID);
    closeAttempt();
    forgetLookup();
    setButtons(hwnd, false);
    shell::ShowStatus(hwnd, status);
}

void finishScan(HWND hwnd) {
    setButtons(hwnd, false);
    shell::ShowStatus(hwnd, kScanComplete);
    appendLine(hwnd, "");
    appendLine(hwnd, shell::kCopyHint);
    shell::ScrollToEnd(hwnd);
}

bool hostSelected(HWND hwnd) {
    return SendDlgItemMessageA(hwnd, IDC_SCAN_HOST_MODE, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void onInit(HWND hwnd) {
    // A socket or lookup left by a dialog that went down with the main window.
    closeAttempt();
    forgetLookup();
    const shell::Settings s = shell::LoadSettings(kScannerSection);
    shell::PlaceDialog(hwnd, s, true);
    SendDlgItemMessageA(hwnd, IDC_SCAN_TARGET, EM_LIMITTEXT, kScanTargetMax, 0);
    SetDlgItemTextA(hwnd, IDC_SCAN_TARGET, s.hostname);
    SendDlgItemMessageA(hwnd, IDC_SCAN_HOST_MODE, BM_SETCHECK, BST_CHECKED, 0);
}

void startScan(HWND hwnd) {
    setButtons(hwnd, true);
    SendDlgItemMessageA(hwnd, IDC_RESULTS, LB_RESETCONTENT, 0, 0);
    KillTimer(hwnd, TIMER_ID);
    closeAttempt();
    forgetLookup();
    // A number that is no port is refused rather than cut to 16 bits, which
    // would scan a port nobody typed.
    const std::optional<std::uint16_t> first = shell::ReadPortField(hwnd, IDC_SCAN_FIRST_PORT);
    const bool host = hostSelected(hwnd);
    if (!first || (host && !shell::ReadPortField(hwnd, IDC_SCAN_LAST_PORT))) {
        stopScan(hwnd, shell::kBadPortText);
        return;
    }
    g.port = *first - 1;
    g.hostNumber = 0;
    char text[kScanTargetMax + 1] = {};
    GetDlgItemTextA(hwnd, IDC_SCAN_TARGET, text, sizeof text);
    g.addressText = text;

    if (host) {
        g.mode = Mode::Host;
        // An address typed as such, of either family, needs no lookup.
        if (shell::TakeQueryAddress(g.q, text)) {
            SetTimer(hwnd, TIMER_ID, kFirstAttemptDelayMs);
            return;
        }
        shell::ShowStatus(hwnd, shell::kLookingUp);
        if (const int error = shell::StartQueryLookup(hwnd, g.q, text)) {
            shell::ShowStatusError(hwnd, error, kErrorMax);
            EnableWindow(GetDlgItem(hwnd, IDC_SCAN_GO), TRUE);
        }
        return;
    }

    g.mode = Mode::Domain;
    ++g.port;
    const std::optional<std::string> prefix = DomainPrefix(g.addressText);
    if (!prefix) {
        // Cancel, still enabled, is the way back.
        MessageBoxA(hwnd, kPatternMessage, "Error", MB_OK);
        return;
    }
    g.prefix = *prefix;
    SetTimer(hwnd, TIMER_ID, kFirstAttemptDelayMs);
}

void lookupFailed(HWND hwnd, int error) {
    // Cancel stays enabled, as it always was here; Scan comes back.
    shell::ShowStatusError(hwnd, error, kErrorMax);
    EnableWindow(GetDlgItem(hwnd, IDC_SCAN_GO), TRUE);
    closeAttempt();
}

void found(HWND hwnd) { SetTimer(hwnd, TIMER_ID, kFirstAttemptDelayMs); }

// One connection attempt to the target's addresses at the current port, each
// given up at `timeoutMs`. A request the platform refuses at once for every
// address ends the attempt as an answer would, with its reason in the status
// line.
void startAttempt(HWND hwnd, unsigned timeoutMs) {
    // An attempt only asks whether the port answers: it selects FD_CONNECT alone.
    if (const int error = shell::StartQueryConnect(hwnd, g.q, static_cast<std::uint16_t>(g.port), FD_CONNECT)) {
        closeAttempt();
        shell::ShowStatusError(hwnd, error, kErrorMax);
        SetTimer(hwnd, TIMER_ID, kAnswerPauseMs);
        return;
    }
    SetTimer(hwnd, TIMER_ID, timeoutMs);
}

void nextHostAttempt(HWND hwnd) {
    // Read at every step, so a last port edited during the scan takes effect.
    const std::optional<std::uint16_t> last = shell::ReadPortField(hwnd, IDC_SCAN_LAST_PORT);
    if (!last) {
        stopScan(hwnd, shell::kBadPortText);
        return;
    }
    if (g.port >= *last) {
        finishScan(hwnd);
        return;
    }
    ++g.port;
    char status[64];
    std::snprintf(status, sizeof status, "Scanning port %d", g.port);
    shell::ShowStatus(hwnd, status);
    startAttempt(hwnd, kHostTimeoutMs);
}

void nextDomainAttempt(HWND hwnd) {
    if (g.hostNumber >= kDomainLastHost) {
        finishScan(hwnd);
        return;
    }
    ++g.hostNumber;
    g.addressText = DomainAddress(g.prefix, g.hostNumber);
    shell::ShowStatus(hwnd, ("Scanning " + g.addressText).c_str());
    // A subnet is an IPv4 one: the composed text is read as IPv4 alone.
    const std::uint32_t address = inet_addr(g.addressText.c_str());
    // The all-ones address is also what a text that does not convert gives.
    if (address == INADDR_NONE && g.addressText != "255.255.255.255") {
        shell::ShowStatus(hwnd, NotAnAddressText(g.addressText).c_str());
        SetTimer(hwnd, TIMER_ID, kAnswerPauseMs);
        return;
    }
    shell::SetQueryAddress(g.q, address);
    startAttempt(hwnd, kDomainTimeoutMs);
}

// An attempt still in flight at its time-out tries the target's next
// address, as a refused one does; true when that one is under way.
bool nextAddressAfterTimeOut(HWND hwnd) {
    if (g.q.socket == INVALID_SOCKET || !shell::HasNextQueryAddress(g.q)) return false;
    if (shell::ConnectNextQueryAddress(hwnd, g.q, WSAETIMEDOUT) != 0) return false;
    SetTimer(hwnd, TIMER_ID, g.mode == Mode::Host ? kHostTimeoutMs : kDomainTimeoutMs);
    return true;
}

// The first attempt, the next one after an answer or a time-out, or the end.
void onTimer(HWND hwnd) {
    KillTimer(hwnd, TIMER_ID);
    if (nextAddressAfterTimeOut(hwnd)) return;
    closeAttempt();
    if (g.mode == Mode::Host)
        nextHostAttempt(hwnd);
    else
        nextDomainAttempt(hwnd);
}

// An attempt already given up (or cancelled) answers too late to count: the
// shared step drops it.
void onConnected(HWND hwnd, int error) {
    KillTimer(hwnd, TIMER_ID);
    closeAttempt();
    if (error) {
        shell::ShowStatusError(hwnd, error, kErrorMax);
    } else {
        // Which address answered, where it is not the one the status always meant.
        if (shell::NamesQueryAddress(g.q)) shell::ShowConnectedStatus(hwnd, g.q, "", shell::kConnectedTo);
        const servent* service = getservbyport(htons(static_cast<std::uint16_t>(g.port)), nullptr);
        appendLine(hwnd, ScanResultLine(g.addressText, g.port, service ? service->s_name : nullptr));
        shell::ScrollToEnd(hwnd);
    }
    SetTimer(hwnd, TIMER_ID, kAnswerPauseMs);
}

// Its own steps throughout: a refused port is an answer, and the scan goes
// on by its timer rather than by the connection's further events.
constexpr shell::QuerySteps kSteps{.failed = lookupFailed, .found = found, .connected = onConnected};

INT_PTR onCommand(HWND hwnd, WPARAM wParam) {
    switch (LOWORD(wParam)) {
    case IDC_RESULTS:
        if (HIWORD(wParam) == LBN_DBLCLK) shell::CopyResults(hwnd);
        return TRUE;
    case IDC_SCAN_HOST_MODE: SetDlgItemTextA(hwnd, IDC_SCAN_PORT_LABEL, kPortRangeLabel); return TRUE;
    case IDC_SCAN_DOMAIN_MODE: SetDlgItemTextA(hwnd, IDC_SCAN_PORT_LABEL, kSelectPortLabel); return TRUE;
    case IDC_SCAN_GO: startScan(hwnd); return TRUE;
    case IDC_SCAN_CANCEL: stopScan(hwnd, kScanCancelled); return TRUE;
    default: return FALSE;
    }
}

void onClose(HWND hwnd) {
    closeAttempt();
    forgetLookup();
    RECT r{};
    GetWindowRect(hwnd, &r);
    char text[kScanTargetMax + 1] = {};
    GetDlgItemTextA(hwnd, IDC_SCAN_TARGET, text, sizeof text);
    shell::SaveSettings(kScannerSection, r, text, "", 0, hwnd);
    DestroyWindow(hwnd);
}

void onDestroy() {
    closeAttempt();
    forgetLookup();
    shell::ClearToolSlot(IDD_SCANNER);
}

}  // namespace

std::optional<std::string> DomainPrefix(std::string_view pattern) {
    const std::size_t star = pattern.find('*');
    if (star == std::string_view::npos) return std::nullopt;
    return std::string(cutText(pattern.substr(0, star), kScanPrefixMax));
}

std::string DomainAddress(std::string_view prefix, int host) {
    return std::string(cutText(prefix, kScanPrefixMax)) + std::to_string(host);
}

std::string ScanResultLine(std::string_view address, int port, const char* service) {
    std::string line(address);
    line += " : Connect on Port " + std::to_string(port) + "\t-->\t";
    if (service) line += service;
    return line;
}

std::string NotAnAddressText(std::string_view address) {
    return std::string(address) + " is not an IP address.";
}

INT_PTR ScannerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: onInit(hwnd); return TRUE;
    case WM_SIZE: shell::ApplyLayout(hwnd, lParam, kLayout); return TRUE;
    case WM_ACTIVATE: shell::OnActivate(hwnd, wParam); return TRUE;
    case WM_COMMAND: return onCommand(hwnd, wParam);
    case WM_TIMER: onTimer(hwnd); return TRUE;
    case WM_HOSTLOOKUP: shell::OnQueryLookup(hwnd, g.q, wParam, lParam, kSteps); return TRUE;
    case WM_SOCKETEVENT: return shell::OnQuerySocketEvent(hwnd, g.q, wParam, lParam, kSteps);
    case WM_CLOSE: onClose(hwnd); return TRUE;
    case WM_DESTROY: onDestroy(); return TRUE;
    default: return FALSE;
    }
}

}  // namespace ports
