// The attributes every box class has: rectangles, positions and sizes, flags,
// names and looks. Setting one goes through the box's own editing calls, so
// messages, the inspector and the accessors change a box the same way.
#include "patcher/patcher_impl.h"

#include "kernel/kel_attr.h"

using namespace kelpatch;

namespace kelpatch {

// Makes room for n atoms in what the caller gave, or a fresh block it frees.
bool attr_room(long* ac, t_atom** av, long n) {
    if (*ac >= n && *av) {
        *ac = n;
        return true;
    }
    *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * n);
    if (!*av) return false;
    *ac = n;
    return true;
}

t_kel_err attr_put_doubles(long* ac, t_atom** av, std::initializer_list<double> v) {
    if (!attr_room(ac, av, (long)v.size())) return KEL_ERR_OUTOFMEM;
    long i = 0;
    for (double d : v) atom_setfloat(*av + i++, d);
    return KEL_ERR_NONE;
}

t_kel_err attr_put_long(long* ac, t_atom** av, t_atom_long v) {
    if (!attr_room(ac, av, 1)) return KEL_ERR_OUTOFMEM;
    atom_setlong(*av, v);
    return KEL_ERR_NONE;
}

t_kel_err attr_put_sym(long* ac, t_atom** av, t_symbol* s) {
    if (!attr_room(ac, av, 1)) return KEL_ERR_OUTOFMEM;
    atom_setsym(*av, s ? s : names().empty);
    return KEL_ERR_NONE;
}
} // namespace kelpatch

namespace {

bool numbers(long ac, t_atom* av, long n) {
    if (ac < n || !av) return false;
    for (long i = 0; i < n; i++)
        if (av[i].a_type != A_LONG && av[i].a_type != A_FLOAT) return false;
    return true;
}

t_jbox* box_of(t_object* x) { return (t_jbox*)x; }

// ---- rectangles ----

template <bool presentation>
t_kel_err rect_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    const t_rect& r = presentation ? box_of(x)->presentation_rect : box_of(x)->patching_rect;
    return attr_put_doubles(ac, av, {r.x, r.y, r.width, r.height});
}
template <bool presentation>
t_kel_err rect_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (!numbers(ac, av, 4)) return KEL_ERR_GENERIC;
    return jbox_setrect(box_of(x), presentation ? ps_presentation_rect : ps_patching_rect, atom_getfloat(av),
                        atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3));
}

// Positions and sizes are the two halves of a rectangle.
template <bool presentation, bool size>
t_kel_err half_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    const t_rect& r = presentation ? box_of(x)->presentation_rect : box_of(x)->patching_rect;
    return size ? attr_put_doubles(ac, av, {r.width, r.height}) : attr_put_doubles(ac, av, {r.x, r.y});
}
template <bool presentation, bool size>
t_kel_err half_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (!numbers(ac, av, 2)) return KEL_ERR_GENERIC;
    t_jbox* b = box_of(x);
    t_rect r = presentation ? b->presentation_rect : b->patching_rect;
    double a = atom_getfloat(av), c = atom_getfloat(av + 1);
    if (size) {
        r.width = a;
        r.height = c;
    } else {
        r.x = a;
        r.y = c;
    }
    return jbox_setrect(b, presentation ? ps_presentation_rect : ps_patching_rect, r.x, r.y, r.width, r.height);
}

// ---- flags ----

t_kel_err hidden_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_long(ac, av, box_of(x)->hidden); }
t_kel_err hidden_set(t_object* x, t_attr*, long ac, t_atom* av) {
    return ac >= 1 ? jbox_set_hidden(box_of(x), atom_getlong(av) != 0) : (t_kel_err)KEL_ERR_GENERIC;
}
t_kel_err background_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_long(ac, av, box_of(x)->background); }
t_kel_err background_set(t_object* x, t_attr*, long ac, t_atom* av) {
    return ac >= 1 ? jbox_setbackground(box_of(x), atom_getlong(av) != 0) : (t_kel_err)KEL_ERR_GENERIC;
}
t_kel_err ignoreclick_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_long(ac, av, box_of(x)->ignoreclick); }
t_kel_err ignoreclick_set(t_object* x, t_attr*, long ac, t_atom* av) {
    return ac >= 1 ? jbox_set_ignoreclick(box_of(x), atom_getlong(av) != 0) : (t_kel_err)KEL_ERR_GENERIC;
}
t_kel_err presentation_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_long(ac, av, box_of(x)->presentation); }
t_kel_err presentation_set(t_object* x, t_attr*, long ac, t_atom* av) {
    return ac >= 1 ? jbox_setpresentation(box_of(x), atom_getlong(av) != 0) : (t_kel_err)KEL_ERR_GENERIC;
}

// ---- names and looks ----

t_kel_err varname_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_sym(ac, av, box_of(x)->varname); }
t_kel_err varname_set(t_object* x, t_attr*, long ac, t_atom* av) {
    t_symbol* s = ac >= 1 && av[0].a_type == A_SYM ? av[0].a_w.w_sym : names().empty;
    return jbox_set_varname(box_of(x), s);
}
t_kel_err id_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_sym(ac, av, box_of(x)->id); }
// Ids are given by the patcher; cords and monikers rely on them.
t_kel_err id_set(t_object*, t_attr*, long, t_atom*) { return KEL_ERR_GENERIC; }
t_kel_err fontname_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_sym(ac, av, box_of(x)->fontname); }
t_kel_err fontname_set(t_object* x, t_attr*, long ac, t_atom* av) {
    return ac >= 1 && av[0].a_type == A_SYM ? jbox_set_fontname(box_of(x), av[0].a_w.w_sym) : (t_kel_err)KEL_ERR_GENERIC;
}
t_kel_err fontsize_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_doubles(ac, av, {box_of(x)->fontsize}); }
t_kel_err fontsize_set(t_object* x, t_attr*, long ac, t_atom* av) {
    return numbers(ac, av, 1) ? jbox_set_fontsize(box_of(x), atom_getfloat(av)) : (t_kel_err)KEL_ERR_GENERIC;
}
t_kel_err color_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    const t_jrgba& c = box_of(x)->color;
    return attr_put_doubles(ac, av, {c.red, c.green, c.blue, c.alpha});
}
t_kel_err color_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (!numbers(ac, av, 3)) return KEL_ERR_GENERIC;
    t_jrgba c;
    atomstojrgba(ac > 4 ? 4 : ac, av, &c);
    return jbox_set_color(box_of(x), &c);
}
t_kel_err hint_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_sym(ac, av, gensym(jbox_get_hintstring(box_of(x)))); }
t_kel_err hint_set(t_object* x, t_attr*, long ac, t_atom* av) {
    return jbox_set_hintstring(box_of(x), ac >= 1 && av[0].a_type == A_SYM ? av[0].a_w.w_sym->s_name : "");
}
t_kel_err annotation_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    return attr_put_sym(ac, av, gensym(jbox_get_annotation(box_of(x))));
}
t_kel_err annotation_set(t_object* x, t_attr*, long ac, t_atom* av) {
    return jbox_set_annotation(box_of(x), ac >= 1 && av[0].a_type == A_SYM ? av[0].a_w.w_sym->s_name : "");
}

#define ACCESS(fn) ((method)(void (*)(void))(fn))

void add(t_class* c, const char* name, const char* type, t_attr_getter get, t_attr_setter set) {
    class_addattr(c, attribute_new(name, gensym(type), 0, ACCESS(get), ACCESS(set)));
}

} // namespace

namespace kelpatch {
void jbox_addattributes(t_class* c) {
    add(c, "patching_rect", "float64", rect_get<false>, rect_set<false>);
    add(c, "presentation_rect", "float64", rect_get<true>, rect_set<true>);
    add(c, "patching_position", "float64", half_get<false, false>, half_set<false, false>);
    add(c, "patching_size", "float64", half_get<false, true>, half_set<false, true>);
    add(c, "presentation_position", "float64", half_get<true, false>, half_set<true, false>);
    add(c, "presentation_size", "float64", half_get<true, true>, half_set<true, true>);
    add(c, "hidden", "char", hidden_get, hidden_set);
    add(c, "background", "char", background_get, background_set);
    add(c, "ignoreclick", "char", ignoreclick_get, ignoreclick_set);
    add(c, "presentation", "char", presentation_get, presentation_set);
    add(c, "varname", "symbol", varname_get, varname_set);
    add(c, "id", "symbol", id_get, id_set);
    add(c, "fontname", "symbol", fontname_get, fontname_set);
    add(c, "fontsize", "float64", fontsize_get, fontsize_set);
    add(c, "color", "float64", color_get, color_set);
    add(c, "hint", "symbol", hint_get, hint_set);
    add(c, "annotation", "symbol", annotation_get, annotation_set);
}
} // namespace kelpatch
