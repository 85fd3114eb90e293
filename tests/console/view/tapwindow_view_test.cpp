// The Watchpoints window with its drawing: the badge's colour by kind (orange watch with
// a pale red dot for break/watch, pale green none with a black number, red break, blue
// print), the window shown in a view, and its rectangle and column widths kept from one
// opening to the next.
#include "tests/ui/view/view_fixture.h"

#include "console/kel_tapwindow.h"
#include "console/kel_wiretap.h"
#include "console/tapwindow_impl.h"
#include "files/kel_path.h"
#include "graphics/jgraphics.h"
#include "help/kel_clue.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_classes.h"
#include "prefs/kel_prefs.h"
#include "ui/widgets/editor/kel_jed.h"

#include <gtest/gtest.h>

namespace {

// Paints badges into an off-screen surface and compares single pixels, then opens the window
// itself to check what outlasts it: rectangle, column widths, header clues and the history's text
// window. There is one controller at a time, reached through its instance function, and it lives
// as long as its patcher. Tests therefore close the window by freeing that patcher, and TearDown
// does the same for a window left open.
struct Probe {
    double x, y;
    juce::Colour want;
};

// The surface hands back channels as fractions from 0 to 1; they become a juce colour so that they
// compare with the 0 to 255 values of the cases.
juce::Colour colour_at(t_jsurface* s, int x, int y) {
    t_jrgba c{};
    jgraphics_image_surface_get_pixel(s, x, y, &c);
    return juce::Colour::fromFloatRGBA((float)c.red, (float)c.green, (float)c.blue, (float)c.alpha);
}

class TapWindowView : public viewtest::CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        viewtest::app_standin();
        wiretap_initclass();
    }
    void TearDown() override {
        // A test that opened no window has no instance, hence the check. The patcher goes before
        // the base fixture takes down what it set up.
        if (t_tapcontroller* c = kel::tapcontroller_instance()) object_free(kel::tapcontroller_patcher(c));
        CanvasTest::TearDown();
    }
};

TEST_F(TapWindowView, BadgeColoursFollowTheKind) {
    const juce::Colour monitor(235, 161, 88), post(95, 173, 210), brk(221, 70, 82), disabled(204, 219, 204),
        white(255, 255, 255);
    // The red dot of break/watch over orange at alpha 0.68 while tracing is off.
    const juce::Colour paledot = monitor.interpolatedWith(brk, 0.68f);
    struct Case {
        long kind;
        std::vector<Probe> probes;
    };
    // Kind 3 needs two probes: x 4.5 lands on the orange and x 7.5 on the dot, whose mix is about
    // (225, 99, 84), as in green 161 + 0.68 * (70 - 161) = 99. Kind 0 also probes near the top
    // edge, where the white background must still show.
    const std::vector<Case> cases = {
        {0, {{4.5, 11, disabled}, {11, 1, white}}},
        {2, {{4.5, 11, brk}}},
        {3, {{4.5, 11, monitor}, {7.5, 11, paledot}}},
        {5, {{4.5, 11, post}}},
        {1, {{4.5, 11, monitor}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 22, 22);
        t_jgraphics* g = jgraphics_create(s);
        // An opaque white ground first, so that the unpainted parts and the blended edges have a
        // known colour.
        t_jrgba bg{1, 1, 1, 1};
        jgraphics_set_source_jrgba(g, &bg);
        jgraphics_rectangle(g, 0, 0, 22, 22);
        jgraphics_fill(g);
        kel::tapviewer_paintbadge(g, c.kind, 8, 22);
        // The drawing context ends before the pixels are read; the surface must live until the
        // probes are done.
        jgraphics_destroy(g);
        // The casts drop the fraction, so 4.5 reads pixel column 4 and 7.5 column 7.
        for (const Probe& p : c.probes)
            EXPECT_TRUE(viewtest::near(colour_at(s, (int)p.x, (int)p.y), p.want, 12))
                << p.x << "," << p.y << " is " << colour_at(s, (int)p.x, (int)p.y).toDisplayString(true);
        jgraphics_surface_destroy(s);
    }
}

TEST_F(TapWindowView, TheWindowKeepsItsRectangleAndColumnWidths) {
    tapcontroller_show();
    t_tapcontroller* c = kel::tapcontroller_instance();
    ASSERT_NE(c, nullptr);
    t_object* view = jpatcher_getnthview((t_jpatcher*)kel::tapcontroller_patcher(c), 0);
    ASSERT_NE(view, nullptr) << "the window opens a view of its patcher";
    EXPECT_EQ((t_object*)object_attr_getobj(view, gensym("owner")), (t_object*)c);
    t_jdataview* dv = kel::tapviewer_dataview(kel::tapviewer_instance());
    ASSERT_NE(dv, nullptr);
    // A width set by hand before hiding, to be found again in the second window.
    jcolumn_setwidth(jdataview_getnamedcolumn(dv, gensym("value")), 190);
    // The view's rectangle (the window's, where it has one) is what the preference reads.
    long ac = 0;
    t_atom* av = nullptr;
    // The call allocates the atoms it returns. They are copied into shown and freed, and av goes
    // back to null so that the next call does not get a freed pointer.
    ASSERT_EQ(object_attr_getvalueof(view, gensym("rect"), &ac, &av), KEL_ERR_NONE);
    ASSERT_EQ(ac, 4);
    double shown[4];
    for (int i = 0; i < 4; ++i) shown[i] = atom_getfloat(av + i);
    sysmem_freeptr(av);
    av = nullptr;
    ASSERT_NE(shown[2], 380) << "the case needs a view whose width differs from the first window's";
    ASSERT_EQ(preferences_getatoms("tapwindow_rect", &ac, &av), KEL_ERR_NONE);
    ASSERT_EQ(ac, 4);
    EXPECT_EQ(atom_getfloat(av + 2), shown[2]) << "the preference reads the open window";
    sysmem_freeptr(av);
    // Hiding saves the widths; closing keeps the rectangle.
    object_method(c, gensym("patcherview_invis"), view);
    // Freeing the patcher takes the controller with it, which the null instance on the next line
    // confirms.
    object_free(kel::tapcontroller_patcher(c));
    ASSERT_EQ(kel::tapcontroller_instance(), nullptr);
    // Read while no window exists, so these four numbers can only come from what closing stored.
    const double* keep = kel::tapcontroller_defrect();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(keep[i], shown[i]) << i;
    tapcontroller_show();
    ASSERT_NE(kel::tapcontroller_instance(), nullptr);
    t_rect again{};
    jpatcher_get_defrect((t_jpatcher*)kel::tapcontroller_patcher(kel::tapcontroller_instance()), &again);
    EXPECT_EQ(again.x, shown[0]);
    EXPECT_EQ(again.width, shown[2]);
    // Fetched again, since the earlier data view belonged to the window that was freed.
    dv = kel::tapviewer_dataview(kel::tapviewer_instance());
    EXPECT_EQ(jcolumn_getwidth(jdataview_getnamedcolumn(dv, gensym("value"))), 190);
    t_atom r[4];
    // The setter is where the next window opens.
    atom_setfloat(r, 300), atom_setfloat(r + 1, 100), atom_setfloat(r + 2, 380), atom_setfloat(r + 3, 400);
    // The window closes before the preference is set, because closing stores its own rectangle and
    // would replace the new one.
    object_free(kel::tapcontroller_patcher(kel::tapcontroller_instance()));
    ASSERT_EQ(preferences_setatoms("tapwindow_rect", 4, r), KEL_ERR_NONE);
    EXPECT_EQ(kel::tapcontroller_defrect()[2], 380);
}

TEST_F(TapWindowView, AColumnHeaderShowsItsClueFromTheClueFile) {
    ASSERT_TRUE(viewtest::read_shipped_clues());
    tapcontroller_show();
    t_jdataview* dv = kel::tapviewer_dataview(kel::tapviewer_instance());
    ASSERT_NE(dv, nullptr);
    // Every column must have an entry in the clue file. Enter and exit are paired within each
    // round, so a clue left over from one column cannot pass for the next.
    for (const char* column : {"number", "action", "classname", "patchername", "value", "count", "history"}) {
        SCOPED_TRACE(column);
        char* head = nullptr;
        char* want = nullptr;
        ASSERT_GT(jclue_getmessage("tapwindow", column, &head, &want), 0);
        jdataview_columnheaderenter(dv, gensym(column));
        EXPECT_STREQ(jclue_lasttext(), want);
        jdataview_columnheaderexit(dv);
        EXPECT_STREQ(jclue_lasttext(), "") << "leaving the header clears the clue";
    }
    jclue_shutdown();
}

// The text windows registered now.
std::vector<t_object*> editors() {
    long n = 0;
    t_symbol** names = nullptr;
    std::vector<t_object*> out;
    object_register_getnames(gensym("nobox"), &n, &names);
    // Names are looked up one by one, and an object counts only if it is found and its class is
    // "jed", as other objects share this namespace.
    for (long i = 0; i < n; ++i)
        if (auto* o = (t_object*)object_findregistered(gensym("nobox"), names[i]); o && object_classname(o) == gensym("jed"))
            out.push_back(o);
    if (names) sysmem_freeptr(names);
    return out;
}

TEST_F(TapWindowView, TheHistoryOpensInATextWindowTitledAfterTheSender) {
    jed_initclass();   // as the application's start does
    t_history* h = history_new(16);
    ASSERT_NE(h, nullptr);
    // Counted beforehand, so the checks rest on the difference and text windows that already exist
    // do no harm.
    const size_t before = editors().size();
    history_open(h, gensym("metro"));
    EXPECT_EQ(editors().size(), before) << "an empty history opens nothing";
    t_atom a[3];
    atom_setlong(a, 1), atom_setsym(a + 1, gensym("go")), atom_setfloat(a + 2, 2.5);
    for (const t_atom& x : a) history_appendatom(h, &x);
    history_open(h, gensym("metro"));
    std::vector<t_object*> now = editors();
    ASSERT_EQ(now.size(), before + 1);
    // The registry's order need not be the order of opening, so the title picks the window. The
    // last entry is only a fallback, which lets the title check below report what it found.
    t_object* ed = now.back();
    for (t_object* o : now)
        if (object_attr_getsym(o, gensym("title")) == gensym("Wiretap History (metro)")) ed = o;
    EXPECT_STREQ(object_attr_getsym(ed, gensym("title"))->s_name, "Wiretap History (metro)");
    char* text = nullptr;
    object_method(ed, gensym("gettext"), &text);
    ASSERT_NE(text, nullptr);
    // Position 0 means the text starts with the three atoms, separated by spaces; whatever follows
    // them is accepted.
    EXPECT_EQ(std::string(text).find("1 go 2.5"), 0u) << text;
    sysmem_freeptr(text);
    // TearDown frees only the tap window's patcher, so the editor and the history are released
    // here.
    object_free(ed);
    object_free((t_object*)h);
}

} // namespace
