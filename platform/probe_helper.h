// SPDX-License-Identifier: GPL-3.0-or-later
// The privileged helper (probe/) as the platform starts it and speaks with
// it: one helper process per job (an echo handle, one listening socket), on a
// socket pair that is the helper's standard input and output. Closing the
// pair ends the helper.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::detail {

// Where a program in the folder `programDir` looks for its helper, in this
// order: below it in probe/ and beside it (a build tree), then the package's
// private folder as seen from the installed program's folder.
std::vector<std::string> ProbeHelperPlaces(const std::string& programDir);

class ProbeHelper {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the helper this program uses and reads its greeting; nullptr
    // when there is none, or it does not start or greet by `deadline`.
    static std::unique_ptr<ProbeHelper> Start(Clock::time_point deadline);
    ~ProbeHelper();
    ProbeHelper(const ProbeHelper&) = delete;
    ProbeHelper& operator=(const ProbeHelper&) = delete;

    // Whether its greeting offers `what` ("echo", "listen").
    bool Offers(const std::string& what) const;
    // Sends one request line (the line feed is added); false once it is gone.
    bool Send(const std::string& line);

    enum class Read { Line, Gone, TimedOut, Woken };
    // The next answer line, until `deadline` or until `wake` (an eventfd;
    // -1: none) becomes readable. A descriptor handed over with it goes to
    // `passed`, when given and still -1; any other is closed.
    Read ReadLine(std::string& line, Clock::time_point deadline, int wake = -1, int* passed = nullptr);

private:
    ProbeHelper(int fd, pid_t pid) : fd_(fd), pid_(pid) {}
    int fd_;
    pid_t pid_;
    std::string greeting_;
    std::string received_;  // bytes read past the last line
};

// Asks a helper of its own for the speed-check port's listening socket and
// checks that what it hands over is one. Returns its descriptor, or -1, with
// `inUse` set when the port was taken.
int SpeedListenerFromHelper(bool& inUse);

// A socket handle of our own (a SOCKET) for a stream socket the process was
// handed; the handle owns the descriptor from then on (socket_calls.cpp).
std::uintptr_t adoptStreamSocket(int fd);

}  // namespace platform::detail
