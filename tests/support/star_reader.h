// SPDX-License-Identifier: GPL-3.0-or-later
// A client of a speed-check server on a thread of its own: it connects from a
// loopback address of the test's own, reads and checks that every byte is
// "*", at full speed or at a set pace, and notices when the server ends the
// connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace tavrix_test {

class StarReader {
public:
    // Connects from `from` (port chosen by the kernel) to server:port, over
    // IPv6 when the server's address is an IPv6 one.
    StarReader(const std::string& server, const std::string& from, std::uint16_t port = 19);
    ~StarReader();
    StarReader(const StarReader&) = delete;
    StarReader& operator=(const StarReader&) = delete;

    bool Connected() const { return connected_; }
    std::uint64_t Bytes() const { return bytes_; }
    // Every byte so far was "*".
    bool OnlyStars() const { return onlyStars_; }
    // The server ended the connection (end of data or reset).
    bool Ended() const { return ended_; }
    // Stops reading (the server's sends then block) or reads again.
    void Pause(bool paused) { paused_ = paused; }
    // Reads no faster than this many bytes per second (0: as fast as it can).
    void SetPace(std::uint64_t bytesPerSecond) { pace_ = bytesPerSecond; }
    // Closes the connection from this side.
    void Close();
    // Resets the connection from this side (RST), with unread bytes pending.
    void Reset();

private:
    void run();
    int fd_ = -1;
    std::atomic<bool> connected_{false};
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<bool> onlyStars_{true};
    std::atomic<bool> ended_{false};
    std::atomic<bool> paused_{false};
    std::atomic<std::uint64_t> pace_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace tavrix_test
