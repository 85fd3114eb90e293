// The window patcher both parameter windows are made of.
#include "params/param_windows.h"

#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_class_lazy.h"
#include "sched/kel_qelem.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

#include <cstdio>

namespace kelparamwin {

void record_classes(const char* window, const char* table, void (*make)(void)) {
    class_lazy_record("nobox", {window}, make);
    class_lazy_record("box", {table}, make);
}

namespace {
void vis_deferred(t_object* view, t_symbol*, long, t_atom*) { object_method(view, gensym("vis")); }
} // namespace

// A dictionary rather than parsed attribute text: a title holding quotes, "@" or
// spaces stays the one title it is.
Made makepatcher(t_object* window, const char* title, const double* rect, const char* toolbarid, const char* tableclass,
                 std::initializer_list<std::pair<const char*, const char*>> extra) {
    Made m;
    t_dictionary* d = dictionary_new();
    t_atom r[4], bg[4];
    for (int i = 0; i < 4; ++i) atom_setfloat(r + i, rect[i]), atom_setfloat(bg + i, 1.);
    dictionary_appendatoms(d, gensym("defrect"), 4, r);
    dictionary_appendsym(d, gensym("title"), gensym(title));
    dictionary_appendatoms(d, gensym("bgcolor"), 4, bg);
    dictionary_appendlong(d, gensym("presentation"), 0);
    dictionary_appendlong(d, gensym("noedit"), 1);
    dictionary_appendsym(d, gensym("toolbarid"), gensym(toolbarid));
    t_atom a;
    atom_setobj(&a, d);
    m.patcher = (t_object*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a);
    object_free(d);
    if (!m.patcher) return m;
    t_rect placed{rect[0], rect[1], rect[2], rect[3]};
    jpatcher_set_rect((t_jpatcher*)m.patcher, &placed);
    jpatcher_set_title((t_jpatcher*)m.patcher, gensym(title));
    object_attr_setlong(m.patcher, gensym("locked"), 1);
    object_attr_setlong(m.patcher, gensym("enablehscroll"), 0);
    object_attr_setlong(m.patcher, gensym("enablevscroll"), 0);
    object_method_parse(m.patcher, gensym("window"), "nomenu", nullptr);
    object_method_parse(m.patcher, gensym("window"), "exec", nullptr);
    object_attach_byptr_register(window, m.patcher, gensym("nobox"));

    t_dictionary* box = dictionary_new();
    t_atom pr[4];
    atom_setfloat(pr, 0);
    atom_setfloat(pr + 1, 0);
    atom_setfloat(pr + 2, rect[2]);
    atom_setfloat(pr + 3, rect[3]);
    dictionary_appendsym(box, gensym("kelclass"), gensym(tableclass));
    dictionary_appendatoms(box, gensym("patching_rect"), 4, pr);
    dictionary_appendsym(box, gensym("fontname"), gensym("Arial"));
    dictionary_appendfloat(box, gensym("fontsize"), 12.);
    dictionary_appendfloat(box, gensym("rowheight"), 18.);
    for (const auto& [name, text] : extra) {
        long ac = 0;
        t_atom* av = nullptr;
        atom_setparse(&ac, &av, text);
        if (ac > 0) dictionary_appendatoms(box, gensym(name), ac, av);
        if (av) sysmem_freeptr(av);
    }
    t_dictionary* wrap = dictionary_new();
    dictionary_appenddictionary(wrap, gensym("box"), (t_object*)box);
    t_object* made = newobject_fromdictionary((t_jpatcher*)m.patcher, wrap);
    object_free(wrap);
    m.table = made ? jbox_get_object((t_jbox*)made) : nullptr;
    if (m.table) object_attach_byptr_register(window, m.table, gensym("nobox"));
    // The box made in code is no change of a person's: closing the window asks nothing.
    jpatcher_set_dirty((t_jpatcher*)m.patcher, 0);
    object_method(m.patcher, gensym("vis"));
    m.view = jpatcher_get_firstview((t_jpatcher*)m.patcher);
    if (m.view) object_attr_setobj(m.view, gensym("owner"), window);
    return m;
}

std::string title(const char* format, const char* name) {
    char buf[256];
    std::snprintf(buf, sizeof buf, gensym_tr(format)->s_name, name ? name : "");
    return buf;
}

void linkcolors(t_jdataview* dv) {
    static const char* const links[][2] = {{"inspector_selectedrow", "selectcolor"},
                                           {"inspector_background", "rowcolor1"},
                                           {"refbar_stripe2", "rowcolor2"},
                                           {"kelwindow_posttext", "headertextcolor"},
                                           {"inspector_header_background", "headerbgcolor"},
                                           {"inspector_headerline", "headerlinecolor"}};
    for (const auto& l : links) jcolor_linkcolor((t_object*)dv, gensym(l[0]), gensym(l[1]));
}

t_jdataview* newtable(t_object* box, double rowheight) {
    t_jdataview* dv = jdataview_new();
    jdataview_setclient(dv, box);
    jdataview_setautosizeright(dv, 1);
    jdataview_setautosizebottom(dv, 1);
    jdataview_setheight(dv, (long)rowheight);
    jdataview_setcolumnheadercluemsg(dv, gensym("columnclue"));
    linkcolors(dv);
    return dv;
}

void front(t_object* view) {
    if (!view) return;
    if (object_attr_getlong(view, gensym("visible"))) defer(view, (method)vis_deferred, nullptr, 0, nullptr);
    else object_attr_setlong(view, gensym("visible"), 1);
}

void keeprect(t_object* view, double* rect) {
    double r[4] = {0, 0, 0, 0};
    if (view && object_attr_getdouble_array(view, gensym("rect"), 4, r) == 4 && r[2] > 0 && r[3] > 0)
        for (int i = 0; i < 4; ++i) rect[i] = r[i];
}

} // namespace kelparamwin
