// Stopping a server a test started: asked to end, waited for up to a deadline, then killed.
#pragma once

#include <sys/types.h>

namespace keltest {

void stop_child(pid_t pid, int seconds = 5);

} // namespace keltest
