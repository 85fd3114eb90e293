#include "xdisplay.h"

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace xdisplay {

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

bool rerun_on_own_display(const char* test, int* status) {
    // Every on-screen test runs on a display of its own: tests run side by side, and a
    // window of one would take the pointer or the focus from another.
    if (std::getenv("KEL_XVFB_CHILD")) return false;
    *status = -2;
    if (access("/usr/bin/xvfb-run", X_OK) != 0) return !std::getenv("DISPLAY");   // the display there is, if any
    setenv("KEL_XVFB_CHILD", "1", 1);
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return true;
    self[n] = 0;
    *status = run({"xvfb-run", "-a", "-s", "-screen 0 1440x900x24 -nolisten tcp", self,
                   std::string("--gtest_filter=") + test});
    unsetenv("KEL_XVFB_CHILD");
    return true;
}

void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

} // namespace xdisplay
