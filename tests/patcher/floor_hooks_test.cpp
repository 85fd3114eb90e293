// The patcher without the floors built on it: with every hook of its table empty, as in
// a build that has none of those floors, a whole patcher still loads with its
// subpatcher, sends its load bangs, saves, and whatever it would ask of the missing
// floors answers nothing instead of crashing.
#include "tests/patcher/cordwatch_helpers.h"
#include "tests/patcher/patcher_env.h"

#include "files/kel_path.h"
#include "patcher/kel_fileload.h"
#include "patcher/kel_patcher_hooks.h"

#include <gtest/gtest.h>

#include <string>

using namespace kptest;

namespace {

// The table emptied while one lives, then given back.
struct NoUpperFloors {
    NoUpperFloors() : saved(*patcher_hooks()) { *patcher_hooks() = t_patcher_hooks{}; }
    ~NoUpperFloors() { *patcher_hooks() = saved; }
    NoUpperFloors(const NoUpperFloors&) = delete;
    NoUpperFloors& operator=(const NoUpperFloors&) = delete;
    t_patcher_hooks saved;
};

std::string box(const char* id, const char* text, int x) {
    return std::string("{\"box\":{\"kelclass\":\"newobj\",\"id\":\"") + id + "\",\"text\":\"" + text +
           "\",\"patching_rect\":[" + std::to_string(x) + ",20,80,22]}}";
}

// A source wired to a sink through a stored watchpoint, an adder in a subpatcher, a
// comment, and the document keys the upper floors read ("parameters", "snippetinfo").
std::string document() {
    std::string sub = R"({"box":{"kelclass":"newobj","id":"obj-4","text":"p inner","patching_rect":[20,80,60,22],)"
                      R"("patcher":{"boxes":[)" +
                      box("obj-9", "kptest_add 1", 20) + R"(],"lines":[]}}})";
    return R"({"patcher":{"parameters":{},"snippetinfo":{"tags":"t"},"boxes":[)" + box("obj-1", "kptest_src 7", 20) +
           "," + box("obj-2", "kptest_sink a", 120) + "," + sub +
           R"(,{"box":{"kelclass":"comment","id":"obj-5","text":"a note","patching_rect":[200,80,60,20]}}],)"
           R"("lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0],"watchpoint_id":3,"watchpoint_flags":1}}]}})";
}

TEST(PatcherWithoutUpperFloors, APatcherLoadsRunsAndSaves) {
    init();
    NoUpperFloors none;
    received().clear();
    t_jpatcher* p = load_string(document());
    ASSERT_NE(p, nullptr);
    // Without snapshots the load bang runs and nothing is restored after it.
    jpatcher_loadbang(p);
    EXPECT_EQ(received(), std::vector<std::string>{"a:7"}) << "the load bang goes through the cord";
    t_jpatchline* l = cord_to(p, "obj-2");
    ASSERT_NE(l, nullptr);
    // No console: the stored watchpoint is not made, and none can be.
    EXPECT_EQ(jpatchline_get_wiretap(l), nullptr);
    EXPECT_EQ(info(l), std::make_pair(0L, 0L));
    EXPECT_EQ(jpatchline_addwiretap(l, 4, 1), -1);
    EXPECT_NE(jpatcher_getboxfromid(p, gensym("obj-4")), nullptr);
    std::string saved = save_text(p);
    for (const char* key : {"\"boxes\"", "\"lines\"", "kptest_src 7", "p inner", "kptest_add 1", "\"snippetinfo\""})
        EXPECT_NE(saved.find(key), std::string::npos) << key << " in " << saved;
    EXPECT_EQ(saved.find("watchpoint_id"), std::string::npos) << saved;
    object_free((t_object*)p);
}

// What the patcher asks of the floors above it, each answered by nothing.
TEST(PatcherWithoutUpperFloors, EveryQuestionToAMissingFloorAnswersNothing) {
    init();
    NoUpperFloors none;
    t_jpatcher* p = load_string(document());
    ASSERT_NE(p, nullptr);
    t_jbox* src = jpatcher_getboxfromid(p, gensym("obj-1"));
    ASSERT_NE(src, nullptr);
    const struct {
        const char* message;
        void* answer;
    } cases[] = {
        {"getdependencylist", nullptr},   // the projects' computed list
        {"gethub", nullptr},              // the parameters' hub
        {"getsnapshotlist", nullptr},     // no snapshot list was made
    };
    for (const auto& c : cases) EXPECT_EQ(object_method(p, gensym(c.message)), c.answer) << c.message;
    EXPECT_EQ(object_method(p, gensym("getoverriddenprototype"), gensym("newobj")), nullptr);
    EXPECT_EQ(object_method(p, gensym("getsnippetinfo"), nullptr, nullptr, (void*)0, nullptr), nullptr);
    t_symbol* title = (t_symbol*)object_method(p, gensym("inspector_title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(std::string(title->s_name), std::string(jpatcher_get_name(p)->s_name) + " inspector");
    // Messages that reach the projects, the browser and the windows do nothing.
    for (const char* what : {"dumpall", "build", "cleardependencylist"}) {
        t_atom a;
        atom_setsym(&a, gensym(what));
        object_method_typed(p, gensym("dependency"), 1, &a, nullptr);
    }
    object_method(p, gensym("resolveconflicts"));
    object_method(p, gensym("showproject"));
    // No parameters and no menu to show: the box's context menu has no items.
    EXPECT_EQ(object_method(src, gensym("boxcontextmenu"), nullptr), nullptr);
    // Files of the floors above open as nothing.
    for (const char* file : {"a.kelproj", "a.kelzip", "a.kelpack", "a.kellesson"}) {
        std::string full = temp_dir() + "/" + file;
        write_file(full, "{}");
        char name[MAX_FILENAME_CHARS] = "";
        short folder = 0;
        ASSERT_EQ(path_frompathname(full.c_str(), &folder, name), 0) << full;
        EXPECT_EQ(dropload(name, folder), 0) << file;
    }
    object_free((t_object*)p);
}

} // namespace
