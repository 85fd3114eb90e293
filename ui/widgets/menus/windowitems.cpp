// The items the Window menu lists: one per window object, with the menu's payload, titled
// by the window's "title" and sorted by it.
#include <cstdio>
#include <cstring>

#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "ui/widgets/menus/kel_windowitems.h"
#include "patcher/jpatcher.h"

namespace {

struct t_windowitem {
    t_object ob;
    t_object* window;
    void* data;
};

t_class* s_class = nullptr;

const char* title_of(t_windowitem* x) {
    t_symbol* t = x && x->window && object_attr_get(x->window, gensym("title")) ? object_attr_getsym(x->window, gensym("title"))
                                                                                : nullptr;
    return t && t->s_name[0] ? t->s_name : nullptr;
}

// The Window menu asks an item chosen from it for its window.
void* windowitem_getwind(t_windowitem* x) { return x->window; }

} // namespace

KEL_API t_object* windowitem_new(t_object* window, void* data) {
    if (!s_class) {
        s_class = class_new("windowitem", nullptr, nullptr, sizeof(t_windowitem), nullptr, 0);
        class_addmethod(s_class, (method)windowitem_getwind, "getwind", A_CANT, 0);
        class_register(gensym("nobox"), s_class);
    }
    auto* x = (t_windowitem*)object_alloc(s_class);
    if (!x) return nullptr;
    x->window = window;
    x->data = data;
    return &x->ob;
}

KEL_API t_object* windowitem_getwindow(t_object* item) { return item ? ((t_windowitem*)item)->window : nullptr; }
KEL_API void* windowitem_getdata(t_object* item) { return item ? ((t_windowitem*)item)->data : nullptr; }

KEL_API void windowitem_makemenutitle(t_object* item, char* buf, long size) {
    if (!buf || size <= 0) return;
    const char* t = title_of((t_windowitem*)item);
    std::snprintf(buf, (size_t)size, "%s", t ? t : "<untitled>");
}

KEL_API long windowitem_comparetitles(t_object* a, t_object* b) {
    char ta[512], tb[512];
    windowitem_makemenutitle(a, ta, sizeof ta);
    windowitem_makemenutitle(b, tb, sizeof tb);
    return std::strcmp(ta, tb);
}

// Every window, through the window class's own "iterate".
KEL_API long windowlist_traverse(long (*fn)(t_object* owner, void* arg, t_object* window), void* arg) {
    t_class* c = class_findbyname(gensym("nobox"), gensym("jwind"));
    method m = c ? class_method(c, gensym("iterate")) : nullptr;
    if (!m || !fn) return 0;
    return ((long (*)(long (*)(t_object*, void*, t_object*), void*))m)(fn, arg);
}

// Hides the window of every patcher that lives inside another (subpatchers and abstractions).
KEL_API void windowlist_hidesubwindows(void) {
    windowlist_traverse(
        [](t_object* owner, void*, t_object*) -> long {
            static t_symbol* const getpatcher = gensym("getpatcher");
            if (!owner || !zgetfn(owner, getpatcher)) return 0;
            auto* p = (t_jpatcher*)object_method(owner, getpatcher);
            if (p && jpatcher_getparentpatcher(p) && zgetfn(owner, gensym("invis"))) object_method(owner, gensym("invis"));
            return 0;
        },
        nullptr);
}
