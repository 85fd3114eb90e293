// Starting and stopping other programs under the older names.
#include "sched/kel_sysprocess.h"

// The program is started with its command line as its arguments (never through a shell).
long spawn_new(const char* path, const char* cmdline) { return sysprocess_launch(path, cmdline); }
long spawn_kill(long pid) { return sysprocess_kill(pid); }
