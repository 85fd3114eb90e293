// The device window of a patcher view in a partner host: its layout by the device
// rectangles and scale factor, showing twice, keys kept from the host, points to the
// screen, creation order for "iterate", and the view's component shown inside a host
// window of the test's own on the virtual display.
#include "params/kel_roviwind.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"
#include "tests/patcher/patcher_env.h"

#include "kernel/kel_attr.h"

#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status
#undef KeyPress

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The patcher view as a roviwind sees it: a rectangle, a zoom factor, a background, its
// component, and what it is told.
struct View {
    // Must stay the first member: the same pointer is used as a View and as a t_object.
    t_object ob;
    double windowrect[4];
    double zoomfactor;
    double bgcolor[4];
    juce::Component* component;
    // A pointer because object_alloc hands back plain memory and runs no C++ constructor; view_new
    // and view_free pair the new and the delete.
    std::vector<std::string>* heard;
};
// Outlives each single test: the class is built and registered once per process, and a non-null
// value tells start() to skip that.
t_class* s_view = nullptr;

void* view_new(t_symbol*, long, t_atom*) {
    auto* v = (View*)object_alloc(s_view);
    v->heard = new std::vector<std::string>;
    v->component = new juce::Component;
    // Only width and height are set here; they give the 400 by 300 area a new device window has
    // before any devicerects arrive.
    v->windowrect[2] = 400;
    v->windowrect[3] = 300;
    for (double& c : v->bgcolor) c = 1;
    v->zoomfactor = 1;
    return v;
}
// Deletes whatever component the view holds at that moment, so a test may swap in another one made
// with new, as the host window test does.
void view_free(View* v) {
    delete v->component;
    delete v->heard;
}
void* view_getcomponent(View* v, juce::Component** out) {
    *out = v->component;
    return nullptr;
}
// Serves both "scrollto" and "close": an A_GIMME method receives the message's own symbol, so the
// name recorded tells them apart.
void* view_note(View* v, t_symbol* s, long, t_atom*) {
    v->heard->push_back(s->s_name);
    return nullptr;
}
// The argument comes as a bare pointer-sized value, not an atom, so a 1 is recorded as "activate
// 1".
void* view_activate(View* v, void* on) {
    v->heard->push_back("activate " + std::to_string((long)(intptr_t)on));
    return nullptr;
}
void* view_seteventcontextparam(View* v, void*) {
    v->heard->push_back("seteventcontextparam");
    return nullptr;
}

// A red component: where it shows on the screen the device area shows the view.
struct Red : juce::Component {
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::red); }
};

struct Roviwind : ::testing::Test {
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::vector<t_object*> made;
    void start() {
        // JUCE takes a process with a factory set for a standalone application; returning null
        // means there is no application object behind it.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        kptest::init();
        roviwind_initclass();
        if (!s_view) {
            s_view = class_new("rwtest_view", (method)view_new, (method)view_free, (long)sizeof(View), nullptr, 0);
            // The attributes are bound to struct offsets, so the class size given above and these
            // offsetof values must both come from View.
            class_addattr(s_view, attr_offset_array_new("windowrect", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                                        (long)offsetof(View, windowrect)));
            class_addattr(s_view, attr_offset_new("zoomfactor", gensym("float64"), 0, nullptr, nullptr,
                                                  (long)offsetof(View, zoomfactor)));
            class_addattr(s_view, attr_offset_array_new("bgcolor", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                                        (long)offsetof(View, bgcolor)));
            class_addmethod(s_view, (method)view_getcomponent, "getcomponent", A_CANT, 0);
            class_addmethod(s_view, (method)view_activate, "activate", A_CANT, 0);
            class_addmethod(s_view, (method)view_seteventcontextparam, "seteventcontextparam", A_CANT, 0);
            class_addmethod(s_view, (method)view_note, "scrollto", A_GIMME, 0);
            class_addmethod(s_view, (method)view_note, "close", A_GIMME, 0);
            class_register(gensym("nobox"), s_view);
        }
    }
    void TearDown() override {
        // Newest first: a view is made before the device window that refers to it, so the window
        // goes while its view and the view's component still exist. The JUCE initialiser is
        // released last, since freeing a view deletes a component.
        for (auto it = made.rbegin(); it != made.rend(); ++it) object_free(*it);
        made.clear();
        gui.reset();
    }
    View* view() {
        auto* v = (View*)object_new(gensym("nobox"), gensym("rwtest_view"));
        made.push_back((t_object*)v);
        return v;
    }
    // Returns null when creation fails, and then nothing is queued for TearDown.
    t_object* wind(View* v) {
        t_atom a;
        atom_setobj(&a, v);
        t_object* w = (t_object*)object_new_typed(gensym("nobox"), gensym("roviwind"), 1, &a);
        if (w) made.push_back(w);
        return w;
    }
    // Eight values in two groups of x, y, width, height: the whole view's place in the host, then
    // the visible part within the view.
    static void rects(t_object* w, std::vector<t_atom_long> r) {
        std::vector<t_atom> a(r.size());
        for (size_t i = 0; i < r.size(); ++i) atom_setlong(&a[i], r[i]);
        object_attr_setvalueof(w, gensym("devicerects"), (long)a.size(), a.data());
    }
};

TEST_F(Roviwind, DeviceRectanglesPlaceTheVisiblePartOfTheView) {
    KEL_NEEDS_DISPLAY("Roviwind.DeviceRectanglesPlaceTheVisiblePartOfTheView");
    start();
    // Creation needs the view as its first argument.
    EXPECT_EQ(object_new_typed(gensym("nobox"), gensym("roviwind"), 0, nullptr), nullptr);
    View* v = view();
    t_object* w = wind(v);
    ASSERT_TRUE(w);
    EXPECT_EQ(roviwind_component(w)->getBounds(), juce::Rectangle<int>(0, 0, 400, 300));
    object_method(w, gensym("vis"));
    // The area lands at 10 + 0, 20 + 50 with the visible part's size, 200 by 100. The view keeps
    // its full 400 by 300 and moves up by 50, so its row 50 meets the area's top edge.
    rects(w, {10, 20, 400, 300, 0, 50, 200, 100});
    EXPECT_EQ(roviwind_component(w)->getBounds(), juce::Rectangle<int>(10, 70, 200, 100));
    ASSERT_EQ(roviwind_content(w), v->component);
    EXPECT_EQ(v->component->getBounds(), juce::Rectangle<int>(0, -50, 400, 300));
    // Fewer than eight values leave the layout as it was; the scale factor alone re-lays
    // out and passes on as the view's zoom.
    rects(w, {1, 2, 3});
    EXPECT_EQ(roviwind_component(w)->getBounds(), juce::Rectangle<int>(10, 70, 200, 100));
    object_attr_setfloat(w, gensym("scalefactor"), 1.5);
    EXPECT_DOUBLE_EQ(v->zoomfactor, 1.5);
    t_rect r{};
    // The integer result comes back through a pointer return, hence the double cast. The rectangle
    // is still the one from devicerects, not multiplied by the 1.5 just set.
    EXPECT_EQ((long)(intptr_t)object_method(w, gensym("getrect"), &r), -1);
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.height, 100);
}

TEST_F(Roviwind, ShowingTwiceAddsTheViewOnceAndKeysStayInside) {
    KEL_NEEDS_DISPLAY("Roviwind.ShowingTwiceAddsTheViewOnceAndKeysStayInside");
    start();
    View* v = view();
    t_object* w = wind(v);
    object_method(w, gensym("vis"));
    object_method(w, gensym("vis"));
    juce::Component* c = roviwind_component(w);
    int children = 0;
    // The comparison adds 1 for each child that is the view's component, so a second insertion
    // would give 2.
    for (juce::Component* child : c->getChildren()) children += child == v->component;
    EXPECT_EQ(children, 1);
    EXPECT_TRUE(v->component->isVisible());
    // Each "vis" sends this again, even when the component is already in place.
    EXPECT_EQ(std::count(v->heard->begin(), v->heard->end(), "seteventcontextparam"), 2);
    // In JUCE a true result marks the key as used, which stops it from travelling further up.
    EXPECT_TRUE(c->keyPressed(juce::KeyPress('a')));
    EXPECT_TRUE(c->keyStateChanged(true));
    object_method(w, gensym("invis"));
    EXPECT_FALSE(c->isVisible());
    EXPECT_EQ(roviwind_content(w), nullptr);
    // Hiding detaches the component without deleting it; the view still owns it.
    EXPECT_EQ(v->component->getParentComponent(), nullptr);
}

// The walk passes the associated view, not the device window; after a 0 it goes on to the next
// one.
long collect(t_object* assoc, void* out, t_object*) {
    static_cast<std::vector<t_object*>*>(out)->push_back(assoc);
    return 0;
}

TEST_F(Roviwind, IterateWalksEveryDeviceWindowInCreationOrder) {
    KEL_NEEDS_DISPLAY("Roviwind.IterateWalksEveryDeviceWindowInCreationOrder");
    start();
    View* a = view();
    View* b = view();
    t_object* wa = wind(a);
    wind(b);
    std::vector<t_object*> seen;
    object_method(wa, gensym("iterate"), (void*)collect, &seen);
    // Exactly two entries, so device windows freed by earlier tests must have left the list.
    EXPECT_EQ(seen, (std::vector<t_object*>{(t_object*)a, (t_object*)b}));
    EXPECT_EQ(object_method(wa, gensym("getassoc")), (void*)a);
    object_method(wa, gensym("close"));
    EXPECT_EQ(a->heard->back(), "close");
}

// The host's window is a plain X window of the test; the device area shows the view in it.
TEST_F(Roviwind, ShownInsideAHostWindow) {
    KEL_NEEDS_DISPLAY("Roviwind.ShownInsideAHostWindow");
    start();
    Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    Window host = XCreateSimpleWindow(d, DefaultRootWindow(d), 50, 60, 600, 400, 0, 0, WhitePixel(d, 0));
    XMapWindow(d, host);
    // Waits until the server has handled the create and map requests, because JUCE uses the window
    // id over a connection of its own.
    XSync(d, 0);
    View* v = view();
    // Swapped before the device window is made, so that window only ever meets the red component.
    delete v->component;
    v->component = new Red;
    t_object* w = wind(v);
    // The X window id travels in the pointer argument as a plain number; it is no object.
    object_attr_setobj(w, gensym("windowhandle"), (t_object*)(uintptr_t)host);
    rects(w, {10, 20, 400, 300, 0, 50, 200, 100});
    object_method(w, gensym("vis"));
    juce::Component* c = roviwind_component(w);
    ASSERT_TRUE(xdisplay::pump_until([&] { return c->isShowing() && c->getPeer(); }));
    xdisplay::pump(300);
    // The corner of the device area on the screen: the host's corner and (10, 70).
    long sx = -1, sy = -1;
    // Called through its real signature so that the doubles are passed as doubles.
    auto to_screen = (void* (*)(t_object*, double, double, long*, long*))zgetfn(w, gensym("canvastoscreen"));
    to_screen(w, 0, 0, &sx, &sy);
    // 50 + 10 across and 60 + 70 down.
    EXPECT_EQ(sx, 60);
    EXPECT_EQ(sy, 130);
    double cx = -1, cy = -1;
    auto to_canvas = (void* (*)(t_object*, long, long, double*, double*))zgetfn(w, gensym("screentocanvas"));
    // The way back: 65 - 60 is 5 and 140 - 130 is 10.
    to_canvas(w, 65, 140, &cx, &cy);
    EXPECT_EQ(cx, 5);
    EXPECT_EQ(cy, 10);
    std::string png = "/tmp/kel_roviwind_" + std::to_string(getpid()) + ".png";
    xdisplay::run({"import", "-window", "root", png});
    // Samples 20 pixels in from the area's left and top edges, clear of its borders.
    kelapptest::Rgb inside = kelapptest::mean_rgb(png, 60 + 20, 130 + 20, 160, 60);
    // Starts at (500, 360), beyond the device area's end at (260, 230) but inside the host, so it
    // must show the host's white.
    kelapptest::Rgb host_area = kelapptest::mean_rgb(png, 50 + 450, 60 + 300, 40, 40);
    std::remove(png.c_str());
    EXPECT_TRUE(inside.r > 200 && inside.g < 60 && inside.b < 60) << inside.r << " " << inside.g << " " << inside.b;
    EXPECT_TRUE(host_area.r > 200 && host_area.g > 200 && host_area.b > 200);
    // Hidden before the host goes, since destroying an X window destroys its subwindows too.
    object_method(w, gensym("invis"));
    XDestroyWindow(d, host);
    XCloseDisplay(d);
}

} // namespace
