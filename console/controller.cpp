// The console window's controller: one viewer box, its filters, and the window seam.
#include "console/kel_controller.h"

#include "console/kel_reveal.h"
#include "console/kel_viewermodel.h"
#include "kernel/kel_obex.h"

struct _kelwindowcontroller {
    t_object ob;
    t_kelviewerbox* viewer;
    void* window;
};

namespace {
t_class* s_controller = nullptr;
t_kelwindowcontroller* s_kelwindowcontroller_standalone = nullptr;
t_console_window_seam s_seam = nullptr;
long s_startupwind = 1;

void controller_free(t_kelwindowcontroller* x) {
    if (x->viewer) object_free(reinterpret_cast<t_object*>(x->viewer));
    if (x == s_kelwindowcontroller_standalone) s_kelwindowcontroller_standalone = nullptr;
}

t_kelwindowcontroller* controller_new() {
    if (!s_controller) {
        s_controller = class_new("kelwindowcontroller", nullptr, (method)controller_free, sizeof(t_kelwindowcontroller), nullptr, 0);
        class_register(gensym("nobox"), s_controller);
    }
    auto* x = static_cast<t_kelwindowcontroller*>(object_alloc(s_controller));
    if (x) x->viewer = kelviewerbox_new(&x->ob);
    return x;
}
} // namespace

KEL_API void kelwindowcontroller_setwindowseam(t_console_window_seam seam) { s_seam = seam; }

KEL_API t_kelwindowcontroller* kelwindowcontroller_showstandalone(void) {
    if (!s_kelwindowcontroller_standalone) s_kelwindowcontroller_standalone = controller_new();
    t_kelwindowcontroller* x = s_kelwindowcontroller_standalone;
    if (x && s_seam) x->window = s_seam(x, "Kel Console");
    s_startupwind = 1;
    return x;
}

KEL_API t_kelwindowcontroller* kelwindowcontroller_standalone(void) { return s_kelwindowcontroller_standalone; }

KEL_API t_kelviewerbox* kelwindowcontroller_viewerbox(t_kelwindowcontroller* c) { return c ? c->viewer : nullptr; }

KEL_API void kelwindowcontroller_setfont(t_kelwindowcontroller* c, t_symbol* name, double size) {
    if (c && c->viewer) kelviewerbox_setfont(c->viewer, name, size);
}

KEL_API void kelwindowcontroller_closed(t_kelwindowcontroller* c, long quitting) {
    if (!c) return;
    c->window = nullptr;
    if (c == s_kelwindowcontroller_standalone && !quitting) s_startupwind = 0;
    object_free(&c->ob);
}

KEL_API void kelwindowcontroller_shutdown(void) {
    if (s_kelwindowcontroller_standalone) object_free(&s_kelwindowcontroller_standalone->ob);
}

KEL_API long kelwindowcontroller_atstartup(void) { return s_startupwind; }

KEL_API void kelwindowcontroller_filterbyobject(t_object* controller, t_object* obj) {
    if (!controller || object_classname(controller) != gensym("kelwindowcontroller")) return;
    auto* x = reinterpret_cast<t_kelwindowcontroller*>(controller);
    kel::KelWindowEventViewerModel* m = kel::kelviewerbox_model(x->viewer);
    if (!m) return;
    m->clearFilterList();
    if (obj) m->objectfilter.push_back(obj);
    m->filterChanged();
}
