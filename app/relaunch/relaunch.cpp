// relaunch EXECUTABLE PID: waits until process PID has ended, then starts EXECUTABLE
// again (directly, no shell). Gives up after a minute so it never lingers.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: relaunch EXECUTABLE PID\n");
        return 2;
    }
    char* end = nullptr;
    long pid = std::strtol(argv[2], &end, 10);
    if (!end || *end || pid <= 0 || pid > INT_MAX) return 2;
    for (int i = 0; i < 600; ++i) {
        if (kill((pid_t)pid, 0) != 0 && errno == ESRCH) {
            char* args[] = {argv[1], nullptr};
            execv(argv[1], args);
            return 1;
        }
        usleep(100000);
    }
    return 1;
}
