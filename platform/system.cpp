// SPDX-License-Identifier: GPL-3.0-or-later
// Process-level services: the settings folder, time, threads, the shell.
// The help viewer is in help_viewer.cpp, the end of the session in session.cpp.

#include <QProcess>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <thread>

#include "platform/detail/observed.h"
#include "platform/system.h"
#include "platform/testing.h"

namespace platform {
namespace {

struct Worker {
    std::thread thread;
    std::atomic<bool> finished{false};
};

struct Threads {
    std::mutex mutex;
    std::list<Worker> workers;
};

Threads& workerThreads() {
    static Threads* t = new Threads;
    return *t;
}

// Joins workers that have already ended, so finished threads do not pile up.
void reapFinished() {
    std::list<Worker> done;
    {
        std::lock_guard lock(workerThreads().mutex);
        for (auto it = workerThreads().workers.begin(); it != workerThreads().workers.end();) {
            auto next = std::next(it);
            if (it->finished) done.splice(done.end(), workerThreads().workers, it);
            it = next;
        }
    }
    for (Worker& w : done)
        if (w.thread.joinable()) w.thread.join();
}

}  // namespace

std::string WindowsDirectory() {
    std::string dir;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        dir = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        dir = std::string(home) + "/.config";
    } else {
        return {};
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return std::filesystem::is_directory(dir, ec) ? dir : std::string();
}

void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::uintptr_t _beginthread(ThreadProc fn, unsigned, void* arg) {
    if (!fn) return 0;
    reapFinished();
    std::lock_guard lock(workerThreads().mutex);
    Worker& w = workerThreads().workers.emplace_back();
    try {
        w.thread = std::thread([fn, arg, &w] {
            fn(arg);
            w.finished = true;
        });
    } catch (const std::system_error&) {
        workerThreads().workers.pop_back();
        return 0;
    }
    return reinterpret_cast<std::uintptr_t>(&w);
}

void JoinAllThreads() {
    for (;;) {
        std::list<Worker> all;
        {
            std::lock_guard lock(workerThreads().mutex);
            if (workerThreads().workers.empty()) return;
            all.splice(all.end(), workerThreads().workers);
        }
        for (Worker& w : all)
            if (w.thread.joinable()) w.thread.join();
    }
}

namespace {
thread_local DWORD lastError = 0;
}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

HINSTANCE ShellExecuteA(HWND, const char*, const char* file, const char*, const char*, int) {
    const std::string target = file ? file : "";
    if (detail::dryRunShell()) return 33;
    // A target that reads as an option would be taken as one by the opener.
    if (target.empty() || target.front() == '-') return 2;
    // Started detached: the opener may wait for a browser to end, and a
    // missing opener fails here at once instead of hanging anything.
    const bool started = QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromUtf8(target.c_str())});
    return started ? 33 : 2;
}

}  // namespace platform
