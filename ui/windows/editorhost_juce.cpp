// Plug-in editor windows as Kel windows: the window layer installs itself as the plug-in
// wrapper's editor host, so each editor window is a window object ("jwind") owned by a
// small record that holds the editor, answers its title and closes through the wrapper.
#include "ui/windows/kel_windows_juce.h"

#include "kernel/kel_attr.h"
#include "media/audio/kel_audio.h"

#include <cmath>

using kel::windows::KelTopLevelWindow;
using kel::windows::toplevel_of;

namespace {

// The owner of one editor's window object; the host's handle for that window.
struct t_editorwindow {
    t_object ob;
    t_object* wrapper;
    juce::Component* editor;   // owned: the wrapper hands it over with the window
    t_symbol* title;
    t_object* wind;
};

t_class* s_editorwindow_class = nullptr;

KelTopLevelWindow* window_of(t_editorwindow* x) { return x && x->wind ? toplevel_of(x->wind) : nullptr; }

// Takes the window and the editor down; the wrapper has forgotten them or is about to.
void editorwindow_free(t_editorwindow* x) {
    if (t_object* w = x->wind) {
        x->wind = nullptr;
        object_free(w);
    }
    delete x->editor;
    x->editor = nullptr;
}

void* editorwindow_getcomponent(t_editorwindow* x, juce::Component** out) {
    if (out) *out = x->editor;
    return nullptr;
}

// The window's close procedure: the wrapper hears of it and forgets the window, which goes.
void* editorwindow_close(t_editorwindow* x) {
    if (x->wrapper) object_method(x->wrapper, gensym("notifyclose"));
    object_free(x);
    return nullptr;
}

void editorwindow_initclass() {
    if (s_editorwindow_class) return;
    t_class* c = class_new("jpluginwrapper_editorwindow", nullptr, (method)editorwindow_free, sizeof(t_editorwindow),
                           nullptr, A_CANT, 0);
    class_addmethod(c, (method)editorwindow_getcomponent, "getcomponent", A_CANT, 0);
    class_addmethod(c, (method)editorwindow_close, "close", A_CANT, 0);
    class_addattr(c, attr_offset_new("title", gensym("symbol"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                     (long)offsetof(t_editorwindow, title)));
    class_register(gensym("nobox"), c);
    s_editorwindow_class = c;
}

void host_tofront(void* window, long x, long y) {
    KelTopLevelWindow* w = window_of(static_cast<t_editorwindow*>(window));
    if (!w) return;
    if (x != 0 || y != 0) w->setTopLeftPosition(static_cast<int>(x), static_cast<int>(y));
    w->toFront(true);
}

// A window sized to the editor, at the given place or the default corner.
void* host_open(t_object* wrapper, const char* title, void* component, long x, long y) {
    auto* ed = static_cast<juce::Component*>(component);
    auto* o = static_cast<t_editorwindow*>(object_alloc(s_editorwindow_class));
    if (!o) return nullptr;
    o->wrapper = wrapper;
    o->title = gensym(title ? title : "");
    t_atom owner;
    atom_setobj(&owner, o);
    o->wind = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jwind"), 1, &owner));
    KelTopLevelWindow* w = window_of(o);
    if (!w) {
        // Not made: the wrapper keeps the editor and deletes it.
        object_free(o);
        return nullptr;
    }
    o->editor = ed;
    w->setResizable(false, false);
    w->updateTitle();
    w->makeVisible();
    w->setContentComponentSize(std::max(ed->getWidth(), 50), std::max(ed->getHeight(), 50));
    // Editor windows open at the wrapper's default corner, as in the plain window.
    if (x != 0 || y != 0) host_tofront(o, x, y);
    else w->setTopLeftPosition(100, 100);
    return o;
}

void host_close(void* window) { object_free(static_cast<t_editorwindow*>(window)); }

void host_getrect(void* window, double* r) {
    KelTopLevelWindow* w = window_of(static_cast<t_editorwindow*>(window));
    juce::Rectangle<int> b = w ? w->getBounds() : juce::Rectangle<int>();
    r[0] = b.getX();
    r[1] = b.getY();
    r[2] = b.getWidth();
    r[3] = b.getHeight();
}

const t_plugineditorhost kWindowLayerHost{host_open, host_tofront, host_close, host_getrect};

} // namespace

KEL_API void kel_windows_install_editorhost(void) {
    jwind_initclass();
    editorwindow_initclass();
    jpluginwrapper_seteditorhost(&kWindowLayerHost);
}
