// SPDX-License-Identifier: GPL-3.0-or-later
// The query clients' pure steps: splitting a finger query, whois line ends,
// the server table, the reply budget and the POP3 state machine.
#include <gtest/gtest.h>

#include <string>

#include "clients/finger.h"
#include "clients/mail_check.h"
#include "shell/query_connection.h"
#include "clients/whois.h"
#include "resources/ids.h"

using namespace clients;
using namespace shell;

TEST(FingerQuery, SplitsAtTheFirstAtSignAndSendsTheUserPart) {
    struct Case {
        const char* text;
        const char* user;
        const char* host;
    };
    for (const Case c : {Case{"alice@finger.test", "alice", "finger.test"}, Case{"@finger.test", "", "finger.test"},
                         Case{"finger.test", "", "finger.test"}, Case{"a@b@finger.test", "a", "b@finger.test"},
                         Case{"alice@", "alice", ""}, Case{"", "", ""}}) {
        SCOPED_TRACE(c.text);
        const FingerQuery q = SplitFingerQuery(c.text);
        EXPECT_EQ(q.user, c.user);
        EXPECT_EQ(q.host, c.host);
        EXPECT_EQ(FingerRequest(q.user), std::string(c.user) + "\r\n");
    }
}

TEST(WhoisReply, EveryLineFeedBecomesCarriageReturnLineFeed) {
    struct Case {
        std::string piece;
        std::string shown;
    };
    for (const Case& c : {Case{"a\nb\n", "a\r\nb\r\n"}, Case{"a\r\nb\r\n", "a\r\r\nb\r\r\n"},
                          Case{"half a li", "half a li"}, Case{"\n\n", "\r\n\r\n"}, Case{"", ""},
                          Case{std::string("cut\0here\n", 9), "cut"}, Case{"\r", "\r"}}) {
        SCOPED_TRACE(c.piece);
        EXPECT_EQ(WhoisLineEnds(c.piece), c.shown);
    }
}

TEST(WhoisReply, EachMenuCommandNamesItsRegistrysServer) {
    using namespace resources;
    struct Case {
        int command;
        const char* host;
    };
    for (const Case c : {Case{IDM_WHOIS_AMERICAN, "whois.internic.net"}, Case{IDM_WHOIS_EUROPEAN, "whois.ripe.net"},
                         Case{IDM_WHOIS_ASIA_PACIFIC, "whois.apnic.net"}, Case{IDM_WHOIS_NUMBERS, "whois.arin.net"},
                         Case{IDM_WHOIS_MILITARY, "whois.nic.mil"}}) {
        ASSERT_NE(WhoisServer(c.command), nullptr);
        EXPECT_STREQ(WhoisServer(c.command), c.host);
        EXPECT_LT(std::string(c.host).size(), 128u);
    }
    for (int other : {3, 0, IDC_WHOIS_GO, 40005, 40011}) EXPECT_EQ(WhoisServer(other), nullptr) << other;
}

TEST(ReplyField, ShowsAtMostTheLimitAndMarksTheCut) {
    QueryConnection q;
    EXPECT_EQ(TakeReply(q, 100), 100u);
    EXPECT_FALSE(q.cut);
    EXPECT_EQ(TakeReply(q, kReplyLimit - 200), kReplyLimit - 200);
    EXPECT_EQ(TakeReply(q, 100), 100u);
    EXPECT_EQ(q.shown, kReplyLimit);
    EXPECT_FALSE(q.cut) << "exactly the limit is not a cut";
    EXPECT_EQ(TakeReply(q, 1), 0u);
    EXPECT_TRUE(q.cut);
    EXPECT_NE(ReplyCutNote().find("cut"), std::string::npos);
}

// An address typed as such, of either family, is the query's one address;
// anything else (a name, an address with a zone) is for the lookup.
TEST(QueryAddresses, AnAddressTypedNeedsNoLookup) {
    struct Case {
        const char* typed;
        const char* address;  // its text, or null for a text to look up
    };
    const Case cases[] = {
        {"10.1.2.3", "10.1.2.3"}, {"127.1", "127.0.0.1"},  // the short forms inet_addr reads
        {"fd31:1::2", "fd31:1::2"}, {"FD31:0001:0:0:0:0:0:2", "fd31:1::2"}, {"::1", "::1"},
        {"fd31:1111:2222:3333:4444:5555:6666:7777", "fd31:1111:2222:3333:4444:5555:6666:7777"},
        {"fe80::1%lo", nullptr}, {"[fd31:1::2]", nullptr}, {"host.test", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QueryConnection q;
        ASSERT_EQ(TakeQueryAddress(q, c.typed), c.address != nullptr);
        if (!c.address) continue;
        ASSERT_EQ(q.addresses.size(), 1u);
        EXPECT_EQ(QueryAddressText(q), c.address);
    }
}

// The status names the address connected to, except for the first address of
// a query when it is IPv4, whose texts stay as they always were.
TEST(QueryAddresses, TheStatusNamesAllButTheFirstIpv4Address) {
    struct Case {
        std::vector<const char*> addresses;
        std::size_t connected;
        const char* status;
    };
    const Case cases[] = {
        {{"10.1.2.3"}, 0, "Connected. Waiting for reply..."},
        {{"10.1.2.3", "fd31:1::2"}, 0, "Connected. Waiting for reply..."},
        {{"fd31:1::2"}, 0, "Connected to fd31:1::2. Waiting for reply..."},
        {{"10.1.2.3", "fd31:1::2"}, 1, "Connected to fd31:1::2. Waiting for reply..."},
        // A later IPv4 address is named too, the first IPv4 one included when
        // an IPv6 address before it failed.
        {{"fd31:1::2", "10.1.2.3"}, 1, "Connected to 10.1.2.3. Waiting for reply..."},
        {{"10.1.2.3", "10.1.2.4"}, 1, "Connected to 10.1.2.4. Waiting for reply..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        QueryConnection q;
        for (const char* address : c.addresses) {
            QueryConnection one;
            ASSERT_TRUE(TakeQueryAddress(one, address));
            q.addresses.push_back(one.addresses[0]);
        }
        q.current = c.connected;
        EXPECT_EQ(ConnectedStatus(q, kWaitingForReply, kWaitingForReplyFrom), c.status);
    }
}

TEST(Pop3, EachCompleteReplyIsAnsweredWithTheNextCommand) {
    using S = Pop3State;
    using C = Pop3Command;
    struct Case {
        S state;
        const char* reply;
        S next;
        C command;
        const char* status;
    };
    const Case cases[] = {
        {S::Greeting, "+OK ready\r\n", S::UserSent, C::User, ""},
        {S::UserSent, "+OK\r\n", S::PasswordSent, C::Pass, ""},
        {S::PasswordSent, "+OK Logged in.\r\n", S::CountRequested, C::Stat, ""},
        {S::CountRequested, "+OK 3 512\r\n", S::Quitting, C::Quit, "You have 3 messages."},
        {S::CountRequested, "+OK 0 0\r\n", S::Quitting, C::Quit, "You have 0 messages."},
        {S::CountRequested, "+OK 1 9\r\n", S::Quitting, C::Quit, "You have 1 messages."},
        // After QUIT the client only listens: no reply is answered again.
        {S::Quitting, "+OK Logging out.\r\n", S::Quitting, C::None, ""},
        {S::Quitting, "-ERR still here\r\n", S::Quitting, C::None, "-ERR still here\r\n"},
        // Only the first character is looked at: anything but "-" is positive.
        {S::Greeting, "hello\r\n", S::UserSent, C::User, ""},
        {S::Greeting, "-ERR busy\r\n", S::Quitting, C::Quit, "-ERR busy\r\n"},
        {S::PasswordSent, "-ERR [AUTH] Authentication failed.\r\n", S::Quitting, C::Quit,
         "-ERR [AUTH] Authentication failed.\r\n"},
        {S::CountRequested, "-ERR no\r\n", S::Quitting, C::Quit, "-ERR no\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const Pop3Step step = Pop3Advance(c.state, c.reply);
        EXPECT_EQ(step.state, c.next);
        EXPECT_EQ(step.command, c.command);
        EXPECT_EQ(step.status, c.status);
    }
}

TEST(Pop3, TheCountIsTheNumberAfterPlusOk) {
    struct Case {
        const char* reply;
        int count;
    };
    for (const Case c : {Case{"+OK 3 512\r\n", 3}, Case{"+OK 0 0", 0}, Case{"+OK  \t12 7", 12}, Case{"+OK", 0},
                         Case{"+OK x", 0}, Case{"", 0}, Case{"+OK 99999999999999999999 1", 2147483647},
                         Case{"+OK +4", 4}}) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(Pop3MessageCount(c.reply), c.count);
    }
}

TEST(Pop3, CommandsGoOutAsTyped) {
    EXPECT_EQ(Pop3CommandLine(Pop3Command::User, " bob "), "USER  bob \r\n");
    EXPECT_EQ(Pop3CommandLine(Pop3Command::Pass, "p@ss word"), "PASS p@ss word\r\n");
    EXPECT_EQ(Pop3CommandLine(Pop3Command::Stat, "ignored"), "STAT\r\n");
    EXPECT_EQ(Pop3CommandLine(Pop3Command::Quit, ""), "QUIT\r\n");
    EXPECT_EQ(Pop3CommandLine(Pop3Command::None, "ignored"), "");
}
