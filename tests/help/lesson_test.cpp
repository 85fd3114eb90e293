// Lessons without a display: the file's times and step stops, levels, the status from the
// calendar, the lesson order, the drawer width, and the player driven through a movie
// double on a manual clock and through web pages: the start prompt, auto-stop, the
// completion recorded once, previous early and late in a step, and the layout.
#include "tests/help/docs_support.h"
#include "tests/patcher/patcher_env.h"

#include "browser/kel_calendar.h"
#include "help/kel_lesson.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_boxtext.h"
#include "sched/kel_qelem.h"
#include "ui/view/kel_patcherview.h"
#include "ui/windows/kel_windows_juce.h"
#include "ui/widgets/controls/kel_svgcolor.h"
#include "patcher/kel_textfield.h"
#include "files/kel_toolfile.h"
#include "patcher/kel_fileload.h"

#include <gtest/gtest.h>

#include <functional>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace docstest;

namespace {

// Checks lesson files, the calendar status and the lesson player by writing small JSON lessons
// into a temporary folder and opening them through the real lesson code. The fixture registers the
// classes, fixes the date and cleans up, and each test adds its own file and, where needed, one
// player beside a patcher view. The movie double is registered as "imovie" and keeps its time,
// length and play state in the g_movie globals, so a test sets g_movie_ms and calls
// lessonwindow_tick to let the player see the new time. Notices from the headmaster are counted by
// a listener that must be detached before it is freed. Where a test frees both, the player goes
// before its lesson, while the view and patcher wait for TearDown.
t_symbol* sym(const char* s) { return gensym(s); }

// ---- a movie double: a clock the test moves by hand ----

struct t_moviedouble {
    // The box must stay the first member: the same pointer is used as a t_object, a t_jbox and a
    // t_moviedouble.
    t_jbox box;
    t_symbol* name;
    long border, autofit;
    double dim[2];
};
t_class* s_movie = nullptr;
// Shared by all instances of the double. SetUp resets the time, the play state and the call log
// but not the duration, so a test that depends on the length sets it before making the player,
// which works out the last step's stop from it.
double g_movie_ms = 0, g_movie_duration = 10000;
bool g_movie_playing = false;
std::vector<std::string> g_movie_calls;

void* movie_new(t_symbol*, long ac, t_atom* av) {
    // The class carries CLASS_FLAG_NEWDICTIONARY, so the creation arguments hold a dictionary.
    // Without one no box is made.
    t_dictionary* d = object_dictionaryarg(ac, av);
    auto* x = (t_moviedouble*)object_alloc(s_movie);
    if (!x || !d || jbox_new(&x->box, 0, ac, av) != KEL_ERR_NONE) return nullptr;
    x->box.object = (t_object*)x;
    // The default size is set before the attributes are processed, so a moviedim in the dictionary
    // can replace it.
    x->dim[0] = 640, x->dim[1] = 480;
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}
void movie_free(t_moviedouble* x) { jbox_free(&x->box); }
void movie_duration(t_moviedouble*, double* d) { *d = g_movie_duration; }
// The position is a fraction of the duration, not milliseconds: 3000 of 12000 is reported as 0.25.
void movie_playstate(t_moviedouble*, long* playing, double* pos) {
    *playing = g_movie_playing;
    *pos = g_movie_ms / g_movie_duration;
}
// Takes a fraction as well, and logs the resulting time in whole milliseconds: two thirds of 12000
// is logged as "pos 8000". Tests read the log to see which command the player sent last.
void movie_pos(t_moviedouble*, double p) {
    g_movie_ms = p * g_movie_duration;
    g_movie_calls.push_back("pos " + std::to_string((long)g_movie_ms));
}
void movie_pause(t_moviedouble*) {
    g_movie_playing = false;
    g_movie_calls.push_back("pause");
}
void movie_resume(t_moviedouble*) {
    g_movie_playing = true;
    g_movie_calls.push_back("resume");
}
void register_movie() {
    // The class lives as long as the process, while SetUp calls this for every test, so only the
    // first call registers it.
    if (s_movie) return;
    t_class* c = class_new("imovie", (method)movie_new, (method)movie_free, sizeof(t_moviedouble), nullptr, A_GIMME, 0);
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    // These two fill in values through pointers, which typed messages cannot carry, hence A_CANT.
    // The other three are ordinary messages.
    class_addmethod(c, (method)movie_duration, "getdurationms", A_CANT, 0);
    class_addmethod(c, (method)movie_playstate, "getplaystate", A_CANT, 0);
    class_addmethod(c, (method)movie_pos, "pos", A_FLOAT, 0);
    class_addmethod(c, (method)movie_pause, "pause", 0);
    class_addmethod(c, (method)movie_resume, "resume", 0);
    class_addattr(c, attr_offset_new("name", sym("symbol"), 0, nullptr, nullptr, offsetof(t_moviedouble, name)));
    class_addattr(c, attr_offset_new("border", sym("long"), 0, nullptr, nullptr, offsetof(t_moviedouble, border)));
    class_addattr(c, attr_offset_new("autofit", sym("long"), 0, nullptr, nullptr, offsetof(t_moviedouble, autofit)));
    class_addattr(c, attr_offset_array_new("moviedim", sym("float64"), 2, 0, nullptr, nullptr, 0, offsetof(t_moviedouble, dim)));
    class_register(sym("box"), c);
    s_movie = c;
}

// ---- a listener counting the headmaster's notices ----

struct t_counter {
    // The object header comes first so that the counter can be attached and notified like any
    // other object.
    t_object ob;
    long changes;
};
t_class* s_counter = nullptr;
void* counter_notify(t_counter* x, t_symbol*, t_symbol* msg, void*, void*) {
    // Other notices, such as those about attributes or freeing, pass without being counted, so
    // changes is exactly the number of recorded status changes.
    if (msg == sym("lesson_status_changed")) x->changes++;
    return nullptr;
}
t_counter* counter() {
    if (!s_counter) {
        s_counter = class_new("lessontestcounter", nullptr, nullptr, sizeof(t_counter), nullptr, 0);
        class_addmethod(s_counter, (method)counter_notify, "notify", A_CANT, 0);
        class_register(sym("nobox"), s_counter);
    }
    auto* c = (t_counter*)object_alloc(s_counter);
    // Registers the counter and attaches it to the headmaster. The caller owns it and must detach
    // it from the headmaster before freeing it, or later notices would go to freed memory.
    object_attach_byptr_register(c, lesson_getheadmaster(), sym("nobox"));
    return c;
}

// A null box, a box without a text field and a field without text all give an empty string, so a
// failed comparison does not tell which of them it was.
std::string text_of(t_object* box) {
    auto* tf = box ? (t_textfield*)jbox_get_textfield((t_jbox*)box) : nullptr;
    const char* t = tf ? textfield_getptr(tf) : nullptr;
    return t ? t : "";
}

class Lesson : public ::testing::Test {
protected:
    // The order counts: the environment and the classes come first, then the recent items, then
    // the calendar, and the date is fixed before the calendar is reloaded.
    void SetUp() override {
        env();
        lesson_initclass();
        lessonwindow_initclass();
        svgcolor_initclass();
        register_movie();
        recent_open();   // the calendar records events once the recent items are read
        calendar_init();
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kel-lesson-test-XXXXXX";
        dir = mkdtemp(tmpl);
        kel::calendar::set_now_for_tests(at(2026, 3, 5));
        kel::calendar::reload_for_tests();
        g_movie_ms = 0, g_movie_playing = false, g_movie_calls.clear();
    }
    void TearDown() override {
        // The view was made from the patcher, so it goes first. Both stay null in tests that never
        // call player_for or fill them in themselves.
        if (owner) object_free(owner);
        if (patcher) object_free(patcher);
        kel::calendar::set_now_for_tests(0);
        // With an error code the removal reports a failure instead of throwing out of TearDown.
        std::error_code e;
        std::filesystem::remove_all(dir, e);
    }
    // The time of day is always noon, so two dates differ only by their days.
    static uint64_t at(int y, int m, int d) {
        t_datetime t{y, m, d, 12, 0, 0, 0};
        return systime_datetoseconds(&t);
    }
    short folder() {
        // path_frompathname splits a path into a folder id and a file name. Only the id is wanted
        // here, as lesson_open takes the name separately.
        short id = 0;
        char file[MAX_PATH_CHARS];
        path_frompathname(dir.c_str(), &id, file);
        return id;
    }
    t_lesson* write_and_open(const std::string& name, const std::string& json) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before lesson_open reads the file. A named stream would still be open at that point.
        std::ofstream(dir + "/" + name) << json;
        return lesson_open(name.c_str(), folder(), 0);
    }
    // A player beside a patcher view, as in the working patcher's window.
    t_object* player_for(t_lesson* l) {
        // The patcher and the view go into the fixture's members for TearDown to free, so call
        // this once per test: a second call would overwrite them. The returned player belongs to
        // the test.
        patcher = kptest::load_string(R"({"patcher":{"rect":[0,0,500,400],"boxes":[],"lines":[]}})", "work");
        owner = kelview::makeView(patcher);
        t_object* p = lessonwindow_new(l, owner);
        for (int i = 0; i < 3; ++i) sched_dequeue();   // its first step display is deferred
        return p;
    }
    std::string label(t_object* player) {
        t_lessonplayerstate s{};
        lessonwindow_state(player, &s);
        return text_of(s.steplabel);
    }
    std::string dir;
    t_jpatcher* patcher = nullptr;
    t_object* owner = nullptr;
};

// The stops are given in both forms: 4000 is milliseconds and "0:08:00" is 8 seconds, so 8000. The
// last step has none and runs to the movie's end, which is 11999 for a movie of 12000.
const char* kMovie = R"({"metadata":{"title":"Movie","level":"advanced"},
 "files":{"start_patcher":"none.kelpat","movie":"m.mov"},
 "steps":[{"start":0,"stop":4000,"comment":"one"},{"start":4000,"stop":"0:08:00","comment":"two"},{"start":8000,"comment":"three"}]})";

// A JSON number is milliseconds, while a string is read as minutes, seconds and hundredths:
// "1:02:50" is 60000 + 2000 + 500 = 62500, and "5" is five minutes, 300000. A string that does not
// start with a number gives 0. The text goes into the JSON as it is, so the quotes in the table
// decide which form is tested.
TEST_F(Lesson, TimesAreMillisecondsOrMinutesSecondsAndHundredths) {
    struct Case {
        const char* text;   // as the file gives it
        double ms;
    } cases[] = {
        {"\"1:02:50\"", 62500}, {"1500", 1500}, {"\"5\"", 300000}, {"\"x1:02\"", 0}, {"2.5", 2.5}, {"\"0:03\"", 3000},
    };
    for (const Case& c : cases) {
        std::string json = std::string(R"({"steps":[{"start":)") + c.text + "}]}";
        t_lesson* l = write_and_open("t.kellesson", json);
        ASSERT_NE(l, nullptr) << c.text;
        ASSERT_EQ(l->stepcount, 1);
        EXPECT_DOUBLE_EQ(l->steps[0].start, c.ms) << c.text;
        object_free(l);
    }
}

// The first step takes its stop from the next start, 3000, and an explicit stop of 5000 is kept
// although the next step starts at 6000. The last stop stays -1 after opening, since the movie's
// length is known only once a player exists.
TEST_F(Lesson, StepsWithoutStopEndAtTheNextStartAndTheLastAtTheMoviesEnd) {
    t_lesson* l = write_and_open("m.kellesson", R"({"files":{"movie":"m.mov"},
        "steps":[{"start":0},{"start":3000,"stop":5000},{"start":6000}]})");
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->stepcount, 3);
    EXPECT_EQ(l->steps[0].stop, 3000);
    EXPECT_EQ(l->steps[1].stop, 5000);
    EXPECT_EQ(l->steps[2].stop, -1);
    EXPECT_EQ(l->hasmovie, 1);
    // Set before the player is made, because making it replaces the -1 in the lesson itself with
    // 10000 - 1.
    g_movie_duration = 10000;
    t_object* p = player_for(l);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(l->steps[2].stop, 9999) << "the player ends the last step a millisecond before the movie";
    object_free(p);
    object_free(l);
}

// An unknown or empty level falls back to 0, the same value as "intro", so the number alone does
// not show that a level was misspelt.
TEST_F(Lesson, LevelsByNameAndDefaultsOfAnEmptyFile) {
    struct Case {
        const char* level;
        long want;
    } cases[] = {{"intro", 0}, {"intermediate", 1}, {"advanced", 2}, {"expert", 0}, {"", 0}};
    for (const Case& c : cases) {
        t_lesson* l = write_and_open("l.kellesson", std::string(R"({"metadata":{"title":"L","level":")") + c.level + "\"}}");
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->level, c.want) << c.level;
        object_free(l);
    }
    // An empty JSON object is still a valid lesson: the text fields are empty rather than null,
    // while the cover image is null.
    t_lesson* l = write_and_open("e.kellesson", "{}");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->stepcount, 0);
    EXPECT_STREQ(l->description, "");
    EXPECT_EQ(l->identifier, sym(""));
    EXPECT_EQ(l->coverimage, nullptr);
    EXPECT_EQ(l->hasmovie, 0);
    object_free(l);
}

TEST_F(Lesson, AnUnreadableFileIsReportedAndGivesNoLesson) {
    std::ofstream(dir + "/bad.kellesson") << "{not json";
    EXPECT_EQ(lesson_open("bad.kellesson", folder(), 0), nullptr);
    EXPECT_EQ(lesson_open("missing.kellesson", folder(), 0), nullptr);
}

// The return value says whether the calendar supplied the answer, and status holds the state
// itself: 0 for no event, 1 for opened, 2 for completed, 3 for open now.
TEST_F(Lesson, StatusComesFromTheCalendarPreferringACompletion) {
    t_lesson* l = write_and_open("s.kellesson", R"({"metadata":{"title":"S"}})");
    ASSERT_NE(l, nullptr);
    long status = -1;
    EXPECT_EQ(lesson_status(l, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    kel::calendar::set_now_for_tests(at(2026, 2, 26));
    lesson_addevent(l, 1);   // completed last week
    kel::calendar::set_now_for_tests(at(2026, 3, 5));
    lesson_addevent(l, 0);   // opened again today
    t_datetime when{};
    // The opening on 5 March is newer, yet the completion on 26 February wins and also supplies
    // the date.
    EXPECT_EQ(lesson_status(l, &when, &status), 1);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(when.day, 26);
    t_lesson* other = write_and_open("o.kellesson", R"({"metadata":{"title":"O"}})");
    lesson_addevent(other, 0);
    EXPECT_EQ(lesson_status(other, nullptr, &status), 1);
    EXPECT_EQ(status, 1);
    // Open now: in progress, whatever the calendar says.
    other->workpatcher = (t_object*)lesson_getheadmaster();
    // The result is 0 although status is set to 3, because this answer did not come from the
    // calendar.
    EXPECT_EQ(lesson_status(other, nullptr, &status), 0);
    EXPECT_EQ(status, 3);
    other->workpatcher = nullptr;
    EXPECT_EQ(lesson_statetext(2), gensym("Completed"));
    // A number outside the known states gives the empty symbol.
    EXPECT_EQ(lesson_statetext(7), gensym(""));
    object_free(l);
    object_free(other);
}

TEST_F(Lesson, ShowingAnOpenLessonRecordsNothing) {
    t_lesson* l = write_and_open("v.kellesson", R"({"metadata":{"title":"V"}})");
    ASSERT_NE(l, nullptr);
    t_jpatcher* p = kptest::load_string(R"({"patcher":{"rect":[0,0,200,200],"boxes":[],"lines":[]}})", "open");
    // A non-null workpatcher is what makes lesson_show treat the lesson as already open.
    l->workpatcher = (t_object*)p;
    t_counter* c = counter();
    lesson_show(l);
    EXPECT_EQ(c->changes, 0);
    long status = 0;
    // Cleared before asking, because an open lesson would report 3 and hide what the calendar
    // holds.
    l->workpatcher = nullptr;
    lesson_status(l, nullptr, &status);
    EXPECT_EQ(status, 0) << "no event in the calendar";
    // A closed lesson whose start patcher cannot be found stays closed, but its start is recorded.
    lesson_show(l);
    EXPECT_EQ(l->workpatcher, nullptr);
    EXPECT_EQ(c->changes, 1);
    lesson_status(l, nullptr, &status);
    EXPECT_EQ(status, 1);
    object_detach_byptr(c, lesson_getheadmaster());
    object_free(c);
    object_free(p);
    object_free(l);
}

TEST_F(Lesson, DropsRecentFilesAndOpenlessonOpenLessonFiles) {
    std::ofstream(dir + "/dropped.kellesson") << R"({"metadata":{"title":"Dropped"}})";
    std::ofstream(dir + "/recent.kellesson") << R"({"metadata":{"title":"Recent"}})";
    t_counter* c = counter();
    // dropload gives 1 once the lesson is opened and 0 when the file cannot be parsed, in which
    // case no start is recorded either.
    EXPECT_EQ(dropload("dropped.kellesson", folder()), 1);
    EXPECT_EQ(c->changes, 1) << "opened and shown: its start is recorded";
    EXPECT_NE(recent_fromname(gensym((dir + "/dropped.kellesson").c_str())), nullptr) << "a recent file now";
    // Opening from the recent files takes the same route as a drop and so adds exactly one more
    // notice. The four-character type tells it that the file is a lesson.
    recent_openfile("recent.kellesson", folder(), KEL_FOURCC('m', 'L', 's', 'n'));
    EXPECT_EQ(c->changes, 2);
    std::ofstream(dir + "/bad.kellesson") << "[";
    EXPECT_EQ(dropload("bad.kellesson", folder()), 0);
    EXPECT_EQ(c->changes, 2);
    // "openlesson" takes a name on the search path; anything else does nothing.
    t_atom a;
    // A number in place of a name must be ignored, just like a name that is not found.
    atom_setlong(&a, 3);
    kel_openlesson(nullptr, gensym("openlesson"), 1, &a);
    atom_setsym(&a, gensym("nowhere-to-be-found.kellesson"));
    kel_openlesson(nullptr, gensym("openlesson"), 1, &a);
    EXPECT_EQ(c->changes, 2);
    object_detach_byptr(c, lesson_getheadmaster());
    object_free(c);
}

TEST_F(Lesson, TopicsAreSortedAndKnowTheirLessons) {
    t_lesson* a = write_and_open("a.kellesson", R"({"metadata":{"title":"A","topics":["synthesis","basics"]}})");
    t_lesson* b = write_and_open("b.kellesson", R"({"metadata":{"title":"B","topics":["basics"]}})");
    long n = 0;
    t_symbol** topics = nullptr;
    lesson_gettopics(&n, &topics);
    // "basics" belongs to both lessons but is listed once. The counts take in every living lesson,
    // so one with topics left over from another test would change them.
    ASSERT_EQ(n, 2);
    EXPECT_EQ(topics[0], sym("basics"));
    EXPECT_EQ(topics[1], sym("synthesis"));
    // The array belongs to the caller, while the symbols in it are shared and are not freed.
    sysmem_freeptr(topics);
    EXPECT_TRUE(lesson_hastopic(a, sym("synthesis")));
    EXPECT_FALSE(lesson_hastopic(b, sym("synthesis")));
    object_free(a);
    object_free(b);
    lesson_gettopics(&n, &topics);
    EXPECT_EQ(n, 0) << "freed lessons leave the registry";
}

// A sequence of -1 means unsequenced. Such lessons come first, ordered by title, so "Aa" goes
// before "zz" although it was added later. The numbered ones follow by sequence.
TEST_F(Lesson, TheOrderLeadsWithUnsequencedLessonsAndIsStable) {
    auto make = [](long seq, const char* title) {
        auto* l = (t_lesson*)object_new_typed(sym("nobox"), sym("lesson"), 0, nullptr);
        l->sequence = seq;
        l->title = sym(title);
        return l;
    };
    std::vector<t_lesson*> v = {make(2, "two"), make(1, "one"), make(-1, "zz"), make(-1, "Aa")};
    lesson_sort(v);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0]->title, sym("Aa"));
    EXPECT_EQ(v[1]->title, sym("zz"));
    EXPECT_EQ(v[2]->sequence, 1);
    EXPECT_EQ(v[3]->sequence, 2);
    // Standard sorting needs a strict order. A comparison that answered yes for equal items could
    // make the sort misbehave.
    for (t_lesson* l : v) EXPECT_FALSE(lesson_before(l, l)) << "a lesson never goes before itself";
    for (t_lesson* l : v) object_free(l);
    // 500 lessons of one title and sequence keep the order they came in, every time.
    std::vector<t_lesson*> same, sorted;
    // Even positions get -1 and odd ones 3, which makes two interleaved groups of 250 with nothing
    // but their input order to tell the lessons apart.
    for (int i = 0; i < 500; ++i) same.push_back(make(i % 2 ? 3 : -1, "Same"));
    for (int run = 0; run < 3; ++run) {
        sorted = same;
        lesson_sort(sorted);
        for (size_t i = 1; i < sorted.size(); ++i) {
            // The pair where one group meets the other, at 249 and 250, says nothing about
            // stability and is skipped.
            if (sorted[i - 1]->sequence != sorted[i]->sequence) continue;
            ASSERT_LT(std::find(same.begin(), same.end(), sorted[i - 1]), std::find(same.begin(), same.end(), sorted[i]));
        }
        EXPECT_EQ(sorted[0]->sequence, -1);
        EXPECT_EQ(sorted[499]->sequence, 3);
    }
    for (t_lesson* l : same) object_free(l);
}

TEST_F(Lesson, TheDrawerMakesRoomForTheMinimumAndKeepsToTheMaximum) {
    // A zeroed lesson sets no minimum and no maximum, so the default width applies. Only the width
    // fields are filled in here.
    t_lesson l{};
    long def = lesson_defaultdrawerwidth();
    EXPECT_LE(def, 500);
    // The view's width goes in and comes out: the call lowers it when the drawer needs more room.
    // With a minimum of 600 in a window of 1280 it becomes 680, so it is set back to 800 before
    // the next case.
    double view = 800;
    EXPECT_EQ(lesson_drawerwidth(&l, 1280, &view), def);
    EXPECT_EQ(view, 800);
    l.minwidth = 600;   // room 480: the view gives up 120
    EXPECT_EQ(lesson_drawerwidth(&l, 1280, &view), 600);
    EXPECT_EQ(view, 680);
    l.minwidth = 0, l.maxwidth = 300, view = 800;
    EXPECT_EQ(lesson_drawerwidth(&l, 1280, &view), 300);
}

// Three steps of 4 seconds with descriptions instead of comments. The second text is long enough
// to wrap.
const char* kDescribed = R"({"metadata":{"title":"Described","level":"advanced"},
 "files":{"start_patcher":"none.kelpat","movie":"m.mov"},
 "steps":[{"start":0,"stop":4000,"description":"Add a box."},
          {"start":4000,"stop":8000,"description":"Connect the two boxes with a cord, then lock the patcher and click the message box to hear it."},
          {"start":8000,"description":"Done."}]})";

// Where and how big a pop-up opened.
t_lessondescinfo info_of(t_object* d) {
    t_lessondescinfo i{};
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(lessondesc_info(d, &i));
    return i;
}

TEST_F(Lesson, TheStepDescriptionFollowsThePlayersStepAndEndsWithTheCompletion) {
    // The place where the last pop-up was left outlives the pop-up itself, so a test must clear
    // what an earlier one kept.
    lessondesc_resetplace();
    g_movie_duration = 12000;
    t_lesson* l = write_and_open("described.kellesson", kDescribed);
    ASSERT_NE(l, nullptr);
    t_object* p = player_for(l);
    ASSERT_NE(p, nullptr);
    lessonwindow_tick(p);
    struct Case {
        const char* what;
        std::function<void()> act;
        long step;
    } cases[] = {
        {"before the start: the introduction", [] {}, -1},
        {"started", [&] { lessonwindow_playpause(p); }, 1},
        {"the next step", [&] { lessonwindow_next(p, 0); }, 2},
        {"the last step", [&] { lessonwindow_next(p, 0); }, 3},
        {"the end reached", [&] { g_movie_ms = 11950; lessonwindow_tick(p); }, 1000},
        {"the video replayed (the end's Replay)", [&] { lessonwindow_replaylessonvideo(p); }, 1},
    };
    // The pop-up of the step before is freed for each new step (its memory may hold the new one,
    // so the pointers cannot tell).
    FreeListener* heard = nullptr;
    t_object* before = nullptr;
    for (const Case& c : cases) {
        c.act();
        t_object* d = lessonwindow_description(p);
        ASSERT_NE(d, nullptr) << c.what;
        EXPECT_EQ(object_attr_getlong(d, sym("step")), c.step) << c.what;
        // The listener still watches the previous pop-up, so one free seen here proves that it was
        // replaced and not reused. On the first pass there is nothing to check yet.
        if (heard) {
            EXPECT_EQ(heard->frees, 1) << c.what << ": a new pop-up for a new step";
            object_free(heard);
        }
        heard = free_listener(d);
        before = d;
    }
    // A tick on the same step keeps the pop-up.
    lessonwindow_tick(p);
    EXPECT_EQ(lessonwindow_description(p), before);
    EXPECT_EQ(heard->frees, 0);
    // The close button frees it (deferred), and the player forgets it.
    t_lessondescinfo i = info_of(before);
    ASSERT_NE(i.closebutton, nullptr);
    using MouseFn = void (*)(t_object*, t_symbol*, t_symbol*, void*, void*);
    // Calls the pop-up's notify method directly, as a mousedown coming from its close button, so
    // no real mouse is needed.
    auto notify = (MouseFn)zgetfn(before, sym("notify"));
    notify(before, sym("box"), sym("mousedown"), jbox_get_object((t_jbox*)i.closebutton), nullptr);
    // Freeing is deferred, so the queue has to run before the pop-up is gone. Some rounds are to
    // spare.
    for (int k = 0; k < 4; ++k) sched_dequeue();
    EXPECT_EQ(lessonwindow_description(p), nullptr);
    EXPECT_EQ(heard->frees, 1);
    object_free(heard);
    // Closed, it stays closed on that step; the next step brings its own.
    lessonwindow_tick(p);
    for (int k = 0; k < 4; ++k) sched_dequeue();
    EXPECT_EQ(lessonwindow_description(p), nullptr) << "the person closed it";
    lessonwindow_next(p, 0);
    ASSERT_NE(lessonwindow_description(p), nullptr);
    EXPECT_EQ(object_attr_getlong(lessonwindow_description(p), sym("step")), 2);
    object_free(p);
}

TEST_F(Lesson, TheStepDescriptionsSizeFollowsItsTextAndItsPlaceIsKept) {
    lessondesc_resetplace();
    // Needed before a view window can be attached below.
    kel_windows_install();
    patcher = kptest::load_string(R"({"patcher":{"rect":[40,40,500,400],"boxes":[],"lines":[]}})", "work");
    owner = kelview::makeView(patcher);
    // In a window of its own, so that the view has a place and a width.
    kel::windows::ViewWindow* win = kel::windows::viewwindow_attach(owner, patcher, kelview::componentOf(owner), false);
    win->frame->setBounds(40, 40, 600, 400);
    win->frame->addToDesktop(0);
    win->frame->setVisible(true);
    long one = 0, many = 0;
    double lh = 0;
    // Gives the number of wrapped lines and the height of one line. The expected heights are built
    // from these and not from fixed numbers, since fonts differ between machines.
    lessondesc_textsize("Add a box.", &one, &lh);
    EXPECT_EQ(one, 1);
    EXPECT_GT(lh, 10);
    const char* longtext = "Connect the two boxes with a cord, then lock the patcher and click the message box to hear it.";
    lessondesc_textsize(longtext, &many, &lh);
    EXPECT_GT(many, 1);
    long sx = 0, sy = 0;
    patcherview_canvas_to_screen(owner, 0, 0, &sx, &sy);
    // The player's offset is the working canvas's width: the pop-up's place is kept from its right edge.
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(owner, sym("rect"), &ac, &av), KEL_ERR_NONE);
    ASSERT_GE(ac, 4);
    // The rect is x, y, width, height, so index 2 is the width. The attribute's atoms were
    // allocated for the caller and are freed once it is read.
    const long W = (long)atom_getfloat(av + 2);
    sysmem_freeptr(av);
    ASSERT_GT(W, 100);
    struct Case {
        long step;
        const char* text;
        double w, h;
    } cases[] = {
        {2, "Add a box.", 220, 2 * lh + 32},
        {3, longtext, 220, (double)(many + 1) * lh + 32},
        {1000, "", 385, 142},
    };
    for (const Case& c : cases) {
        t_object* d = lessondesc_new(owner, nullptr, c.step, gensym(c.text), W);
        ASSERT_NE(d, nullptr);
        t_lessondescinfo i = info_of(d);
        EXPECT_EQ(i.rect.width, c.w) << c.step;
        EXPECT_EQ(i.rect.height, c.h) << c.step;
        // With an offset of 500, a pop-up 220 wide starts at 300 from the canvas's left edge and
        // one 385 wide at 135, so both end at 520.
        EXPECT_EQ(i.rect.x, sx + W + 20 - c.w) << "right edge 20 right of the offset";
        EXPECT_EQ(i.rect.y, sy + 10);
        EXPECT_NE(i.titlebar, nullptr);
        EXPECT_EQ(object_attr_getlong(jbox_get_object((t_jbox*)i.titlebar), sym("stepnumber")), c.step);
        object_free(d);
    }
    // Dragged elsewhere: the next step opens at the same place beside the view.
    t_object* d = lessondesc_new(owner, nullptr, 1, gensym("Add a box."), W);
    t_lessondescinfo i = info_of(d);
    // Moves it 70 left and 45 down. The place is remembered even though this pop-up is freed
    // before the next one is made.
    lessondesc_moveto(d, t_rect{i.rect.x - 70, i.rect.y + 45, i.rect.width, i.rect.height});
    object_free(d);
    d = lessondesc_new(owner, nullptr, 2, gensym(longtext), W);
    t_lessondescinfo j = info_of(d);
    // Compared by right edge and top, because those are kept while the size follows the new text.
    EXPECT_EQ(j.rect.x + j.rect.width, i.rect.x + i.rect.width - 70) << "its right edge where the last one was left";
    EXPECT_EQ(j.rect.y, i.rect.y + 45);
    object_free(d);
    // The introduction is centred on the offset whatever the kept place.
    d = lessondesc_new(owner, nullptr, -1, gensym(""), W);
    j = info_of(d);
    // Half of the pop-up lies on each side of the offset, and the earlier move of 70 and 45 has no
    // effect.
    EXPECT_EQ(j.rect.x, sx + W - j.rect.width / 2);
    EXPECT_EQ(j.rect.y, sy + 30);
    object_free(d);
}

TEST_F(Lesson, TheMoviePlayerPromptsPausesAtStopsAndRecordsTheCompletionOnce) {
    g_movie_duration = 12000;
    t_lesson* l = write_and_open("movie.kellesson", kMovie);
    ASSERT_NE(l, nullptr);
    t_counter* c = counter();
    t_object* p = player_for(l);
    ASSERT_NE(p, nullptr);
    lessonwindow_tick(p);
    EXPECT_EQ(label(p), "Click the \xe2\x96\xb6 Button to Start the Lesson");
    t_lessonplayerstate s{};
    lessonwindow_state(p, &s);
    // The buttons are switched off through ignoreclick: 1 means that clicks are ignored.
    EXPECT_EQ(object_attr_getchar(jbox_get_object((t_jbox*)s.prev), sym("ignoreclick")), 1) << "previous is off before the start";
    lessonwindow_playpause(p);
    EXPECT_TRUE(g_movie_playing);
    EXPECT_EQ(label(p), "Step 1 / 3");
    // The scrubber follows the movie's position.
    g_movie_ms = 3000;
    lessonwindow_tick(p);
    lessonwindow_state(p, &s);
    ASSERT_NE(s.scrubber, nullptr);
    double v = -1;
    object_method(jbox_get_object((t_jbox*)s.scrubber), sym("getvalue"), &v);
    EXPECT_DOUBLE_EQ(v, 0.25);
    // Auto-stop on: through the step's end the movie pauses at the stop.
    g_movie_ms = 4050;
    lessonwindow_tick(p);
    EXPECT_FALSE(g_movie_playing);
    lessonwindow_state(p, &s);
    EXPECT_EQ(s.step, 0);
    // Auto-stop off: playing on moves to the step that holds the time.
    long handled = 0;
    // updatecommand returns the command's state and sets handled to say that it knows the command,
    // so a 0 with handled set differs from an unknown command.
    EXPECT_EQ((long)(intptr_t)object_method(p, sym("updatecommand"), sym("lesson_related"), &handled), 0);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ((long)(intptr_t)object_method(p, sym("updatecommand"), sym("showanswer"), &handled), 0) << "no end patcher";
    EXPECT_EQ((long)(intptr_t)object_method(p, sym("updatecommand"), sym("autostop"), &handled), 1);
    // Auto-stop was on, as the 1 above shows, and this message turns it off.
    object_method(p, sym("autostop"));
    lessonwindow_playpause(p);   // at the stop: the next step, resumed
    EXPECT_TRUE(g_movie_playing);
    lessonwindow_state(p, &s);
    EXPECT_EQ(s.step, 1);
    // Past the stop at 8000 with auto-stop off, so the player changes step without pausing.
    // Reaching the last step already counts as the completion.
    g_movie_ms = 8100;
    lessonwindow_tick(p);
    lessonwindow_state(p, &s);
    EXPECT_EQ(s.step, 2);
    EXPECT_TRUE(g_movie_playing);
    EXPECT_EQ(label(p), "Step 3 / 3");
    EXPECT_TRUE(s.completed);
    // Kept for comparison, since going back and entering the last step again must not add a
    // notice.
    long after = c->changes;
    // Previous half a second into the last step (4 s long) goes back; 3 s in it replays the step.
    g_movie_ms = 8500;
    lessonwindow_tick(p);
    lessonwindow_previous(p);
    lessonwindow_state(p, &s);
    EXPECT_EQ(s.step, 1);
    lessonwindow_next(p, 0);
    lessonwindow_state(p, &s);
    EXPECT_EQ(s.step, 2);
    EXPECT_EQ(c->changes, after) << "the completion is recorded once";
    g_movie_ms = 11000;
    lessonwindow_tick(p);
    lessonwindow_previous(p);
    lessonwindow_state(p, &s);
    EXPECT_EQ(s.step, 2);
    // The seek has to be the last command sent; a pause or resume after it would fail here.
    EXPECT_EQ(g_movie_calls.back(), "pos 8000") << "replays the step from its start";
    object_detach_byptr(c, lesson_getheadmaster());
    object_free(c);
    object_free(p);
    object_free(l);
}

TEST_F(Lesson, PreviousEarlyInATenSecondStepGoesBackAndLateReplays) {
    g_movie_duration = 30000;
    t_lesson* l = write_and_open("ten.kellesson", R"({"files":{"movie":"m.mov"},
        "steps":[{"start":0,"stop":10000},{"start":10000,"stop":20000},{"start":20000,"stop":30000}]})");
    t_object* p = player_for(l);
    lessonwindow_playpause(p);
    // Half of 30000 is 15000, inside the second step, which has index 1.
    lessonwindow_seek(p, 0.5);   // 15 s: step 2
    t_lessonplayerstate s{};
    struct Case {
        double at;
        // 1 second into the step goes back to index 0, while 5 seconds in stays on index 1 and
        // replays it.
        long step;
    } cases[] = {{11000, 0}, {15000, 1}};
    for (const Case& c : cases) {
        // Each case starts again from the second step, because the first one leaves the player on
        // the step before it.
        lessonwindow_seek(p, 0.5);
        g_movie_ms = c.at;
        lessonwindow_tick(p);
        lessonwindow_previous(p);
        lessonwindow_state(p, &s);
        EXPECT_EQ(s.step, c.step) << c.at;
    }
    object_free(p);
    object_free(l);
}

TEST_F(Lesson, AWebLessonStartsWithNextAndCountsItsSteps) {
    std::filesystem::create_directories(dir + "/pages");
    for (const char* n : {"a.html", "b.html"}) std::ofstream(dir + "/pages/" + n) << "<p>page</p>";
    t_lesson* l = write_and_open("web.kellesson", R"({"files":{"html":"pages","htmlintro":"a.html"},
        "steps":[{"name":"a.html","comment":"first"},{"name":"b.html","comment":"second"}]})");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->steps[1].name, sym("b.html"));
    t_counter* c = counter();
    t_object* p = player_for(l);
    lessonwindow_tick(p);
    t_lessonplayerstate s{};
    lessonwindow_state(p, &s);
    EXPECT_EQ(object_classname(jbox_get_object((t_jbox*)s.media)), sym("jweb"));
    // A web lesson has no running time, so its duration is a fixed 100 whatever its steps.
    EXPECT_EQ(s.duration, 100);
    EXPECT_EQ(object_attr_getchar(jbox_get_object((t_jbox*)s.next), sym("ignoreclick")), 0) << "next starts the lesson";
    lessonwindow_next(p, 1);
    EXPECT_EQ(label(p), "Step 1 / 2");
    EXPECT_EQ(text_of(s.stepcomment), "first");
    // Nothing is recorded on the first of two steps. The player was made directly and not through
    // lesson_show, so no start is counted either, and the single notice that follows is the
    // completion.
    EXPECT_EQ(c->changes, 0);
    lessonwindow_next(p, 1);
    EXPECT_EQ(label(p), "Step 2 / 2");
    EXPECT_EQ(c->changes, 1);
    lessonwindow_state(p, &s);
    EXPECT_EQ(object_attr_getchar(jbox_get_object((t_jbox*)s.next), sym("ignoreclick")), 1) << "no step after the last";
    // Another next on the last step changes neither the label nor the count.
    lessonwindow_next(p, 1);
    EXPECT_EQ(label(p), "Step 2 / 2");
    EXPECT_EQ(c->changes, 1);
    // 0 means that the page folder was found, and htmlpath then holds its path id.
    EXPECT_EQ(lesson_resolvecontenturl(l), 0);
    EXPECT_NE(l->htmlpath, 0);
    object_detach_byptr(c, lesson_getheadmaster());
    object_free(c);
    object_free(p);
    object_free(l);
}

// A pure calculation without the fixture. A movie of 640 x 480 at width 320 is 240 high. In a
// window of 300 the height is cut to 300 - 134 = 166 and the width to 166 * 640 / 480, rounded to
// 221. The 134 counts the 36 above the media, so 98 remain under it.
TEST(LessonLayout, AShortWindowKeeps134PixelsBelowTheMedia) {
    struct Case {
        double h, mediah, mediaw;
        bool movie;
    } cases[] = {
        {1000, 240, 320, true},    // room enough: the movie fills the width
        {300, 166, 221, true},     // too short: 134 below, the width follows the height
        {300, 166, 320, false},    // a web page keeps the width
    };
    for (const Case& c : cases) {
        t_lessonlayout l = lessonwindow_layout(640, 480, c.movie, 320, c.h);
        EXPECT_EQ(l.media.height, c.mediah) << c.h;
        EXPECT_EQ(l.media.width, c.mediaw) << c.h;
        EXPECT_EQ(l.media.y, 36);
        EXPECT_EQ(l.steplabel.y, 36 + c.mediah);
        EXPECT_EQ(l.play.y, 60 + c.mediah);
        // Placed from the drawer's right edge, so it does not move when the movie gets narrower.
        EXPECT_EQ(l.next.x, 320 - 85.5);
    }
}

} // namespace
