// SPDX-License-Identifier: GPL-3.0-or-later
// A TCP server on a loopback address of the test's own (IPv4, or IPv6 in a
// namespace of the test's), playing a script per connection on a thread of
// its own: it reads what the client sends, answers in chosen pieces, closes
// or resets. Every wait has a deadline.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavrix_test {

class ScriptedServer;

// One accepted connection, as the script sees it.
class Peer {
public:
    Peer(int fd, ScriptedServer& server, std::size_t index);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Sends all of `bytes`; false if the client went away.
    bool Send(std::string_view bytes);
    // Reads until what arrived on this connection contains `needle`; false
    // at the deadline or when the client closed first.
    bool ReadUntil(std::string_view needle, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads until the client closes; false at the deadline.
    bool ReadUntilClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Everything received on this connection so far.
    std::string Received() const;
    void Close();  // orderly: FIN after what was sent
    void Reset();  // abortive: RST
    int fd() const { return fd_; }

private:
    bool readSome(std::chrono::steady_clock::time_point deadline);
    int fd_;
    ScriptedServer& server_;
    std::size_t index_;
    std::string received_;  // this connection's bytes, read on the server's thread only
    bool eof_ = false;
};

class ScriptedServer {
public:
    using Script = std::function<void(Peer&)>;
    // Listens on address:port (IPv4 dotted, or IPv6 in its text) and plays `script` for each connection, one at
    // a time. Listening() is false when the address could not be bound (a low
    // port needs root or cap_net_bind_service).
    ScriptedServer(const std::string& address, std::uint16_t port, Script script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    bool Listening() const { return listenFd_ >= 0; }
    std::uint16_t Port() const { return port_; }
    // Bytes received on each connection so far, in order of arrival.
    std::vector<std::string> Received() const;
    // Waits until `n` connections have been accepted and their scripts have ended.
    bool WaitFinished(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    friend class Peer;
    void run();
    void record(std::size_t index, std::string_view bytes);
    // The script closes its connection: nothing may shut it down any more.
    void release();

    int listenFd_ = -1;
    int stopFd_ = -1;
    std::uint16_t port_ = 0;
    Script script_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> received_;
    std::size_t finished_ = 0;
    int activeFd_ = -1;  // the connection a script is playing on
    bool stopping_ = false;
    std::thread thread_;
};

// Scripts of hostile peers, for every tool that talks TCP. Each first reads
// what the client says up to `request` (nothing when it is empty), then
// misbehaves; none keeps the test waiting longer than its own few seconds.
namespace hostile {
using Script = ScriptedServer::Script;
// Sends the first part of a reply, lets the client take it, then resets the
// connection (RST).
Script ResetsAfter(std::string part, std::string request = "");
// Accepts and never sends a byte: holds the connection until the client
// closes it (or the server goes).
Script NeverSpeaks(std::string request = "");
// Sends `reply` one byte a second, then closes.
Script OneByteASecond(std::string reply, std::string request = "");
// Sends `block` over and over, as fast as the client takes it, for `time`
// (or until the client goes), then closes; `sent` counts the bytes that went.
Script Floods(std::string block, std::chrono::milliseconds time, std::atomic<std::uint64_t>& sent,
              std::string request = "");
// Sends `reply` (bytes no protocol allows, say) and closes.
Script Answers(std::string reply, std::string request = "");
}  // namespace hostile

// Connects to address:port from the test, for checking that a daemon is up.
bool WaitForListener(const std::string& address, std::uint16_t port,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Sends datagrams to address:port until one is answered, for checking that a
// datagram service is up.
bool WaitForDatagramAnswer(const std::string& address, std::uint16_t port,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace tavrix_test
