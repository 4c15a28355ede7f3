// A DNS server that hears queries and answers none: for tests of a lookup
// that takes its time and fails.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace tavrix_test {

class SilentResolver {
public:
    // Listens on UDP port 53 of `address` (root, in a namespace of the test's).
    explicit SilentResolver(const std::string& address);
    ~SilentResolver();
    SilentResolver(const SilentResolver&) = delete;
    SilentResolver& operator=(const SilentResolver&) = delete;
    bool Listening() const { return fd_ >= 0; }
    // The queries heard so far.
    int Queries() const { return queries_; }

private:
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> queries_{0};
    std::thread thread_;
};

// A DNS server that answers every query, but never as a resolver may:
// garbage that matches no query; a reply that claims answers it does not
// hold; one truncated (so the client asks again over TCP, where nobody
// listens); one far too large for a host entry; or a flood of datagrams that
// are no reply, and nothing else.
class HostileResolver {
public:
    enum class Answer { Garbage, ClaimsMissingAnswers, Truncated, Huge, Flood };
    // Listens on UDP port 53 of `address` (root, in a namespace of the test's).
    HostileResolver(const std::string& address, Answer answer);
    ~HostileResolver();
    HostileResolver(const HostileResolver&) = delete;
    HostileResolver& operator=(const HostileResolver&) = delete;
    bool Listening() const { return fd_ >= 0; }
    int Queries() const { return queries_; }

private:
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> queries_{0};
    std::thread thread_;
};

}  // namespace tavrix_test
