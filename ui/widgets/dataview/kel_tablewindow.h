// What the windows made of one table box share: the box's view methods (a box struct that
// starts with its t_jbox and its t_jdataview*), the table's colours linked to the theme,
// and the window's locked patcher made from attribute text.
#pragma once
#include "graphics/jgraphics.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "ui/widgets/dataview/kel_dataview.h"
#include "ui/widgets/interface/kel_interface.h"

namespace kel::tablewindow {

template <class Box> void* newpatcherview(Box* x, t_object* pv) {
    jdataview_patchervis(x->dv, pv, (t_object*)x);
    return nullptr;
}
template <class Box> void* freepatcherview(Box* x, t_object* pv) {
    jdataview_patcherinvis(x->dv, pv);
    return nullptr;
}
// The box fills its container from where it stands.
template <class Box> void* containersizechange(Box* x, double cw, double ch, double*, double*, int) {
    t_rect r{};
    jbox_get_patching_rect(&x->box, &r);
    jbox_set_size(&x->box, cw - r.x, ch - r.y);
    return (void*)1;
}

// The three above, as the box class's methods.
template <class Box> void addviewmethods(t_class* c) {
    class_addmethod(c, (method)(void (*)(void))newpatcherview<Box>, "newpatcherview", A_CANT, 0);
    class_addmethod(c, (method)(void (*)(void))freepatcherview<Box>, "freepatcherview", A_CANT, 0);
    class_addmethod(c, (method)(void (*)(void))containersizechange<Box>, "containersizechange", A_CANT, 0);
}

// The box's table goes with the box.
template <class Box> void freebox(Box* x) {
    jbox_free(&x->box);
    if (x->dv) object_free(x->dv);
    x->dv = nullptr;
}
// A colour attribute's setter: the box repaints.
template <class Box> t_kel_err setcolor(Box* x, t_object* attr, long ac, t_atom* av) {
    jgraphics_attr_setrgba((t_object*)x, (struct _attr*)attr, ac, av);
    jbox_redraw(&x->box);
    return KEL_ERR_NONE;
}
// The attributes of every table box: its table, its row height and its default place.
template <class Box> void addtableattrs(t_class* c) {
    class_addattr(c, attr_offset_new("dv", gensym("object"), ATTR_SET_OPAQUE_USER | ATTR_GET_OPAQUE_USER, nullptr, nullptr,
                                     offsetof(Box, dv)));
    class_addattr(c, attr_offset_new("rowheight", gensym("float64"), 0, nullptr, nullptr, offsetof(Box, rowheight)));
    class_attr_addattr_parse(c, "rowheight", "default", gensym("float64"), 0, "14");
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 200. 200.");
}

inline void linkthemecolors(t_jdataview* dv) {
    static const char* const links[][2] = {{"inspector_selectedrow", "selectcolor"},     {"inspector_background", "rowcolor1"},
                                           {"refbar_stripe2", "rowcolor2"},             {"kelwindow_posttext", "headertextcolor"},
                                           {"inspector_header_background", "headerbgcolor"}, {"inspector_headerline", "headerlinecolor"}};
    for (const auto& l : links) jcolor_linkcolor((t_object*)dv, gensym(l[0]), gensym(l[1]));
}

// A box-less patcher from the attribute text, locked, without scroll bars, whose window
// opens at the rectangle; null when it cannot be made.
inline t_object* makepatcher(const char* text, const double rect[4]) {
    long ac = 0;
    t_atom* av = nullptr;
    t_dictionary* d = dictionary_new();
    if (text && atom_setparse(&ac, &av, text) == KEL_ERR_NONE) attr_args_dictionary(d, (short)ac, av);
    if (av) sysmem_freeptr(av);
    t_atom a;
    atom_setobj(&a, d);
    auto* p = (t_object*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a);
    object_free(d);
    if (!p) return nullptr;
    const t_rect r{rect[0], rect[1], rect[2], rect[3]};
    jpatcher_set_rect((t_jpatcher*)p, &r);
    jpatcher_set_defrect((t_jpatcher*)p, &r);
    object_attr_setchar(p, gensym("locked"), 1);
    object_attr_setchar(p, gensym("enablehscroll"), 0);
    object_attr_setchar(p, gensym("enablevscroll"), 0);
    return p;
}

// The rectangle the closing window leaves for the next opening: its patcher's, which the
// window sets when it goes.
inline void keeprect(t_object* patcher, double rect[4]) {
    t_rect r{};
    if (!patcher || jpatcher_get_defrect((t_jpatcher*)patcher, &r) != KEL_ERR_NONE || r.width <= 0 || r.height <= 0) return;
    rect[0] = r.x, rect[1] = r.y, rect[2] = r.width, rect[3] = r.height;
}

} // namespace kel::tablewindow
