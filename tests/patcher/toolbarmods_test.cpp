// A patcher's own toolbar changes: excluding and including items moves them between its two
// lists, the lists save with the patcher when not empty and come back on loading.
#include "patcher_env.h"

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

using namespace kptest;

namespace {

class ToolbarMods : public ::testing::Test {
protected:
    void SetUp() override { init(); }
    void TearDown() override {
        for (t_jpatcher* p : made) object_free(p);
    }
    // A patcher kept until the test ends.
    t_jpatcher* load(const std::string& text) {
        t_jpatcher* p = load_string(text);
        if (p) made.push_back(p);
        return p;
    }
    std::vector<t_jpatcher*> made;
};

t_symbol* sym(const char* s) { return gensym(s); }

// "-a" excludes a, "+a" includes a.
void apply(t_jpatcher* p, const std::vector<std::string>& steps) {
    for (const std::string& s : steps)
        object_method(p, sym(s[0] == '-' ? "excludetoolbaritem" : "includetoolbaritem"), gensym(s.c_str() + 1));
}

} // namespace

TEST_F(ToolbarMods, ExcludingAndIncludingAreMirrorImages) {
    struct Case {
        std::vector<std::string> steps;
        std::vector<const char*> excluded, added;
    };
    const Case cases[] = {
        {{"-save"}, {"save"}, {}},
        {{"+audiomute"}, {}, {"audiomute"}},
        // Undoing either brings the item back to its default, in neither list.
        {{"-save", "+save"}, {}, {}},
        {{"+audiomute", "-audiomute"}, {}, {}},
        // Twice is once.
        {{"-save", "-save", "+save"}, {}, {}},
        {{"-save", "-open", "+audiomute"}, {"save", "open"}, {"audiomute"}},
        // A name that is empty changes nothing.
        {{"-", "+"}, {}, {}},
    };
    const char* all[] = {"save", "open", "audiomute", ""};
    for (const Case& c : cases) {
        t_jpatcher* p = load(R"({"patcher":{"rect":[0,0,200,100],"boxes":[],"lines":[]}})");
        ASSERT_NE(p, nullptr);
        apply(p, c.steps);
        for (const char* name : all) {
            bool ex = std::find_if(c.excluded.begin(), c.excluded.end(), [&](const char* e) { return !strcmp(e, name); }) != c.excluded.end();
            bool ad = std::find_if(c.added.begin(), c.added.end(), [&](const char* e) { return !strcmp(e, name); }) != c.added.end();
            EXPECT_EQ(jpatcher_toolbaritem_excluded(p, sym(name)), ex ? 1 : 0) << c.steps.size() << " steps, " << name;
            EXPECT_EQ(jpatcher_toolbaritem_added(p, sym(name)), ad ? 1 : 0) << c.steps.size() << " steps, " << name;
        }
    }
}

TEST_F(ToolbarMods, TheListsSaveWhenNotEmptyAndLoadBack) {
    t_jpatcher* p = load(R"({"patcher":{"rect":[0,0,200,100],"boxes":[],"lines":[]}})");
    ASSERT_NE(p, nullptr);
    std::string plain = save_text(p);
    EXPECT_EQ(plain.find("toolbarexclusions"), std::string::npos);
    EXPECT_EQ(plain.find("toolbaradditions"), std::string::npos);

    apply(p, {"-save", "-open", "+audiomute"});
    std::string text = save_text(p);
    EXPECT_NE(text.find("\"toolbarexclusions\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"toolbaradditions\""), std::string::npos) << text;
    t_jpatcher* back = load(text);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(jpatcher_toolbaritem_excluded(back, sym("save")));
    EXPECT_TRUE(jpatcher_toolbaritem_excluded(back, sym("open")));
    EXPECT_TRUE(jpatcher_toolbaritem_added(back, sym("audiomute")));
    EXPECT_FALSE(jpatcher_toolbaritem_excluded(back, sym("audiomute")));
    // Saved again, each list is written once and holds each name once.
    std::string again = save_text(back);
    EXPECT_EQ(again, text);
    // One item is still a list.
    apply(back, {"+open"});
    std::string one = save_text(back);
    EXPECT_TRUE(std::regex_search(one, std::regex(R"("toolbarexclusions"\s*:\s*\[\s*"save"\s*\])"))) << one;
    EXPECT_TRUE(std::regex_search(one, std::regex(R"("toolbaradditions"\s*:\s*\[\s*"audiomute"\s*\])"))) << one;
    t_jpatcher* single = load(one);
    ASSERT_NE(single, nullptr);
    EXPECT_TRUE(jpatcher_toolbaritem_excluded(single, sym("save")));
    EXPECT_EQ(save_text(single), one);
    apply(back, {"-open"});
    EXPECT_EQ(again.find("\"toolbarexclusions\""), again.rfind("\"toolbarexclusions\""));
    // Including an item loaded as excluded takes it off the list the file will hold.
    apply(back, {"+save", "+open", "-audiomute"});
    std::string cleared = save_text(back);
    EXPECT_EQ(cleared.find("toolbarexclusions"), std::string::npos) << cleared;
    EXPECT_EQ(cleared.find("toolbaradditions"), std::string::npos) << cleared;
}

TEST_F(ToolbarMods, ADictionarysChangesAreAppendedOnceAndOtherEntriesIgnored) {
    t_jpatcher* p = load(R"({"patcher":{"rect":[0,0,200,100],"boxes":[],"lines":[]}})");
    ASSERT_NE(p, nullptr);
    apply(p, {"-save"});
    // A template gives its "patcher" dictionary; numbers and empty names are no items.
    t_dictionary* d = dictionary_fromjson(
        R"({"patcher":{"toolbarexclusions":["save","open",3,""],"toolbaradditions":["audiomute"]}})");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(jpatcher_toolbarmods_fromdictionary(p, d), 0);
    object_free(d);
    EXPECT_TRUE(jpatcher_toolbaritem_excluded(p, sym("open")));
    EXPECT_TRUE(jpatcher_toolbaritem_added(p, sym("audiomute")));
    apply(p, {"+save"});
    EXPECT_FALSE(jpatcher_toolbaritem_excluded(p, sym("save"))) << "save was listed twice";
    EXPECT_EQ(jpatcher_toolbarmods_fromdictionary(p, nullptr), -1);
}
