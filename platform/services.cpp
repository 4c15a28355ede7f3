// SPDX-License-Identifier: GPL-3.0-or-later
// The services database: the system's (/etc/services), read per call.

#include <netdb.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/posix_names.h"
#include "platform/detail/sockets.h"
#include "platform/sockets.h"

namespace platform {
namespace {

// The entry handed out lives in storage of the calling thread until its next call.
struct ServiceEntry {
    std::string name;
    std::string proto;
    std::vector<std::string> aliasTexts;
    std::vector<char*> aliases;
    servent entry;
};
thread_local ServiceEntry service;

}  // namespace

servent* getservbyport(int port, const char* proto) {
    if (!detail::socketsStarted()) {
        WSASetLastError(WSANOTINITIALISED);
        return nullptr;
    }
    std::vector<char> scratch(4096);
    ::servent result{};
    ::servent* found = nullptr;
    for (;;) {
        const int rc = ::getservbyport_r(port, proto, &result, scratch.data(), scratch.size(), &found);
        if (rc == ERANGE && scratch.size() < (1u << 20)) {
            scratch.resize(scratch.size() * 2);
            continue;
        }
        if (rc != 0 || !found) {
            WSASetLastError(WSANO_DATA);
            return nullptr;
        }
        break;
    }
    ServiceEntry& s = service;
    s.name = found->s_name ? found->s_name : "";
    s.proto = found->s_proto ? found->s_proto : "";
    s.aliasTexts.clear();
    for (char** a = found->s_aliases; a && *a; ++a) s.aliasTexts.emplace_back(*a);
    s.aliases.clear();
    for (std::string& a : s.aliasTexts) s.aliases.push_back(a.data());
    s.aliases.push_back(nullptr);
    s.entry.s_name = s.name.data();
    s.entry.s_aliases = s.aliases.data();
    s.entry.s_port = static_cast<short>(found->s_port);
    s.entry.s_proto = s.proto.data();
    return &s.entry;
}

}  // namespace platform
