// Toolbar records: what an item stands for, its name and label, its status, and what
// a click does (a scripted chooser stands for the person at pop-ups).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/post_capture.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/menus/kel_nativemenu.h"

using namespace keltest;

namespace {

// count_popup has no argument for test state, so the count and the scripted answer live here. The
// count runs on from test to test: a test that reads it sets it to 0 first.
long g_popups = 0;
t_atom_long g_answer = 0;
long count_popup(t_jm*, void*, long, long, long) {
    ++g_popups;
    return g_answer;
}

// ASSERT_NE returns from load only, so SetUp carries on even after JSON that does not parse. The
// dictionary is this function's to free once the interface has read it.
void load(const char* json) {
    t_dictionary* d = dictionary_fromjson(json);
    ASSERT_NE(d, nullptr);
    jmenu_interface_fromdictionary(d);
    object_free(d);
}

class Toolbars : public ::testing::Test {
protected:
    void SetUp() override {
        jmenu_init();
        t_jm_toolkit_hooks h{};
        h.popup = count_popup;
        jm_settoolkithooks(&h);
        target = recorder_new(0);
        // Commands name their target by symbol, so the recorder must be bound to it before a click
        // or a status question. It then keeps what it is sent in messages and replies with answer.
        gensym("tb_target")->s_thing = &target->ob;
        // The order of tb_bar's commands fixes the index the tests pass to item(): 0 tb_save, 1
        // tb_menu, 2 tb_ctl, 3 tb_nothing, 4 tb_nopop. tb_save is both a command and a control,
        // tb_nothing is defined nowhere, and tb_ctl's enabler names a command that a test makes
        // later.
        load(R"({"commands": [{"message": "tb_save", "label": "Save", "target": "tb_target"},
                              {"message": "tb_other", "label": "Other", "target": "tb_target", "flags": 16},
                              {"message": "tb_list", "label": "List", "enummsg": "x", "enumtarget": "tb_nobody"}],
                 "menus": [{"id": "tb_menu", "label": "Menu", "defaultcommand": "tb_save", "commands": ["tb_other", "tb_save"]},
                           {"id": "tb_nopop", "label": "NoPop", "flags": 8, "commands": ["tb_list"]}],
                 "controls": [{"id": "tb_ctl", "classname": "toolbarsearchbar", "label": "Find", "enabler": "tb_later"},
                              {"id": "tb_save", "classname": "shadowed", "label": "Shadow"}],
                 "toolbars": [{"id": "tb_bar", "commands": ["tb_save", "tb_menu", "tb_ctl", "tb_nothing", "tb_nopop"]}]})");
        bar = jtoolbar_lookup(gensym("tb_bar"));
        ASSERT_NE(bar, nullptr);
    }
    void TearDown() override {
        // Unbind before freeing: the symbol outlives the recorder and would keep a pointer to
        // freed memory.
        gensym("tb_target")->s_thing = nullptr;
        recorder_free(target);
    }
    t_jtoolbaritem* item(long i) { return (t_jtoolbaritem*)linklist_getindex(bar->items, i); }
    Recorder* target = nullptr;
    t_jtoolbar* bar = nullptr;
};

TEST_F(Toolbars, ItemsResolveAndReportNamesAndLabels) {
    struct Row {
        const char* name;
        long kind;
        const char* getname;
        const char* label;
    } rows[] = {
        {"tb_save", JTOOLBARITEM_COMMAND, "tb_save", "Save"},   // a command wins over a control of that name
        {"tb_menu", JTOOLBARITEM_MENU, "tb_save", "Menu"},      // a menu reports its default command's name
        {"tb_ctl", JTOOLBARITEM_CONTROL, "tb_ctl", "Find"},
        {"tb_nothing", JTOOLBARITEM_UNRESOLVED, "tb_nothing", ""},
    };
    // i walks the bar in step with rows, so rows must keep the bar's order. The fifth item,
    // tb_nopop, has no row and is only counted below.
    long i = 0;
    for (const Row& r : rows) {
        t_jtoolbaritem* it = item(i++);
        EXPECT_EQ(it->name, gensym(r.name));
        EXPECT_EQ(it->kind, r.kind) << r.name;
        t_symbol* s = nullptr;
        object_method(it, gensym("getname"), &s);
        EXPECT_EQ(s, gensym(r.getname)) << r.name;
        object_method(it, gensym("getlabel"), &s);
        EXPECT_EQ(s, gensym(r.label)) << r.name;
        EXPECT_EQ(object_attr_getsym(it, gensym("dragrole")), gensym("object"));
    }
    EXPECT_EQ(item(1)->command, jcommand_lookup(gensym("tb_save")));
    int n = 0;
    jtoolbar_funall(bar, [](t_jtoolbaritem*, void* arg) { ++*(int*)arg; }, &n);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(jtoolbar_appendcommand(bar, gensym("tb_other")), 0);
    EXPECT_EQ(linklist_getsize(bar->items), 6);
}

TEST_F(Toolbars, ClicksDeliverPopUpOrComplain) {
    // A plain click on a menu item delivers the menu's default command.
    EXPECT_EQ(jtoolbaritem_processclick(item(1), nullptr, nullptr, 0, 0, 0), 0);
    // This is an ASSERT since back() on an empty vector is undefined. rfind from position 0 tests
    // for a prefix: it gives 0 when the message starts with tb_save, whatever follows.
    ASSERT_EQ(target->messages->size(), 1u);
    EXPECT_EQ(target->messages->back().rfind("tb_save", 0), 0u);
    // A menu click pops it up.
    g_popups = 0;
    jtoolbaritem_processclick(item(1), nullptr, nullptr, 1, 5, 6);
    EXPECT_EQ(g_popups, 1);
    // A flag-8 menu is rebuilt on a menu click but not shown.
    jtoolbaritem_processclick(item(4), nullptr, nullptr, 1, 5, 6);
    EXPECT_EQ(g_popups, 1);
    PostCapture posts;
    EXPECT_EQ(jtoolbaritem_processclick(item(3), nullptr, nullptr, 0, 0, 0), -1);
    EXPECT_TRUE(posts.contains("click, but no command object!"));
    // Still the one message from the first click: the pop-up was answered with 0, which picks
    // nothing, and the unresolved item has no command to send.
    EXPECT_EQ(target->messages->size(), 1u);
}

TEST_F(Toolbars, StatusComesFromTheCommandOrTheControlsEnabler) {
    // -5 marks an output that was not written; the recorder's answers here are 0, 1 and -1.
    long checked = -5, enabled = -5;
    target->answer = 0;
    jtoolbaritem_getstatus(item(0), nullptr, &checked, &enabled);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(checked, 0);
    target->answer = -1;   // "-1" leaves the enabled output as it was
    enabled = 7;
    jtoolbaritem_getstatus(item(0), nullptr, nullptr, &enabled);
    EXPECT_EQ(enabled, 7);
    // The control's enabler names no command yet: no status, and the table is asked again.
    checked = enabled = -5;
    jtoolbaritem_getstatus(item(2), nullptr, &checked, &enabled);
    EXPECT_EQ(checked, -5);
    EXPECT_EQ(enabled, -5);
    EXPECT_EQ(item(2)->control->enablercommand, nullptr);
    // Made only now, so the same item can be asked before and after. The failed lookup left
    // enablercommand null, so the next call looks again, finds the command and keeps it in the
    // control.
    jcommand_new(gensym("tb_later"), gensym("Later"), gensym("tb_target"), nullptr, nullptr, nullptr, nullptr, nullptr,
                 16, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    target->answer = 1;
    jtoolbaritem_getstatus(item(2), nullptr, &checked, &enabled);
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(item(2)->control->enablercommand, jcommand_lookup(gensym("tb_later")));
    checked = enabled = -5;
    jtoolbaritem_getstatus(item(3), nullptr, &checked, &enabled);
    EXPECT_EQ(checked, -5);
}

TEST_F(Toolbars, GroupsAndControlsMadeInCode) {
    t_jtoolbargroup* g = jtoolbargroup_new(gensym("tb_group"), gensym("tb_bar"), nullptr, gensym("tb_left"), nullptr);
    ASSERT_EQ(jtoolbargroup_lookup(gensym("tb_group")), g);
    EXPECT_EQ(g->lefttoolbar, gensym("tb_left"));
    EXPECT_EQ(g->toptoolbar, nullptr);
    t_jcontrol* c = jcontrol_new(gensym("tb_made"), gensym("L"), gensym("cls"), nullptr, nullptr, nullptr, 120, 80, 0.5, 0,
                                 2, nullptr, nullptr, 3);
    ASSERT_EQ(jcontrol_lookup(gensym("tb_made")), c);
    // The call gives neither an update message nor a target, so these two are the defaults.
    EXPECT_EQ(c->updatemessage, gensym("update"));
    EXPECT_EQ(c->target, gensym("owner"));
    EXPECT_EQ(c->length, 120);
    EXPECT_DOUBLE_EQ(c->max, 2);
    EXPECT_EQ(jtoolbargroup_new(gensym(""), nullptr, nullptr, nullptr, nullptr), nullptr);
}

} // namespace
