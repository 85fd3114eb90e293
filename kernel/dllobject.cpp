// The "dll" class: code that needs an external bundle in memory makes one of these with
// the bundle's file name (and the path id it lies in, 0 for the search path), as
// object_new(gensym("nobox"), gensym("dll"), name, path). Making it loads the bundle
// through the loader, so that the bundle's classes exist; it fails (null, with the
// loader's error posted) when the bundle cannot be loaded. Bundles are never unloaded,
// so freeing the object leaves the bundle's classes in place.
#include "kernel/kel.h"
#include "kernel/kel_loader.h"

namespace {

struct t_dllobject {
    t_object ob;
    t_symbol* name;
};

t_class* s_dll_class = nullptr;

void* dllobject_new(const char* filename, long path) {
    if (!filename || !*filename || external_load(filename, (short)path, nullptr) != 0) return nullptr;
    auto* x = static_cast<t_dllobject*>(object_alloc(s_dll_class));
    if (!x) return nullptr;
    x->name = gensym(filename);
    return x;
}
// The bundle's file name as it was given.
t_symbol* dllobject_getname(t_dllobject* x) { return x->name; }

} // namespace

KEL_API void dll_initclass(void) {
    if (s_dll_class) return;
    t_class* c = class_new("dll", (method)dllobject_new, nullptr, (long)sizeof(t_dllobject), nullptr, A_CANT, 0);
    class_addmethod(c, (method)dllobject_getname, "getname", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_dll_class = c;
}
