// SPDX-License-Identifier: GPL-3.0-or-later
// Real Debian daemons that tests start with a configuration of their own, on
// a loopback address of their own, and stop when they end.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace tavrix_test {

// A program run in the foreground as the test's child; it is ended (and
// waited for) with the object.
class Daemon {
public:
    explicit Daemon(const std::vector<std::string>& argv);
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;
    bool Running() const;

private:
    pid_t pid_ = -1;
};

// A fresh folder under /tmp that everybody may enter, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Why a daemon test cannot run here ("" when it can): the program is missing
// or the test does not run as root (daemons bind low ports and switch users).
std::string DaemonUnavailable(const std::string& program);

// xinetd serving `services` (xinetd service blocks, each with its bind and
// port); Ready() once `address`:`port` accepts connections or, for a
// datagram service, answers a datagram.
class Xinetd {
public:
    enum class Probe { Stream, Datagram };
    Xinetd(const std::string& services, const std::string& address, unsigned short port, Probe probe = Probe::Stream);
    bool Ready() const { return ready_; }

private:
    TempDir dir_;
    std::unique_ptr<Daemon> daemon_;
    bool ready_ = false;
};

// dovecot serving POP3 on `address` port 110 for one user with a password
// and a mailbox of `messages` messages.
// The block of one of xinetd's internal services on address:port (IPv4 or
// IPv6), for Xinetd: "chargen" over TCP, "time" over UDP, and so on.
std::string XinetdInternal(const std::string& service, const std::string& protocol, const std::string& address,
                           unsigned short port);

class Pop3Server {
public:
    Pop3Server(const std::string& address, const std::string& user, const std::string& password, int messages);
    bool Ready() const { return ready_; }

private:
    TempDir dir_;
    std::unique_ptr<Daemon> daemon_;
    bool ready_ = false;
};

// dnsmasq as a namespace's name server on `address` port 53 (UDP and TCP),
// answering for the names of `records` alone: each a name and an address, an
// A record for an IPv4 address and AAAA for an IPv6 one; a name may have
// several. It asks no other server and reads no hosts file.
class NameServer {
public:
    struct Record {
        std::string name;
        std::string address;
    };
    NameServer(const std::string& address, const std::vector<Record>& records);
    bool Ready() const { return ready_; }

private:
    TempDir dir_;
    std::unique_ptr<Daemon> daemon_;
    bool ready_ = false;
};

}  // namespace tavrix_test
