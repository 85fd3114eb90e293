// The bundle of the box-input runs: one interface box class, "testinput", that takes the
// keyboard focus in a locked patcher and hears drags as deltas. It posts what it hears
// ("mousedown X Y", "mousedragdelta DX DY", "mouseup X Y", "key CODE CHAR", "keyup CODE",
// "focusgained", "focuslost", and "modifiers mousedown FLAGS" and "modifiers key FLAGS"), keeps the sum of the deltas and the last key in attributes
// that are saved with it ("dragtotal", "lastkey"), and paints itself pale yellow while it
// has the focus, light grey otherwise, with a dark bar as tall as the upward drags add up.
// A second class, "testtextinput", is a box whose text is typed whenever it has the keys
// (locked): its "keyfilter" posts "keyfilter CODE" and "modifiers keyfilter FLAGS" for every key typed into the text.
#include "data/dictionary.h"
#include "graphics/jgraphics.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_textfield.h"
#include "ui/view/kel_patcherview.h"

namespace {

struct t_testinput {
    t_jbox box;
    double dragtotal[2];
    t_atom_long lastkey;
    char focused;
};

t_class* s_class = nullptr;

// Painted again by the patcher's next redraw pass.
void repaint(t_testinput* x) { jbox_redraw(&x->box); }

void mark_changed(t_testinput* x) {
    if (t_jpatcher* p = jbox_get_patcher(&x->box)) jpatcher_set_dirty(p, 1);
    repaint(x);
}

void* testinput_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (t_testinput*)object_alloc(s_class);
    if (!x) return nullptr;
    // Focus hilite and drag deltas.
    if (jbox_new(&x->box, 0x100 | 0x1000, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    t_dictionary* d = ac > 0 && atom_gettype(av) == A_OBJ ? (t_dictionary*)atom_getobj(av) : nullptr;
    if (d) attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

void testinput_free(t_testinput* x) { jbox_free(&x->box); }

void* testinput_mousedown(t_testinput* x, t_object*, t_pt pt, long modifiers) {
    object_post((t_object*)x, "mousedown %g %g", pt.x, pt.y);
    object_post((t_object*)x, "modifiers mousedown %ld", modifiers);
    return nullptr;
}
void* testinput_mousedrag(t_testinput* x, t_object*, t_pt pt, long) {
    object_post((t_object*)x, "mousedrag %g %g", pt.x, pt.y);
    return nullptr;
}
void* testinput_mousedragdelta(t_testinput* x, t_object*, t_pt d, long) {
    object_post((t_object*)x, "mousedragdelta %g %g", d.x, d.y);
    x->dragtotal[0] += d.x;
    x->dragtotal[1] += d.y;
    mark_changed(x);
    return nullptr;
}
void* testinput_mouseup(t_testinput* x, t_object*, t_pt pt, long) {
    object_post((t_object*)x, "mouseup %g %g", pt.x, pt.y);
    return nullptr;
}
long testinput_key(t_testinput* x, t_object*, long keycode, long modifiers, long textcharacter) {
    object_post((t_object*)x, "key %ld %ld", keycode, textcharacter);
    object_post((t_object*)x, "modifiers key %ld", modifiers);
    x->lastkey = textcharacter;
    mark_changed(x);
    return 1;
}
long testinput_keyup(t_testinput* x, t_object*, long keycode, long, long) {
    object_post((t_object*)x, "keyup %ld", keycode);
    return 1;
}
void* testinput_focusgained(t_testinput* x, t_object*) {
    object_post((t_object*)x, "focusgained");
    x->focused = 1;
    repaint(x);
    return nullptr;
}
void* testinput_focuslost(t_testinput* x, t_object*) {
    object_post((t_object*)x, "focuslost");
    x->focused = 0;
    repaint(x);
    return nullptr;
}

void* testinput_paint(t_testinput* x, t_object* view) {
    t_jgraphics* g = (t_jgraphics*)patcherview_get_jgraphics(view);
    t_rect r{};
    if (!g || jbox_get_rect_for_view(&x->box, view, &r) != 0) return nullptr;
    jgraphics_rectangle(g, 0, 0, r.width, r.height);
    if (x->focused) jgraphics_set_source_rgba(g, 1.0, 0.93, 0.45, 1);
    else jgraphics_set_source_rgba(g, 0.85, 0.85, 0.85, 1);
    jgraphics_fill(g);
    double up = -x->dragtotal[1];
    if (up > 0) {
        double h = up < r.height ? up : r.height;
        jgraphics_rectangle(g, 4, r.height - h, 8, h);
        jgraphics_set_source_rgba(g, 0.1, 0.1, 0.1, 1);
        jgraphics_fill(g);
    }
    return nullptr;
}

t_class* s_textclass = nullptr;

void* testtextinput_new(t_symbol*, long ac, t_atom* av) {
    auto* b = (t_jbox*)object_alloc(s_textclass);
    if (!b) return nullptr;
    if (jbox_new(b, BOXFLAG_TEXTFIELD | 0x100, ac, av) != 0) {
        object_free(b);
        return nullptr;
    }
    b->object = (t_object*)b;
    jbox_ready(b);
    return b;
}

void testtextinput_free(t_jbox* b) { jbox_free(b); }

long testtextinput_keyfilter(t_jbox* b, t_object*, long* keycode, long* modifiers, long*) {
    object_post((t_object*)b, "keyfilter %ld", *keycode);
    object_post((t_object*)b, "modifiers keyfilter %ld", *modifiers);
    return 1;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    t_class* c = class_new("testinput", (method)testinput_new, (method)testinput_free, (long)sizeof(t_testinput),
                           (method) nullptr, A_GIMME, 0);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)testinput_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)testinput_mousedrag, "mousedrag", A_CANT, 0);
    class_addmethod(c, (method)testinput_mousedragdelta, "mousedragdelta", A_CANT, 0);
    class_addmethod(c, (method)testinput_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)testinput_key, "key", A_CANT, 0);
    class_addmethod(c, (method)testinput_keyup, "keyup", A_CANT, 0);
    class_addmethod(c, (method)testinput_focusgained, "focusgained", A_CANT, 0);
    class_addmethod(c, (method)testinput_focuslost, "focuslost", A_CANT, 0);
    class_addmethod(c, (method)testinput_paint, "paint", A_CANT, 0);
    class_addattr(c, attr_offset_array_new("dragtotal", gensym("float64"), 2, 0, nullptr, nullptr, 0,
                                           (long)offsetof(t_testinput, dragtotal)));
    class_attr_addattr_parse(c, "dragtotal", "save", gensym("long"), 0, "1");
    class_addattr(c, attr_offset_new("lastkey", gensym("long"), 0, nullptr, nullptr, (long)offsetof(t_testinput, lastkey)));
    class_attr_addattr_parse(c, "lastkey", "save", gensym("long"), 0, "1");
    class_register(gensym("box"), c);
    s_class = c;

    t_class* t = class_new("testtextinput", (method)testtextinput_new, (method)testtextinput_free, (long)sizeof(t_jbox),
                           (method) nullptr, A_GIMME, 0);
    jbox_initclass(t, 0);
    class_addmethod(t, (method)testtextinput_keyfilter, "keyfilter", A_CANT, 0);
    class_register(gensym("box"), t);
    s_textclass = t;
}
