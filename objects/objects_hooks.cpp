// The table of the calls the built-in objects make into the layers built on them.
#include "objects/kel_objects_hooks.h"

KEL_API t_objects_hooks* objects_hooks(void) {
    static t_objects_hooks table{};
    return &table;
}
