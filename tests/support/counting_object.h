// A kernel object class whose instances count their frees: ownership tests
// check who freed what, and how often.
#pragma once

#include "kernel/kel.h"

namespace keltest {

struct CountingObject {
    t_object ob;
    long id;
};

// Makes one (the class is registered in "nobox" as "kelcounting" on first use).
CountingObject* counting_new(long id = 0);
// Frees seen since the process started; tests compare differences.
long counting_frees();
// How often the object with this id was freed (more than once is a double free).
long counting_frees_of(long id);

} // namespace keltest
