// Plug-in editors: in a window of their own ("openeditor") or as a scrolling generic
// parameter editor a box can embed ("geteditor"). Windows go through a small host seam
// so the window layer can take them over; Kel's plain document window stands in.
#include "media/audio/kel_audio.h"

#include "kernel/kel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <set>

struct _jpluginwrapper;
typedef struct _jpluginwrapper t_jpluginwrapper;

namespace kel::audio {
// Both return references to pointers, so the functions below set and clear the slots by assigning
// through the call.
void*& pluginwrapper_window(t_jpluginwrapper* x);
juce::Component*& pluginwrapper_editor(t_jpluginwrapper* x);
}  // namespace kel::audio

namespace {

// Gives null when nothing is bound to the symbol or the bound object is no longer valid; callers
// then do nothing.
t_object* app_object() {
    t_symbol* s = gensym("kel");
    return s->s_thing && object_valid(s->s_thing) ? static_cast<t_object*>(s->s_thing) : nullptr;
}

// Each attribute is set only if the application object has it, so an application with just one of
// the two still works.
void set_active(t_object* wrapper) {
    t_object* app = app_object();
    if (!app) return;
    for (const char* name : {"activewindow", "activenonfloatingwindow"}) {
        t_atom a;
        atom_setobj(&a, wrapper);
        if (object_attr_get(app, gensym(name))) object_attr_setvalueof(app, gensym(name), 1, &a);
    }
}

// Clears the application's front window when it is this wrapper.
void check_active(t_object* wrapper) {
    t_object* app = app_object();
    if (!app) return;
    // The two attributes are compared separately, so closing this wrapper's window leaves an
    // attribute that points at another window untouched.
    for (const char* name : {"activewindow", "activenonfloatingwindow"})
        if (object_attr_get(app, gensym(name)) && object_attr_getobj(app, gensym(name)) == wrapper) {
            t_atom a;
            atom_setobj(&a, nullptr);
            object_attr_setvalueof(app, gensym(name), 1, &a);
        }
}

class AudioEditorWindowListener {
public:
    virtual ~AudioEditorWindowListener() = default;
    virtual void windowBecomingActive() = 0;
    virtual void windowBecomingInactive() {}
    virtual void windowClosing() = 0;
};

// Ends in one of two ways: the close button leads to windowClosing, which tells the wrapper and
// deletes the window, while default_close calls beginClosing and deletes it without telling the
// wrapper.
class PluginWindow : public juce::DocumentWindow, public AudioEditorWindowListener {
public:
    PluginWindow(t_object* wrapper, const juce::String& title, juce::Component* editor)
        : juce::DocumentWindow(title, juce::Colours::lightblue,
                               juce::DocumentWindow::closeButton | juce::DocumentWindow::minimiseButton),
          wrapper_(wrapper), editor_(editor) {
        setUsingNativeTitleBar(true);
        setSize(400, 300);
        // Non-owned, because editor_ already deletes the editor and a second owner would free it
        // twice. The true makes the window take the editor's size in place of 400 by 300.
        setContentNonOwned(editor, true);
        setTopLeftPosition(100, 100);
        setVisible(true);
        setBroughtToFrontOnMouseClick(true);
    }
    ~PluginWindow() override {
        // The window must let go of the editor before the next line deletes it.
        clearContentComponent();
        editor_.reset();
    }
    void activeWindowStatusChanged() override {
        if (isActiveWindow()) windowBecomingActive();
        else windowBecomingInactive();
    }
    void windowBecomingActive() override {
        // Hiding a window can change its active status; once closing_ is set, that can't make the
        // wrapper the front window again after check_active cleared it.
        if (!closing_) set_active(wrapper_);
    }
    void closeButtonPressed() override { windowClosing(); }
    void windowClosing() override {
        object_method(wrapper_, gensym("notifyclose"));   // the wrapper forgets the window
        // Must stay last: wrapper_ and every other member are gone after it.
        delete this;
    }
    void beginClosing() {
        closing_ = true;
        setVisible(false);
    }

private:
    t_object* wrapper_;
    std::unique_ptr<juce::Component> editor_;
    bool closing_ = false;
};

// Ignores the position, which pluginwindow_open applies through tofront. The result is stored as
// void* and cast back to PluginWindow*, so it has to be exactly that type, not one of its bases.
void* default_open(t_object* wrapper, const char* title, void* component, long, long) {
    return new PluginWindow(wrapper, juce::String::fromUTF8(title), static_cast<juce::Component*>(component));
}
void default_tofront(void* window, long x, long y) {
    auto* w = static_cast<PluginWindow*>(window);
    // 0, 0 means "leave it where it is"; 0, 50 does move the window, to the left edge.
    if (x != 0 || y != 0) w->setTopLeftPosition(static_cast<int>(x), static_cast<int>(y));
    w->toFront(true);
}
void default_close(void* window) {
    auto* w = static_cast<PluginWindow*>(window);
    w->beginClosing();
    delete w;
}
// Fills four doubles: left, top, width and height, not right and bottom.
void default_getrect(void* window, double* r) {
    auto b = static_cast<PluginWindow*>(window)->getBounds();
    r[0] = b.getX();
    r[1] = b.getY();
    r[2] = b.getWidth();
    r[3] = b.getHeight();
}

const t_plugineditorhost kDefaultHost{default_open, default_tofront, default_close, default_getrect};
t_plugineditorhost g_host = kDefaultHost;

}  // namespace

KEL_API void jpluginwrapper_seteditorhost(const t_plugineditorhost* host) {
    // The table is copied, so the caller's need not outlive the call. It is taken whole or not at
    // all: null or one missing function brings back the defaults, so callers never test single
    // entries. Change it only while no plug-in window is open, since later calls hand old windows
    // to the new table.
    g_host = host && host->open && host->tofront && host->close && host->getrect ? *host : kDefaultHost;
}

namespace kel::audio {

void pluginwindow_open(t_jpluginwrapper* x, juce::AudioPluginInstance* p, long ax, long ay) {
    // A reference to the wrapper's slot: the assignment from open below fills it directly. A
    // filled slot means a window exists, so a second open only raises it.
    void*& win = pluginwrapper_window(x);
    if (win) {
        g_host.tofront(win, ax, ay);
        return;
    }
    juce::AudioProcessorEditor* ed = p->hasEditor() ? p->createEditorIfNeeded() : nullptr;
    // Used both when the plug-in has no editor and when creating one returned null.
    if (!ed) ed = new juce::GenericAudioProcessorEditor(*p);
    ed->setBroughtToFrontOnMouseClick(false);
    pluginwrapper_editor(x) = ed;
    win = g_host.open(reinterpret_cast<t_object*>(x), p->getName().toRawUTF8(), ed, ax, ay);
    // With no window, the editor still belongs to this function; after a successful open the
    // window owns it.
    if (!win) {
        delete ed;
        pluginwrapper_editor(x) = nullptr;
        return;
    }
    if (ax != 0 || ay != 0) g_host.tofront(win, ax, ay);
}

// Only drops the pointers and deletes nothing, so the window must be closing already or be closed
// by the caller.
void pluginwindow_forget(t_jpluginwrapper* x) {
    pluginwrapper_window(x) = nullptr;
    pluginwrapper_editor(x) = nullptr;
}

void pluginwindow_close(t_jpluginwrapper* x) {
    void*& win = pluginwrapper_window(x);
    if (!win) return;
    check_active(reinterpret_cast<t_object*>(x));
    // win refers to the slot that the next call clears, so the pointer is kept here for close.
    // Clearing first means code that runs during the close finds no window.
    void* w = win;
    pluginwindow_forget(x);
    g_host.close(w);
}

// Without a window, rect is left as it was, so the caller should preset it.
void pluginwindow_getrect(t_jpluginwrapper* x, double* rect) {
    if (void* w = pluginwrapper_window(x)) g_host.getrect(w, rect);
}

}  // namespace kel::audio

// ---- the editor view a box embeds ----

struct _jpluginwrapper_editorview {
    // Kept first, so a view pointer and its object pointer are the same address.
    t_object ob;
    juce::Viewport* viewport;
    char enablehscroll;
    char enablevscroll;
    t_jpluginwrapper* wrapper;   // whose instance the editor shows
};
typedef struct _jpluginwrapper_editorview t_jpluginwrapper_editorview;

namespace {

t_class* g_viewclass = nullptr;
// The views each wrapper made: their editors go before the wrapper's instance does.
std::map<t_jpluginwrapper*, std::set<t_jpluginwrapper_editorview*>> g_views;

// Safe to repeat, as the pointer is cleared. Deleting the viewport also deletes the parameter
// editor it owns.
void view_release(t_jpluginwrapper_editorview* v) {
    if (!v->viewport) return;
    if (auto* parent = v->viewport->getParentComponent()) parent->removeChildComponent(v->viewport);
    delete v->viewport;
    v->viewport = nullptr;
}

// Leaving the registry keeps plugineditorview_releaseall from reaching a freed view. After that
// function has run, wrapper is null and only the object is left to go.
void view_free(t_jpluginwrapper_editorview* v) {
    view_release(v);
    if (!v->wrapper) return;
    auto it = g_views.find(v->wrapper);
    if (it != g_views.end()) {
        it->second.erase(v);
        if (it->second.empty()) g_views.erase(it);
    }
    v->wrapper = nullptr;
}

// The view keeps ownership, and the result is null once its editor has been released.
void view_patchercomponent(t_jpluginwrapper_editorview* v, juce::Component** out) {
    if (out) *out = v->viewport;
}

void view_updateoffset(t_jpluginwrapper_editorview* v, double x, double y) {
    if (v->viewport) v->viewport->setViewPosition(static_cast<int>(x), static_cast<int>(y));
}

void apply_scrollbars(t_jpluginwrapper_editorview* v) {
    // The toolkit takes the vertical flag first.
    if (v->viewport) v->viewport->setScrollBarsShown(v->enablevscroll != 0, v->enablehscroll != 0);
}

t_kel_err set_h(t_jpluginwrapper_editorview* v, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av) return -1;
    // Any nonzero value is stored as 1, so 5 becomes 1; an empty list is refused and keeps the old
    // value.
    v->enablehscroll = atom_getlong(av) ? 1 : 0;
    apply_scrollbars(v);
    return 0;
}
t_kel_err set_v(t_jpluginwrapper_editorview* v, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av) return -1;
    v->enablevscroll = atom_getlong(av) ? 1 : 0;
    apply_scrollbars(v);
    return 0;
}

}  // namespace

namespace kel::audio {

// Has to run before plugineditorview_new, which allocates from g_viewclass; repeated calls do
// nothing.
void plugineditorview_initclass() {
    if (g_viewclass) return;
    t_class* c = class_new("jpluginwrapper_editorview", nullptr, reinterpret_cast<method>(view_free),
                           sizeof(t_jpluginwrapper_editorview), nullptr, A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(view_patchercomponent), "patchercomponent", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(view_updateoffset), "updateoffset", A_CANT, 0);
    class_addattr(c, attr_offset_new("enablehscroll", gensym("char"), 0, nullptr, reinterpret_cast<method>(set_h),
                                     offsetof(t_jpluginwrapper_editorview, enablehscroll)));
    class_addattr(c, attr_offset_new("enablevscroll", gensym("char"), 0, nullptr, reinterpret_cast<method>(set_v),
                                     offsetof(t_jpluginwrapper_editorview, enablevscroll)));
    class_register(gensym("nobox"), c);
    g_viewclass = c;
}

void* plugineditorview_new(t_jpluginwrapper* x, juce::AudioPluginInstance* p) {
    auto* v = static_cast<t_jpluginwrapper_editorview*>(object_alloc(g_viewclass));
    if (!v) return nullptr;
    v->wrapper = x;
    g_views[x].insert(v);
    v->viewport = new juce::Viewport(juce::String());
    // The true hands the editor to the viewport. It refers to the instance p, so it must be
    // deleted before p is.
    v->viewport->setViewedComponent(new juce::GenericAudioProcessorEditor(*p), true);
    apply_scrollbars(v);
    return v;
}

// A freed wrapper's views keep their objects but lose their editors (a view shows nothing).
void plugineditorview_releaseall(t_jpluginwrapper* x) {
    auto it = g_views.find(x);
    if (it == g_views.end()) return;
    for (auto* v : it->second) {
        view_release(v);
        // Stops a later view_free from looking up a wrapper that is gone. The set itself is erased
        // only after the loop, which is still walking it.
        v->wrapper = nullptr;
    }
    g_views.erase(it);
}

}  // namespace kel::audio
