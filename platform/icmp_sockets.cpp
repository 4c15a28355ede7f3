// SPDX-License-Identifier: GPL-3.0-or-later
// The echo service's sockets over Linux: opening them, the handles, and
// sending one echo and waiting for its answer. What goes on the wire and how
// an answer is read is icmp_wire.cpp's.
//
// Two kinds of socket can carry it. A datagram ICMP socket ("ping socket")
// needs no privilege where net.ipv4.ping_group_range admits the caller's
// group: the kernel then picks the echo identifier, hands this socket only the
// replies that carry it, and reports the routers' time-exceeded and
// unreachable messages about our requests through the error queue
// (IP_RECVERR). Otherwise a raw ICMP socket (root or CAP_NET_RAW) sees every
// ICMP message that reaches the host; this side then filters by type, and
// matches replies and reports by an identifier of its own choosing plus the
// sequence number, so other pings in this process or another are ignored.
//
// Where the program may open neither (a normal user on a system whose
// ping_group_range admits nobody, as Debian's does), the privileged helper
// sends the echoes: each handle then starts a helper of its own, which sends
// only echo requests of its own making, no faster than its pace, and passes
// back only the answers to them (probe/).
//
// Each handle owns one socket (or helper) and an event that IcmpCloseHandle
// signals, so a thread blocked in IcmpSendEcho wakes as soon as its handle is
// closed.

#include <fcntl.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <vector>

#include "platform/detail/icmp_service.h"
#include "platform/detail/icmp_wire.h"
#include "platform/detail/observed.h"
#include "platform/icmp.h"
#include "platform/probe_helper.h"
#include "platform/testing.h"
#include "probe/answer.h"
#include "probe/request.h"

namespace platform {
namespace {

using namespace detail;
using Clock = EchoClock;
using testing::IcmpSocketKind;
using Request = detail::EchoRequest;
using Answer = detail::EchoAnswer;

struct Echo {
    int fd = -1;
    int wake = -1;  // eventfd: readable once the handle is closed
    IcmpSocketKind kind = IcmpSocketKind::None;
    bool v6 = false;  // an ICMPv6 handle (Icmp6CreateFile)
    std::uint16_t id = 0;  // raw sockets only: on a datagram socket the kernel sets it
    bool holdsId = false;  // id is registered in Service::rawIds
    std::mutex sendMutex;  // one request at a time per handle
    std::uint16_t nextSequence = 0;
    // The helper that sends this handle's echoes, and when it last answered
    // (guarded by sendMutex).
    std::unique_ptr<detail::ProbeHelper> helper;
    std::optional<Clock::time_point> lastAnswer;
    ~Echo();
};

struct Service {
    std::mutex mutex;
    std::map<HANDLE, std::shared_ptr<Echo>> open;
    HANDLE next = 0x6000;
    bool allowDatagram = true;
    bool allowRaw = true;
    std::set<std::uint16_t> rawIds;  // identifiers held by this process's raw sockets
    std::mt19937 random{std::random_device{}()};
};

// Never destroyed: a worker may still close its handle while the process exits.
Service& echoService() {
    static auto* s = new Service;
    return *s;
}

Echo::~Echo() {
    if (fd >= 0) ::close(fd);
    if (wake >= 0) ::close(wake);
    if (holdsId) {
        std::lock_guard lock(echoService().mutex);
        echoService().rawIds.erase(id);
    }
}

int openDatagram() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) return -1;
    const int on = 1;
    // Time-exceeded and unreachable reports arrive on the error queue only
    // when asked for; the answer's TTL comes with each reply.
    if (::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0 ||
        ::setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int openRaw() {
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) return -1;
    // Only the messages that can answer an echo request reach the socket (the
    // filter's set bits are the types dropped); echo requests looping back
    // from this host, and everything else, stay out.
    icmp_filter filter{};
    filter.data = ~((1u << kEchoReply) | (1u << kUnreachable) | (1u << kTimeExceeded) | (1u << kParameterProblem));
    const int on = 1;
    if (::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int openDatagram6() {
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    if (fd < 0) return -1;
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on) != 0 ||
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int openRaw6() {
    const int fd = ::socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    if (fd < 0) return -1;
    // As for IPv4: only what can answer an echo request reaches the socket.
    icmp6_filter filter;
    ICMP6_FILTER_SETBLOCKALL(&filter);
    for (const std::uint8_t type : {kEchoReply6, kUnreachable6, kPacketTooBig6, kTimeExceeded6, kParameterProblem6})
        ICMP6_FILTER_SETPASS(type, &filter);
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter) != 0 ||
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

DWORD statusOfSendError(int err) {
    switch (err) {
    case ENETUNREACH: return IP_DEST_NET_UNREACHABLE;
    case EHOSTUNREACH: return IP_DEST_HOST_UNREACHABLE;
    case EMSGSIZE: return IP_PACKET_TOO_BIG;
    default: return IP_GENERAL_FAILURE;
    }
}

// The moment a message is read, on both clocks.
struct ReadTime {
    Clock::time_point monotonic;
    timespec wall{};
    static ReadTime now() {
        ReadTime t;
        t.monotonic = Clock::now();
        ::clock_gettime(CLOCK_REALTIME, &t.wall);
        return t;
    }
};

// Reads one message; false when there was none (or it was no use).
bool receive(Echo& echo, const Request& request, std::uint8_t* buf, std::size_t size, Answer& answer) {
    sockaddr_storage from{};
    iovec iov{buf, size};
    alignas(cmsghdr) std::uint8_t control[256];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(echo.fd, &msg, MSG_DONTWAIT);
    if (n < 0) return false;  // a pending report's error: the error queue has it
    const ReadTime read = ReadTime::now();
    const bool raw = echo.kind == IcmpSocketKind::Raw;
    answer = echo.v6 ? detail::ParseEchoAnswer6(raw, buf, static_cast<std::size_t>(n), msg, request)
                     : detail::ParseEchoAnswer(raw, buf, static_cast<std::size_t>(n), msg, request);
    if (!answer.matched) return false;
    answer.read = read.monotonic;
    answer.queued = detail::WaitedSince(msg, read.wall);
    return true;
}

// Reads one report from a datagram socket's error queue.
bool receiveReport(Echo& echo, const Request& request, std::uint8_t* buf, std::size_t size, Answer& answer,
                   bool& queueEmpty) {
    sockaddr_storage target{};
    iovec iov{buf, size};
    alignas(cmsghdr) std::uint8_t control[512];
    msghdr msg{};
    msg.msg_name = &target;
    msg.msg_namelen = sizeof target;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(echo.fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (n < 0) {
        queueEmpty = true;
        return false;
    }
    const ReadTime read = ReadTime::now();
    answer = echo.v6 ? detail::ParseEchoReport6(buf, static_cast<std::size_t>(n), msg, request)
                     : detail::ParseEchoReport(buf, static_cast<std::size_t>(n), msg, request);
    if (!answer.matched) return false;
    answer.read = read.monotonic;
    answer.queued = detail::WaitedSince(msg, read.wall);
    return true;
}

// Throws away what an earlier, timed-out request left behind.
void drain(Echo& echo) {
    std::array<std::uint8_t, 2048> buf;
    while (::recv(echo.fd, buf.data(), buf.size(), MSG_DONTWAIT) >= 0) {
    }
    if (echo.kind == IcmpSocketKind::Datagram) {
        while (::recv(echo.fd, buf.data(), buf.size(), MSG_ERRQUEUE | MSG_DONTWAIT) >= 0) {
        }
    }
}

void clearPendingError(Echo& echo) {
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(echo.fd, SOL_SOCKET, SO_ERROR, &err, &len);
}

// Applies the per-request options; false when the system refuses them.
bool applyOptions(Echo& echo, const IP_OPTION_INFORMATION* options) {
    const int ttl = options && options->Ttl ? options->Ttl : -1;  // -1: the system's default
    const int tos = options ? options->Tos : 0;
    if (echo.v6) {
        // The hop limit, the traffic class, and whether the packet may be cut
        // into fragments on the way (IPv6 routers never cut it).
        const int dontFragment = options && (options->Flags & IP_FLAG_DF) ? 1 : 0;
        return ::setsockopt(echo.fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl) == 0 &&
               ::setsockopt(echo.fd, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos) == 0 &&
               ::setsockopt(echo.fd, IPPROTO_IPV6, IPV6_DONTFRAG, &dontFragment, sizeof dontFragment) == 0;
    }
    const int pmtu = options && (options->Flags & IP_FLAG_DF) ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    return ::setsockopt(echo.fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) == 0 &&
           ::setsockopt(echo.fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) == 0 &&
           ::setsockopt(echo.fd, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu) == 0;
}

std::shared_ptr<Echo> find(HANDLE handle) {
    std::lock_guard lock(echoService().mutex);
    const auto it = echoService().open.find(handle);
    return it == echoService().open.end() ? nullptr : it->second;
}

// Milliseconds, rounded to the nearest: the clock is far finer than the field.
DWORD milliseconds(Clock::duration d) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    return static_cast<DWORD>(us <= 0 ? 0 : (us + 500) / 1000);
}

// Sends the request with its options, after dropping what an earlier,
// timed-out request left behind.
DWORD sendRequest(Echo& echo, const Request& request, const std::vector<std::uint8_t>& packet,
                  const IP_OPTION_INFORMATION* options) {
    drain(echo);
    if (!applyOptions(echo, options)) return IP_BAD_REQ;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = request.destination;
    ::sockaddr_in6 to6{};
    to6.sin6_family = AF_INET6;
    std::memcpy(&to6.sin6_addr, request.destination6.data(), 16);
    const auto* address = request.v6 ? reinterpret_cast<const sockaddr*>(&to6) : reinterpret_cast<const sockaddr*>(&to);
    const socklen_t length = request.v6 ? sizeof to6 : sizeof to;
    if (::sendto(echo.fd, packet.data(), packet.size(), 0, address, length) < 0) return statusOfSendError(errno);
    return IP_SUCCESS;
}

// Waits for the reply or a report about the request, until the deadline or
// until the handle is closed; IP_SUCCESS with `answer` filled when one came.
DWORD awaitAnswer(Echo& echo, const Request& request, Clock::time_point deadline, std::vector<std::uint8_t>& buf,
                  Answer& answer) {
    for (;;) {
        const Clock::duration left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return IP_REQ_TIMED_OUT;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec wait{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        pollfd fds[2] = {{echo.fd, POLLIN, 0}, {echo.wake, POLLIN, 0}};
        const int ready = ::ppoll(fds, 2, &wait, nullptr);
        if (ready < 0 && errno != EINTR) return IP_GENERAL_FAILURE;
        if (fds[1].revents) return IP_REQ_TIMED_OUT;  // the handle was closed

        bool found = false;
        if (fds[0].revents & POLLERR) {
            bool queueEmpty = false;
            if (echo.kind == IcmpSocketKind::Datagram)
                found = receiveReport(echo, request, buf.data(), buf.size(), answer, queueEmpty);
            if (!found && (queueEmpty || echo.kind == IcmpSocketKind::Raw)) clearPendingError(echo);
        }
        if (!found && (fds[0].revents & POLLIN)) found = receive(echo, request, buf.data(), buf.size(), answer);
        if (found) return IP_SUCCESS;
    }
}

// What one echo came to, for either family's reply record.
struct Result {
    DWORD status = IP_SUCCESS;
    bool heard = false;    // a packet answered: who, when and with which TTL are known
    bool isReply = false;  // it was the echo reply
    IPAddr from = 0;
    Address6 from6{};
    DWORD roundTrip = 0;
    int ttl = 0;
    std::size_t copied = 0;  // echoed bytes stored after the record
};

Result failed(DWORD status) {
    Result r;
    r.status = status;
    return r;
}

// The result from the answer: an echo reply's data are cut to the room
// after the record.
Result resultOf(const Answer& answer, Clock::time_point sent, std::span<std::uint8_t> data) {
    Result r;
    const Clock::duration elapsed = answer.read - sent;
    r.heard = true;
    r.from = answer.from;
    r.from6 = answer.from6;
    r.status = answer.status;
    // A wall clock set back or forth meanwhile can only shorten the wait
    // to none or to all of the round trip.
    r.roundTrip = milliseconds(elapsed - std::min(answer.queued, elapsed));
    r.ttl = answer.ttl;
    if (!answer.isReply) return r;
    r.isReply = true;
    r.copied = std::min(answer.dataSize, data.size());
    if (r.copied) std::memcpy(data.data(), answer.data, r.copied);
    return r;
}

// ---- Echoes through the privileged helper -----------------------------------------

// How long past the time-out the helper's answer may still come: the helper
// is a process of its own, which a busy machine may be slow to run.
constexpr auto kHelperGrace = std::chrono::seconds(3);
// How long the helper may take to start and greet.
constexpr auto kHelperStart = std::chrono::seconds(5);

DWORD statusOf(probe::Outcome outcome) {
    using probe::Outcome;
    switch (outcome) {
    case Outcome::Reply: return IP_SUCCESS;
    case Outcome::TtlExpired: return IP_TTL_EXPIRED_TRANSIT;
    case Outcome::ReassemblyExpired: return IP_TTL_EXPIRED_REASSEM;
    case Outcome::NetUnreachable: return IP_DEST_NET_UNREACHABLE;
    case Outcome::HostUnreachable: return IP_DEST_HOST_UNREACHABLE;
    case Outcome::ProtocolUnreachable: return IP_DEST_PROT_UNREACHABLE;
    case Outcome::PortUnreachable: return IP_DEST_PORT_UNREACHABLE;
    case Outcome::PacketTooBig: return IP_PACKET_TOO_BIG;
    case Outcome::BadRoute: return IP_BAD_ROUTE;
    case Outcome::ParameterProblem: return IP_PARAM_PROBLEM;
    case Outcome::Timeout: return IP_REQ_TIMED_OUT;
    case Outcome::Failure: break;
    }
    return IP_GENERAL_FAILURE;
}

// Waits until the helper's pace allows the next probe, counted from its last
// answer (which came after its last probe went out), so the helper never has
// to refuse one; false when the handle is closed meanwhile.
bool awaitPace(const Echo& echo) {
    if (!echo.lastAnswer) return true;
    const Clock::time_point allowed = *echo.lastAnswer + std::chrono::milliseconds(probe::kPaceMs);
    for (;;) {
        const Clock::duration left = allowed - Clock::now();
        if (left <= Clock::duration::zero()) return true;
        pollfd wake{echo.wake, POLLIN, 0};
        if (::poll(&wake, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count())) > 0)
            return false;
    }
}

// One echo through the helper. The helper makes its request's data itself,
// the tools' bytes, and holds the time-out to the longest a tool uses; a
// request it could not send as asked is refused here.
Result echoThroughHelper(Echo& echo, const Request& to, const std::uint8_t* data, WORD size,
                         const IP_OPTION_INFORMATION* options, DWORD timeout, std::span<std::uint8_t> replyData) {
    if (!echo.helper) return failed(IP_GENERAL_FAILURE);  // it stopped answering before
    probe::EchoRequest request;
    request.address = to.destination;
    request.v6 = to.v6;
    request.address6 = to.destination6;
    if (size > probe::kMaxDataSize || !std::all_of(data, data + size, [](std::uint8_t b) { return b == probe::kDataByte; }) ||
        !(to.v6 ? probe::MayProbe6(request.address6) : probe::MayProbe(request.address)))
        return failed(IP_BAD_REQ);
    // Closed while waiting: it ends as a wait for an answer does.
    if (!awaitPace(echo)) return failed(IP_REQ_TIMED_OUT);
    request.ttl = options ? options->Ttl : 0;
    request.size = size;
    request.timeoutMs = std::clamp<DWORD>(timeout, 1, probe::kMaxTimeoutMs);
    request.tos = options ? options->Tos : 0;
    request.dontFragment = options && (options->Flags & IP_FLAG_DF);

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(request.timeoutMs) + kHelperGrace;
    std::string line;
    probe::EchoAnswer answer;
    auto read = detail::ProbeHelper::Read::Gone;
    if (echo.helper->Send(probe::FormatEchoRequest(request))) read = echo.helper->ReadLine(line, deadline, echo.wake);
    if (read == detail::ProbeHelper::Read::Woken) return failed(IP_REQ_TIMED_OUT);
    if (read != detail::ProbeHelper::Read::Line || !probe::ParseEchoAnswer(line, answer) ||
        (answer.heard && answer.fromV6 != to.v6)) {
        // A helper that is gone, late or out of step answers nothing more:
        // a late answer must never be taken for the next request's.
        if (read != detail::ProbeHelper::Read::Line) echo.helper.reset();
        return failed(IP_GENERAL_FAILURE);
    }
    echo.lastAnswer = Clock::now();
    Result r = failed(statusOf(answer.outcome));
    if (answer.heard) {
        r.heard = true;
        r.from = answer.from;
        r.from6 = answer.from6;
        r.roundTrip = (answer.timeUs + 500) / 1000;
        r.ttl = static_cast<int>(answer.ttl);
    }
    if (r.status != IP_SUCCESS) return r;
    if (answer.size != size) return failed(IP_GENERAL_FAILURE);
    // The helper passed the reply on because its data were the request's.
    r.isReply = true;
    r.copied = std::min<std::size_t>(size, replyData.size());
    std::fill_n(replyData.data(), r.copied, probe::kDataByte);
    return r;
}

// Opens a handle of either family: its socket, or else its helper.
HANDLE createHandle(bool v6) {
    auto echo = std::make_shared<Echo>();
    echo->v6 = v6;
    bool datagram = false, raw = false;
    {
        std::lock_guard lock(echoService().mutex);
        datagram = echoService().allowDatagram;
        raw = echoService().allowRaw;
    }
    if (datagram) {
        echo->fd = v6 ? openDatagram6() : openDatagram();
        if (echo->fd >= 0) echo->kind = IcmpSocketKind::Datagram;
    }
    if (echo->fd < 0 && raw) {
        echo->fd = v6 ? openRaw6() : openRaw();
        if (echo->fd >= 0) echo->kind = IcmpSocketKind::Raw;
    }
    if (echo->fd < 0) {
        auto helper = detail::ProbeHelper::Start(Clock::now() + kHelperStart);
        if (!helper || !helper->Offers(v6 ? "echo6" : "echo")) return INVALID_HANDLE_VALUE;
        echo->helper = std::move(helper);
        echo->kind = IcmpSocketKind::Helper;
    }
    echo->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (echo->wake < 0) return INVALID_HANDLE_VALUE;

    std::lock_guard lock(echoService().mutex);
    echo->nextSequence = static_cast<std::uint16_t>(echoService().random());
    if (echo->kind == IcmpSocketKind::Raw) {
        // A random identifier keeps two copies of the program apart; within
        // this process each raw handle holds a different one.
        if (echoService().rawIds.size() >= 0xFFFF) return INVALID_HANDLE_VALUE;
        do echo->id = static_cast<std::uint16_t>(echoService().random());
        while (!echoService().rawIds.insert(echo->id).second);
        echo->holdsId = true;
    }
    const HANDLE handle = ++echoService().next;
    echoService().open[handle] = std::move(echo);
    return handle;
}

// One echo on a handle of the request's family; a request the handle cannot
// carry fails with the status that says why.
Result echoOnce(HANDLE handle, Request request, void* requestData, WORD requestSize,
                const IP_OPTION_INFORMATION* options, DWORD timeout, std::span<std::uint8_t> replyData) {
    const std::shared_ptr<Echo> echo = find(handle);
    if (!echo || echo->v6 != request.v6) return failed(IP_GENERAL_FAILURE);
    if (requestSize && !requestData) return failed(IP_BAD_REQ);
    if (requestSize > kMaxPayload) return failed(IP_PACKET_TOO_BIG);

    std::lock_guard sending(echo->sendMutex);
    const auto* data = static_cast<const std::uint8_t*>(requestData);
    if (echo->kind == IcmpSocketKind::Helper)
        return echoThroughHelper(*echo, request, data, requestSize, options, timeout, replyData);
    request.id = echo->id;
    request.sequence = echo->nextSequence++;
    const std::vector<std::uint8_t> packet = EchoRequestPacket(request, std::span(data, requestSize));
    const Clock::time_point sent = Clock::now();
    DWORD status = sendRequest(*echo, request, packet, options);
    Answer answer;
    std::vector<std::uint8_t> buf(kMaxPayload + 60 + kIcmpHeader);
    if (status == IP_SUCCESS) status = awaitAnswer(*echo, request, sent + std::chrono::milliseconds(timeout), buf, answer);
    if (status != IP_SUCCESS) return failed(status);
    return resultOf(answer, sent, replyData);
}

}  // namespace

HANDLE IcmpCreateFile() { return createHandle(false); }

HANDLE Icmp6CreateFile() { return createHandle(true); }

BOOL IcmpCloseHandle(HANDLE handle) {
    std::shared_ptr<Echo> echo;
    {
        std::lock_guard lock(echoService().mutex);
        const auto it = echoService().open.find(handle);
        if (it == echoService().open.end()) return FALSE;
        echo = std::move(it->second);
        echoService().open.erase(it);
    }
    // A sender still waiting holds its own reference; the socket closes when
    // it lets go.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(echo->wake, &one, sizeof one);
    return TRUE;
}

DWORD IcmpSendEcho(HANDLE handle, IPAddr destination, void* requestData, WORD requestSize,
                   IP_OPTION_INFORMATION* options, void* replyBuffer, DWORD replySize, DWORD timeout) {
    if (!replyBuffer || replySize < sizeof(ICMP_ECHO_REPLY)) return 0;
    auto* reply = static_cast<ICMP_ECHO_REPLY*>(replyBuffer);
    const std::span<std::uint8_t> replyData(static_cast<std::uint8_t*>(replyBuffer) + sizeof(ICMP_ECHO_REPLY),
                                            replySize - sizeof(ICMP_ECHO_REPLY));
    *reply = ICMP_ECHO_REPLY{};
    reply->Data = replyData.data();
    Request request;
    request.destination = destination;
    const Result r = echoOnce(handle, request, requestData, requestSize, options, timeout, replyData);
    reply->Status = r.status;
    if (r.heard) {
        reply->Address = r.from;
        reply->RoundTripTime = r.roundTrip;
        reply->Options.Ttl = static_cast<BYTE>(r.ttl);
    }
    if (!r.isReply) return 0;
    reply->DataSize = static_cast<WORD>(r.copied);
    return 1;
}

DWORD detail::SendEcho6(HANDLE handle, const Address6& destination, void* requestData, WORD requestSize,
                        IP_OPTION_INFORMATION* options, void* replyBuffer, DWORD replySize, DWORD timeout) {
    if (!replyBuffer || replySize < sizeof(ICMPV6_ECHO_REPLY)) return 0;
    auto* reply = static_cast<ICMPV6_ECHO_REPLY*>(replyBuffer);
    const std::span<std::uint8_t> replyData(static_cast<std::uint8_t*>(replyBuffer) + sizeof(ICMPV6_ECHO_REPLY),
                                            replySize - sizeof(ICMPV6_ECHO_REPLY));
    *reply = ICMPV6_ECHO_REPLY{};
    Request request;
    request.v6 = true;
    request.destination6 = destination;
    const Result r = echoOnce(handle, request, requestData, requestSize, options, timeout, replyData);
    reply->Status = r.status;
    if (r.heard) {
        std::memcpy(reply->Address.sin6_addr, r.from6.data(), 16);
        reply->RoundTripTime = r.roundTrip;
    }
    return r.isReply ? 1 : 0;
}

namespace testing {

void SetIcmpSocketsAllowed(bool datagram, bool raw) {
    std::lock_guard lock(echoService().mutex);
    echoService().allowDatagram = datagram;
    echoService().allowRaw = raw;
}

IcmpSocketKind IcmpSocketOf(HANDLE handle) {
    const std::shared_ptr<Echo> echo = find(handle);
    return echo ? echo->kind : IcmpSocketKind::None;
}

void ResetIcmp() {
    SetIcmpSocketsAllowed(true, true);
    SetProbeHelper("");
    detail::resetLibraries();
}

}  // namespace testing
}  // namespace platform
