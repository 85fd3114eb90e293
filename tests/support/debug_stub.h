// A stand-in for the outside debugging component: it supplies the debug-status class
// (the enabled flag first after the header) and reads back what Kel published.
#pragma once

#include "kernel/kel.h"

namespace keltest {

// Sets the class pointer and makes the debug-status object, enabled.
void debugstub_install();
// Clears the class pointer and disables the object; Kel then publishes nothing.
void debugstub_remove();
void debugstub_enable(bool on);
// A published entry, or -1 when there is none.
long debugstub_entry(const char* name);

} // namespace keltest
