// SPDX-License-Identifier: GPL-3.0-or-later
// A UDP server on a loopback address of the test's own: it answers each
// datagram with the datagrams queued for it (none queued: it stays silent),
// after a chosen delay, and keeps every datagram it received.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrix_test {

class ScriptedDatagramServer {
public:
    struct Answer {
        std::vector<std::string> datagrams;
        std::chrono::milliseconds delay{0};
    };
    ScriptedDatagramServer(const std::string& address, std::uint16_t port);
    ~ScriptedDatagramServer();
    ScriptedDatagramServer(const ScriptedDatagramServer&) = delete;
    ScriptedDatagramServer& operator=(const ScriptedDatagramServer&) = delete;

    bool Bound() const { return bound_; }
    // The answer to the next datagram that has none yet.
    void Queue(Answer answer);
    std::vector<std::string> Received() const;
    // When each of them arrived.
    std::vector<std::chrono::steady_clock::time_point> Arrivals() const;
    // Whence each of them came: the sender's address and port.
    struct Sender {
        std::string address;
        std::uint16_t port = 0;
    };
    std::vector<Sender> Senders() const;

private:
    void run();
    int fd_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::deque<Answer> answers_;
    std::vector<std::string> received_;
    std::vector<std::chrono::steady_clock::time_point> arrivals_;
    std::vector<Sender> senders_;
    std::thread thread_;
};

}  // namespace tavrix_test
