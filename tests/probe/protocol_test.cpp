// SPDX-License-Identifier: GPL-3.0-or-later
// The helper's protocol as both sides read it: which request lines it
// carries out and why it refuses the others, the answer lines the program
// accepts, and which packets the helper takes for answers to its probe.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdint>
#include <string>
#include <vector>

#include "probe/answer.h"
#include "probe/echo.h"
#include "probe/request.h"

using probe::EchoAnswer;
using probe::EchoRequest;
using probe::Outcome;
using probe::Request;

namespace {

std::uint32_t Address(const char* dotted) { return ::inet_addr(dotted); }

probe::Address6 Address6(const char* text) {
    probe::Address6 a{};
    EXPECT_EQ(::inet_pton(AF_INET6, text, a.data()), 1) << text;
    return a;
}

EchoRequest Echo6(const char* to, unsigned ttl = 0, unsigned size = 64, unsigned timeout = 5000, unsigned tos = 0,
                  bool df = false) {
    EchoRequest e{0, ttl, size, timeout, tos, df};
    e.v6 = true;
    e.address6 = Address6(to);
    return e;
}

EchoRequest Echo(const char* to, unsigned ttl = 0, unsigned size = 64, unsigned timeout = 5000, unsigned tos = 0,
                 bool df = false) {
    return EchoRequest{Address(to), ttl, size, timeout, tos, df};
}

}  // namespace

TEST(ProbeRequests, CarriesOutEchoesWithinItsLimitsAndTheSpeedPort) {
    struct Case {
        std::string line;
        EchoRequest echo;
    };
    const Case echoes[] = {
        {"echo 127.0.0.1", Echo("127.0.0.1")},
        {"echo 10.31.3.2 ttl 3 size 0 timeout 8000 tos 16 dont-fragment", Echo("10.31.3.2", 3, 0, 8000, 16, true)},
        {"  echo   10.0.0.1  ttl 255  ", Echo("10.0.0.1", 255)},
        {"echo 223.255.255.254 timeout 1\r", Echo("223.255.255.254", 0, 64, 1)},  // a line ended by CR LF
        {"echo 1.0.0.0 size 64 ttl 1", Echo("1.0.0.0", 1)},
        {"echo ::1", Echo6("::1")},
        {"echo fd31:3::2 ttl 2 timeout 8000 tos 184", Echo6("fd31:3::2", 2, 64, 8000, 184)},
        {"echo FD31:0003:0000:0000:0000:0000:0000:0002 size 0", Echo6("fd31:3::2", 0, 0)},  // any text form
        {"echo 2001:db8::10.31.3.2 dont-fragment", Echo6("2001:db8::a1f:302", 0, 64, 5000, 0, true)},
        {"echo fdff:ffff:ffff:ffff:ffff:ffff:ffff:fffe ttl 255 size 64 timeout 8000 tos 255 dont-fragment",
         Echo6("fdff:ffff:ffff:ffff:ffff:ffff:ffff:fffe", 255, 64, 8000, 255, true)},
    };
    for (const Case& c : echoes) {
        SCOPED_TRACE(c.line);
        Request r;
        EXPECT_EQ(probe::ParseRequest(c.line, r), nullptr);
        EXPECT_EQ(r.kind, Request::Kind::Echo);
        EXPECT_EQ(r.echo, c.echo);
        // The program's way of writing it asks for the same.
        Request again;
        EXPECT_EQ(probe::ParseRequest(probe::FormatEchoRequest(c.echo), again), nullptr);
        EXPECT_EQ(again.echo, c.echo);
    }
    Request listen;
    EXPECT_EQ(probe::ParseRequest("listen tcp 19", listen), nullptr);
    EXPECT_EQ(listen.kind, Request::Kind::Listen);
}

TEST(ProbeRequests, RefusesEveryOtherRequestWithItsReason) {
    struct Case {
        std::string line;
        const char* reason;
    };
    const Case cases[] = {
        {"", "unknown-request"},
        {"ping 127.0.0.1", "unknown-request"},
        {"timestamp 127.0.0.1", "unknown-request"},  // another ICMP type
        {"ECHO 127.0.0.1", "unknown-request"},
        {"echo", "bad-address"},
        {"echo localhost", "bad-address"},
        {"echo 127.0.0.01", "bad-address"},  // octal to inet_aton
        {"echo 127.1", "bad-address"},
        {"echo 0x7f.0.0.1", "bad-address"},
        {"echo 256.0.0.1", "bad-address"},
        {"echo 1.2.3.4.5", "bad-address"},
        {"echo 0.0.0.0", "bad-address"},          // this network
        {"echo 224.0.0.1", "bad-address"},        // every multicast host
        {"echo 239.255.255.250", "bad-address"},
        {"echo 240.0.0.1", "bad-address"},
        {"echo 255.255.255.255", "bad-address"},  // broadcast
        {"echo ::", "bad-address"},                // the unspecified address
        {"echo ff02::1", "bad-address"},           // every node on the link
        {"echo ff05::2", "bad-address"},
        {"echo ::ffff:127.0.0.1", "bad-address"},  // IPv4's, through the IPv6 socket
        {"echo fe80::1%lo", "bad-address"},        // no zones
        {"echo fd31::3::2", "bad-address"},
        {"echo fd31:3::2:", "bad-address"},
        {"echo 1:2:3:4:5:6:7:8:9", "bad-address"},
        {"echo [::1]", "bad-address"},
        {"echo fd31:3::2/64", "bad-address"},
        {"echo ::1 ttl 0", "bad-ttl"},
        {"echo ::1 size 65", "bad-size"},
        {"echo 127.0.0.1 ttl 0", "bad-ttl"},
        {"echo 127.0.0.1 ttl 256", "bad-ttl"},
        {"echo 127.0.0.1 ttl", "bad-ttl"},
        {"echo 127.0.0.1 ttl -1", "bad-ttl"},
        {"echo 127.0.0.1 ttl +5", "bad-ttl"},
        {"echo 127.0.0.1 size 65", "bad-size"},     // more than the tools send
        {"echo 127.0.0.1 size 65507", "bad-size"},
        {"echo 127.0.0.1 size 99999999999", "bad-size"},
        {"echo 127.0.0.1 timeout 0", "bad-timeout"},
        {"echo 127.0.0.1 timeout 8001", "bad-timeout"},
        {"echo 127.0.0.1 tos 256", "bad-tos"},
        {"echo 127.0.0.1 ttl 5 ttl 6", "repeated-option"},
        {"echo 127.0.0.1 dont-fragment dont-fragment", "repeated-option"},
        {"echo 127.0.0.1 type 13", "unknown-option"},
        {"echo 127.0.0.1 data aaaaaaaa", "unknown-option"},  // no bytes of the caller's
        {"echo 127.0.0.1 64", "unknown-option"},
        {"echo 127.0.0.1\tttl 5", "bad-character"},
        {std::string("echo 127.0.0.1\0", 15), "bad-character"},
        {"echo 127.0.0.1 \xc3\xa9", "bad-character"},
        {"echo 127.0.0.1\r\r", "bad-character"},
        {"listen tcp 80", "port"},
        {"listen udp 19", "port"},
        {"listen tcp 019", "port"},
        {"listen tcp 19 0.0.0.0", "port"},
        {"listen", "port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Request r;
        const char* reason = probe::ParseRequest(c.line, r);
        ASSERT_NE(reason, nullptr);
        EXPECT_STREQ(reason, c.reason);
    }
}

// Lines are cut at line feeds; one longer than the limit is refused whole,
// and the line after it is read as it is.
TEST(ProbeRequests, ALineBeyondTheLimitIsReadAsTooLongAndTheNextAsItself) {
    struct Line {
        std::string text;
        bool tooLong;
    };
    const std::string longest(probe::kMaxLine, 'x');
    const std::string feed = "echo 127.0.0.1\n" + longest + "\n" + longest + "y\n" + std::string(5000, 'z') +
                             "\nlisten tcp 19\n\nunfinished";
    std::vector<Line> lines;
    probe::LineReader reader;
    for (const char c : feed)
        if (reader.Take(c)) lines.push_back({std::string(reader.Line()), reader.TooLong()});
    const std::vector<std::pair<std::string, bool>> expected = {
        {"echo 127.0.0.1", false}, {longest, false}, {"", true}, {"", true}, {"listen tcp 19", false}, {"", false}};
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, expected[i].first) << i;
        EXPECT_EQ(lines[i].tooLong, expected[i].second) << i;
    }
}

TEST(ProbeAnswers, TheProgramReadsBackWhatTheHelperWrites) {
    struct Case {
        EchoAnswer answer;
        std::string line;
    };
    const auto heard = [](Outcome o, const char* from, std::uint32_t us, unsigned ttl, unsigned size = 0) {
        return EchoAnswer{o, true, Address(from), us, ttl, size};
    };
    const auto heard6 = [](Outcome o, const char* from, std::uint32_t us, unsigned ttl, unsigned size = 0) {
        return EchoAnswer{o, true, 0, us, ttl, size, true, Address6(from)};
    };
    const Case cases[] = {
        {heard(Outcome::Reply, "10.31.3.2", 25123, 62, 64), "reply from 10.31.3.2 time-us 25123 ttl 62 size 64"},
        {heard(Outcome::Reply, "127.0.0.1", 0, 64, 0), "reply from 127.0.0.1 time-us 0 ttl 64 size 0"},
        {heard(Outcome::TtlExpired, "10.31.1.1", 412, 64), "ttl-expired from 10.31.1.1 time-us 412 ttl 64"},
        {heard(Outcome::HostUnreachable, "10.31.2.2", 900, 63), "host-unreachable from 10.31.2.2 time-us 900 ttl 63"},
        {heard(Outcome::ParameterProblem, "10.31.2.2", 1, 1), "parameter-problem from 10.31.2.2 time-us 1 ttl 1"},
        {EchoAnswer{Outcome::NetUnreachable}, "net-unreachable"},
        {heard6(Outcome::Reply, "fd31:3::2", 25123, 62, 64), "reply from fd31:3::2 time-us 25123 ttl 62 size 64"},
        {heard6(Outcome::ProtocolUnreachable, "fd31:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 4294967295u, 255),
         "protocol-unreachable from fd31:ffff:ffff:ffff:ffff:ffff:ffff:ffff time-us 4294967295 ttl 255"},
        {heard6(Outcome::TtlExpired, "2001:db8:0:1::1", 7, 64), "ttl-expired from 2001:db8:0:1::1 time-us 7 ttl 64"},
        {EchoAnswer{Outcome::Timeout}, "timeout"},
        {EchoAnswer{Outcome::Failure}, "failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(probe::FormatEchoAnswer(c.answer), c.line);
        EchoAnswer read;
        ASSERT_TRUE(probe::ParseEchoAnswer(c.line, read));
        EXPECT_EQ(read, c.answer);
    }
    // A line with a NUL inside an address: nothing after it may be lost.
    const char withNul[] = "ttl-expired from 10.31.1.1\0\x0e time-us 412 ttl 64";
    const std::vector<std::string> refused = {
        "error pace", "listening", "", "reply", "ttl-expired", "reply from", "reply from 10.31.3.2",
        std::string(withNul, sizeof withNul - 1), "reply from 10.31.3.2 time-us 5 ttl 62",
        "timeout from 10.31.3.2 time-us 5 ttl 62", "reply from 10.31.3.2 time-us 5 ttl 256 size 64",
        "reply  from 10.31.3.2 time-us 5 ttl 62 size 64", "reply from 10.31.3 time-us 5 ttl 62 size 64",
        "reply from 10.31.3.2 time-us 05 ttl 62 size 64", "reply from 10.31.3.2 time-us 5 ttl 62 size 64 x",
        "reply from 10.31.3.2 time-us 5 ttl 62 size 64 ", "reply from 10.31.3.2 time-us 4294967296 ttl 1 size 1",
        // IPv6 senders in the one text the helper writes for each.
        "reply from FD31:3::2 time-us 5 ttl 62 size 64", "reply from fd31:3:0::2 time-us 5 ttl 62 size 64",
        "reply from fd31:0003::2 time-us 5 ttl 62 size 64", "reply from fd31:3::2%lo time-us 5 ttl 62 size 64",
        "reply from fd31::3::2 time-us 5 ttl 62 size 64",
        "reply from ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255 time-us 5 ttl 62 size 64"};
    for (const std::string& line : refused) {
        SCOPED_TRACE(line);
        EchoAnswer read;
        EXPECT_FALSE(probe::ParseEchoAnswer(line, read));
    }
}

namespace {

std::uint16_t Checksum(const std::vector<std::uint8_t>& b) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) sum += static_cast<std::uint32_t>(b[i] << 8 | b[i + 1]);
    if (b.size() % 2) sum += static_cast<std::uint32_t>(b.back() << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::vector<std::uint8_t> Icmp(std::uint8_t type, std::uint8_t code, std::uint16_t id, std::uint16_t sequence,
                               const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> m = {type, code, 0, 0, static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id),
                                   static_cast<std::uint8_t>(sequence >> 8), static_cast<std::uint8_t>(sequence)};
    m.insert(m.end(), payload.begin(), payload.end());
    const std::uint16_t sum = Checksum(m);
    m[2] = static_cast<std::uint8_t>(sum >> 8);
    m[3] = static_cast<std::uint8_t>(sum);
    return m;
}

std::vector<std::uint8_t> Ip(const char* from, const char* to, std::uint8_t ttl, const std::vector<std::uint8_t>& payload,
                             std::uint8_t protocol = 1) {
    const std::size_t total = 20 + payload.size();
    std::vector<std::uint8_t> p = {0x45, 0, static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total), 0, 0, 0, 0,
                                   ttl, protocol, 0, 0};
    const std::uint32_t f = Address(from), t = Address(to);
    const auto* fb = reinterpret_cast<const std::uint8_t*>(&f);
    const auto* tb = reinterpret_cast<const std::uint8_t*>(&t);
    p.insert(p.end(), fb, fb + 4);
    p.insert(p.end(), tb, tb + 4);
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

}  // namespace

// Only an answer to the helper's own probe is passed on: nothing another
// program's pings bring in, no reply whose data the probe did not carry, no
// report about another datagram.
TEST(ProbeHearing, OnlyAnswersToItsOwnProbeArePassedOn) {
    const probe::Sent sent{Address("10.31.3.2"), 0x1234, 7, 64};
    const std::vector<std::uint8_t> data(64, 0xAA);
    const auto probeSent = Ip("10.31.1.2", "10.31.3.2", 1, Icmp(8, 0, 0x1234, 7, data));
    const auto quoting = [&](const std::vector<std::uint8_t>& datagram) {
        return std::vector<std::uint8_t>(datagram.begin(), datagram.begin() + 28);
    };
    const std::vector<std::uint8_t> quoted = quoting(probeSent);
    const std::vector<std::uint8_t> quotedShort(quoted.begin(), quoted.begin() + 24);
    auto badSum = Ip("10.31.3.2", "10.31.1.2", 62, Icmp(0, 0, 0x1234, 7, data));
    badSum[22] ^= 0xFF;
    auto longer = Ip("10.31.3.2", "10.31.1.2", 62, Icmp(0, 0, 0x1234, 7, data));
    longer[3] += 1;  // a length beyond what was read

    struct Case {
        const char* what;
        std::vector<std::uint8_t> packet;
        bool matched;
        Outcome outcome;
        const char* from;
    };
    const Case cases[] = {
        {"its reply", Ip("10.31.3.2", "10.31.1.2", 62, Icmp(0, 0, 0x1234, 7, data)), true, Outcome::Reply, "10.31.3.2"},
        {"a reply from elsewhere", Ip("10.31.3.9", "10.31.1.2", 62, Icmp(0, 0, 0x1234, 7, data)), false, Outcome::Reply, ""},
        {"another identifier", Ip("10.31.3.2", "10.31.1.2", 62, Icmp(0, 0, 0x1235, 7, data)), false, Outcome::Reply, ""},
        {"another sequence", Ip("10.31.3.2", "10.31.1.2", 62, Icmp(0, 0, 0x1234, 6, data)), false, Outcome::Reply, ""},
        {"other data", Ip("10.31.3.2", "10.31.1.2", 62, Icmp(0, 0, 0x1234, 7, std::vector<std::uint8_t>(64, 0xAB))),
         false, Outcome::Reply, ""},
        {"fewer data", Ip("10.31.3.2", "10.31.1.2", 62, Icmp(0, 0, 0x1234, 7, std::vector<std::uint8_t>(63, 0xAA))),
         false, Outcome::Reply, ""},
        {"a broken checksum", badSum, false, Outcome::Reply, ""},
        {"a length past the end", longer, false, Outcome::Failure, ""},
        {"its own request looping back", probeSent, false, Outcome::Failure, ""},
        {"a time-exceeded about it", Ip("10.31.1.1", "10.31.1.2", 64, Icmp(11, 0, 0, 0, quoted)), true,
         Outcome::TtlExpired, "10.31.1.1"},
        {"a host unreachable about it", Ip("10.31.2.2", "10.31.1.2", 63, Icmp(3, 1, 0, 0, quoted)), true,
         Outcome::HostUnreachable, "10.31.2.2"},
        {"a net unreachable about it", Ip("10.31.1.1", "10.31.1.2", 64, Icmp(3, 0, 0, 0, quoted)), true,
         Outcome::NetUnreachable, "10.31.1.1"},
        {"a report about a probe elsewhere",
         Ip("10.31.1.1", "10.31.1.2", 64,
            Icmp(11, 0, 0, 0, quoting(Ip("10.31.1.2", "10.31.3.3", 1, Icmp(8, 0, 0x1234, 7, data))))),
         false, Outcome::TtlExpired, ""},
        {"a report about another sequence",
         Ip("10.31.1.1", "10.31.1.2", 64,
            Icmp(11, 0, 0, 0, quoting(Ip("10.31.1.2", "10.31.3.2", 1, Icmp(8, 0, 0x1234, 8, data))))),
         false, Outcome::TtlExpired, ""},
        {"a report about a UDP datagram",
         Ip("10.31.1.1", "10.31.1.2", 64, Icmp(3, 3, 0, 0, quoting(Ip("10.31.1.2", "10.31.3.2", 1, data, 17)))), false,
         Outcome::PortUnreachable, ""},
        {"a report cut short", Ip("10.31.1.1", "10.31.1.2", 64, Icmp(11, 0, 0, 0, quotedShort)),
         false, Outcome::TtlExpired, ""},
        {"a redirect", Ip("10.31.1.1", "10.31.1.2", 64, Icmp(5, 1, 0, 0, quoted)), false, Outcome::Failure, ""},
        {"twenty bytes", std::vector<std::uint8_t>(probeSent.begin(), probeSent.begin() + 20), false, Outcome::Failure, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const probe::Heard h = probe::Hear(c.packet.data(), c.packet.size(), sent);
        EXPECT_EQ(h.matched, c.matched);
        if (!c.matched) continue;
        EXPECT_EQ(h.outcome, c.outcome);
        EXPECT_EQ(h.from, Address(c.from));
        EXPECT_EQ(h.ttl, c.packet[8]);
    }
}

namespace {

// An IPv6 header (what a report quotes) before `payload`.
std::vector<std::uint8_t> Ip6(const char* from, const char* to, std::uint8_t hops, const std::vector<std::uint8_t>& payload,
                              std::uint8_t next = 58) {
    std::vector<std::uint8_t> p = {0x60, 0, 0, 0, static_cast<std::uint8_t>(payload.size() >> 8),
                                   static_cast<std::uint8_t>(payload.size()), next, hops};
    const probe::Address6 f = Address6(from), t = Address6(to);
    p.insert(p.end(), f.begin(), f.end());
    p.insert(p.end(), t.begin(), t.end());
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

}  // namespace

// The same for IPv6, where the socket hands over the message alone and says
// apart who sent it and with which hop limit.
TEST(ProbeHearing, OnlyAnswersToItsOwnProbeArePassedOnOverIpv6) {
    probe::Sent sent{0, 0x1234, 7, 64, true, Address6("fd31:3::2")};
    const std::vector<std::uint8_t> data(64, 0xAA);
    const auto quoting = [](const std::vector<std::uint8_t>& datagram) {
        return std::vector<std::uint8_t>(datagram.begin(), datagram.begin() + 48);
    };
    const auto probeSent = Ip6("fd31:1::2", "fd31:3::2", 1, Icmp(128, 0, 0x1234, 7, data));
    const std::vector<std::uint8_t> quoted = quoting(probeSent);
    const std::vector<std::uint8_t> quotedShort(quoted.begin(), quoted.begin() + 44);
    const std::vector<std::uint8_t> reply = Icmp(129, 0, 0x1234, 7, data);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> message;
        const char* from;
        bool matched;
        Outcome outcome;
    };
    const Case cases[] = {
        {"its reply", reply, "fd31:3::2", true, Outcome::Reply},
        {"a reply from elsewhere", reply, "fd31:3::9", false, Outcome::Reply},
        {"another identifier", Icmp(129, 0, 0x1235, 7, data), "fd31:3::2", false, Outcome::Reply},
        {"another sequence", Icmp(129, 0, 0x1234, 8, data), "fd31:3::2", false, Outcome::Reply},
        {"other data", Icmp(129, 0, 0x1234, 7, std::vector<std::uint8_t>(64, 0xAB)), "fd31:3::2", false, Outcome::Reply},
        {"an IPv4 reply's type", Icmp(0, 0, 0x1234, 7, data), "fd31:3::2", false, Outcome::Failure},
        {"its own request", Icmp(128, 0, 0x1234, 7, data), "fd31:3::2", false, Outcome::Failure},
        {"hop limit exceeded about it", Icmp(3, 0, 0, 0, quoted), "fd31:1::1", true, Outcome::TtlExpired},
        {"reassembly time exceeded about it", Icmp(3, 1, 0, 0, quoted), "fd31:1::1", true, Outcome::ReassemblyExpired},
        {"no route, about it", Icmp(1, 0, 0, 0, quoted), "fd31:1::1", true, Outcome::NetUnreachable},
        {"administratively prohibited", Icmp(1, 1, 0, 0, quoted), "fd31:2::2", true, Outcome::HostUnreachable},
        {"address unreachable", Icmp(1, 3, 0, 0, quoted), "fd31:2::2", true, Outcome::HostUnreachable},
        {"port unreachable", Icmp(1, 4, 0, 0, quoted), "fd31:3::2", true, Outcome::PortUnreachable},
        {"reject route", Icmp(1, 6, 0, 0, quoted), "fd31:2::2", true, Outcome::NetUnreachable},
        {"packet too big", Icmp(2, 0, 0, 0, quoted), "fd31:2::2", true, Outcome::PacketTooBig},
        {"a parameter problem", Icmp(4, 1, 0, 0, quoted), "fd31:3::2", true, Outcome::ParameterProblem},
        {"a report about a probe elsewhere",
         Icmp(3, 0, 0, 0, quoting(Ip6("fd31:1::2", "fd31:3::3", 1, Icmp(128, 0, 0x1234, 7, data)))), "fd31:1::1", false,
         Outcome::TtlExpired},
        {"a report about another sequence",
         Icmp(3, 0, 0, 0, quoting(Ip6("fd31:1::2", "fd31:3::2", 1, Icmp(128, 0, 0x1234, 6, data)))), "fd31:1::1", false,
         Outcome::TtlExpired},
        {"a report about a UDP datagram", Icmp(1, 4, 0, 0, quoting(Ip6("fd31:1::2", "fd31:3::2", 1, data, 17))),
         "fd31:3::2", false, Outcome::PortUnreachable},
        {"a report about an IPv4 packet", Icmp(3, 0, 0, 0, Ip("10.31.1.2", "10.31.3.2", 1, Icmp(8, 0, 0x1234, 7, data))),
         "fd31:1::1", false, Outcome::TtlExpired},
        {"a report cut short", Icmp(3, 0, 0, 0, quotedShort), "fd31:1::1", false, Outcome::TtlExpired},
        {"a redirect", Icmp(137, 0, 0, 0, quoted), "fd31:1::1", false, Outcome::Failure},
        {"seven bytes", std::vector<std::uint8_t>(reply.begin(), reply.begin() + 7), "fd31:3::2", false, Outcome::Failure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const probe::Heard h = probe::Hear6(c.message.data(), c.message.size(), Address6(c.from), 61, sent);
        EXPECT_EQ(h.matched, c.matched);
        if (!c.matched) continue;
        EXPECT_EQ(h.outcome, c.outcome);
        EXPECT_EQ(h.from6, Address6(c.from));
        EXPECT_EQ(h.ttl, 61u);
    }
    // An IPv4 probe is never answered by what the IPv6 socket hears.
    sent.v6 = false;
    EXPECT_FALSE(probe::Hear6(reply.data(), reply.size(), Address6("fd31:3::2"), 61, sent).matched);
}
