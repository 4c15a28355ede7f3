// SPDX-License-Identifier: GPL-3.0-or-later
// The privileged helper driven by hand, as one drives it from a terminal or
// as the program does: its standard input and output on a socket pair, any
// bytes in, answer lines (and a handed-over descriptor) back.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tavrix_test {

class HelperSession {
public:
    // Starts `argv` (the helper, or a command that runs it, such as setpriv).
    explicit HelperSession(std::vector<std::string> argv) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            ADD_FAILURE() << "socketpair";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
        posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pair[1]);
        fd_ = pair[0];
        EXPECT_GT(pid_, 0) << argv[0];
    }
    ~HelperSession() {
        Close();
        if (pid_ > 0 && !Ended(std::chrono::seconds(5))) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    HelperSession(const HelperSession&) = delete;
    HelperSession& operator=(const HelperSession&) = delete;

    pid_t Pid() const { return pid_; }

    void Send(const std::string& bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    // The next line; nothing when none came by the deadline or the helper
    // ended. A descriptor handed over with it goes to `passed`.
    std::optional<std::string> Read(std::chrono::milliseconds wait = std::chrono::seconds(15), int* passed = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            if (const auto end = received_.find('\n'); end != std::string::npos) {
                std::string line = received_.substr(0, end);
                received_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd fd{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
            char buf[512];
            iovec iov{buf, sizeof buf};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(fd_, &msg, MSG_CMSG_CLOEXEC);
            if (n <= 0) return std::nullopt;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
                int handed = -1;
                std::memcpy(&handed, CMSG_DATA(c), sizeof handed);
                if (passed)
                    *passed = handed;
                else
                    ::close(handed);
            }
            received_.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Sends one request line and reads its answer.
    std::string Ask(const std::string& line, int* passed = nullptr) {
        Send(line + "\n");
        return Read(std::chrono::seconds(15), passed).value_or("(no answer)");
    }

    // The program goes away: its end of the pair closes.
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Whether the helper has ended by the deadline (then it is reaped).
    bool Ended(std::chrono::milliseconds wait) {
        if (pid_ <= 0) return true;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        do {
            if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    int Status() const { return status_; }
    // Waits for its end; its resource use, CPU time among it.
    rusage Reap() {
        rusage usage{};
        if (pid_ > 0 && ::wait4(pid_, &status_, 0, &usage) == pid_) pid_ = -1;
        return usage;
    }

    // A line of its /proc status ("CapPrm:", "Uid:" ...), its value only.
    std::string StatusField(const std::string& field) const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(field, 0) == 0) {
                std::istringstream words(line.substr(field.size()));
                std::string value, word;
                while (words >> word) value += (value.empty() ? "" : " ") + word;
                return value;
            }
        return "";
    }

private:
    int fd_ = -1;
    pid_t pid_ = -1;
    int status_ = 0;
    std::string received_;
};

}  // namespace tavrix_test
