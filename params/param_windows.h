// What the Parameters window and the banks window share: a locked window patcher made
// from a dictionary holding one table box, the localised title, the table's colours and
// how an open window is brought forward.
#pragma once

#include "kernel/kel.h"
#include "patcher/jpatcher.h"
#include "ui/widgets/dataview/kel_dataview.h"

#include <cstddef>
#include <string>

// The Parameters window's table box.
struct t_param_hub_windata {
    t_jbox box;
    t_jdataview* dv;
    double rowheight;
    void* toollayout;   // the tool glyph's text layout, made at the first paint
};
// Set by the drawing layer, which makes the layouts.
extern void (*param_hub_windata_freelayout)(void* layout);

// The Parameters window's tool column painted: registered by the drawing layer's start-up.
void param_hub_window_initpaint(void);

namespace kelparamwin {

struct Made {
    t_object* patcher = nullptr;
    t_object* view = nullptr;
    t_object* table = nullptr;   // the table box's object
};

// The window patcher at rect (x, y, width, height) holding one box of tableclass; the box
// dictionary gets the extra attributes given as (name, parsed text) pairs. The window
// object attaches to the patcher and the box and becomes the view's owner.
Made makepatcher(t_object* window, const char* title, const double* rect, const char* toolbarid, const char* tableclass,
                 std::initializer_list<std::pair<const char*, const char*>> extra);
// A window's class (no box) and its table box's class, recorded by name: make, run once,
// makes both at the first window or look-up of either name.
void record_classes(const char* window, const char* table, void (*make)(void));
// The translated format filled with the name (at most 255 bytes).
std::string title(const char* format, const char* name);
// The colours every parameter table links to the palette.
void linkcolors(t_jdataview* dv);
// An open window comes to the front; a hidden one is shown again.
void front(t_object* view);
// The view's rectangle, when it has a sensible one, into rect.
void keeprect(t_object* view, double* rect);
// A table view for a table box: sized with the box to the right and bottom, rows of the
// given height, header clues by "columnclue", the palette's colours.
t_jdataview* newtable(t_object* box, double rowheight);

// What every table box answers for its table view (T holds the view as "dv").
template <class T> void* newpatcherview(T* x, t_object* pv) {
    jdataview_patchervis(x->dv, pv, (t_object*)x);
    return nullptr;
}
template <class T> void* freepatcherview(T* x, t_object* pv) {
    jdataview_patcherinvis(x->dv, pv);
    return nullptr;
}
template <class T> void* containersizechange(T* x, double* w, double* h, long r, long b, double cw, double ch) {
    return (void*)(intptr_t)jdataview_containersizechange((t_object*)x, w, h, r, b, cw, ch);
}
// A table box's class, T its record: the box set-up and what every table box answers for
// its view; the caller adds its own methods and attributes, then registers it.
template <class T> t_class* table_class(const char* name, method make, method free) {
    t_class* c = class_new(name, make, free, (long)sizeof(T), nullptr, A_GIMME, 0);
    class_setflags(c, 4);
    jbox_initclass(c, 8192);
    class_addmethod(c, (method)(void (*)(void))newpatcherview<T>, "newpatcherview", A_CANT, 0);
    class_addmethod(c, (method)(void (*)(void))freepatcherview<T>, "freepatcherview", A_CANT, 0);
    class_addmethod(c, (method)(void (*)(void))containersizechange<T>, "containersizechange", A_CANT, 0);
    return c;
}
// The rows' height (18 by default) and the box's default rectangle, last among the
// attributes; then the class goes into the "box" name space.
template <class T> t_class* register_table_class(t_class* c) {
    class_addattr(c, attr_offset_new("rowheight", gensym("float64"), 0, nullptr, nullptr, offsetof(T, rowheight)));
    class_attr_addattr_parse(c, "rowheight", "default", gensym("float64"), 0, "18");
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 200. 200.");
    class_register(gensym("box"), c);
    return c;
}
// A table box of class c made from its arguments (box flags 71, its own object, rows of
// 18); null without a box dictionary among them, which *d then holds.
template <class T> T* newbox(t_class* c, long ac, t_atom* av, t_dictionary** d) {
    *d = object_dictionaryarg(ac, av);
    if (!*d) return nullptr;
    auto* x = (T*)object_alloc(c);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 71, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    x->dv = nullptr;
    x->rowheight = 18;
    return x;
}
// The box's table view let go of and freed.
template <class T> void freetable(T* x) {
    if (!x->dv) return;
    object_detach_byptr(x, x->dv);
    object_free(x->dv);
    x->dv = nullptr;
}

} // namespace kelparamwin
