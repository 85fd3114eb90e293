// Parameter colours: the palette table, current colours and registrations that follow
// them through the named defaults or the style override. One table, run in order: the
// first rows see the palette before any colours were made current.
#include "param_env.h"

#include "data/dictionary.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_style.h"
#include "ui/inspector/kel_inspector.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

using namespace kparam;

namespace {

t_symbol* S(const char* s) { return gensym(s); }

// n1 and n2 are the element counts that go with face and rim. Each array attribute below is given
// the offset of its count and the offset of its data, so the two members of a pair must keep
// matching.
struct Knob {
    t_object ob;
    long n1, n2;
    double face[4], rim[4];
};

// A class with two colour attributes that have named defaults.
t_class* knob_class() {
    // The class is made on the first call and the pointer is kept, so later rows can call
    // knob_class() freely without registering the name a second time.
    static t_class* c = nullptr;
    if (c) return c;
    c = class_new("kpctest_knob", nullptr, nullptr, sizeof(Knob), nullptr, 0);
    class_addattr(c, attr_offset_array_new("facecolor", S("float64"), 4, 0, nullptr, nullptr, offsetof(Knob, n1), offsetof(Knob, face)));
    // The named default is opaque black. Rows below recognise an untouched default by exactly
    // these four numbers, 0 0 0 1.
    class_attr_addattr_parse(c, "facecolor", "defaultname", S("atom"), 0, "0. 0. 0. 1.");
    class_addattr(c, attr_offset_array_new("rimcolor", S("float64"), 4, 0, nullptr, nullptr, offsetof(Knob, n2), offsetof(Knob, rim)));
    class_attr_addattr_parse(c, "rimcolor", "defaultname", S("atom"), 0, "0. 0. 0. 1.");
    class_register(S("box"), c);
    return c;
}

t_object* global() { return (t_object*)S("param_global_instance")->s_thing; }
t_object* global_defaults() { return (t_object*)object_method(global(), S("getdefaults")); }

// The colour the global object's defaults hold for a class attribute.
std::vector<double> held(const char* key) {
    // The returned vector is as long as the count the attribute call reports, so anything other
    // than four components fails a comparison by its length. The -1 filling cannot be mistaken for
    // a colour component.
    double v[4] = {-1, -1, -1, -1};
    long n = object_attr_getdouble_array(global_defaults(), S(key), 4, v);
    return std::vector<double>(v, v + n);
}

// Vectors compare with == and print their elements when an expectation fails, which the plain
// colour struct is not relied on to do.
std::vector<double> rgba(t_jrgba c) { return {c.red, c.green, c.blue, c.alpha}; }
// Turns byte components into fractions of 255 with full alpha: k(40, 40, 40) is about 0.157 three
// times, then 1.
std::vector<double> k(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0, 1.0}; }

// Sends the global object a dictionary of colour name to colour. The dictionary is freed as soon
// as the message returns, so it stays the caller's.
void colors_changed(const std::vector<std::pair<const char*, t_jrgba>>& colours) {
    t_dictionary* d = dictionary_new();
    for (auto& [name, c] : colours) dictionary_appendjrgba(d, S(name), &c);
    object_method(global(), S("colors_changed"), d);
    object_free(d);
}

// Rows hold functions because each one checks something different. An ASSERT that fails inside a
// row leaves that row's function, and the loop goes on to the next row.
struct Row {
    const char* what;
    std::function<void(Capture&)> run;
};

} // namespace

// The rows share the global object and its registrations. For example, facecolor is tied to
// value_arc, then retied to control_fg, and only the row after that makes a colour current and
// sees the effect. Moving or dropping a row changes what later ones find.
TEST(ParameterColours, EdgeCases) {
    init();
    knob_class();
    ASSERT_TRUE(global()) << "the parameter start-up makes the global object";
    const Row rows[] = {
        {"the table's bounds",
         [](Capture&) {
             EXPECT_EQ(rovi_default_color_count(), 42);
             EXPECT_EQ(rovi_default_color_symbol(0), S("surface_bg"));
             EXPECT_EQ(rovi_default_color_symbol(41), S("lcd_control_fg_zombie"));
             // Valid indices are 0 to 41. One step outside on either side gives the empty symbol,
             // an empty text or an all-zero colour.
             EXPECT_EQ(rovi_default_color_symbol(42), S(""));
             EXPECT_EQ(rovi_default_color_symbol(-1), S(""));
             EXPECT_STREQ(rovi_default_color_rgbastring(42), "");
             EXPECT_EQ(rgba(rovi_default_color_rgba(-1)), (std::vector<double>{0, 0, 0, 0}));
             EXPECT_EQ(object_method(global(), S("index_to_colorname"), (void*)41), S("lcd_control_fg_zombie"));
             // The message form answers null for an index out of range, while the function above
             // answers the empty symbol.
             EXPECT_EQ(object_method(global(), S("index_to_colorname"), (void*)42), nullptr);
             EXPECT_EQ((intptr_t)object_method(global(), S("colorname_to_index"), S("value_bar")), 9);
             // The method's result arrives as a pointer and is read back as an integer. An unknown
             // name has to be -1, since 0 is the index of surface_bg.
             EXPECT_EQ((intptr_t)object_method(global(), S("colorname_to_index"), S("no_such")), -1);
             EXPECT_TRUE(global_defaults());
             EXPECT_EQ(object_classname(global_defaults()), S("defaults"));
             EXPECT_NE(global_defaults(), defaults_getinstance()) << "a defaults object of its own";
         }},
        {"the colour text of entry 6",
         [](Capture&) { EXPECT_STREQ(rovi_default_color_rgbastring(6), "1.000000 0.709804 0.196078 1.000000"); }},
        {"the texts are written once: threads asking at once all read whole texts",
         [](Capture&) {
             // Each thread fills its own vector, so the threads share nothing of the test's own.
             std::vector<std::string> got[4];
             std::vector<std::thread> threads;
             for (auto& g : got)
                 threads.emplace_back([&g] {
                     // Storing into a std::string copies the text at that moment. A half-written
                     // text would then show up as a difference between the threads' vectors, even
                     // if it were completed later.
                     for (long i = 0; i < 42; ++i) g.push_back(rovi_default_color_rgbastring(i));
                 });
             // The vectors may be compared only once every thread has finished filling its own.
             for (auto& t : threads) t.join();
             for (auto& g : got) EXPECT_EQ(g, got[0]);
             EXPECT_EQ(got[0][6], "1.000000 0.709804 0.196078 1.000000");
             // Four components are separated by three spaces, so a text that was cut short or
             // written twice over would miss this count.
             for (const std::string& t : got[0]) EXPECT_EQ(std::count(t.begin(), t.end(), ' '), 3) << t;
         }},
        {"before any new colours, lookups give the palette",
         [](Capture&) {
             t_jrgba c{};
             EXPECT_EQ(object_parameter_color_get(nullptr, S("selection"), &c), 0);
             EXPECT_EQ(rgba(c), k(199, 237, 255));
             // Starting from 0.5 everywhere shows which components a failed lookup writes: alpha
             // becomes 1 and red keeps its 0.5.
             t_jrgba none{0.5, 0.5, 0.5, 0.5};
             EXPECT_EQ(object_parameter_color_get(nullptr, S("no_such_colour"), &none), -1);
             EXPECT_EQ(none.alpha, 1.0);
             EXPECT_EQ(none.red, 0.5) << "only the alpha is set";
         }},
        {"a registration before any current colours leaves the named default untouched",
         [](Capture&) {
             // Registering ties facecolor to a colour name. With no current colours there is
             // nothing to apply yet, so the copied definition keeps the class's own black.
             class_parameter_register_default_color(knob_class(), S("facecolor"), S("value_arc"));
             EXPECT_TRUE(defaults_class_attr_get(global_defaults(), S("kpctest_knob"), S("facecolor")))
                 << "the global definition was copied";
             EXPECT_EQ(held("kpctest_knob_facecolor"), (std::vector<double>{0, 0, 0, 1}));
         }},
        {"registering the same pair twice keeps the second",
         [](Capture&) {
             // facecolor is already tied to value_arc from the row before, and this replaces that
             // tie. rimcolor gets its first one, to a name that the next row leaves out on
             // purpose.
             class_parameter_register_default_color(knob_class(), S("facecolor"), S("control_fg"));
             class_parameter_register_default_color(knob_class(), S("rimcolor"), S("dial_needle"));
         }},
        {"new colours holding only control_fg: the rest still come from the palette, others are missing",
         [](Capture& cap) {
             // One colour is made current. facecolor is tied to control_fg and takes 0.1 0.2 0.3,
             // while rimcolor is tied to dial_needle, which the dictionary lacks, so that name is
             // reported as missing.
             colors_changed({{"control_fg", t_jrgba{0.1, 0.2, 0.3, 1.0}}});
             EXPECT_EQ(held("kpctest_knob_facecolor"), (std::vector<double>{0.1, 0.2, 0.3, 1.0}))
                 << "follows control_fg, not value_arc (replaced)";
             EXPECT_TRUE(cap.has("missing colorname in ColorsChanged(): dial_needle"));
             // A name that was replaced is no longer looked up, so its absence from the dictionary
             // goes unreported.
             EXPECT_FALSE(cap.has("ColorsChanged(): value_arc"));
             EXPECT_FALSE(cap.has("ColorsChanged(): control_fg"));
             t_jrgba c{};
             object_parameter_color_get(nullptr, S("selection"), &c);
             EXPECT_EQ(rgba(c), k(199, 237, 255));
             object_parameter_color_get(nullptr, S("control_fg"), &c);
             EXPECT_EQ(rgba(c), (std::vector<double>{0.1, 0.2, 0.3, 1.0}));
             EXPECT_TRUE(S("rovi_current_colors")->s_thing) << "the current colours are bound";
         }},
        {"a registration through the style override",
         [](Capture&) {
             // With flag 1 the colour is delivered through the style override object, which is why
             // this row reads it back with style_getvalueof and not from the global defaults.
             class_parameter_register_default_color_flags(knob_class(), S("rimcolor"), S("control_fg"), 1);
             auto* style = (t_object*)object_method(global(), S("getstyleoverride"));
             ASSERT_TRUE(style) << "made by the patcher's own registrations at start-up";
             EXPECT_EQ(object_attr_getsym(style, S("parentstyle")), S("global"));
             long ac = 0;
             t_atom* av = nullptr;
             ASSERT_EQ(style_getvalueof((t_style*)style, S("rimcolor"), nullptr, S("default"), &ac, &av, nullptr), 0);
             ASSERT_EQ(ac, 4);
             // Atom 2 is the blue component, 0.3 in the control_fg that the previous row made
             // current.
             EXPECT_DOUBLE_EQ(atom_getfloat(av + 2), 0.3);
             sysmem_freeptr(av);
             // The atoms were just freed, so count and pointer are reset before they are handed in
             // again. Otherwise the second call would be given a dangling pointer.
             ac = 0;
             av = nullptr;
             ASSERT_EQ(style_getvalueof((t_style*)style, S("locked_bgcolor"), nullptr, S("default"), &ac, &av, nullptr), 0);
             ASSERT_EQ(ac, 4);
             EXPECT_DOUBLE_EQ(atom_getfloat(av), 135 / 255.0) << "the patcher's locked background follows surface_bg";
             sysmem_freeptr(av);
         }},
        {"all 42 current: no registration is missing",
         [](Capture& cap) {
             // rimcolor goes back to dial_needle through the named defaults, so that held() can
             // see it again.
             class_parameter_register_default_color(knob_class(), S("rimcolor"), S("dial_needle"));
             // Makes the whole palette current. control_fg therefore loses the 0.1 0.2 0.3 set
             // earlier, and dial_needle, missing before, is now found.
             EXPECT_EQ(param_global_initializecolors(), 0);
             EXPECT_FALSE(cap.has("missing colorname")) << cap.lines.size();
             EXPECT_EQ(held("kpctest_knob_rimcolor"), k(40, 40, 40));
             EXPECT_EQ(held("kpctest_knob_facecolor"), k(0, 0, 0)) << "control_fg back to the palette's";
             t_jrgba c{};
             object_parameter_color_get(nullptr, S("lcd_bg"), &c);
             EXPECT_EQ(rgba(c), k(40, 40, 40));
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh capture for each row keeps the "missing colorname" line of one row from failing
        // a later row that expects none.
        Capture cap;
        r.run(cap);
    }
}
