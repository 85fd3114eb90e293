// Box classes that show a toolkit component of their own in each view: the class in the
// dictionary form with the box base, their message tables, and what such boxes do alike.
#pragma once

#include "patcher/jpatcher.h"

#include <initializer_list>
#include <type_traits>

namespace juce {
class Component;
}

namespace kel::boxclass {

struct Method {
    const char* name;
    method fn;
};

inline t_class* make(const char* name, method fnew, method ffree, long size, long boxflags) {
    t_class* c = class_new(name, fnew, ffree, size, nullptr, A_GIMME, 0);
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, boxflags);
    return c;
}

// Messages with pointer arguments.
inline void add(t_class* c, std::initializer_list<Method> methods) {
    for (const Method& m : methods) class_addmethod(c, m.fn, m.name, A_CANT, 0);
}

// "notify" goes to the box base; a view shown or hidden changes nothing.
inline void* notify(t_jbox* b, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    return jbox_notify(b, s, msg, sender, data);
}
inline void* nothing(t_jbox*, t_object*) { return nullptr; }
inline void add_view_defaults(t_class* c) {
    add(c, {{"notify", (method)(void (*)(void))notify},
            {"patcherview_vis", (method)(void (*)(void))nothing},
            {"patcherview_invis", (method)(void (*)(void))nothing}});
}

// A class whose boxes may show nothing of their own (a list of no items, an invisible click
// area): the view outlines a box faintly while its patcher is unlocked and its "outlinedunlocked"
// answers nonzero, so a person sees it and can click it. Without an answer of its own, always.
inline void* always(t_jbox*) { return (void*)1; }
inline void outline_while_unlocked(t_class* c, void* (*shows_nothing)(t_jbox*) = always) {
    class_addmethod(c, (method)(void (*)(void))shows_nothing, "outlinedunlocked", A_CANT, 0);
}

// The box's component for a view goes to the view, which places it in the box.
inline void give_component(t_object* view, void* box, juce::Component* component) {
    static t_symbol* const setcontained = gensym("setcontainedcomponent");
    if (view && zgetfn(view, setcontained)) object_method(view, setcontained, box, component);
}

// A new box of the class from its dictionary form (none: no box), its base made with the box
// flags, no component yet and an empty "made" list; the dictionary is given back for the attributes.
template <class Box> Box* new_with_components(t_class* c, long boxflags, long ac, t_atom* av, t_dictionary** dict) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d || !c) return nullptr;
    auto* x = (Box*)object_alloc(c);
    if (!x) return nullptr;
    if (jbox_new(&x->box, boxflags, ac, av) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    x->component = nullptr;
    x->made = new std::remove_pointer_t<decltype(x->made)>();
    if (dict) *dict = d;
    return x;
}

// A box that keeps the component it made for each view (its "made" list, the latest as
// "component"): the new one shown, handed to the view and kept.
template <class Box, class C> C* keep_and_give(Box* x, t_object* view, C* c) {
    c->setVisible(true);
    give_component(view, x, c);
    x->component = c;
    x->made->emplace_back(c);
    return c;
}
// Its components go after the box base, so no view holds them any more.
template <class Box> void free_with_components(Box* x) {
    jbox_free(&x->box);
    delete x->made;
    x->made = nullptr;
    x->component = nullptr;
}

} // namespace kel::boxclass
