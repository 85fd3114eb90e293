// The lesson browser without a display: the harvest of a lessons folder and its
// subfolders in the lesson order, lessons new only until the known lessons are saved,
// the levels' layout (an empty level takes no room), the rows the list box gives, and a
// row painted with its stripe, its cover, the new mark and the play button.
#include "tests/help/docs_support.h"

#include "help/kel_lesson.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_prefs.h"
#include "ui/widgets/interaction/kel_interaction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace docstest;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

std::string lesson_json(const char* title, const char* id, long seq, const char* level, const char* extra = "") {
    char buf[1024];
    snprintf(buf, sizeof buf,
             R"({"metadata":{"title":"%s","id":"%s","sequence":%ld,"level":"%s","description":"About %s","estimated_time":5%s},
                 "files":{"start_patcher":"none.kelpat","coverimage":"cover.png"}})",
             title, id, seq, level, title, extra);
    return buf;
}

// The interface icons of the source tree, where the application's resources hold them.
bool icons(const char* name, short* path) {
    std::string d = std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/resources/interfaces/icons";
    char file[MAX_PATH_CHARS];
    if (!std::filesystem::exists(d + "/" + name)) return false;
    return path_frompathname(d.c_str(), path, file) == 0;
}

class LessonBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        env();
        lessonbrowser_initclass();
        simpleprefs_init();
        char tmpl[] = "/tmp/kel-lessonbrowser-XXXXXX";
        dir = mkdtemp(tmpl);
        std::filesystem::create_directories(dir + "/lessons/more");
        std::ofstream(dir + "/lessons/two.kellesson") << lesson_json("Two", "two", 2, "intro");
        std::ofstream(dir + "/lessons/one.kellesson") << lesson_json("One", "one", 1, "intro");
        std::ofstream(dir + "/lessons/first.kellesson") << lesson_json("First", "first", -1, "intro");
        std::ofstream(dir + "/lessons/more/deep.kellesson") << lesson_json("Deep", "deep", 3, "advanced");
        std::ofstream(dir + "/lessons/broken.kellesson") << "{nope";
        std::ofstream(dir + "/lessons/notes.txt") << "not a lesson";
        // A 4 × 4 cover beside the lessons.
        juce::Image cover(juce::Image::RGB, 4, 4, true);
        cover.clear(cover.getBounds(), juce::Colours::red);
        juce::FileOutputStream out(juce::File(dir + "/lessons/cover.png"));
        juce::PNGImageFormat().writeImageToStream(cover, out);
        out.flush();
        if (t_dictionary* prefs = simpleprefs_dictionary()) dictionary_deleteentry(prefs, sym("knownlessons"));
        lessonbrowser_cleanup();
    }
    void TearDown() override {
        lessonbrowser_cleanup();
        std::error_code e;
        std::filesystem::remove_all(dir, e);
    }
    short folder(const std::string& d) {
        short id = 0;
        char file[MAX_PATH_CHARS];
        path_frompathname(d.c_str(), &id, file);
        return id;
    }
    std::vector<t_lesson*> harvest() {
        t_linklist* l = lessonbrowser_findlessons_in({folder(dir + "/lessons")});
        std::vector<t_lesson*> v;
        for (long i = 0; i < (long)linklist_getsize(l); ++i) v.push_back((t_lesson*)linklist_getindex(l, i));
        object_free(l);
        return v;
    }
    std::string dir;
};

TEST_F(LessonBrowser, TheHarvestFindsEveryLessonInOrderAndSkipsWhatCannotBeRead) {
    std::vector<t_lesson*> v = harvest();
    ASSERT_EQ(v.size(), 4u);
    const char* want[] = {"First", "One", "Two", "Deep"};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(v[i]->title, sym(want[i])) << i;
}

TEST_F(LessonBrowser, ALessonIsNewOnlyUntilTheKnownLessonsAreSaved) {
    std::vector<t_lesson*> v = harvest();
    for (t_lesson* l : v) EXPECT_TRUE(l->isnew) << l->title->s_name;
    lessonbrowser_saveknownlessons();
    t_object* known = nullptr;
    ASSERT_EQ(dictionary_getdictionary(simpleprefs_dictionary(), sym("knownlessons"), &known), KEL_ERR_NONE);
    t_atom_long one = 0;
    EXPECT_EQ(dictionary_getlong((t_dictionary*)known, sym("deep"), &one), KEL_ERR_NONE);
    EXPECT_EQ(one, 1);
    // The next run: the same lessons are no longer new; a lesson added since is.
    lessonbrowser_cleanup();
    std::ofstream(dir + "/lessons/later.kellesson") << lesson_json("Later", "later", 9, "intro");
    v = harvest();
    ASSERT_EQ(v.size(), 5u);
    for (t_lesson* l : v) EXPECT_EQ(l->isnew != 0, l->identifier == sym("later")) << l->title->s_name;
}

TEST_F(LessonBrowser, AnOpenLessonOutlivesTheNextHarvest) {
    std::vector<t_lesson*> v = harvest();
    ASSERT_FALSE(v.empty());
    t_lesson* open = v[0];
    open->workpatcher = lesson_getheadmaster();   // anything that stands for its working patcher
    lessonbrowser_cleanup();
    EXPECT_TRUE(object_valid(open)) << "the player and the working patcher still point at it";
    EXPECT_EQ(open->title, sym("First"));
    open->workpatcher = nullptr;
    object_free(open);
}

TEST_F(LessonBrowser, LevelsWithoutLessonsTakeNoRoomAndRowsDescribeTheirLessons) {
    harvest();
    t_object* b = lessonbrowser_new(nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(object_method(b, sym("makepatcherview"), nullptr), nullptr);
    t_object* h0 = lessonbrowser_header(b, 0);
    t_object* h1 = lessonbrowser_header(b, 1);
    t_object* h2 = lessonbrowser_header(b, 2);
    ASSERT_TRUE(h0 && h1 && h2);
    t_rect r0{}, r2{}, rl{};
    jbox_get_patching_rect((t_jbox*)h0, &r0);
    jbox_get_patching_rect((t_jbox*)h2, &r2);
    EXPECT_EQ(r0.y, 6);
    EXPECT_EQ(r2.y, 52) << "the intermediate level has no lessons and takes no room";
    EXPECT_EQ(jbox_get_hidden((t_jbox*)h1), 1);
    EXPECT_EQ(jbox_get_hidden((t_jbox*)h0), 0);
    t_object* list = lessonbrowser_listbox(b);
    ASSERT_NE(list, nullptr);
    jbox_get_patching_rect((t_jbox*)list, &rl);
    EXPECT_EQ(rl.y, 6 + 46 * 2 + 24);

    long n = 0;
    object_method(list, sym("getitemcount"), &n);
    EXPECT_EQ(n, 4);
    t_jsurface* cover = nullptr;
    t_symbol *title = nullptr, *status = nullptr;
    const char *desc = nullptr, *date = nullptr;
    long state = -1, isnew = 0;
    ASSERT_TRUE(object_method(list, sym("getitem"), (void*)(intptr_t)1, &cover, &title, &desc, &status, &date, &state, &isnew));
    EXPECT_EQ(title, sym("One"));
    EXPECT_STREQ(desc, "About One (5 minutes)");
    EXPECT_EQ(status, sym("Not Started"));
    EXPECT_STREQ(date, "");
    EXPECT_EQ(state, 0);
    EXPECT_NE(cover, nullptr) << "the cover beside the lesson";
    EXPECT_FALSE(object_method(list, sym("getitem"), (void*)(intptr_t)4, &cover, &title, &desc, &status, &date, &state, &isnew));
    long st = 0;
    object_method(b, sym("getstate"), (void*)(intptr_t)2, (void*)(intptr_t)0, &st);
    EXPECT_EQ(st, 1);
    object_method(b, sym("getstate"), (void*)(intptr_t)1, (void*)(intptr_t)0, &st);
    EXPECT_EQ(st, 1) << "no lesson there";
    // Searching the lessons needs the file browser's window: off until Kel has one.
    long handled = 0;
    EXPECT_EQ((long)(intptr_t)object_method(b, sym("updatecommand"), sym("searchlessons"), &handled), 0);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ((long)(intptr_t)object_method(b, sym("updatecommand"), sym("closesidebar"), &handled), 1);
    object_free(b);
}

TEST_F(LessonBrowser, ARowPaintsItsStripeCoverNewMarkAndPlayButton) {
    harvest();
    t_object* b = lessonbrowser_new(nullptr);
    object_method(b, sym("makepatcherview"), nullptr);
    t_object* list = lessonbrowser_listbox(b);
    ASSERT_NE(list, nullptr);
    const int W = 400, H = 100;
    kelgfx::setFileLocator(icons);
    juce::Image even = lessonlist_paintrow(list, 0, W, H, -1);
    juce::Image odd = lessonlist_paintrow(list, 1, W, H, 1);
    kelgfx::setFileLocator(nullptr);
    EXPECT_TRUE(viewtest::near(even.getPixelAt(150, 95), jcolor_named("lessonbrowser_row2_background"), 4));
    EXPECT_TRUE(viewtest::near(odd.getPixelAt(150, 95), jcolor_named("lessonbrowser_row1_background"), 4));
    EXPECT_TRUE(viewtest::near(even.getPixelAt(W - 65, 50), juce::Colours::red, 10)) << "the cover fills the right";
    // The hovered row's play button: light over the cover, a dark triangle in it.
    juce::Colour ring = odd.getPixelAt(W - 87 + 22, 25 + 8);
    EXPECT_GT(ring.getBrightness(), 0.6f);
    EXPECT_LT(odd.getPixelAt(W - 65, 48).getBrightness(), 0.5f);
    // The new mark at the left: red where the new lesson's row has it, the stripe otherwise.
    int red = 0;
    for (int x = 5; x < 33; ++x)
        for (int y = 10; y < 30; ++y) red += even.getPixelAt(x, y).getRed() > 180 && even.getPixelAt(x, y).getGreen() < 80;
    EXPECT_GT(red, 20);
    object_free(b);
}

} // namespace
