// Helpers of the hardening tests (header only: each test folder builds its *_test.cpp
// files alone): a private copy of the hostile inputs, a watch that
// lists every file opened in a folder, and running a command with a time limit.
#pragma once

#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kv::test {

// The hostile inputs the fixture step makes (tests/hardening/make_hostile.sh).
std::filesystem::path hostileDir();

// A fresh copy of every hostile input in a folder of its own, so that what this test
// opens there cannot be confused with what another test process opens.
class HostileCopy {
public:
    HostileCopy();
    std::string file(const std::string& name) const { return m_dir.file(name); }
    const std::filesystem::path& path() const { return m_dir.path(); }

private:
    TempDir m_dir;
};

// Records the names of the files opened inside one folder (inotify IN_OPEN), by any
// process, from its creation on. Events are queued by the open call itself, so what
// happened before opened() is called is always in the answer.
class OpenWatch {
public:
    explicit OpenWatch(const std::filesystem::path& folder);
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    // The names (without folder) opened since the last call.
    std::set<std::string> opened();

private:
    int m_fd = -1;
};

// The outcome of a child process.
struct RunResult {
    bool exited = false; // ended by exit(), not by a signal
    int exitCode = -1;
    int signal = 0;
    std::string output; // standard output and standard error together
};

// Runs `argv` with bash's `ulimit` lines `limits` applied first (e.g. "ulimit -f 8"),
// under timeout(1) with `timeoutSeconds`; a timeout shows as exit code 124.
RunResult runCommand(const std::vector<std::string>& argv, int timeoutSeconds,
                     const std::string& limits = {});

// The files below `folder` whose names mark them as temporary files of a safe write.
std::vector<std::string> leftoverTemporaries(const std::filesystem::path& folder);

// Definitions.
namespace fs = std::filesystem;

inline fs::path hostileDir() {
    return fixtureDir() / "hostile";
}

inline HostileCopy::HostileCopy() {
    std::error_code ec;
    fs::copy(hostileDir(), m_dir.path(), fs::copy_options::recursive, ec);
}

inline OpenWatch::OpenWatch(const fs::path& folder) {
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd >= 0) inotify_add_watch(m_fd, folder.c_str(), IN_OPEN);
}

inline OpenWatch::~OpenWatch() {
    if (m_fd >= 0) ::close(m_fd);
}

inline std::set<std::string> OpenWatch::opened() {
    std::set<std::string> names;
    alignas(inotify_event) char buf[16384];
    for (;;) {
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t off = 0; off < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
            if (e->len > 0) names.insert(e->name);
            off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    return names;
}

inline RunResult runCommand(const std::vector<std::string>& argv, int timeoutSeconds,
                            const std::string& limits) {
    std::string command;
    for (const std::string& a : argv)
        command += shellQuoted(a) + " ";
    if (!limits.empty()) command = limits + "; exec " + command;
    std::string line = "timeout -s KILL " + std::to_string(timeoutSeconds) + " bash -c " +
                       shellQuoted(command) + " 2>&1";
    RunResult r;
    FILE* p = ::popen(line.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    const int status = ::pclose(p);
    // bash reports a child killed by signal s as exit status 128 + s.
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        if (code > 128 && code < 160) {
            r.signal = code - 128;
        } else {
            r.exited = true;
            r.exitCode = code;
        }
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
    return r;
}

inline std::vector<std::string> leftoverTemporaries(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.ends_with(".tmp")) found.push_back(it->path().string());
    }
    return found;
}

} // namespace kv::test
