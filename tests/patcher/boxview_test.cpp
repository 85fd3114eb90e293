// The settings of a view shown inside a box wait in the box's table while the box is made
// (its record cannot exist before its object says it shows a view) and reach the record
// when the box is ready; a box that shows no view drops them.
#include "patcher_env.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "patcher/kel_boxview.h"

#include <string>

using namespace kptest;

namespace {

#define M(fn) ((method)(void (*)(void))(fn))

// An interface box whose record is made only when the box base asks: "candisplayview" answers
// its "shows" flag, which the constructor reads before the box is ready.
struct Viewer {
    t_jbox box;
    long shows;
};
t_class* s_viewer = nullptr;
void* viewer_new(t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_OBJ) return nullptr;
    auto* x = (Viewer*)object_alloc(s_viewer);
    if (!x) return nullptr;
    t_atom_long shows = 0;
    dictionary_getlong((t_dictionary*)av[0].a_w.w_obj, gensym("shows"), &shows);
    x->shows = (long)shows;
    if (jbox_new(&x->box, 0, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    jbox_ready(&x->box);
    return x;
}
void viewer_free(Viewer* x) {
    jbox_free_jboxview(&x->box);
    jbox_free(&x->box);
}
long viewer_candisplayview(Viewer* x) { return x->shows; }

void viewer_class() {
    if (s_viewer) return;
    t_class* c = class_new("kptest_viewer", M(viewer_new), M(viewer_free), sizeof(Viewer), nullptr, A_GIMME, 0);
    jbox_initclass(c, 0);
    jboxview_add_containedviewattrs(c, 1);
    class_addmethod(c, M(viewer_candisplayview), "candisplayview", A_CANT, 0);
    class_register(gensym("box"), c);
    s_viewer = c;
}

std::string patcher_with(int shows) {
    return std::string(R"({"patcher":{"rect":[0,0,300,200],"boxes":[{"box":{"kelclass":"kptest_viewer","id":"v",)") +
           "\"shows\":" + std::to_string(shows) +
           R"(,"patching_rect":[10,10,100,60],"bgmode":2,"border":1,"offset":[5,6],"enablevscroll":1}}],"lines":[]}})";
}

} // namespace

TEST(BoxViewSettings, TheyReachTheRecordWhenTheBoxIsReady) {
    init();
    viewer_class();
    t_jpatcher* p = load_string(patcher_with(1));
    ASSERT_NE(p, nullptr);
    t_jbox* b = jpatcher_getboxfromid(p, gensym("v"));
    ASSERT_NE(b, nullptr);
    ASSERT_NE(jbox_get_jboxview(b), nullptr);
    EXPECT_EQ(jboxview_get_bgmode(b), 2);
    EXPECT_EQ(jboxview_get_border(b), 1);
    double x = 0, y = 0;
    jboxview_getoffset(b, &x, &y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(object_attr_getlong(b, gensym("enablevscroll")), 1);
    t_object* left = nullptr;
    EXPECT_NE(object_obex_lookup(b, gensym("cached_jboxview_attributes"), &left), 0) << "the kept settings are gone";
    object_free(p);
}

TEST(BoxViewSettings, ABoxThatShowsNoViewDropsThem) {
    init();
    viewer_class();
    t_jpatcher* p = load_string(patcher_with(0));
    ASSERT_NE(p, nullptr);
    t_jbox* b = jpatcher_getboxfromid(p, gensym("v"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(jbox_get_jboxview(b), nullptr);
    t_object* left = nullptr;
    EXPECT_NE(object_obex_lookup(b, gensym("cached_jboxview_attributes"), &left), 0);
    object_free(p);
}

// Saved, the box writes the settings of the view it shows right after its names, and only
// when it shows one.
TEST(BoxViewSettings, SavedOnlyByABoxThatShowsAView) {
    init();
    viewer_class();
    for (int shows : {1, 0}) {
        t_jpatcher* p = load_string(patcher_with(shows));
        ASSERT_NE(p, nullptr);
        t_jbox* b = jpatcher_getboxfromid(p, gensym("v"));
        ASSERT_NE(b, nullptr);
        t_dictionary* d = dictionary_new();
        jbox_append_boxview_attributes(b, d);
        t_atom_long bgmode = -1;
        EXPECT_EQ(dictionary_getlong(d, gensym("bgmode"), &bgmode) == 0, shows == 1) << shows;
        if (shows) {
            EXPECT_EQ(bgmode, 2);
            long ac = 0;
            t_atom* av = nullptr;
            ASSERT_EQ(dictionary_getatoms(d, gensym("offset"), &ac, &av), 0);
            ASSERT_EQ(ac, 2);
            EXPECT_EQ(atom_getfloat(av + 1), 6);
            EXPECT_TRUE(dictionary_hasentry(d, gensym("viewvisibility")));
        } else {
            EXPECT_FALSE(dictionary_hasentry(d, gensym("offset")));
        }
        object_free(d);
        // The whole box dictionary reads back to the same settings.
        t_dictionary* whole = dictionary_new();
        jbox_appendtodictionary(b, whole);
        t_atom_long border = -1;
        EXPECT_EQ(dictionary_getlong(whole, gensym("border"), &border) == 0 && border == 1, shows == 1) << shows;
        object_free(whole);
        object_free(p);
    }
}
