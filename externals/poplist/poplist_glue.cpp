// The symbols every bundle binds at load: the common table and the patcher layer's.
#include "externals/glue/kel_glue.h"

namespace poplist {
void bind_common_symbols() {
    common_symbols_init();
    jpatcher_syms_init();
}
} // namespace poplist
