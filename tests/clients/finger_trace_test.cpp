// SPDX-License-Identifier: GPL-3.0-or-later
// The message trace (TAVRIX_TRACE) through one Finger exchange with a peer on
// a loopback address of its own (127.21.0.20): the reply's FD_READ shows
// posted and then dispatched to the Finger window, whose reply field then
// holds the answer.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "clients/finger.h"
#include "platform/testing.h"
#include "tests/clients/client_test.h"
#include "tests/support/netns.h"
#include "tests/support/pump.h"
#include "tests/support/scripted_server.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

// What the process writes on stderr from its making until Stop.
class StderrCapture {
public:
    StderrCapture() : file_(std::tmpfile()) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        if (file_ && saved_ >= 0) ::dup2(::fileno(file_), 2);
    }
    ~StderrCapture() {
        Stop();
        if (file_) std::fclose(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::vector<std::string> Stop() {
        std::vector<std::string> lines;
        if (saved_ < 0 || !file_) return lines;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
        std::rewind(file_);
        char buf[1024];
        std::string line;
        while (std::fgets(buf, sizeof buf, file_)) {
            line += buf;
            if (!line.empty() && line.back() == '\n') {
                line.pop_back();
                lines.push_back(line);
                line.clear();
            }
        }
        return lines;
    }

private:
    std::FILE* file_;
    int saved_ = -1;
};

bool Has(const std::string& line, const std::vector<std::string>& parts) {
    for (const std::string& p : parts)
        if (line.find(p) == std::string::npos) return false;
    return true;
}

class FingerTrace : public ClientTest {};

}  // namespace

TEST_F(FingerTrace, ShowsTheReplysReadEventPostedThenDispatchedToTheFingerWindow) {
    NamespaceSetup net;
    // The trace is read once, as the first message goes: the run inside the
    // namespace starts with it on; this side turns it off again.
    ::setenv("TAVRIX_TRACE", "1", 1);
    const NamespaceOutcome outcome = EnterNamespace(net);
    if (outcome != NamespaceOutcome::Inside) ::unsetenv("TAVRIX_TRACE");
    if (outcome == NamespaceOutcome::Skip) GTEST_SKIP() << "needs root and iproute2 to make a network namespace";
    if (outcome == NamespaceOutcome::RanChild) return;

    ScriptedServer server("127.21.0.20", 79, [](Peer& peer) {
        if (!peer.ReadUntil("\r\n")) return;
        peer.Send("Login: trace\n");
        peer.Close();
    });
    ASSERT_TRUE(server.Listening());
    StderrCapture capture;
    dialog = CreateDialogParamA(Instance(), IDD_FINGER, 0, clients::FingerProc, 0);
    ASSERT_NE(dialog, 0u);
    TypeText(dialog, IDC_FINGER_QUERY, "trace@127.21.0.20");
    Click(dialog, IDC_FINGER_GO);
    ASSERT_TRUE(Served(server, 1));
    ASSERT_TRUE(PumpUntil([&] { return Status() == "Connection closed."; }));
    const std::vector<std::string> lines = capture.Stop();
    EXPECT_EQ(Reply(), "Login: trace\n");

    char window[64];
    std::snprintf(window, sizeof window, "window 0x%" PRIxPTR " \"Finger\"", dialog);
    std::size_t posted = lines.size(), dispatched = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (posted == lines.size() && Has(lines[i], {"trace: post", window, "FD_READ error 0"})) posted = i;
        if (posted < i && Has(lines[i], {"trace: dispatch", " ui ", window, "FD_READ error 0"})) {
            dispatched = i;
            break;
        }
    }
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    EXPECT_LT(posted, lines.size()) << "no FD_READ posted to the Finger window in:\n" << all;
    EXPECT_LT(dispatched, lines.size()) << "no FD_READ dispatched to it after the post in:\n" << all;
}
