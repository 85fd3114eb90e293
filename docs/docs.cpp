// The classes of rich text and reference, registered with the patcher interface.
#include "docs/kel_docs.h"

#include "kernel/kel_loader.h"

// Registers the text and reference classes, and looks up class information through an installed
// hook or, without one, by the class name's reference page.
KEL_API void docs_initclasses(void) {
    layout_initclass();
    markup_initclass();
    panel_initclass();
    refbar_initclass();
    refbarwindow_initclass();
    helpover_initclass();
}

namespace {
t_object* (*s_classinfo)(t_symbol*, t_symbol*) = nullptr;
}

KEL_API void docs_setclassinfohook(t_object* (*fn)(t_symbol* name_space, t_symbol* name)) { s_classinfo = fn; }

KEL_API t_dictionary* docs_classinfo(t_symbol* name_space, t_symbol* name) {
    if (!name || !name->s_name[0]) return nullptr;
    t_object* o = s_classinfo ? s_classinfo(name_space, name) : object_refpage_get_class_info_fromclassname_ex(name_space, name);
    // The answer may be an object of another class; it is then dropped, so callers get a
    // dictionary or null.
    return o && object_classname(o) == gensym("dictionary") ? (t_dictionary*)o : nullptr;
}
