// SPDX-License-Identifier: GPL-3.0-or-later
// The query connection that every TCP tool shares (Finger, Whois, Raw
// Connect, Mail Check, Speed Check and each attempt of the Scanner): one
// non-blocking TCP socket driven by a host lookup and socket events posted to
// the dialog, the steps they share, the status words they show, and the
// reply field that received text is appended to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sockets.h"
#include "platform/window.h"

namespace shell {

inline constexpr const char* kLookingUp = "Looking up host...";
inline constexpr const char* kConnecting = "Connecting...";
inline constexpr const char* kConnected = "Connected.";
inline constexpr const char* kWaitingForReply = "Connected. Waiting for reply...";
inline constexpr const char* kConnectionClosed = "Connection closed.";

// The same states when the status names the address connected to (%s, at
// most 39 characters): an IPv6 address, or one the query reached after an
// earlier address had failed. Connected to the lookup's first address, and
// that an IPv4 one, a query shows the texts above, as it always has.
inline constexpr const char* kConnectedTo = "Connected to %s.";
inline constexpr const char* kWaitingForReplyFrom = "Connected to %s. Waiting for reply...";
inline constexpr const char* kReadyToSendTo = "Connected to %s. Ready to send data...";
inline constexpr const char* kLoggingInTo = "Connected to %s. Logging in...";

// The four events every query selects (0x33).
inline constexpr long kQueryEvents = platform::FD_READ | platform::FD_WRITE | platform::FD_CONNECT | platform::FD_CLOSE;

// The reply field holds at most this many bytes (the classic default limit of
// a multi-line edit). A query's reply is cut off there; an interactive
// session keeps its newest text instead. A flood thus neither grows the field
// without bound nor keeps the dialog busy: laying out one long line costs the
// field time in proportion to its length at every insertion.
inline constexpr std::size_t kReplyLimit = 32767;
// What the field says where a reply was cut.
std::string ReplyCutNote();
// The first line of a session's field once its oldest text has gone.
std::string OlderTextDroppedNote();

// The lookup's answer: a name's addresses of both families, in the order the
// system's resolver prefers them (RFC 6724). Each IPv4 address takes 64
// bytes of it (an IPv6 one 76), so 8 KiB hold some 120 IPv4 addresses: more
// than the eighty-odd that a 1024-byte host entry held.
inline constexpr int kQueryAnswerSize = 8192;
struct QueryAnswerBuffer {
    alignas(std::max_align_t) char bytes[kQueryAnswerSize] = {};
    const platform::addrinfo* first() const { return reinterpret_cast<const platform::addrinfo*>(bytes); }
};

struct QueryConnection {
    platform::SOCKET socket = platform::INVALID_SOCKET;
    QueryAnswerBuffer answer;
    platform::HANDLE lookup = 0;  // the lookup under way, 0 when none
    // The addresses the query tries, in order (the lookup's answer, or the
    // one address typed), and the one its socket is connecting or connected
    // to. Port 0: the port is the connection's.
    std::vector<platform::sockaddr_storage> addresses;
    std::size_t current = 0;
    std::uint16_t port = 0;
    long events = kQueryEvents;   // what each address's socket selects
    std::size_t shown = 0;        // received bytes taken into the reply field
    bool cut = false;             // the reply reached kReplyLimit
};

// Each returns 0 or the Windows Sockets error number of a request that the
// platform refused at once (no event or lookup message will follow it).
//
// An address typed as such, of either family (an IPv4 one in any form
// inet_addr reads, an IPv6 one in its standard text), becomes the query's
// one address: true. False for a name (or an address with a zone), which
// goes to StartQueryLookup.
bool TakeQueryAddress(QueryConnection& q, const char* host);
// The query's one address, an IPv4 one (network order).
void SetQueryAddress(QueryConnection& q, std::uint32_t address);
// Starts the asynchronous lookup of `host`'s addresses of both families,
// answered by the host lookup message. An address's text is its own answer,
// found without asking a name server.
int StartQueryLookup(platform::HWND dialog, QueryConnection& q, const char* host);
// Starts the connection to the query's first address and `port`: a socket of
// that address's family (closing one left from before), selecting `events`
// to be posted to `dialog` as the socket event message. An address that the
// platform refuses at once (no route to its network, say) gives way to the
// next; the error is the last one's when none took the request.
int StartQueryConnect(platform::HWND dialog, QueryConnection& q, std::uint16_t port, long events = kQueryEvents);
// After the attempt at the current address failed with `error`: its socket
// closed, the connection to the next address that takes the request is
// started. 0 when one did; otherwise the last error (`error` itself when no
// address was left), and no socket is open.
int ConnectNextQueryAddress(platform::HWND dialog, QueryConnection& q, int error);
bool HasNextQueryAddress(const QueryConnection& q);
void CloseQuerySocket(QueryConnection& q);
// Forgets a lookup still under way: its answer would find nobody to tell.
void CancelQueryLookup(QueryConnection& q);

// Whether a message is about this query's lookup or socket: a late answer of
// an abandoned request is never taken for the current one.
bool IsQueryLookup(const QueryConnection& q, platform::WPARAM wParam);
bool IsQuerySocket(const QueryConnection& q, platform::WPARAM wParam);

// A tool's steps for its query: the lookup's answer and the events of its
// socket. A step left null is the shared one where there is one (`connected`)
// or an event the tool does not select.
struct QuerySteps {
    // A lookup or connection that failed, with its error.
    void (*failed)(platform::HWND dialog, int error) = nullptr;
    // The lookup found the addresses, now the query's: the tool connects (to
    // the first, then the next ones as they fail) when it is ready to.
    void (*found)(platform::HWND dialog) = nullptr;
    // FD_CONNECT of the address that connected, or the error of the last one
    // when every address failed (the shared step has tried each in turn
    // before). Shared: `failed` with the error, or the status kConnected
    // (kConnectedTo where the address is named, ConnectedStatus).
    void (*connected)(platform::HWND dialog, int error) = nullptr;
    void (*writable)(platform::HWND dialog) = nullptr;  // FD_WRITE
    void (*readable)(platform::HWND dialog) = nullptr;  // FD_READ
    void (*closed)(platform::HWND dialog) = nullptr;    // FD_CLOSE
};
// The host lookup message: the answer of this query's lookup becomes its
// addresses and goes to `found`, or its error to `failed`; the answer of a
// lookup given up is dropped.
void OnQueryLookup(platform::HWND dialog, QueryConnection& q, platform::WPARAM wParam, platform::LPARAM lParam,
                   const QuerySteps& steps);
// The socket event message: runs the step of its event. A failed FD_CONNECT
// first moves on to the next address, as long as there is one; only when
// every address has failed does the step hear of it, with the last error.
// An event of a socket the query no longer holds (a late one of an abandoned
// attempt) is taken and dropped; an event without a step is left unhandled
// (FALSE).
platform::INT_PTR OnQuerySocketEvent(platform::HWND dialog, QueryConnection& q, platform::WPARAM wParam,
                                     platform::LPARAM lParam, const QuerySteps& steps);
// Starts the connection to the query's addresses and `port` with the status
// kConnecting, or hands a refusal to `failed`.
void ConnectQuery(platform::HWND dialog, QueryConnection& q, std::uint16_t port,
                  void (*failed)(platform::HWND dialog, int error), long events = kQueryEvents);

// Whether the status names the address the query is connected to: all but
// the lookup's first address when that is IPv4, whose texts stay as they were.
bool NamesQueryAddress(const QueryConnection& q);
// The address the query is connecting or connected to, as text ("" when none).
std::string QueryAddressText(const QueryConnection& q);
// A connected query's status: `plain` (kConnected ...), or `named` (its
// counterpart with %s) with the address where NamesQueryAddress says so.
std::string ConnectedStatus(const QueryConnection& q, const char* plain, const char* named);
void ShowConnectedStatus(platform::HWND dialog, const QueryConnection& q, const char* plain, const char* named);

// The first address of a host entry a lookup filled in (network order),
// INADDR_NONE when it holds none.
std::uint32_t FirstAddress(const platform::HostEntryBuffer& entry);

// The error's text (a code without one reads "Windows Sockets error N."), cut
// to `max` characters as the tool's working buffer holds it.
std::string StatusErrorText(int code, std::size_t max);
void ShowStatus(platform::HWND dialog, const char* text);
void ShowStatusError(platform::HWND dialog, int code, std::size_t max);

// Starts a new reply: empties the field and the count of what it shows.
void StartReply(platform::HWND dialog, QueryConnection& q);
// How many of `received` new bytes may still be shown; marks the reply cut
// when that is fewer.
std::size_t TakeReply(QueryConnection& q, std::size_t received);
// Inserts text at the reply field's caret, after removing any selection, so
// that pieces follow one another unless the user moves the caret.
void InsertReply(platform::HWND dialog, const char* text);
// Inserts one received piece into the reply field, as it came (up to its
// first NUL) or through `convert`. Returns true when the reply was cut with
// this piece (the note is then in the field): the caller ends the query.
bool ShowReplyPiece(platform::HWND dialog, QueryConnection& q, std::string_view piece,
                    std::string (*convert)(std::string_view) = nullptr);
// Receives one piece of at most `max` bytes and shows it as ShowReplyPiece does.
bool ReceiveReplyPiece(platform::HWND dialog, QueryConnection& q, std::size_t max,
                       std::string (*convert)(std::string_view) = nullptr);

// An interactive session's field: before `incoming` more bytes go in, drops
// the oldest text from the top when the field would pass kReplyLimit (a
// quarter of it at least, up to a line's start where one follows soon), and
// makes the note the field's first line. The caret stays with the text it
// was in, or goes to the end when that text went.
void MakeRoomInReply(platform::HWND dialog, std::size_t incoming);
// Inserts one received piece of a session as it came (up to its first NUL),
// making room first. The connection stays: nothing is cut.
void ShowSessionPiece(platform::HWND dialog, std::string_view piece);
// Receives one piece of at most `max` bytes of a session, and up to
// kSessionPiecesAtOnce in all while whole pieces keep coming, and shows them
// in one insertion, each as ShowSessionPiece would.
inline constexpr int kSessionPiecesAtOnce = 16;
void ReceiveSessionPiece(platform::HWND dialog, QueryConnection& q, std::size_t max);

}  // namespace shell
