// The lyst bundle as the application meets it: found, loaded once, its classes made by
// name; a bundle that cannot bind leaves a placeholder; a patcher file using lyst runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/kel_attr.h"
#include "patcher/patcher_impl.h"
#include "tests/app/run_kel.h"
#include "tests/externals/lyst/lyst_fixture.h"
#include "tests/support/post_capture.h"

namespace {

using lysttest::LystTest;

const char* const kModes[] = {"group", "join",   "iter",  "len",   "reg",    "rev",     "rot",   "scramble",
                              "sect",  "slice",  "union", "ecils", "sub",    "nth",     "mth",   "lookup",
                              "queue", "stack",  "sort",  "sum",   "median", "stream",  "unique", "lace",
                              "delace", "change", "compare", "thin", "filter", "swap", "indexmap"};

std::string fixture(const char* name) {
    const char* root = std::getenv("KEL_TEST_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/externals/lyst/fixtures/" + name;
}

bool any_contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

TEST_F(LystTest, TheFirstBoxLoadsTheBundleOnceAndEveryClassCanBeMade) {
    if (class_getifloaded(gensym("box"), gensym("lyst")))
        GTEST_SKIP() << "another test of this process loaded the bundle first";
    long entries = kel_loader_entrycount();
    keltest::PostCapture posts;
    {
        objtest::Box first("lyst rev");
        ASSERT_TRUE(first.ok());
    }
    EXPECT_EQ(kel_loader_entrycount(), entries + 1);
    EXPECT_EQ(classname_isexternal(gensym("lyst")), 1);
    for (const char* m : kModes) {
        std::string name = std::string("lyst.") + m;
        objtest::Box b(name.c_str());
        EXPECT_TRUE(b.ok()) << name;
        EXPECT_EQ(b.inlets(), 2) << name;
        EXPECT_EQ(b.outlets(), 2) << name;
        EXPECT_EQ(classname_isexternal(gensym(name.c_str())), 1) << name;
        char file[NAMETAB_TEXT_MAX];
        nametab_filename(file, gensym(name.c_str()));
        EXPECT_STREQ(file, "lyst") << name;
    }
    EXPECT_EQ(kel_loader_entrycount(), entries + 1) << "ext_main ran more than once";
    EXPECT_TRUE(posts.texts(POST_KIND_ERROR).empty());
}

// The init file tells the loader which bundle holds each dotted name.
TEST_F(LystTest, TheInitFileMapsEveryDottedNameToTheBundle) {
    std::ifstream in(lysttest::build_dir() + "/init/lyst-objectmappings.txt");
    ASSERT_TRUE(in.good());
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::vector<std::string> expect;
    for (const char* m : kModes) expect.push_back(std::string("kel objectfile lyst.") + m + " lyst lyst;");
    EXPECT_EQ(lines, expect);
}

TEST_F(LystTest, ABundleThatCannotBindPostsAnErrorAndItsBoxIsAPlaceholder) {
    keltest::PostCapture posts;
    EXPECT_NE(external_load("testext_unresolved", 0, gensym("testext_unresolved")), 0);
    EXPECT_TRUE(any_contains(posts.texts(POST_KIND_ERROR), "kel_function_nobody_exports")) << "errors name the symbol";
    EXPECT_EQ(class_getifloaded(gensym("box"), gensym("testext_unresolved")), nullptr);

    posts.clear();
    t_jpatcher* p = jpatcher_load(fixture("lyst_chain.kelpat").c_str(), 0);
    ASSERT_NE(p, nullptr);
    std::vector<std::string> empty;   // boxes holding the placeholder object, by their text
    long boxes = 0;
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) {
        ++boxes;
        t_object* o = jbox_get_object(b);
        if (!o || object_classname(o) == gensym("jbogus") || kelpatch::jbox_is_placeholder(b)) {
            t_symbol* text = jbox_get_text(b);
            empty.push_back(text ? text->s_name : "?");
        }
    }
    EXPECT_EQ(boxes, 7);
    EXPECT_EQ(empty, std::vector<std::string>{"testext_unresolved"});
    EXPECT_TRUE(any_contains(posts.texts(POST_KIND_ERROR), "testext_unresolved: no such object"));
    object_free(p);
}

// Printed lines as the console shows them: "name: text".
std::vector<std::string> printed(const keltest::PostCapture& posts) {
    std::vector<std::string> r;
    for (const auto& l : posts.lines()) {
        if (!l.object || object_classname(l.object) != gensym("print")) continue;
        t_symbol* name = nullptr;
        object_method(l.object, gensym("postname"), &name);
        r.push_back(std::string(name ? name->s_name : "print") + ": " + l.text);
    }
    return r;
}

TEST_F(LystTest, APatcherFileUsingLystPrintsItsLists) {
    keltest::PostCapture posts;
    t_jpatcher* p = jpatcher_load(fixture("lyst_chain.kelpat").c_str(), 0);
    ASSERT_NE(p, nullptr);
    jpatcher_loadbang(p);
    // sort sends its positions (right) before the sorted list, which lyst.rev turns round
    EXPECT_EQ(printed(posts), (std::vector<std::string>{"positions: 1 2 0", "reversed: 3 2 1"}));
    object_free(p);
}

// A fresh application: [lyst.rev] is the file's first box and no lyst was made before,
// so only the init file's mapping can lead the loader to the bundle. (In the tests above
// the fixture reads the same init file.)
TEST(LystRun, AFreshHeadlessRunLoadsTheBundleForADottedNameAndPrints) {
    std::string kel = kelapptest::kel_path();
    if (access(kel.c_str(), X_OK) != 0) GTEST_SKIP() << "no application in this build";
    kelapptest::Outcome r = kelapptest::run_kel({"--headless", fixture("lyst_chain.kelpat")});
    EXPECT_EQ(r.out, "positions: 1 2 0\nreversed: 3 2 1\n") << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> errors = kelapptest::console_errors(r);
    // The one box whose bundle cannot bind says so and stays a placeholder; nothing else fails.
    ASSERT_FALSE(errors.empty());
    for (const std::string& e : errors) EXPECT_NE(e.find("testext_unresolved"), std::string::npos) << e;
}

} // namespace
