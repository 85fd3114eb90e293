// The bundle of the list-in-a-box runs: one interface box class, "testlistowner", that shows
// three rows ("row 0" … "row 2") through a "draglist" and gives each row a menu of "Open",
// a separator and "Rename". It posts what it hears ("clicked ROW", "menu ROW ENTRY").
#include "graphics/jgraphics.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "ui/view/kel_patcherview.h"

#include <cstdio>

namespace {

struct t_testlistowner {
    t_jbox box;
    t_object* list;
};

t_class* s_class = nullptr;

void* listowner_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (t_testlistowner*)object_alloc(s_class);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    t_dictionary* d = ac > 0 && atom_gettype(av) == A_OBJ ? (t_dictionary*)atom_getobj(av) : nullptr;
    if (d) attr_dictionary_process(x, d);
    t_atom a[2];
    atom_setobj(a, (t_object*)x);
    atom_setlong(a + 1, 0);
    x->list = (t_object*)object_new_typed(gensym("nobox"), gensym("draglist"), 2, a);
    jbox_ready(&x->box);
    return x;
}

// The views let go of the box before the list that shows in them goes.
void listowner_free(t_testlistowner* x) {
    jbox_free(&x->box);
    if (x->list) object_free(x->list);
}

void* listowner_newpatcherview(t_testlistowner* x, t_object* view) {
    if (x->list) object_method(x->list, gensym("newpatcherview"), view);
    return nullptr;
}
void* listowner_nothing(t_testlistowner*, t_object*) { return nullptr; }

long listowner_getnumitems(t_testlistowner*) { return 3; }

void listowner_paintitem(t_testlistowner*, t_object* view, long item, long, double w, double h) {
    t_jgraphics* g = (t_jgraphics*)patcherview_get_jgraphics(view);
    if (!g) return;
    jgraphics_set_source_rgba(g, 0.2, 0.2, 0.2, 1);
    jgraphics_select_font_face(g, "Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL);
    jgraphics_set_font_size(g, 13);
    char text[32];
    std::snprintf(text, sizeof text, "row %ld", item);
    jgraphics_move_to(g, 8, h / 2 + 4);
    jgraphics_show_text(g, text);
    (void)w;
}

long listowner_wants(t_testlistowner*, long, t_pt*, double*, long*) { return 1; }
long listowner_clicked(t_testlistowner* x, long item, t_pt*, double*, long*) {
    object_post((t_object*)x, "clicked %ld", item);
    return 0;
}

// A new list each time: the list that asks frees it.
long listowner_getmenu(t_testlistowner*, long, long* count, t_symbol*** items) {
    *items = (t_symbol**)sysmem_newptr(3 * (long)sizeof(t_symbol*));
    if (!*items) return 0;
    (*items)[0] = gensym("Open");
    (*items)[1] = gensym("-");
    (*items)[2] = gensym("Rename");
    *count = 3;
    return 0;
}
void* listowner_menuresult(t_testlistowner* x, long item, long entry) {
    object_post((t_object*)x, "menu %ld %ld", item, entry);
    return nullptr;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    t_class* c = class_new("testlistowner", (method)listowner_new, (method)listowner_free,
                           (long)sizeof(t_testlistowner), (method) nullptr, A_GIMME, 0);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)listowner_newpatcherview, "newpatcherview", A_CANT, 0);
    class_addmethod(c, (method)listowner_nothing, "freepatcherview", A_CANT, 0);
    class_addmethod(c, (method)listowner_getnumitems, "getnumitems", A_CANT, 0);
    class_addmethod(c, (method)listowner_paintitem, "paintitem", A_CANT, 0);
    class_addmethod(c, (method)listowner_wants, "wantsmouseclick", A_CANT, 0);
    class_addmethod(c, (method)listowner_clicked, "itemclicked", A_CANT, 0);
    class_addmethod(c, (method)listowner_getmenu, "getcontextualmenu", A_CANT, 0);
    class_addmethod(c, (method)listowner_menuresult, "contextualmenuresult", A_CANT, 0);
    class_register(gensym("box"), c);
    s_class = c;
}
