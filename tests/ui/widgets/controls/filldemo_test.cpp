// The fill demo box: its angle and points attributes, the handles a press takes, dragging
// an end point out of the box (its outside mark, drawn on the square's edge along the
// line), the proportion handle's projection, and the notifications of a drag.
#include "ui/widgets/controls/kel_filldemo.h"

#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "tests/support/temp_home.h"

#include "tests/support/attr_values.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Puts a fill demo box into a new patcher for each test, drives it with attribute values and mouse
// messages, and reads the result back from its attributes and its probe. Points are fractions of
// the box while the mouse works in box units, so with the 200 by 100 box an x of 150 stands for
// 0.75. The visible points are computed before a press, as a paint would do, since the handles are
// taken where they show. A listener attached to the box gathers the names of its notifications in
// this list, which is emptied before each test.
std::vector<std::string> g_told;
// The object header has to be the first member, because the kernel and the tests handle the
// listener as a t_object pointer.
struct Listener {
    t_object ob;
};
// Plain attribute changes are left out, so the list holds just the drag and fill notifications and
// can be compared as a whole.
t_kel_err listener_notify(Listener*, t_symbol*, t_symbol* msg, void*, void*) {
    if (msg != gensym("attr_modified")) g_told.emplace_back(msg->s_name);
    return KEL_ERR_NONE;
}

using keltest::attr_numbers;
using keltest::set_attr_numbers;

class FillDemo : public ::testing::Test {
protected:
    // Class registration is global to the process, so it happens once for the suite. The kernel
    // and object system come first, since the patcher and box classes are registered with them.
    static void SetUpTestSuite() {
        // The temporary home is made before anything is initialised, and only if the environment
        // does not already name a configuration directory.
        if (!std::getenv("XDG_CONFIG_HOME")) keltest::make_temp_home("kel-filldemo");
        mess_init();
        obex_init();
        jpatcher_api_init();
        filldemo_initclass();   // as the application's start-up does after the patcher's
        s_listener = class_new("filldemo_test_listener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
        // A_CANT marks a method that is called directly with untyped arguments, which suits the
        // pointers a notification carries.
        class_addmethod(s_listener, (method)listener_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), s_listener);
    }
    void SetUp() override {
        g_told.clear();
        patcher = jpatcher_new(gensym("jpatcher"), 0, nullptr);
        box = (t_object*)newobject_sprintf(patcher, "@kelclass filldemo @patching_rect 0 0 200 100 @editmode 1");
        ASSERT_NE(box, nullptr) << "the class is registered";
    }
    // The box belongs to the patcher and is not freed separately.
    void TearDown() override { object_free(patcher); }
    // The point is passed by value in box units, with the box's top left corner as the origin.
    void mouse(const char* what, double x, double y) {
        t_pt pt{x, y};
        object_method(box, gensym(what), nullptr, pt, (void*)0);
    }
    static inline t_class* s_listener = nullptr;
    t_jpatcher* patcher = nullptr;
    t_object* box = nullptr;
};

// An angle is turned into two end points on a line through the middle: 0 degrees gives a level
// line from 0.05 to 0.95 at height 0.5.
TEST_F(FillDemo, AngleAndPoints) {
    set_attr_numbers(box, "angle", {0});
    std::vector<double> p = attr_numbers(box, "points");
    ASSERT_EQ(p.size(), 4u);
    EXPECT_NEAR(p[0], 0.05, 1e-12);
    EXPECT_NEAR(p[1], 0.5, 1e-12);
    EXPECT_NEAR(p[2], 0.95, 1e-12);
    EXPECT_NEAR(p[3], 0.5, 1e-12);
    // The y axis points down, so going from 0.9 to 0.1 is going up, which counts as a positive
    // angle.
    set_attr_numbers(box, "points", {0.5, 0.9, 0.5, 0.1});
    EXPECT_NEAR(attr_numbers(box, "angle")[0], 90, 1e-9) << "upwards is 90 degrees";
    set_attr_numbers(box, "points", {0.5, 0.9});
    EXPECT_NEAR(attr_numbers(box, "points")[1], 0.9, 1e-12) << "only exactly four values";
}

TEST_F(FillDemo, DraggingAnEndPointOutOfTheBox) {
    set_attr_numbers(box, "points", {0.25, 0.5, 0.75, 0.5});
    auto* l = (t_object*)object_alloc(s_listener);
    object_attach_byptr_register(l, box, gensym("box"));
    double vx = 0, vy = 0;
    filldemo_visiblepoint(box, 1, &vx, &vy);   // as a paint places it
    filldemo_visiblepoint(box, 0, &vx, &vy);
    // The end point at 0.75, 0.5 lies at 150, 50 in the box. Offsets of 3 and -2 stay within the
    // square's half width of 4.
    mouse("mousedown", 150 + 3, 50 - 2);   // within the 8 × 8 square of the end point
    EXPECT_EQ(filldemo_probe(box).handle, 1);
    // 260 / 200 gives 1.3, and the attribute keeps that value unclamped. Only the place where the
    // handle is drawn is held at the edge.
    mouse("mousedrag", 260, 50);   // out past the right edge
    t_filldemo_probe p = filldemo_probe(box);
    EXPECT_EQ(p.outside[1], 1);
    EXPECT_EQ(p.outside[0], 0);
    EXPECT_NEAR(attr_numbers(box, "points")[2], 1.3, 1e-12);
    // The line is level at 0.5, so it meets the right edge at 1.0, 0.5.
    filldemo_visiblepoint(box, 1, &vx, &vy);
    EXPECT_NEAR(vx, 1.0, 1e-9) << "drawn on the square's edge";
    EXPECT_NEAR(vy, 0.5, 1e-9) << "along the line";
    mouse("mouseup", 260, 50);
    EXPECT_EQ(g_told, (std::vector<std::string>{"drag_start", "fill_dictionary_changed", "fill_dictionary_changed",
                                                "drag_end"}));
    // The edited fill is the box's "bgcolor" now.
    long ac = 0;
    // A null pointer with a count of 0 lets the call allocate the atoms, which the caller then
    // frees. The dictionary pointer is taken out first, as freeing the array does not free the
    // dictionary.
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(box, gensym("bgcolor_dictionary"), &ac, &av), KEL_ERR_NONE);
    ASSERT_GE(ac, 1);
    auto* d = (t_dictionary*)atom_getobj(av);
    sysmem_freeptr(av);
    ASSERT_NE(d, nullptr);
    long n = 0;
    t_atom* pt2 = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, gensym("pt2"), &n, &pt2), KEL_ERR_NONE);
    ASSERT_GE(n, 2);
    EXPECT_NEAR(atom_getfloat(pt2), 1.3, 1e-9);
    // The listener is detached before it is freed, so the box is not left notifying a freed
    // object.
    object_detach_byptr(l, box);
    object_free(l);
}

TEST_F(FillDemo, TheProportionHandleAndMissedPresses) {
    set_attr_numbers(box, "points", {0.0, 0.5, 1.0, 0.5});
    double vx, vy;
    filldemo_visiblepoint(box, 0, &vx, &vy);
    filldemo_visiblepoint(box, 1, &vx, &vy);
    mouse("mousedown", 100, 50);   // the middle of a line not drawn yet
    EXPECT_EQ(filldemo_probe(box).handle, 2);
    // 150 / 200 gives 0.75. The line is level, so the pointer's height of 80 drops out of the
    // projection.
    mouse("mousedrag", 150, 80);
    EXPECT_NEAR(attr_numbers(box, "proportion")[0], 0.75, 1e-12) << "the projection onto the line";
    // 500 / 200 would be 2.5, well past the end of the line, and the proportion stops at 0.99.
    mouse("mousedrag", 500, 50);
    EXPECT_NEAR(attr_numbers(box, "proportion")[0], 0.99, 1e-12) << "clamped";
    // This press is far from both end points and from the proportion handle, and it also replaces
    // the handle taken before.
    mouse("mousedown", 30, 10);
    EXPECT_EQ(filldemo_probe(box).handle, -1) << "no handle there";
    object_attr_setchar(box, gensym("editmode"), 0);
    mouse("mousedown", 100, 50);
    EXPECT_EQ(filldemo_probe(box).handle, -1) << "outside edit mode nothing is taken";
}

}   // namespace
