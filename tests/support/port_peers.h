// SPDX-License-Identifier: GPL-3.0-or-later
// Plain POSIX peers for the port tools' tests: clients that connect or send
// datagrams as another program would, and sockets that hold a port. Kept in
// a file of their own, as the system's socket names clash with the
// platform's.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace tavrix_test {

// How a TCP connection to address:port went.
enum class ConnectOutcome {
    ClosedByPeer,  // accepted, then closed by the other side with nothing sent
    DataOrOpen,    // accepted, but data came or it stayed open past the deadline
    Refused,
    Failed,
};
// `from` is the client's own address ("" for the system's choice); both
// addresses IPv4 or both IPv6.
ConnectOutcome ConnectAndWatch(const std::string& address, std::uint16_t port, const std::string& from = "",
                               std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Sends one datagram from `fromPort` (0: an ephemeral port) of `from` ("" for any).
bool SendDatagram(const std::string& to, std::uint16_t port, std::string_view bytes, const std::string& from = "",
                  std::uint16_t fromPort = 0);

// A DNS server on address:53 that answers every A query with `answer`, but
// only once Release() was called: a lookup can be caught while under way.
class HeldDnsServer {
public:
    HeldDnsServer(const std::string& address, const std::string& answer);
    ~HeldDnsServer();
    HeldDnsServer(const HeldDnsServer&) = delete;
    HeldDnsServer& operator=(const HeldDnsServer&) = delete;
    bool Listening() const { return fd_ >= 0; }
    int Queries() const { return queries_.load(); }
    void Release() { released_ = true; }

private:
    int fd_ = -1;
    std::uint32_t answer_ = 0;
    std::atomic<int> queries_{0};
    std::atomic<bool> released_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A local client on a thread of its own that makes `count` TCP connections
// (each closed at once) or sends `count` datagrams, every other one garbage,
// as fast as it can.
class Flood {
public:
    Flood(const std::string& address, std::uint16_t port, bool udp, int count);
    ~Flood();
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;
    int Sent() const { return sent_.load(); }
    bool Finished() const { return finished_.load(); }

private:
    std::atomic<int> sent_{0};
    std::atomic<bool> finished_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Holds a port the way another program does: a TCP listener or a bound UDP socket.
class PortHolder {
public:
    PortHolder(const std::string& address, std::uint16_t port, bool udp);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    bool Holding() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Lowers the process's limit of open descriptors so that the next descriptor
// it asks for is refused; raised again with the object.
class DescriptorLimit {
public:
    DescriptorLimit();
    ~DescriptorLimit();
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    void Lift();

private:
    unsigned long soft_ = 0;
    bool lowered_ = false;
};

// A connected client made before the limit is lowered.
class PreparedClient {
public:
    PreparedClient();
    ~PreparedClient();
    PreparedClient(const PreparedClient&) = delete;
    PreparedClient& operator=(const PreparedClient&) = delete;
    // Starts the connection; the handshake completes in the kernel.
    bool Connect(const std::string& address, std::uint16_t port);

private:
    int fd_ = -1;
};

}  // namespace tavrix_test
