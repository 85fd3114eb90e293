// The audio owner with its preview player, the image and video owners with the clip
// view, and the option radio buttons, against recording doubles of the boxes this
// build does not have ("sfplay~", "dac~", "flonum", "radiogroup", "plk.movie").
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>

#include "browser/owners.h"
#include "browser/videopreview.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "sched/kel_qelem.h"
#include "tests/browser/category_fixture.h"

using namespace keltest;

namespace {

std::vector<std::string> s_log;   // "class:message args" of every double
t_symbol* sym(const char* s) { return gensym(s); }

// Joins the selector and its arguments with spaces, for example "rslider:set 25 75". Tests compare
// whole lines, so a change to this format changes what they must expect.
void log_message(const char* who, t_symbol* s, long ac, t_atom* av) {
    std::string line = std::string(who) + ":" + s->s_name;
    for (long i = 0; i < ac; ++i) line += std::string(" ") + atom_string(av + i);
    s_log.push_back(line);
}

// The file player: four outlets, the last of which reports the end of the file.
struct Player {
    t_object ob;
    void* out[4];
};
t_class* s_player = nullptr;
// The owner makes its player itself, so tests reach it through this pointer to the latest one
// made. It is not cleared when a player is freed.
Player* s_lastplayer = nullptr;
void* player_new(t_symbol*, long, t_atom*) {
    auto* x = (Player*)object_alloc(s_player);
    for (int i = 3; i >= 0; --i) x->out[i] = outlet_new(x, nullptr);   // the last made is the leftmost
    s_lastplayer = x;
    return x;
}
// Registered for "anything", so whatever selector the owner sends ends up in the log and nothing
// is really played.
void* player_anything(Player*, t_symbol* s, long ac, t_atom* av) {
    log_message("player", s, ac, av);
    return nullptr;
}
// Plays the part of a file reaching its end by sending a bang from the last outlet. Tests follow
// it with sched_dequeue, so that work put off to the queue has run before they check.
void player_end() {
    if (s_lastplayer) outlet_bang(s_lastplayer->out[3]);
}

struct Output {
    t_object ob;
};
t_class* s_output = nullptr;
// The output needs an inlet for the player to be connected to; it makes no sound and logs its
// messages, such as "output:int 1".
void* output_new(t_symbol*, long, t_atom*) {
    auto* x = (Output*)object_alloc(s_output);
    inlet_new(x, nullptr);
    return x;
}
void* output_anything(Output*, t_symbol* s, long ac, t_atom* av) {
    log_message("output", s, ac, av);
    return nullptr;
}

// A box holding one value: the number box and the radio button.
struct ValueBox {
    t_jbox box;
    double value;
};
t_class* s_flonum = nullptr;
t_class* s_radio = nullptr;
ValueBox* s_lastflonum = nullptr;
ValueBox* s_lastradio = nullptr;
// Shared by the number box and the radio button, which differ in their class and in where the
// newest box is remembered. If the box part cannot be set up, the object is freed, null is
// returned and the remembered pointer stays as it was.
void* valuebox_new(t_class* c, ValueBox** last, long ac, t_atom* av) {
    auto* x = (ValueBox*)object_alloc(c);
    if (jbox_new(&x->box, 0, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    x->value = 0;
    // Called after the value is set, so the box is complete by the time it is announced as ready.
    jbox_ready(&x->box);
    *last = x;
    return x;
}
void* flonum_new(t_symbol*, long ac, t_atom* av) { return valuebox_new(s_flonum, &s_lastflonum, ac, av); }
void* radio_new(t_symbol*, long ac, t_atom* av) { return valuebox_new(s_radio, &s_lastradio, ac, av); }
void valuebox_free(ValueBox* x) { jbox_free(&x->box); }
// Uses the caller's atom if there is one and allocates one only when the pointer is null. This is
// how an owner reads the current value after a "modified" notification.
void* valuebox_getvalueof(ValueBox* x, long* ac, t_atom** av) {
    if (!*av) *av = (t_atom*)sysmem_newptr(sizeof(t_atom));
    *ac = 1;
    atom_setfloat(*av, x->value);
    return nullptr;
}
// Registered for both value boxes, so a "set" to the number box is logged as "radio" as well. It
// stores the value without notifying, so an owner that sets the button does not get its own change
// back.
void* radio_set(ValueBox* x, t_symbol* s, long ac, t_atom* av) {
    log_message("radio", s, ac, av);
    if (ac > 0) x->value = atom_getfloat(av);
    return nullptr;
}
// The range slider: two values.
struct RangeBox {
    t_jbox box;
    long lo, hi;
};
t_class* s_rslider = nullptr;
RangeBox* s_lastrslider = nullptr;
// Follows the same steps as valuebox_new, but with two values that start at 0.
void* rslider_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (RangeBox*)object_alloc(s_rslider);
    if (jbox_new(&x->box, 0, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    x->lo = x->hi = 0;
    jbox_ready(&x->box);
    s_lastrslider = x;
    return x;
}
void rslider_free(RangeBox* x) { jbox_free(&x->box); }
void* rslider_getvalueof(RangeBox* x, long* ac, t_atom** av) {
    if (!*av) *av = (t_atom*)sysmem_newptr(2 * sizeof(t_atom));
    *ac = 2;
    atom_setlong(*av, x->lo);
    atom_setlong(*av + 1, x->hi);
    return nullptr;
}
// Logs the message and leaves lo and hi alone. Tests that move the slider write both ends
// themselves and then send the notification.
void* rslider_set(RangeBox*, t_symbol* s, long ac, t_atom* av) {
    log_message("rslider", s, ac, av);
    return nullptr;
}

// Acts as a user changing the box. The value is stored first, because a listener that asks for it
// during the notification must get the new one.
void set_and_report(ValueBox* x, double v) {
    x->value = v;
    object_notify(x, sym("modified"), nullptr);
}

// The play circle as the audio owner sees it.
struct Circle {
    t_object ob;
    long resets;
    double progress;
};
t_class* s_circle = nullptr;
long s_circle_calls = 0;   // every "reset" and "setprogress", to whichever circle
// Counts twice: on the circle, to see which one was reset, and in the shared total, to see that no
// circle at all was called.
void* circle_reset(Circle* x) {
    ++s_circle_calls;
    ++x->resets;
    return nullptr;
}
// The progress arrives as a pointer to a double, not as a value.
void* circle_setprogress(Circle* x, double* p) {
    ++s_circle_calls;
    x->progress = *p;
    return nullptr;
}

// The browser view: records what the owners send it.
struct View {
    t_object ob;
};
t_class* s_view = nullptr;
// A_CANT methods are not told their selector: one function each.
void* view_sendquery(View*) {
    s_log.push_back("view:sendquery");
    return nullptr;
}
void* view_initquery(View*) {
    s_log.push_back("view:initquery");
    return nullptr;
}
// The log keeps the order of calls, so a test can require the tabs to be renewed before the query
// is sent.
void* view_updatefiltertabs(View*) {
    s_log.push_back("view:updatefiltertabs");
    return nullptr;
}

// The movie: attributes the clip view reads and sets, its inner object, and an output
// registered under its "out_name".
struct Movie {
    t_object ob;
    // The owner gives the movie this name; until it is set, "outputmatrix" registers nothing.
    t_symbol* out_name;
    t_symbol* engine;
    // The size of the film itself. Tests write it before starting a preview, as the double's read
    // does not open a file and so cannot find it out.
    t_atom_long movie_dim[2];
    // The size the owner asks the movie to deliver, which tests compare with the fitted size.
    t_atom_long dim[2];
    long dimcount;
    t_atom_long adapt;
    double duration;
    // Follows the "start" and "stop" messages. Tests also clear it directly to act out a film that
    // has run to its end.
    t_atom_long movie_isplaying;
    t_atom_long autostart, loop, vol, output_texture;
    t_object* inner;
};
t_class* s_movie = nullptr;
t_class* s_inner = nullptr;
t_class* s_surface = nullptr;
t_object* s_frame = nullptr;   // what the output gives as its picture
Movie* s_lastmovie = nullptr;
// Starts with an empty engine name, which leads the owner to a plain "read"; a test that wants the
// asynchronous read sets the engine first.
void* movie_new() {
    auto* x = (Movie*)object_alloc(s_movie);
    x->out_name = sym("");
    x->engine = sym("");
    x->movie_dim[0] = x->movie_dim[1] = 0;
    x->dim[0] = x->dim[1] = 0;
    x->dimcount = 2;
    x->adapt = 0;
    x->duration = 1000;
    x->movie_isplaying = 0;
    x->inner = (t_object*)object_alloc(s_inner);
    s_lastmovie = x;
    return x;
}
// Unregisters the picture only if it is the one now held under this movie's name. The picture is
// shared by all movies and is not freed here; the inner object belongs to the movie and is.
void movie_free(Movie* x) {
    if (x->out_name->s_name[0] && object_findregistered(sym("plenko"), x->out_name) == s_frame) object_unregister(s_frame);
    object_free(x->inner);
}
// Logs the message, then acts on three of them. "outputmatrix" puts the shared picture under the
// movie's output name, where the owner can look it up, and skips this when the name is empty or
// already taken.
void* movie_anything(Movie* x, t_symbol* s, long ac, t_atom* av) {
    log_message("movie", s, ac, av);
    if (s == sym("start")) x->movie_isplaying = 1;
    if (s == sym("stop")) x->movie_isplaying = 0;
    if (s == sym("outputmatrix") && x->out_name->s_name[0] && !object_findregistered(sym("plenko"), x->out_name))
        object_register(sym("plenko"), x->out_name, s_frame);
    return nullptr;
}
void* movie_getinner(Movie* x) { return x->inner; }
// The inner object's poster frame: the picture in the answer's atom.
t_object* s_poster = nullptr;
// Answers through rv instead of its return value, as the A_GIMMEBACK registration requires.
void* inner_frame(t_object*, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    log_message("inner", s, ac, av);
    atom_setobj(rv, s_poster);
    return nullptr;
}
// The object serves as its own surface, so a test can tell the frame from the poster by comparing
// pointers.
void* surface_get(t_object* x) { return x; }

// The grid that asked for the preview.
struct Grid {
    t_object ob;
    // Written by the owner through the attribute of this name, to tell the grid whether a read is
    // still under way.
    t_atom_long readpending;
    long refreshes;
};
t_class* s_grid = nullptr;
void* grid_refresh(Grid* x) {
    ++x->refreshes;
    return nullptr;
}

// The step through void (*)(void) lets functions of different signatures be cast to method without
// warnings about mismatched function types.
#define M(fn) ((method)(void (*)(void))(fn))

// Classes may be registered just once per process while every test calls this, so the work sits in
// the initializer of a static local. The names are those the owners use to make their boxes, which
// is how the doubles get in.
void doubles_init() {
    static bool done = [] {
        t_symbol* box = sym("box");
        s_player = class_new("sfplay~", M(player_new), nullptr, sizeof(Player), nullptr, A_GIMME, 0);
        class_addmethod(s_player, M(player_anything), "anything", A_GIMME, 0);
        class_register(box, s_player);
        s_output = class_new("dac~", M(output_new), nullptr, sizeof(Output), nullptr, A_GIMME, 0);
        class_addmethod(s_output, M(output_anything), "anything", A_GIMME, 0);
        class_register(box, s_output);
        // Both classes share everything but the name and the constructor. Writing through cls
        // tells flonum_new and radio_new which class to allocate from.
        for (auto [name, fn, cls] : {std::tuple{"flonum", M(flonum_new), &s_flonum},
                                     std::tuple{"radiogroup", M(radio_new), &s_radio}}) {
            t_class* c = class_new(name, fn, M(valuebox_free), sizeof(ValueBox), nullptr, A_GIMME, 0);
            jbox_initclass(c, 0);
            class_addmethod(c, M(valuebox_getvalueof), "getvalueof", A_CANT, 0);
            class_addmethod(c, M(radio_set), "set", A_GIMME, 0);
            class_register(box, c);
            *cls = c;
        }
        s_rslider = class_new("rslider", M(rslider_new), M(rslider_free), sizeof(RangeBox), nullptr, A_GIMME, 0);
        jbox_initclass(s_rslider, 0);
        class_addmethod(s_rslider, M(rslider_getvalueof), "getvalueof", A_CANT, 0);
        class_addmethod(s_rslider, M(rslider_set), "set", A_GIMME, 0);
        class_register(box, s_rslider);
        // Circles, views and grids have no constructor. Tests allocate them directly and must set
        // the fields they rely on.
        s_circle = class_new("categorytest_circle", nullptr, nullptr, sizeof(Circle), nullptr, A_CANT, 0);
        class_addmethod(s_circle, M(circle_reset), "reset", A_CANT, 0);
        class_addmethod(s_circle, M(circle_setprogress), "setprogress", A_CANT, 0);
        class_register(sym("nobox"), s_circle);
        s_view = class_new("categorytest_view", nullptr, nullptr, sizeof(View), nullptr, A_CANT, 0);
        class_addmethod(s_view, M(view_sendquery), "sendquery", A_CANT, 0);
        class_addmethod(s_view, M(view_initquery), "initquery", A_CANT, 0);
        class_addmethod(s_view, M(view_updatefiltertabs), "updatefiltertabs", A_CANT, 0);
        class_register(sym("nobox"), s_view);
        s_movie = class_new("plk.movie", M(movie_new), M(movie_free), sizeof(Movie), nullptr, 0);
        class_addattr(s_movie, attr_offset_new("out_name", sym("symbol"), 0, nullptr, nullptr, offsetof(Movie, out_name)));
        class_addattr(s_movie, attr_offset_new("engine", sym("symbol"), 0, nullptr, nullptr, offsetof(Movie, engine)));
        class_addattr(s_movie, attr_offset_array_new("movie_dim", sym("long"), 2, 0, nullptr, nullptr, 0,
                                                     offsetof(Movie, movie_dim)));
        // "dim" has a field that holds its element count, given by offset, while "movie_dim" above
        // is fixed at two and passes 0 for that.
        class_addattr(s_movie, attr_offset_array_new("dim", sym("long"), 2, 0, nullptr, nullptr,
                                                     offsetof(Movie, dimcount), offsetof(Movie, dim)));
        class_addattr(s_movie, attr_offset_new("adapt", sym("long"), 0, nullptr, nullptr, offsetof(Movie, adapt)));
        class_addattr(s_movie, attr_offset_new("duration", sym("float64"), 0, nullptr, nullptr, offsetof(Movie, duration)));
        class_addattr(s_movie, attr_offset_new("movie_isplaying", sym("long"), 0, nullptr, nullptr,
                                               offsetof(Movie, movie_isplaying)));
        // The owner can set these four, so they must exist as attributes; they are alike except
        // for name and offset.
        for (auto [n, off] : {std::pair{"autostart", offsetof(Movie, autostart)}, std::pair{"loop", offsetof(Movie, loop)},
                              std::pair{"vol", offsetof(Movie, vol)},
                              std::pair{"output_texture", offsetof(Movie, output_texture)}})
            class_addattr(s_movie, attr_offset_new(n, sym("long"), 0, nullptr, nullptr, long(off)));
        class_addmethod(s_movie, M(movie_anything), "anything", A_GIMME, 0);
        class_addmethod(s_movie, M(movie_getinner), "getinnerobject", A_CANT, 0);
        class_register(box, s_movie);
        s_inner = class_new("categorytest_inner", nullptr, nullptr, sizeof(t_object), nullptr, A_CANT, 0);
        class_addmethod(s_inner, M(inner_frame), "frameasjsurface", A_GIMMEBACK, 0);
        class_register(sym("nobox"), s_inner);
        s_surface = class_new("categorytest_surface", nullptr, nullptr, sizeof(t_object), nullptr, A_CANT, 0);
        class_addmethod(s_surface, M(surface_get), "get_image_surface", A_CANT, 0);
        class_register(sym("nobox"), s_surface);
        // Both pictures need the surface class registered first. They are made once and kept for
        // the whole process, since movies and the drawing doubles hand them out again and again.
        s_frame = (t_object*)object_alloc(s_surface);
        s_poster = (t_object*)object_alloc(s_surface);
        s_grid = class_new("categorytest_grid", nullptr, nullptr, sizeof(Grid), nullptr, A_CANT, 0);
        class_addattr(s_grid, attr_offset_new("readpending", sym("long"), 0, nullptr, nullptr, offsetof(Grid, readpending)));
        class_addmethod(s_grid, M(grid_refresh), "refreshpreview", A_CANT, 0);
        class_register(sym("nobox"), s_grid);
        return true;
    }();
    (void)done;
}

// Adds the doubles and a clean log to the category fixture. A test makes an owner, drives it by
// messages or by notifications from the doubles, and reads the effect from the log.
class MediaTest : public CategoryTest {
protected:
    // The base fixture is set up first because the doubles need the object system. The log is
    // cleared last, so it holds only what the test itself causes.
    void SetUp() override {
        CategoryTest::SetUp();
        doubles_init();
        s_log.clear();
    }
    // Finds an exact line anywhere in the log and ignores the rest. Where nothing else may have
    // been sent, tests compare the whole log instead.
    static bool logged(const std::string& line) {
        return std::find(s_log.begin(), s_log.end(), line) != s_log.end();
    }
    static t_jpatcher* new_patcher() {
        return (t_jpatcher*)object_new_typed(sym("nobox"), sym("jpatcher"), 0, nullptr);
    }
};

} // namespace

// The drawing layer's doubles: every file but a ".bad" one is readable; the shared
// pictures are the JPEG files written so far.
extern "C" long jgraphics_image_file_supported(const char* filename) { return std::strstr(filename, ".bad") ? 0 : 1; }
namespace {
// Names of the pictures written so far. SetUp does not clear it, so a test that counts writes
// clears it first.
std::vector<std::string> s_written;
}
typedef struct _jsurface t_jsurface;
// Gives nothing for a name that was not written yet, which makes the owner produce the poster;
// once written, the same name gives the shared picture.
extern "C" t_jsurface* jgraphics_image_surface_create_referenced(const char* filename, short) {
    for (auto& w : s_written)
        if (w == filename) return (t_jsurface*)s_poster;
    return nullptr;
}
// Writes no file. Remembering the name is enough to make the next lookup succeed, and 0 reports
// success.
extern "C" long jgraphics_image_surface_writejpeg(t_jsurface*, const char* filename, short) {
    s_written.push_back(filename);
    return 0;
}

TEST_F(MediaTest, AudioRangePositionsGiveDurations) {
    struct Case {
        long lo, hi;
        double min, max;
    };
    // Positions run against the lengths: the higher end of the slider gives the minimum. For 25
    // and 75, 75 gives 600 and 25 gives 8500. The last case goes past both ends: 130 still gives
    // 0, while -2 gives a huge length that acts as no limit.
    const Case cases[] = {{25, 75, 600, 8500}, {0, 127, 0, 1200000}, {127, 0, 1200000, 0}, {-2, 130, 0, 4503599627370496.0}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(kel::browser::audio_duration(kel::browser::audio_position_index(c.hi)), c.min) << c.lo << " " << c.hi;
        EXPECT_DOUBLE_EQ(kel::browser::audio_duration(kel::browser::audio_position_index(c.lo)), c.max) << c.lo << " " << c.hi;
    }
    // A new owner starts from the module positions 25 and 75.
    t_object* o = owner("browser_audio", fresh_namespace());
    t_dictionary* d = nullptr;
    object_method(o, sym("ouc_dictionary"), (void*)0, (void*)0, &d);
    // Starting from -1 makes a missing key visible, as no expected length is negative.
    double min = -1, max = -1;
    dictionary_getfloat(d, sym("minduration"), &min);
    dictionary_getfloat(d, sym("maxduration"), &max);
    EXPECT_DOUBLE_EQ(min, 600);
    EXPECT_DOUBLE_EQ(max, 8500);
    object_free(d);
    const std::pair<long, const char*> ticks[] = {
        {15, "600 samples"}, {39, "275 ms"}, {63, "1.1 seconds"}, {87, "3.5 seconds"}, {111, "16 seconds"}};
    for (auto& [index, text] : ticks) EXPECT_EQ(kel::browser::audio_tick_label(index), text);
}

TEST_F(MediaTest, AudioFilterKeepsMinimumAndDropsMaximum) {
    // A null meta leaves the "_meta" column out altogether, which is a different case from a
    // column holding text that is not valid JSON.
    auto row = [](const char* file, const char* meta) {
        ThingRow r{{"_filename", file}, {"_name", file}, {"_kind", "audiofile"}, {"_path", "/u/s"}};
        if (meta) r["_meta"] = meta;
        return r;
    };
    add_rows({row("a600.wav", R"({"duration": 600})"), row("b8500.wav", R"({"duration": 8500})"),
              row("c599.wav", R"({"duration": 599.9})"), row("d8499.wav", R"({"duration": 8499})"),
              row("e-nometa.wav", nullptr), row("f-badmeta.wav", "not json"),
              row("g-long.wav", R"({"duration": 1300000, "format": "WAVE", "channels": 2})")});
    std::string ns = fresh_namespace();
    // The rows lie on and next to the limits. 600 is kept, as the minimum is included; 8500 is
    // dropped, as the maximum is not; 599.9 falls just below and 8499 just inside.
    t_dictionary* range = dictionary_sprintf("@minduration 600. @maxduration 8500.");
    EXPECT_EQ(names(query("browser_audio", ns, "", range)), (std::vector<std::string>{"a600.wav", "d8499.wav"}));
    object_free(range);
    // With the maximum at 1200000, g-long.wav is still left out because its length is 1300000; it
    // appears only without a range.
    range = dictionary_sprintf("@minduration 0. @maxduration 1200000.");
    EXPECT_EQ(names(query("browser_audio", ns, "", range)),
              (std::vector<std::string>{"a600.wav", "b8500.wav", "c599.wav", "d8499.wav"}));
    object_free(range);
    auto all = query("browser_audio", ns, "");   // "All": no limits, but metadata is needed
    EXPECT_EQ(names(all), (std::vector<std::string>{"a600.wav", "b8500.wav", "c599.wav", "d8499.wav", "g-long.wav"}));
    ASSERT_EQ(all.size(), 5u);
    t_dictionary* e = dictionary_sprintf("@filename g-long.wav");
    // A clone goes in, so that freeing e does not take the metadata away from the row it came
    // from.
    dictionary_appenddictionary(e, sym("metadata"), (t_object*)dictionary_clone(all[4].metadata));
    const char* text = nullptr;
    char mustfree = 1;
    object_method(owner("browser_audio", ns), sym("makedetails"), e, &text, &mustfree);
    // The duration is in milliseconds: 1300000 / 1000 gives "1300.0 seconds". Two channels are
    // written as "Stereo".
    EXPECT_STREQ(text, "Name: g-long.wav<br/><br/>Format: WAVE<br/>Length: 1300.0 seconds<br/>Stereo");
    object_free(e);
}

TEST_F(MediaTest, AudioPreviewResumeRestartAndSwitch) {
    t_object* o = owner("browser_audio", fresh_namespace());
    // Starts as a non-null value, so that finding null afterwards proves the owner wrote it.
    t_object* component = (t_object*)1;
    object_method(o, sym("createpreviewcomponent"), nullptr, &component);
    EXPECT_EQ(component, nullptr);   // the circle's component comes with the result views
    ASSERT_NE(s_lastplayer, nullptr);
    ASSERT_NE(s_lastflonum, nullptr);
    auto* a = (Circle*)object_alloc(s_circle);
    auto* b = (Circle*)object_alloc(s_circle);
    a->resets = b->resets = 0;
    // Restart before any position report: "int 1" again, no "resume".
    object_method(o, sym("resume"), sym("one.wav"), a);
    EXPECT_TRUE(logged("player:open one.wav"));
    EXPECT_TRUE(logged("output:int 1"));
    object_method(o, sym("pause"));
    EXPECT_TRUE(logged("player:pause"));
    // Emptied before each step that is compared with the whole log, so the comparison also shows
    // that nothing else was sent.
    s_log.clear();
    object_method(o, sym("resume"), sym("one.wav"), a);
    EXPECT_EQ(s_log, std::vector<std::string>{"player:int 1"});
    // Resume after a pause once a position came.
    set_and_report(s_lastflonum, 400);
    // With a position reported since the start, the owner can continue where it was, so the log
    // below has "resume" and not "int 1".
    object_method(o, sym("pause"));
    s_log.clear();
    object_method(o, sym("resume"), sym("one.wav"), a);
    EXPECT_EQ(s_log, std::vector<std::string>{"player:resume"});
    // Switching: the old file's end report leaves the new file current.
    object_method(o, sym("resume"), sym("two.wav"), b);
    EXPECT_EQ(a->resets, 1);   // the old circle is reset
    player_end();              // one.wav's end
    // Lets the queue run. The end report of one.wav arrives after two.wav has started and must not
    // be taken for the end of two.wav.
    sched_dequeue();
    EXPECT_EQ(b->resets, 0);
    // Gives two.wav a position of its own. Were it no longer current, the next call would open the
    // file again instead of resuming.
    set_and_report(s_lastflonum, 100);
    s_log.clear();
    object_method(o, sym("resume"), sym("two.wav"), b);
    EXPECT_EQ(s_log, std::vector<std::string>{"player:resume"});   // still current
    // The end of the current file clears it and resets its circle.
    player_end();
    sched_dequeue();
    EXPECT_EQ(b->resets, 1);
    s_log.clear();
    object_method(o, sym("resume"), sym("two.wav"), b);
    EXPECT_TRUE(logged("player:open two.wav"));
    // Closing turns the output off. It comes before the circles are freed, because the owner may
    // still refer to the one that shows the file.
    object_method(o, sym("close"));
    EXPECT_TRUE(logged("output:int 0"));
    object_free(a);
    object_free(b);
}

// The circle a lent maker makes is what the owner gives, made for that owner; a circle
// freed while it shows is forgotten: neither the end of its file nor the next circle's
// start sends it anything.
TEST_F(MediaTest, AudioPreviewGivesTheLentCircleAndForgetsAFreedOne) {
    // These are static because the maker is a plain function pointer, and a lambda passed as one
    // cannot capture local variables.
    static t_object* made_for = nullptr;
    static int lent = 0;
    // The circle maker is a global setting. Taking it back in a destructor covers the case where a
    // failed ASSERT leaves the test early.
    struct Restore {
        ~Restore() { kel::browser::audio_set_circle_maker(nullptr); }
    } restore;
    kel::browser::audio_set_circle_maker([](t_object* owner) -> void* {
        made_for = owner;
        return &lent;
    });
    t_object* o = owner("browser_audio", fresh_namespace());
    t_object* component = nullptr;
    object_method(o, sym("createpreviewcomponent"), nullptr, &component);
    EXPECT_EQ((void*)component, (void*)&lent);
    EXPECT_EQ(made_for, o);

    auto* a = (Circle*)object_alloc(s_circle);
    auto* b = (Circle*)object_alloc(s_circle);
    a->resets = b->resets = 0;
    // A start value of -1 lets the later check for 0 show that the progress really was set.
    a->progress = b->progress = -1;
    object_method(o, sym("resume"), sym("one.wav"), a);
    // Its row goes while it plays: what freeing it tells the attached, with the memory kept
    // so a call that still came would be seen.
    object_notify(a, sym("free"), nullptr);
    // Zeroed after the circle has gone, so that calls made while it was still showing do not
    // count.
    s_circle_calls = 0;
    player_end();
    sched_dequeue();
    // Starting another file resets the circle before it, as the test above shows. Here that circle
    // is gone, so this call must send nothing either.
    object_method(o, sym("resume"), sym("two.wav"), b);
    EXPECT_EQ(s_circle_calls, 0) << "nothing sent to the circle that went";
    EXPECT_EQ(b->resets, 0);
    player_end();
    sched_dequeue();
    EXPECT_EQ(b->resets, 1) << "the end of two.wav resets the circle that shows it";
    EXPECT_DOUBLE_EQ(b->progress, 0);
    object_method(o, sym("close"));
    object_free(a);
    object_free(b);
}

TEST_F(MediaTest, ObjectsRadioButtonSendsTheQueryAgain) {
    t_object* o = owner("browser_objects", fresh_namespace());
    t_jpatcher* p = new_patcher();
    ASSERT_NE(p, nullptr);
    auto* view = (t_object*)object_alloc(s_view);
    double rect[4] = {10, 20, 200, 30};
    // Cleared so that the ASSERT below proves this layout made the button, and not an earlier
    // test.
    s_lastradio = nullptr;
    object_method(o, sym("option_layout"), view, p, nullptr, rect);
    ASSERT_NE(s_lastradio, nullptr);
    EXPECT_TRUE(logged("radio:set 0"));
    t_rect r{};
    jbox_get_patching_rect(&s_lastradio->box, &r);
    // The button sits 5 to the right of and 2 below the corner of the given rectangle: 10 + 5 and
    // 20 + 2.
    EXPECT_DOUBLE_EQ(r.x, 15);
    EXPECT_DOUBLE_EQ(r.y, 22);
    // The owner reads the new value, stores it in its "operators" attribute and asks the view for
    // a new query.
    set_and_report(s_lastradio, 1);
    EXPECT_EQ(object_attr_getlong(o, sym("operators")), 1);
    EXPECT_TRUE(logged("view:sendquery"));
    s_log.clear();
    object_method(o, sym("option_layout"), view, p, nullptr, rect);   // a later layout only sets the value
    EXPECT_EQ(s_log, std::vector<std::string>{"radio:set 1"});
    // The owner is closed while the patcher with its button and the view still exist, as it is
    // connected to both.
    object_method(o, sym("close"));
    object_free(p);
    object_free(view);
}

TEST_F(MediaTest, ImageRadioButtonSwitchesTheTabList) {
    write(user_dir() + "/mine.kelcoll", R"({"name": "mine", "type": "filelist", "contents": ["u.png"]})");
    write(user_dir() + "/fact.kelcoll", R"({"name": "fact", "type": "filelist", "contents": ["f.png"]})");
    // The two collection files were written after set-up, so the collections have to be read again
    // before they can appear as tabs.
    categoryowner_reinitializecollections();
    // f.png lies in the folder that counts as built-in content and u.png in a user folder. The
    // ".bad" suffix makes the drawing double call the third one unreadable.
    add_rows({{{"_filename", "u.png"}, {"_path", "/home/u/pics"}, {"_kind", "imagefile"}},
              {{"_filename", "f.png"}, {"_path", "Q09:/pics"}, {"_kind", "imagefile"}},
              {{"_filename", "x.bad"}, {"_path", "/home/u/pics"}, {"_kind", "imagefile"}}});
    std::string ns = fresh_namespace();
    t_object* o = owner("browser_images", ns);
    object_method(model, sym("basequery"), sym("browser_images"), sym(ns.c_str()));
    // Asks the owner for its tabs afresh each time, so the same lambda serves before and after the
    // button changes.
    auto tabs = [&] {
        t_dictionary* d = nullptr;
        object_method(o, sym("filtertab"), &d);
        return tab_labels(d);
    };
    EXPECT_EQ(tabs(), (std::vector<std::string>{"All", "fact", "mine"}));   // built-in content included
    EXPECT_EQ(names(query("browser_images", ns, "")), (std::vector<std::string>{"f.png", "u.png"}));   // x.bad unreadable
    t_jpatcher* p = new_patcher();
    auto* view = (t_object*)object_alloc(s_view);
    double rect[4] = {0, 0, 200, 30};
    object_method(o, sym("option_layout"), view, p, nullptr, rect);
    ASSERT_NE(s_lastradio, nullptr);
    s_log.clear();
    set_and_report(s_lastradio, 0);
    EXPECT_EQ(s_log, (std::vector<std::string>{"view:updatefiltertabs", "view:sendquery"}));
    // "fact" lists just f.png, which is built-in content, so its tab goes when that content is
    // left out.
    EXPECT_EQ(tabs(), (std::vector<std::string>{"All", "mine"}));
    EXPECT_EQ(names(query("browser_images", ns, "")), std::vector<std::string>{"u.png"});
    set_and_report(s_lastradio, 1);   // the module value lasts: put it back
    object_method(o, sym("close"));
    object_free(p);
    object_free(view);
}

TEST_F(MediaTest, ClipViewReadSizes) {
    struct Case {
        long w, h, outw, outh;
        bool adapt;
    };
    // The shorter side is brought down to 120 and the other follows: 1920 * 120 / 1080 = 213.3,
    // cut to 213. When the shorter side is 120 or less the size stays and adapt is true; this also
    // covers a height of 0, which must not be divided by.
    const Case cases[] = {{1920, 1080, 213, 120, false}, {100, 80, 100, 80, true}, {1080, 1920, 120, 213, false},
                          {120, 500, 120, 500, true}, {300, 0, 300, 0, true}};
    for (const Case& c : cases) {
        long w = 0, h = 0;
        bool adapt = false;
        kel::browser::videopreview_fitsize(c.w, c.h, 120, &w, &h, &adapt);
        EXPECT_EQ(w, c.outw) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.outh) << c.w << "x" << c.h;
        EXPECT_EQ(adapt, c.adapt) << c.w << "x" << c.h;
    }
    // Through the owner: a synchronous read of a 1920 by 1080 movie sets "dim" 213 120.
    t_object* o = owner("browser_video", fresh_namespace());
    auto* grid = (Grid*)object_alloc(s_grid);
    object_method(o, sym("results_customize"), grid);
    ASSERT_NE(s_lastmovie, nullptr);
    // Set before the preview starts, because the owner reads the size right after a synchronous
    // read.
    s_lastmovie->movie_dim[0] = 1920;
    s_lastmovie->movie_dim[1] = 1080;
    object_method(o, sym("playpreview"), grid, (void*)0, sym("big.mov"), sym("/m"), (void*)1);
    EXPECT_EQ(s_lastmovie->dim[0], 213);
    EXPECT_EQ(s_lastmovie->dim[1], 120);
    EXPECT_EQ(s_lastmovie->adapt, 0);
    object_method(o, sym("close"));
    object_free(grid);
}

TEST_F(MediaTest, AsynchronousReadShowsNoFrameBeforeTheReadReport) {
    t_object* o = owner("browser_video", fresh_namespace());
    auto* grid = (Grid*)object_alloc(s_grid);
    // Neither 0 nor 1, so both values checked later must have been written by the owner.
    grid->readpending = 7;
    object_method(o, sym("results_customize"), grid);
    ASSERT_NE(s_lastmovie, nullptr);
    Movie* movie = s_lastmovie;
    // With this engine name the owner sends "asyncread"; with the empty name other tests leave in
    // place it sends "read".
    movie->engine = sym("avf");
    object_method(o, sym("playpreview"), grid, (void*)3, sym("clip.mov"), sym("/m"), (void*)1);
    EXPECT_TRUE(logged("movie:asyncread clip.mov"));
    EXPECT_EQ(grid->readpending, 1);
    // Non-null to begin with, so the null below is an answer from the owner and not an untouched
    // variable.
    t_object* frame = (t_object*)1;
    object_method(o, sym("supplyimage"), (void*)3, sym("clip.mov"), sym("/m"), &frame);
    EXPECT_EQ(frame, nullptr);   // the read is pending
    EXPECT_EQ(grid->readpending, 1);
    // A "read" report of the inner object whose third atom is 0 is not the end of the read.
    auto report = [&](long ok) {
        t_atom av[3];
        atom_setsym(av, sym("read"));
        atom_setsym(av + 1, sym("clip.mov"));
        atom_setlong(av + 2, ok);
        t_atomarray* msg = atomarray_new(3, av);
        // Imitates the report the movie's inner object sends when a read ends: its sender is the
        // inner object and its data the atoms "read", the file name and the result.
        object_method(o, sym("notify"), sym("inner"), sym("typedmess"), movie->inner, msg);
        object_free(msg);
    };
    report(0);
    object_method(o, sym("supplyimage"), (void*)3, sym("clip.mov"), sym("/m"), &frame);
    EXPECT_EQ(frame, nullptr);
    report(1);
    object_method(o, sym("supplyimage"), (void*)3, sym("clip.mov"), sym("/m"), &frame);
    // Now the owner asks the movie for output, and the picture registered under the output name is
    // the one it gives to the grid.
    EXPECT_EQ(frame, s_frame);
    EXPECT_EQ(grid->readpending, 0);
    object_method(o, sym("close"));
    object_free(grid);
}

TEST_F(MediaTest, PosterNamesKeepFoldersApartAndStayPlain) {
    std::string a = kel::browser::videopreview_postername("/one", "clip.mov");
    std::string b = kel::browser::videopreview_postername("/two", "clip.mov");
    // A file name with path parts in it must not lead out of the poster folder; the loop below
    // checks that no slash is left.
    std::string c = kel::browser::videopreview_postername("/one", "../../etc/x.mov");
    EXPECT_NE(a, b);
    // The same folder and file must give the same name each time, or a poster written earlier
    // would not be found again.
    EXPECT_EQ(a, kel::browser::videopreview_postername("/one", "clip.mov"));
    for (const std::string& n : {a, b, c}) {
        // Sixteen characters and ".jpg" make 20, whatever the length of the input.
        EXPECT_EQ(n.size(), 20u) << n;
        EXPECT_EQ(n.find('/'), std::string::npos) << n;
        EXPECT_EQ(n.substr(16), ".jpg");
    }
}

TEST_F(MediaTest, PostersAreMadeOnceAndCachedByFolderAndName) {
    t_object* o = owner("browser_video", fresh_namespace());
    auto* grid = (Grid*)object_alloc(s_grid);
    object_method(o, sym("results_customize"), grid);
    // Needed because posters from earlier tests would count as cached and no frame would be asked
    // for.
    s_written.clear();
    auto supply = [&](const char* path, const char* file) {
        t_object* pic = nullptr;
        object_method(o, sym("supplyimage"), (void*)5, sym(file), sym(path), &pic);
        return pic;
    };
    EXPECT_EQ(supply("/one", "clip.mov"), s_poster);
    EXPECT_TRUE(logged("inner:frameasjsurface clip.mov 0.2 160 120"));
    // The poster is written under the name made from folder and file, so a second request for the
    // same pair finds it.
    ASSERT_EQ(s_written, std::vector<std::string>{kel::browser::videopreview_postername("/one", "clip.mov")});
    s_log.clear();
    EXPECT_EQ(supply("/one", "clip.mov"), s_poster);   // from the cache: no new frame, no new file
    EXPECT_TRUE(s_log.empty());
    EXPECT_EQ(s_written.size(), 1u);
    supply("/two", "clip.mov");   // the same name elsewhere gets a poster of its own
    ASSERT_EQ(s_written.size(), 2u);
    EXPECT_NE(s_written[0], s_written[1]);
    object_method(o, sym("close"));
    object_free(grid);
}

TEST_F(MediaTest, PreviewStopResumesAndTheEndRestarts) {
    t_object* o = owner("browser_video", fresh_namespace());
    auto* grid = (Grid*)object_alloc(s_grid);
    object_method(o, sym("results_customize"), grid);
    Movie* movie = s_lastmovie;
    object_method(o, sym("playpreview"), grid, (void*)1, sym("a.mov"), sym("/m"), (void*)1);
    EXPECT_TRUE(logged("movie:read a.mov"));
    // The last argument says whether to play: 1 starts or resumes, 0 stops. The file stays loaded
    // after a stop.
    object_method(o, sym("playpreview"), grid, (void*)1, sym("a.mov"), sym("/m"), (void*)0);   // stop
    EXPECT_TRUE(logged("movie:stop"));
    s_log.clear();
    object_method(o, sym("playpreview"), grid, (void*)1, sym("a.mov"), sym("/m"), (void*)1);   // paused: resumes
    EXPECT_EQ(s_log, std::vector<std::string>{"movie:start"});
    movie->movie_isplaying = 0;   // played to the end
    t_object* frame = (t_object*)1;
    // The owner notices the end of a film when the grid asks for the next picture: the movie no
    // longer plays, so it gives none and treats the preview as ended.
    object_method(o, sym("supplyimage"), (void*)1, sym("a.mov"), sym("/m"), &frame);
    EXPECT_EQ(frame, nullptr);   // not playing: the preview stops
    s_log.clear();
    object_method(o, sym("playpreview"), grid, (void*)1, sym("a.mov"), sym("/m"), (void*)1);
    // The same file is not read again. It is sent back to the beginning first and then started, in
    // contrast to the paused case, where "start" alone is sent.
    EXPECT_EQ(s_log, (std::vector<std::string>{"movie:time 0", "movie:start"}));
    object_method(o, sym("close"));
    object_free(grid);
}

TEST_F(MediaTest, AudioRangeSliderChoosesTheLengthsAndLastsBeyondTheOwner) {
    t_object* o = owner("browser_audio", fresh_namespace());
    t_jpatcher* p = new_patcher();
    auto* view = (t_object*)object_alloc(s_view);
    double rect[4] = {0, 0, 120, 254};
    s_lastrslider = nullptr;
    object_method(o, sym("filtertab_layout"), view, p, nullptr, rect);
    ASSERT_NE(s_lastrslider, nullptr);
    EXPECT_TRUE(logged("rslider:set 25 75"));
    // Asks an owner for the lengths it would put in a query. The dictionary is the caller's, so it
    // is freed once both numbers are out.
    auto range = [](t_object* owner) {
        t_dictionary* d = nullptr;
        object_method(owner, sym("ouc_dictionary"), (void*)0, (void*)0, &d);
        double min = -1, max = -1;
        dictionary_getfloat(d, sym("minduration"), &min);
        dictionary_getfloat(d, sym("maxduration"), &max);
        object_free(d);
        return std::pair{min, max};
    };
    s_log.clear();
    // Both ends are set before the single notification, so the owner never sees a half-moved
    // slider.
    s_lastrslider->lo = 0;
    s_lastrslider->hi = 127;
    object_notify(s_lastrslider, sym("modified"), nullptr);
    EXPECT_EQ(s_log, std::vector<std::string>{"view:initquery"});
    // The whole slider from 0 to 127 gives the widest range: position 127 is the minimum, 0, and
    // position 0 the maximum, 1200000.
    EXPECT_EQ(range(o), (std::pair{0.0, 1200000.0}));
    // A new audio owner starts from the last positions chosen.
    EXPECT_EQ(range(owner("browser_audio", fresh_namespace())), (std::pair{0.0, 1200000.0}));
    // The chosen positions outlive the owner, so they are put back to 25 and 75; other tests
    // expect a new owner to start with 600 and 8500.
    s_lastrslider->lo = 25;
    s_lastrslider->hi = 75;
    object_notify(s_lastrslider, sym("modified"), nullptr);
    EXPECT_EQ(range(o), (std::pair{600.0, 8500.0}));
    object_method(o, sym("close"));
    object_free(p);
    object_free(view);
}
