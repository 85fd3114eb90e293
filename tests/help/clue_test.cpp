// The clue window: texts written before it exists appear when it opens, clearing keeps the
// user colour, the clue file's lookups (unknown class, unknown message, no headline, a
// replaced class), the rectangle preference's lower bound, the start-up preference when
// the window hides (while quitting and not), and the shipped clue file against the pairs
// Kel looks up.
#include "tests/help/docs_support.h"

#include "help/kel_clue.h"
#include "kernel/kel_attr.h"
#include "prefs/kel_prefs.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

char s_quitting = 0;
t_kel_err quitting_get(t_object*, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    atom_alloc_array(1, ac, av, &alloc);
    *ac = 1;
    atom_setlong(*av, s_quitting);
    return KEL_ERR_NONE;
}

std::string sym_attr(t_object* o, const char* name) {
    t_symbol* s = object_attr_getsym(o, gensym(name));
    return s ? s->s_name : "?";
}

t_jrgba bgcolor(t_object* patcher) {
    t_jrgba c{};
    object_attr_getjrgba(patcher, gensym("locked_bgcolor"), &c);
    return c;
}

short folder_of(const std::string& dir) {
    short path = 0;
    char name[4096];
    std::snprintf(name, sizeof name, "%s", dir.c_str());
    path_frompathname(name, &path, nullptr);
    return path;
}

class Clue : public viewtest::CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        t_object* app = viewtest::app_standin();
        if (!class_attr_get(object_class(app), gensym("quitting")))
            class_addattr(object_class(app), attribute_new("quitting", gensym("char"), 0, (method)quitting_get, nullptr));
        s_quitting = 0;
        jclue_initclass();
    }
    void TearDown() override {
        jclue_shutdown();
        jclue_writetext(0, "", "");
        CanvasTest::TearDown();
    }
    // Writes a clue file into the temporary folder and reads it.
    void read(const std::string& json) {
        std::string dir = juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName().toStdString();
        std::ofstream(dir + "/clue_test.json") << json;
        ASSERT_EQ(jclue_readfile("clue_test.json", folder_of(dir)), 0);
    }
    // Hands the deferred attaching to the view its turn.
    void settle() { sched_dequeue(); }
    static t_jrgba user_bg() { return {1.0, 0.890196, 0.654902, 1.0}; }
};

TEST_F(Clue, TextWrittenBeforeTheWindowExistsShowsWhenItOpens) {
    ASSERT_EQ(jclue_instance(), nullptr);
    jclue_writetext(1, "my box", "adds one");
    jclue_show();
    t_object* x = jclue_instance();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(sym_attr(x, "headline"), "my box");
    EXPECT_EQ(sym_attr(x, "text"), "adds one");
    EXPECT_NEAR(bgcolor(jclue_getpatcher()).blue, user_bg().blue, 1e-4) << "with the user's background";
    EXPECT_EQ(g_clue_startupwind, 1) << "shown: it opens at the next start";
    jclue_writetext(0, "another", "text");
    EXPECT_EQ(jpatcher_get_dirty((t_jpatcher*)jclue_getpatcher()), 0) << "nothing to save at quit";
    t_atom a;
    atom_setsym(&a, gensym("other"));
    EXPECT_NE(object_attr_setvalueof(x, gensym("text"), 1, &a), KEL_ERR_NONE) << "the shown text is read-only";
    EXPECT_EQ(sym_attr(x, "text"), "text");
}

TEST_F(Clue, ClearingAfterAUserTextKeepsTheUserColour) {
    jclue_show();
    t_object* x = jclue_instance();
    ASSERT_NE(x, nullptr);
    jclue_writetext(0, "Kel", "a system text");
    t_jrgba system = bgcolor(jclue_getpatcher());
    jclue_writetext(1, "annotation", "by a person");
    t_jrgba user = bgcolor(jclue_getpatcher());
    EXPECT_NE(system.green, user.green) << "user texts have their own background";
    jclue_clear();
    EXPECT_EQ(sym_attr(x, "headline"), "");
    EXPECT_EQ(sym_attr(x, "text"), "");
    EXPECT_EQ(bgcolor(jclue_getpatcher()).green, user.green);
    EXPECT_EQ(jclue_lastisuser(), 1);
}

TEST_F(Clue, LookupsAnswerByClassAndMessage) {
    read(R"({"clues":[
        {"class":"cl_a","elements":[{"id":"one","head":"One","text":"the first"},{"id":"nohead","text":"body only"},
                                    {"head":"no id"}, 7]},
        {"elements":[{"id":"lost","text":"no class"}]},
        {"class":"cl_b","elements":[{"id":"old","text":"replaced"}]},
        {"class":"cl_b","elements":[{"id":"new","text":"kept"}]}]})");
    struct Case {
        const char *cls, *msg;
        long result;   // -1, 0, or 1 for found
        const char *head, *text;
    };
    const Case cases[] = {
        {"cl_a", "one", 1, "One", "the first"},  {"cl_a", "nohead", 1, "", "body only"},
        {"cl_a", "missing", 0, nullptr, nullptr}, {"cl_none", "one", -1, nullptr, nullptr},
        {"cl_b", "old", 0, nullptr, nullptr},     {"cl_b", "new", 1, "", "kept"},
    };
    for (const Case& c : cases) {
        char* head = nullptr;
        char* text = nullptr;
        long r = jclue_getmessage(c.cls, c.msg, &head, &text);
        if (c.result == 1) {
            EXPECT_NE(r, 0) << c.cls << " " << c.msg;
            EXPECT_GT(r, 0) << c.cls << " " << c.msg;
            ASSERT_NE(head, nullptr);
            EXPECT_STREQ(head, c.head);
            EXPECT_STREQ(text, c.text);
        } else {
            EXPECT_EQ(r, c.result) << c.cls << " " << c.msg;
            EXPECT_EQ(head, nullptr) << "untouched";
        }
    }
    // Writing by message shows a found pair and leaves the texts alone otherwise.
    jclue_writetext(0, "before", "unchanged");
    jclue_writemessage("cl_a", "missing");
    EXPECT_STREQ(jclue_lasttext(), "unchanged");
    jclue_writemessage("cl_a", "one");
    EXPECT_STREQ(jclue_lastheadline(), "One");
    EXPECT_STREQ(jclue_lasttext(), "the first");
}

TEST_F(Clue, TheRectanglePreferenceKeepsAtLeastFiftyPixels) {
    struct Case {
        double w, h, wantw, wanth;
    };
    for (const Case& c : {Case{10, 300, 50, 300}, Case{140, 20, 140, 50}, Case{50, 50, 50, 50}}) {
        t_atom r[4];
        atom_setfloat(r, 30), atom_setfloat(r + 1, 40), atom_setfloat(r + 2, c.w), atom_setfloat(r + 3, c.h);
        ASSERT_EQ(preferences_setatoms("cluewindow_rect", 4, r), KEL_ERR_NONE);
        double rect[4];
        jclue_getrect(rect);
        EXPECT_EQ(rect[0], 30);
        EXPECT_EQ(rect[2], c.wantw);
        EXPECT_EQ(rect[3], c.wanth);
    }
}

TEST_F(Clue, HidingWhileQuittingKeepsItForTheNextStart) {
    for (char quitting : {1, 0}) {
        jclue_show();
        settle();
        t_object* view = jpatcher_getnthview((t_jpatcher*)jclue_getpatcher(), 0);
        ASSERT_NE(view, nullptr) << "the window listens to its view once shown";
        ASSERT_EQ(g_clue_startupwind, 1);
        s_quitting = quitting;
        object_attr_setchar(view, gensym("visible"), 0);
        EXPECT_EQ(g_clue_startupwind, quitting) << (quitting ? "open at quit: reopens" : "closed by hand: stays closed");
        s_quitting = 0;
    }
}

// The text starts below the headline's last line: a headline too long for the narrow window
// wraps and pushes the text down, a short one gives the room back.
TEST_F(Clue, TheTextStartsBelowAHeadlineThatWraps) {
    t_atom r[4];
    atom_setfloat(r, 200), atom_setfloat(r + 1, 200), atom_setfloat(r + 2, 140), atom_setfloat(r + 3, 300);
    ASSERT_EQ(preferences_setatoms("cluewindow_rect", 4, r), KEL_ERR_NONE);   // the window's first size
    jclue_show();
    settle();
    auto text_top = [] {
        for (t_jbox* b = jpatcher_get_firstobject((t_jpatcher*)jclue_getpatcher()); b; b = jbox_get_nextobject(b)) {
            const char* t = nullptr;
            if (t_object* field = jbox_get_textfield(b)) t = (const char*)object_method(field, gensym("getptr"));
            if (t && std::string(t) == "the text") {
                t_rect r{};
                jbox_get_patching_rect(b, &r);
                return r.y;
            }
        }
        return -1.0;
    };
    struct Case {
        const char* headline;
        bool wraps;
    };
    double one_line = -1;
    for (const Case& c : {Case{"Short", false}, Case{"A headline of many words that cannot fit on one line", true},
                          Case{"", false}, Case{"Short", false}}) {
        SCOPED_TRACE(c.headline);
        jclue_writetext(0, c.headline, "the text");
        double top = text_top();
        ASSERT_GT(top, 0);
        if (one_line < 0) one_line = top;
        if (c.wraps) EXPECT_GE(top, one_line + 12) << "the text under the headline's lines";
        else EXPECT_EQ(top, one_line);
    }
}

TEST_F(Clue, TheStartupPreferenceOpensTheWindow) {
    ASSERT_EQ(preferences_setlong("cluewindow_startup", 1), KEL_ERR_NONE);
    EXPECT_EQ(g_clue_startupwind, 1);
    jclue_startup();
    settle();
    EXPECT_NE(jclue_instance(), nullptr);
    ASSERT_EQ(preferences_setlong("cluewindow_startup", 0), KEL_ERR_NONE);
    jclue_shutdown();
    jclue_startup();
    settle();
    EXPECT_EQ(jclue_instance(), nullptr);
}

// Every pair Kel looks up by name has its clue in the shipped file.
TEST_F(Clue, TheShippedFileHasEveryPairKelLooksUp) {
    std::string root = KEL_TEST_SOURCE_DIR_VALUE;
    ASSERT_EQ(jclue_readfile("kelclues.json", folder_of(root + "/resources/interfaces")), 0);
    std::set<std::pair<std::string, std::string>> pairs;
    for (const char* column : {"number", "action", "classname", "patchername", "value", "count", "history"})
        pairs.insert({"tapwindow", column});
    for (const char* m : {"inspectorbutton", "allowmodwarning", "growbox"}) pairs.insert({"jpatcher", m});
    // A watched cord's badge, one message per kind of watchpoint, and the count button.
    for (const char* m : {"monitor", "print", "monitor_break", "break_enabled", "break_disabled", "disabled"})
        pairs.insert({"patchline_badge", m});
    pairs.insert({"objectpalette", "protobutton"});
    // The toolbar's command buttons show their command's clue.
    t_dictionary* d = nullptr;
    ASSERT_EQ(dictionary_read("kelinterface.json", folder_of(root + "/resources/interfaces"), &d), KEL_ERR_NONE);
    juce::var iface = juce::JSON::parse(juce::File(root + "/resources/interfaces/kelinterface.json"));
    object_free(d);
    juce::StringArray commands;
    for (auto& c : *iface["interface"]["commands"].getArray()) commands.add(c["message"].toString());
    for (auto& bar : *iface["interface"]["toolbars"].getArray())
        for (auto& item : *bar["commands"].getArray())
            if (commands.contains(item.toString())) pairs.insert({"commands", item.toString().toStdString()});
    pairs.insert({"commands", "watchpoints"});
    ASSERT_GT(pairs.size(), 12u);
    for (auto& [cls, msg] : pairs) {
        char *head = nullptr, *text = nullptr;
        EXPECT_GT(jclue_getmessage(cls.c_str(), msg.c_str(), &head, &text), 0) << cls << " " << msg;
        if (text) {
            EXPECT_STRNE(text, "") << cls << " " << msg;
        }
    }
}

// "allowmod" on a patcher from a folder warns with the clue only when its file is of the
// old format (its file name kept apart from the one it would save to); a patcher without a
// window of its own says so in the console.
TEST_F(Clue, EditingAnOldFormatAbstractionWarnsWithTheClue) {
    read("{\"clues\":[{\"class\":\"jpatcher\",\"elements\":[{\"id\":\"allowmodwarning\",\"head\":\"Old\","
         "\"text\":\"Not saved back.\"}]}]}");
    static std::vector<std::string> posted;
    posted.clear();
    t_post_sink before_sink = kel_set_post_sink([](t_object*, long, long, const char* text) { posted.push_back(text ? text : ""); });
    auto warnings = [] { return (long)std::count(posted.begin(), posted.end(), std::string("Not saved back.")); };
    struct Case {
        short path;
        char legacy;
        long warnings;
    } cases[] = {{-1, 1, 1}, {-1, 0, 0}, {0, 1, 0}};
    for (const Case& c : cases) {
        show("{\"patcher\":{\"boxes\":[],\"lines\":[]}}");
        long before = warnings();
        patcher->path = c.path;
        patcher->legacy_loaded = c.legacy;
        jpatcher_allowmod(patcher);
        EXPECT_EQ(warnings() - before, c.warnings) << c.path << " " << int(c.legacy);
        patcher->path = 0;
        patcher->legacy_loaded = 0;
    }
    kel_set_post_sink(before_sink);
}

} // namespace

namespace {

// Headless, Kel's own clue texts wait with the interface definition: the first question
// reads them. A fresh process, since the clue class is set up once in a process.
TEST(ClueHeadless, KelCluesWaitingAreReadAtTheFirstQuestion) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            viewtest::view_env();
            path_setapppath_posix(KEL_TEST_SOURCE_DIR_VALUE);
            interface_ondemand(1);
            interface_init();
            jclue_initclass();
            // Setting up the clue class asks for no theme colour.
            int failed = interface_definitionread() != 0 ? 2 : 0;
            char* head = nullptr;
            char* text = nullptr;
            if (!failed && jclue_getmessage("filepreferenceswindow", "slot", &head, &text) <= 0) failed = 3;
            if (!failed && (!head || std::string(head) != "#")) failed = 4;
            if (!failed && (!text || std::string(text).find("Slots 1 to 4") == std::string::npos)) failed = 5;
            std::exit(failed);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
