// SPDX-License-Identifier: GPL-3.0-or-later
// Run-time "libraries": a registry of the libraries built into the program.
// A load hands out a fresh handle that names the library until it is freed.

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "platform/detail/observed.h"
#include "platform/icmp.h"
#include "platform/testing.h"

namespace platform {
namespace {

struct EntryPoint {
    std::string_view name;
    FARPROC address;
};

struct Library {
    std::string_view name;  // upper case, with its extension
    const EntryPoint* entries;
    std::size_t count;
};

// Function pointers of different types are only ever converted through
// FARPROC and back to their own type by the caller.
template <class F>
FARPROC entry(F f) {
    return reinterpret_cast<FARPROC>(f);
}

const EntryPoint kIcmpEntries[] = {
    {"IcmpCreateFile", entry(&IcmpCreateFile)},
    {"IcmpCloseHandle", entry(&IcmpCloseHandle)},
    {"IcmpSendEcho", entry(&IcmpSendEcho)},
    {"Icmp6CreateFile", entry(&Icmp6CreateFile)},
    {"Icmp6SendEcho2", entry(&Icmp6SendEcho2)},
};

const Library kLibraries[] = {
    {"ICMP.DLL", kIcmpEntries, std::size(kIcmpEntries)},
};

struct Registry {
    std::mutex mutex;
    std::map<HMODULE, const Library*> loaded;
    HMODULE next = 0x5000;
    std::set<std::string> missingLibraries;                       // upper case
    std::set<std::pair<std::string, std::string>> missingEntries;  // library upper case, entry as given
};

// Never destroyed: a worker thread may still free its library while the
// process exits.
Registry& libraryRegistry() {
    static auto* r = new Registry;
    return *r;
}

// Library names compare without regard to case; a name without an extension
// means the ".DLL" of that name.
std::string canonical(std::string_view name) {
    std::string n(name);
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (n.find('.') == std::string::npos) n += ".DLL";
    return n;
}

}  // namespace

HMODULE LoadLibraryA(const char* name) {
    if (!name) return 0;
    const std::string wanted = canonical(name);
    std::lock_guard lock(libraryRegistry().mutex);
    if (libraryRegistry().missingLibraries.count(wanted)) return 0;
    for (const Library& library : kLibraries) {
        if (library.name != wanted) continue;
        const HMODULE handle = ++libraryRegistry().next;
        libraryRegistry().loaded[handle] = &library;
        return handle;
    }
    return 0;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (!name) return nullptr;
    std::lock_guard lock(libraryRegistry().mutex);
    const auto it = libraryRegistry().loaded.find(module);
    if (it == libraryRegistry().loaded.end()) return nullptr;
    const Library& library = *it->second;
    if (libraryRegistry().missingEntries.count({std::string(library.name), name})) return nullptr;
    for (std::size_t i = 0; i < library.count; ++i)
        if (library.entries[i].name == name) return library.entries[i].address;
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    std::lock_guard lock(libraryRegistry().mutex);
    return libraryRegistry().loaded.erase(module) ? TRUE : FALSE;
}

namespace testing {

void SetLibraryMissing(const std::string& library, bool missing) {
    std::lock_guard lock(libraryRegistry().mutex);
    if (missing)
        libraryRegistry().missingLibraries.insert(canonical(library));
    else
        libraryRegistry().missingLibraries.erase(canonical(library));
}

void SetEntryPointMissing(const std::string& library, const std::string& entry, bool missing) {
    std::lock_guard lock(libraryRegistry().mutex);
    if (missing)
        libraryRegistry().missingEntries.insert({canonical(library), entry});
    else
        libraryRegistry().missingEntries.erase({canonical(library), entry});
}

}  // namespace testing

void detail::resetLibraries() {
    std::lock_guard lock(libraryRegistry().mutex);
    libraryRegistry().missingLibraries.clear();
    libraryRegistry().missingEntries.clear();
}

}  // namespace platform
