// The patcher interface of the engine's core alone: the patcher's own classes and the
// text boxes the objects floor gives it, without the floors above (no named defaults,
// watchpoints, parameters, projects or browser; their hooks stay empty). Programs of the
// core's folders call this where the application calls kel_patcherclasses_init.
#pragma once

namespace keltest {

// Once per process; the kernel's messages and the object layer are started first.
void patcher_core_init();

} // namespace keltest
