// The attributes of a patch cord: its ends, flags, colour and midpoints, and the
// default-attribute hooks that decide whether its colour is its own.
#include "patcher/kel_patcher_hooks.h"
#include "patcher/patcher_impl.h"

#include "kernel/kel_attr.h"

#include <cstring>

using namespace kelpatch;

namespace {

// Exposes a patch cord's state as class attributes. jpatchline_addattributes pairs a getter with a
// setter for each name: getters copy a field or a lookup into the caller's atoms, while setters
// check the argument count and hand over to the jpatchline_ functions, so the cord changes by the
// same route as from C. Attributes that may not be set get refuse as their setter. The colour also
// carries a flag, owncolor, which jpatchline_set_color works out from the current defaults and the
// two default-attribute hooks read and write.
t_jpatchline* cord(t_object* x) { return (t_jpatchline*)x; }

// New cords take this colour until the defaults say otherwise; a cord set to it has no colour of its own.
const t_jrgba kDefaultCordColor{0.2, 0.2, 0.2, 1.0};

// Components are compared exactly, with no tolerance, so an alpha of 0.999 already makes a colour
// differ from the default.
bool same_color(const t_jrgba& a, const t_jrgba& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// Room for one atom is made before *av is dereferenced; when that fails, no atom is written and
// the caller gets the memory error.
t_kel_err put_obj(long* ac, t_atom** av, void* o) {
    if (!attr_room(ac, av, 1)) return KEL_ERR_OUTOFMEM;
    atom_setobj(*av, o);
    return KEL_ERR_NONE;
}

t_kel_err refuse(t_object*, t_attr*, long, t_atom*) { return KEL_ERR_GENERIC; }   // read-only

t_kel_err box1_get(t_object* x, t_attr*, long* ac, t_atom** av) { return put_obj(ac, av, cord(x)->box1); }
t_kel_err box2_get(t_object* x, t_attr*, long* ac, t_atom** av) { return put_obj(ac, av, cord(x)->box2); }
t_kel_err outletnum_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_long(ac, av, cord(x)->outletnum); }
t_kel_err inletnum_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_long(ac, av, cord(x)->inletnum); }
t_kel_err pending_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    return attr_put_long(ac, av, jpatchline_get_pending(cord(x)));
}
t_kel_err nummidpoints_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    return attr_put_long(ac, av, cord(x)->nummidpoints);
}
t_kel_err nextline_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    return put_obj(ac, av, jpatchline_get_nextline(cord(x)));
}
t_kel_err inlet_get(t_object* x, t_attr*, long* ac, t_atom** av) { return put_obj(ac, av, cord(x)->inlet); }
t_kel_err outlet_get(t_object* x, t_attr*, long* ac, t_atom** av) { return put_obj(ac, av, cord(x)->outlet); }
// The answer is the same for every cord and must match the name under which
// jpatchline_addattributes registers the colour.
t_kel_err colorattrname_get(t_object*, t_attr*, long* ac, t_atom** av) {
    return attr_put_sym(ac, av, gensym("patchlinecolor"));
}

t_kel_err hidden_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_long(ac, av, cord(x)->hidden); }
t_kel_err hidden_set(t_object* x, t_attr*, long ac, t_atom* av) {
    // The comparison with 0 comes before the cast to char: 256 is passed on as 1, where a bare
    // cast would cut it down to 0.
    return ac >= 1 ? jpatchline_set_hidden(cord(x), (char)(atom_getlong(av) != 0)) : (t_kel_err)KEL_ERR_GENERIC;
}
t_kel_err disabled_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_long(ac, av, cord(x)->disabled); }
t_kel_err disabled_set(t_object* x, t_attr*, long ac, t_atom* av) {
    return ac >= 1 ? jpatchline_set_disabled(cord(x), (char)(atom_getlong(av) != 0)) : (t_kel_err)KEL_ERR_GENERIC;
}
t_kel_err straightstart_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    return attr_put_long(ac, av, cord(x)->straightstart);
}
t_kel_err straightstart_set(t_object* x, t_attr*, long ac, t_atom* av) {
    return ac >= 1 ? jpatchline_set_straightstart(cord(x), (char)(atom_getlong(av) != 0)) : (t_kel_err)KEL_ERR_GENERIC;
}
t_kel_err straightend_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    return attr_put_long(ac, av, cord(x)->straightend);
}
t_kel_err straightend_set(t_object* x, t_attr*, long ac, t_atom* av) {
    return ac >= 1 ? jpatchline_set_straightend(cord(x), (char)(atom_getlong(av) != 0)) : (t_kel_err)KEL_ERR_GENERIC;
}
t_kel_err straightthresh_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    // The threshold lives in the cord's private record rather than in the public struct, hence the
    // read through cord_more_read.
    return attr_put_doubles(ac, av, {cord_more_read(cord(x)).straightthresh});
}
t_kel_err straightthresh_set(t_object* x, t_attr*, long ac, t_atom* av) {
    return ac >= 1 ? jpatchline_set_straightthresh(cord(x), atom_getfloat(av)) : (t_kel_err)KEL_ERR_GENERIC;
}

t_kel_err color_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    const t_jrgba& c = cord_more_read(cord(x)).color;
    return attr_put_doubles(ac, av, {c.red, c.green, c.blue, c.alpha});
}
// Three or four numbers (alpha 1 when left out).
t_kel_err color_set(t_object* x, t_attr*, long ac, t_atom* av) {
    // Three components are required before any atom is read. The list 1 0 0 gives opaque red, and
    // 1 0 0 0.5 the same red at half alpha.
    if (ac < 3 || !av) return KEL_ERR_GENERIC;
    t_jrgba c{atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), ac >= 4 ? atom_getfloat(av + 3) : 1.0};
    return jpatchline_set_color(cord(x), &c);
}

t_kel_err midpoints_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    t_jpatchline* l = cord(x);
    // Each midpoint takes two atoms, so three midpoints come out as six values: x0 y0 x1 y1 x2 y2.
    long n = l->nummidpoints * 2;
    // A cord without midpoints answers with an empty list and success, and asks for no room.
    if (n == 0) {
        *ac = 0;
        return KEL_ERR_NONE;
    }
    if (!attr_room(ac, av, n)) return KEL_ERR_OUTOFMEM;
    for (long i = 0; i < n; i++) atom_setfloat(*av + i, l->midpoints[i]);
    return KEL_ERR_NONE;
}
// Replaces every midpoint: x y pairs, at most 512 of them, snapped as they are set.
t_kel_err midpoints_set(t_object* x, t_attr*, long ac, t_atom* av) { return jpatchline_setmidpoints(cord(x), ac, av); }

// (number, kind) of the cord's watchpoint, 0 0 without one; setting it makes, changes or removes it.
t_kel_err wiretap_info_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    t_object* w = cord_wiretap(cord(x));
    const t_patcher_hooks* h = patcher_hooks();
    if (!attr_room(ac, av, 2)) return KEL_ERR_OUTOFMEM;
    // Either hook may be absent. Its value is then 0, the same as for a cord without a watchpoint.
    atom_setlong(*av, w && h->watchpoint_id ? h->watchpoint_id(w) : 0);
    atom_setlong(*av + 1, w && h->watchpoint_flags ? h->watchpoint_flags(w) : 0);
    *ac = 2;
    return KEL_ERR_NONE;
}
t_kel_err wiretap_info_set(t_object* x, t_attr*, long ac, t_atom* av) {
    // Both numbers are needed, so a lone 0 is refused rather than taken as a request to remove the
    // watchpoint.
    if (ac < 2 || !av) return KEL_ERR_GENERIC;
    return jpatchline_addwiretap(cord(x), (long)atom_getlong(av), (long)atom_getlong(av + 1));
}

// Goes through void (*)(void) to reach the generic method type the class calls take. The cast
// hides the real signature from the compiler, so a function with wrong parameters would still
// build.
#define ACCESS(fn) ((method)(void (*)(void))(fn))

// The flags are 0 for each attribute added here, so a read-only one is held back by its refuse
// setter and not by a flag.
void add(t_class* c, const char* name, const char* type, t_attr_getter get, t_attr_setter set) {
    class_addattr(c, attribute_new(name, gensym(type), 0, ACCESS(get), ACCESS(set)));
}

// The colour is the cord's own unless it was left at the default.
void* defaultattr(t_jpatchline* l, t_symbol*) { return (void*)(intptr_t)(l->owncolor ? 0 : 1); }
// Changes just the ownership flag: the colour stored in the cord stays as it was. The cord
// announces the change when redraw is nonzero.
void* setdefaultattr(t_jpatchline* l, t_symbol*, long isdefault, long redraw) {
    l->owncolor = isdefault ? 0 : 1;
    if (redraw) jpatchline_notifychanged(l);
    return nullptr;
}

} // namespace

KEL_API t_kel_err jpatchline_set_color(t_jpatchline* l, const t_jrgba* c) {
    if (!l || !c) return -1;
    // The colour is stored whatever follows; the test for the default decides owncolor alone.
    cord_more(l)->color = *c;
    // Not its own when it equals the patcher's default cord colour: the named default when
    // the patcher class has one, else Kel's own.
    static t_symbol* const plcolor = gensym("default_plcolor");
    const t_patcher_hooks* h = patcher_hooks();
    // The named default counts when the cord is in a patcher, both hooks are set and the class has
    // that default. If one of these is missing, the comparison with kDefaultCordColor decides.
    bool named = l->patcher && h->defaults_has_named && h->defaults_holds_color &&
                 h->defaults_has_named(gensym("jpatcher"), plcolor);
    // With no named default, 0.2 0.2 0.2 1 sets owncolor to 0, while 0.2 0.2 0.2 0.5 sets it to 1.
    bool isdefault = named ? h->defaults_holds_color((t_object*)l->patcher, plcolor, c) != 0 : same_color(*c, kDefaultCordColor);
    l->owncolor = isdefault ? 0 : 1;
    static t_symbol* const color = gensym("color");
    // A cord outside a patcher changes silently. Inside one, the notice goes out after owncolor is
    // settled, so a listener that reads the flag sees the new state.
    if (l->patcher) {
        jpatcher_linenotify(l->patcher, l, color);
        jpatcher_note_edit(l->patcher);
    }
    return 0;
}

namespace kelpatch {
// The type names follow what the getters write: float64 for atoms set as floats, object for
// pointers. An attribute paired with refuse can be read, but a set returns KEL_ERR_GENERIC.
void jpatchline_addattributes(t_class* c) {
    add(c, "nummidpoints", "long", nummidpoints_get, refuse);
    add(c, "midpoints", "float64", midpoints_get, midpoints_set);
    add(c, "box1", "object", box1_get, refuse);
    add(c, "outletnum", "long", outletnum_get, refuse);
    add(c, "box2", "object", box2_get, refuse);
    add(c, "inletnum", "long", inletnum_get, refuse);
    add(c, "pending", "char", pending_get, refuse);
    add(c, "hidden", "char", hidden_get, hidden_set);
    add(c, "patchlinecolor", "float64", color_get, color_set);
    add(c, "straightthresh", "float64", straightthresh_get, straightthresh_set);
    add(c, "straightstart", "char", straightstart_get, straightstart_set);
    add(c, "straightend", "char", straightend_get, straightend_set);
    add(c, "nextline", "object", nextline_get, refuse);
    add(c, "inlet", "object", inlet_get, refuse);
    add(c, "outlet", "object", outlet_get, refuse);
    add(c, "colorattrname", "symbol", colorattrname_get, refuse);
    add(c, "disabled", "char", disabled_get, disabled_set);
    add(c, "wiretap_info", "long", wiretap_info_get, wiretap_info_set);
    // These two take plain C arguments instead of an atom list, unlike the accessors above, and
    // are added as methods for whoever asks the cord about its defaults.
    class_addmethod(c, ACCESS(defaultattr), "defaultattr", A_CANT, 0);
    class_addmethod(c, ACCESS(setdefaultattr), "setdefaultattr", A_CANT, 0);
}
} // namespace kelpatch
