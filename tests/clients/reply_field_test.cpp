// SPDX-License-Identifier: GPL-3.0-or-later
// The reply field of Finger, Whois and Raw Connect as the bytes arrive in
// pieces, against scripted servers on loopback addresses of its own
// (127.61.0.x).
#include <functional>

#include "clients/finger.h"
#include "clients/raw_connect.h"
#include "clients/whois.h"
#include "tests/clients/client_test.h"
#include "tests/support/netns.h"
#include "tests/support/scripted_server.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

class ReplyPieces : public ClientTest {};

}  // namespace

// Each tool receives in pieces of a fixed size, so the CR of a CR LF often
// ends one piece and its LF starts the next: that is one line break, not two.
TEST_F(ReplyPieces, ALineEndSplitBetweenTwoPiecesIsOneLineBreak) {
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost\n127.61.0.2 whois.internic.net\n";
    TAVRIX_IN_NETNS(net);
    struct Case {
        const char* tool;
        int templateId;
        DLGPROC proc;
        const char* address;
        std::uint16_t port;
        std::size_t piece;  // how much the tool takes per receive
        bool asks;          // the tool sends its query first
        std::function<void(HWND)> start;
    };
    const Case cases[] = {
        {"Finger", IDD_FINGER, clients::FingerProc, "127.61.0.1", 79, 100, true,
         [](HWND d) {
             TypeText(d, IDC_FINGER_QUERY, "127.61.0.1");
             Click(d, IDC_FINGER_GO);
         }},
        {"Whois", IDD_WHOIS, clients::WhoisProc, "127.61.0.2", 43, 100, true,
         [](HWND d) { Click(d, IDC_WHOIS_GO); }},
        {"Raw Connect", IDD_CONNECT, clients::RawConnectProc, "127.61.0.3", 6103, 1000, false,
         [](HWND d) {
             TypeText(d, IDC_CONNECT_HOST, "127.61.0.3");
             TypeText(d, IDC_CONNECT_PORT, "6103");
             Click(d, IDC_CONNECT_GO);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        // The CR is the last byte of the first piece; both lines go in one send.
        const std::string first(c.piece - 1, 'a');
        ScriptedServer server(c.address, c.port, [&](Peer& peer) {
            if (c.asks && !peer.ReadUntil("\r\n")) return;
            peer.Send(first + "\r\nsecond line\r\n");
            peer.ReadUntilClosed();
        });
        ASSERT_TRUE(server.Listening()) << "needs root (or cap_net_bind_service) to serve port " << c.port;
        Open(c.templateId, c.proc);
        c.start(dialog);
        EXPECT_TRUE(PumpUntil([&] { return Reply().find("second line\n") != std::string::npos; }));
        const std::string reply = Reply();
        EXPECT_EQ(reply.substr(0, first.size()), first);
        EXPECT_EQ(reply.substr(std::min(first.size(), reply.size())), "\nsecond line\n");
        DestroyWindow(dialog);
    }
}
