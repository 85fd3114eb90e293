// A bundle that needs a function no application exports: loading it must fail with a
// console error, and the box that asked for it becomes a placeholder.
#include "externals/glue/kel_glue.h"

extern "C" void kel_function_nobody_exports(void);

extern "C" __attribute__((visibility("default"))) void ext_main(void* moduleref) {
    kel_function_nobody_exports();
    class_register(gensym("box"), class_new("testext_unresolved", (method)nullptr, (method)nullptr,
                                            (long)sizeof(t_object), (method)nullptr, 0));
}
