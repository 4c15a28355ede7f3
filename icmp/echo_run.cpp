// SPDX-License-Identifier: GPL-3.0-or-later
#include "icmp/echo_run.h"

#include <cstring>
#include <new>

#include "platform/sockets.h"
#include "platform/system.h"
#include "resources/ids.h"
#include "shell/addresses.h"
#include "shell/conventions.h"

namespace icmp {

using namespace platform;

namespace {

std::atomic<int> g_liveRuns{0};

struct Launch {
    void (*body)(Run&);
    std::shared_ptr<Run> run;
};

void workerEntry(void* arg) {
    std::unique_ptr<Launch> launch(static_cast<Launch*>(arg));
    launch->body(*launch->run);
    launch.reset();
    --g_liveRuns;
}

}  // namespace

bool EchoApi::fetch(HMODULE library, bool v6) {
    create = reinterpret_cast<PFN_IcmpCreateFile>(GetProcAddress(library, v6 ? "Icmp6CreateFile" : "IcmpCreateFile"));
    close = reinterpret_cast<PFN_IcmpCloseHandle>(GetProcAddress(library, "IcmpCloseHandle"));
    if (v6) {
        send6 = reinterpret_cast<PFN_Icmp6SendEcho2>(GetProcAddress(library, "Icmp6SendEcho2"));
        return create && close && send6;
    }
    send = reinterpret_cast<PFN_IcmpSendEcho>(GetProcAddress(library, "IcmpSendEcho"));
    return create && close && send;
}

std::string EchoOutcome::addressText() const { return shell::AddressText(from); }

EchoOutcome EchoTarget::send(BYTE ttl, DWORD timeout) {
    unsigned char data[kEchoDataSize];
    std::memset(data, kEchoFill, sizeof data);
    IP_OPTION_INFORMATION options{};
    options.Ttl = ttl;
    EchoOutcome o;
    if (destination.ss_family == AF_INET6) {
        const auto& to = reinterpret_cast<const sockaddr_in6&>(destination);
        ReplyBuffer6 buffer;
        o.result = api.send6(service, 0, nullptr, nullptr, nullptr, &to, data, kEchoDataSize, &options, buffer.bytes,
                             kReplySize6, timeout);
        const ICMPV6_ECHO_REPLY& reply = buffer.reply();
        o.status = reply.Status;
        o.roundTrip = reply.RoundTripTime;
        sockaddr_in6 from;
        from.sin6_family = AF_INET6;
        std::memcpy(from.sin6_addr.s6_addr, reply.Address.sin6_addr, 16);
        o.from = shell::StorageOf(&from, sizeof from);
        return o;
    }
    const auto& to = reinterpret_cast<const sockaddr_in&>(destination);
    ReplyBuffer buffer;
    o.result = api.send(service, to.sin_addr.s_addr, data, kEchoDataSize, ttl ? &options : nullptr, buffer.bytes,
                        kReplySize, timeout);
    const ICMP_ECHO_REPLY& reply = buffer.reply();
    o.status = reply.Status;
    o.roundTrip = reply.RoundTripTime;
    const sockaddr_in from = shell::SocketAddress(reply.Address, 0);
    o.from = shell::StorageOf(&from, sizeof from);
    return o;
}

void Run::publishService(HANDLE handle, PFN_IcmpCloseHandle close) {
    close_ = close;
    service_ = handle;
}

void Run::closeService() {
    if (const HANDLE h = service_.exchange(0)) close_.load()(h);
}

void Run::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(pauseMutex_);
    pauseWake_.wait_for(lock, duration, [this] { return abandoned.load(); });
}

void Run::abandon() {
    {
        std::lock_guard lock(pauseMutex_);
        abandoned = true;
        keepRunning = 0;
    }
    pauseWake_.notify_all();
    // Either this sees the handle the worker published, or the worker, which
    // publishes before it looks at `abandoned`, sees the flag.
    closeService();
}

void TellUser(const Run& run, HWND owner, const char* text, const char* caption, UINT type) {
    if (!run.abandoned) MessageBoxA(owner, text, caption, type);
}

bool StartWorker(void (*body)(Run&), std::shared_ptr<Run> run) {
    auto* launch = new (std::nothrow) Launch{body, std::move(run)};
    if (!launch) return false;
    ++g_liveRuns;
    if (_beginthread(&workerEntry, 0, launch)) return true;
    --g_liveRuns;
    delete launch;
    return false;
}

void PressRunButton(HWND dialog, int buttonId, int hostId, std::shared_ptr<Run>& current, void (*body)(Run&)) {
    char label[100];
    GetDlgItemTextA(dialog, buttonId, label, sizeof label);
    if (std::strcmp(label, "Stop") == 0) {
        if (current) current->keepRunning = 0;
        return;
    }
    if (current && !current->finished) return;
    auto run = std::make_shared<Run>();
    run->dialog = dialog;
    GetDlgItemTextA(dialog, hostId, run->host, sizeof run->host);
    EnableWindow(GetDlgItem(dialog, buttonId), FALSE);
    current = run;
    if (!StartWorker(body, std::move(run))) {
        current.reset();
        EnableWindow(GetDlgItem(dialog, buttonId), TRUE);
    }
}

int LiveRuns() { return g_liveRuns; }

void AppendLine(HWND dialog, const char* line) {
    SendDlgItemMessageA(dialog, resources::IDC_RESULTS, LB_INSERTSTRING, static_cast<WPARAM>(-1),
                        reinterpret_cast<LPARAM>(line));
}

void AppendSummary(HWND dialog, const char* summary) {
    AppendLine(dialog, "");
    AppendLine(dialog, summary);
    AppendLine(dialog, "");
    AppendLine(dialog, shell::kCopyHint);
    shell::ScrollToEnd(dialog);
}

HANDLE OpenEchoService(Run& run, HMODULE library, EchoApi& api, bool v6) {
    if (!api.fetch(library, v6)) {
        TellUser(run, run.dialog, "Unable to locate required API functions!", kServiceCaption, MB_ICONEXCLAMATION);
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE service = api.create();
    if (service == INVALID_HANDLE_VALUE) {
        TellUser(run, run.dialog, "Unable to open PING service!", kServiceCaption, MB_ICONEXCLAMATION);
        return INVALID_HANDLE_VALUE;
    }
    run.publishService(service, api.close);
    return service;
}

INT_PTR EchoDialogProc(const EchoDialog& tool, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: tool.load(hwnd); return TRUE;
    case WM_SIZE: shell::ApplyLayout(hwnd, lParam, tool.layout); return TRUE;
    case WM_ACTIVATE: shell::OnActivate(hwnd, wParam); return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == tool.buttonId) {
            PressRunButton(hwnd, tool.buttonId, tool.hostId, *tool.run, tool.body);
            return TRUE;
        }
        if (LOWORD(wParam) == resources::IDC_RESULTS && HIWORD(wParam) == LBN_DBLCLK) {
            shell::CopyResults(hwnd);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        tool.save(hwnd);
        DestroyWindow(hwnd);
        return TRUE;
    case WM_DESTROY:
        if (*tool.run) (*tool.run)->abandon();
        tool.run->reset();
        shell::ClearToolSlot(tool.templateId);
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace icmp
