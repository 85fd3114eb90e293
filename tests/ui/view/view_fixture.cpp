#include "tests/ui/view/view_fixture.h"
#include "app/kel_patcherclasses_juce.h"

#include "browser/kel_browser.h"
#include "console/kel_console.h"
#include "files/kel_path.h"
#include "help/kel_clue.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "objects/kel_objects.h"
#include "patcher/jpatchline_paint.h"
#include "ui/widgets/interface/kel_interface.h"
#include "patcher/kel_textfield.h"
#include "ui/widgets/popups/kel_textfield_juce.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace viewtest {
namespace {

class ToolkitEnvironment : public ::testing::Environment {
public:
    // The factory answers null, so no application object is created. GoogleTest runs this before
    // the first test, hence before any fixture makes a component.
    void SetUp() override {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override {
        // Comes before the initialiser is dropped, so the views' shutdown still has a live toolkit
        // to work with.
        patcherview_uninitjuce();
        gui.reset();
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};
// Registered during static initialisation, before main starts the tests. GoogleTest takes
// ownership of the environment and deletes it, so nothing here may free it.
[[maybe_unused]] ::testing::Environment* const s_env = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

} // namespace

void view_env() {
    static bool done = false;
    if (done) return;
    // Set before the work rather than after it, so a nested call from one of the initialisers
    // returns at once instead of starting over.
    done = true;
    kptest::init();
    obj2_init();
    internals_initclass();
    jpatchline_paint_init();
    kel_patcherclasses_toolkit_init();
    textfield_installdrawing();
    textfield_initclass();
    patcherview_initclass();
    // As a headless run starts: the desktop (and Kel's look on it) comes with the first
    // view, so programs whose tests make none never open the display.
    patcherview_lookandfeel_ondemand(1);
    patcherview_initjuce();
    // What the application's start-up registers for the views: the clue window's texts,
    // the browser's answers and the console's.
    jclue_installhooks();
    browser_install_hooks();
    console_install_hooks();
}

// Three boxes wired in a chain, obj-1 to obj-2 to obj-3, and a fourth, unwired, of class
// "nosuchui". Tests may count on these ids and rectangles.
std::string fixture_text(bool locked) {
    // The text is pasted into the JSON as it is, so it must need no escaping, and the whole box
    // has to fit the buffer.
    auto box = [](const char* id, const char* cls, const char* text, int x, int y, int w, int h) {
        char buf[512];
        std::snprintf(buf, sizeof buf,
                      "{\"box\":{\"kelclass\":\"%s\",\"text\":\"%s\",\"id\":\"%s\",\"patching_rect\":[%d,%d,%d,%d]}}", cls,
                      text, id, x, y, w, h);
        return std::string(buf);
    };
    // wire("obj-1", 0, "obj-2", 0) gives the source ["obj-1",0] and the destination ["obj-2",0].
    auto wire = [](const char* a, int outlet, const char* b, int inlet) {
        return std::string("{\"patchline\":{\"source\":[\"") + a + "\"," + std::to_string(outlet) + "],\"destination\":[\"" +
               b + "\"," + std::to_string(inlet) + "]}}";
    };
    return std::string("{\"patcher\":{\"rect\":[0,0,400,300],\"gridsize\":[15,15],\"locked\":") + (locked ? "1" : "0") +
           ",\"boxes\":[" + box("obj-1", "newobj", "loadbang", 30, 30, 70, 22) + "," +
           box("obj-2", "newobj", "expr $i1 * 2", 30, 110, 110, 22) + "," + box("obj-3", "newobj", "print", 30, 190, 60, 22) +
           "," + box("obj-4", "nosuchui", "", 220, 40, 120, 60) + "],\"lines\":[" + wire("obj-1", 0, "obj-2", 0) + "," +
           wire("obj-2", 0, "obj-3", 0) + "]}}";
}

void CanvasTest::SetUp() { view_env(); }

// The view goes first because it was made on the patcher. Either may be null, when a test never
// called show or show stopped at a failed assertion.
void CanvasTest::TearDown() {
    if (view) object_free(view);
    view = nullptr;
    if (patcher) object_free(patcher);
    patcher = nullptr;
}

// A failed assertion leaves only this function, not the calling test. Call it once per test, since
// TearDown frees just the pair held last.
void CanvasTest::show(const std::string& text, int w, int h) {
    patcher = kptest::load_string(text, "canvas");
    ASSERT_NE(patcher, nullptr);
    view = kelview::makeView(patcher);
    ASSERT_NE(view, nullptr);
    juce::Component* c = kelview::componentOf(view);
    ASSERT_NE(c, nullptr);
    c->setBounds(0, 0, w, h);
    // What the main thread's queue would do before the canvas is first seen (its bounds).
    sched_dequeue();
}

// Queued work runs first so that its changes reach the picture. At scale 1 a component pixel is
// one image pixel, which the pixel helpers rely on.
juce::Image CanvasTest::paint() {
    juce::Component* c = kelview::componentOf(view);
    sched_dequeue();
    picture = c->createComponentSnapshot(c->getLocalBounds(), true, 1.0f);
    return picture;
}

void CanvasTest::save(const char* name) const {
    juce::File f = juce::File(KEL_TEST_BINARY_DIR_VALUE).getChildFile("tests").getChildFile(std::string(name) + ".png");
    // The stream would otherwise open an existing file at its end and append the new image to the
    // old one.
    f.deleteFile();
    juce::FileOutputStream out(f);
    if (out.openedOk()) juce::PNGImageFormat().writeImageToStream(picture, out);
}

// Takes canvas coordinates and reads the last picture, so changes made since paint don't show. A
// point outside the image gives a transparent colour.
juce::Colour CanvasTest::at(double x, double y) const {
    int px, py;
    canvas()->canvasToComponentPosition(kelview::componentOf(view), x, y, px, py);
    return picture.getPixelAt(px, py);
}

// Counts the pixels of a canvas rectangle that are not near the colour. Only the corner is
// converted; the size is scaled by the zoom, so 10 by 5 at zoom 2 checks 20 by 10 pixels, and the
// largest result is 200.
int CanvasTest::differing(double x, double y, double w, double h, juce::Colour c) const {
    int n = 0;
    double z = canvas()->getZoomFactor();
    int x0, y0;
    canvas()->canvasToComponentPosition(kelview::componentOf(view), x, y, x0, y0);
    for (int j = 0; j < (int)std::lround(h * z); j++)
        for (int i = 0; i < (int)std::lround(w * z); i++) n += !near(picture.getPixelAt(x0 + i, y0 + j), c, 12);
    return n;
}

t_rect CanvasTest::rect(const char* id) const {
    t_rect r{0, 0, 0, 0};
    jbox_get_rect_for_view(box(id), view, &r);
    return r;
}

// Compares channel by channel and ignores alpha. With a tolerance of 12, red 100 matches 112 but
// not 113.
bool near(juce::Colour a, juce::Colour b, int tolerance) {
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

namespace {
// One stand-in application object for every test of the program, whichever asks first:
// the preferences the view reads, and key commands through a hook.
struct AppStandIn {
    // Stays first, since the object is handed around as a t_object pointer. The fields below are
    // reached by offset, so their types must agree with the attribute types registered in
    // app_standin.
    t_object ob;
    char assistance, segpatchcords, layoutbubbles;
    t_atom_long autoboxedit, selecttextonclick, helpinlocked, autofixwidth;
};
t_app_lookupcommand s_lookup = nullptr;
// Without a hook, a lookup answers the empty symbol, provided the caller gave somewhere to put it.
void* standin_lookupcommand(t_object* x, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    if (s_lookup) return s_lookup(x, s, ac, av, rv);
    if (rv) atom_setsym(rv, gensym(""));
    return nullptr;
}
} // namespace

t_object* app_standin(t_app_lookupcommand lookup) {
    t_symbol* kel = gensym("kel");
    if (lookup) s_lookup = lookup;
    if (!kel->s_thing) {
        // The static initialiser registers the class once, even if the symbol is emptied later and
        // a new object is needed.
        static t_class* c = [] {
            t_class* k = class_new("kvtest_app", nullptr, nullptr, sizeof(AppStandIn), nullptr, 0);
            auto byte = [&](const char* name, long offset) {
                class_addattr(k, attr_offset_new(name, gensym("char"), 0, nullptr, nullptr, offset));
            };
            auto number = [&](const char* name, long offset) {
                class_addattr(k, attr_offset_new(name, gensym("long"), 0, nullptr, nullptr, offset));
            };
            byte("assistance", offsetof(AppStandIn, assistance));
            byte("segpatchcords", offsetof(AppStandIn, segpatchcords));
            byte("layoutbubbles", offsetof(AppStandIn, layoutbubbles));
            number("autoboxedit_patching", offsetof(AppStandIn, autoboxedit));
            number("selecttextonclick_patching", offsetof(AppStandIn, selecttextonclick));
            number("helpinlockedpatchers", offsetof(AppStandIn, helpinlocked));
            number("autofixwidth", offsetof(AppStandIn, autofixwidth));
            class_addmethod(k, (method)standin_lookupcommand, "lookupcommand", A_GIMMEBACK, 0);
            class_register(gensym("nobox"), k);
            return k;
        }();
        kel->s_thing = object_alloc(c);
    }
    return (t_object*)kel->s_thing;
}

void set_layoutbubbles(bool on) { object_attr_setchar(app_standin(), gensym("layoutbubbles"), on ? 1 : 0); }

bool read_shipped_clues() {
    jclue_initclass();
    char dir[4096];
    std::snprintf(dir, sizeof dir, "%s/resources/interfaces", KEL_TEST_SOURCE_DIR_VALUE);
    short path = 0;
    // Both calls report success as 0, and the second runs only once the first has filled in the
    // path.
    return path_frompathname(dir, &path, nullptr) == 0 && jclue_readfile("kelclues.json", path) == 0;
}

bool load_shipped_interface() {
    // The first call decides for the whole process: if the variable is unset then, later calls
    // also answer false.
    static bool done = [] {
        const char* src = std::getenv("KEL_TEST_SOURCE_DIR");
        if (!src) return false;
        path_setapppath_posix(src);
        interface_init();
        // The application path is needed only while the interface loads; it is cleared so that
        // later tests don't run with it.
        path_setapppath_posix(nullptr);
        return true;
    }();
    return done;
}

} // namespace viewtest
