// SPDX-License-Identifier: GPL-3.0-or-later
// tavrix-probe: the small privileged helper that sends ICMP echo requests and
// opens the speed-check server's port for Tavrix, which itself never holds a
// privilege. It reads requests on its standard input and answers each with
// one line on its standard output, in the order asked; the README's "The
// privileged helper" and the manual page describe the lines. It ends at the
// end of its input, or as soon as nobody reads its answers.
//
// As it starts, it opens its raw ICMP and ICMPv6 sockets, then gives up every privilege
// but the one that binds the speed-check port, which goes too after the
// first request (see privileges.h).

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "probe/echo.h"
#include "probe/privileges.h"
#include "probe/request.h"

namespace {

// Descriptors 0 and 1 are the program's; a descriptor 2 that is closed gets
// /dev/null, so that nothing the helper opens later can take its number.
// Anything else it was handed is closed.
bool tidyDescriptors() {
    if (::fcntl(0, F_GETFD) < 0 || ::fcntl(1, F_GETFD) < 0) return false;
    if (::fcntl(2, F_GETFD) < 0 && ::open("/dev/null", O_RDWR) != 2) return false;
    ::close_range(3, ~0u, 0);
    return true;
}

void fatal(const char* why) {
    const std::string line = std::string("tavrix-probe: ") + why + "\n";
    [[maybe_unused]] const ssize_t n = ::write(2, line.data(), line.size());
    ::_exit(1);
}

// Writes a whole line to the output; false once nobody reads it.
bool answer(const std::string& text) {
    const std::string line = text + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::send(1, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) n = ::write(1, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Hands the listening socket over with its line; false when the output is
// no socket that can carry it.
bool pass(int socket) {
    static const char kLine[] = "listening\n";
    iovec iov{const_cast<char*>(kLine), sizeof kLine - 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &socket, sizeof socket);
    return ::sendmsg(1, &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(iov.iov_len);
}

// The speed-check port, TCP, on every local address of both families (one
// IPv6 socket that takes IPv4 too; IPv4 alone where the system has no IPv6),
// listening with the backlog the server uses. Returns the socket, or -1 with
// the refusal word.
int openSpeedPort(const char*& refusal) {
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int off = 0;
    const bool dual = fd >= 0 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0;
    if (fd >= 0 && !dual) ::close(fd);
    if (!dual) fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        refusal = "failed";
        return -1;
    }
    // As the program does itself: the connections it ended linger on the
    // port and must not keep a new listener from binding it.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(probe::kSpeedPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    sockaddr_in6 address6{};
    address6.sin6_family = AF_INET6;
    address6.sin6_port = htons(probe::kSpeedPort);
    address6.sin6_addr = in6addr_any;
    const auto* local = dual ? reinterpret_cast<const sockaddr*>(&address6) : reinterpret_cast<const sockaddr*>(&address);
    const socklen_t localLength = dual ? sizeof address6 : sizeof address;
    const bool raised = probe::RaiseBindService();
    const int bound = raised ? ::bind(fd, local, localLength) : -1;
    const int error = errno;
    if (!probe::DropAll()) fatal("cannot drop its privileges");
    if (bound != 0 || ::listen(fd, 5) != 0) {
        refusal = !raised ? "no-listen" : error == EADDRINUSE ? "in-use" : error == EACCES ? "denied" : "failed";
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Helper {
    probe::Prober prober;
    bool canListen = false;
    bool first = true;  // no request carried out yet

    // Carries out one request line; false once nobody reads the answers.
    bool handle(std::string_view line, bool tooLong) {
        probe::Request request;
        const char* refusal = tooLong ? "too-long" : probe::ParseRequest(line, request);
        const bool listenNow = first && canListen && !refusal && request.kind == probe::Request::Kind::Listen;
        // After its first request the helper holds no privilege at all.
        if (first && !listenNow && !probe::DropAll()) fatal("cannot drop its privileges");
        first = false;
        if (refusal) return answer(std::string("error ") + refusal);
        if (request.kind == probe::Request::Kind::Listen) {
            if (!listenNow) return answer("error no-listen");
            canListen = false;
            const int socket = openSpeedPort(refusal);
            if (socket < 0) return answer(std::string("error ") + refusal);
            const bool passed = pass(socket);
            ::close(socket);
            return passed || answer("error cannot-pass");
        }
        if (request.echo.v6 ? !prober.CanEcho6() : !prober.CanEcho()) return answer("error no-echo");
        if (prober.TooSoon()) return answer("error pace");
        bool readerGone = false;
        const probe::EchoAnswer echo = prober.Echo(request.echo, 1, readerGone);
        return !readerGone && answer(probe::FormatEchoAnswer(echo));
    }
};

}  // namespace

int main() {
    probe::Seal();
    if (!tidyDescriptors()) return 1;
    const int raw = probe::OpenEchoSocket();
    const int raw6 = probe::OpenEchoSocket6();
    bool canListen = false;
    if (!probe::KeepOnlyBindService(canListen)) fatal("cannot drop its privileges");

    Helper helper{probe::Prober(raw, raw6), canListen};
    std::string greeting = probe::kGreeting;
    if (helper.prober.CanEcho()) greeting += " echo";
    if (helper.prober.CanEcho6()) greeting += " echo6";
    if (canListen) greeting += " listen";
    if (!answer(greeting)) return 0;

    probe::LineReader reader;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(0, buf, sizeof buf);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        for (ssize_t i = 0; i < n; ++i)
            if (reader.Take(buf[i]) && !helper.handle(reader.Line(), reader.TooLong())) return 0;
    }
}
