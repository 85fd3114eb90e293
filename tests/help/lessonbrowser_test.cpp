// The lesson browser without a display: the harvest of a lessons folder and its
// subfolders in the lesson order, lessons new only until the known lessons are saved,
// the levels' layout (an empty level takes no room), the rows the list box gives, and a
// row painted with its stripe, its cover, the new mark and the play button.
#include "tests/help/docs_support.h"

#include "browser/kel_unibrowser.h"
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

// Symbols are interned: equal text gives the same pointer. That is why the tests can compare
// titles, file names and message names with a plain pointer comparison.
t_symbol* sym(const char* s) { return gensym(s); }

// Builds one lesson file's text. The arguments go in as they are, without JSON escaping, so a
// quote in a title would break the file. `extra` lands straight after the estimated time and so
// has to begin with its own comma, as in `,"topics":["midi"]`. snprintf cuts text longer than the
// buffer, and a cut file would no longer parse.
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
    // Only the folder is resolved below, never the icon's own name, so a missing icon has to be
    // turned away here; otherwise the answer would be a success with a path that does not hold it.
    if (!std::filesystem::exists(d + "/" + name)) return false;
    return path_frompathname(d.c_str(), path, file) == 0;
}

// Gives each test a temporary folder of its own with four readable lessons, one of them in a
// subfolder, beside a broken lesson and a text file. The harvested lessons and the preferences
// live outside the fixture and last for the whole process, so both ends of a test clear the
// lessons and the start also clears the known ones.
class LessonBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        env();
        lessonbrowser_initclass();
        simpleprefs_init();
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kel-lessonbrowser-XXXXXX";
        dir = mkdtemp(tmpl);
        std::filesystem::create_directories(dir + "/lessons/more");
        // Each stream is a temporary that closes at the end of its statement, so the file is
        // complete on disk before any harvest. "Two" is written before "One" and "First" last, so
        // the order of creation cannot pass for the lesson order.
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
        // The stream stays open until SetUp returns; the flush puts the whole picture on disk now.
        // JUCE appends to a file that already exists, which cannot happen in a folder just made.
        out.flush();
        // A test that saves the known lessons leaves this entry in the shared preferences. Without
        // the removal the lessons of later tests, which have the same ids, would not count as new.
        if (t_dictionary* prefs = simpleprefs_dictionary()) dictionary_deleteentry(prefs, sym("knownlessons"));
        lessonbrowser_cleanup();
    }
    void TearDown() override {
        lessonbrowser_cleanup();
        // With an error code remove_all reports a failure instead of throwing, so a folder that
        // cannot be removed does not fail the test.
        std::error_code e;
        std::filesystem::remove_all(dir, e);
    }
    short folder(const std::string& d) {
        short id = 0;
        char file[MAX_PATH_CHARS];
        path_frompathname(d.c_str(), &id, file);
        return id;
    }
    // Copies the lesson pointers out and frees only the list; the lessons themselves live on and
    // are read by the tests afterwards. The pointers hold until lessonbrowser_cleanup, which
    // spares just a lesson with a working patcher, so a test that cleans up has to harvest again.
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
    // An ASSERT, because the loop below indexes four entries. The sequences -1, 1, 2 and 3 give
    // First, One, Two, Deep. Deep has both the highest number and the highest level, so this data
    // does not tell which of the two puts it last.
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
    // The saved dictionary is keyed by the lesson's id, "deep", and not by its title, "Deep"; each
    // known id holds the value 1.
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

// Getting Started: the first lesson in order is shown (the one without a sequence here),
// no other; with no lesson at all nothing is shown.
TEST_F(LessonBrowser, OpeningTheFirstShowsTheFirstLessonInOrderOrNothingWithoutLessons) {
    EXPECT_EQ(lessonbrowser_openfirst(), 0) << "no lessons folder in this run";
    lessonbrowser_cleanup();
    std::vector<t_lesson*> v = harvest();
    ASSERT_EQ(v.size(), 4u);
    // The lessons' start patcher, found beside them.
    std::ofstream(dir + "/lessons/none.kelpat") << R"({"patcher":{"rect":[0,0,300,200],"boxes":[],"lines":[]}})";
    // The harvest above counted four lessons while none.kelpat did not exist yet, so a lesson is
    // listed without its start patcher; the file is written for the opening alone.
    EXPECT_EQ(lessonbrowser_openfirst(), 1);
    for (t_lesson* l : v) EXPECT_EQ(l->workpatcher != nullptr, l == v[0]) << l->title->s_name;
    ASSERT_NE(v[0]->workpatcher, nullptr);
    EXPECT_EQ(object_attr_getsym(v[0]->workpatcher, sym("lesson")), v[0]->filename);
    // Freeing the working copy clears the lesson's pointer to it. TearDown's cleanup then finds no
    // open lesson, which it would otherwise leave alive.
    object_free(v[0]->workpatcher);
    EXPECT_EQ(v[0]->workpatcher, nullptr) << "the lesson is closed with its working copy";
}

namespace {
// A file that cannot be opened reads as empty text, the same as a page without links, so the
// caller asserts that the page exists first.
std::string file_text(const std::filesystem::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
// The lesson files that the pages' "kel:openlesson/" links name, in the order they stand.
std::vector<std::string> lesson_links(const std::string& page) {
    std::vector<std::string> out;
    const std::string lead = "kel:openlesson/";
    for (size_t at = page.find(lead); at != std::string::npos; at = page.find(lead, at + 1)) {
        size_t from = at + lead.size();
        // Takes the text from behind the lead up to the closing quote:
        // `"kel:openlesson/two.kellesson"` gives `two.kellesson`. Without a closing quote the
        // length becomes huge and substr stops at the end of the page.
        out.push_back(page.substr(from, page.find('"', from) - from));
    }
    return out;
}
} // namespace

// The lessons Kel ships: one series numbered from 1, each with steps, its start patcher
// beside it and every page it names; the last page of each links to the next lesson
// of the series, and the last lesson's to none.
TEST_F(LessonBrowser, TheShippedLessonsAreOneSeriesWithTheirPatchersPagesAndLinks) {
    const std::string shipped = std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/resources/lessons";
    t_linklist* l = lessonbrowser_findlessons_in({folder(shipped)});
    std::vector<t_lesson*> v;
    for (long i = 0; i < (long)linklist_getsize(l); ++i) v.push_back((t_lesson*)linklist_getindex(l, i));
    object_free(l);
    ASSERT_GE(v.size(), 4u);
    for (size_t i = 0; i < v.size(); ++i) {
        t_lesson* x = v[i];
        const std::string name = x->title->s_name;
        // Position and number have to agree, which rules out gaps and duplicates at once:
        // sequences 1, 2, 2 would fail at the third lesson, where 3 is expected.
        EXPECT_EQ(x->sequence, (long)i + 1) << name;
        EXPECT_EQ(x->level, 0) << name;
        EXPECT_FALSE(x->hasmovie) << name;
        EXPECT_GT(x->estimatedtime, 0) << name;
        EXPECT_STRNE(x->description, "") << name;
        ASSERT_GT(x->stepcount, 0) << name;
        EXPECT_TRUE(std::filesystem::is_regular_file(shipped + "/" + x->startpatcher->s_name)) << name;
        std::filesystem::path pages = std::filesystem::path(shipped) / x->htmlfolder->s_name;
        EXPECT_TRUE(std::filesystem::is_regular_file(pages / x->htmlintro->s_name)) << name;
        std::vector<std::string> links;
        for (long s = 0; s < x->stepcount; ++s) {
            const t_lessonstep& st = x->steps[s];
            EXPECT_STRNE(st.description, "") << name << " step " << s + 1;
            EXPECT_STRNE(st.comment, "") << name << " step " << s + 1;
            ASSERT_TRUE(std::filesystem::is_regular_file(pages / st.name->s_name)) << name << " step " << s + 1;
            std::vector<std::string> here = lesson_links(file_text(pages / st.name->s_name));
            if (s + 1 < x->stepcount) {
                EXPECT_TRUE(here.empty()) << name << " step " << s + 1 << " links away early";
            }
            // Links of every step are gathered, not just the last one's, so the count below also
            // catches a page with a second link. The ASSERT on that count protects `links[0]`.
            links.insert(links.end(), here.begin(), here.end());
        }
        if (i + 1 < v.size()) {
            ASSERT_EQ(links.size(), 1u) << name;
            EXPECT_EQ(shipped + "/" + links[0], shipped + "/" + v[i + 1]->filename->s_name) << name;
        } else {
            EXPECT_TRUE(links.empty()) << name << " is the last lesson";
        }
    }
}

TEST_F(LessonBrowser, LevelsWithoutLessonsTakeNoRoomAndRowsDescribeTheirLessons) {
    // The returned pointers are not needed. The harvest fills the shared set of lessons that the
    // browser reads when it is made, so it has to come first.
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
    // Each level that is shown takes 46: the first header is at 6, the hidden middle one adds
    // nothing, and the third stands at 6 + 46 = 52. The list follows the two shown levels at 6 +
    // 92 + 24 = 122.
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
    // Row numbers count from 0, so 1 is "One", behind "First". The number travels as a
    // pointer-sized value because object_method passes its arguments as pointers; the other
    // arguments are filled by the call.
    ASSERT_TRUE(object_method(list, sym("getitem"), (void*)(intptr_t)1, &cover, &title, &desc, &status, &date, &state, &isnew));
    EXPECT_EQ(title, sym("One"));
    // The row joins the lesson's description and its estimated time: "About One" and 5 give this
    // text.
    EXPECT_STREQ(desc, "About One (5 minutes)");
    EXPECT_EQ(status, sym("Not Started"));
    EXPECT_STREQ(date, "");
    EXPECT_EQ(state, 0);
    EXPECT_NE(cover, nullptr) << "the cover beside the lesson";
    // Four rows are numbered 0 to 3, so 4 is the first number past the end and the call answers
    // false.
    EXPECT_FALSE(object_method(list, sym("getitem"), (void*)(intptr_t)4, &cover, &title, &desc, &status, &date, &state, &isnew));
    long st = 0;
    // The arguments are the level and the position within it: level 2, position 0 is "Deep". The
    // empty level 1 gives the same 1 below, so this answer does not prove that a lesson is there.
    object_method(b, sym("getstate"), (void*)(intptr_t)2, (void*)(intptr_t)0, &st);
    EXPECT_EQ(st, 1);
    object_method(b, sym("getstate"), (void*)(intptr_t)1, (void*)(intptr_t)0, &st);
    EXPECT_EQ(st, 1) << "no lesson there";
    long handled = 0;
    EXPECT_EQ((long)(intptr_t)object_method(b, sym("updatecommand"), sym("searchlessons"), &handled), 1);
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
    // The locator is a process-wide setting. It has to be in place while the rows are painted, and
    // it is taken out again so that later tests do not find their icons through it.
    kelgfx::setFileLocator(icons);
    // The last argument is the row under the mouse: -1 for none here, and 1 below, so that the
    // second row is painted as hovered and gets its play button.
    juce::Image even = lessonlist_paintrow(list, 0, W, H, -1);
    juce::Image odd = lessonlist_paintrow(list, 1, W, H, 1);
    kelgfx::setFileLocator(nullptr);
    // The stripe names count the other way round from the rows: row 0 has the row2 colour and row
    // 1 the row1 colour. The sampled point lies near the bottom edge, clear of the cover on the
    // right.
    EXPECT_TRUE(viewtest::near(even.getPixelAt(150, 95), jcolor_named("lessonbrowser_row2_background"), 4));
    EXPECT_TRUE(viewtest::near(odd.getPixelAt(150, 95), jcolor_named("lessonbrowser_row1_background"), 4));
    EXPECT_TRUE(viewtest::near(even.getPixelAt(W - 65, 50), juce::Colours::red, 10)) << "the cover fills the right";
    // The hovered row's play button: light over the cover, a dark triangle in it.
    juce::Colour ring = odd.getPixelAt(W - 87 + 22, 25 + 8);
    EXPECT_GT(ring.getBrightness(), 0.6f);
    // Both samples lie in the same column, x = 335: y = 33 hits the light part of the button near
    // its top, y = 48 the triangle in its middle.
    EXPECT_LT(odd.getPixelAt(W - 65, 48).getBrightness(), 0.5f);
    // The new mark at the left: red where the new lesson's row has it, the stripe otherwise.
    int red = 0;
    // Scans 28 by 20 pixels, 560 in all, and asks for more than 20 red ones, so the mark's exact
    // shape and its soft edges do not matter. The lesson is new because SetUp removed the known
    // ones.
    for (int x = 5; x < 33; ++x)
        for (int y = 10; y < 30; ++y) red += even.getPixelAt(x, y).getRed() > 180 && even.getPixelAt(x, y).getGreen() < 80;
    EXPECT_GT(red, 20);
    object_free(b);
}


// Records the lessons the headmaster is told about (a lesson started or finished).
struct t_told {
    // The object header has to be the first member, since the kernel handles the whole struct
    // through a t_object pointer.
    t_object ob;
    // Borrowed from the test, which has to keep the vector alive until the listener is detached. A
    // plain pointer also needs no constructor, and object_alloc runs none.
    std::vector<t_lesson*>* lessons;
};
void* told_notify(t_told* x, t_symbol*, t_symbol* msg, void*, void* data) {
    // The headmaster may send other messages too; only a status change that carries a lesson is
    // recorded.
    if (msg == gensym("lesson_status_changed") && data) x->lessons->push_back((t_lesson*)data);
    return nullptr;
}
// Registers its class on the first call only, then attaches a new listener to the headmaster under
// the same name space the class was registered in. The caller detaches it before freeing it, or
// the headmaster would go on notifying a freed object.
t_told* listen_to_headmaster(std::vector<t_lesson*>* into) {
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("lessonbrowsertesttold", nullptr, nullptr, sizeof(t_told), nullptr, 0);
        class_addmethod(c, (method)told_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    auto* x = (t_told*)object_alloc(c);
    x->lessons = into;
    object_attach_byptr_register(x, lesson_getheadmaster(), gensym("nobox"));
    return x;
}

TEST_F(LessonBrowser, SearchingTheLessonsOpensTheFileBrowserWindowOnTheLessonsCategory) {
    unibrowser_initclass();
    t_object* b = lessonbrowser_new(nullptr);
    ASSERT_NE(b, nullptr);
    // No window may be open beforehand, or the first one found after the message would not prove
    // that the search opened it.
    ASSERT_EQ(unibrowser_nth(0), nullptr);
    object_method(b, sym("searchlessons"));
    t_object* w = unibrowser_nth(0);
    ASSERT_NE(w, nullptr) << "a file browser window";
    t_symbol* url = unibrowser_getcurrenturl(w);
    ASSERT_NE(url, nullptr);
    // `%3A` is an encoded colon, so the search in the address is `categories:lessons`.
    EXPECT_NE(std::string(url->s_name).find("#store/search/categories%3Alessons"), std::string::npos) << url->s_name;
    object_free(w);
    object_free(b);
}

using MouseFn = void (*)(t_object*, t_object*, t_pt, long);
// Fetches the method and calls it with its real signature, because a point of two doubles passed
// by value does not fit object_method's pointer arguments. The point is relative to the bar. The
// ASSERT leaves only this helper; the calling test runs on.
void mouse(t_object* box, const char* what, t_object* view, double x, double y) {
    auto fn = (MouseFn)zgetfn(box, gensym(what));
    ASSERT_NE(fn, nullptr) << what;
    fn(box, view, t_pt{x, y}, 0);
}

TEST_F(LessonBrowser, ALevelBarHasARectanglePerLessonAndAClickOnOneStartsThatLesson) {
    harvest();
    t_object* b = lessonbrowser_new(nullptr);
    t_object* view = (t_object*)object_method(b, sym("makepatcherview"), nullptr);
    ASSERT_NE(view, nullptr);
    t_object* bar0 = lessonbrowser_levelbar(b, 0);
    ASSERT_TRUE(bar0 && lessonbrowser_levelbar(b, 1) && lessonbrowser_levelbar(b, 2));
    EXPECT_EQ(jbox_get_hidden((t_jbox*)lessonbrowser_levelbar(b, 1)), 1) << "a level without lessons has no bar";
    EXPECT_EQ(jbox_get_hidden((t_jbox*)bar0), 0);
    t_rect r{};
    jbox_get_patching_rect((t_jbox*)bar0, &r);
    EXPECT_EQ(r.x, 20);
    EXPECT_EQ(r.y, 6 + 27);
    EXPECT_EQ(r.height, 16);
    t_rect r2{};
    jbox_get_patching_rect((t_jbox*)lessonbrowser_levelbar(b, 2), &r2);
    EXPECT_EQ(r2.y, 52 + 27) << "below the next shown level's header";
    t_object* o = jbox_get_object((t_jbox*)bar0);
    long n = 0;
    object_method(o, sym("getcount"), &n);
    EXPECT_EQ(n, 3) << "First, One and Two";
    // Where the mouse is over the bar: rectangles 16 wide every 21, gaps between.
    struct Case {
        double x, y;
        long over;
    } cases[] = {{2, 8, 0}, {15.5, 8, 0}, {18, 8, -1}, {21, 8, 1}, {46, 2, 2}, {60, 8, -1}, {25, 17, -1}, {25, -1, -1}};
    // Rectangle i covers 21 * i up to 21 * i + 16. So 15.5 is still in the first, 18 is in the
    // gap, 21 begins the second, 46 lies in the third (42 to 58) and 60 is past it. The heights 17
    // and -1 miss the bar, which is 16 high.
    for (const Case& c : cases) {
        mouse(o, "mousemove", view, c.x, c.y);
        EXPECT_EQ(object_attr_getlong(o, sym("mouseover")), c.over) << c.x << "," << c.y;
    }
    // A click in a gap starts nothing; a click on the second rectangle starts "One".
    std::vector<t_lesson*> started;
    t_told* told = listen_to_headmaster(&started);
    mouse(o, "mousedown", view, 18, 8);
    EXPECT_TRUE(started.empty());
    // The last move above left the bar with no rectangle under the mouse, so the click has to work
    // out its lesson from its own point: 25 is 4 into the second rectangle. The start is reported
    // although this test never writes the lessons' start patcher.
    mouse(o, "mousedown", view, 25, 8);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]->title, sym("One"));
    // Detached before it is freed, and while `started` still exists, so no late message reaches
    // either of them.
    object_detach_byptr(told, lesson_getheadmaster());
    object_free(told);
    object_free(b);
}

TEST_F(LessonBrowser, TheTopicMenuListsAllAndEachTopicAndFiltersTheList) {
    // Overwrites three of SetUp's files before the harvest reads them. "First" keeps no topic, so
    // only "All" can list it.
    std::ofstream(dir + "/lessons/one.kellesson") << lesson_json("One", "one", 1, "intro", R"(,"topics":["synthesis"])");
    std::ofstream(dir + "/lessons/two.kellesson") << lesson_json("Two", "two", 2, "intro", R"(,"topics":["midi"])");
    std::ofstream(dir + "/lessons/more/deep.kellesson")
        << lesson_json("Deep", "deep", 3, "advanced", R"(,"topics":["synthesis","midi"])");
    harvest();
    t_object* b = lessonbrowser_new(nullptr);
    ASSERT_NE(object_method(b, sym("makepatcherview"), nullptr), nullptr);
    t_object* menubox = lessonbrowser_topicmenu(b);
    ASSERT_NE(menubox, nullptr);
    EXPECT_EQ(jbox_get_hidden((t_jbox*)menubox), 0);
    t_rect rm{}, rl{};
    jbox_get_patching_rect((t_jbox*)menubox, &rm);
    jbox_get_patching_rect((t_jbox*)lessonbrowser_listbox(b), &rl);
    EXPECT_EQ(rm.x, 110);
    EXPECT_EQ(rm.y, 6 + 46 * 2 + 23);
    // With the menu shown the list starts 64 below the last level, at 162, instead of the 24 used
    // when no lesson has a topic.
    EXPECT_EQ(rl.y, 6 + 46 * 2 + 64) << "the list below the topic menu";
    t_object* menu = jbox_get_object((t_jbox*)menubox);
    t_object* list = lessonbrowser_listbox(b);
    long n = 0;
    object_method(menu, sym("getcount"), &n);
    EXPECT_EQ(n, 3) << "All, midi, synthesis";
    EXPECT_EQ(object_attr_getsym(menu, sym("activename")), sym("All"));
    struct Case {
        long item;
        const char* active;
        long rows;
    } cases[] = {{2, "synthesis", 2}, {1, "midi", 2}, {0, "All", 4}, {7, "All", 4}};
    // "Deep" has both topics, so synthesis gives One and Deep, midi gives Two and Deep, and All
    // gives the four lessons. Item 7 does not exist and leaves All active; as All was already
    // chosen, this does not tell keeping the choice from falling back to All.
    for (const Case& c : cases) {
        object_method(menu, sym("choose"), (void*)(intptr_t)c.item);
        EXPECT_EQ(object_attr_getsym(menu, sym("activename")), sym(c.active)) << c.item;
        object_method(list, sym("getitemcount"), &n);
        EXPECT_EQ(n, c.rows) << c.active;
    }
    // The chosen topic stays through a refresh (the menu is filled again).
    object_method(menu, sym("choose"), (void*)(intptr_t)2);
    object_method(b, sym("refresh"));
    EXPECT_EQ(object_attr_getsym(menu, sym("activename")), sym("synthesis"));
    // The menu's name alone would not show that the filter is still applied, so the rows are
    // counted again too.
    object_method(list, sym("getitemcount"), &n);
    EXPECT_EQ(n, 2);
    object_free(b);
}

TEST_F(LessonBrowser, WithoutTopicsTheTopicMenuIsHidden) {
    harvest();
    t_object* b = lessonbrowser_new(nullptr);
    ASSERT_NE(object_method(b, sym("makepatcherview"), nullptr), nullptr);
    ASSERT_NE(lessonbrowser_topicmenu(b), nullptr);
    // The menu's box exists even without topics. Its hidden flag, not a null pointer, tells
    // whether it is in use.
    EXPECT_EQ(jbox_get_hidden((t_jbox*)lessonbrowser_topicmenu(b)), 1);
    object_free(b);
}

TEST_F(LessonBrowser, TheBubbleShowsWhileTheMouseIsOverALessonOfABar) {
    if (!juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()) GTEST_SKIP() << "the bubble needs a display";
    harvest();
    t_object* b = lessonbrowser_new(nullptr);
    t_object* view = (t_object*)object_method(b, sym("makepatcherview"), nullptr);
    t_object* o = jbox_get_object((t_jbox*)lessonbrowser_levelbar(b, 0));
    EXPECT_FALSE(lessonbrowser_bubbleshowing(b));
    mouse(o, "mousemove", view, 25, 8);
    EXPECT_TRUE(lessonbrowser_bubbleshowing(b));
    mouse(o, "mousemove", view, 18, 8);
    EXPECT_FALSE(lessonbrowser_bubbleshowing(b)) << "a gap removes it";
    mouse(o, "mousemove", view, 46, 8);
    EXPECT_TRUE(lessonbrowser_bubbleshowing(b));
    // The point 0, 0 would lie in the first rectangle, so the bubble has to go because of the
    // leave message itself and not because of the position.
    mouse(o, "mouseleave", view, 0, 0);
    EXPECT_FALSE(lessonbrowser_bubbleshowing(b));
    object_free(b);
}

} // namespace
