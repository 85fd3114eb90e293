// Scripting by name: a patcher file that builds, wires and removes boxes through
// [thispatcher] at loadbang, each "script" subcommand against a small patcher, and
// resolution of names and paths of names.
#include "patcher_env.h"

#include "data/hashtab.h"
#include "objects/kel_objects.h"

#include <string>
#include <vector>

using namespace kptest;

namespace {

// The cast goes through void (*)(void) so that handlers with different signatures can all be
// stored as one method type. The compiler then no longer checks them, so the argument types given
// to class_addmethod must match the handler by hand.
#define M(fn) ((method)(void (*)(void))(fn))

// "kptest_say": on bang sends its arguments as one message (the first word is the selector).
struct Say {
    // The object header has to stay first: object_alloc returns the header's address and the code
    // casts it straight to Say*.
    t_object ob;
    long ac;
    // A fixed copy of the box's arguments; ac tells how many slots are filled and say_new keeps it
    // at 64 or less.
    t_atom av[64];
    void* out;
};
t_class* s_say = nullptr;
// The atoms are copied into the object because say_bang needs them long after creation. Arguments
// past the 64th are dropped silently, which keeps the copy loop inside av.
void* say_new(t_symbol*, long ac, t_atom* av) {
    Say* x = (Say*)object_alloc(s_say);
    if (!x) return nullptr;
    x->ac = ac > 64 ? 64 : ac;
    for (long i = 0; i < x->ac; i++) x->av[i] = av[i];
    // The outlet gets no message type, since the selector it sends depends on what was typed into
    // the box.
    x->out = outlet_new(x, nullptr);
    return x;
}
// With "kptest_say script delete junk" the outlet sends the selector "script" with the two atoms
// "delete" and "junk". A box with no arguments, or with a number first, has no selector to send
// and stays silent.
void* say_bang(Say* x) {
    if (x->ac > 0 && x->av[0].a_type == A_SYM) outlet_anything(x->out, x->av[0].a_w.w_sym, (short)(x->ac - 1), x->av + 1);
    return nullptr;
}

// "kptest_hear": records every message it gets as "selector args".
struct Hear {
    t_object ob;
};
t_class* s_hear = nullptr;
// One list for all kptest_hear boxes, in order of arrival. It doesn't say which box heard a line,
// so clear it before a step whose messages are to be compared.
std::vector<std::string> s_heard;
void* hear_new(t_symbol*, long, t_atom*) { return object_alloc(s_hear); }
// Builds the line from the selector and then one space and value per atom, so "set" with the long
// 5 becomes "set 5". Floats print with %g, so 2.0 reads "2" just like a long. The buffer holds 63
// characters, so a symbol longer than 62 is cut in the record; other atom types show as "?".
void* hear_anything(Hear*, t_symbol* s, long ac, t_atom* av) {
    std::string line = s->s_name;
    for (long i = 0; i < ac; i++) {
        char buf[64];
        if (av[i].a_type == A_LONG) std::snprintf(buf, sizeof buf, " %lld", (long long)av[i].a_w.w_long);
        else if (av[i].a_type == A_FLOAT) std::snprintf(buf, sizeof buf, " %g", av[i].a_w.w_float);
        else if (av[i].a_type == A_SYM) std::snprintf(buf, sizeof buf, " %s", av[i].a_w.w_sym->s_name);
        else std::snprintf(buf, sizeof buf, " ?");
        line += buf;
    }
    s_heard.push_back(line);
    return nullptr;
}
// A lone integer arrives as a plain value and not as atoms, so it is wrapped in one atom and
// recorded in the common form, for example "int 5".
void* hear_int(Hear* x, t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    return hear_anything(x, gensym("int"), 1, &a);
}

// Runs before every Scripting test, but the classes are made and registered once per process:
// s_say doubles as the "already done" mark. Anything that must happen for every test belongs above
// that check or in SetUp.
void init_script_classes() {
    init();
    if (s_say) return;
    internals_initclass();
    s_say = class_new("kptest_say", M(say_new), nullptr, sizeof(Say), nullptr, A_GIMME, 0);
    class_addmethod(s_say, M(say_bang), "bang", 0);
    class_register(gensym("box"), s_say);
    s_hear = class_new("kptest_hear", M(hear_new), nullptr, sizeof(Hear), nullptr, A_GIMME, 0);
    class_addmethod(s_hear, M(hear_int), "int", A_LONG, 0);
    class_addmethod(s_hear, M(hear_anything), "anything", A_GIMME, 0);
    // "list" is bound to the same handler as "anything"; the handler receives the selector, so the
    // record still reads "list 5 6".
    class_addmethod(s_hear, M(hear_anything), "list", A_GIMME, 0);
    class_register(gensym("box"), s_hear);
}

// Writes one object box as JSON. Quotes and backslashes in the text are escaped, so a script that
// itself contains @text "kptest_add 5" survives as one string. The id and varname are pasted in as
// they are and must need no escaping. Every box is 80 by 22, and the expected rectangles below
// count on that size.
std::string obj(const char* id, const std::string& text, double x, double y, const char* varname = nullptr) {
    std::string t;
    for (char c : text) {
        if (c == '"' || c == '\\') t += '\\';
        t += c;
    }
    std::string s = std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"") + t + "\",\"id\":\"" + id +
                    "\",\"patching_rect\":[" + std::to_string(x) + "," + std::to_string(y) + ",80,22]";
    if (varname) s += std::string(",\"varname\":\"") + varname + "\"";
    return s + "}}";
}

// Writes one patch cord as JSON, from an outlet to an inlet, both counted from 0. wire("obj-2", 3,
// "obj-3", 0) joins the fourth outlet of obj-2 to the first inlet of obj-3.
std::string wire(const char* from, int outlet, const char* to, int inlet) {
    return std::string("{\"patchline\":{\"source\":[\"") + from + "\"," + std::to_string(outlet) +
           "],\"destination\":[\"" + to + "\"," + std::to_string(inlet) + "]}}";
}

// Puts the pieces into one patcher document and loads it. The comma goes before every element but
// the first, so empty lists still give valid JSON arrays. The order of the boxes matters to
// lookups that go by newest first. The caller frees the patcher.
t_jpatcher* load_boxes(const std::vector<std::string>& boxes, const std::vector<std::string>& lines = {}) {
    std::string s = "{\"patcher\":{\"boxes\":[";
    for (size_t i = 0; i < boxes.size(); i++) s += (i ? "," : "") + boxes[i];
    s += "],\"lines\":[";
    for (size_t i = 0; i < lines.size(); i++) s += (i ? "," : "") + lines[i];
    return load_string(s + "]}}", "script");
}

// Sends "script" with the words of the text to the patcher.
void script(t_jpatcher* p, const char* text) {
    // A zero count and a null pointer ask atom_setparse to allocate the atom array, which is why
    // it is freed below once the message has been handled.
    long ac = 0;
    t_atom* av = nullptr;
    // ASSERT_EQ returns from this helper alone: if the text can't be parsed the failure is
    // recorded, the message isn't sent, and the calling test carries on.
    ASSERT_EQ(atom_setparse(&ac, &av, text), KEL_ERR_NONE);
    typedmess((t_object*)p, gensym("script"), (short)ac, av);
    sysmem_freeptr(av);
}

// Looks the name up afresh on every call. That matters after a script has deleted, renamed or
// replaced a box, when a pointer fetched earlier may belong to another box or to none.
t_jbox* named(t_jpatcher* p, const char* name) { return jpatcher_getnamedbox(p, gensym(name)); }

t_rect rect_of(t_jbox* b) {
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(b, &r);
    return r;
}

class Scripting : public ::testing::Test {
protected:
    // received() and s_heard outlive a single test, so both are emptied here; otherwise the exact
    // comparisons would see messages from the test before.
    void SetUp() override {
        init_script_classes();
        received().clear();
        s_heard.clear();
    }
};

} // namespace

// Everything happens inside jpatcher_loadbang: the trigger bangs the kptest_say boxes, and each
// sends its words to [thispatcher], which acts on the patcher that is still running its loadbang.
// The boxes are changed while messages are travelling through them.
TEST_F(Scripting, LoadbangScriptBuildsWiresAndRemovesBoxes) {
    // The trigger fires right to left: make the adder, wire src -> adder -> out, remove junk.
    t_jpatcher* p = load_boxes(
        {obj("obj-1", "loadbang", 10, 10), obj("obj-2", "trigger b b b b", 10, 40),
         obj("obj-3", "kptest_say script newobject @kelclass newobj @text \"kptest_add 5\" @varname adder "
                      "@patching_position 300 100",
             300, 70),
         obj("obj-4", "kptest_say script connect src 0 adder 0", 200, 70),
         obj("obj-5", "kptest_say script connect adder 0 out 0", 100, 70),
         obj("obj-6", "kptest_say script delete junk", 10, 70), obj("obj-7", "thispatcher", 10, 120),
         obj("obj-8", "kptest_src 7", 400, 10, "src"), obj("obj-9", "kptest_sink out", 400, 200, "out"),
         obj("obj-10", "kptest_sink junk", 500, 200, "junk")},
        {wire("obj-1", 0, "obj-2", 0), wire("obj-2", 3, "obj-3", 0), wire("obj-2", 2, "obj-4", 0),
         wire("obj-2", 1, "obj-5", 0), wire("obj-2", 0, "obj-6", 0), wire("obj-3", 0, "obj-7", 0),
         wire("obj-4", 0, "obj-7", 0), wire("obj-5", 0, "obj-7", 0), wire("obj-6", 0, "obj-7", 0)});
    ASSERT_NE(p, nullptr);
    long before = jpatcher_get_count(p);
    Capture cap;
    jpatcher_loadbang(p);
    // Scripting posts a line when a connection fails, so empty output shows that the adder existed
    // before the two connect messages arrived.
    EXPECT_EQ(cap.all(), "");
    t_jbox* adder = named(p, "adder");
    ASSERT_NE(adder, nullptr);
    EXPECT_EQ(rect_of(adder).x, 300);
    EXPECT_EQ(named(p, "junk"), nullptr);
    EXPECT_EQ(jpatcher_get_count(p), before);   // one made, one removed
    EXPECT_NE(jpatcher_getpatchline(p, named(p, "src"), 0, adder, 0), nullptr);
    received().clear();
    // The sum proves that the scripted cords carry data and aren't just listed: the source sends
    // 7, the new adder adds 5, and the sink records 12.
    typedmess(jbox_get_object(named(p, "src")), gensym("bang"), 0, nullptr);
    EXPECT_EQ(received(), std::vector<std::string>{"out:12"});
    object_free(p);
}

// "objectname" names the box made last, so a script can make an unnamed box and then wire it;
// a number in place of the name leaves it as it is.
TEST_F(Scripting, ObjectnameNamesTheBoxJustMade) {
    // The trigger's outlets fix the order: outlet 3 makes the unnamed box, outlet 2 names it
    // "adder", outlet 1 tries the number 5 as a name, and outlet 0 connects by the name. The last
    // step finds its box only if the number left "adder" in place.
    t_jpatcher* p = load_boxes(
        {obj("obj-1", "loadbang", 10, 10), obj("obj-2", "trigger b b b b", 10, 40),
         obj("obj-3", "kptest_say script newobject @kelclass newobj @text \"kptest_add 5\" @patching_position 300 100",
             300, 70),
         obj("obj-4", "kptest_say objectname adder", 200, 70), obj("obj-5", "kptest_say objectname 5", 150, 70),
         obj("obj-6", "kptest_say script connect adder 0 out 0", 100, 70), obj("obj-7", "thispatcher", 10, 120),
         obj("obj-8", "kptest_sink out", 400, 200, "out")},
        {wire("obj-1", 0, "obj-2", 0), wire("obj-2", 3, "obj-3", 0), wire("obj-2", 2, "obj-4", 0),
         wire("obj-2", 1, "obj-5", 0), wire("obj-2", 0, "obj-6", 0), wire("obj-3", 0, "obj-7", 0),
         wire("obj-4", 0, "obj-7", 0), wire("obj-5", 0, "obj-7", 0), wire("obj-6", 0, "obj-7", 0)});
    ASSERT_NE(p, nullptr);
    Capture cap;
    jpatcher_loadbang(p);
    EXPECT_EQ(cap.all(), "");
    t_jbox* adder = named(p, "adder");
    ASSERT_NE(adder, nullptr);
    EXPECT_EQ(jbox_get_text(adder), gensym("kptest_add 5"));
    EXPECT_EQ(rect_of(adder).x, 300);
    EXPECT_NE(jpatcher_getpatchline(p, adder, 0, named(p, "out"), 0), nullptr);
    received().clear();
    t_atom seven;
    atom_setlong(&seven, 7);
    // There is no source box here, so the 7 goes straight to the adder's object; 7 + 5 reaches the
    // sink as 12 through the scripted cord.
    typedmess(jbox_get_object(adder), gensym("int"), 1, &seven);
    EXPECT_EQ(received(), std::vector<std::string>{"out:12"});
    object_free(p);
}

TEST_F(Scripting, SubcommandsActOnNamedBoxes) {
    t_jpatcher* p = load_boxes({obj("obj-1", "kptest_add 1", 10, 10, "a"), obj("obj-2", "kptest_add 2", 100, 10, "b"),
                                obj("obj-3", "kptest_hear", 200, 10, "h")});
    ASSERT_NE(p, nullptr);
    struct Case {
        const char* text;
        const char* box;
        t_rect want;
    };
    // The rows are steps, not separate cases: each starts from the rectangles the rows before it
    // left, so adding or moving a row shifts the later expectations. In the two "offsetfrom" rows
    // box a is at 0, 0 and measures 60 by 30. Flag 0 counts from its top left corner, giving 10,
    // 20; flag 1 counts from its bottom right corner, giving 60 + 10 = 70 and 30 + 20 = 50.
    const Case cases[] = {
        {"move a 40 50", "a", {40, 50, 80, 22}},
        {"move a 1.5 2", "a", {40, 50, 80, 22}},   // floats where longs are wanted: nothing
        {"offset a 5 -10", "a", {45, 40, 80, 22}},
        {"offset a 5", "a", {45, 40, 80, 22}},
        {"size a 60 30", "a", {45, 40, 60, 30}},
        {"size a 60. 30", "a", {45, 40, 60, 30}},
        {"hidden move a 0 0", "a", {0, 0, 60, 30}},   // "hidden" changes nothing for "move"
        {"offsetfrom b a 0 10 20", "b", {10, 20, 80, 22}},
        {"offsetfrom b a 1 10 20", "b", {70, 50, 80, 22}},
        {"move nobody 1 1", "b", {70, 50, 80, 22}},
    };
    Capture cap;
    for (const Case& c : cases) {
        // The text is parsed into typed atoms, so "60." arrives as a float and "60" as a long; the
        // rows with floats depend on this difference.
        script(p, c.text);
        t_rect r = rect_of(named(p, c.box));
        EXPECT_EQ(r.x, c.want.x) << c.text;
        EXPECT_EQ(r.y, c.want.y) << c.text;
        EXPECT_EQ(r.width, c.want.width) << c.text;
        EXPECT_EQ(r.height, c.want.height) << c.text;
    }
    struct Flag {
        const char* text;
        char (*get)(t_jbox*);
        char want;
    };
    // These rows also run in order, and the switching pairs set a flag before clearing it, so the
    // clearing row has something to change. "background a 7" expects 1: any such number is stored
    // as a plain on or off value.
    const Flag flags[] = {
        {"hide a", jbox_get_hidden, 1},         {"show a", jbox_get_hidden, 0},
        {"ignoreclick a", jbox_get_ignoreclick, 1}, {"respondtoclick a", jbox_get_ignoreclick, 0},
        {"background a 7", jbox_get_background, 1}, {"background a 0", jbox_get_background, 0},
        {"background a x", jbox_get_background, 0},
    };
    for (const Flag& f : flags) {
        script(p, f.text);
        EXPECT_EQ(f.get(named(p, "a")), f.want) << f.text;
    }
    // Messages to a box's object.
    struct Send {
        const char* text;
        std::vector<std::string> heard;
    };
    // The words after the box name choose the message: one number goes out as "int", several as
    // "list", and a leading word becomes the selector itself. With nothing after the name, or with
    // a name no box has, nothing is heard.
    const Send sends[] = {
        {"send h 5", {"int 5"}},   {"send h 5 6", {"list 5 6"}}, {"send h set 5", {"set 5"}},
        {"send h", {}},            {"send nobody 5", {}},
    };
    for (const Send& s : sends) {
        s_heard.clear();
        script(p, s.text);
        EXPECT_EQ(s_heard, s.heard) << s.text;
    }
    // Unknown subcommands and wrong kinds post nothing.
    script(p, "frobnicate a");
    script(p, "delete 5");
    // The last word is the position, and positions start at 1, so 0 picks no box and the name "x"
    // stays unused.
    script(p, "nth x kptest_add 0");
    // The capture has been open since before the first table, so this line also vouches for the
    // silent rows above, such as moving or sending to "nobody".
    EXPECT_EQ(cap.all(), "");
    EXPECT_EQ(named(p, "x"), nullptr);
    object_free(p);
}

// The first three boxes are all kptest_add, and two of them share the text "kptest_add 1". That
// overlap is what separates "class", which compares the whole text, from "nth", which counts boxes
// by class name alone.
TEST_F(Scripting, NamingConnectingAndDeleting) {
    t_jpatcher* p = load_boxes({obj("obj-1", "kptest_add 1", 10, 10), obj("obj-2", "kptest_add 2", 100, 10),
                                obj("obj-3", "kptest_add 1", 200, 10), obj("obj-4", "kptest_sink s", 10, 100, "s"),
                                obj("obj-5", "kptest_src 3", 300, 10, "src")});
    ASSERT_NE(p, nullptr);
    Capture cap;
    // "class" finds the first box (newest first) with exactly that text; "nth" counts from 1.
    script(p, "class one kptest_add 1");
    // Both obj-1 and obj-3 read "kptest_add 1"; the newer one, obj-3, gets the name.
    EXPECT_EQ(named(p, "one"), jpatcher_getboxfromid(p, gensym("obj-3")));
    script(p, "class none kptest_add 9");
    EXPECT_EQ(named(p, "none"), nullptr);
    script(p, "nth second kptest_add 2");
    // Counting the kptest_add boxes from the newest gives obj-3 as 1, obj-2 as 2 and obj-1 as 3,
    // whatever their arguments.
    EXPECT_EQ(named(p, "second"), jpatcher_getboxfromid(p, gensym("obj-2")));
    // A name given again moves to the new box.
    script(p, "nth one kptest_add 3");
    EXPECT_EQ(named(p, "one"), jpatcher_getboxfromid(p, gensym("obj-1")));
    EXPECT_EQ(jbox_get_varname(jpatcher_getboxfromid(p, gensym("obj-3"))), gensym(""));
    EXPECT_EQ(cap.all(), "");

    // For "connect" the "hidden" prefix does have an effect: the cord is made and marked hidden.
    script(p, "hidden connect src 0 one 0");
    t_jpatchline* l = jpatcher_getpatchline(p, named(p, "src"), 0, named(p, "one"), 0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(jpatchline_get_hidden(l), 1);
    script(p, "connect one 0 s 0");
    script(p, "connect one 0 s 0");   // exists already: nothing posted
    EXPECT_EQ(cap.all(), "");
    script(p, "connect one 0 s 3");   // the sink has one inlet
    script(p, "connect ghost 0 s 0");
    // A bad inlet and an unknown name give the same message, which repeats the names and numbers
    // as they were asked for. The exact comparison also fixes that each failure posts a single
    // line.
    EXPECT_EQ(cap.lines, (std::vector<std::string>{"script connect: can't make connection (one 0 -> s 3)",
                                                    "script connect: can't make connection (ghost 0 -> s 0)"}));
    received().clear();
    typedmess(jbox_get_object(named(p, "src")), gensym("bang"), 0, nullptr);
    // The value is 3 + 1 from obj-1, now called "one". A single entry also shows that the repeated
    // connect added no second cord, which would have delivered the value twice.
    EXPECT_EQ(received(), std::vector<std::string>{"s:4"});

    // The two connection errors are dropped first, so the comparison below sees just what
    // "disconnect" posts: nothing for the cord that exists, one line when it is already gone.
    cap.lines.clear();
    script(p, "disconnect one 0 s 0");
    EXPECT_EQ(jpatcher_getpatchline(p, named(p, "one"), 0, named(p, "s"), 0), nullptr);
    script(p, "disconnect one 0 s 0");
    EXPECT_EQ(cap.lines, std::vector<std::string>{"script disconnect: connection not found"});

    long count = jpatcher_get_count(p);
    script(p, "delete second");
    EXPECT_EQ(jpatcher_get_count(p), count - 1);
    EXPECT_EQ(named(p, "second"), nullptr);
    object_free(p);
}

TEST_F(Scripting, NewdefaultAndNewobjectCreateNamedBoxes) {
    t_jpatcher* p = load_boxes({});
    ASSERT_NE(p, nullptr);
    Capture cap;
    // The two numbers after the name are the position and the remaining words are the text. The
    // form further down leaves the numbers out and starts the text right after the name.
    script(p, "newdefault m 100 200 kptest_add 500");
    t_jbox* m = named(p, "m");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(jbox_get_text(m), gensym("kptest_add 500"));
    EXPECT_EQ(rect_of(m).x, 100);
    EXPECT_EQ(rect_of(m).y, 200);
    script(p, "newdefault n kptest_add 1");
    ASSERT_NE(named(p, "n"), nullptr);
    EXPECT_EQ(jbox_get_text(named(p, "n")), gensym("kptest_add 1"));
    // The same name twice: the second box takes it.
    script(p, "newdefault m 5 5 kptest_add 2");
    // The first box isn't removed when it loses its name, which is why the pointer m may still be
    // read on the next line.
    EXPECT_NE(named(p, "m"), m);
    EXPECT_EQ(jbox_get_varname(m), gensym(""));
    // Here the class is the first word, where the loadbang script gives it as @kelclass; both
    // forms must work. The quotes keep "kptest_add 9" together as one atom for @text.
    script(p, "newobject newobj @text \"kptest_add 9\" @varname k @patching_position 7 8");
    ASSERT_NE(named(p, "k"), nullptr);
    EXPECT_EQ(rect_of(named(p, "k")).x, 7);
    EXPECT_EQ(cap.all(), "");
    script(p, "new q nosuchmessage 1 2");
    EXPECT_EQ(cap.lines, std::vector<std::string>{"instantiating object via scripting: name=q"});
    object_free(p);
}

TEST_F(Scripting, UniqueNamesAndPaths) {
    // The inner box reuses the id "obj-1" on purpose. Ids tell boxes apart within one patcher, so
    // reaching this one by id takes a path through its parent box.
    std::string inner = "{\"boxes\":[" + obj("obj-1", "kptest_add 1", 10, 10, "deep") + "],\"lines\":[]}";
    std::string sub = std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p sub\",\"id\":\"obj-2\",\"varname\":\"sub\","
                                  "\"patching_rect\":[100,10,80,22],\"patcher\":") +
                      inner + "}}";
    std::string ui = "{\"box\":{\"kelclass\":\"kptest_ui\",\"id\":\"obj-3\",\"varname\":\"ui\",\"patching_rect\":[0,0,20,20]}}";
    t_jpatcher* p = load_boxes({obj("obj-1", "kptest_add 1", 10, 10, "a"), sub, ui});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(jpatcher_uniqueboxname(p, gensym("free")), gensym("free"));
    EXPECT_EQ(jpatcher_uniqueboxname(p, gensym("a")), gensym("a[1]"));
    // Taking "a[1]" as well forces the search on to the next number, so "a" now yields "a[2]".
    jbox_set_varname(jpatcher_getboxfromid(p, gensym("obj-2")), gensym("a[1]"));
    EXPECT_EQ(jpatcher_uniqueboxname(p, gensym("a")), gensym("a[2]"));
    // A name longer than any fixed buffer still gets its number, not a cut copy of itself.
    std::string long_name(700, 'n');
    jbox_set_varname(jpatcher_getboxfromid(p, gensym("obj-2")), gensym(long_name.c_str()));
    EXPECT_EQ(jpatcher_uniqueboxname(p, gensym(long_name.c_str())), gensym((long_name + "[1]").c_str()));
    // The subpatcher's box gets its own name back, because every path below goes through "sub".
    jbox_set_varname(jpatcher_getboxfromid(p, gensym("obj-2")), gensym("sub"));

    t_jpatcher* subp = jpatcher_resolvepatcher(p, gensym("sub"));
    ASSERT_NE(subp, nullptr);
    t_jbox* deep = jpatcher_getnamedbox(subp, gensym("deep"));
    ASSERT_NE(deep, nullptr);
    struct Case {
        t_jpatcher* from;
        const char* path;
        t_jbox* box;
        const char* attr;
    };
    t_jbox* a = named(p, "a");
    // Each path starts from the patcher in the first column. The last part may name a box or an
    // attribute of the box's object; in the second case the box is returned and the attribute's
    // name comes back separately. If a part can't be found the result is null, even when the
    // earlier parts matched, as in "sub::nobody".
    const Case cases[] = {
        {p, "a", a, nullptr},
        {p, "sub::deep", deep, nullptr},
        {p, "sub:::deep", deep, nullptr},   // runs of separators count as one
        {subp, "parent::a", a, nullptr},
        {p, "a::nosuchattr", nullptr, nullptr},
        {p, "sub::nobody", nullptr, nullptr},
        {p, "ghost::deep", nullptr, nullptr},
        {p, "ui::hidden", named(p, "ui"), "hidden"},   // an attribute of the box's object ends the path
    };
    for (const Case& c : cases) {
        // Reset for every path so that an attribute name from one case can't pass for the result
        // of the next.
        t_symbol* attr = nullptr;
        EXPECT_EQ(jpatcher_resolvebox(c.from, gensym(c.path), &attr), c.box) << c.path;
        EXPECT_EQ(attr, c.attr ? gensym(c.attr) : nullptr) << c.path;
    }
    t_symbol** parts = nullptr;
    // A leading separator stands for the top and becomes a part of its own, so "::x::y" gives
    // "global", "x" and "y". The count leaves out the null that ends the array, and the caller
    // frees the array.
    EXPECT_EQ(jpatcher_namepath_symarray_new(gensym("::x::y"), &parts), 3);
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts[0], gensym("global"));
    EXPECT_EQ(parts[2], gensym("y"));
    EXPECT_EQ(parts[3], nullptr);
    sysmem_freeptr(parts);
    // A single part of 600 characters is refused with a count of 0 rather than shortened.
    EXPECT_EQ(jpatcher_namepath_symarray_new(gensym(std::string(600, 'x').c_str()), &parts), 0);
    // Same walk as by name but with ids: obj-2 is the subpatcher's box in the outer patcher, and
    // obj-1 is then looked up inside it.
    EXPECT_EQ(jpatcher_resolvebox_boxpath(p, gensym("obj-2::obj-1")), deep);
    EXPECT_EQ(jpatcher_resolvebox_boxpath(p, gensym("obj-1")), a);
    // Variable objects register in order, once each.
    t_object* v1 = (t_object*)named(p, "a");
    t_object* v2 = (t_object*)named(p, "ui");
    object_method(p, gensym("addpvar"), v1);
    object_method(p, gensym("addpvar"), v2);
    object_method(p, gensym("addpvar"), v1);
    t_object** pv = nullptr;
    ASSERT_EQ(jpatcher_getpvars(p, &pv), 2);
    EXPECT_EQ(pv[0], v1);
    object_method(p, gensym("deletepvar"), v1);
    // Removing the first object closes the gap, so v2 moves from index 1 to index 0. The list is
    // fetched again rather than read through the earlier pointer.
    ASSERT_EQ(jpatcher_getpvars(p, &pv), 1);
    EXPECT_EQ(pv[0], v2);
    object_free(p);
}

// "script replace" and the patcher's "replace": the new box takes the old one's id, name,
// place, stacking and cords, and the result computes; unknown names change nothing.
TEST_F(Scripting, ReplaceKeepsIdPlaceAndCords) {
    t_jpatcher* p = load_boxes({obj("obj-1", "kptest_src 7", 10, 10, "src"), obj("obj-2", "kptest_add 5", 40, 60, "adder"),
                                obj("obj-3", "kptest_sink out", 10, 120, "out")},
                               {wire("obj-1", 0, "obj-2", 0), wire("obj-2", 0, "obj-3", 0)});
    ASSERT_NE(p, nullptr);
    Capture cap;
    script(p, "replace nobody newobj 1 1 60 12 kptest_add 1");   // no such name: nothing made
    EXPECT_EQ(jpatcher_get_count(p), 3);
    // The message carries a position of 300, 300, yet the expectations below want 40, 60: the
    // place of the old box wins over the one in the message.
    script(p, "replace adder newobj 300 300 70 12 kptest_add 100");
    EXPECT_EQ(cap.all(), "");
    EXPECT_EQ(jpatcher_get_count(p), 3);
    t_jbox* adder = named(p, "adder");
    ASSERT_NE(adder, nullptr);
    EXPECT_EQ(jbox_get_text(adder), gensym("kptest_add 100"));
    EXPECT_EQ(jbox_get_id(adder), gensym("obj-2"));
    EXPECT_EQ(rect_of(adder).x, 40);   // the old place
    EXPECT_EQ(rect_of(adder).y, 60);
    EXPECT_NE(jpatcher_getpatchline(p, named(p, "src"), 0, adder, 0), nullptr);
    EXPECT_NE(jpatcher_getpatchline(p, adder, 0, named(p, "out"), 0), nullptr);
    received().clear();
    typedmess(jbox_get_object(named(p, "src")), gensym("bang"), 0, nullptr);
    // The cords were never remade by the script, so 7 + 100 arriving at the sink shows that both
    // were carried over to the new box and that its new argument counts.
    EXPECT_EQ(received(), std::vector<std::string>{"out:107"});
    object_free(p);
}

// The arguments are a dictionary holding the new box, a flag for keeping "hidden" and
// "ignoreclick", and the id of the box to replace. The refused calls come first, so that box a can
// be checked as untouched before it is really replaced.
TEST_F(Scripting, ReplaceMessageArgumentsAndFlags) {
    t_jpatcher* p = load_boxes({obj("obj-1", "kptest_add 1", 10, 10, "a"), obj("obj-2", "kptest_add 2", 100, 10, "b")});
    ASSERT_NE(p, nullptr);
    t_jbox* a = named(p, "a");
    jbox_set_hidden(a, 1);
    jbox_set_ignoreclick(a, 1);
    t_dictionary* d = dictionary_fromjson(
        "{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add 3\",\"patching_rect\":[0,0,66,24]}}]}");
    ASSERT_NE(d, nullptr);
    t_atom av[3];
    atom_setobj(av, d);
    struct Case {
        long ac;
        bool with_dict;
        t_kel_err want;
    };
    // Fewer than two atoms, or no dictionary first: -1.
    for (const Case& c : {Case{1, true, -1}, Case{2, false, -1}}) {
        t_atom args[2];
        if (c.with_dict) atom_setobj(args, d);
        else atom_setsym(args, gensym("x"));
        atom_setsym(args + 1, gensym("a"));
        EXPECT_EQ(jpatcher_replace(p, nullptr, c.ac, args), c.want);
    }
    EXPECT_EQ(named(p, "a"), a);
    // Flag 0: "hidden" is not kept.
    atom_setlong(av + 1, 0);
    atom_setsym(av + 2, gensym("obj-1"));
    EXPECT_EQ(jpatcher_replace(p, nullptr, 3, av), KEL_ERR_NONE);
    t_jbox* a2 = named(p, "a");
    ASSERT_NE(a2, nullptr);
    // A new box (its address may be the freed one's again): the new text shows it.
    EXPECT_EQ(jbox_get_text(a2), gensym("kptest_add 3"));
    EXPECT_EQ(jbox_get_hidden(a2), 0);
    EXPECT_EQ(jbox_get_id(a2), gensym("obj-1"));
    EXPECT_EQ(rect_of(a2).x, 10);   // the old place with the dictionary's size
    EXPECT_EQ(rect_of(a2).width, 66);
    EXPECT_EQ(rect_of(a2).height, 24);
    // Flag 1 keeps "hidden" and "ignoreclick".
    jbox_set_hidden(a2, 1);
    jbox_set_ignoreclick(a2, 1);
    atom_setlong(av + 1, 1);
    // The same atoms work a second time because the replacement took over the id "obj-1"; only the
    // flag has changed.
    EXPECT_EQ(jpatcher_replace(p, nullptr, 3, av), KEL_ERR_NONE);
    t_jbox* a3 = named(p, "a");
    ASSERT_NE(a3, nullptr);
    EXPECT_EQ(jbox_get_hidden(a3), 1);
    EXPECT_EQ(jbox_get_ignoreclick(a3), 1);
    // A dictionary without "boxes" gives its own error and changes nothing.
    t_dictionary* empty = dictionary_new();
    atom_setobj(av, empty);
    EXPECT_NE(jpatcher_replace(p, nullptr, 3, av), KEL_ERR_NONE);
    EXPECT_EQ(named(p, "a"), a3);
    EXPECT_EQ(jpatcher_get_count(p), 2);
    object_free((t_object*)empty);
    // One dictionary served two replacements and is freed here, so jpatcher_replace must leave it
    // whole and in the caller's hands.
    object_free((t_object*)d);
    object_free(p);
}

// The old creation messages make boxes (object boxes from their x, y, width, font and text);
// an unknown class leaves a placeholder at the given place.
TEST_F(Scripting, OldCreationMessagesMakeBoxes) {
    t_jpatcher* p = load_boxes({});
    ASSERT_NE(p, nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    // The atoms are x, y, width, font and then the text. The font number isn't the size itself:
    // the box made from it is expected to report size 9.
    ASSERT_EQ(atom_setparse(&ac, &av, "30 40 90 196617 kptest_add 4"), KEL_ERR_NONE);
    t_jbox* b = jpatcher_newinstance(p, gensym("newex"), ac, av);
    sysmem_freeptr(av);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(jbox_get_text(b), gensym("kptest_add 4"));
    EXPECT_EQ(rect_of(b).x, 30);
    EXPECT_EQ(rect_of(b).y, 40);
    EXPECT_EQ(rect_of(b).width, 90);
    EXPECT_DOUBLE_EQ(jbox_get_fontsize(b), 9);
    EXPECT_EQ(p->newest, b);
    Capture cap;
    // The array was just freed, so count and pointer go back to zero and null before atom_setparse
    // is asked to allocate again.
    ac = 0;
    av = nullptr;
    ASSERT_EQ(atom_setparse(&ac, &av, "kptest_nosuchclass 7 8"), KEL_ERR_NONE);
    // This form starts with the class name, followed by the position. Since the class is unknown
    // the call still returns a box, marked bogus, and it counts as a box of the patcher like the
    // working one.
    t_jbox* bogus = jpatcher_newinstance(p, gensym("user"), ac, av);
    sysmem_freeptr(av);
    ASSERT_NE(bogus, nullptr);
    EXPECT_EQ(jbox_get_bogus(bogus), 1);
    EXPECT_EQ(rect_of(bogus).x, 7);
    EXPECT_EQ(rect_of(bogus).y, 8);
    EXPECT_TRUE(cap.has("kptest_nosuchclass: no such object")) << cap.all();
    EXPECT_EQ(jpatcher_get_count(p), 2);
    // Through "script new": the message names the old form.
    script(p, "new made newex 5 6 70 196617 kptest_add 2");
    ASSERT_NE(named(p, "made"), nullptr);
    EXPECT_EQ(jbox_get_text(named(p, "made")), gensym("kptest_add 2"));
    object_free(p);
}

// Messages from code that reach the patcher's own functions.
TEST_F(Scripting, CodeMessagesReachThePatchersFunctions) {
    t_jpatcher* p = load_boxes({obj("obj-1", "kptest_add 1", 10, 10, "a"), obj("obj-2", "kptest_add 2", 100, 10, "b")},
                               {wire("obj-1", 0, "obj-2", 0)});
    ASSERT_NE(p, nullptr);
    t_object* other = (t_object*)jpatcher_newdefault();
    EXPECT_EQ(object_method(p, gensym("getassoc")), nullptr);
    object_method(p, gensym("setassoc"), other);
    EXPECT_EQ(object_method(p, gensym("getassoc")), other);
    // The association is cleared before the other patcher is freed, so p doesn't keep a pointer to
    // a dead object.
    object_method(p, gensym("setassoc"), nullptr);
    object_free(other);
    typedmess((t_object*)p, gensym("setclassnamespace"), 0, nullptr);   // no symbol: unchanged
    EXPECT_EQ(p->classnamespace, gensym("box"));
    t_rect span{};
    EXPECT_EQ((t_kel_err)(intptr_t)object_method(p, gensym("boxspan"), nullptr, (void*)0, nullptr, &span), KEL_ERR_NONE);
    EXPECT_EQ(span.x, 10);
    // The span runs from the left edge of the first box to the right edge of the second: 100 + 80
    // - 10 = 170.
    EXPECT_EQ(span.width, 170);
    object_method(p, gensym("deleteobj"), named(p, "b"));
    EXPECT_EQ(named(p, "b"), nullptr);
    EXPECT_EQ(jpatcher_get_firstline(p), nullptr);   // the cord went with its box
    object_free(p);
}

// Global patcher names are unique in the process: a taken name gets "[1]", "[2]" …; a freed
// patcher gives its name back; clearing the name empties the entry.
TEST_F(Scripting, GlobalPatcherNamesAreUnique) {
    t_jpatcher* a = load_boxes({});
    t_jpatcher* b = load_boxes({});
    t_jpatcher* c = load_boxes({});
    ASSERT_TRUE(a && b && c);
    // The name is set through the attribute and not by writing the field, because the numbering of
    // taken names and the table entry hang on the attribute's setter.
    auto set = [](t_jpatcher* p, const char* name) { object_attr_setsym(p, gensym("globalpatchername"), gensym(name)); };
    set(a, "mixer");
    set(b, "mixer");
    set(c, "mixer");
    EXPECT_EQ(a->globalpatchername, gensym("mixer"));
    EXPECT_EQ(b->globalpatchername, gensym("mixer[1]"));
    EXPECT_EQ(c->globalpatchername, gensym("mixer[2]"));
    set(a, "mixer");   // its own name again: unchanged
    EXPECT_EQ(a->globalpatchername, gensym("mixer"));
    // "mixer" belongs to a and "mixer[1]" to b, while "mixer[2]" is c's own. A patcher's own name
    // doesn't count as taken against it, so c is offered the name it already has and not
    // "mixer[3]".
    EXPECT_EQ(jpatcher_uniqueglobalpatchername(c, gensym("mixer")), gensym("mixer[2]"));
    // The registered table maps each global name to its patcher. It is read directly to show that
    // freeing b removes its entry; a leftover entry would point at freed memory.
    t_hashtab* table = (t_hashtab*)object_findregistered(gensym("nobox"), gensym("__pattr_marker_tab"));
    ASSERT_NE(table, nullptr);
    t_object* held = nullptr;
    EXPECT_EQ(hashtab_lookup(table, gensym("mixer[1]"), &held), KEL_ERR_NONE);
    EXPECT_EQ(held, (t_object*)b);
    object_free(b);
    EXPECT_NE(hashtab_lookup(table, gensym("mixer[1]"), &held), KEL_ERR_NONE);
    set(a, "");
    EXPECT_EQ(a->globalpatchername, gensym(""));
    // With b freed and a's name cleared, only c's "mixer[2]" remains, so the plain name is free
    // again.
    EXPECT_EQ(jpatcher_uniqueglobalpatchername(c, gensym("mixer")), gensym("mixer"));
    object_free(a);
    object_free(c);
}

TEST(PatcherAtoms, CopyAndResizeAtomArrays) {
    t_atom src[3];
    atom_setlong(src, 1);
    atom_setsym(src + 1, gensym("two"));
    atom_setfloat(src + 2, 3.5);
    t_atom* copy = nullptr;
    // Copying zero atoms succeeds and leaves the pointer null, while a null source with a count
    // above zero is an error. A caller must therefore check the pointer as well as the result.
    EXPECT_EQ(atom_copyargv(0, src, &copy), 0);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(atom_copyargv(3, nullptr, &copy), -1);
    ASSERT_EQ(atom_copyargv(3, src, &copy), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(atom_getsym(copy + 1), gensym("two"));
    EXPECT_DOUBLE_EQ(atom_getfloat(copy + 2), 3.5);
    long size = 3;
    // Growing from 3 to 5 may move the array, which is why its pointer is passed by address; the
    // count is updated along with it. The contents of the two new atoms aren't checked.
    EXPECT_EQ(jpatcher_atomrealloc(5, &size, &copy), 0);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(atom_getlong(copy), 1);   // kept while growing
    EXPECT_EQ(jpatcher_atomrealloc(0, &size, &copy), 0);
    EXPECT_EQ(size, 0);
    EXPECT_NE(copy, nullptr);   // count 0 keeps the array
    EXPECT_EQ(jpatcher_atomrealloc(2, nullptr, &copy), -1);
    // The array survived the resize to 0 and the refused call with no size pointer, so it still
    // has to be freed here.
    sysmem_freeptr(copy);
}
