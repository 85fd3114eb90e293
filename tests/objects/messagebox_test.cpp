// The message box and the comment in a patcher: what a message box sends for each input,
// what its semicolon lines reach, how "set", "append" and "prepend" change it, the old
// creation messages of the standard boxes, and a file of them that loads, runs and saves
// the same bytes.
#include <cstdio>
#include "tests/support/binbuf_text.h"
#include "tests/support/patcher_core.h"
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "kernel/kel_attr.h"
#include "objects/kel_textboxes.h"
#include "kernel/kel_binbuf.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"
#include "prefs/kel_style.h"
#include "tests/objects/box_files.h"
#include "tests/objects/harness.h"
#include "tests/support/post_capture.h"
#include "patcher/kel_textfield.h"

using namespace objtest;

namespace {

// Gives each test a fresh locked patcher and one log shared by the boxes it watches. The boxes
// live in the patcher and the captures belong to the fixture, so a test frees neither.
class MessageBox : public ObjectsTest {
protected:
    // A static method of this name hides the base's, so the base set-up has to be called by hand.
    // It runs first; the text field class and the patcher core follow, since the tests make boxes
    // and read their fields.
    static void SetUpTestSuite() {
        ObjectsTest::SetUpTestSuite();
        textfield_initclass();
        keltest::patcher_core_init();
    }
    // The patcher is made from an empty dictionary handed over as an object atom. The dictionary
    // is freed before the result is checked, so a failed assertion leaves nothing of it behind.
    void SetUp() override {
        t_dictionary* d = dictionary_new();
        t_atom a;
        atom_setobj(&a, d);
        patcher = (t_jpatcher*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a);
        object_free(d);
        ASSERT_NE(patcher, nullptr);
        // The click test depends on this lock: its mousedown has to count as a click on the
        // message.
        jpatcher_set_locked(patcher, 1);
    }
    // Captures go first, while the boxes whose outlets they hang on still exist. The null test on
    // the patcher matters because googletest runs TearDown even when the assertion in SetUp has
    // failed.
    void TearDown() override {
        for (t_object* c : captures) object_free(c);
        captures.clear();
        if (patcher) object_free(patcher);
    }

    // A box of the patcher from "@kelclass ... " attribute text.
    t_object* box(const std::string& attrs) {
        // Passing the text through "%s" keeps a percent sign in an attribute from being read as a
        // format.
        t_dictionary* d = dictionary_sprintf("%s", attrs.c_str());
        if (!d) return nullptr;
        t_dictionary* wrap = dictionary_new();
        // The attributes go under a "box" key, the same shape a box has in a patcher file. Only
        // the wrapper is freed below, since the inner dictionary has been put into it.
        dictionary_appenddictionary(wrap, gensym("box"), (t_object*)d);
        t_atom a, rv;
        atom_setobj(&a, wrap);
        // Preset to a null object, so that a creation that fails without touching the result comes
        // back as nullptr and not as an uninitialised atom.
        atom_setobj(&rv, nullptr);
        jpatcher_newobject(patcher, gensym("newobject"), 1, &a, &rv);
        object_free(wrap);
        return (t_object*)atom_getobj(&rv);
    }
    // A message box whose outlet the log hears.
    t_object* message(const char* text) {
        // Quoting keeps the content one attribute value even when it holds spaces, commas or
        // semicolons; empty content becomes a pair of quotes, not a missing value.
        t_object* m = box(std::string("@kelclass message @text ") + quote(text));
        if (m) watch(m);
        return m;
    }
    // Hangs a capture on the leftmost outlet, so what it hears appears in the log with the prefix
    // "0: ". The object must have an outlet, which rules out a comment. A box made anew needs a
    // new call, as the capture hangs on the old one.
    void watch(t_object* o) {
        t_object* c = capture_new(&log, 0);
        outlet_add(outlet_nth(o, 0), c);
        captures.push_back(c);
    }
    // Wraps the text in double quotes and puts a backslash before each quote or backslash inside
    // it, so a"b becomes "a\"b".
    static std::string quote(const char* s) {
        std::string q = "\"";
        for (const char* p = s; *p; ++p) {
            if (*p == '"' || *p == '\\') q += '\\';
            q += *p;
        }
        return q + "\"";
    }

    t_jpatcher* patcher = nullptr;
    Log log;
    std::vector<t_object*> captures;
};

// Delivers text as a patch cord would. A leading symbol is the selector and the rest its
// arguments, so "foo 1" calls foo with one atom. Without one, a single number goes as int or float
// and several atoms as a list: "7" is int 7, "a b" is the message a with the argument b. Empty
// text sends nothing.
void feed(t_object* o, const char* text) {
    std::vector<t_atom> a = parse(text);
    if (a.empty()) return;
    if (a[0].a_type == A_SYM) typedmess(o, a[0].a_w.w_sym, (short)(a.size() - 1), a.data() + 1);
    else if (a.size() == 1) typedmess(o, gensym(a[0].a_type == A_LONG ? "int" : "float"), 1, a.data());
    else typedmess(o, gensym("list"), (short)a.size(), a.data());
}

// Counts the posted lines of kind 1, the kind the tests here take as errors; other posts do not
// disturb the count.
long errors(const keltest::PostCapture& posts) {
    long n = 0;
    for (const auto& l : posts.lines())
        if (l.kind == 1) n++;
    return n;
}

// What $1 stands for depends on the input. For "list 3 4" it is 3, but for a message with another
// selector it is the selector itself: "a b" into "$2 $1" gives "b a", and "bar 1" into "$1" gives
// just "bar". Arguments are also filled in within a word, so "pre$1post" fed 5 sends pre5post.
TEST_F(MessageBox, SendsItsContentWithTheArgumentsFilledIn) {
    struct C {
        const char* content;
        const char* input;
        Lines out;
        long errors;
    } cases[] = {
        {"$1 $2", "list 3 4", {"0: list 3 4"}, 0},
        {"1 2 3", "bang", {"0: list 1 2 3"}, 0},
        {"5", "bang", {"0: int 5"}, 0},
        {"2.5", "bang", {"0: float 2.5f"}, 0},
        {"bang", "7", {"0: bang"}, 0},
        {"foo $1", "7", {"0: foo 7"}, 0},
        {"$2 $1", "a b", {"0: b a"}, 0},
        {"$1", "bar 1", {"0: bar"}, 0},
        {"pre$1post", "5", {"0: pre5post"}, 0},
        {"list 3 4", "bang", {"0: list 3 4"}, 0},
        {"set 4", "bang", {"0: set 4"}, 0},
        // commas give messages in order
        {"1, 2, foo 3", "bang", {"0: int 1", "0: int 2", "0: foo 3"}, 0},
        {"$1, $1 $1", "9", {"0: int 9", "0: list 9 9"}, 0},
        // an argument that is not there gives 0 and one error however often it is asked for
        {"$9", "bang", {"0: int 0"}, 1},
        {"$9 $8, $9", "1", {"0: list 0 0", "0: int 0"}, 1},
        {"x$9", "bang", {"0: x0"}, 1},
        // an empty box sends nothing
        {"", "bang", {}, 0},
    };
    for (const C& c : cases) {
        t_object* m = message(c.content);
        ASSERT_NE(m, nullptr) << c.content;
        // Made after the box and anew for each case, so the error count covers just the posts of
        // this one feed.
        keltest::PostCapture posts;
        feed(m, c.input);
        // Taking the log also empties it, which lets the cases share it although the boxes of
        // earlier cases are still in the patcher.
        EXPECT_EQ(log.take(), c.out) << c.content << " <- " << c.input;
        EXPECT_EQ(errors(posts), c.errors) << c.content << " <- " << c.input;
    }
}

// Text before the first semicolon goes to the outlet. After a semicolon the first word names the
// receiver and the rest is the message, and a comma stays with that receiver: ";mbrecv 1 2, 3"
// sends it a list and then an int, and nothing to the outlet.
TEST_F(MessageBox, ASemicolonLineReachesEveryReceiverOfTheName) {
    // Two receivers share one name and must hear the same lines; the third has its own name and
    // shows that nothing leaks across.
    Box r1("receive mbrecv"), r2("receive mbrecv"), other("receive mbother");
    ASSERT_TRUE(r1.ok() && r2.ok() && other.ok());
    struct C {
        const char* content;
        Lines outlet, recv, other;
    } cases[] = {
        {";mbrecv 7", {}, {"0: int 7"}, {}},
        {";mbrecv 1 2, 3", {}, {"0: list 1 2", "0: int 3"}, {}},
        {"a; mbrecv foo; mbother bar 1", {"0: a"}, {"0: foo"}, {"0: bar 1"}},
        {";mbrecv $1", {}, {"0: int 0"}, {}},
    };
    for (const C& c : cases) {
        t_object* m = message(c.content);
        ASSERT_NE(m, nullptr);
        feed(m, "bang");
        EXPECT_EQ(log.take(), c.outlet) << c.content;
        EXPECT_EQ(r1.out(), c.recv) << c.content;
        EXPECT_EQ(r2.out(), c.recv) << c.content;
        EXPECT_EQ(other.out(), c.other) << c.content;
    }
}

TEST_F(MessageBox, AnUnknownReceiverIsOneErrorAndTheLineIsSkipped) {
    Box r("receive mbrecv2");
    // The unknown name has two messages, "1" and "2", yet the error is expected once for the whole
    // line. The known receiver after it proves that the rest of the content is still sent.
    t_object* m = message(";mbnobody 1, 2; mbrecv2 3");
    ASSERT_NE(m, nullptr);
    keltest::PostCapture posts;
    feed(m, "bang");
    EXPECT_TRUE(posts.contains("mbnobody: no such object"));
    EXPECT_EQ(errors(posts), 1);
    EXPECT_EQ(r.out(), Lines{"0: int 3"});
}

TEST_F(MessageBox, SetAppendAndPrependChangeTheContentSilently) {
    t_object* m = message("1 2");
    ASSERT_NE(m, nullptr);
    // The steps run on one box, so each starts from the content the step before left. The order
    // counts: "append 7" gives "5 6 7" only because "set 5 6" came first. A bare "set" empties the
    // box, and the bang after it sends nothing.
    struct Step {
        const char* input;
        const char* text;   // the content afterwards
        Lines out;
    } steps[] = {
        {"set 5 6", "5 6", {}},
        {"bang", "5 6", {"0: list 5 6"}},
        {"append 7", "5 6 7", {}},
        {"prepend foo", "foo 5 6 7", {}},
        {"bang", "foo 5 6 7", {"0: foo 5 6 7"}},
        {"set", "", {}},
        {"bang", "", {}},
    };
    for (const Step& s : steps) {
        feed(m, s.input);
        EXPECT_EQ(log.take(), s.out) << s.input;
        EXPECT_STREQ(jmessage_gettext(m)->s_name, s.text) << s.input;
    }
    // The field shows the content, and a save writes it.
    feed(m, "set 1 2.5 baz");
    char* text = nullptr;
    // The method hands the text back through the pointer's address. An int, a float and a symbol
    // are mixed on purpose of the comparison: 2.5 has to read back as "2.5", without added zeros.
    object_method(jbox_get_textfield((t_jbox*)m), gensym("gettextptr"), &text, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "1 2.5 baz");
}

TEST_F(MessageBox, AClickInALockedPatcherSendsAndFlashes) {
    t_object* m = message("1 2 3");
    ASSERT_NE(m, nullptr);
    // Read before the click as well as after, so the 1 below is known to come from the mousedown
    // and not from the box's creation.
    EXPECT_EQ(jmessage_isflashing(m), 0);
    t_pt pt{5, 5};
    object_method(m, gensym("mousedown"), nullptr, &pt, (void*)0);
    EXPECT_EQ(log.take(), Lines{"0: list 1 2 3"});
    EXPECT_EQ(jmessage_isflashing(m), 1);
    EXPECT_EQ(jbox_numinlets((t_jbox*)m), 1);
    EXPECT_EQ(jbox_numoutlets((t_jbox*)m), 1);
}

// The box is made with box() and not message(), because a comment has no outlet for a capture to
// hang on.
TEST_F(MessageBox, ACommentHasNoPortsAndKeepsItsTextAttributes) {
    t_object* c = box("@kelclass comment @text \"some words here\" @patching_rect 10 10 80 40 @fontname \"DejaVu Serif\" "
                      "@fontsize 14 @textcolor 0.8 0.2 0.1 1 @textjustification 1");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(object_classname(c), gensym("comment"));
    EXPECT_EQ(jbox_numinlets((t_jbox*)c), 0);
    EXPECT_EQ(jbox_numoutlets((t_jbox*)c), 0);
    t_object* tf = jbox_get_textfield((t_jbox*)c);
    ASSERT_NE(tf, nullptr);
    EXPECT_EQ(textfield_get_wordwrap(tf), 1);
    t_dictionary* d = dictionary_new();
    // Appending to an empty dictionary shows exactly which attributes the box saves, without a
    // file. The test owns the dictionary and frees it.
    jbox_appendtodictionary((t_jbox*)c, d);
    t_symbol* s = nullptr;
    ASSERT_EQ(dictionary_getsym(d, gensym("text"), &s), 0);
    EXPECT_STREQ(s->s_name, "some words here");
    ASSERT_EQ(dictionary_getsym(d, gensym("fontname"), &s), 0);
    EXPECT_STREQ(s->s_name, "DejaVu Serif");
    double size = 0;
    ASSERT_EQ(dictionary_getfloat(d, gensym("fontsize"), &size), 0);
    EXPECT_DOUBLE_EQ(size, 14);
    t_atom_long just = 0;
    ASSERT_EQ(dictionary_getlong(d, gensym("textjustification"), &just), 0);
    EXPECT_EQ(just, 1);
    long ac = 0;
    t_atom* av = nullptr;
    // This getter hands back a pointer to the atoms and does not fill an array of the caller's, so
    // they are read while the dictionary is still alive.
    ASSERT_EQ(dictionary_getatoms(d, gensym("textcolor"), &ac, &av), 0);
    ASSERT_EQ(ac, 4);
    EXPECT_DOUBLE_EQ(atom_getfloat(av), 0.8);
    EXPECT_DOUBLE_EQ(atom_getfloat(av + 1), 0.2);
    // The field paints in the saved colour.
    t_jrgba tc{};
    textfield_get_textcolor(tf, &tc);
    EXPECT_DOUBLE_EQ(tc.red, 0.8);
    object_free(d);
    // A default comment writes neither colour.
    t_object* plain = box("@kelclass comment @text plain");
    ASSERT_NE(plain, nullptr);
    t_dictionary* pd = dictionary_new();
    jbox_appendtodictionary((t_jbox*)plain, pd);
    // The test is for absence: a default colour written out with its value would fail here too.
    EXPECT_FALSE(dictionary_hasentry(pd, gensym("textcolor")));
    EXPECT_FALSE(dictionary_hasentry(pd, gensym("bgcolor")));
    object_free(pd);
}

// The old arguments are x, y, width and one more number, then the words of the text. The fourth
// number is not compared with the box's height. "user com" is a second spelling of the comment,
// with the kind as the first argument, and a message without words has empty text.
TEST_F(MessageBox, OldCreationMessagesMakeTheBoxesTheyName) {
    struct C {
        const char* text;      // the message to the patcher
        const char* kelclass;  // the class of the box made
        double rect[3];        // x, y, width
        const char* boxtext;   // null: none checked
    } cases[] = {
        {"message 30 40 60 10 hello $1", "message", {30, 40, 60}, "hello $1"},
        {"message 5 6 70 12", "message", {5, 6, 70}, ""},
        {"comment 10 20 100 12 some words", "comment", {10, 20, 100}, "some words"},
        {"user com 15 25 90 12 old words", "comment", {15, 25, 90}, "old words"},
    };
    for (const C& c : cases) {
        std::vector<t_atom> a = parse(c.text);
        // The first atom is the selector and is passed on its own, so the arguments start one atom
        // later and the count is one less.
        auto* b = (t_jbox*)jpatcher_newinstance(patcher, a[0].a_w.w_sym, (long)a.size() - 1, a.data() + 1);
        ASSERT_NE(b, nullptr) << c.text;
        EXPECT_EQ(object_classname((t_object*)b), gensym(c.kelclass)) << c.text;
        t_rect r{};
        jbox_get_patching_rect(b, &r);
        EXPECT_DOUBLE_EQ(r.x, c.rect[0]) << c.text;
        EXPECT_DOUBLE_EQ(r.y, c.rect[1]) << c.text;
        EXPECT_DOUBLE_EQ(r.width, c.rect[2]) << c.text;
        if (c.boxtext) {
            char* text = nullptr;
            object_method(jbox_get_textfield(b), gensym("gettextptr"), &text, nullptr);
            // An empty box may give no text pointer; that counts as the empty string.
            EXPECT_STREQ(text ? text : "", c.boxtext) << c.text;
        }
    }
    // The message box made so works: "hello $1" fed 3.
    t_object* m = (t_object*)jpatcher_newinstance(patcher, gensym("message"), 0, nullptr);
    // Made with no arguments at all, creation still has to give a box. The pointer is then reused
    // for a second box, while this one stays in the patcher until TearDown.
    ASSERT_NE(m, nullptr);
    std::vector<t_atom> a = parse("30 40 60 10 hello $1");
    // The text parsed here has no leading selector, so the whole vector is passed, unlike in the
    // loop above.
    m = (t_object*)jpatcher_newinstance(patcher, gensym("message"), (long)a.size(), a.data());
    watch(m);
    feed(m, "3");
    EXPECT_EQ(log.take(), Lines{"0: hello 3"});
}

// A button or toggle has one size that serves for both sides: "button 10 20 24" is 24 by 24. For
// the number boxes the third argument is only the width, and the -1 in the table means that the
// height is not compared.
TEST_F(MessageBox, OldCreationMessagesOfTheControlsPlaceThem) {
    struct C {
        const char* text;
        double rect[4];
    } cases[] = {
        {"button 10 20 24", {10, 20, 24, 24}},
        {"toggle 30 40 18", {30, 40, 18, 18}},
        {"number 50 60 45 10", {50, 60, 45, -1}},
        {"flonum 70 80 55 10", {70, 80, 55, -1}},
    };
    for (const C& c : cases) {
        std::vector<t_atom> a = parse(c.text);
        t_symbol* kind = a[0].a_w.w_sym;
        auto* b = (t_jbox*)jpatcher_newinstance(patcher, kind, (long)a.size() - 1, a.data() + 1);
        ASSERT_NE(b, nullptr) << c.text;
        t_rect r{};
        jbox_get_patching_rect(b, &r);
        EXPECT_DOUBLE_EQ(r.x, c.rect[0]) << c.text;
        EXPECT_DOUBLE_EQ(r.y, c.rect[1]) << c.text;
        EXPECT_EQ(object_classname((t_object*)b), kind) << c.text;
        EXPECT_DOUBLE_EQ(r.width, c.rect[2]) << c.text;
        if (c.rect[3] > 0) {
            EXPECT_DOUBLE_EQ(r.height, c.rect[3]) << c.text;
        }
    }
}


using boxfiles::colour_of;
using boxfiles::style_colour;

// A patcher saved before styles: a box that set one of its colours gets the old default of
// the other (white fill, black text), and keeps it when saved again; a box that set none,
// or a box of a patcher with the modern look, takes its style's.
TEST_F(MessageBox, OldPatchersKeepTheOldColoursOfTheObjectBoxesThatSetOne) {
    // Builds the same three boxes both times: the first sets no colour, the second only its fill,
    // the third only its text. The two texts differ only in the "appversion" entry, so the entry
    // alone accounts for any difference in colours.
    auto file = [](bool modern) {
        std::string t = R"({"patcher":{)";
        if (modern) t += R"("appversion":{"major":0,"minor":1,"revision":0,"modernui":1},)";
        t += R"("rect":[100,80,300,200],"boxes":[)"
             R"({"box":{"kelclass":"newobj","text":"+ 1","id":"obj-1","patching_rect":[20,20,60,22]}},)"
             R"({"box":{"kelclass":"newobj","text":"+ 2","id":"obj-2","patching_rect":[20,60,60,22],)"
             R"("bgcolor":[0.5,0.5,0.5,1]}},)"
             R"({"box":{"kelclass":"newobj","text":"+ 3","id":"obj-3","patching_rect":[20,100,60,22],)"
             R"("textcolor":[0.2,0.3,0.4,1]}}],"lines":[]}})";
        return t;
    };
    // An unset text colour of an object box is compared with the style's "textcolor_inverse", not
    // with its "textcolor".
    const std::string fill = style_colour("bgcolor"), ink = style_colour("textcolor_inverse");
    const std::string white = "1.000 1.000 1.000 1.000", black = "0.000 0.000 0.000 1.000";
    for (bool modern : {false, true}) {
        SCOPED_TRACE(modern ? "modern" : "old");
        std::string text = file(modern);
        t_jpatcher* p = jpatcher_load_text(text.data(), text.size(), "colours");
        ASSERT_NE(p, nullptr);
        // The patcher pointer is captured by reference, so after the reload below the same lambda
        // looks the ids up in the new patcher.
        auto at = [&](const char* id) { return (t_object*)jpatcher_getboxfromid(p, gensym(id)); };
        EXPECT_EQ(colour_of(at("obj-1"), "bgcolor"), fill);
        EXPECT_EQ(colour_of(at("obj-1"), "textcolor"), ink);
        EXPECT_EQ(colour_of(at("obj-2"), "bgcolor"), "0.500 0.500 0.500 1.000");
        // This box set only its fill. In the old patcher its text must be the old black; in the
        // modern one it follows the style.
        EXPECT_EQ(colour_of(at("obj-2"), "textcolor"), modern ? ink : black);
        EXPECT_EQ(colour_of(at("obj-3"), "bgcolor"), modern ? fill : white);
        EXPECT_EQ(colour_of(at("obj-3"), "textcolor"), "0.200 0.300 0.400 1.000");
        // Saved and read again (now a modern patcher), the old defaults stay.
        std::string out = std::string(::testing::TempDir()) + "/oldcolours-" + std::to_string(getpid()) + ".kelpat";
        // The process id in the file name keeps two test processes from writing the same file.
        // Both passes of the loop use one name, which is free again because each removes the file
        // at its end.
        ASSERT_EQ(jpatcher_saveto(p, nullptr, out.c_str(), 0, 0), 0);
        object_free(p);
        p = jpatcher_load(out.c_str(), 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(colour_of(at("obj-2"), "textcolor"), modern ? ink : black);
        EXPECT_EQ(colour_of(at("obj-3"), "bgcolor"), modern ? fill : white);
        // The box that set nothing must still inherit after the round trip; a save that wrote the
        // style's colour into it would show here, even though the colour would look the same.
        EXPECT_EQ(object_attr_getinherited(at("obj-1"), gensym("bgcolor")), 1);
        std::remove(out.c_str());
        object_free(p);
    }
}

} // namespace

namespace {

// The old text form of a patcher: "#P" messages make the boxes, "#N comlet" gives the next
// inlet its comment.
TEST_F(MessageBox, OldPatcherTextMakesTheTextBoxesAndInlets) {
    // The "#N comlet" line has to stand before the "#P inlet" it describes. The text holds \$1
    // once C++ has read the doubled backslash, and the escape is gone in the box, whose text is
    // "hi $1".
    const char* text = "#N comlet the left inlet; #P inlet 10 10 15; #P message 30 40 60 10 hi \\$1; "
                       "#P comment 5 80 90 10 a note; #P user com 5 100 90 10 old note;";
    t_binbuf* b = keltest::binbuf_from_text(text);
    ASSERT_NE(b, nullptr);
    jpatcher_pastefrombinbuf(patcher, b, 0);
    object_free(b);
    std::vector<std::string> made;
    t_jbox* inlet = nullptr;
    // An inlet has no text field, so its line is the bare class name; the others add a colon and
    // their text.
    for (t_jbox* x = jpatcher_get_firstobject(patcher); x; x = jbox_get_nextobject(x)) {
        if (object_classname((t_object*)x) == gensym("inlet")) inlet = x;
        std::string line = object_classname((t_object*)x)->s_name;
        if (t_object* tf = jbox_get_textfield(x)) {
            char* t = nullptr;
            object_method(tf, gensym("gettextptr"), &t, nullptr);
            line += std::string(": ") + (t ? t : "");
        }
        made.push_back(line);
    }
    // Each box goes in front of the ones before it.
    EXPECT_EQ(made, (std::vector<std::string>{"comment: old note", "comment: a note", "message: hi $1", "inlet"}));
    ASSERT_NE(inlet, nullptr);
    t_dictionary* d = dictionary_new();
    jbox_appendtodictionary(inlet, d);
    t_symbol* comment = nullptr;
    ASSERT_EQ(dictionary_getsym(d, gensym("comment"), &comment), 0);
    // The three words after "comlet" arrive joined by spaces as a single symbol.
    EXPECT_STREQ(comment->s_name, "the left inlet");
    object_free(d);
}

} // namespace

namespace {

// Retyping goes through the controller as an object box's does: the box is made anew from
// the typed text, in the same place under the same id, and one undo brings the old text back.
TEST_F(MessageBox, RetypedTextBoxesTakeTheTypedTextAndUndoBringsItBack) {
    struct C {
        const char* attrs;
        const char* before;
        const char* typed;
    } cases[] = {
        {"@kelclass message @text \"1 2\" @patching_rect 10 10 50 22", "1 2", "4 $1, 5"},
        {"@kelclass comment @text \"old words\" @patching_rect 10 60 90 22 @textcolor 0.5 0 0 1", "old words", "new words"},
    };
    t_object* ctl = jpatcher_get_controller(patcher);
    ASSERT_NE(ctl, nullptr);
    for (const C& c : cases) {
        auto* b = (t_jbox*)box(c.attrs);
        ASSERT_NE(b, nullptr);
        // Id and class are read before the text is entered. The retyping replaces the box, so the
        // old pointer is not used after it and the new box is found by its id.
        t_symbol* id = jbox_get_id(b);
        t_symbol* cls = object_classname((t_object*)b);
        ASSERT_EQ(jpatchercontroller_entertext(ctl, b, c.typed), 0) << c.typed;
        t_jbox* now = jpatcher_getboxfromid(patcher, id);
        ASSERT_NE(now, nullptr) << c.typed;
        EXPECT_EQ(object_classname((t_object*)now), cls);
        t_rect r{};
        jbox_get_patching_rect(now, &r);
        EXPECT_DOUBLE_EQ(r.x, 10);
        char* text = nullptr;
        object_method(jbox_get_textfield(now), gensym("gettextptr"), &text, nullptr);
        EXPECT_STREQ(text ? text : "", c.typed);
        if (cls == gensym("message")) {
            // The replacement has no capture yet, so it is watched here. With "4 $1, 5" an input
            // of 3 gives the list 4 3 and then the int 5.
            watch((t_object*)now);
            feed((t_object*)now, "3");
            EXPECT_EQ(log.take(), (Lines{"0: list 4 3", "0: int 5"}));
        } else {
            t_jrgba tc{};
            // The typed text says nothing of colour, so the 0.5 red can only have been carried
            // over from the box that was replaced.
            textfield_get_textcolor(jbox_get_textfield(now), &tc);
            EXPECT_DOUBLE_EQ(tc.red, 0.5) << "the comment keeps its colour";
        }
        jpatchercontroller_undo(ctl);
        // Undo replaces the box once more, so it is looked up again by the same id.
        t_jbox* back = jpatcher_getboxfromid(patcher, id);
        ASSERT_NE(back, nullptr);
        // Cleared so that a call that writes nothing is seen as empty text and not as the pointer
        // left from the retyped box.
        text = nullptr;
        object_method(jbox_get_textfield(back), gensym("gettextptr"), &text, nullptr);
        EXPECT_STREQ(text ? text : "", c.before) << "undo";
    }
}

} // namespace
