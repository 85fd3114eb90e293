// The canvas's own preference: the box snap margin, read and written on the application
// object, never below 0.
#include "view_fixture.h"

#include "kernel/kel_attr.h"
#include "prefs/kel_prefs.h"

#include "ui/view/overlays.h"

#include <string>

namespace {

TEST(ViewPreferences, TheBoxSnapMarginIsAPreferenceNeverBelowZero) {
    viewtest::view_env();
    // An application object of its own for the test, so the other tests' stand-ins stay as they are.
    static t_class* apps = [] {
        t_class* c = class_new("kvtest_viewprefsapp", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_register(gensym("nobox"), c);
        return c;
    }();
    t_symbol* kel = gensym("kel");
    t_object* was = (t_object*)kel->s_thing;
    t_object* app = (t_object*)object_alloc(apps);
    ASSERT_TRUE(app);
    kel->s_thing = app;
    kelview::patchercomponent_definepreferences();
    t_symbol* name = gensym("patcher_boxsnapmargin");
    ASSERT_TRUE(object_attr_get(app, name));
    struct Case {
        double set;
        double margin;
        long read;
    } cases[] = {{4, 4, 4}, {-5, 0, 0}, {2.5, 2.5, 3}, {2, 2, 2}};
    for (const Case& c : cases) {
        t_atom a;
        atom_setfloat(&a, c.set);
        object_attr_setvalueof(app, name, 1, &a);
        EXPECT_EQ(kelview::patchercomponent_getboxsnapmargin(), c.margin) << c.set;
        EXPECT_EQ(preferences_getlong("patcher_boxsnapmargin"), c.read) << c.set;
    }
    // Labelled and filed as the preferences window lists it.
    long ac = 0;
    t_atom* av = nullptr;
    object_attr_attr_getvalueof(app, name, gensym("label"), &ac, &av);
    ASSERT_EQ(ac, 1);
    EXPECT_STREQ(atom_getsym(av)->s_name, "Box Snap Margin");
    sysmem_freeptr(av);
    kel->s_thing = was;
    object_free(app);
}

} // namespace
