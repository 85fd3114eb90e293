/*
 * Asks a child to end, polls for it every 20 ms and kills it after the deadline.
 */
#include "tests/support/child_process.h"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace keltest {

void stop_child(pid_t pid, int seconds) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int st = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (waitpid(pid, &st, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Returns -1, not 0, once the loop has reaped the child, so SIGKILL is skipped.
    if (waitpid(pid, &st, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
    }
}

} // namespace keltest
