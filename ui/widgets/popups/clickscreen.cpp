// "clickscreen": an invisible box that catches clicks for an object that is not a box
// (a pop-up, a console search row); presses and releases go straight to its listener's
// "clickscreen_mousedown" and "clickscreen_mouseup" with the box, the view, the point
// and the modifiers.
#include "ui/widgets/popups/kel_clickscreen.h"

#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"

namespace {

t_class* s_class = nullptr;

struct t_clickscreen {
    t_jbox box;
    t_object* listener;
};

using Forward = void* (*)(t_object*, t_object*, t_object*, t_pt, long);

void forward(t_clickscreen* x, const char* selector, t_object* view, t_pt pt, long modifiers) {
    t_object* l = x->listener;
    if (!l || !object_valid(l)) return;
    if (method m = zgetfn(l, gensym(selector))) ((Forward)(void*)m)(l, (t_object*)x, view, pt, modifiers);
}

void* clickscreen_new(t_symbol*, long argc, t_atom* argv) {
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!s_class || !d) return nullptr;
    auto* x = (t_clickscreen*)object_alloc(s_class);
    if (!x) return nullptr;
    x->listener = nullptr;
    if (jbox_new(&x->box, 66, argc, argv) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

void clickscreen_free(t_clickscreen* x) { jbox_free(&x->box); }

void clickscreen_mousedown(t_clickscreen* x, t_object* view, t_pt pt, long modifiers) {
    forward(x, "clickscreen_mousedown", view, pt, modifiers);
}
void clickscreen_mouseup(t_clickscreen* x, t_object* view, t_pt pt, long modifiers) {
    forward(x, "clickscreen_mouseup", view, pt, modifiers);
}
// Nothing to draw: the box is a place to click.
void clickscreen_paint(t_clickscreen*, t_object*) {}

void* clickscreen_notify(t_clickscreen* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    return jbox_notify(&x->box, s, msg, sender, data);
}

} // namespace

KEL_API void clickscreen_initclass(void) {
    if (s_class) return;
    t_class* c = class_new("clickscreen", (method)clickscreen_new, (method)clickscreen_free, sizeof(t_clickscreen), nullptr,
                           A_GIMME, 0);
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)clickscreen_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)clickscreen_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)clickscreen_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)clickscreen_notify, "notify", A_CANT, 0);
    class_addattr(c, attr_offset_new("listener", gensym("object"), 0, nullptr, nullptr, offsetof(t_clickscreen, listener)));
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 100. 100.");
    class_register(gensym("box"), c);
    s_class = c;
}
