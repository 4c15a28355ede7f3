// SPDX-License-Identifier: GPL-3.0-or-later
// DNS servers of a test's own that answer badly or not at all, for tests of
// lookups that take their time and fail.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace tavrix_test {

// A DNS server that hears every query and never answers as a resolver may:
// nothing at all; garbage that matches no query; a reply that claims answers
// it does not hold; one truncated (so the client asks again over TCP, where
// nobody listens); one far too large for a host entry; or a flood of
// datagrams that are no reply, and nothing else.
class HostileResolver {
public:
    enum class Answer { Silent, Garbage, ClaimsMissingAnswers, Truncated, Huge, Flood };
    // Listens on UDP port 53 of `address` (root, in a namespace of the test's).
    HostileResolver(const std::string& address, Answer answer);
    ~HostileResolver();
    HostileResolver(const HostileResolver&) = delete;
    HostileResolver& operator=(const HostileResolver&) = delete;
    bool Listening() const { return fd_ >= 0; }
    // The queries heard so far.
    int Queries() const { return queries_; }

private:
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> queries_{0};
    std::thread thread_;
};

// One that hears queries and answers none: for tests of a lookup that takes
// its time and fails.
class SilentResolver : public HostileResolver {
public:
    explicit SilentResolver(const std::string& address) : HostileResolver(address, Answer::Silent) {}
};

}  // namespace tavrix_test
