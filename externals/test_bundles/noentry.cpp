// A bundle whose shared object has no ext_main: the loader must refuse it.
#include "kernel/kel.h"

extern "C" __attribute__((visibility("default"))) void testext_noentry_main(void* moduleref) {
    class_register(gensym("box"), class_new("testext_noentry", (method)nullptr, (method)nullptr,
                                            (long)sizeof(t_object), (method)nullptr, 0));
}
