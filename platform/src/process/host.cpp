/*
 * Wraps the Linux calls that start, await and kill a child and that describe the current process,
 * behind plain strings and integers. A launch first asks HostProgramKind whether a path can run,
 * then hands it to HostSpawn, whose pid goes on to HostWaitChild or HostKill. Waiting reaps the
 * child, so a pid can be waited for only once. No state is kept here between calls.
 */
#include "process/host.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plat::proc {

int HostSpawn(const std::string& program, const std::vector<std::string>& argv, const std::vector<std::string>& env,
              const std::string& cwd, int& pid) {
    std::vector<char*> av, ev;
    // The pointers borrow the caller's strings, so argv and env must stay unchanged until
    // posix_spawn returns; both arrays end in a null pointer, as exec requires.
    for (auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    for (auto& e : env) ev.push_back(const_cast<char*>(e.c_str()));
    ev.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An empty cwd leaves the child in this process's current directory.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A child starts with default signal handling, whatever the test framework set up here.
    sigset_t all;
    sigemptyset(&all);
    posix_spawnattr_setsigmask(&attr, &all);
    sigset_t def;
    // An ignored signal stays ignored across exec, so these two are put back to their default
    // action explicitly.
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    sigaddset(&def, SIGCHLD);
    posix_spawnattr_setsigdefault(&attr, &def);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    int rc = posix_spawn(&child, program.c_str(), &actions, &attr, av.data(), ev.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) pid = child;
    return rc;
}

void HostWaitChild(int pid, bool& signaled, int& code) {
    int status = 0;
    pid_t r;
    // A signal handler can interrupt the wait before the child ends, so EINTR means wait again.
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    signaled = r > 0 && WIFSIGNALED(status);
    code = r < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

int HostKill(int pid) { return ::kill(pid, SIGKILL) == 0 ? 0 : errno; }

FileKind HostProgramKind(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return FileKind::Missing;
    if (!S_ISREG(st.st_mode)) return FileKind::NotFile;
    // Only host executables run; a script would need an interpreter, and a shell is never used.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FileKind::NotExecutable;
    unsigned char magic[4] = {};
    ssize_t n = ::read(fd, magic, 4);
    ::close(fd);
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape; a file shorter than four bytes fails the length test.
    if (n != 4 || std::memcmp(magic, "\x7f" "ELF", 4) != 0) return FileKind::NotExecutable;
    if (::access(path.c_str(), X_OK) != 0) return FileKind::NotExecutable;
    return FileKind::Executable;
}

std::vector<std::string> HostEnviron() {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    return out;
}

int HostPid() { return static_cast<int>(::getpid()); }
int HostParentPid() { return static_cast<int>(::getppid()); }

std::vector<std::string> HostArguments() {
    std::vector<std::string> out;
    int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
    ::close(fd);
    size_t start = 0;
    // Each argument ends in a NUL, so an empty one survives: the bytes a, NUL, NUL, b, NUL give
    // "a", "" and "b".
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        out.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string HostExePath() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string HostExeBaseName() {
    std::string s = HostExePath();
    if (s.empty()) return "unknown.exe";
    auto slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

}  // namespace plat::proc
