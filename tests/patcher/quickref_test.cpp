// A control inserted above a box and connected to one of its inlets: which box the
// selector asks for and where it goes, the message text with "$" placeholders by the
// method's arguments, the editing started with the placeholders selected (told to a
// recording view), and one undo step taking the box and its cord away.
#include "patcher_env.h"

#include "kernel/kel_attr.h"
#include "patcher/kel_controller.h"
#include "patcher/kel_quickref.h"

#include <string>
#include <vector>

using namespace kptest;

namespace {

#define M(fn) ((method)(void (*)(void))(fn))

// The controls the insertion makes, when the build has none: a box with one outlet.
struct Control {
    t_jbox box;
    void* out;
};
std::vector<t_class*> s_controls;
t_class* control_class(t_symbol* name);
void* control_new(t_symbol* s, long ac, t_atom* av) {
    auto* x = (Control*)object_alloc(control_class(s));
    if (!x || jbox_new(&x->box, 0, ac, av) != 0) return nullptr;
    x->box.object = (t_object*)x;
    x->out = outlet_new(x, nullptr);
    jbox_ready(&x->box);
    return x;
}
void control_free(Control* x) { jbox_free(&x->box); }
t_class* control_class(t_symbol* name) { return class_findbyname(gensym("box"), name); }

// The target: three inlets, methods of none, one, two and six arguments, and an attribute.
struct Target {
    t_object ob;
    t_atom_long size, secret, count;
};
t_class* s_target = nullptr;
void* target_new(t_symbol*, long, t_atom*) {
    auto* x = (Target*)object_alloc(s_target);
    if (!x) return nullptr;
    x->size = 12;
    inlet_new(x, nullptr);
    inlet_new(x, nullptr);
    return x;
}
void* target_nothing(Target*) { return nullptr; }

// A view that records what it is told about editing.
struct RecordingView {
    t_object ob;
};
t_class* s_recview = nullptr;
std::vector<std::string> s_told;
// Takes its box as the view does: one object atom.
void* recview_begin(RecordingView*, t_symbol*, long ac, t_atom* av) {
    bool box = ac == 1 && atom_gettype(av) == A_OBJ && atom_getobj(av);
    s_told.push_back(std::string("begineditbox ") + (box ? "box" : "none"));
    return nullptr;
}
void* recview_hear(RecordingView*, t_symbol* s, long ac, t_atom* av) {
    std::string line = s->s_name;
    for (long i = 0; i < ac; i++) line += " " + std::to_string((long)atom_getlong(av + i));
    s_told.push_back(line);
    return nullptr;
}

void init_quickref() {
    init();
    if (s_target) return;
    for (const char* name : {"button", "number", "flonum", "message", "attrui"}) {
        if (class_findbyname(gensym("box"), gensym(name))) continue;
        t_class* c = class_new(name, M(control_new), M(control_free), sizeof(Control), nullptr, A_GIMME, 0);
        jbox_initclass(c, 0);
        class_register(gensym("box"), c);
    }
    s_target = class_new("kptest_qrtarget", M(target_new), nullptr, sizeof(Target), nullptr, A_GIMME, 0);
    class_addmethod(s_target, M(target_nothing), "clear", 0);
    class_addmethod(s_target, M(target_nothing), "gain", A_FLOAT, 0);
    class_addmethod(s_target, M(target_nothing), "pair", A_LONG, A_LONG, 0);
    class_addmethod(s_target, M(target_nothing), "many", A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT, 0);
    class_addattr(s_target, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(Target, size)));
    // Kept off the inlet menu: one marked so, one a person cannot set.
    class_addattr(s_target, attr_offset_new("secret", gensym("long"), 0, nullptr, nullptr, offsetof(Target, secret)));
    class_attr_addattr_parse(s_target, "secret", "hidefromquickref", gensym("long"), 0, "1");
    class_addattr(s_target, attr_offset_new("count", gensym("long"), ATTR_FLAG_READONLY, nullptr, nullptr,
                                            offsetof(Target, count)));
    class_register(gensym("box"), s_target);
    s_recview = class_new("kptest_qrview", nullptr, nullptr, sizeof(RecordingView), nullptr, 0);
    class_addmethod(s_recview, M(recview_begin), "begineditbox", A_GIMME, 0);
    class_addmethod(s_recview, M(recview_hear), "seteditboxcaretposition", A_GIMME, 0);
    class_addmethod(s_recview, M(recview_hear), "seteditboxhighlightedregion", A_GIMME, 0);
    class_register(gensym("nobox"), s_recview);
}

class QuickRef : public ::testing::Test {
protected:
    void SetUp() override {
        init_quickref();
        p = load_string(R"({"patcher":{"boxes":[{"box":{"kelclass":"newobj","text":"kptest_qrtarget","id":"obj-1",
            "patching_rect":[100,200,120,22]}}],"lines":[]}})",
                        "quickref");
        ASSERT_NE(p, nullptr);
        target = jpatcher_getboxfromid(p, gensym("obj-1"));
        ASSERT_NE(target, nullptr);
        view = (t_object*)object_alloc(s_recview);
        s_told.clear();
    }
    void TearDown() override {
        if (view) object_free(view);
        if (p) object_free(p);
    }
    // The box made above the target (the first that is not it).
    t_jbox* made() const {
        for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b))
            if (b != target) return b;
        return nullptr;
    }
    // The text the box was made with (its saved "text").
    std::string text(t_jbox* b) const {
        t_dictionary* d = dictionary_new();
        jbox_appendtodictionary(b, d);
        t_symbol* t = nullptr;
        dictionary_getsym(d, gensym("text"), &t);
        std::string out = t ? t->s_name : jbox_get_text(b)->s_name;
        object_free(d);
        return out;
    }
    t_jpatcher* p = nullptr;
    t_jbox* target = nullptr;
    t_object* view = nullptr;
};

TEST_F(QuickRef, TheSelectorChoosesTheControlAndItsText) {
    struct Case {
        const char* selector;
        const char* kelclass;
        const char* text;   // message boxes
        std::vector<std::string> told;
    };
    const std::vector<Case> cases = {
        {"bang", "button", nullptr, {}},
        {"int", "number", nullptr, {}},
        {"float", "flonum", nullptr, {}},
        {"clear", "message", "clear", {}},
        {"gain", "message", "gain $1", {"begineditbox box", "seteditboxcaretposition 7", "seteditboxhighlightedregion 5 2"}},
        {"pair", "message", "pair $1 $2",
         {"begineditbox box", "seteditboxcaretposition 10", "seteditboxhighlightedregion 5 5"}},
        {"many", "message", "many $1 $2 $3 $4 $5", {"begineditbox box", "seteditboxcaretposition 19", "seteditboxhighlightedregion 5 14"}},
        {"nosuchthing", "message", "nosuchthing $1",
         {"begineditbox box", "seteditboxcaretposition 14", "seteditboxhighlightedregion 12 2"}},
        // An attribute of the object: the attribute editor, its current value as the edit text.
        {"size", "attrui", nullptr, {"begineditbox box", "seteditboxcaretposition 7", "seteditboxhighlightedregion 7 0"}},
    };
    t_object* ctl = jpatcher_get_controller(p);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        s_told.clear();
        jbox_quickref_makeobject(target, view, nullptr, gensym(c.selector));
        t_jbox* b = made();
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(jbox_get_kelclass(b)->s_name, c.kelclass);
        if (c.text) {
            EXPECT_EQ(text(b), c.text);
        }
        EXPECT_EQ(s_told, c.told);
        // Above the box by 30, at its left edge for the leftmost inlet, connected to it.
        t_rect r{};
        jbox_get_patching_rect(b, &r);
        EXPECT_DOUBLE_EQ(r.x, 100);
        EXPECT_DOUBLE_EQ(r.y, 170);
        EXPECT_NE(jpatcher_getpatchline(p, b, 0, target, 0), nullptr);
        // One undo step takes the box and the cord.
        ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
        EXPECT_EQ(made(), nullptr);
        EXPECT_EQ(jpatcher_get_count(p), 1);
    }
}

TEST_F(QuickRef, BangOnTheThirdInletGoesOverThatInlet) {
    long inlet = 2;
    jbox_quickref_makeobject(target, view, &inlet, gensym("bang"));
    t_jbox* b = made();
    ASSERT_NE(b, nullptr);
    t_rect tab{}, r{};
    ASSERT_EQ(jbox_ioplacement(target, view, 2, &tab, nullptr, 0), 0);
    jbox_get_patching_rect(b, &r);
    EXPECT_DOUBLE_EQ(r.x, 100 + tab.x - 6) << "its outlet over the inlet";
    EXPECT_GT(r.x, 100);
    EXPECT_DOUBLE_EQ(r.y, 170);
    EXPECT_NE(jpatcher_getpatchline(p, b, 0, target, 2), nullptr);
    EXPECT_EQ(jpatcher_getpatchline(p, b, 0, target, 0), nullptr);
    // Redo after undo brings both back.
    t_object* ctl = jpatcher_get_controller(p);
    ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
    EXPECT_EQ(jpatcher_get_count(p), 1);
    ASSERT_EQ(jpatchercontroller_redo(ctl), 0);
    ASSERT_NE(made(), nullptr);
    EXPECT_NE(jpatcher_getpatchline(p, made(), 0, target, 2), nullptr);
}

TEST_F(QuickRef, AnythingGivesAnEmptyMessageAndNothingIsEdited) {
    jbox_quickref_makeobject(target, view, nullptr, gensym("anything"));
    t_jbox* b = made();
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(jbox_get_kelclass(b)->s_name, "message");
    EXPECT_EQ(text(b), "");
    EXPECT_TRUE(s_told.empty());
}

// The inlet menu's sections: the object's messages on every inlet, sorted; its attributes
// a person may set on the leftmost only; an object box's own attributes are not the object's.
TEST_F(QuickRef, TheInletMenuListsMessagesAndSettableAttributes) {
    struct Case {
        long inlet;
        bool attributes;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        // "sendbox" reaches the object's box.
        {0, false, {"clear", "gain", "many", "pair", "sendbox"}},
        {2, false, {"clear", "gain", "many", "pair", "sendbox"}},
        {0, true, {"size"}},
        {1, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.inlet) + (c.attributes ? " attributes" : " messages"));
        std::vector<std::string> got;
        for (t_symbol* s : jbox_quickref_names(target, c.inlet, c.attributes)) got.push_back(s->s_name);
        EXPECT_EQ(got, c.names);
    }
    EXPECT_TRUE(jbox_quickref_names(nullptr, 0, false).empty());
}

} // namespace
