// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/query_connection.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/text.h"
#include "resources/ids.h"
#include "shell/addresses.h"
#include "shell/conventions.h"

namespace shell {

using namespace platform;
using namespace resources;

std::string ReplyCutNote() {
    return "\r\n*** Reply cut here: only its first " + std::to_string(kReplyLimit) +
           " bytes are shown, and the connection was closed. ***\r\n";
}

std::string OlderTextDroppedNote() {
    return "*** Older text dropped: this field keeps the newest " + std::to_string(kReplyLimit) + " bytes. ***\r\n";
}

namespace {

// The socket address of the query's current address, with its port.
sockaddr_storage currentTarget(const QueryConnection& q) {
    sockaddr_storage to = q.addresses[q.current];
    // The port lies at the same place in both families' addresses.
    static_assert(offsetof(sockaddr_in, sin_port) == offsetof(sockaddr_in6, sin6_port));
    const std::uint16_t port = htons(q.port);
    std::memcpy(reinterpret_cast<char*>(&to) + offsetof(sockaddr_in, sin_port), &port, sizeof port);
    return to;
}

// A socket of the current address's family, selected for the query's
// events, and its connection started. 0, or the error of a refusal at once
// (the socket is then closed).
int connectCurrent(HWND dialog, QueryConnection& q) {
    CloseQuerySocket(q);
    const sockaddr_storage to = currentTarget(q);
    q.socket = socket(to.ss_family, SOCK_STREAM, 0);
    if (q.socket == INVALID_SOCKET) return WSAGetLastError();
    int error = 0;
    if (WSAAsyncSelect(q.socket, dialog, WM_SOCKETEVENT, q.events) != 0)
        error = WSAGetLastError();
    else if (connect(q.socket, reinterpret_cast<const sockaddr*>(&to), SockaddrLength(to.ss_family)) != 0)
        error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) error = 0;
    if (error) CloseQuerySocket(q);
    return error;
}

// Connects to the addresses from the current one on, until one takes the
// request; 0, or the last refusal (`error` when none is left).
int connectFromCurrent(HWND dialog, QueryConnection& q, int error) {
    for (; q.current < q.addresses.size(); ++q.current) {
        error = connectCurrent(dialog, q);
        if (!error) return 0;
    }
    // The last address stays the current one, so that what failed is known.
    q.current = q.addresses.empty() ? 0 : q.addresses.size() - 1;
    return error;
}

}  // namespace

bool TakeQueryAddress(QueryConnection& q, const char* host) {
    const std::optional<sockaddr_storage> typed = TypedAddress(host);
    if (!typed) return false;
    q.addresses = {*typed};
    q.current = 0;
    return true;
}

void SetQueryAddress(QueryConnection& q, std::uint32_t address) {
    const sockaddr_in in = SocketAddress(address, 0);
    q.addresses = {StorageOf(&in, sizeof in)};
    q.current = 0;
}

int StartQueryLookup(HWND dialog, QueryConnection& q, const char* host) {
    q.addresses.clear();
    q.current = 0;
    q.lookup = WSAAsyncGetAddrInfo(dialog, WM_HOSTLOOKUP, host, AF_UNSPEC, q.answer.bytes, kQueryAnswerSize);
    return q.lookup ? 0 : WSAGetLastError();
}

int StartQueryConnect(HWND dialog, QueryConnection& q, std::uint16_t port, long events) {
    q.port = port;
    q.events = events;
    q.current = 0;
    if (q.addresses.empty()) {
        CloseQuerySocket(q);
        return WSAHOST_NOT_FOUND;
    }
    return connectFromCurrent(dialog, q, 0);
}

bool HasNextQueryAddress(const QueryConnection& q) { return q.current + 1 < q.addresses.size(); }

int ConnectNextQueryAddress(HWND dialog, QueryConnection& q, int error) {
    CloseQuerySocket(q);
    if (!HasNextQueryAddress(q)) return error;
    ++q.current;
    return connectFromCurrent(dialog, q, error);
}

void CloseQuerySocket(QueryConnection& q) {
    if (q.socket == INVALID_SOCKET) return;
    closesocket(q.socket);
    q.socket = INVALID_SOCKET;
}

void CancelQueryLookup(QueryConnection& q) {
    if (q.lookup) WSACancelAsyncRequest(q.lookup);
    q.lookup = 0;
}

bool IsQueryLookup(const QueryConnection& q, WPARAM wParam) { return q.lookup && wParam == q.lookup; }

bool IsQuerySocket(const QueryConnection& q, WPARAM wParam) {
    return q.socket != INVALID_SOCKET && wParam == q.socket;
}

void OnQueryLookup(HWND dialog, QueryConnection& q, WPARAM wParam, LPARAM lParam, const QuerySteps& steps) {
    if (!IsQueryLookup(q, wParam)) return;
    q.lookup = 0;
    if (const int error = WSAGETASYNCERROR(lParam)) {
        steps.failed(dialog, error);
        return;
    }
    q.addresses.clear();
    q.current = 0;
    for (const addrinfo* a = q.answer.first(); a; a = a->ai_next)
        if (a->ai_family == AF_INET || a->ai_family == AF_INET6)
            q.addresses.push_back(SocketAddressOf(*a));
    if (q.addresses.empty())
        steps.failed(dialog, WSANO_DATA);
    else
        steps.found(dialog);
}

INT_PTR OnQuerySocketEvent(HWND dialog, QueryConnection& q, WPARAM wParam, LPARAM lParam, const QuerySteps& steps) {
    const WORD event = WSAGETSELECTEVENT(lParam);
    const bool stepped = (event == FD_CONNECT) || (event == FD_WRITE && steps.writable) ||
                         (event == FD_READ && steps.readable) || (event == FD_CLOSE && steps.closed);
    if (!stepped) return FALSE;
    if (!IsQuerySocket(q, wParam)) return TRUE;
    switch (event) {
    case FD_CONNECT: {
        int error = WSAGETSELECTERROR(lParam);
        // As ssh and curl do: the next address, while there is one.
        if (error && HasNextQueryAddress(q) && (error = ConnectNextQueryAddress(dialog, q, error)) == 0) break;
        if (steps.connected)
            steps.connected(dialog, error);
        else if (error)
            steps.failed(dialog, error);
        else
            ShowConnectedStatus(dialog, q, kConnected, kConnectedTo);
        break;
    }
    case FD_WRITE: steps.writable(dialog); break;
    case FD_READ: steps.readable(dialog); break;
    case FD_CLOSE: steps.closed(dialog); break;
    }
    return TRUE;
}

void ConnectQuery(HWND dialog, QueryConnection& q, std::uint16_t port, void (*failed)(HWND dialog, int error),
                  long events) {
    if (const int error = StartQueryConnect(dialog, q, port, events)) {
        failed(dialog, error);
        return;
    }
    ShowStatus(dialog, kConnecting);
}

bool NamesQueryAddress(const QueryConnection& q) {
    return q.current != 0 || q.addresses.empty() || q.addresses[0].ss_family != AF_INET;
}

std::string QueryAddressText(const QueryConnection& q) {
    return q.current < q.addresses.size() ? AddressText(q.addresses[q.current]) : "";
}

std::string ConnectedStatus(const QueryConnection& q, const char* plain, const char* named) {
    if (!NamesQueryAddress(q)) return plain;
    const std::string_view format = named;
    const std::size_t at = format.find("%s");
    if (at == std::string_view::npos) return std::string(format);
    return std::string(format.substr(0, at)) + QueryAddressText(q) + std::string(format.substr(at + 2));
}

void ShowConnectedStatus(HWND dialog, const QueryConnection& q, const char* plain, const char* named) {
    ShowStatus(dialog, ConnectedStatus(q, plain, named).c_str());
}

std::uint32_t FirstAddress(const HostEntryBuffer& buffer) {
    return shell::FirstAddress(reinterpret_cast<const hostent*>(buffer.bytes)).value_or(INADDR_NONE);
}

std::string StatusErrorText(int code, std::size_t max) {
    std::string text = shell::ErrorText(code);
    if (text.size() > max) text.resize(max);
    return text;
}

void ShowStatus(HWND dialog, const char* text) { SetDlgItemTextA(dialog, IDC_STATUS, text); }

void ShowStatusError(HWND dialog, int code, std::size_t max) {
    ShowStatus(dialog, StatusErrorText(code, max).c_str());
}

void StartReply(HWND dialog, QueryConnection& q) {
    SetDlgItemTextA(dialog, IDC_REPLY, "");
    q.shown = 0;
    q.cut = false;
}

std::size_t TakeReply(QueryConnection& q, std::size_t received) {
    const std::size_t room = kReplyLimit - q.shown;
    const std::size_t taken = received < room ? received : room;
    q.shown += taken;
    if (taken < received) q.cut = true;
    return taken;
}

void InsertReply(HWND dialog, const char* text) {
    SendDlgItemMessageA(dialog, IDC_REPLY, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    SendDlgItemMessageA(dialog, IDC_REPLY, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text));
}

bool ShowReplyPiece(HWND dialog, QueryConnection& q, std::string_view piece,
                    std::string (*convert)(std::string_view)) {
    std::size_t shown = TakeReply(q, piece.size());
    // The cut falls between characters, as the field shows them.
    if (q.cut) shown = WholeCharacters(piece, shown);
    const std::string text(piece.substr(0, shown));
    if (convert)
        InsertReply(dialog, convert(text).c_str());
    else
        InsertReply(dialog, text.c_str());
    if (!q.cut) return false;
    InsertReply(dialog, ReplyCutNote().c_str());
    return true;
}

void MakeRoomInReply(HWND dialog, std::size_t incoming) {
    const auto length = static_cast<std::size_t>(SendDlgItemMessageA(dialog, IDC_REPLY, WM_GETTEXTLENGTH, 0, 0));
    if (length + incoming <= kReplyLimit) return;
    // A quarter goes at least, so that this happens once in a while, not at
    // every piece; whole lines where a line starts within that quarter again.
    std::size_t cut = std::min(length, length + incoming - kReplyLimit + kReplyLimit / 4);
    std::vector<char> text(length + 1);
    GetDlgItemTextA(dialog, IDC_REPLY, text.data(), static_cast<int>(text.size()));
    const std::string_view field(text.data(), length);
    if (const std::size_t lineEnd = field.find('\n', cut); lineEnd != std::string_view::npos && lineEnd - cut < kReplyLimit / 4)
        cut = lineEnd + 1;
    DWORD start = 0, end = 0;
    SendDlgItemMessageA(dialog, IDC_REPLY, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const std::string note = OlderTextDroppedNote();
    SendDlgItemMessageA(dialog, IDC_REPLY, EM_SETSEL, 0, static_cast<LPARAM>(cut));
    SendDlgItemMessageA(dialog, IDC_REPLY, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(note.c_str()));
    const std::size_t caret = start >= cut ? start - cut + note.size() : length - cut + note.size();
    SendDlgItemMessageA(dialog, IDC_REPLY, EM_SETSEL, caret, static_cast<LPARAM>(caret));
}

void ShowSessionPiece(HWND dialog, std::string_view piece) {
    const std::string text(piece.substr(0, piece.find('\0')));
    MakeRoomInReply(dialog, text.size());
    InsertReply(dialog, text.c_str());
}

bool ReceiveReplyPiece(platform::HWND dialog, QueryConnection& q, std::size_t max,
                       std::string (*convert)(std::string_view)) {
    std::vector<char> piece(max);
    const int n = platform::recv(q.socket, piece.data(), static_cast<int>(max), 0);
    if (n <= 0) return false;
    return ShowReplyPiece(dialog, q, std::string_view(piece.data(), static_cast<std::size_t>(n)), convert);
}

void ReceiveSessionPiece(HWND dialog, QueryConnection& q, std::size_t max) {
    // What is waiting goes into the field in one insertion, piece by piece as
    // received: each insertion lays out the whole of the line it lands in, so
    // a peer that sends one endless line would otherwise hold the session to
    // a crawl, at one piece per layout of a 32 KB line.
    std::string text;
    std::vector<char> piece(max);
    for (int i = 0; i < kSessionPiecesAtOnce; ++i) {
        const int n = platform::recv(q.socket, piece.data(), static_cast<int>(max), 0);
        if (n <= 0) break;
        const std::string_view got(piece.data(), static_cast<std::size_t>(n));
        text += got.substr(0, got.find('\0'));
        if (static_cast<std::size_t>(n) < max) break;
    }
    if (text.empty()) return;
    MakeRoomInReply(dialog, text.size());
    InsertReply(dialog, text.c_str());
}

}  // namespace shell
