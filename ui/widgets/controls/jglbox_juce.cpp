/*
 * Ties a box in a patcher to a native window that is embedded in the view showing the box. A
 * helper object attaches to the box and, when a view opens, makes a component that watches the
 * view's canvas. Moves, resizes and visibility changes of that canvas are passed on to the box,
 * and mouse events go through the component's pass. The helper and the component point at each
 * other, so whichever goes first must clear the other's pointer.
 */
#include "ui/widgets/controls/kel_jglbox_juce.h"

#include "kernel/kel_attr.h"
#include "ui/view/kel_uievent.h"

#include <cstddef>

namespace {
t_class* s_jglbox = nullptr;
t_symbol* sym(const char* s) { return gensym(s); }

void* jglbox_new(t_object* box) {
    if (!box || !s_jglbox) return nullptr;
    auto* x = (t_jglbox*)object_alloc(s_jglbox);
    if (!x) return nullptr;
    x->box = box;
    x->component = nullptr;
    // Attached under the name "box"; jglbox_free undoes this.
    object_attach_byptr_register(x, box, sym("box"));
    return x;
}

// The component is not deleted here and may live on, so its owner is cleared to stop its callbacks
// from reaching a freed helper.
void jglbox_free(t_jglbox* x) {
    if (x->component) x->component->owner = nullptr;
    x->component = nullptr;
    if (x->box) object_detach_byptr(x, x->box);
}

void* jglbox_notify(t_jglbox*, t_symbol*, t_symbol*, void*, void*) { return nullptr; }
void* jglbox_nothing(t_jglbox*, t_object*) { return nullptr; }

// Tries the patcher's component first, then the general one. The methods are looked up before
// calling, and the result is null when neither gives a component.
juce::Component* view_component(t_object* view) {
    juce::Component* c = nullptr;
    if (zgetfn(view, sym("patchercomponent"))) object_method(view, sym("patchercomponent"), &c);
    if (!c && zgetfn(view, sym("getcomponent"))) object_method(view, sym("getcomponent"), &c);
    return c;
}

void* jglbox_newpatcherview(t_jglbox* x, t_object* view) {
    if (!view) return nullptr;
    juce::Component* vc = view_component(view);
    if (!vc) return nullptr;   // nothing to watch: a view without a canvas shows no native window
    juce::Component* bc = nullptr;
    if (zgetfn(view, sym("boxcomponent"))) object_method(view, sym("boxcomponent"), x->box, &bc);
    // Only one component is tracked at a time. An old one is cut loose before its pointer is
    // overwritten.
    if (x->component) {
        post("ERROR GLBoxComponent should be NULL");
        x->component->owner = nullptr;
    }
    x->component = new GLBoxComponent(x, view, vc, bc);
    static t_symbol* const setcontained = gensym("setcontainedcomponent");
    // The cast matters: the component has several bases and an untyped call converts nothing, so
    // the receiver must be given the juce::Component address itself.
    if (zgetfn(view, setcontained)) object_method(view, setcontained, x->box, (juce::Component*)x->component);
    x->component->setVisible(false);
    return nullptr;
}

void* jglbox_freepatcherview(t_jglbox* x, t_object*) {
    if (x->component) {
        // Cancels a queued move notice before the link is cut. The component itself is not deleted
        // here.
        qelem_unset(x->component->qelem);
        x->component->owner = nullptr;
    }
    x->component = nullptr;
    return nullptr;
}

// Leaves the output untouched when there is no component or its window handle is zero.
void* jglbox_nativewindow(t_jglbox* x, void** out) {
    if (x->component && out && x->component->nativeWindow()) *out = (void*)(uintptr_t)x->component->nativeWindow();
    return nullptr;
}

void* jglbox_setvisible(t_jglbox* x, long on) {
    if (x->component) x->component->setVisible(on != 0);
    return nullptr;
}

void* jglbox_setrect(t_jglbox* x, t_rect* r) {
    // Fractions are cut off, so 10.9 becomes 10.
    if (x->component && r) x->component->setBounds((int)r->x, (int)r->y, (int)r->width, (int)r->height);
    return nullptr;
}
} // namespace

KEL_API void jglbox_notifymoveresize(t_jglbox* x, t_object* view) {
    if (!x || !x->component || !x->box) return;
    method m = zgetfn(x->box, sym("boxscreenrectchanged"));
    if (m) ((void* (*)(t_object*, t_object*))m)(x->box, view);
}

// Runs later from the queue, when the component may be gone, so it is checked again.
KEL_API void jglbox_notifymoveresize_qfn(t_jglbox* x) {
    if (x && x->component) jglbox_notifymoveresize(x, x->component->view);
}

// The native view has to be constructed before the XEmbed base, which takes its window handle. The
// queue element is given the helper, not the component.
GLBoxComponent::GLBoxComponent(t_jglbox* x, t_object* v, juce::Component* viewComponent, juce::Component* bc)
    : GLBoxNativeView{std::make_unique<KelNSView>(KelNSView::rootWindow())},
      juce::XEmbedComponent(nsview->window(), false, false), juce::ComponentMovementWatcher(viewComponent), owner(x), view(v),
      boxComponent(bc), qelem(qelem_new(x, (method)jglbox_notifymoveresize_qfn)) {
    setOpaque(true);
    setVisible(false);
}

GLBoxComponent::~GLBoxComponent() {
    // A component that has been replaced must not clear the pointer to its successor.
    if (owner && owner->component == this) owner->component = nullptr;
    qelem_free(qelem);
}

// The mouse handlers give pass the matching call to repeat on another component with the event it
// supplies.
void GLBoxComponent::mouseMove(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    pass(e, [](juce::Component& c, const juce::MouseEvent& r) { c.mouseMove(r); });
}
void GLBoxComponent::mouseEnter(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    pass(e, [](juce::Component& c, const juce::MouseEvent& r) { c.mouseEnter(r); });
}
void GLBoxComponent::mouseExit(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    pass(e, [](juce::Component& c, const juce::MouseEvent& r) { c.mouseExit(r); });
}
void GLBoxComponent::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    pass(e, [](juce::Component& c, const juce::MouseEvent& r) { c.mouseDown(r); });
}
void GLBoxComponent::mouseDrag(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    pass(e, [](juce::Component& c, const juce::MouseEvent& r) { c.mouseDrag(r); });
}
void GLBoxComponent::mouseUp(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    pass(e, [](juce::Component& c, const juce::MouseEvent& r) { c.mouseUp(r); });
}
void GLBoxComponent::mouseDoubleClick(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    pass(e, [](juce::Component& c, const juce::MouseEvent& r) { c.mouseDoubleClick(r); });
}

void GLBoxComponent::componentMovedOrResized(bool, bool) {
    KEL_UI_EVENT(Async);
    if (owner) jglbox_notifymoveresize(owner, view);
}

void GLBoxComponent::componentVisibilityChanged() {
    KEL_UI_EVENT(Async);
    if (!owner || !owner->box) return;
    // The watched component may already be gone, which counts as invisible. isShowing also takes
    // the parents into account.
    juce::Component* watched = getComponent();
    object_method(owner->box, sym(watched && watched->isShowing() ? "patcherview_vis" : "patcherview_invis"), view);
}

// Registers the class once, under "nobox" rather than "box".
KEL_API void jglbox_initclass(void) {
    if (s_jglbox) return;
    t_class* c = class_new("jglbox", (method)jglbox_new, (method)jglbox_free, (long)sizeof(t_jglbox), nullptr, A_CANT, 0);
    class_obexoffset_set(c, (long)offsetof(t_jglbox, obex));
    struct M {
        const char* name;
        method fn;
    } methods[] = {{"notify", (method)jglbox_notify},
                   {"newpatcherview", (method)jglbox_newpatcherview},
                   {"freepatcherview", (method)jglbox_freepatcherview},
                   {"patcherview_notify_locked", (method)jglbox_nothing},
                   {"nativewindow", (method)jglbox_nativewindow},
                   {"setvisible", (method)jglbox_setvisible},
                   {"setrect", (method)jglbox_setrect}};
    for (const M& m : methods) class_addmethod(c, m.fn, m.name, A_CANT, 0);
    class_register(sym("nobox"), c);
    s_jglbox = c;
}
