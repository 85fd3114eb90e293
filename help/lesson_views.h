// What the lesson player and the lesson browser share about their own patchers: text
// formatting for box and patcher attributes, their view's rectangle, a fresh view of the
// patcher owned by the tool, and a tool patcher in the browser colours.
#pragma once

#include "help/kel_docs.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "ui/widgets/interface/kel_interface.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

namespace kellesson {

inline std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
inline std::string fmt(const char* f, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// The view's rectangle into rect (left as it was when the view has none).
inline void view_rect(t_object* view, double rect[4]) {
    long ac = 0;
    t_atom* av = nullptr;
    if (view && object_attr_getvalueof(view, gensym("rect"), &ac, &av) == KEL_ERR_NONE && ac >= 4)
        for (int i = 0; i < 4; ++i) rect[i] = atom_getfloat(av + i);
    if (av) sysmem_freeptr(av);
}

// The object a box of a tool's patcher holds (null for no box).
inline t_object* obj_of(t_object* box) { return box ? jbox_get_object((t_jbox*)box) : nullptr; }

// Frees the tool's previous view and makes a new one of its patcher (kind: the holder
// kind, null for a window of its own), attached and owned by the tool.
inline t_object* remake_view(t_object* tool, t_object* patcher, t_object*& view, t_symbol* kind) {
    if (view) {
        t_object* old = view;
        view = nullptr;
        object_detach_byptr(tool, old);
        object_free(old);
    }
    t_atom a[2];
    atom_setobj(a, patcher);
    atom_setsym(a + 1, kind ? kind : gensym(""));
    view = (t_object*)object_new_typed(gensym("nobox"), gensym("patcherview"), kind ? 2 : 1, a);
    if (!view) return nullptr;
    object_attach_byptr_register(tool, view, gensym("nobox"));
    object_attr_setobj(view, gensym("owner"), tool);
    return view;
}

// A locked tool patcher without scroll bars, in the browser's background colour, with
// the given attributes before "@bgcolor"; the tool attaches to it.
inline t_object* tool_patcher(t_object* tool, const std::string& attributes) {
    t_jrgba bg{0.2, 0.2, 0.2, 1}, off{};
    jcolor_getcolor(gensym("browser_background"), &bg, &off);
    t_object* p = docs_makepatcher(fmt("%s @bgcolor %.6f %.6f %.6f %.6f", attributes.c_str(), bg.red, bg.green, bg.blue, bg.alpha).c_str());
    if (!p) return nullptr;
    object_attr_setchar(p, gensym("locked"), 1);
    object_attr_setchar(p, gensym("enablehscroll"), 0);
    object_attr_setchar(p, gensym("enablevscroll"), 0);
    object_attach_byptr_register(tool, p, gensym("nobox"));
    return p;
}

// Nine arguments "#1" … "#9", so that a lesson patcher's placeholders stay as written.
inline void placeholder_args(t_atom* a) {
    for (int i = 0; i < 9; ++i) {
        char s[4] = {'#', char('1' + i), 0};
        atom_setsym(a + i, gensym(s));
    }
}

// A box of class c made from its dictionary argument (T starts with its t_jbox "box").
// The box's own fields are set up (init) before it is ready: a view shows a ready box at once.
template <class T, class Init> T* new_box(t_class* c, long flags, long ac, t_atom* av, Init init) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!c || !d) return nullptr;
    auto* x = (T*)object_alloc(c);
    if (!x) return nullptr;
    if (jbox_new(&x->box, flags, ac, av) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    init(x);
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}
template <class T> T* new_box(t_class* c, long flags, long ac, t_atom* av) {
    return new_box<T>(c, flags, ac, av, [](T*) {});
}

// A tool's commands: each a method of its name (run only while enabled), and
// "updatecommand" answering through the enablers.
template <class T> struct Command {
    const char* name;
    void (*action)(T*);
    long (*enabled)(T*);
};
template <class T, size_t N> void* update_command(const Command<T> (&table)[N], T* x, t_symbol* s, long* handled) {
    for (const Command<T>& c : table)
        if (s == gensym(c.name)) {
            if (handled) *handled = 1;
            return (void*)(intptr_t)c.enabled(x);
        }
    return nullptr;
}
// Typed, so a toolbar button or menu item reaches it; the arguments are not read, so code
// may call it with none.
template <class T, const auto& Table, size_t I> void* run_command(T* x, t_symbol*, long, t_atom*) {
    if (Table[I].enabled(x)) Table[I].action(x);
    return nullptr;
}
template <class T, const auto& Table, size_t... I> void add_commands(t_class* c, std::index_sequence<I...>) {
    (class_addmethod(c, (method)(void (*)(void))run_command<T, Table, I>, Table[I].name, A_GIMME, 0), ...);
}
template <class T, const auto& Table> void add_commands(t_class* c) {
    add_commands<T, Table>(c, std::make_index_sequence<sizeof Table / sizeof Table[0]>());
}

} // namespace kellesson
