#include "xdisplay.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/shm.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace xdisplay {

void xdo(const std::vector<std::string>& steps) {
    std::vector<std::string> cmd{"xdotool"};
    cmd.insert(cmd.end(), steps.begin(), steps.end());
    run(cmd);
}

int run(std::vector<std::string> args, bool wait, pid_t* started) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    if (started) *started = pid;
    if (!wait) return 0;
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Starts the virtual display :number and waits until it takes connections; -1 when the
// number is taken (the server ends at once) or it would not start.
static pid_t start_display(int number) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::string name = ":" + std::to_string(number), fd = std::to_string(fds[1]);
    pid_t server = -1;
    // Its notes on a number already taken are no failure: kept out of the test's output.
    const char* argv[] = {"Xvfb", name.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1440x900x24", "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    int started = posix_spawnp(&server, argv[0], &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string ready;
    if (started == 0) {
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') ready += c;
    } else {
        server = -1;
    }
    close(fds[0]);
    if (ready == std::to_string(number)) return server;
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    return -1;
}

// A display of its own: the server's lock makes a number taken by a test alongside fail
// at once (xvfb-run -a can hand two tests one display). High numbers, as the toolkit
// falls back to :0 in a process without a display.
static pid_t start_own_display(std::string* display) {
    for (int i = 0, first = 100 + getpid() % 800; i < 64; ++i) {
        int number = first + i;
        if (access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0) continue;
        pid_t server = start_display(number);
        if (server > 0) {
            *display = ":" + std::to_string(number);
            return server;
        }
    }
    return -1;
}

// One run of the test on a fresh display of its own; its exit status, 1 when the display
// would not start.
static int run_on_fresh_display(const char* test) {
    std::string display;
    pid_t server = start_own_display(&display);
    if (server <= 0) return 1;   // a display that would not start is a failure, not a skip
    int status = 1;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = 0;
        // Only the child sees the new display: this process must never connect to it, as
        // the server is gone once the child ends.
        std::vector<std::string> env = {"KEL_XVFB_CHILD=1", "DISPLAY=" + display};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) && std::strncmp(*e, "KEL_XVFB_CHILD=", 15)) env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string filter = std::string("--gtest_filter=") + test;
        char* argv[] = {self, filter.data(), nullptr};
        pid_t child = -1;
        if (posix_spawn(&child, self, nullptr, nullptr, argv, envp.data()) == 0) {
            int st = 0;
            waitpid(child, &st, 0);
            status = WIFEXITED(st) ? WEXITSTATUS(st) : 1;
        }
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    reap_orphan_shared_memory();
    return status;
}

// Person tests that keep a second try, each with the race it covers: a race with the X
// server that a person could not see. Every other test runs once: one that needs a
// second try is a fault of the test or of Kel, and is mended there.
const std::vector<std::pair<std::string, std::string>>& retried_tests() {
    static const std::vector<std::pair<std::string, std::string>> table = {};
    return table;
}

int tries_of(const char* test) {
    if (const char* t = std::getenv("KEL_X_TRIES")) return std::max(1, std::atoi(t));
    for (auto& [name, why] : retried_tests())
        if (name == test) return 2;
    return 1;
}

bool rerun_on_own_display(const char* test, int* status) {
    // Every on-screen test runs on a display of its own: tests run side by side, and a
    // window of one would take the pointer or the focus from another.
    if (std::getenv("KEL_XVFB_CHILD")) return false;
    // A program run whole leaves these to the run of one test a process: the test's child
    // shares nothing with this process, so running it again here would only repeat that run.
    if (const char* skip = std::getenv("KEL_SKIP_OWN_DISPLAY_TESTS"); skip && *skip && std::strcmp(skip, "0")) {
        *status = -3;
        return true;
    }
    *status = -2;
    if (access("/usr/bin/Xvfb", X_OK) != 0) return !std::getenv("DISPLAY");   // the display there is, if any
    int tries = tries_of(test);
    for (int i = 1; i <= tries; ++i) {
        *status = run_on_fresh_display(test);
        if (*status == 0) {
            // Said aloud, so the test command lists every test that passed only at a later try.
            if (i > 1) std::fprintf(stderr, "== %s: passed at try %d of %d\n", test, i, tries);
            break;
        }
        std::fprintf(stderr, "== %s: try %d of %d failed (status %d)%s\n", test, i, tries, *status,
                     i < tries ? "; again on a fresh display" : "");
    }
    return true;
}

int reap_orphan_shared_memory() {
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);   // the heading
    int removed = 0;
    while (std::getline(table, line)) {
        std::istringstream f(line);
        long key = 0, id = 0, size = 0, cpid = 0, lpid = 0, attached = 0, uid = 0;
        std::string perms;
        if (!(f >> key >> id >> perms >> size >> cpid >> lpid >> attached >> uid)) continue;
        if (key != 0 || attached != 0 || uid != long(getuid())) continue;
        if (kill(pid_t(cpid), 0) == 0 || errno != ESRCH) continue;   // its maker still runs
        if (shmctl(int(id), IPC_RMID, nullptr) == 0) ++removed;
    }
    return removed;
}

void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

} // namespace xdisplay
