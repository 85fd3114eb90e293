// Cords painted on an image surface through the drawing interface: a plain cord, a
// segmented one, a selected one and one from a "signal" outlet, probed at their
// midpoints and ends; a cord whose box moves is drawn where the box is now.
#include "../patcher_env.h"

#include "patcher/jpatchline_paint.h"
#include "patcher/kel_textfield.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "graphics/jgraphics_juce.h"

#include <cmath>
#include <memory>
#include <string>

using namespace kptest;

namespace {

// The cast goes through void (*)(void) because compilers such as GCC treat that type as a wildcard
// and do not warn about mismatched function types. Nothing checks the real signature here, so it
// has to suit the way the class calls it.
#define M(fn) ((method)(void (*)(void))(fn))

// An object whose one outlet carries signals.
struct Sig {
    // The object header comes first so that a Sig* can also be used as a t_object*. PaintView
    // below keeps the same layout.
    t_object ob;
    void* out;
};
t_class* s_sig = nullptr;
void* sig_new(t_symbol*, long, t_atom*) {
    Sig* x = (Sig*)object_alloc(s_sig);
    x->out = outlet_new(x, "signal");
    return x;
}

// A view; the drawing layer knows the canvas it draws on.
struct PaintView {
    t_object ob;
};
t_class* s_view = nullptr;

// The toolkit for the whole program, shut down before the program ends.
class ToolkitEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The factory returns null, so no JUCE application object comes from it; the tests need
        // the toolkit running but no application.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    // Destroying the initialiser here shuts JUCE down while the test run is still in progress,
    // instead of during static destruction.
    void TearDown() override { gui.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};
// The initialiser runs before main, so the environment is registered before the tests start.
// googletest takes ownership of the pointer, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const s_env = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

class CordPaint : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        init();
        jpatchline_paint_init();
        // The suite's setup can run again in one process, for instance with --gtest_repeat, so the
        // guard keeps both classes from being registered twice. It covers s_view too, as the two
        // are created together.
        if (!s_sig) {
            s_sig = class_new("kptest_sig", M(sig_new), nullptr, sizeof(Sig), nullptr, A_GIMME, 0);
            // The "box" namespace lets a document create this object from box text, as the tests
            // do with "kptest_sig". The view is made directly in SetUp and goes under "nobox".
            class_register(gensym("box"), s_sig);
            s_view = class_new("kptest_paintview", nullptr, nullptr, sizeof(PaintView), nullptr, 0);
            class_register(gensym("nobox"), s_view);
        }
    }
    void SetUp() override {
        surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 400, 400);
        g = jgraphics_create(surface);
        view = (PaintView*)object_alloc(s_view);
        // The paint message carries the view but no drawing context, so the context has to be
        // attached to the view before a test paints.
        patcherview_set_jgraphics((t_object*)view, g);
    }
    void TearDown() override {
        // Teardown runs in the reverse order of SetUp: the view lets go of the context before the
        // context is destroyed, and the context goes before the surface it draws on.
        patcherview_set_jgraphics((t_object*)view, nullptr);
        object_free(view);
        jgraphics_destroy(g);
        jgraphics_surface_destroy(surface);
    }
    // Pixel n covers the range from n up to n + 1, so 120.5 reads row 120. JUCE returns a
    // transparent colour outside the image, so a check for alpha 0 proves something only when its
    // point lies within the 400 by 400 surface.
    juce::Colour at(double x, double y) const { return surface->image.getPixelAt((int)std::floor(x), (int)std::floor(y)); }
    void paint(t_jpatchline* l, long selected = 0) { object_method(l, gensym("paint"), view, (void*)selected, nullptr); }
    // Clearing leaves transparent pixels, so any alpha found afterwards comes from a later paint.
    void clear() { surface->image.clear(surface->image.getBounds()); }

    t_jsurface* surface = nullptr;
    t_jgraphics* g = nullptr;
    PaintView* view = nullptr;
};

// The text and id go into the JSON unescaped, so they must hold no quotes or backslashes. A result
// longer than 511 characters would be cut off and no longer parse.
std::string box(const char* id, const char* text, double x, double y) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"%s\",\"id\":\"%s\",\"patching_rect\":[%g,%g,60,22]}}", text, id, x, y);
    return buf;
}
std::string wire(const char* a, const char* b) {
    return std::string("{\"patchline\":{\"source\":[\"") + a + "\",0],\"destination\":[\"" + b + "\",0]}}";
}

// Wanted components run from 0 to 1 and are scaled to bytes: 0.2 becomes 51, so the default
// tolerance accepts 11 to 91. The wanted alpha is ignored, but a pixel with alpha 128 or less
// fails whatever its colour.
bool near(juce::Colour c, const t_jrgba& want, int tolerance = 40) {
    return std::abs(c.getRed() - (int)std::lround(want.red * 255)) <= tolerance &&
           std::abs(c.getGreen() - (int)std::lround(want.green * 255)) <= tolerance &&
           std::abs(c.getBlue() - (int)std::lround(want.blue * 255)) <= tolerance && c.getAlpha() > 128;
}

// Finds a cord by its source box and returns the first match, or null. That is enough here because
// no source box in these documents has more than one cord.
t_jpatchline* cord_from(t_jpatcher* p, const char* id) {
    t_jbox* b = jpatcher_getboxfromid(p, gensym(id));
    for (t_jpatchline* l = jpatcher_get_firstline(p); l; l = jpatchline_get_nextline(l))
        if (jpatchline_get_box1(l) == b) return l;
    return nullptr;
}

} // namespace

TEST_F(CordPaint, FourCordsDrawnWhereTheyRun) {
    // Four vertical pairs: plain, segmented, selected, signal.
    t_jpatcher* p = load_string(
        "{\"patcher\":{\"boxes\":[" + box("obj-1", "kptest_add 1", 20, 20) + "," + box("obj-2", "kptest_add 1", 20, 200) + "," +
            box("obj-3", "kptest_add 1", 110, 20) + "," + box("obj-4", "kptest_add 1", 200, 200) + "," +
            box("obj-5", "kptest_add 1", 230, 20) + "," + box("obj-6", "kptest_add 1", 230, 200) + "," +
            box("obj-7", "kptest_sig", 320, 20) + "," + box("obj-8", "kptest_add 1", 320, 200) + "],\"lines\":[" +
            wire("obj-1", "obj-2") + "," + wire("obj-3", "obj-4") + "," + wire("obj-5", "obj-6") + "," + wire("obj-7", "obj-8") +
            "]}}",
        "paint");
    ASSERT_NE(p, nullptr);
    t_jpatchline* plain = cord_from(p, "obj-1");
    t_jpatchline* segmented = cord_from(p, "obj-3");
    t_jpatchline* selected = cord_from(p, "obj-5");
    t_jpatchline* signal = cord_from(p, "obj-7");
    ASSERT_TRUE(plain && segmented && selected && signal);
    double sx, sy, ex, ey;
    jpatchline_get_startpoint(segmented, &sx, &sy);
    jpatchline_get_endpoint(segmented, &ex, &ey);
    // Two points, (sx, 120) and (ex, 120), turn the cord into a leg down, a run across and a
    // second leg down. Its boxes stand 90 apart in x, which gives the run its width.
    std::vector<t_atom> mids(4);
    atom_setfloat(&mids[0], sx);
    atom_setfloat(&mids[1], 120);
    atom_setfloat(&mids[2], ex);
    atom_setfloat(&mids[3], 120);
    object_attr_setvalueof(segmented, gensym("midpoints"), 4, mids.data());
    EXPECT_TRUE(jpatchline_issignaltype(signal));
    EXPECT_FALSE(jpatchline_issignaltype(plain));

    for (t_jpatchline* l : {plain, segmented, signal}) paint(l);
    paint(selected, 1);

    t_jrgba grey{0.2, 0.2, 0.2, 1}, sigcolour{}, selcolour{0, 0.2, 0.8, 0.35};
    jpatcher_getdefaultcolor(p, gensym("default_sigplcolor"), &sigcolour);
    jpatchline_get_paintcolor(signal, &sigcolour);
    // Meant for cords whose ends share an x. Truncating and adding 0.5 gives the centre of the
    // pixel column, so 27.3 becomes 27.5, and y is the mean of the two ends.
    auto middle = [](t_jpatchline* l, double& x, double& y) {
        double a, b, c, d;
        jpatchline_get_startpoint(l, &a, &b);
        jpatchline_get_endpoint(l, &c, &d);
        x = std::trunc(a) + 0.5;
        y = (b + d) / 2;
    };
    double x, y;
    middle(plain, x, y);
    EXPECT_TRUE(near(at(x, y), grey)) << "plain cord at its middle";
    EXPECT_EQ(at(x + 8, y).getAlpha(), 0) << "beside the plain cord";
    jpatchline_get_startpoint(plain, &x, &y);
    EXPECT_TRUE(near(at(std::trunc(x) + 0.5, y + 3), grey)) << "plain cord at its start";
    jpatchline_get_endpoint(plain, &x, &y);
    EXPECT_TRUE(near(at(std::trunc(x) + 0.5, y - 3), grey)) << "plain cord at its end";
    // Segmented: the horizontal run at y 120, between the two verticals; nothing on the diagonal.
    EXPECT_TRUE(near(at((sx + ex) / 2, 120.5), grey)) << "segmented cord's horizontal";
    EXPECT_TRUE(near(at(std::trunc(ex) + 0.5, 160), grey)) << "segmented cord's last leg";
    EXPECT_EQ(at((sx + ex) / 2, (sy + ey) / 2 + 30).getAlpha(), 0) << "where a straight cord would run";
    // Selected: the wide blue stroke reaches past the cord itself.
    middle(selected, x, y);
    // Two pixels to the side there must be some paint and at six there must be none, which bounds
    // how far the stroke spreads. The test asks for alpha above 0 and more blue than red, not an
    // exact colour, so a translucent stroke passes.
    juce::Colour wide = at(x + 2, y);
    EXPECT_GT(wide.getAlpha(), 0);
    EXPECT_GT(wide.getBlue(), wide.getRed()) << "selection stroke is blue";
    EXPECT_EQ(at(x + 6, y).getAlpha(), 0);
    (void)selcolour;
    // Signal: drawn in the signal colour (its dashes in the contrasting colour), not in grey.
    middle(signal, x, y);
    bool seen_signal = false;
    // A single probe could land on a dash of the other colour, so 25 rows around the middle are
    // searched and one match is enough.
    for (int dy = -12; dy <= 12; dy++) seen_signal = seen_signal || near(at(x, y + dy), sigcolour, 30);
    EXPECT_TRUE(seen_signal) << "the signal colour along the cord";

    // The destination of the plain cord moves: the cord is drawn to it.
    clear();
    t_jbox* dst = jpatcher_getboxfromid(p, gensym("obj-2"));
    t_rect r{};
    jbox_get_patching_rect(dst, &r);
    r.x += 60;
    // The box alone is changed; the cord is not told. The paint that follows must therefore work
    // out its end from the box's present position.
    jbox_set_patching_rect(dst, &r);
    paint(plain);
    jpatchline_get_endpoint(plain, &x, &y);
    // The cord now slopes, so three rows above the inlet it is slightly off this x. Any paint
    // counts here, without a colour match.
    EXPECT_GT(at(x, y - 3).getAlpha(), 0) << "at the moved inlet";
    jpatchline_get_startpoint(plain, &x, &y);
    EXPECT_GT(at(x, y + 3).getAlpha(), 0) << "still at its outlet";
    object_free(p);
}

// A cord with one box shows a grey dot of diameter 6 at its free end; probes march the dashes.
TEST_F(CordPaint, PendingDotAndProbePhase) {
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":[" + box("obj-1", "kptest_sig", 100, 100) + "," +
                                    box("obj-2", "kptest_add 1", 300, 300) + "],\"lines\":[" + wire("obj-1", "obj-2") + "]}}",
                                "pending");
    ASSERT_NE(p, nullptr);
    t_atom args[3];
    atom_setobj(args, p);
    atom_setobj(args + 1, jpatcher_getboxfromid(p, gensym("obj-1")));
    atom_setlong(args + 2, 0);
    // The arguments give the patcher, a source box and 0, but no destination, so one end of the
    // new cord stays free.
    t_jpatchline* l = (t_jpatchline*)object_new_typed(gensym("nobox"), gensym("jpatchline"), 3, args);
    ASSERT_NE(l, nullptr);
    jpatchline_insertsegment(l, -1, 200, 250);
    paint(l);
    juce::Colour dot = at(200, 250);
    EXPECT_GT(dot.getAlpha(), 200);
    // Accepts a red value from 148 to 208.
    EXPECT_NEAR(dot.getRed(), 178, 30);
    // A dot of radius 3 centred on y 250 ends near 253, so row 256 must be blank. The cord arrives
    // from above and does not cross this point.
    EXPECT_EQ(at(200, 256).getAlpha(), 0);   // diameter 6
    // A connected cord draws no dot.
    clear();
    // The patcher may list either cord first, so this takes whichever is not the pending one.
    t_jpatchline* sig = jpatcher_get_firstline(p) == l ? jpatchline_get_nextline(l) : jpatcher_get_firstline(p);
    ASSERT_NE(sig, nullptr);
    paint(sig);
    double x, y;
    jpatchline_get_endpoint(sig, &x, &y);
    // The probe sits 2.5 pixels from the end, inside the radius a dot would have. Paint from the
    // cord itself is allowed, so the check fails only for a pixel both nearly opaque and light.
    EXPECT_FALSE(at(x + 2.5, y).getAlpha() > 200 && at(x + 2.5, y).getRed() > 150);
    // Only signal cords probe. The phase wraps from 31 to 0; zero values ask for a redraw
    // only at phase 0.
    EXPECT_EQ(jpatchline_showprobe(l, 1), 0);
    l = sig;
    EXPECT_EQ(jpatchline_get_probephase(l), 0);
    // A zero value does not advance the phase: the 31 nonzero calls that follow bring it from 0 to
    // exactly 31.
    EXPECT_EQ(jpatchline_showprobe(l, 0), 1);
    for (int i = 0; i < 31; i++) jpatchline_showprobe(l, 1);
    EXPECT_EQ(jpatchline_get_probephase(l), 31);
    EXPECT_EQ(jpatchline_showprobe(l, 0), 0);
    jpatchline_showprobe(l, 1);
    EXPECT_EQ(jpatchline_get_probephase(l), 0);
    // Moves the phase off 0 first, so that the reset made by jpatchline_exitprobe can be seen.
    jpatchline_showprobe(l, 1);
    EXPECT_EQ(jpatchline_exitprobe(l), 1);
    EXPECT_EQ(jpatchline_get_probephase(l), 0);
    object_free(p);
}

// A cord whose outlet declares no type paints by its "defpaintmethod".
TEST_F(CordPaint, DefaultPaintMethodChoosesThePainter) {
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":[" + box("obj-1", "kptest_add 1", 20, 20) + "," +
                                    box("obj-2", "kptest_add 1", 20, 200) + "],\"lines\":[" + wire("obj-1", "obj-2") + "]}}",
                                "defpaint");
    t_jpatchline* l = jpatcher_get_firstline(p);
    ASSERT_NE(l, nullptr);
    EXPECT_FALSE(jpatchline_issignaltype(l));
    // The outlet gives no type, so setting this attribute alone must turn the cord into a signal
    // cord, though not a multichannel one.
    object_attr_setsym(l, gensym("defpaintmethod"), gensym("signal"));
    EXPECT_TRUE(jpatchline_issignaltype(l));
    EXPECT_FALSE(jpatchline_ismultichannelsignal(l));
    t_jrgba c{}, want{};
    jpatchline_get_paintcolor(l, &c);
    jpatcher_getdefaultcolor(p, gensym("default_sigplcolor"), &want);
    // Comparing green is enough to tie the cord's paint colour to the patcher's default signal
    // colour.
    EXPECT_DOUBLE_EQ(c.green, want.green);
    // An unknown name must not leave the earlier "signal" choice in force; the cord goes back to
    // being no signal cord.
    object_attr_setsym(l, gensym("defpaintmethod"), gensym("nosuchtype"));
    EXPECT_FALSE(jpatchline_issignaltype(l));
    object_free(p);
}
