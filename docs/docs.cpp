// The classes of rich text and reference, registered with the patcher interface.
#include "docs/kel_docs.h"

KEL_API void docs_initclasses(void) {
    layout_initclass();
    markup_initclass();
    panel_initclass();
}
