// Bundle tests read the bundle's init file as start-up does: its "objectfile" lines
// enter the object name table, so the loader knows which bundle a class name needs.
#pragma once

#include <string>

#include "kernel/kel.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_loader.h"

namespace bundletest {

inline void* stand_in_objectfile(t_object*, t_symbol* object, t_symbol* file, t_symbol* help) {
    nametab_add(object, file, help, nullptr);
    return nullptr;
}

// Stands in for the application object while the file is read.
inline void read_init_file(const std::string& path) {
    static t_class* c = [] {
        t_class* k = class_new("bundletest_kel", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(k, (method)stand_in_objectfile, "objectfile", A_SYM, A_SYM, A_DEFSYM, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    t_symbol* kel = gensym("kel");
    void* before = kel->s_thing;
    auto* o = static_cast<t_object*>(object_alloc(c));
    kel->s_thing = o;
    t_binbuf* b = binbuf_new();
    if (binbuf_read(b, path.c_str(), 0, 0) == 0) binbuf_eval(b, 0, nullptr, nullptr);
    freeobject((t_object*)b);
    kel->s_thing = before;
    object_free(o);
}

} // namespace bundletest
