// The project view's demonstration model: its sample rows, drops, drags and menus.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "ui/widgets/projectview/kel_pvfakedata.h"
#include "tests/projects/project_files.h"
#include "tests/support/post_capture.h"
#include "patcher/kel_jdrag.h"

namespace fs = std::filesystem;
using namespace projtest;

namespace {

// What the fixture reads back for one item: the text the model gave and its flag number. The tests
// meet 0, 2 and 5 there: a dropped row carries 2, a row given a local revision carries 5.
struct Row {
    std::string name;
    long flags;
};

// Each test gets a new model and a new folder, so rows removed or dropped in one test do not reach
// the next. The helpers talk to the model by messages alone, which puts its message names and
// argument order under test too.
class DemoModel : public ::testing::Test {
protected:
    t_object* m = nullptr;
    // Built with the fixture, before SetUp makes the model, so it is in place for whatever the
    // model posts during a test.
    keltest::PostCapture posts;
    std::string dir;

    // The static's initializer runs once per process, so repeating the suite does not set up the
    // kernel or add the formats again.
    static void SetUpTestSuite() {
        static bool once = [] {
            keltest::xdg_tree("pv-fakedata-test");
            kptest::init();
            path_init();
            fileformat_init();
            // These two kinds give the drop test one file that "MEDIA" takes and one it refuses.
            fileformat_add(gensym(".wav"), gensym("WAVE"), 0, nullptr, gensym("audiofile"));
            fileformat_add(gensym(".png"), gensym("PNG "), 0, nullptr, gensym("imagefile"));
            jdrag_initclass();
            return true;
        }();
        (void)once;
    }
    void SetUp() override {
        dir = fresh_dir();
        m = pv_fakedata_new(nullptr);
        ASSERT_NE(m, nullptr);
    }
    void TearDown() override {
        object_free(m);
        fs::remove_all(dir);
    }
    // The other messages want this reference, not the category's number.
    void* cat(long i) { return object_method(m, gensym("getcategoryreference"), (void*)(intptr_t)i); }
    std::vector<Row> rows(long c) {
        std::vector<Row> out;
        long n = (long)(intptr_t)object_method(m, gensym("getnumitemsforcategory"), cat(c));
        for (long i = 0; i < n; ++i) {
            const char* name = nullptr;
            const char* kind = nullptr;
            // A flag the model leaves unwritten shows as -1, which no expected value equals; a
            // name left null becomes "".
            long flags = -1;
            object_method(m, gensym("getitemincategory"), cat(c), (void*)(intptr_t)i, &name, &kind, &flags);
            out.push_back({name ? name : "", flags});
        }
        return out;
    }
    std::vector<std::string> menu(long c, long i) {
        long n = 0;
        t_symbol** list = nullptr;
        object_method(m, gensym("getcontextualmenu"), cat(c), (void*)(intptr_t)i, &n, &list);
        std::vector<std::string> out;
        for (long k = 0; k < n; ++k) out.push_back(list[k]->s_name);
        // The array is the caller's to free. The names were copied into strings above, so the
        // result does not depend on it.
        if (list) sysmem_freeptr(list);
        return out;
    }
    t_atom file(const char* name) {
        // The files all hold the same "x", so only the name can tell a sound from an image.
        write(dir + "/" + name, "x");
        t_atom a;
        atom_setsym(&a, gensym((dir + "/" + name).c_str()));
        return a;
    }
};

TEST_F(DemoModel, FifteenRowsUnderFourHeaders) {
    EXPECT_EQ((long)(intptr_t)object_method(m, gensym("getnumcategories")), 4);
    const char* headers[4] = {"PATCHERS", "MEDIA", "CODE", "SETTINGS"};
    long total = 0;
    for (long c = 0; c < 4; ++c) {
        t_symbol* title = nullptr;
        object_method(m, gensym("getcategoryheadername"), cat(c), &title);
        EXPECT_STREQ(title ? title->s_name : "", headers[c]);
        total += (long)rows(c).size();
    }
    // 3 + 4 + 5 + 3 rows, in header order.
    EXPECT_EQ(total, 15);
    // Only these are explicit; only these are bold and upright.
    struct Case {
        long c, i;
        const char* name;
        long flags;
    } cases[] = {{0, 0, "toplevel.kelpat", 0}, {0, 1, "subpatcher1.kelpat", 5}, {0, 2, "utility.kelpat", 2},
                 {1, 0, "scream.aiff", 2},     {1, 1, "bball.mov", 0},          {2, 2, "argon.js", 5},
                 {2, 3, "grub.js", 5},         {3, 2, "Preview Image", 0}};
    for (const Case& k : cases) {
        auto r = rows(k.c);
        // Stops the test before the indexing below could run past a category that came back short.
        ASSERT_LT(k.i, (long)r.size());
        EXPECT_EQ(r[(size_t)k.i].name, k.name);
        EXPECT_EQ(r[(size_t)k.i].flags, k.flags) << k.name;
    }
    // A reference that is none of the four counts as the first.
    EXPECT_EQ(object_method(m, gensym("getnumitemsforcategory"), gensym("nosuch")), (void*)3);
    // Index 3 is one past the last of those three rows, so the name stays null. The null kind and
    // flags show that a caller may leave out results it does not want.
    const char* name = nullptr;
    object_method(m, gensym("getitemincategory"), cat(0), (void*)3, &name, nullptr, nullptr);
    EXPECT_EQ(name, nullptr);
}

TEST_F(DemoModel, DroppedFilesGoAboveEachOther) {
    t_atom two[2] = {file("one.wav"), file("two.wav")};
    EXPECT_EQ((long)(intptr_t)object_method(m, gensym("candropfiles"), cat(1), (void*)1, (void*)2, two), 1);
    // Dropped on row 1, each file goes in at index 2: one.wav lands there, then two.wav takes the
    // place and pushes it to 3. The four rows become six.
    EXPECT_EQ((long)(intptr_t)object_method(m, gensym("dropfiles"), cat(1), (void*)1, (void*)2, two), 1);
    auto r = rows(1);
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[2].name, "two.wav");
    EXPECT_EQ(r[3].name, "one.wav");
    EXPECT_EQ(r[2].flags, 2);   // dropped rows are explicit
    t_atom image = file("pic.png");
    EXPECT_EQ((long)(intptr_t)object_method(m, gensym("candropfiles"), cat(1), (void*)0, (void*)1, &image), 0);
    // An empty drop is accepted, even with no list to read.
    EXPECT_EQ((long)(intptr_t)object_method(m, gensym("candropfiles"), cat(1), (void*)0, (void*)0, nullptr), 1);
}

TEST_F(DemoModel, MenusDragsAndPosts) {
    EXPECT_EQ(menu(2, 0), (std::vector<std::string>{"Open", "-", "Remove From Project", "Create Local Revision"}));
    // The choice is an index into the list above with the "-" counted, so 3 is "Create Local
    // Revision". It sets the row's flags to 5, and the same entry then offers the way back.
    object_method(m, gensym("contextualmenuresult"), cat(2), (void*)0, (void*)3);
    EXPECT_EQ(rows(2)[0].flags, 5);
    EXPECT_EQ(menu(2, 0)[3], "Use Global Revision");
    EXPECT_EQ(menu(3, 0), (std::vector<std::string>{"Open", "-", "Remove From Project"}));
    // Here index 2 is "Remove From Project", which takes the three rows to two.
    object_method(m, gensym("contextualmenuresult"), cat(3), (void*)0, (void*)2);
    EXPECT_EQ(rows(3).size(), 2u);
    object_method(m, gensym("contextualmenuresult"), cat(0), (void*)1, (void*)0);
    object_method(m, gensym("categoryitemdoubleclicked"), cat(1), (void*)2);
    EXPECT_TRUE(posts.contains("opening the item subpatcher1.kelpat"));
    EXPECT_TRUE(posts.contains("double-click on MEDIA item index 2"));

    t_symbol* name = nullptr;
    t_symbol* kind = nullptr;
    // A "SETTINGS" row declines to be dragged by answering 0; a "CODE" row answers 1 and fills in
    // its name and kind.
    EXPECT_EQ((long)(intptr_t)object_method(m, gensym("getdragdescription"), cat(3), (void*)0, &name, &kind), 0);
    EXPECT_EQ((long)(intptr_t)object_method(m, gensym("getdragdescription"), cat(2), (void*)1, &name, &kind), 1);
    EXPECT_STREQ(name->s_name, "celery.js");
    EXPECT_STREQ(kind->s_name, "javascript");
}

} // namespace
