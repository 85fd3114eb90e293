// The window object of a patcher view shown inside a partner host's device area: its
// component is a child window of the host's window, and shows the visible part of the
// view's component at the device area's place, shifted by the device rectangles.
#include "params/kel_roviwind.h"

#include "ui/platform/x11keys.h"
#include "ui/widgets/popups/kel_childwindow.h"
#include "kernel/kel_attr.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

// Declared ahead because the record points to the component and the component reads the record's
// fields.
class RoviDeviceComponent;

struct t_roviwind {
    t_object ob;
    t_object* assoc;
    RoviDeviceComponent* component;
    // Two rectangles as x, y, width, height: first the whole content in the host's window, then
    // its visible part relative to the first. The count must be 8 before they are used.
    t_atom_long devicerects[8];
    long devicerects_count;
    float scalefactor;
    // The host's window, handed over when the component is made visible. While it is null, the
    // coordinate methods use the toolkit's own conversion.
    t_object* windowhandle;
};

namespace {

t_class* s_roviwind = nullptr;
std::once_flag s_once;
// Every roviwind in order of creation.
std::vector<t_roviwind*>& all() {
    static std::vector<t_roviwind*> list;
    return list;
}

t_symbol* sym(const char* s) { return gensym(s); }

} // namespace

// Acts as a clipping frame: it has the size of the visible part, and the view's component sits
// inside it as a child, moved up and left. That child belongs to the view; this class only adds
// and removes it.
class RoviDeviceComponent : public juce::Component {
public:
    RoviDeviceComponent(t_roviwind* w, t_object* a) : wind(w), assoc(a) {
        setBroughtToFrontOnMouseClick(true);
        // Opaque obliges paint to cover the whole area, which is why the background colour is
        // forced to full alpha.
        setOpaque(true);
        setWantsKeyboardFocus(true);
    }
    ~RoviDeviceComponent() override { makeInvisible(); }

    void paint(juce::Graphics& g) override { g.fillAll(getOwnerBackgroundColor()); }
    // Keys typed into the device area stay with the device, never reaching the host.
    bool keyPressed(const juce::KeyPress&) override { return true; }
    bool keyStateChanged(bool) override { return true; }
    void focusOfChildComponentChanged(FocusChangeType) override {
        if (!assoc) return;
        // True also when a child has the focus, so moving between the view's own controls still
        // reports -1, active.
        bool focused = hasKeyboardFocus(true);
        object_method(assoc, sym("activate"), (void*)(intptr_t)(focused ? -1 : 0));
    }

    // With rects 100 50 800 400 30 20 300 200 the frame goes to 130, 70 at 300 by 200, and the
    // content to -30, -20 at 800 by 400, so the content's point 30, 20 shows at the frame's top
    // left corner. The zoom is passed on even when there are no rects yet.
    void updateDeviceRects() {
        if (!assoc) return;
        object_attr_setfloat(assoc, sym("zoomfactor"), (double)wind->scalefactor);
        if (wind->devicerects_count != 8) return;
        const t_atom_long* r = wind->devicerects;
        setBounds((int)(r[0] + r[4]), (int)(r[1] + r[5]), (int)r[6], (int)r[7]);
        if (content) content->setBounds((int)-r[4], (int)-r[5], (int)r[2], (int)r[3]);
    }

    void makeVisible(void* handle) {
        if (!assoc) return;
        juce::Component* view = nullptr;
        object_method(assoc, sym("getcomponent"), &view);
        // A second call while showing takes everything down first, then asks the view again for
        // its component instead of keeping the pointer got before.
        if (view && isVisible()) {
            makeInvisible();
            view = nullptr;
            object_method(assoc, sym("getcomponent"), &view);
        }
        content = view;
        if (content) {
            // Fills the frame by default; updateDeviceRects then replaces this layout if 8 values
            // are set.
            content->setBounds(0, 0, getWidth(), getHeight());
            addAndMakeVisible(content);
            updateDeviceRects();
            content->setVisible(true);
        }
        AddAsChildWindow(this, handle);
        object_method(assoc, sym("seteventcontextparam"), wind);
    }

    // Can be called repeatedly: the desktop and child steps are guarded, and content ends null.
    // The destructor relies on it to let go of the view's component without deleting it.
    void makeInvisible() {
        setVisible(false);
        if (isOnDesktop()) removeFromDesktop();
        if (content) removeChildComponent(content);
        content = nullptr;
    }

    // Hands the keyboard back to the host's window, but only if the focus is in this component or
    // a child, so focus held elsewhere is left alone.
    void UnselectDevice() {
        if (hasKeyboardFocus(true))
            if (juce::ComponentPeer* peer = getPeer()) MakeParentKeyWindow(peer->getNativeHandle());
    }

    juce::Colour getOwnerBackgroundColor() const {
        double c[4] = {1, 1, 1, 1};
        // Fewer than four values may have overwritten part of c, so the whole colour goes back to
        // white.
        if (assoc && object_attr_getdouble_array(assoc, sym("bgcolor"), 4, c) < 4) std::fill(c, c + 4, 1.0);
        return juce::Colour::fromFloatRGBA((float)c[0], (float)c[1], (float)c[2], 1.0f);
    }

    juce::Component* contentComponent() const { return content; }

private:
    t_roviwind* wind;
    t_object* assoc;
    juce::Component* content = nullptr;
};

namespace {

RoviDeviceComponent* comp(t_roviwind* x) { return x ? x->component : nullptr; }

// Needs assoc set. If windowrect does not give four values the component starts at size 0 by 0. A
// rect of 0 0 400 300 sets only the size, while 10 0 400 300 sets the position too.
void roviwind_makewind(t_roviwind* x) {
    t_atom_long r[4] = {0, 0, 0, 0};
    double d[4] = {0, 0, 0, 0};
    if (object_attr_getdouble_array(x->assoc, sym("windowrect"), 4, d) == 4)
        for (int i = 0; i < 4; ++i) r[i] = (t_atom_long)std::lround(d[i]);
    x->component = new RoviDeviceComponent(x, x->assoc);
    if (r[0] != 0 || r[1] != 0) x->component->setBounds((int)r[0], (int)r[1], (int)r[2], (int)r[3]);
    else x->component->setSize((int)r[2], (int)r[3]);
}

void* roviwind_new(t_symbol*, long ac, t_atom* av) {
    // The first argument must be the patcher view object; without it nothing is allocated and
    // creation fails.
    if (ac < 1 || !av || av[0].a_type != A_OBJ || !av[0].a_w.w_obj) return nullptr;
    auto* x = (t_roviwind*)object_alloc(s_roviwind);
    if (!x) return nullptr;
    object_register(sym("nobox"), symbol_unique(), x);
    x->assoc = av[0].a_w.w_obj;
    x->scalefactor = 1.0f;
    object_attach_byptr_register(x, x->assoc, sym("nobox"));
    // Attached to itself so that changes to its own attributes arrive in roviwind_notify.
    object_attach_byptr(x, x);
    roviwind_makewind(x);
    all().push_back(x);
    return x;
}

// Leaves the list first, so that m_iterate no longer meets it, then drops its attachments before
// the component goes.
void roviwind_free(t_roviwind* x) {
    auto& list = all();
    list.erase(std::remove(list.begin(), list.end(), x), list.end());
    if (x->assoc) object_detach_byptr(x, x->assoc);
    object_detach_byptr(x, x);
    // The field is null before the destructor runs, so a method called back during the teardown
    // finds no component and does nothing with it.
    delete std::exchange(x->component, nullptr);
    object_unregister(x);
}

// Reacts only to the object's own attribute changes, not to those of the view. A new devicerects
// or scalefactor is laid out at once; a new windowhandle takes effect at the next vis.
void* roviwind_notify(t_roviwind* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    if (sender != x || msg != sym("attr_modified") || !x->component) return nullptr;
    t_symbol* name = data ? (t_symbol*)object_method(data, sym("getname")) : nullptr;
    if (name == sym("devicerects") || name == sym("scalefactor")) x->component->updateDeviceRects();
    return nullptr;
}

void* m_vis(t_roviwind* x) {
    if (comp(x)) comp(x)->makeVisible(x->windowhandle);
    return nullptr;
}
void* m_invis(t_roviwind* x) {
    if (comp(x)) comp(x)->makeInvisible();
    return nullptr;
}
// Gives -1 when the rect was filled and 0 when there is no component or no place to put it;
// m_setrect answers in the same way.
long m_getrect(t_roviwind* x, t_rect* r) {
    if (!comp(x)) return 0;
    if (!r) return 0;
    juce::Rectangle<int> b = comp(x)->getBounds();
    *r = t_rect{(double)b.getX(), (double)b.getY(), (double)b.getWidth(), (double)b.getHeight()};
    return -1;
}
long m_setrect(t_roviwind* x, const t_rect* r) {
    if (!comp(x) || !r) return 0;
    // Rounds to the nearest pixel, halves away from zero: 10.5 becomes 11 and -10.5 becomes -11.
    comp(x)->setBounds((int)std::lround(r->x), (int)std::lround(r->y), (int)std::lround(r->width),
                       (int)std::lround(r->height));
    return -1;
}
void* m_getassoc(t_roviwind* x) { return x->assoc; }
void* m_getwind(t_roviwind* x) { return x; }
void* m_getsyswind(t_roviwind* x) {
    // There is a peer only while the component is on the desktop, so the result is null before vis
    // and after invis.
    juce::ComponentPeer* p = comp(x) ? comp(x)->getPeer() : nullptr;
    return p ? p->getNativeHandle() : nullptr;
}
void* m_getcomponentpeer(t_roviwind* x, juce::ComponentPeer** out) {
    juce::ComponentPeer* p = comp(x) ? comp(x)->getPeer() : nullptr;
    if (out) *out = p;
    return p;
}
void* m_repaint(t_roviwind* x) {
    if (comp(x)) comp(x)->repaint();
    return nullptr;
}
void* m_screentocanvas(t_roviwind* x, long sx, long sy, double* cx, double* cy) {
    if (!comp(x)) return nullptr;
    juce::Point<int> p = comp(x)->getLocalPoint(nullptr, juce::Point<int>((int)sx, (int)sy));
    int ox = 0, oy = 0;
    juce::ComponentPeer* peer = comp(x)->getPeer();
    // In a host's window the origin from the X server replaces the toolkit's result: with the
    // origin at 500, 300, screen point 620, 350 becomes 120, 50. If the lookup fails, the
    // toolkit's point stands.
    if (peer && x->windowhandle && kel_x11_window_origin((unsigned long)(uintptr_t)peer->getNativeHandle(), &ox, &oy))
        p = juce::Point<int>((int)sx - ox, (int)sy - oy);
    if (cx) *cx = p.x;
    if (cy) *cy = p.y;
    return nullptr;
}
// The inverse of m_screentocanvas, after rounding to whole pixels: with the origin at 500, 300,
// the point 120, 50 gives 620, 350. Either output pointer may be null.
void* m_canvastoscreen(t_roviwind* x, double cx, double cy, long* sx, long* sy) {
    if (!comp(x)) return nullptr;
    juce::Point<int> local((int)std::lround(cx), (int)std::lround(cy));
    juce::Point<int> p = comp(x)->localPointToGlobal(local);
    // Inside a host's window the toolkit does not know where the host is: the X server does.
    int ox = 0, oy = 0;
    juce::ComponentPeer* peer = comp(x)->getPeer();
    if (peer && x->windowhandle && kel_x11_window_origin((unsigned long)(uintptr_t)peer->getNativeHandle(), &ox, &oy))
        p = local + juce::Point<int>(ox, oy);
    if (sx) *sx = p.x;
    if (sy) *sy = p.y;
    return nullptr;
}
void* m_scrollto(t_roviwind* x, double sx, double sy) {
    if (x->assoc) {
        t_atom a[2];
        atom_setfloat(a, sx);
        atom_setfloat(a + 1, sy);
        object_method_typed(x->assoc, sym("scrollto"), 2, a, nullptr);
    }
    return nullptr;
}
// Passes the request to the view; this object is not freed here.
void* m_close(t_roviwind* x) {
    if (x->assoc) object_method_typed(x->assoc, sym("close"), 0, nullptr, nullptr);
    return nullptr;
}
typedef long (*t_roviwind_iterfn)(t_object* assoc, void* value, t_roviwind* wind);
// Walks the roviwinds whichever one it is called on, and stops at the first nonzero result, which
// it returns. A null fn, or no nonzero result, gives 0.
long m_iterate(t_roviwind*, t_roviwind_iterfn fn, void* value) {
    if (!fn) return 0;
    // Works on a copy, since a callback that creates a roviwind would grow the shared list and
    // could invalidate the loop's iterators.
    std::vector<t_roviwind*> list = all();
    for (t_roviwind* w : list)
        if (long r = fn(w->assoc, value, w)) return r;
    return 0;
}
void* m_unselectdevice(t_roviwind* x) {
    if (comp(x)) comp(x)->UnselectDevice();
    return nullptr;
}

} // namespace

void roviwind_initclass(void) {
    // Repeated calls, also from several threads, register the class once.
    std::call_once(s_once, [] {
        t_class* c = class_new("roviwind", (method)roviwind_new, (method)roviwind_free, (long)sizeof(t_roviwind),
                               nullptr, A_GIMME, 0);
        struct M {
            const char* name;
            method m;
        } methods[] = {
            {"vis", (method)m_vis},
            {"invis", (method)m_invis},
            {"getrect", (method)m_getrect},
            {"setrect", (method)m_setrect},
            {"getassoc", (method)m_getassoc},
            {"getwind", (method)m_getwind},
            {"getsyswind", (method)m_getsyswind},
            {"getcomponentpeer", (method)m_getcomponentpeer},
            {"repaint", (method)m_repaint},
            {"screentocanvas", (method)m_screentocanvas},
            {"canvastoscreen", (method)m_canvastoscreen},
            {"scrollto", (method)m_scrollto},
            {"iterate", (method)m_iterate},
            {"unselectdevice", (method)m_unselectdevice},
            {"notify", (method)roviwind_notify},
        };
        // A_CANT marks methods that take raw C arguments and so cannot be called by a typed
        // message; close, which takes none, is added without it.
        for (const M& m : methods) class_addmethod(c, m.m, m.name, A_CANT, 0);
        class_addmethod(c, (method)m_close, "close", 0);
        class_addattr(c, attr_offset_new("assoc", gensym("object"), ATTR_FLAG_READONLY, nullptr, nullptr,
                                         (long)offsetof(t_roviwind, assoc)));
        class_addattr(c, attr_offset_new("windowhandle", gensym("object"), 0, nullptr, nullptr,
                                         (long)offsetof(t_roviwind, windowhandle)));
        // The attribute writes both the values and their count, the count that updateDeviceRects
        // checks.
        class_addattr(c, attr_offset_array_new("devicerects", gensym("long"), 8, 0, nullptr, nullptr,
                                               (long)offsetof(t_roviwind, devicerects_count),
                                               (long)offsetof(t_roviwind, devicerects)));
        class_addattr(c, attr_offset_new("scalefactor", gensym("float32"), 0, nullptr, nullptr,
                                         (long)offsetof(t_roviwind, scalefactor)));
        class_register(gensym("nobox"), c);
        s_roviwind = c;
    });
}

juce::Component* roviwind_component(t_object* x) {
    // The class name is checked before the cast, so null or an object of another class gives null.
    return x && object_classname(x) == gensym("roviwind") ? ((t_roviwind*)x)->component : nullptr;
}

// The cast holds because roviwind_makewind puts nothing but a RoviDeviceComponent in that field.
// The result is null while the device is not shown.
juce::Component* roviwind_content(t_object* x) {
    juce::Component* c = roviwind_component(x);
    return c ? static_cast<RoviDeviceComponent*>(c)->contentComponent() : nullptr;
}
