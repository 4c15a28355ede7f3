// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for Speed Check: the same exchange with nothing around it.
//   tavrix_raw_pair send ADDRESS PORT
//       listens and streams 64,000-byte blocks of "*" to each client in turn,
//       waiting for the socket to be writable between sends;
//   tavrix_raw_pair read ADDRESS PORT SECONDS [MB_PER_SECOND]
//       reads with a 64,000-byte buffer for SECONDS, at most at the given
//       pace, and prints "MB/s" (10^6 bytes) of what arrived.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr int kBlock = 64000;
using Clock = std::chrono::steady_clock;

::sockaddr_in addressOf(const char* address, int port) {
    ::sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

int send(const char* address, int port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const ::sockaddr_in at = addressOf(address, port);
    if (::bind(listener, reinterpret_cast<const ::sockaddr*>(&at), sizeof at) != 0 || ::listen(listener, 5) != 0) {
        std::perror("bind");
        return 1;
    }
    static char block[kBlock];
    std::memset(block, '*', sizeof block);
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        for (;;) {
            ::pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, -1);
            if (p.revents & (POLLERR | POLLHUP)) break;
            if (::send(fd, block, kBlock, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) break;
        }
        ::close(fd);
    }
}

int read(const char* address, int port, double seconds, double mbPerSecond) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const ::sockaddr_in to = addressOf(address, port);
    if (::connect(fd, reinterpret_cast<const ::sockaddr*>(&to), sizeof to) != 0) {
        std::perror("connect");
        return 1;
    }
    static char buffer[kBlock];
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const std::size_t piece = mbPerSecond > 0 ? static_cast<std::size_t>(mbPerSecond * 1e6 / 200) : kBlock;
    std::uint64_t total = 0;
    while (Clock::now() < end) {
        const ssize_t n = ::recv(fd, buffer, std::min<std::size_t>(piece, kBlock), 0);
        if (n <= 0) break;
        total += static_cast<std::uint64_t>(n);
        if (mbPerSecond > 0)
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(static_cast<double>(total) / (mbPerSecond * 1e6))));
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%.1f\n", static_cast<double>(total) / 1e6 / elapsed);
    ::close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "send" && argc == 4) return send(argv[2], std::atoi(argv[3]));
    if (mode == "read" && (argc == 5 || argc == 6))
        return read(argv[2], std::atoi(argv[3]), std::atof(argv[4]), argc == 6 ? std::atof(argv[5]) : 0);
    std::fprintf(stderr, "usage: %s send ADDRESS PORT | read ADDRESS PORT SECONDS [MB_PER_SECOND]\n", argv[0]);
    return 2;
}
