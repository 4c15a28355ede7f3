// SPDX-License-Identifier: GPL-3.0-or-later
// What Ping and Traceroute share: the binding to the echo service, the record
// of a run that a dialog hands to its worker thread, and the list they fill.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include <string>

#include "platform/icmp.h"
#include "platform/sockets.h"
#include "platform/window.h"
#include "shell/conventions.h"

namespace icmp {

inline constexpr const char* kLibraryName = "ICMP.DLL";
inline constexpr const char* kServiceCaption = "Vidu32";
inline constexpr platform::WORD kEchoDataSize = 64;
inline constexpr unsigned char kEchoFill = 0xAA;
// One reply record and room for the whole echo behind it.
inline constexpr platform::DWORD kReplySize = sizeof(platform::ICMP_ECHO_REPLY) + kEchoDataSize;

// The echo service's entry points, fetched by name from the loaded library.
struct EchoApi {
    platform::PFN_IcmpCreateFile create = nullptr;
    platform::PFN_IcmpCloseHandle close = nullptr;
    platform::PFN_IcmpSendEcho send = nullptr;
    platform::PFN_Icmp6SendEcho2 send6 = nullptr;
    // Fetches "IcmpCreateFile", "IcmpCloseHandle", "IcmpSendEcho", in that
    // order, or for IPv6 "Icmp6CreateFile", "IcmpCloseHandle",
    // "Icmp6SendEcho2"; false when any of them is missing.
    bool fetch(platform::HMODULE library, bool v6 = false);
};

// The reply buffer of a run: one record and the echoed data.
struct alignas(platform::ICMP_ECHO_REPLY) ReplyBuffer {
    unsigned char bytes[kReplySize] = {};
    platform::ICMP_ECHO_REPLY& reply() { return *reinterpret_cast<platform::ICMP_ECHO_REPLY*>(bytes); }
};
// The same for an IPv6 run.
inline constexpr platform::DWORD kReplySize6 = sizeof(platform::ICMPV6_ECHO_REPLY) + kEchoDataSize;
struct alignas(platform::ICMPV6_ECHO_REPLY) ReplyBuffer6 {
    unsigned char bytes[kReplySize6] = {};
    platform::ICMPV6_ECHO_REPLY& reply() { return *reinterpret_cast<platform::ICMPV6_ECHO_REPLY*>(bytes); }
};

// What one echo came to, of either family: what the tools' lines need.
struct EchoOutcome {
    platform::DWORD result = 0;  // echo replies received (1 or 0)
    platform::DWORD status = 0;
    platform::DWORD roundTrip = 0;
    platform::sockaddr_storage from;  // who answered (port 0), of the run's family
    // Who answered, as text: dotted, or IPv6's compressed form.
    std::string addressText() const;
};

// A run's echo service and destination, of either family.
struct EchoTarget {
    EchoApi api;
    platform::HANDLE service = platform::INVALID_HANDLE_VALUE;
    platform::sockaddr_storage destination;  // an IPv4 or IPv6 socket address
    // One echo request of the tools' data with time-to-live `ttl` (0: the
    // system's default), waiting at most `timeout`.
    EchoOutcome send(platform::BYTE ttl, platform::DWORD timeout);
};

// One run of Ping or Traceroute. The dialog fills it before the worker starts
// and keeps its own reference, so a new run never shares an old run's record.
// While the run goes on the dialog only clears keepRunning (Stop) or abandons
// the run (its dialog is going away).
struct Run {
    platform::HWND dialog = 0;
    std::atomic<int> keepRunning{1};
    char host[100] = {};

    // Set by the dialog's WM_DESTROY: the worker makes no further request.
    std::atomic<bool> abandoned{false};
    // Set by the worker just before it hands the button back: from then on the
    // dialog may start another run.
    std::atomic<bool> finished{false};

    // The worker publishes its open echo handle here, so that abandoning the
    // run can close it and wake a request that is still waiting.
    void publishService(platform::HANDLE handle, platform::PFN_IcmpCloseHandle close);
    // The worker's own close at the end (nothing if abandon() closed it).
    void closeService();

    // Waits for up to `duration`, less when the run is abandoned.
    void pause(std::chrono::milliseconds duration);
    // Called on the user-interface thread when the dialog goes away.
    void abandon();

private:
    std::atomic<platform::HANDLE> service_{0};
    std::atomic<platform::PFN_IcmpCloseHandle> close_{nullptr};
    std::mutex pauseMutex_;
    std::condition_variable pauseWake_;
};

// A box from the run's worker, unless the user abandoned the run (closed its
// dialog): a run nobody waits for any more says nothing.
void TellUser(const Run& run, platform::HWND owner, const char* text, const char* caption, platform::UINT type);

// Runs body(run) on a worker thread of its own; false when no thread could be
// started.
bool StartWorker(void (*body)(Run&), std::shared_ptr<Run> run);
// The press of a dialog's run button: reading "Stop", it asks the current run
// to end after its current request; otherwise it starts `body` on a new run
// for the host typed in `hostId`, unless the last run has not finished yet
// (pressed twice before the worker took the button). The button stays
// disabled until the worker hands it back.
void PressRunButton(platform::HWND dialog, int buttonId, int hostId, std::shared_ptr<Run>& current,
                    void (*body)(Run&));
// Worker threads of Ping and Traceroute still running (tests wait for 0).
int LiveRuns();

// Appends a line at the end of result list 1037 (the list is sorted by style,
// so lines are inserted at -1 to keep their order).
void AppendLine(platform::HWND dialog, const char* line);
// Ends a run's list: an empty line, the summary, an empty line and the copy
// hint; then shows the end.
void AppendSummary(platform::HWND dialog, const char* summary);

// What tells Ping's dialog from Traceroute's; the rest of their dialogs is one.
struct EchoDialog {
    int templateId;  // the tool's slot
    int buttonId;    // the run button ("Stop" while a run goes on)
    int hostId;
    void (*body)(Run&);  // the run, on its worker thread
    std::shared_ptr<Run>* run;  // the run the dialog started last
    std::span<const shell::LayoutRule> layout;
    // The settings each keeps: taken when the dialog opens, saved as it closes.
    void (*load)(platform::HWND dialog);
    void (*save)(platform::HWND dialog);
};
// The dialog procedure of either. A run outlives its dialog only until its
// current request ends: the dialog's end abandons it, which closes its echo
// handle and wakes it.
platform::INT_PTR EchoDialogProc(const EchoDialog& tool, platform::HWND hwnd, platform::UINT msg,
                                 platform::WPARAM wParam, platform::LPARAM lParam);

// Fetches the echo service's entry points from the loaded library and opens
// the service for the run, which holds the handle from then on (so that
// abandoning the run closes it). When either fails the user is told in the
// service's own box and INVALID_HANDLE_VALUE comes back.
platform::HANDLE OpenEchoService(Run& run, platform::HMODULE library, EchoApi& api, bool v6 = false);

}  // namespace icmp
