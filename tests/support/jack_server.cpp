/*
 * Lets one test process at a time run a JACK server, using a file lock, and clears leftovers of
 * dead servers. JackSlot takes the lock first and cleans up second, so a server has to be started
 * after the slot is made and stopped before it is destroyed.
 */
#include "tests/support/jack_server.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace keltest {

std::vector<std::string> dummy_jackd_args(const std::string& jackd, const std::string& name) {
    // Options before "-d dummy" go to the server and those after it to the driver, so the first -p
    // is 64 ports and the second 256 frames.
    return {jackd, "-n", name, "-p", "64", "-r", "-d", "dummy", "-r", "48000", "-p", "256"};
}

namespace {

std::string mount_space(const std::string& proc) {
    char buf[64];
    ssize_t n = readlink((proc + "/ns/mnt").c_str(), buf, sizeof buf);
    // readlink adds no terminating NUL, so the length comes from its result.
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// Only servers that see the same /dev/shm count (the same mount name space).
bool jackd_runs() {
    DIR* d = opendir("/proc");
    if (!d) return true;   // cannot tell: remove nothing
    const std::string own = mount_space("/proc/self");
    bool found = false;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const std::string proc = std::string("/proc/") + e->d_name;
        std::ifstream f(proc + "/comm");
        std::string comm;
        if (std::getline(f, comm) && comm == "jackd" && mount_space(proc) == own) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

void remove_tree(const std::string& path) {
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) remove_tree(path + "/" + e->d_name);
        closedir(d);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

} // namespace

int reap_stale_jack_files(const std::string& folder) {
    if (jackd_runs()) return 0;
    DIR* d = opendir(folder.c_str());
    if (!d) return 0;
    // Paths are gathered first, so nothing is deleted while the folder is being read.
    std::vector<std::string> stale;
    while (dirent* e = readdir(d)) {
        struct stat st;
        std::string path = folder + "/" + e->d_name;
        if (std::strncmp(e->d_name, "jack", 4) == 0 && lstat(path.c_str(), &st) == 0 && st.st_uid == getuid())
            stale.push_back(path);
    }
    closedir(d);
    for (const std::string& p : stale) remove_tree(p);
    return int(stale.size());
}

JackSlot::JackSlot() {
    std::string path = "/tmp/kel-test-jackd-" + std::to_string(getuid()) + ".lock";
    // O_CLOEXEC keeps the descriptor out of programs started later; an inherited copy would hold
    // the lock after this process closed its own.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    // A holder that hangs is ended by the test timeout; past four minutes go on regardless.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    // Polls without blocking, so the deadline can be checked between tries.
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "jack slot: another test's server is still running; starting anyway\n");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    reap_stale_jack_files("/dev/shm");
}

JackSlot::~JackSlot() {
    // Closing the descriptor releases the lock; the lock file itself stays.
    if (fd_ >= 0) close(fd_);
}

} // namespace keltest
