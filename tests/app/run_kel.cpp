/*
 * Starts the kel executable as a child process with a private environment, drains its two output
 * streams through pipes, and returns text, exit status and wall time as an Outcome. The path
 * helpers decide which binary runs and which per-test folder holds its preferences and data; the
 * writers put input documents into that same folder, so they and run_kel must be called from the
 * same test to share it. The line filters at either end turn the captured text into rows that
 * tests can compare.
 */
#include "run_kel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "tests/support/temp_home.h"

extern char** environ;

namespace kelapptest {

namespace {
// A final newline adds no empty last row and empty text gives no rows, but blank lines in between
// are kept.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> v;
    std::stringstream ss(s);
    std::string line;
    while (std::getline(ss, line)) v.push_back(line);
    return v;
}
} // namespace

std::vector<std::string> Outcome::err_lines() const { return split(err); }
std::vector<std::string> Outcome::out_lines() const { return split(out); }
// For the name "riff", the row "riff: from the snippet" matches at position 0 and is cut after 4 +
// 2 characters, leaving "from the snippet".
std::vector<std::string> Outcome::posted_by(const std::string& name) const {
    std::vector<std::string> r;
    for (const std::string& l : out_lines())
        if (l.rfind(name + ": ", 0) == 0) r.push_back(l.substr(name.size() + 2));
    return r;
}

// The variable is read afresh on each call: tests point it at a private copy of the application
// around one run and then restore it, which a cached path would defeat.
std::string kel_path() {
    const char* b = std::getenv("KEL_TEST_BINARY_DIR");
    return std::string(b ? b : ".") + "/kel";
}

bool have_kel() {
    struct stat st;
    return ::stat(kel_path().c_str(), &st) == 0;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One folder per test, as when each test runs in a process of its own: the preferences,
// recent names and files one run of the application leaves are seen only by the same test.
std::string temp_dir() {
    static std::string dir, owner;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string who = info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
    // The emptiness check makes the first call create a folder even outside a test, where both
    // names are empty.
    if (dir.empty() || who != owner) {
        owner = who;
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/kelapp-XXXXXX";
        const char* d = mkdtemp(tmpl);
        dir = d ? d : "/tmp";
        keltest::remove_at_exit(dir);
        for (const char* sub : {"/config", "/data", "/cache", "/runtime"}) mkdir((dir + sub).c_str(), 0700);
    }
    return dir;
}

std::string write_file(const std::string& name, const std::string& text) {
    std::string path = temp_dir() + "/" + name;
    std::ofstream f(path, std::ios::binary);
    f << text;
    return path;
}

std::string write_patcher(const std::string& name, const std::vector<std::string>& boxes) {
    std::string t = "{\n\t\"patcher\" : {\n\t\t\"fileversion\" : 1,\n\t\t\"boxes\" : [\n";
    for (size_t i = 0; i < boxes.size(); ++i) {
        // Ids count from 1 and rows are 30 apart: the second box is obj-2 at y 60. The last box
        // gets no comma, since JSON allows none there.
        t += "\t\t\t{ \"box\" : { \"kelclass\" : \"newobj\", \"text\" : \"" + boxes[i] + "\", \"id\" : \"obj-" +
             std::to_string(i + 1) + "\", \"patching_rect\" : [ 10.0, " + std::to_string(30 * (i + 1)) +
             ".0, 120.0, 22.0 ] } }" + (i + 1 < boxes.size() ? ",\n" : "\n");
    }
    t += "\t\t],\n\t\t\"lines\" : [ ]\n\t}\n}\n";
    return write_file(name, t);
}

Outcome run_kel(const std::vector<std::string>& args, const std::vector<std::string>& extra_env, double timeout_s,
                const std::string& kill_when) {
    Outcome r;
    int outp[2], errp[2];
    if (pipe(outp) || pipe(errp)) return r;
    std::string dir = temp_dir();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // A KEL_TRACE inherited from the caller would add trace lines to runs whose standard error
        // is expected to be empty.
        if (!std::strncmp(*e, "DISPLAY=", 8) || !std::strncmp(*e, "XDG_", 4) || !std::strncmp(*e, "KEL_TRACE=", 10))
            continue;
        env.emplace_back(*e);
    }
    env.push_back("XDG_CONFIG_HOME=" + dir + "/config");
    env.push_back("XDG_DATA_HOME=" + dir + "/data");
    env.push_back("XDG_CACHE_HOME=" + dir + "/cache");
    env.push_back("XDG_RUNTIME_DIR=" + dir + "/runtime");
    // An extra variable replaces one set above: a program reads the first of two.
    for (const std::string& x : extra_env) {
        // The key keeps its "=", so setting LANG= leaves LANGUAGE= alone.
        std::string key = x.substr(0, x.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, key.size(), key) == 0; });
        env.push_back(x);
    }
    std::vector<char*> envp;
    // These pointers refer into the strings of env, which must not change from here until the
    // spawn.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = kel_path();
    std::vector<std::string> argv_s{exe};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, outp[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errp[1], 2);
    posix_spawn_file_actions_addclose(&fa, outp[0]);
    posix_spawn_file_actions_addclose(&fa, errp[0]);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its write ends, or the reads below would never see end of file after
    // the child exits.
    close(outp[1]);
    close(errp[1]);
    if (rc != 0) {
        close(outp[0]);
        close(errp[0]);
        r.err = "cannot start " + exe;
        return r;
    }
    pollfd fds[2] = {{outp[0], POLLIN, 0}, {errp[0], POLLIN, 0}};
    int open_fds = 2;
    bool killed = false;
    double seen_at = -1;
    while (open_fds > 0) {
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Only the first sighting counts: a file seen at 3.0 s leads to a kill once 4.0 s have
        // passed, unless timeout_s comes sooner.
        if (!kill_when.empty() && seen_at < 0 && access(kill_when.c_str(), F_OK) == 0) seen_at = elapsed;
        if ((elapsed > timeout_s || (seen_at >= 0 && elapsed > seen_at + 1)) && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        // The 100 ms limit brings a silent child back to the deadline checks above.
        if (poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up without data must also reach read, whose 0 closes the stream; poll skips
            // entries set to -1.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? r.out : r.err).append(buf, (size_t)n);
            }
        }
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // A run killed here reports -1, as does one ended by a signal of its own.
    r.status = (!killed && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
    return r;
}

std::vector<std::string> console_errors(const Outcome& r) {
    std::vector<std::string> v;
    // Both prefixes count only at the start of a line, so an error that mentions "code: " further
    // on is kept.
    for (auto& l : r.err_lines())
        if (l.rfind("code: ", 0) != 0 && l.rfind("trace: ", 0) != 0) v.push_back(l);
    return v;
}

} // namespace kelapptest
