// The small X clients of the activation test: this test program, started again with
// KEL_ACTIVATE_HELPER set, plays one of them and never returns.
#pragma once

// "client X Y": a 200 by 150 window at (X, Y) that names this process as its owner.
// "manager FILE": a window manager that only answers _NET_ACTIVE_WINDOW, writing each
// request's window and source to FILE ("ready" once it is in place).
[[noreturn]] void activatehelper_run(const char* role);
