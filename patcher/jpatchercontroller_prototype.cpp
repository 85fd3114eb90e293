// Applying an object prototype to a box through its patcher's controller: the box is
// replaced by one made from the prototype, as one undoable step.
#include "patcher/kel_controller.h"
#include "patcher/patcher_impl.h"

#include "patcher/kel_patcher_hooks.h"
#include "data/dictionary.h"
#include "prefs/kel_prefs.h"

#include <cstdio>

KEL_API t_kel_err jpatchercontroller_applyboxprototype(t_object* c, t_jbox* b, t_symbol* name, long flags) {
    if (!c || !b || !name || !name->s_name[0]) return -1;
    // Prototypes are kept by the class of the object the box holds (the box's own for interface boxes).
    t_object* o = jbox_get_object(b);
    t_symbol* classname = object_classname(o ? o : (t_object*)b);
    t_dictionary* proto = nullptr;
    auto prototype = patcher_hooks()->prototype_dictionary;
    if (!prototype || prototype(classname, name, &proto) != 0 || !proto) {
        // A message-file prototype would have to be pasted as old patcher text, which Kel does not read.
        return -1;
    }
    // The new box stands where the old one stood, at the prototype's size when it has one.
    long ac = 0;
    t_atom* av = nullptr;
    t_object* inner = nullptr;
    if (dictionary_getatoms(proto, gensym("boxes"), &ac, &av) == 0 && ac > 0 && atom_gettype(av) == A_OBJ &&
        dictionary_getdictionary((t_dictionary*)atom_getobj(av), gensym("box"), &inner) == 0 && inner) {
        auto* bd = (t_dictionary*)inner;
        double r[4] = {b->patching_rect.x, b->patching_rect.y, b->patching_rect.width, b->patching_rect.height};
        long n = 0;
        t_atom* size = nullptr;
        if (dictionary_getatoms(bd, gensym("patching_rect"), &n, &size) == 0 && n >= 4 && atom_getfloat(size + 2) > 0 &&
            atom_getfloat(size + 3) > 0) {
            r[2] = atom_getfloat(size + 2);
            r[3] = atom_getfloat(size + 3);
        }
        t_atom rect[4];
        for (int i = 0; i < 4; ++i) atom_setfloat(rect + i, r[i]);
        dictionary_deleteentry(bd, gensym("patching_position"));
        dictionary_deleteentry(bd, gensym("patching_rect"));
        dictionary_appendatoms(bd, gensym("patching_rect"), 4, rect);
    }
    const char* label = nullptr;
    localize_lookupstring(gensym("transactions"), gensym("applyprototype"), &label);
    char title[256];
    std::snprintf(title, sizeof title, "%s (%s)", label && *label ? label : "applyprototype", name->s_name);
    t_atom box;
    atom_setobj(&box, b);
    jpatchercontroller_begintransaction(c, title);
    t_kel_err err = jpatchercontroller_replaceboxes(c, proto, 1, &box, flags);
    jpatchercontroller_endtransaction(c);
    object_free(proto);
    return err;
}
