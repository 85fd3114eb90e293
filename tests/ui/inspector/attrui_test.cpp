// The attribute editor box: what arrives is sent on as its attribute's new value, which
// reaches the box it is connected to; connected control insertion makes one for a box's
// attribute.
#include "tests/ui/inspector/inspector_env.h"

#include "patcher/kel_quickref.h"
#include "ui/inspector/kel_attrui.h"

#include <gtest/gtest.h>

#include <string>

using namespace kinsp;

namespace {

t_symbol* S(const char* s) { return gensym(s); }

// obj-1 edits "size" and obj-3 has no attribute chosen; both are joined to obj-2, so a silent
// obj-3 is not for want of a cord.
const char* kConnected = R"({"patcher":{"boxes":[
 {"box":{"kelclass":"attrui","attr":"size","id":"obj-1","patching_rect":[10,10,150,22]}},
 {"box":{"kelclass":"newobj","text":"kitest_thing","id":"obj-2","patching_rect":[10,50,60,22]}},
 {"box":{"kelclass":"attrui","id":"obj-3","patching_rect":[10,90,150,22]}}],
 "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
          {"patchline":{"source":["obj-3",0],"destination":["obj-2",0]}}]}})";

// Values are given as doubles and become float atoms for the selector "float" alone; for the
// others they are cut to integers, so a "list" of 12 carries the integer 12. No values sends a
// count of 0, as for "bang".
void send(t_object* o, const char* selector, std::initializer_list<double> values) {
    std::vector<t_atom> a;
    for (double v : values) {
        a.emplace_back();
        if (std::string(selector) == "float") atom_setfloat(&a.back(), v);
        else atom_setlong(&a.back(), (t_atom_long)v);
    }
    object_method_typed(o, S(selector), (long)a.size(), a.data(), nullptr);
}

std::string shown(t_object* o) {
    char text[256];
    attrui_text((t_attrui*)o, text, sizeof text);
    return text;
}

} // namespace

// The cases run on one patcher in order and lean on each other: "set" 99 changes the shown text
// while the box stays at 12, and the following "bang" then sends the 99. A float of 7.5 is shown
// as it came but arrives as 7 in the integer attribute.
TEST(AttrUi, WhatArrivesSetsTheConnectedBoxsAttribute) {
    init();
    jinspector_initclass();
    t_jpatcher* p = kptest::load_string(kConnected);
    t_object* ui = jbox_get_object(box(p, 1));
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(object_classname(ui), S("attrui"));
    EXPECT_EQ(shown(ui), "size") << "the name alone before a value";
    struct Case {
        const char* selector;
        std::initializer_list<double> values;
        long size;
        const char* text;
    } cases[] = {{"int", {42}, 42, "size 42"},
                 {"float", {7.5}, 7, "size 7.5"},
                 {"list", {12}, 12, "size 12"},
                 {"set", {99}, 12, "size 99"},   // shown, not sent
                 {"bang", {}, 99, "size 99"}};
    for (const Case& c : cases) {
        send(ui, c.selector, c.values);
        EXPECT_EQ(object_attr_getlong(obj(p, 2), S("size")), c.size) << c.selector;
        EXPECT_EQ(shown(ui), c.text) << c.selector;
    }
    // Without an attribute nothing is sent, and the console says why.
    {
        kptest::Capture console;
        send(jbox_get_object(box(p, 3)), "int", {5});
        EXPECT_TRUE(console.has("no attribute to set")) << console.all();
    }
    // Still the 99 of the bang, so the 5 went nowhere.
    EXPECT_EQ(object_attr_getlong(obj(p, 2), S("size")), 99);
    // Its attribute is saved with the box.
    EXPECT_NE(kptest::save_text(p).find("\"attr\" : \"size\""), std::string::npos) << kptest::save_text(p);
    object_free(p);
}

TEST(AttrUi, ConnectedControlInsertionMakesOneThatSetsTheAttribute) {
    init();
    jinspector_initclass();
    t_jpatcher* p = kptest::load_string(R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kitest_thing","id":"obj-1","patching_rect":[100,100,60,22]}}]}})");
    jbox_quickref_makeobject(box(p, 1), nullptr, nullptr, S("size"));
    t_jbox* made = nullptr;
    // The call above gives the test no pointer to the new box, so it is found as the one that is
    // not the original.
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b))
        if (b != box(p, 1)) made = b;
    ASSERT_NE(made, nullptr);
    t_object* ui = jbox_get_object(made);
    ASSERT_EQ(object_classname(ui), S("attrui"));
    EXPECT_EQ(object_attr_getsym(ui, S("attr")), S("size"));
    // Sending to the new box and reading the old one tests the cord between them.
    send(ui, "int", {31});
    EXPECT_EQ(object_attr_getlong(obj(p, 1), S("size")), 31) << "connected to the box";
    object_free(p);
}
