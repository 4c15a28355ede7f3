// SPDX-License-Identifier: GPL-3.0-or-later
// The reply fields of Finger, Whois and Raw Connect fed whatever a server
// sends, in the pieces one receive hands over (100 bytes for Finger and
// Whois, 1000 for Raw Connect): line ends of every kind, NUL bytes, a CR LF
// or a character split between pieces, and replies long enough to be cut
// (Finger, Whois) or to make the session drop its oldest text (Raw Connect).
// Each piece goes through the insert step the program runs, into the tool's
// own dialog on Qt's offscreen platform; the field never grows past what the
// cut or the drop allows.
#include <fuzzer/FuzzedDataProvider.h>

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "clients/finger.h"
#include "clients/raw_connect.h"
#include "clients/whois.h"
#include "platform/resource.h"
#include "platform/system.h"
#include "platform/window.h"
#include "resources/ids.h"
#include "resources/module.h"
#include "shell/conventions.h"
#include "shell/query_connection.h"

namespace {

struct Tool {
    int templateId;
    platform::DLGPROC proc;
    std::size_t pieceMax;
    std::string (*convert)(std::string_view);
    bool session;  // keeps the connection, dropping old text, instead of a cut
    platform::HWND dialog = 0;
};

Tool tools[] = {
    {resources::IDD_FINGER, clients::FingerProc, 100, nullptr, false},
    {resources::IDD_WHOIS, clients::WhoisProc, 100, clients::WhoisLineEnds, false},
    {resources::IDD_CONNECT, clients::RawConnectProc, 1000, nullptr, true},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // No display, and no settings file: the dialogs open with their defaults
    // and never save.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    platform::InitApplication(*argc, *argv);
    const platform::HINSTANCE instance = platform::RegisterModule(resources::Module());
    shell::SetInstance(instance);
    for (Tool& t : tools) {
        t.dialog = platform::CreateDialogParamA(instance, t.templateId, 0, t.proc, 0);
        if (!t.dialog) std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const Tool& tool = tools[in.ConsumeIntegralInRange<std::size_t>(0, std::size(tools) - 1)];
    shell::QueryConnection q;
    shell::StartReply(tool.dialog, q);
    while (in.remaining_bytes() > 0) {
        // A piece may come again and again, so that a small input reaches the cut.
        const int times = in.ConsumeIntegralInRange<int>(1, 64);
        const std::string piece = in.ConsumeRandomLengthString(tool.pieceMax);
        if (piece.empty()) continue;  // a receive that got nothing inserts nothing
        bool cut = false;
        for (int i = 0; i < times && !cut; ++i) {
            if (tool.session)
                shell::ShowSessionPiece(tool.dialog, piece);
            else
                cut = shell::ShowReplyPiece(tool.dialog, q, piece, tool.convert);
        }
        if (q.shown > shell::kReplyLimit || cut != q.cut) std::abort();
        if (cut) break;
    }
    // Whois writes each LF as CR LF: twice the bytes at most, and the note.
    // A session's field holds its limit at most, under the note of what went.
    const int length = platform::GetWindowTextLengthA(platform::GetDlgItem(tool.dialog, resources::IDC_REPLY));
    const std::size_t most = tool.session ? shell::kReplyLimit + shell::OlderTextDroppedNote().size()
                                          : 2 * shell::kReplyLimit + shell::ReplyCutNote().size();
    if (length < 0 || static_cast<std::size_t>(length) > most) std::abort();
    QCoreApplication::processEvents();
    return 0;
}
