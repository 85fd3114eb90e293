// A bundle the on-screen native-view tests load: one interface box class, "kelgltest", that
// does what an external with its own renderer does: it makes a "jglbox" for its box, hands
// it the view's messages, shows it, and posts "nativewindow ID" (the X11 window to draw on).
// In a locked patcher its context menu holds one item, "Kelgl Item"; it posts
// "boxcontextmenu" when asked for it and "contextchosen N" when an item is chosen, which it
// keeps in the attribute "chosen", saved with it.
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"

namespace {

struct t_gltest {
    t_jbox box;
    t_object* gl;
    t_atom_long chosen;
};
t_class* s_class = nullptr;

void* gltest_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (t_gltest*)object_alloc(s_class);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    t_dictionary* d = ac > 0 && atom_gettype(av) == A_OBJ ? (t_dictionary*)atom_getobj(av) : nullptr;
    if (d) attr_dictionary_process(x, d);
    x->gl = (t_object*)object_new(gensym("nobox"), gensym("jglbox"), (t_object*)&x->box);
    jbox_ready(&x->box);
    return x;
}

void gltest_free(t_gltest* x) {
    if (x->gl) object_free(x->gl);
    jbox_free(&x->box);
}

void* gltest_newpatcherview(t_gltest* x, t_object* view) {
    if (!x->gl) return nullptr;
    object_method(x->gl, gensym("newpatcherview"), view);
    object_method(x->gl, gensym("setvisible"), (void*)1);
    void* native = nullptr;
    object_method(x->gl, gensym("nativewindow"), &native);
    object_post((t_object*)x, "nativewindow %lu", (unsigned long)(uintptr_t)native);
    return nullptr;
}

void* gltest_freepatcherview(t_gltest* x, t_object* view) {
    if (x->gl) object_method(x->gl, gensym("freepatcherview"), view);
    return nullptr;
}

// Called with a count of 0 for the items, then with the chosen item's number.
void gltest_locked_contextmenu(t_gltest* x, long* count, t_symbol** texts, t_symbol**, char* checks) {
    if (!count) return;
    if (*count == 0) {
        object_post((t_object*)x, "boxcontextmenu");
        texts[0] = gensym("Kelgl Item");
        checks[0] = 0;
        *count = 1;
        return;
    }
    object_post((t_object*)x, "contextchosen %ld", *count);
    x->chosen = *count;
    if (t_jpatcher* p = jbox_get_patcher(&x->box)) jpatcher_set_dirty(p, 1);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    t_class* c = class_new("kelgltest", (method)gltest_new, (method)gltest_free, (long)sizeof(t_gltest), (method) nullptr,
                           A_GIMME, 0);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)gltest_newpatcherview, "newpatcherview", A_CANT, 0);
    class_addmethod(c, (method)gltest_freepatcherview, "freepatcherview", A_CANT, 0);
    class_addmethod(c, (method)gltest_locked_contextmenu, "locked_contextmenu", A_CANT, 0);
    class_addattr(c, attr_offset_new("chosen", gensym("long"), 0, nullptr, nullptr, (long)offsetof(t_gltest, chosen)));
    class_attr_addattr_parse(c, "chosen", "save", gensym("long"), 0, "1");
    class_register(gensym("box"), c);
    s_class = c;
}
