// The attributes every box class has: rectangles, positions and sizes, flags,
// names and looks. Setting one goes through the box's own editing calls, so
// messages, the inspector and the accessors change a box the same way.
#include "patcher/patcher_impl.h"
#include "patcher/kel_boxtext.h"

#include "kernel/attr_internal.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_loader.h"
#include "kernel/kel_obex.h"

#include <tuple>

using namespace kelpatch;

namespace kelpatch {

// Makes room for n atoms in what the caller gave, or a fresh block it frees.
bool attr_room(long* ac, t_atom** av, long n) {
    // The caller's block is reused when it holds at least n atoms, and the count is cut to n, so
    // an offered block of 8 comes back with a count of 4 for a rectangle.
    if (*ac >= n && *av) {
        *ac = n;
        return true;
    }
    *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * n);
    // On failure the count is left as it was and the block pointer is null, so the put functions
    // below must return before they write an atom.
    if (!*av) return false;
    *ac = n;
    return true;
}

// The length of the list decides the atom count: a rectangle gives 4 atoms, a position 2, a font
// size 1. Values go out as floats even when they are whole.
t_kel_err attr_put_doubles(long* ac, t_atom** av, std::initializer_list<double> v) {
    if (!attr_room(ac, av, (long)v.size())) return KEL_ERR_OUTOFMEM;
    long i = 0;
    for (double d : v) atom_setfloat(*av + i++, d);
    return KEL_ERR_NONE;
}

// Flags, counts and enumerated values go out through here as one integer atom, also where the
// attribute is declared "char".
t_kel_err attr_put_long(long* ac, t_atom** av, t_atom_long v) {
    if (!attr_room(ac, av, 1)) return KEL_ERR_OUTOFMEM;
    atom_setlong(*av, v);
    return KEL_ERR_NONE;
}

t_kel_err attr_put_sym(long* ac, t_atom** av, t_symbol* s) {
    if (!attr_room(ac, av, 1)) return KEL_ERR_OUTOFMEM;
    // A null symbol becomes the empty symbol, so getters can pass a box field that was not set and
    // readers still get a symbol they can dereference.
    atom_setsym(*av, s ? s : names().empty);
    return KEL_ERR_NONE;
}
} // namespace kelpatch

namespace {

// True when the first n atoms are integers or floats. Atoms past n are not looked at, so a list
// that is too long passes and its tail is ignored by the setters.
bool numbers(long ac, t_atom* av, long n) {
    if (ac < n || !av) return false;
    for (long i = 0; i < n; i++)
        if (av[i].a_type != A_LONG && av[i].a_type != A_FLOAT) return false;
    return true;
}

// The attribute interface hands over a plain object pointer. The cast holds because these
// accessors are added to box classes, whose structure starts with t_jbox.
t_jbox* box_of(t_object* x) { return (t_jbox*)x; }

// ---- rectangles ----

template <bool presentation>
t_kel_err rect_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    // The template argument picks one of the box's two rectangles, so one body serves both
    // attributes and the choice costs nothing at run time.
    const t_rect& r = presentation ? box_of(x)->presentation_rect : box_of(x)->patching_rect;
    return attr_put_doubles(ac, av, {r.x, r.y, r.width, r.height});
}
template <bool presentation>
t_kel_err rect_set(t_object* x, t_attr*, long ac, t_atom* av) {
    // Four numbers are checked before the box is touched, so a short list or a symbol among the
    // values is refused and the rectangle stays whole.
    if (!numbers(ac, av, 4)) return KEL_ERR_GENERIC;
    return jbox_setrect(box_of(x), presentation ? ps_presentation_rect : ps_patching_rect, atom_getfloat(av),
                        atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3));
}

// Positions and sizes are the two halves of a rectangle.
template <bool presentation, bool size>
t_kel_err half_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    const t_rect& r = presentation ? box_of(x)->presentation_rect : box_of(x)->patching_rect;
    // With a rectangle of 10 20 100 22, the position getter answers 10 20 and the size getter 100
    // 22.
    return size ? attr_put_doubles(ac, av, {r.width, r.height}) : attr_put_doubles(ac, av, {r.x, r.y});
}
template <bool presentation, bool size>
t_kel_err half_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (!numbers(ac, av, 2)) return KEL_ERR_GENERIC;
    t_jbox* b = box_of(x);
    // This is a copy, not a reference: the new half is written into it and the box's own rectangle
    // changes only through jbox_setrect. Writing the field directly would go round that editing
    // call.
    t_rect r = presentation ? b->presentation_rect : b->patching_rect;
    double a = atom_getfloat(av), c = atom_getfloat(av + 1);
    // Setting the size to 50 30 on 10 20 100 22 gives 10 20 50 30; setting the position to 50 30
    // gives 50 30 100 22. The other half keeps its value from the copy.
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
    // A nonzero number means on, so 5 and 1 do the same. An empty list is an error and leaves the
    // flag alone. The cast on the error gives both arms of the conditional one type; the flag
    // setters below follow the same pattern.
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
    // An empty list or an atom that is not a symbol stands for the empty symbol, so setting the
    // attribute with no arguments clears the name instead of failing.
    t_symbol* s = ac >= 1 && av[0].a_type == A_SYM ? av[0].a_w.w_sym : names().empty;
    return jbox_set_varname(box_of(x), s);
}
t_kel_err id_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_sym(ac, av, box_of(x)->id); }
// Ids are given by the patcher; cords and monikers rely on them.
t_kel_err id_set(t_object*, t_attr*, long, t_atom*) { return KEL_ERR_GENERIC; }
t_kel_err fontname_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_sym(ac, av, box_of(x)->fontname); }
t_kel_err fontname_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_SYM) return KEL_ERR_GENERIC;
    t_jbox* b = box_of(x);
    // jbox_updatefont takes the whole font description at once. The face, justification and size
    // are passed back from the box so that only the name changes, and the symbol says which
    // attribute the call is about.
    jbox_updatefont(b, gensym("fontname"), av[0].a_w.w_sym, b->fontface, b->textjustification, b->fontsize);
    return KEL_ERR_NONE;
}
t_kel_err fontsize_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_doubles(ac, av, {box_of(x)->fontsize}); }
t_kel_err fontsize_set(t_object* x, t_attr*, long ac, t_atom* av) {
    // Unlike the font name, the size has an editing call of its own, so the other font values need
    // not be handed back.
    if (!numbers(ac, av, 1)) return KEL_ERR_GENERIC;
    jbox_setfontsize(box_of(x), atom_getfloat(av));
    return KEL_ERR_NONE;
}
t_kel_err color_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    const t_jrgba& c = box_of(x)->color;
    return attr_put_doubles(ac, av, {c.red, c.green, c.blue, c.alpha});
}
// Takes either one integer, read as a palette index, or three or more numbers, read as colour
// components. A single float matches neither form and is refused.
t_kel_err color_set(t_object* x, t_attr*, long ac, t_atom* av) {
    t_jrgba c;
    if (ac == 1 && av && av[0].a_type == A_LONG) {
        t_atom_long n = av[0].a_w.w_long;
        // Indices 0 to 15 are shifted to 1 to 16, and a number outside that range becomes 0: 3 is
        // passed as 4, 15 as 16, and both 16 and -1 as 0.
        set_jrgba_from_boxcolor_index(n >= 0 && n <= 15 ? (long)n + 1 : 0, &c);
        return jbox_set_color(box_of(x), &c);
    }
    if (!numbers(ac, av, 3)) return KEL_ERR_GENERIC;
    // At least three components are needed and at most four are used, so a list of six numbers is
    // read as its first four.
    atomstojrgba(ac > 4 ? 4 : ac, av, &c);
    return jbox_set_color(box_of(x), &c);
}
// The box keeps its hint as a C string, while an attribute value has to be a symbol, hence the
// gensym on the way out. The annotation getter does the same.
t_kel_err hint_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_sym(ac, av, gensym(jbox_get_hintstring(box_of(x)))); }
t_kel_err hint_set(t_object* x, t_attr*, long ac, t_atom* av) {
    // A missing or non-symbol argument is passed on as an empty string, which clears the hint
    // rather than reporting an error.
    return jbox_set_hintstring(box_of(x), ac >= 1 && av[0].a_type == A_SYM ? av[0].a_w.w_sym->s_name : "");
}
t_kel_err annotation_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    return attr_put_sym(ac, av, gensym(jbox_get_annotation(box_of(x))));
}
t_kel_err annotation_set(t_object* x, t_attr*, long ac, t_atom* av) {
    return jbox_set_annotation(box_of(x), ac >= 1 && av[0].a_type == A_SYM ? av[0].a_w.w_sym->s_name : "");
}

// "fontface": a style name or its number.
t_kel_err fontface_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_long(ac, av, box_of(x)->fontface); }
t_kel_err fontface_set(t_object* x, t_attr*, long ac, t_atom* av) {
    // Unlike the font name and size setters, this one returns no error for input it cannot use: an
    // empty list or a float leaves the style alone.
    if (ac < 1 || !av) return KEL_ERR_NONE;
    long face;
    if (av[0].a_type == A_SYM) {
        t_symbol* s = av[0].a_w.w_sym;
        // The numbers match the order of the "enumvals" list in add_looks: 0 regular, 1 bold, 2
        // italic, 3 both. A symbol that is not listed here, "regular" included, gives 0.
        face = s == gensym("bold") ? 1 : s == gensym("italic") ? 2 : s == gensym("bold_italic") ? 3 : 0;
    } else if (av[0].a_type == A_LONG) {
        face = (long)av[0].a_w.w_long;
    } else {
        return KEL_ERR_NONE;
    }
    t_jbox* b = box_of(x);
    // The name, justification and size are the box's present ones, so this call changes just the
    // style.
    jbox_updatefont(b, gensym("fontface"), b->fontname, face, b->textjustification, b->fontsize);
    return KEL_ERR_NONE;
}

// "textjustification": 0 left, 1 center, 2 right; integers only.
t_kel_err textjustification_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    return attr_put_long(ac, av, box_of(x)->textjustification);
}
t_kel_err textjustification_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av || av[0].a_type != A_LONG) return KEL_ERR_NONE;
    t_atom_long v = av[0].a_w.w_long;
    t_jbox* b = box_of(x);
    // A value outside 0 to 2 falls back to left instead of being clamped to the nearest end: 5 and
    // -1 both become 0.
    jbox_updatefont(b, gensym("textjustification"), b->fontname, b->fontface, v < 0 || v > 2 ? 0 : (long)v, b->fontsize);
    return KEL_ERR_NONE;
}

// "jspainterfile": a script painter object, kept in the box's table under "jspainter".
t_object* painter_of(t_jbox* b) {
    static t_symbol* const jspainter = gensym("jspainter");
    t_object* painter = nullptr;
    // object_obex_lookup answers nonzero when it finds nothing. The validity test comes last and
    // covers a table entry whose object has been freed, so callers get a live painter or null.
    if (object_obex_lookup(b, jspainter, &painter) || !painter || !object_valid(painter)) return nullptr;
    return painter;
}
t_kel_err jspainterfile_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    t_jbox* b = box_of(x);
    // A live painter's own file name wins over the stored one. The stored name answers when a file
    // was set but no painter exists, for example when the "jspainter" class could not be found.
    if (t_object* painter = painter_of(b)) return attr_put_sym(ac, av, object_attr_getsym(painter, gensym("filename")));
    BoxExtra* e = extra(b);
    return attr_put_sym(ac, av, e && e->rare && e->rare->jspainterfile ? e->rare->jspainterfile : names().empty);
}
// Replaces the painter in a fixed order: the old one is removed, the new name is stored, then a
// new painter is made. An empty list or a non-symbol just removes it.
t_kel_err jspainterfile_set(t_object* x, t_attr*, long ac, t_atom* av) {
    t_jbox* b = box_of(x);
    if (t_object* old = painter_of(b)) {
        // The painter is told to let go of the box while both are still whole. It is then taken
        // out of the box's table before it is freed, so a lookup during the free cannot return it.
        object_method(old, gensym("resetbox"));
        object_obex_chuck(b, gensym("jspainter"));
        object_free(old);
    }
    t_symbol* file = ac >= 1 && av && av[0].a_type == A_SYM ? av[0].a_w.w_sym : names().empty;
    if (BoxExtra* e = extra(b)) {
        // The rare part of the box's extra data is made on demand. Clearing the file on a box that
        // has no such part does not allocate one, but an existing part is updated so that an old
        // name does not linger.
        if (e->rare || file != names().empty) e->rare_make().jspainterfile = file;
    }
    // With no file there is nothing to load, so the script engine is not started for a box that
    // merely had its painter cleared.
    if (file == names().empty) return KEL_ERR_NONE;
    t_symbol* globals = gensym("__JS_INIT_GLOBAL_VARS__");
    if (!globals->s_thing && class_findbyname(gensym("box"), gensym("js"))) {
        // The script engine's globals are made once, by a script object outside any patcher.
        Binding no_box(names().pound_B, nullptr), no_patcher(names().pound_P, nullptr);
        // The script object is made for the side effect of its creation and freed at once. Once
        // the globals symbol is bound to something, the test above skips this block.
        if (void* js = object_new(gensym("box"), gensym("js"))) object_free(js);
    }
    // The new painter is given the box and the file. The pointer is not kept here: later calls
    // look for the painter in the box's table through painter_of, as they do for the old one.
    if (class_findbyname(names().nobox, gensym("jspainter"))) object_new(names().nobox, gensym("jspainter"), b, file);
    jbox_redraw(b);
    return KEL_ERR_NONE;
}

// ---- read by code ----

t_kel_err put_obj(long* ac, t_atom** av, void* o) {
    if (!attr_room(ac, av, 1)) return KEL_ERR_OUTOFMEM;
    atom_setobj(*av, o);
    return KEL_ERR_NONE;
}
t_kel_err kelclass_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_sym(ac, av, jbox_get_kelclass(box_of(x))); }
t_kel_err object_get(t_object* x, t_attr*, long* ac, t_atom** av) { return put_obj(ac, av, jbox_getobject(box_of(x))); }
t_kel_err patcher_get(t_object* x, t_attr*, long* ac, t_atom** av) { return put_obj(ac, av, box_of(x)->patcher); }
t_kel_err nextobject_get(t_object* x, t_attr*, long* ac, t_atom** av) { return put_obj(ac, av, jbox_get_nextobject(box_of(x))); }
t_kel_err prevobject_get(t_object* x, t_attr*, long* ac, t_atom** av) { return put_obj(ac, av, jbox_get_prevobject(box_of(x))); }
t_kel_err numinlets_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_long(ac, av, jbox_numinlets(box_of(x))); }
t_kel_err numoutlets_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_long(ac, av, jbox_numoutlets(box_of(x))); }
t_kel_err description_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_sym(ac, av, jbox_getdescription(box_of(x))); }
t_kel_err kelfilename_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    // The buffer starts as an empty string, so if the lookup writes nothing the attribute answers
    // the empty symbol instead of stray memory.
    char name[512] = "";
    nametab_filename(name, jbox_get_kelclass(box_of(x)));
    return attr_put_sym(ac, av, gensym(name));
}
// The field is a template argument because an accessor has nowhere to carry a parameter. Every
// instance is a separate function, and only fields of type char fit.
template <char t_jbox::*field>
t_kel_err flag_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_long(ac, av, box_of(x)->*field); }
template <char t_jbox::*field>
t_kel_err flag_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av) return KEL_ERR_GENERIC;
    // Writes the field directly and stores 1 or 0, whatever number came in. No editing call is
    // made, so setting it does not itself redraw the box.
    box_of(x)->*field = atom_getlong(av) ? 1 : 0;
    return KEL_ERR_NONE;
}

// GCC's -Wcast-function-type warns about casts between unlike function types but exempts void
// (*)(void), so the cast goes through that type. A null setter stays null.
#define ACCESS(fn) ((method)(void (*)(void))(fn))

// Registers one attribute and marks it with "jboxattr" set to 1, which is what
// object_attr_jboxattr looks for. The attribute is added first because the mark is attached by
// name to an attribute the class already has.
void add(t_class* c, const char* name, const char* type, t_attr_getter get, t_attr_setter set, long flags = 0) {
    class_addattr(c, attribute_new(name, gensym(type), flags, ACCESS(get), ACCESS(set)));
    class_attr_addattr_parse(c, name, "jboxattr", gensym("long"), 0, "1");
}
// Read-only and out of users' sight.
void add_ro(t_class* c, const char* name, const char* type, t_attr_getter get) {
    // The null setter matches the read-only flag; the other flag keeps the attribute away from
    // users while code can still read it.
    add(c, name, type, get, nullptr, ATTR_FLAG_READONLY | ATTR_GET_OPAQUE_USER);
}

// What the inspector shows of an attribute: its style, label and category.
void look(t_class* c, const char* name, const char* style, const char* label, const char* category) {
    class_attr_addattr_format(c, name, "style", gensym("symbol"), 0, "c", style);
    class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "c", label);
    class_attr_addattr_format(c, name, "category", gensym("symbol"), 0, "c", category);
}
void mark(t_class* c, const char* name, const char* attrattr, const char* value) {
    // The value is given as text and parsed into integers, so "1" is stored as the number 1.
    class_attr_addattr_parse(c, name, attrattr, gensym("long"), 0, value);
}

// Attribute-attributes of the attributes users see. Font and colour attributes are
// not marked for saving yet: the box writes them itself where they differ from the
// patcher's, until styles tell an inherited value from a set one.
void add_looks(t_class* c, bool color) {
    look(c, "presentation_rect", "rect", "Presentation Rectangle", "Appearance");
    class_attr_addattr_parse(c, "presentation_rect", "default", gensym("float64"), 0, "0. 0. 0. 0.");
    look(c, "patching_rect", "rect", "Patching Rectangle", "Appearance");
    mark(c, "patching_rect", "save", "1");
    // The four flags differ only in name, label and category. They share the on/off style, are
    // saved with the patcher, and have 0 as their default.
    for (auto [name, label, category] : {std::tuple{"hidden", "Hide on Lock", "Appearance"},
                                         std::tuple{"background", "Include in Background", "Appearance"},
                                         std::tuple{"ignoreclick", "Ignore Click", "Behavior"},
                                         std::tuple{"presentation", "Include in Presentation", "Appearance"}}) {
        look(c, name, "onoff", label, category);
        mark(c, name, "save", "1");
        mark(c, name, "default", "0");
    }
    look(c, "fontname", "font", "Font Name", "Font");
    mark(c, "fontname", "paint", "1");
    look(c, "fontface", "enumindex", "Font Style", "Font");
    mark(c, "fontface", "paint", "1");
    // The position in this list is the number kept in the box, so the order must stay in step with
    // fontface_set: regular is 0 and bold italic is 3.
    class_attr_addattr_format(c, "fontface", "enumvals", gensym("symbol"), 0, "cccc", "regular", "bold", "italic",
                              "bold italic");
    look(c, "fontsize", "enum", "Font Size", "Font");
    mark(c, "fontsize", "paint", "1");
    // One string is parsed into sixteen integers. They are choices for a menu; fontsize_set itself
    // accepts other sizes, fractions included.
    class_attr_addattr_parse(c, "fontsize", "enumvals", gensym("long"), 0, "8 9 10 11 12 13 14 16 18 20 24 30 36 48 64 72");
    look(c, "hint", "text_large_onesymbol", "Hint", "Description");
    look(c, "annotation", "text_large_onesymbol", "Annotation", "Description");
    if (color) look(c, "color", "rgba", "Color", "Color");
    look(c, "varname", "filtertext", "Scripting Name", "Name");
    class_attr_addattr_format(c, "varname", "filterval", gensym("symbol"), 0, "c", ".:");
    mark(c, "varname", "unique", "1");
    class_attr_addattr_format(c, "id", "style", gensym("symbol"), 0, "c", "text");
    class_attr_addattr_format(c, "id", "label", gensym("symbol"), 0, "c", "Object ID");
    mark(c, "id", "save", "1");
}

} // namespace

namespace kelpatch {
// Unlike the attribute getter, this can answer null, when no file was ever stored. After a file
// was cleared it answers the empty symbol, so callers have to treat both as "no file".
t_symbol* jbox_painterfile(t_jbox* b) {
    if (t_object* painter = painter_of(b)) {
        static t_symbol* const filename = gensym("filename");
        return object_attr_getsym(painter, filename);
    }
    BoxExtra* e = extra(b);
    return e && e->rare ? e->rare->jspainterfile : nullptr;
}

// Kept apart from add_all, so a class has this attribute only if it calls here. It brings its own
// look and marks because add_looks does not mention it.
void jbox_addtextjustification(t_class* c) {
    add(c, "textjustification", "char", textjustification_get, textjustification_set);
    look(c, "textjustification", "enumindex", "Text Justification", "Font");
    mark(c, "textjustification", "save", "1");
    mark(c, "textjustification", "paint", "1");
    mark(c, "textjustification", "default", "0");
    // The index in this list is the stored value: left 0, center 1, right 2, the same range that
    // textjustification_set accepts.
    class_attr_addattr_format(c, "textjustification", "enumvals", gensym("symbol"), 0, "ccc", "left", "center", "right");
}

} // namespace kelpatch

namespace {
// Adds the attributes to a class one by one. The order of the calls is the order in which the
// class gets them, and add_looks has to come last because it decorates them by name.
void add_all(t_class* c, bool color) {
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
    if (color) add(c, "color", "float64", color_get, color_set);
    add(c, "hint", "symbol", hint_get, hint_set);
    add(c, "annotation", "symbol", annotation_get, annotation_set);
    add(c, "fontface", "char", fontface_get, fontface_set);
    // From here down to "drawinlast" the attributes describe the box to code: what it is, where it
    // lives and how it behaves. They have getters but no setters.
    add_ro(c, "kelclass", "symbol", kelclass_get);
    add_ro(c, "object", "object", object_get);
    add_ro(c, "patcher", "object", patcher_get);
    add_ro(c, "nextobject", "object", nextobject_get);
    add_ro(c, "prevobject", "object", prevobject_get);
    add_ro(c, "kelfilename", "symbol", kelfilename_get);
    add_ro(c, "description", "symbol", description_get);
    add_ro(c, "numinlets", "long", numinlets_get);
    add_ro(c, "numoutlets", "long", numoutlets_get);
    add_ro(c, "canhilite", "char", flag_get<&t_jbox::canhilite>);
    add_ro(c, "drawfirstin", "char", flag_get<&t_jbox::drawfirstin>);
    add_ro(c, "growy", "char", flag_get<&t_jbox::growy>);
    add_ro(c, "growboth", "char", flag_get<&t_jbox::growboth>);
    add_ro(c, "nogrow", "char", flag_get<&t_jbox::nogrow>);
    add_ro(c, "drawinlast", "char", flag_get<&t_jbox::drawinlast>);
    // A class whose object also paints over the box's children (its text field) says so here.
    add(c, "paintoverchildren", "char", flag_get<&t_jbox::paintoverchildren>, flag_set<&t_jbox::paintoverchildren>,
        ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER);
    // A user attribute with its look set right here rather than in add_looks. The "paint" mark is
    // the same one the font attributes carry.
    add(c, "jspainterfile", "symbol", jspainterfile_get, jspainterfile_set);
    look(c, "jspainterfile", "filename", "JS Painter File", "Appearance");
    mark(c, "jspainterfile", "paint", "1");
    add_looks(c, color);
}

// Every box class starts with the same attributes and the same attribute-attributes
// (thousands of small objects over all classes): they are made once, on a class of their
// own that is never registered, and each box class shares them until it changes one.
// Only classes that ask for it have the "color" attribute: two templates, the second made
// from the first without it (the same attributes in the same order, sharing their
// attribute-attributes), not all over again, and only once a class asks for it.
t_class* attribute_template(bool color) {
    // A local static is initialized once, on the first call, even if several threads arrive
    // together. A failed class_new is remembered too: the pointer stays null for the rest of the
    // run.
    static t_class* const with = [] {
        t_class* c = class_new("jbox attributes", nullptr, nullptr, (long)sizeof(t_jbox), nullptr, 0);
        if (c) add_all(c, true);
        kel_class_attrs_template(c);
        return c;
    }();
    if (color) return with;
    // Reached only when a class without colour asks. It copies from the first template, which is
    // complete by then because its initialization stands above.
    static t_class* const without = [] {
        t_class* c = class_new("jbox attributes without color", nullptr, nullptr, (long)sizeof(t_jbox), nullptr, 0);
        if (c) kel_class_addattrs_like_but(c, with, gensym("color"));
        kel_class_attrs_template(c);
        return c;
    }();
    return without;
}
} // namespace

namespace kelpatch {
void jbox_addattributes(t_class* c, bool color) {
    // If the template could not be made, the class gets its own full set from add_all: the same
    // attributes, just without the sharing.
    if (t_class* t = attribute_template(color)) kel_class_addattrs_like(c, t);
    else add_all(c, color);
}
} // namespace kelpatch

KEL_API long object_attr_jboxattr(t_object* x, t_symbol* name) {
    static t_symbol* const jboxattr = gensym("jboxattr");
    // Tells attributes that came from add above from those a class added by itself. A null object
    // answers 0, and the result is brought down to exactly 0 or 1.
    return x && object_attr_attr_getlong(x, name, jboxattr) != 0 ? 1 : 0;
}
