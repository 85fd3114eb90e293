// Starting programs on a virtual display of the benchmark's own (Xvfb): shared by the
// benchmarks that run a windowed kel.
#pragma once
#include "bench_util.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kelbench {

// Runs child processes for the benchmarks: start_xvfb yields a display number and a process id,
// spawn starts a program with extra environment entries, and stop ends and reaps either kind of
// child.
inline std::string dir_of_self() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    self[n] = 0;
    std::string exe(self);
    return exe.substr(0, exe.rfind('/'));
}

// Empty PATH entries are skipped, so the current folder is not searched through them.
inline bool on_path(const char* program) {
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "");
    std::string d;
    while (std::getline(ss, d, ':'))
        if (!d.empty() && access((d + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int outfd = -1) {
    pid_t pid = fork();
    // The parent returns here, with -1 if fork failed; everything below runs in the child.
    if (pid != 0) return pid;
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(outfd >= 0 ? outfd : null, 1);
    dup2(null, 2);
    // putenv keeps the pointer it is given, so each entry gets its own copy.
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails; _exit skips the exit handlers inherited from the parent.
    _exit(127);
}

inline void stop(pid_t pid) {
    // For kill, 0 and negative ids address groups of processes, so they are turned away.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Allows about 2 seconds (100 waits of 20 ms) for a normal exit before SIGKILL.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A virtual display the server chose itself (-displayfd): its number, or -1.
inline int start_xvfb(pid_t& pid) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
               (char*)nullptr);
        _exit(127);
    }
    // With the parent's write end closed, read returns 0 once the server is gone, which ends the
    // wait early.
    close(fds[1]);
    std::string text;
    char buf[32];
    auto deadline = clock::now() + std::chrono::seconds(10);
    // Without non-blocking reads, a silent server would hold the loop past its deadline.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (clock::now() < deadline && text.find('\n') == std::string::npos) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) text.append(buf, (size_t)n);
        else if (n == 0) break;
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(fds[0]);
    if (text.empty()) return -1;
    return std::atoi(text.c_str());
}

} // namespace kelbench
