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

#include "platform/sockets.h"
#include "platform/window.h"

namespace shell {

inline constexpr const char* kLookingUp = "Looking up host...";
inline constexpr const char* kConnecting = "Connecting...";
inline constexpr const char* kConnected = "Connected.";
inline constexpr const char* kWaitingForReply = "Connected. Waiting for reply...";
inline constexpr const char* kConnectionClosed = "Connection closed.";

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

struct QueryConnection {
    platform::SOCKET socket = platform::INVALID_SOCKET;
    platform::HostEntryBuffer entry;
    platform::HANDLE lookup = 0;  // the lookup under way, 0 when none
    std::size_t shown = 0;        // received bytes taken into the reply field
    bool cut = false;             // the reply reached kReplyLimit
};

// Each returns 0 or the Windows Sockets error number of a request that the
// platform refused at once (no event or lookup message will follow it).
//
// Creates the socket (closing one left from before) and selects `events`, to
// be posted to `dialog` as the socket event message.
int OpenQuerySocket(platform::HWND dialog, QueryConnection& q, long events = kQueryEvents);
// Starts the asynchronous lookup of `host`, answered by the host lookup message.
int StartQueryLookup(platform::HWND dialog, QueryConnection& q, const char* host);
// Starts the connection to `address` (network order) and `port`.
int StartQueryConnect(QueryConnection& q, std::uint32_t address, std::uint16_t port);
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
    // The lookup's first address (network order).
    void (*found)(platform::HWND dialog, std::uint32_t address) = nullptr;
    // FD_CONNECT with its error. Shared: `failed` with the error, or the
    // status kConnected.
    void (*connected)(platform::HWND dialog, int error) = nullptr;
    void (*writable)(platform::HWND dialog) = nullptr;  // FD_WRITE
    void (*readable)(platform::HWND dialog) = nullptr;  // FD_READ
    void (*closed)(platform::HWND dialog) = nullptr;    // FD_CLOSE
};
// The host lookup message: the answer of this query's lookup goes to
// `found`, or its error to `failed`; the answer of a lookup given up is dropped.
void OnQueryLookup(platform::HWND dialog, QueryConnection& q, platform::WPARAM wParam, platform::LPARAM lParam,
                   const QuerySteps& steps);
// The socket event message: runs the step of its event. An event of a socket
// the query no longer holds (a late one of an abandoned attempt) is taken and
// dropped; an event without a step is left unhandled (FALSE).
platform::INT_PTR OnQuerySocketEvent(platform::HWND dialog, const QueryConnection& q, platform::WPARAM wParam,
                                     platform::LPARAM lParam, const QuerySteps& steps);
// Starts the connection to `address` and `port` with the status
// kConnecting, or hands a refusal to `failed`.
void ConnectQuery(platform::HWND dialog, QueryConnection& q, std::uint32_t address, std::uint16_t port,
                  void (*failed)(platform::HWND dialog, int error));

// The first address of a host entry a lookup filled in (network order),
// INADDR_NONE when it holds none.
std::uint32_t FirstAddress(const platform::HostEntryBuffer& entry);
inline std::uint32_t FirstAddress(const QueryConnection& q) { return FirstAddress(q.entry); }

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
