// The poplist box itself: its size and outlets, loading from old and modern patchers, the
// legacy box arguments, items and colours, the menu mode and the background fill.
#include "poplist_fixture.h"

#include "kernel/kel_classes.h"
#include "prefs/kel_style.h"

using namespace poptest;
using Lines = std::vector<std::string>;

namespace {

// Registers the Toolkit environment with GoogleTest, which sets it up once before the tests run,
// and then checks a poplist box from the outside. Most tests get a box from the fixture's load(),
// giving extra box entries as a JSON fragment, drive it with text messages through send() and read
// the result back through attributes. The small helpers turn attribute values into plain C++
// values that can be compared. Tests that walk a table either reuse one box, so that row order
// matters, or tear the fixture down after each row to start afresh.
const auto* toolkit = ::testing::AddGlobalTestEnvironment(new Toolkit);

class Object : public PoplistTest {};

// Copies the attribute's atoms into doubles and frees the atom array here, so callers own nothing.
// An attribute that yields no atoms gives an empty vector, which the size check in expect_colour
// then reports.
std::vector<double> colour(t_object* x, const char* name) {
    long ac = 0;
    t_atom* av = nullptr;
    object_attr_getvalueof(x, gensym(name), &ac, &av);
    std::vector<double> r;
    for (long i = 0; i < ac; ++i) r.push_back(atom_getfloat(av + i));
    if (av) sysmem_freeptr(av);
    return r;
}

// The size assertion guards the indexing below it. ASSERT in a helper leaves only the helper, so
// the calling test carries on after a mismatch.
void expect_colour(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << i;
}

// Gives an empty string when the fill dictionary or its "type" entry can't be had. The conditions
// must stay in this order, since d is only usable once the first call has succeeded.
std::string fill_type(t_object* x) {
    t_dictionary* d = nullptr;
    t_symbol* t = nullptr;
    if (inheritab_getfilldictionary(x, gensym("bgfillcolor"), &d) != 0 || !d || dictionary_getsym(d, gensym("type"), &t) != 0) return "";
    return t->s_name;
}

TEST_F(Object, NewBoxIs100By24WithThreeOutletsAndItsAssistance) {
    t_jpatcher* p = jpatcher_new(nullptr, 0, nullptr);
    patchers.push_back(p);
    auto* b = (t_jbox*)newobject_sprintf(p, "@kelclass poplist");
    ASSERT_NE(b, nullptr);
    t_object* x = jbox_get_object(b);
    long ac = 0;
    t_atom* av = nullptr;
    // Reads the "default" of the patching_rect attribute, not the rectangle this box has now.
    ASSERT_EQ(object_attr_attr_getvalueof(x, gensym("patching_rect"), gensym("default"), &ac, &av), 0);
    EXPECT_EQ(keltest::show_atoms(ac, av), "0f 0f 100f 24f");
    sysmem_freeptr(av);
    EXPECT_EQ(outlet_count(x), 3);
    EXPECT_EQ(object_attr_getchar(x, gensym("allowdrag")), 1);   // made by hand in a running patcher
    char s[512] = "";
    const char* want[] = {"Item Number Chosen", "Menu Item Text Evaluated as a Message", "Dumpout"};
    for (long i = 0; i < 3; ++i) {
        // The first number picks the side, 2 for outlets and 1 for inlets as in the call after the
        // loop, and the second is the index on that side.
        object_method(x, gensym("assist"), nullptr, (void*)2, (void*)i, s);
        EXPECT_STREQ(s, want[i]);
    }
    object_method(x, gensym("assist"), nullptr, (void*)1, (void*)0, s);
    EXPECT_STREQ(s, "Messages in");
}

TEST_F(Object, APatcherWithoutTheModernMarkLoadsWithoutDragAndDrop) {
    // Both patchers save "allowdrag" as 1 and differ only in the last argument, so the 0 here
    // shows that the missing mark overrides the saved value.
    t_object* old = load(",\"allowdrag\":1", false);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(object_attr_getchar(old, gensym("allowdrag")), 0);
    t_object* modern = load(",\"allowdrag\":1", true);
    ASSERT_NE(modern, nullptr);
    EXPECT_EQ(object_attr_getchar(modern, gensym("allowdrag")), 1);
}

TEST_F(Object, MenumodeTakesZeroToThreeAndMarksLabelclick) {
    struct M { const char* msg; long menumode; long labelclick_disabled; long arrow_disabled; };
    t_object* x = load();
    ASSERT_NE(x, nullptr);
    // One box goes through all rows, so each expectation builds on the row before. Values out of
    // range leave the mode alone: 7 keeps 0 and -1 keeps 2. "mode" counts from one, so "mode 2"
    // gives menumode 1, while "mode 9" would be 8 and is ignored.
    for (const M& m : {M{"menumode 7", 0, 1, 0}, M{"menumode 2", 2, 0, 1}, M{"menumode -1", 2, 0, 1},
                       M{"mode 2", 1, 0, 1}, M{"mode 9", 1, 0, 1}, M{"menumode 0", 0, 1, 0}}) {
        send(x, m.msg);
        EXPECT_EQ(object_attr_getlong(x, gensym("menumode")), m.menumode) << m.msg;
        EXPECT_EQ(object_attr_getdisabled(x, gensym("labelclick")), m.labelclick_disabled) << m.msg;
        EXPECT_EQ(object_attr_getdisabled(x, gensym("arrow")), m.arrow_disabled) << m.msg;
    }
}

TEST_F(Object, AncientItemsAreCutAtCommas) {
    // Four commas make five items: neighbouring words join with a space into "a b", the two commas
    // in a row enclose an empty item, and the trailing comma leaves an empty last one.
    t_object* x = load(",\"ancient\":[\"a\",\"b\",\",\",\"c\",\",\",\",\",\"d\",\",\"]");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_attr_getlong(x, gensym("itemcount")), 5);
    Lines texts;
    for (long i = 0; i < 5; ++i) {
        send(x, ("set " + std::to_string(i)).c_str());
        texts.push_back(object_attr_getsym(x, gensym("activename"))->s_name);
    }
    EXPECT_EQ(texts, (Lines{"a b", "c", "", "d", ""}));
}

TEST_F(Object, LegacyArgumentsBecomeBoxEntries) {
    t_object* x = load();
    ASSERT_NE(x, nullptr);
    // The method is looked up by name as an untyped pointer and called without a box. The cast has
    // to match the method's real signature, because the compiler can't check it.
    auto stdargs = reinterpret_cast<t_kel_err (*)(t_dictionary*, t_symbol*, long, t_atom*)>(zgetfn(x, gensym("stdargs")));
    ASSERT_NE(stdargs, nullptr);
    struct A { const char* cls; const char* args; long menumode, labelclick, arrow, just, autosize, import; const char* ancient; };
    // An expected -1 means the entry was not written. In the second row the words after the four
    // numbers become "ancient", and no menumode is stored. Only the "oldmenu" rows expect the
    // import entry.
    for (const A& a : {A{"poplist", "5 6 70 0 2 0 0 1", 1, 1, 1, 0, 0, -1, nullptr},
                       A{"poplist", "5 6 70 1 one two", -1, 0, 1, 0, 1, -1, "one two"},
                       A{"oldmenu", "5 6 70 12 1 0 0 9", 3, 0, 0, 2, 0, 1, nullptr},
                       A{"oldmenu", "5 6 70 12", 0, 0, 1, 0, 1, 1, nullptr}}) {
        SCOPED_TRACE(a.args);
        t_dictionary* d = dictionary_new();
        std::vector<t_atom> av = keltest::parse_atoms(a.args);
        ASSERT_EQ(stdargs(d, gensym(a.cls), long(av.size()), av.data()), 0);
        t_atom_long v = -9;
        // v is reset on each call, so a missing key reads as -1 and not as the value of the key
        // asked for before it.
        auto get = [&](const char* k) { v = -1; dictionary_getlong(d, gensym(k), &v); return long(v); };
        EXPECT_EQ(get("menumode"), a.menumode);
        EXPECT_EQ(get("labelclick"), a.labelclick);
        EXPECT_EQ(get("arrow"), a.arrow);
        EXPECT_EQ(get("textjustification"), a.just);
        EXPECT_EQ(get("autosize"), a.autosize);
        EXPECT_EQ(get("ubpoplist_import"), a.import);
        long n = 0;
        t_atom* r = nullptr;
        ASSERT_EQ(dictionary_getatoms(d, gensym("patching_rect"), &n, &r), 0);
        ASSERT_EQ(n, 4);
        EXPECT_EQ(atom_getfloat(r + 2), 70);
        // The height is 0 in every row, even where the fourth argument is 12, so that argument is
        // not taken as a height.
        EXPECT_EQ(atom_getfloat(r + 3), 0);
        n = 0;
        r = nullptr;
        dictionary_getatoms(d, gensym("ancient"), &n, &r);
        EXPECT_EQ(n ? keltest::show_atoms(n, r) : std::string(), a.ancient ? a.ancient : "");
        object_free(d);
    }
    EXPECT_NE(stdargs(nullptr, gensym("poplist"), 0, nullptr), 0);
}

TEST_F(Object, LegacyColourMessages) {
    // The box colour at index 16 is what "color 40" must give, as indices above the range are held
    // at 16. Below the range, -3 gives the same black as 0.
    t_jrgba p16{};
    set_jrgba_from_boxcolor_index(16, &p16);
    struct C { const char* msg; const char* attr; std::vector<double> want; };
    // "setrgb" takes its numbers in threes, scaled from 0-255 to 0-1 with alpha 1. The first three
    // set the text, the second three the background, and the fifth three, 0 255 0 in the last row,
    // the element colour.
    const std::vector<C> rows = {
        {"color 0", "textcolor", {0, 0, 0, 1}},
        {"color -3", "textcolor", {0, 0, 0, 1}},
        {"color 40", "textcolor", {p16.red, p16.green, p16.blue, 1}},
        {"setrgb 255 0 0 0 0 255", "textcolor", {1, 0, 0, 1}},
        {"setrgb 255 0 0 0 0 255", "bgcolor", {0, 0, 1, 1}},
        {"setrgb 0 0 0 0 0 0 0 0 0 0 0 0 0 255 0", "elementcolor", {0, 1, 0, 1}},
    };
    for (const C& c : rows) {
        t_object* x = load();
        ASSERT_NE(x, nullptr);
        send(x, c.msg);
        SCOPED_TRACE(c.msg);
        expect_colour(colour(x, c.attr), c.want);
        // Drops this row's box so that the next row starts from default colours. GoogleTest calls
        // TearDown again after the test, so it has to stand being run repeatedly, and x must not
        // be used past this point.
        TearDown();
    }
    // Exactly 21 numbers leave the toggle-off colour as it was.
    t_object* x = load();
    std::vector<double> before = colour(x, "elementcolor");
    // The fifth group is the same 0 255 0 that turned elementcolor green in the table above; only
    // the count of numbers differs.
    send(x, "setrgb 0 0 0 0 0 0 0 0 0 0 0 0 0 255 0 0 0 0 0 0 0");
    expect_colour(colour(x, "elementcolor"), before);
}

TEST_F(Object, BgcolorMakesAGradientFillPlain) {
    t_object* x = load();
    ASSERT_NE(x, nullptr);
    t_dictionary* d = dictionary_new();
    dictionary_appendsym(d, gensym("type"), gensym("gradient"));
    t_atom fill;
    atom_setobj(&fill, d);
    ASSERT_EQ(object_attr_setvalueof(x, gensym("bgfillcolor"), 1, &fill), 0);
    // The dictionary is freed before the fill is read back, so the test relies on the attribute
    // holding its own copy.
    object_free(d);
    EXPECT_EQ(fill_type(x), "gradient");
    send(x, "bgcolor 0.2 0.4 0.6 1");
    EXPECT_EQ(fill_type(x), "color");
    t_jrgba c{};
    object_attr_getfillcolor_atposition(x, "bgfillcolor", &c, 0);
    EXPECT_NEAR(c.red, 0.2, 1e-6);
    EXPECT_NEAR(c.blue, 0.6, 1e-6);
    expect_colour(colour(x, "bgcolor"), {0.2, 0.4, 0.6, 1});
    // Saving writes the plain colour under the old name as well.
    t_dictionary* saved = dictionary_new();
    object_method(x, gensym("jsave_internal"), saved);
    // The entry may be written by either save method, so "jsave" is tried only when
    // "jsave_internal" left no "bgcolor" behind.
    if (!dictionary_hasentry(saved, gensym("bgcolor"))) object_method(x, gensym("jsave"), saved);
    long n = 0;
    t_atom* av = nullptr;
    EXPECT_EQ(dictionary_getatoms(saved, gensym("bgcolor"), &n, &av), 0);
    EXPECT_EQ(n, 4);
    object_free(saved);
}

} // namespace

namespace {

// A saved box: its items come back with their commas, its text colour from the style.
TEST_F(Object, ASavedBoxLoadsItsItemsAndAVisibleTextColour) {
    t_object* x = load(",\"items\":[\"apple\",\",\",\"banana\",\",\",\"cherry\"]");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_attr_getlong(x, gensym("itemcount")), 3);
    EXPECT_EQ(attr_text(x, "items"), "apple , banana , cherry");
    std::vector<double> t = colour(x, "textcolor");
    ASSERT_EQ(t.size(), 4u);
    // The fragment names no text colour and the style may choose any, so only the opacity is
    // checked.
    EXPECT_GT(t[3], 0.5);
}

} // namespace

namespace {

// The old messages stay out of the reference; "dump" says when it came.
TEST_F(Object, OldMessagesAreMarkedUndocumented) {
    t_object* x = load();
    ASSERT_NE(x, nullptr);
    t_class* c = object_class(x);
    for (const char* m : {"color", "add", "add_item", "prefix_set", "prefix_autopopulate", "add_types"}) {
        t_method_object* rec = class_getmethod_object(c, gensym(m));
        ASSERT_NE(rec, nullptr) << m;
        // The mark is an attribute of the method's own record in the class, not of the box, so it
        // is read from rec.
        EXPECT_EQ(object_attr_getlong(rec, gensym("undocumented")), 1) << m;
    }
    for (const char* m : {"append", "insert", "populate"}) {
        t_method_object* rec = class_getmethod_object(c, gensym(m));
        ASSERT_NE(rec, nullptr) << m;
        EXPECT_EQ(object_attr_getlong(rec, gensym("undocumented")), 0) << m;
    }
    EXPECT_STREQ(object_attr_getsym(class_getmethod_object(c, gensym("dump")), gensym("introduced"))->s_name, "8.0.0");
}

} // namespace
