// The button, toggle, number and flonum boxes in a patcher: what each message makes them
// send, what a drag and typed digits do (the view's mouse and key messages sent as the
// view sends them), typed numbers that are refused with a console line, the controls the
// connected insertion makes, and a patcher file holding each of them that loads, runs and
// saves the same bytes.
#include <cstdlib>
#include "app/kel_patcherclasses.h"
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "objects/ctlbox_impl.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_quickref.h"
#include "sched/kel_sched.h"
#include "tests/objects/harness.h"
#include "tests/support/manual_clock.h"
#include "tests/support/post_capture.h"
#include "objects/kel_keys.h"

using namespace objtest;

namespace {

std::string fixture(const char* name) {
    const char* root = std::getenv("KEL_TEST_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/objects/fixtures/" + name;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string save_text(t_jpatcher* p) {
    std::string path = "/tmp/kel_ctlboxes_" + std::to_string(getpid()) + ".kelpat";
    if (jpatcher_saveto(p, nullptr, path.c_str(), 0, 0) != 0) return "";
    std::string text = slurp(path);
    std::remove(path.c_str());
    return text;
}

class CtlBoxes : public ObjectsTest {
protected:
    static void SetUpTestSuite() {
        ObjectsTest::SetUpTestSuite();
        kel_patcherclasses_init();
    }
    void TearDown() override {
        if (cap) object_free(cap);
        if (p) object_free(p);
        p = nullptr;
        cap = nullptr;
    }
    // A patcher holding one box of the class with the extra dictionary entries, its
    // outlet watched.
    t_object* make(const std::string& kelclass, const std::string& extra = "") {
        std::string text = R"({"patcher":{"boxes":[{"box":{"kelclass":")" + kelclass +
                           R"(","id":"obj-1","patching_rect":[10,10,40,22])" + extra + "}}],\"lines\":[]}}";
        p = jpatcher_load_text(text.data(), text.size(), "ctlboxes");
        if (!p) return nullptr;
        t_jbox* b = jpatcher_getboxfromid(p, gensym("obj-1"));
        if (!b || jbox_get_kelclass(b) != gensym(kelclass.c_str())) return nullptr;
        t_object* o = jbox_get_object(b);
        cap = capture_new(&log, 0);
        outlet_add(outlet_nth(o, 0), cap);
        return o;
    }
    // Sends as a cord into the first inlet would: "5" an int, "2.5" a float, "1 2" a
    // list, "set 3" a message, "bang".
    static void send(t_object* o, const char* text) {
        std::vector<t_atom> a = parse(text);
        if (a.size() == 1 && a[0].a_type == A_LONG) object_method_typed(o, gensym("int"), 1, a.data(), nullptr);
        else if (a.size() == 1 && a[0].a_type == A_FLOAT) object_method_typed(o, gensym("float"), 1, a.data(), nullptr);
        else if (a[0].a_type != A_SYM) object_method_typed(o, gensym("list"), (long)a.size(), a.data(), nullptr);
        else object_method_typed(o, a[0].a_w.w_sym, (long)a.size() - 1, a.data() + 1, nullptr);
    }
    // The view's messages to the box under the pointer and with the keys.
    using PointFn = void* (*)(t_object*, t_object*, t_pt, long);
    static void pointer(t_object* o, const char* selector, t_pt pt, long modifiers = 0) {
        method m = zgetfn(o, gensym(selector));
        ASSERT_NE(m, nullptr) << selector;
        ((PointFn)m)(o, nullptr, pt, modifiers);
    }
    static void press(t_object* o) { pointer(o, "mousedown", t_pt{5, 5}); }
    static void drag(t_object* o, double dy, long modifiers = 0) { pointer(o, "mousedragdelta", t_pt{0, dy}, modifiers); }
    // Boxes that need not hear the release have no "mouseup".
    static void release(t_object* o) {
        if (zgetfn(o, gensym("mouseup"))) pointer(o, "mouseup", t_pt{5, 5});
    }
    static long key(t_object* o, long keycode, long character) {
        method m = zgetfn(o, gensym("key"));
        return m ? ((long (*)(t_object*, t_object*, long, long, long))m)(o, nullptr, keycode, 0, character) : -1;
    }
    static void type(t_object* o, const char* text) {
        for (const char* c = text; *c; c++) key(o, *c, *c);
        key(o, KEL_KEY_RETURN, '\r');
    }
    t_jpatcher* p = nullptr;
    t_object* cap = nullptr;
    Log log;
};

struct Row {
    const char* kelclass;
    const char* extra;                 // dictionary entries of the box
    std::vector<const char*> sent;     // "click" presses the box as a locked view does
    Lines out;
};

} // namespace

TEST_F(CtlBoxes, EachMessageSendsWhatTheBoxHolds) {
    const Row rows[] = {
        // Anything at its inlet makes a button send bang; "set" sends nothing.
        {"button", "", {"bang", "5", "2.5", "1 2", "foo 3", "set 4", "click"},
         {"0: bang", "0: bang", "0: bang", "0: bang", "0: bang", "0: bang"}},
        // A toggle flips between 0 and 1; an int sets and sends it as it is.
        {"toggle", "", {"click", "click", "bang", "5", "bang", "2.9", "0", "1e30"},
         {"0: int 1", "0: int 0", "0: int 1", "0: int 5", "0: int 0", "0: int 2", "0: int 0", "0: int 9223372036854775807"}},
        // ...and between 0 and its non-zero value; "set" changes what the next flip starts from.
        {"toggle", R"(,"nonzero":7)", {"bang", "bang", "set 3", "bang", "set 0", "click"}, {"0: int 7", "0: int 0", "0: int 0", "0: int 7"}},
        // A number box sends whole numbers; "set" holds a value silently, "bang" sends it again.
        {"number", "", {"5", "2.7", "-3.9", "set 9", "bang", "list 4 5", "1 2", "-1e300"},
         {"0: int 5", "0: int 2", "0: int -3", "0: int 9", "0: int 4", "0: int 1", "0: int -9223372036854775808"}},
        // "min" and "max" clamp whatever arrives, "set" too.
        {"number", R"(,"min":0,"max":10)", {"15", "-3", "7", "set 20", "bang", "4.5"}, {"0: int 10", "0: int 0", "0: int 7", "0: int 10", "0: int 4"}},
        // A flonum keeps the fraction.
        {"flonum", "", {"0.5", "3", "bang", "set 0.25", "bang"}, {"0: float 0.5f", "0: float 3f", "0: float 3f", "0: float 0.25f"}},
        {"flonum", R"(,"min":-1.0,"max":0.5)", {"2.5", "-7", "0.125"}, {"0: float 0.5f", "0: float -1f", "0: float 0.125f"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.kelclass) + r.extra);
        t_object* o = make(r.kelclass, r.extra);
        ASSERT_NE(o, nullptr);
        for (const char* m : r.sent) {
            if (std::strcmp(m, "click") == 0) press(o), release(o);
            else send(o, m);
        }
        EXPECT_EQ(log.take(), r.out);
        TearDown();
    }
}

TEST_F(CtlBoxes, ANonZeroOfZeroIsRefusedWithAConsoleLine) {
    t_object* o = make("toggle", R"(,"nonzero":4)");
    ASSERT_NE(o, nullptr);
    keltest::PostCapture posts;
    object_attr_setlong(o, gensym("nonzero"), 0);
    EXPECT_EQ(object_attr_getlong(o, gensym("nonzero")), 4);
    EXPECT_TRUE(posts.contains("nonzero: 0 is not a non-zero value, keeping 4")) << shown(posts).size();
    send(o, "bang");
    EXPECT_EQ(log.take(), Lines{"0: int 4"});
}

TEST_F(CtlBoxes, AButtonLightsForItsBlinkTime) {
    kelsupport::ManualClock clock;
    const char* empty = R"({"patcher":{"boxes":[],"lines":[]}})";
    p = jpatcher_load_text(empty, std::strlen(empty), "blink");
    ASSERT_NE(p, nullptr);
    t_object* o = newobject_sprintf(p, "@kelclass button @blinktime 50 @patching_position 10 10");
    ASSERT_NE(o, nullptr);
    auto* x = (t_buttonbox*)jbox_get_object((t_jbox*)o);
    // The box runs on a scheduler of the test's, so its time moves only when told.
    object_obex_store(x, gensym("#S"), (t_object*)clock.s);
    t_rect r{};
    jbox_get_patching_rect(&x->box, &r);
    EXPECT_EQ(r.width, 24) << "the size a button has when none is given";
    EXPECT_EQ(x->lit, 0);
    send((t_object*)x, "bang");
    EXPECT_EQ(x->lit, 1);
    clock.advance(40);
    EXPECT_EQ(x->lit, 1) << "still lit before its blink time";
    clock.advance(20);
    EXPECT_EQ(x->lit, 0);
    // "set" shows nothing.
    send((t_object*)x, "set 1");
    EXPECT_EQ(x->lit, 0);
    object_free(p);
    p = nullptr;
}

TEST_F(CtlBoxes, DraggingUpSendsEachNewValueWithinTheLimits) {
    struct Case {
        const char* kelclass;
        const char* extra;
        std::vector<double> drags;   // pixels down (negative: up)
        long modifiers;
        Lines out;
    };
    const Case cases[] = {
        // One step a pixel; nothing is sent for a drag that changes nothing.
        {"number", "", {-1, -2, 0, 3, -0.5, -0.5}, 0, {"0: int 1", "0: int 3", "0: int 0", "0: int 1"}},
        {"number", R"(,"max":2)", {-1, -5, -1, 1}, 0, {"0: int 1", "0: int 2", "0: int 1"}},
        // A flonum moves by ones, with Shift by hundredths.
        {"flonum", "", {-2}, 0, {"0: float 2f"}},
        {"flonum", "", {-1, -1, 2}, KEL_MOD_SHIFT, {"0: float 0.01f", "0: float 0.02f", "0: float 0f"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kelclass) + c.extra);
        t_object* o = make(c.kelclass, c.extra);
        ASSERT_NE(o, nullptr);
        press(o);
        for (double d : c.drags) drag(o, d, c.modifiers);
        release(o);
        drag(o, -4);   // a drag after the release is no drag of this box
        EXPECT_EQ(log.take(), c.out);
        TearDown();
    }
}

TEST_F(CtlBoxes, TypedDigitsAndReturnSetAndSend) {
    struct Case {
        const char* kelclass;
        const char* extra;
        const char* typed;
        Lines out;
        const char* error;   // the console line, or null
    };
    const Case cases[] = {
        {"number", "", "42", {"0: int 42"}, nullptr},
        {"number", "", "-17", {"0: int -17"}, nullptr},
        {"number", R"(,"min":0,"max":100)", "250", {"0: int 100"}, nullptr},
        {"flonum", "", "0.5", {"0: float 0.5f"}, nullptr},
        {"flonum", "", "-2.25", {"0: float -2.25f"}, nullptr},
        {"flonum", "", "1e3", {"0: float 1000f"}, nullptr},
        // Beyond what the box holds, or no number: refused, the value kept, one console line.
        {"number", "", "99999999999999999999999", {}, "number: 99999999999999999999999 is out of range"},
        {"number", "", "-", {}, "number: - is not a number"},
        {"number", "", "1-2", {}, "number: 1-2 is not a number"},
        {"flonum", "", "1e999", {}, "flonum: 1e999 is out of range"},
        {"flonum", "", "1.2.3", {}, "flonum: 1.2.3 is not a number"},
        {"flonum", "", "e", {}, "flonum: e is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        t_object* o = make(c.kelclass, c.extra);
        ASSERT_NE(o, nullptr);
        keltest::PostCapture posts;
        type(o, c.typed);
        EXPECT_EQ(log.take(), c.out);
        if (c.error) {
            EXPECT_EQ(posts.texts(), std::vector<std::string>{c.error});
            send(o, "bang");
            EXPECT_EQ(log.take(), Lines{c.kelclass[0] == 'f' ? "0: float 0f" : "0: int 0"}) << "the value before the typing";
        } else {
            EXPECT_EQ(posts.texts(), std::vector<std::string>{});
        }
        TearDown();
    }
}

TEST_F(CtlBoxes, TypingKeepsItsDigitsUntilReturnAndIgnoresOtherKeys) {
    t_object* o = make("number");
    ASSERT_NE(o, nullptr);
    auto* x = (t_numberbox*)o;
    EXPECT_EQ(key(o, KEL_KEY_RETURN, '\r'), 0) << "Return with nothing typed is not the box's";
    EXPECT_EQ(key(o, 'a', 'a'), 0);
    EXPECT_EQ(key(o, '.', '.'), 0) << "a whole-number box takes no point";
    EXPECT_EQ(key(o, '1', '1'), 1);
    EXPECT_EQ(key(o, '2', '2'), 1);
    ASSERT_NE(numberbox_typing(x), nullptr);
    EXPECT_STREQ(numberbox_typing(x), "12");
    EXPECT_EQ(key(o, KEL_KEY_BACKSPACE, 8), 1);
    EXPECT_STREQ(numberbox_typing(x), "1");
    EXPECT_TRUE(log.take().empty()) << "nothing is sent while typing";
    // Losing the keys drops what was typed.
    object_method(o, gensym("focuslost"), nullptr);
    EXPECT_EQ(numberbox_typing(x), nullptr);
    key(o, KEL_KEY_RETURN, '\r');
    EXPECT_TRUE(log.take().empty());
    // Far more digits than any number: the rest are refused as typed, nothing overruns.
    keltest::PostCapture posts;
    for (int i = 0; i < 100; i++) key(o, '9', '9');
    EXPECT_EQ(std::strlen(numberbox_typing(x)), 40u);
    key(o, KEL_KEY_RETURN, '\r');
    EXPECT_TRUE(log.take().empty());
    EXPECT_TRUE(posts.contains("number: 9999999999999999999999999999999999999999 is out of range"));
    // What is shown: the whole number, a float always with its point.
    char text[64];
    send(o, "-12");
    numberbox_text(x, text, sizeof text);
    EXPECT_STREQ(text, "-12");
}

TEST_F(CtlBoxes, AFlonumShowsItsPoint) {
    struct Case {
        double v;
        const char* shown;
    } cases[] = {{0, "0."}, {3, "3."}, {0.5, "0.5"}, {-2.25, "-2.25"}, {1e20, "1e+20"}, {0.1234567, "0.123457"}};
    t_object* o = make("flonum");
    ASSERT_NE(o, nullptr);
    for (const Case& c : cases) {
        t_atom a;
        atom_setfloat(&a, c.v);
        object_method_typed(o, gensym("set"), 1, &a, nullptr);
        char text[64];
        numberbox_text((t_numberbox*)o, text, sizeof text);
        EXPECT_STREQ(text, c.shown) << c.v;
    }
}

TEST_F(CtlBoxes, LimitsAreAttributesWithoutAValueUntilSet) {
    t_object* o = make("number", R"(,"min":-5)");
    ASSERT_NE(o, nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(o, gensym("max"), &ac, &av), 0);
    EXPECT_EQ(ac, 0);
    sysmem_freeptr(av);
    EXPECT_EQ(object_attr_getlong(o, gensym("min")), -5);
    send(o, "-9");
    // Setting the limit clamps the value silently; clearing it (no atoms) lifts it.
    object_attr_setlong(o, gensym("min"), 2);
    send(o, "bang");
    object_attr_setvalueof(o, gensym("min"), 0, nullptr);
    send(o, "-9");
    EXPECT_EQ(log.take(), (Lines{"0: int -5", "0: int 2", "0: int -9"}));
}

TEST_F(CtlBoxes, TheConnectedInsertionMakesWorkingControls) {
    struct Case {
        const char* selector;
        const char* kelclass;
        std::vector<const char*> sent;
        std::vector<std::string> printed;
    } cases[] = {
        {"bang", "button", {"7"}, {"q: bang"}},
        {"int", "number", {"7"}, {"q: 7"}},
        {"float", "flonum", {"0.5"}, {"q: 0.500000"}},
        // Any other message gives an empty message box to type into.
        {"anything", "message", {"bang", "set 9", "bang"}, {"q: 9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        const char* text = R"({"patcher":{"boxes":[{"box":{"kelclass":"newobj","text":"print q","id":"obj-1",
            "patching_rect":[100,200,60,22]}}],"lines":[]}})";
        p = jpatcher_load_text(text, std::strlen(text), "quickref");
        ASSERT_NE(p, nullptr);
        t_jbox* target = jpatcher_getboxfromid(p, gensym("obj-1"));
        jbox_quickref_makeobject(target, nullptr, nullptr, gensym(c.selector));
        t_jbox* made = nullptr;
        for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b))
            if (b != target) made = b;
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(jbox_get_kelclass(made), gensym(c.kelclass));
        t_rect r{};
        jbox_get_patching_rect(made, &r);
        EXPECT_GT(r.width, 0);
        EXPECT_GT(r.height, 0);
        keltest::PostCapture posts;
        for (const char* m : c.sent) send(jbox_get_object(made), m);
        EXPECT_EQ(shown(posts), c.printed);
        TearDown();
    }
}

// The file: a load bang through a trigger into a flonum, a number (at most 10) and a button
// that flips a toggle; the flonum's value passes a subpatcher's inlet and outlet boxes.
TEST_F(CtlBoxes, APatcherFileOfEachBoxLoadsRunsAndSavesTheSameBytes) {
    std::string original = slurp(fixture("ctlboxes.kelpat"));
    ASSERT_FALSE(original.empty());
    keltest::PostCapture posts;
    p = jpatcher_load(fixture("ctlboxes.kelpat").c_str(), 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(shown(posts), std::vector<std::string>{});
    jpatcher_loadbang(p);
    EXPECT_EQ(shown(posts), (std::vector<std::string>{"f: 0.250000", "n: 10", "t: 5"}));
    // What the boxes hold themselves comes back as it was written.
    t_object* toggle = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-5")));
    EXPECT_EQ(object_attr_getlong(toggle, gensym("nonzero")), 5);
    std::string first = save_text(p);
    EXPECT_EQ(first, original);
    object_free(p);
    p = jpatcher_load_text(first.data(), first.size(), "again");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(save_text(p), first);
}
