// The "tab" box: a row of segments naming views, one of them active. A click or "int" /
// "symbol" chooses one; the choice is the attribute "activetab" (its name "activetabname"),
// so watchers hear "attr_modified". A drag callback hears presses on a segment. Its drawing
// lives with the toolkit (tabbox_paint_juce.cpp).
#include "ui/inspector/kel_tabbox.h"

#include "data/dictionary.h"
#include "kernel/kel_attr.h"

#include <cstring>
#include <mutex>

namespace {

// Keeps the segments as an array of symbol atoms that the box owns, with ntabs as its length and
// activetab as an index into it, or -1 for none. Messages and presses pass through tab_select,
// which sets the attribute rather than the field, so activetab_set does the storing and the
// redraw. A press is first turned into an index by tabbox_hit, then selected, then reported to the
// drag callback. tabbox_initclass has to run before a box can be made, because tab_new allocates
// from the class stored here.
t_class* s_tab = nullptr;
t_symbol* sym(const char* s) { return gensym(s); }

long tab_count(t_tabbox* x) { return x->ntabs; }

// An index outside the row is dropped silently, so callers may pass any number. Writing
// x->activetab directly here would skip both the redraw and the notification.
void tab_select(t_tabbox* x, long index) {
    if (index < 0 || index >= x->ntabs) return;
    object_attr_setlong(x, sym("activetab"), index);
}

void tab_int(t_tabbox* x, t_atom_long n) { tab_select(x, (long)n); }

// Symbols are unique per text, so comparing pointers compares names. With duplicate names the
// first segment wins, and an unknown name changes nothing.
void tab_symbol(t_tabbox* x, t_symbol* s) {
    for (long i = 0; i < x->ntabs; ++i)
        if (atom_getsym(x->tabs + i) == s) return tab_select(x, i);
}

// A null fn turns reporting off. The box only borrows arg, so it has to stay valid for as long as
// the callback is set.
void tab_setdragcallback(t_tabbox* x, t_tabbox_dragcallback fn, t_object* arg) {
    x->dragcallback = fn;
    x->dragarg = arg;
}

t_kel_err tabs_set(t_tabbox* x, t_attr*, long ac, t_atom* av) {
    // The old array goes before av is read, so av must not point into it; tabs_get hands out a
    // copy for that reason among others.
    if (x->tabs) sysmem_freeptr(x->tabs);
    x->tabs = nullptr;
    x->ntabs = 0;
    if (ac > 0 && av) {
        x->tabs = (t_atom*)sysmem_newptr(sizeof(t_atom) * ac);
        for (long i = 0; i < ac; ++i) {
            // Numbers name segments too: kept as their text.
            if (atom_gettype(av + i) == A_SYM) x->tabs[i] = av[i];
            else {
                char* text = nullptr;
                long len = 0;
                atom_gettext(1, av + i, &len, &text, 0);
                atom_setsym(x->tabs + i, sym(text ? text : ""));
                // The symbol keeps its own text, so the buffer from atom_gettext can be released
                // once sym has run.
                if (text) sysmem_freeptr(text);
            }
        }
        x->ntabs = ac;
    }
    // An index still in range is kept, even if it now names another segment. With activetab 4 and
    // three new tabs it falls back to 0, and with no tabs to -1. An index of -1 passes unchanged,
    // which is why tab_new picks the first segment itself.
    if (x->activetab >= x->ntabs) x->activetab = x->ntabs ? 0 : -1;
    jbox_redraw(&x->box);
    return KEL_ERR_NONE;
}

// The caller receives a fresh copy to free, or null with a count of 0 when there are no segments.
t_kel_err tabs_get(t_tabbox* x, t_attr*, long* ac, t_atom** av) {
    *ac = x->ntabs;
    *av = x->ntabs ? (t_atom*)sysmem_newptr(sizeof(t_atom) * x->ntabs) : nullptr;
    for (long i = 0; i < x->ntabs; ++i) (*av)[i] = x->tabs[i];
    return KEL_ERR_NONE;
}

t_kel_err activetab_set(t_tabbox* x, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av) return KEL_ERR_GENERIC;
    long i = (long)atom_getlong(av);
    // A refused index leaves the current choice as it was.
    if (i < 0 || i >= x->ntabs) return KEL_ERR_GENERIC;
    x->activetab = i;
    jbox_redraw(&x->box);
    return KEL_ERR_NONE;
}

t_kel_err activetabname_get(t_tabbox* x, t_attr*, long* ac, t_atom** av) {
    *ac = 1;
    *av = (t_atom*)sysmem_newptr(sizeof(t_atom));
    atom_setsym(*av, tabbox_activename(x));
    return KEL_ERR_NONE;
}

void* tab_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = (t_tabbox*)object_alloc(s_tab);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0, ac, av) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    // Defaults go in before the dictionary is processed, so that saved values replace them.
    x->activetab = -1;
    x->tabcolor = {0.85, 0.85, 0.85, 1};
    x->htabcolor = {0.55, 0.7, 0.9, 1};
    x->textcolor = {0.1, 0.1, 0.1, 1};
    attr_dictionary_process(x, d);
    if (x->activetab < 0 && x->ntabs > 0) x->activetab = 0;
    jbox_ready(&x->box);
    return x;
}

void tab_free(t_tabbox* x) {
    jbox_free(&x->box);
    if (x->tabs) sysmem_freeptr(x->tabs);
}

} // namespace

// Answers the empty symbol, not null, when nothing is active or x is null.
KEL_API t_symbol* tabbox_activename(t_tabbox* x) {
    if (!x || x->activetab < 0 || x->activetab >= x->ntabs) return sym("");
    return atom_getsym(x->tabs + x->activetab);
}

// With three segments over a width of 300, px 150 gives 150 * 3 / 300 = 1.5, so segment 1. The
// right edge itself is a miss and answers -1.
KEL_API long tabbox_hit(t_tabbox* x, double px, double width) {
    if (!x || x->ntabs <= 0 || width <= 0 || px < 0 || px >= width) return -1;
    long i = (long)(px * x->ntabs / width);
    // Rounding just below the right edge could yield ntabs, one past the last segment.
    return i < x->ntabs ? i : x->ntabs - 1;
}

KEL_API void tabbox_press(t_tabbox* x, double px, double width) {
    long i = tabbox_hit(x, px, width);
    if (i < 0) return;
    // Selecting first lets the callback see the new active tab. It gets the offset inside the
    // segment: px 150 of 300 over three tabs gives 50.
    tab_select(x, i);
    if (x->dragcallback) {
        double seg = width / x->ntabs;
        x->dragcallback(x->dragarg, (t_object*)x, atom_getsym(x->tabs + i), px - seg * i);
    }
}

namespace {
// Null until tabbox_setpopup is called, so users of tabbox_getpopup have to test it.
t_tabbox_popupfn s_popup = nullptr;
}

KEL_API void tabbox_setpopup(t_tabbox_popupfn fn) { s_popup = fn; }
KEL_API t_tabbox_popupfn tabbox_getpopup(void) { return s_popup; }

KEL_API void tabbox_initclass(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        t_class* c = class_new("tab", (method)tab_new, (method)tab_free, (long)sizeof(t_tabbox), nullptr, A_GIMME, 0);
        class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
        jbox_initclass(c, 0);
        class_addmethod(c, (method)tab_int, "int", A_LONG, 0);
        class_addmethod(c, (method)tab_symbol, "symbol", A_SYM, 0);
        class_addmethod(c, (method)tab_setdragcallback, "setdragcallback", A_CANT, 0);
        class_addmethod(c, (method)tab_count, "count", A_CANT, 0);
        class_addattr(c, attr_offset_new("tabs", sym("atom"), 0, (method)tabs_get, (method)tabs_set, 0));
        // No getter is given, so the value is read straight from the field at this offset; writes
        // still go through activetab_set.
        class_addattr(c, attr_offset_new("activetab", sym("long"), 0, nullptr, (method)activetab_set,
                                         offsetof(t_tabbox, activetab)));
        class_addattr(c, attr_offset_new("activetabname", sym("symbol"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                         (method)activetabname_get, nullptr, 0));
        for (auto [name, off] : {std::pair{"mode", offsetof(t_tabbox, mode)}, {"valign", offsetof(t_tabbox, valign)},
                                 {"segmented", offsetof(t_tabbox, segmented)},
                                 {"colorselectedtext", offsetof(t_tabbox, colorselectedtext)},
                                 {"scrollmode", offsetof(t_tabbox, scrollmode)}})
            class_addattr(c, attr_offset_new(name, sym("long"), 0, nullptr, nullptr, (long)off));
        for (auto [name, off] : {std::pair{"tabcolor", offsetof(t_tabbox, tabcolor)}, {"htabcolor", offsetof(t_tabbox, htabcolor)},
                                 {"textcolor", offsetof(t_tabbox, textcolor)}}) {
            class_addattr(c, attr_offset_array_new(name, sym("float64"), 4, 0, nullptr, nullptr, 0, (long)off));
            class_attr_addattr_parse(c, name, "style", sym("symbol"), 0, "rgba");
            class_attr_addattr_parse(c, name, "paint", sym("long"), 0, "1");
        }
        class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0. 0. 300. 30.");
        class_register(sym("box"), c);
        s_tab = c;
    });
}
