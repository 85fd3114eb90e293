// The interface bundles' tests: one box of a loaded patcher with a capture on every outlet
// and a listener logging its notifications in the same log, a scheduler whose time the
// test moves, and a stand-in view that paints into an image the test reads.
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/jgraphics.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_loader.h"
#include "patcher/jpatcher.h"
#include "tests/externals/signal_fixture.h"
#include "tests/support/manual_clock.h"
#include "ui/view/kel_patcherview.h"

namespace uiboxtest {

// Text measuring and painting need the toolkit.
class Toolkit : public ::testing::Environment {
public:
    // Declaring the class starts nothing: the toolkit comes up only once an instance is registered
    // with GoogleTest as a global environment.
    void SetUp() override {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        init = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { init.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};

// ob stays first, so a pointer to the struct is also a pointer to its object header. The log is
// borrowed from the test and must outlive the listener.
struct t_listener {
    t_object ob;
    objtest::Log* log;
};

// Attribute changes, value changes and changes of the disabled state are left out, so the log
// holds just the other notifications, each as "notify" and its name. Symbols are unique per name,
// so comparing pointers is enough.
inline void* listener_notify(t_listener* l, t_symbol*, t_symbol* msg, void*, void*) {
    static t_symbol* const attr = gensym("attr_modified");
    static t_symbol* const setvalueof = gensym("setvalueof"), *const disabled = gensym("attr_setdisabled");
    if (msg != attr && msg != setvalueof && msg != disabled) l->log->lines.push_back("notify " + std::string(msg->s_name));
    return nullptr;
}

inline t_class* listener_class() {
    // The static local registers the class on the first call and hands back the same one
    // afterwards, whichever source file calls.
    static t_class* c = [] {
        t_class* k = class_new("uiboxtest_listener", nullptr, nullptr, sizeof(t_listener), nullptr, 0);
        class_addmethod(k, (method)listener_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// A bare object without methods: it serves as the key under which paint() sets a graphics context
// and as the view argument of mouse and paint calls.
inline t_class* view_class() {
    static t_class* c = [] {
        t_class* k = class_new("uiboxtest_view", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// A test calls make() or load(), both of which end in watch(), then drives the box with send(),
// set() or mouse() and reads the log with out(). Outlets and notifications share that log, so
// their relative order can be checked.
class UiBoxTest : public signaltest::SignalTest {
protected:
    void TearDown() override { reset(); }
    // The view is freed here and not in reset(), because drop_view() needs it each time and a test
    // may reset and make another box.
    ~UiBoxTest() override { object_free(view); }
    // The captures and the listener go while the box they are attached to still exists, then the
    // patcher. Pointers are cleared so that TearDown can run this again after a test has. box and
    // x are usable again only after the next make() or load().
    void reset() {
        log.take();
        for (t_object* c : captures) object_free(c);
        captures.clear();
        if (listener) object_free(listener);
        listener = nullptr;
        if (p) object_free(p);
        p = nullptr;
        drop_view();
    }
    // A box made from its text ("led @blinktime 50 ...") in a patcher running on the test's
    // scheduler, watched.
    void make(const std::string& text) {
        const char* empty = R"({"patcher":{"boxes":[],"lines":[]}})";
        p = jpatcher_load_text(empty, std::strlen(empty), "uibox test");
        ASSERT_NE(p, nullptr);
        // Stored before the box is created, so the test's scheduler is already in place when the
        // new object looks for one.
        object_obex_store(p, gensym("#S"), (t_object*)clock.s);
        auto* o = newobject_sprintf(p, "@kelclass %s", text.c_str());
        ASSERT_NE(o, nullptr) << text;
        watch((t_jbox*)o);
    }
    // The box "obj-1" of a patcher file's text, watched.
    void load(const std::string& doc) {
        p = jpatcher_load_text(doc.data(), doc.size(), "uibox test");
        ASSERT_NE(p, nullptr);
        t_jbox* b = jpatcher_getboxfromid(p, gensym("obj-1"));
        ASSERT_NE(b, nullptr);
        watch(b);
    }
    void watch(t_jbox* b) {
        box = b;
        x = jbox_get_object(box);
        ASSERT_NE(x, nullptr);
        // Each capture carries its outlet's index, which tells the outlets apart in the shared
        // log.
        for (long i = 0; i < outlet_count(x); ++i) {
            t_object* c = objtest::capture_new(&log, (int)i);
            outlet_add(outlet_nth(x, i), c);
            captures.push_back(c);
        }
        auto* l = static_cast<t_listener*>(object_alloc(listener_class()));
        // Set before the listener is registered, since listener_notify writes through this pointer
        // without checking it.
        l->log = &log;
        listener = &l->ob;
        object_attach_byptr_register(listener, x, gensym("box"));
    }
    // A lone "5" goes as int and a lone "0.5" as float. Otherwise the first atom is the message
    // name, so "set 3" sends set with one argument; text of several atoms must therefore begin
    // with a word.
    void send(const char* text) {
        std::vector<t_atom> a = objtest::parse(text);
        ASSERT_FALSE(a.empty());
        if (a.size() == 1 && a[0].a_type == A_LONG) typedmess(x, gensym("int"), 1, a.data());
        else if (a.size() == 1 && a[0].a_type == A_FLOAT) typedmess(x, gensym("float"), 1, a.data());
        else typedmess(x, a[0].a_w.w_sym, (short)(a.size() - 1), a.data() + 1);
    }
    void set(const char* attr, const char* value) {
        std::vector<t_atom> a = objtest::parse(value);
        object_attr_setvalueof(x, gensym(attr), (long)a.size(), a.data());
    }
    long get(const char* attr) { return (long)object_attr_getlong(x, gensym(attr)); }
    void mouse(const char* what, double px, double py, long modifiers = 0) {
        t_pt pt{px, py};
        object_method(x, gensym(what), view, pt, (void*)modifiers);
    }
    objtest::Lines out() { return log.take(); }
    // Paints the box into a picture of its size on a white ground.
    t_jsurface* paint(double w, double h) {
        drop_view();
        surface = jgraphics_image_surface_create(0, (long)w, (long)h);
        g = jgraphics_create(surface);
        jgraphics_set_source_rgba(g, 1, 1, 1, 1);
        jgraphics_rectangle_fill_fast(g, 0, 0, w, h);
        patcherview_set_jgraphics(view, g);
        object_method(x, gensym("paint"), view);
        return surface;
    }
    // Reads the picture of the last paint(), so one must have been made since the last reset().
    t_jrgba pixel(long px, long py) {
        t_jrgba c{};
        jgraphics_image_surface_get_pixel(surface, px, py, &c);
        return c;
    }
    // The view lets go of the context before it is destroyed, and the context goes before the
    // surface it draws on. Null checks and clearing allow repeated calls.
    void drop_view() {
        patcherview_set_jgraphics(view, nullptr);
        if (g) jgraphics_destroy(g);
        if (surface) jgraphics_surface_destroy(surface);
        g = nullptr;
        surface = nullptr;
    }

    kelsupport::ManualClock clock;
    t_jpatcher* p = nullptr;
    t_jbox* box = nullptr;
    t_object* x = nullptr;
    t_object* listener = nullptr;
    std::vector<t_object*> captures;
    objtest::Log log;
    t_object* view = static_cast<t_object*>(object_alloc(view_class()));
    t_jsurface* surface = nullptr;
    t_jgraphics* g = nullptr;
};

// A preset buffer's text without its object atoms (which print as addresses); frees it.
inline std::string preset_text(t_binbuf* b) {
    // Both counters are the buffer's reading state: they start at 0 and are advanced by
    // binbuf_getatom until it returns nonzero. An object atom followed by set, 5 and a semicolon
    // gives "set 5 ;", with no space for the skipped atom.
    long position = 0, cursor = 0;
    t_atom a;
    std::string s;
    while (binbuf_getatom(b, &position, &cursor, &a) == 0) {
        if (a.a_type == A_OBJ) continue;
        if (!s.empty()) s += ' ';
        s += a.a_type == A_SEMI ? ";" : atom_string(&a);
    }
    freeobject((t_object*)b);
    return s;
}

// The default tolerance is about 5 steps of an 8-bit channel (0.02 * 255 = 5.1), which absorbs
// rounding in the picture. Alpha is not compared.
inline bool near(const t_jrgba& c, double r, double g, double b, double tol = 0.02) {
    return std::abs(c.red - r) < tol && std::abs(c.green - g) < tol && std::abs(c.blue - b) < tol;
}

} // namespace uiboxtest
