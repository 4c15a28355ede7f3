// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/daemons.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/netns.h"
#include "tests/support/scripted_server.h"

namespace tavrix_test {

namespace {

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace

Daemon::Daemon(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
}

Daemon::~Daemon() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool Daemon::Running() const { return pid_ > 0 && ::kill(pid_, 0) == 0; }

TempDir::TempDir() {
    char pattern[] = "/tmp/tavrix-daemon-XXXXXX";
    if (const char* dir = ::mkdtemp(pattern)) {
        path_ = dir;
        ::chmod(dir, 0755);
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string DaemonUnavailable(const std::string& program) {
    if (::geteuid() != 0) return "needs root to run " + program;
    if (!HaveCommand(program)) return program + " is not installed (scripts/deps.sh test)";
    return "";
}

Xinetd::Xinetd(const std::string& services, const std::string& address, unsigned short port, Probe probe) {
    const std::string conf = dir_.path() + "/xinetd.conf";
    writeFile(conf, "defaults\n{\n}\n" + services);
    daemon_ = std::make_unique<Daemon>(std::vector<std::string>{
        "xinetd", "-dontfork", "-stayalive", "-f", conf, "-pidfile", dir_.path() + "/pid"});
    ready_ = probe == Probe::Stream ? WaitForListener(address, port) : WaitForDatagramAnswer(address, port);
}

std::string XinetdInternal(const std::string& service, const std::string& protocol, const std::string& address,
                           unsigned short port) {
    const bool tcp = protocol == "tcp";
    return "service " + service + "\n{\n type = INTERNAL UNLISTED\n id = " + service + (tcp ? "-stream" : "-dgram") +
           "\n socket_type = " + (tcp ? "stream" : "dgram") + "\n protocol = " + protocol +
           "\n wait = " + (tcp ? "no" : "yes") + "\n user = root\n bind = " + address +
           (address.find(':') != std::string::npos ? "\n flags = IPv6" : "") + "\n port = " + std::to_string(port) +
           "\n}\n";
}

Pop3Server::Pop3Server(const std::string& address, const std::string& user, const std::string& password,
                       int messages) {
    const std::string& d = dir_.path();
    const std::string maildir = d + "/home/" + user + "/Maildir";
    for (const char* sub : {"/cur", "/new", "/tmp"}) std::filesystem::create_directories(maildir + sub);
    for (int i = 1; i <= messages; ++i)
        writeFile(maildir + "/new/" + std::to_string(1000 + i) + ".M" + std::to_string(i) + "P1.tavrix",
                  "From: sender@example.net\r\nSubject: message " + std::to_string(i) + "\r\n\r\nBody " +
                      std::to_string(i) + ".\r\n");
    // The mail processes run as nobody, which must own the mailbox.
    Sh("chown -R nobody:nogroup '" + d + "/home'");
    std::filesystem::create_directories(d + "/run");
    std::filesystem::create_directories(d + "/state");
    writeFile(d + "/passwd", user + ":{PLAIN}" + password + "\n");
    writeFile(d + "/dovecot.conf",
              "base_dir = " + d + "/run\n"
              "state_dir = " + d + "/state\n"
              "log_path = " + d + "/log\n"
              "protocols = pop3\n"
              "listen = " + address + "\n"
              "ssl = no\n"
              "disable_plaintext_auth = no\n"
              "auth_mechanisms = plain\n"
              "auth_failure_delay = 0\n"
              "default_login_user = dovenull\n"
              "default_internal_user = dovecot\n"
              "first_valid_uid = 1\n"
              "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + d + "/passwd\n}\n"
              "userdb {\n  driver = static\n  args = uid=nobody gid=nogroup home=" + d + "/home/%u\n}\n"
              "mail_location = maildir:~/Maildir\n"
              "service pop3-login {\n  inet_listener pop3 {\n    address = " + address + "\n    port = 110\n  }\n}\n"
              "service imap-login {\n  inet_listener imap {\n    port = 0\n  }\n}\n");
    daemon_ = std::make_unique<Daemon>(std::vector<std::string>{"dovecot", "-F", "-c", d + "/dovecot.conf"});
    ready_ = WaitForListener(address, 110);
}

NameServer::NameServer(const std::string& address, const std::vector<Record>& records) {
    const std::string& d = dir_.path();
    std::vector<std::string> argv = {"dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv",
                                     "--no-hosts", "--no-poll", "--bind-interfaces", "--listen-address=" + address,
                                     "--port=53", "--user=root", "--pid-file=" + d + "/pid",
                                     "--log-facility=" + d + "/log"};
    for (const Record& r : records) argv.push_back("--host-record=" + r.name + "," + r.address);
    daemon_ = std::make_unique<Daemon>(argv);
    ready_ = WaitForListener(address, 53);
}

}  // namespace tavrix_test
