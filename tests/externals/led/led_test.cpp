// led: what its messages send and light, the flash, the attribute limits, the lamp's two
// discs as painted, the colour schemes of "pict" and of legacy arguments, the derived dark
// colour, value saving and presets.
#include "tests/externals/uibox_fixture.h"

#include "data/dictionary.h"
#include "kernel/kel_binbuf.h"

using objtest::Lines;
using uiboxtest::near;

namespace {

// The namespace-scope initializer registers the toolkit before main runs the tests, so its set-up
// comes ahead of the first one. GoogleTest takes ownership of the environment, so nothing here may
// delete the pointer.
const auto* toolkit = ::testing::AddGlobalTestEnvironment(new uiboxtest::Toolkit);

class Led : public uiboxtest::UiBoxTest {
protected:
    // Repaints the box on each call and samples the centre, so it reports what is drawn and not
    // the stored value. Pure red alone counts as lit: a test must make its led with oncolor 1 0 0
    // 1 and a dark colour that is not red.
    long lit() {
        // Lit shows as the inner disc in the lit colour.
        paint(24, 24);
        return near(pixel(12, 12), 1, 0, 0) ? 1 : 0;
    }
};

TEST_F(Led, MessagesSendAndLightAsTheyShould) {
    struct Row {
        std::vector<const char*> msgs;
        Lines sent;
        // The stored value and the painted state are kept apart because a flash can make them
        // differ.
        long value, lit;
    };
    // Any nonzero integer is stored and sent as 1, while 0.9 is cut to 0 and sends 0. "set"
    // changes the value and gives the notice but sends nothing from the outlet.
    const Row rows[] = {
        {{"5"}, {"notify modified", "0: int 1"}, 1, 1},
        {{"5", "0.9"}, {"notify modified", "0: int 1", "notify modified", "0: int 0"}, 0, 0},
        {{"set 1"}, {"notify modified"}, 1, 1},
        {{"toggle", "toggle"}, {"notify modified", "0: int 1", "notify modified", "0: int 0"}, 0, 0},
    };
    for (const Row& r : rows) {
        make("led @patching_rect 0 0 24 24 @oncolor 1 0 0 1 @useoffcolor 1 @offcolor 0 0 1 1");
        for (const char* m : r.msgs) send(m);
        EXPECT_EQ(out(), r.sent) << r.msgs.front();
        long n = 0;
        t_atom* v = nullptr;
        ASSERT_EQ(object_getvalueof(x, &n, &v), 0);
        ASSERT_EQ(n, 1);
        EXPECT_EQ(atom_getlong(v), r.value) << r.msgs.front();
        // The call started from a zero count and a null pointer and handed back its own memory,
        // which the caller must free.
        sysmem_freeptr(v);
        EXPECT_EQ(lit(), r.lit) << r.msgs.front();
        reset();
    }
}

TEST_F(Led, TwoClicksSendOneThenZero) {
    make("led @patching_rect 0 0 24 24");
    mouse("mousedown", 10, 10);
    mouse("mouseup", 10, 10);
    mouse("mousedown", 10, 10);
    mouse("mouseup", 10, 10);
    EXPECT_EQ(out(), (Lines{"notify modified", "0: int 1", "notify modified", "0: int 0"}));
}

TEST_F(Led, BangFlashesForTheBlinkTimeAndKeepsTheValue) {
    // With value 1 the led is already lit before the bang, yet it must still be dark when the
    // flash ends: the flash changes the painting and leaves the value alone.
    for (long value : {0L, 1L}) {
        make("led @patching_rect 0 0 24 24 @blinktime 100 @oncolor 1 0 0 1");
        send(value ? "set 1" : "set 0");
        // Reading out() also empties it, so this drops the notice from "set" and the next check
        // sees only what the bang sent.
        out();
        send("bang");
        EXPECT_EQ(out(), (Lines{"0: int " + std::to_string(value)})) << "the value as it is";
        EXPECT_EQ(lit(), 1);
        // The first bang would end at 100. The second comes at 99 and moves the end to 199, so the
        // led is lit at 159 and dark at 204.
        clock.advance(99);
        EXPECT_EQ(lit(), 1) << "still lit before the blink time";
        send("bang");
        out();
        clock.advance(60);
        EXPECT_EQ(lit(), 1) << "a second bang moves the end";
        clock.advance(45);
        EXPECT_EQ(lit(), 0) << "dark after the blink, value " << value;
        EXPECT_EQ(get("blinktime"), 100);
        long n = 0;
        t_atom* v = nullptr;
        ASSERT_EQ(object_getvalueof(x, &n, &v), 0);
        EXPECT_EQ(atom_getlong(v), value) << "the value stays";
        sysmem_freeptr(v);
        reset();
    }
}

TEST_F(Led, AttributesAreClippedToTheirRanges) {
    make("led @patching_rect 0 0 24 24");
    struct Row {
        const char *attr, *value;
        double stored;
    };
    // Blink time is held to 1 to 2000 and thickness to 1 to 100; 300 lies inside its range and
    // passes unchanged. The limits are whole numbers, so exact comparison of doubles is fine.
    for (const Row& r : {Row{"blinktime", "0", 1}, Row{"blinktime", "5000", 2000}, Row{"blinktime", "300", 300},
                         Row{"thickness", "0", 1}, Row{"thickness", "150", 100}}) {
        set(r.attr, r.value);
        EXPECT_EQ(object_attr_getfloat(x, gensym(r.attr)), r.stored) << r.attr << " " << r.value;
    }
}

// Thickness 100 in a 24-pixel box: a dark disc of radius 9.6 under a lit one of 7.2.
TEST_F(Led, TheDiscsHaveTheirRadii) {
    make("led @patching_rect 0 0 24 24 @thickness 100 @bgcolor 1 1 1 1 @oncolor 1 0 0 1 @useoffcolor 1 @offcolor 0 0 1 1");
    send("1");
    paint(24, 24);
    // Along the middle row from the centre at 12: lit to 7.2, dark to 9.6, background beyond.
    struct Probe {
        long x;
        double r, g, b;
    };
    // The probes avoid pixels cut by an edge. Pixel 18 spans 6 to 7 from the centre, inside 7.2;
    // pixel 20 spans 8 to 9, between the radii; pixel 22 starts at 10, past 9.6. Pixels 5, 3 and 1
    // mirror them on the left.
    for (const Probe& pr : {Probe{12, 1, 0, 0}, Probe{18, 1, 0, 0}, Probe{20, 0, 0, 1}, Probe{22, 1, 1, 1},
                            Probe{1, 1, 1, 1}, Probe{3, 0, 0, 1}, Probe{5, 1, 0, 0}}) {
        t_jrgba c = pixel(pr.x, 12);
        EXPECT_TRUE(near(c, pr.r, pr.g, pr.b, 0.1)) << "x " << pr.x << ": " << c.red << " " << c.green << " " << c.blue;
    }
    // The edge pixels are mixed: the lit edge at 19.2 covers a fifth of pixel 19, the dark
    // edge at 21.6 three fifths of pixel 21 (over white).
    EXPECT_GT(pixel(19, 12).red, 0.05);
    // A fifth of red over blue gives about 0.2 red here, and at pixel 21 the two fifths of white
    // left uncovered give about 0.4. The wide bounds leave room for differences in antialiasing.
    EXPECT_LT(pixel(19, 12).red, 0.5);
    EXPECT_GT(pixel(21, 12).red, 0.2);
    EXPECT_LT(pixel(21, 12).red, 0.6);
    send("0");
    paint(24, 24);
    EXPECT_TRUE(near(pixel(12, 12), 0, 0, 1, 0.1)) << "dark: the dark disc alone";
}

TEST_F(Led, WithoutTheInactiveColourTheDarkDiscIsDerived) {
    // The blue offcolor is set but switched off, so a blue centre would show that it was used.
    // Green and blue come out as 0.6 * (1 - 0.6) = 0.24.
    make("led @patching_rect 0 0 24 24 @oncolor 1 0 0 1 @useoffcolor 0 @offcolor 0 0 1 1");
    paint(24, 24);
    // Pure red at 60 % saturation and brightness: 0.6, 0.24, 0.24.
    EXPECT_TRUE(near(pixel(12, 12), 0.6, 0.24, 0.24, 0.02)) << pixel(12, 12).red << " " << pixel(12, 12).green;
}

TEST_F(Led, PictSchemesSetBothColours) {
    make("led @patching_rect 0 0 24 24");
    struct Row {
        long n;
        t_jrgba bg, on;
    };
    const t_jrgba grey{0.35294, 0.35294, 0.35294, 1};
    // Numbers outside the schemes go to the nearest end: -3 gives red on grey, and 7 gives the
    // same white on black as 4.
    for (const Row& r : {Row{-3, grey, {1, 0, 0, 1}}, Row{1, grey, {0, 1, 0, 1}}, Row{2, grey, {0, 1, 1, 1}},
                         Row{3, grey, {1, 1, 0, 1}}, Row{4, {0, 0, 0, 1}, {1, 1, 1, 1}}, Row{7, {0, 0, 0, 1}, {1, 1, 1, 1}}}) {
        t_atom a;
        atom_setlong(&a, r.n);
        typedmess(x, gensym("pict"), 1, &a);
        t_jrgba bg{}, on{};
        object_attr_getjrgba(x, gensym("bgcolor"), &bg);
        object_attr_getjrgba(x, gensym("oncolor"), &on);
        EXPECT_TRUE(near(bg, r.bg.red, r.bg.green, r.bg.blue, 1e-4)) << r.n;
        EXPECT_TRUE(near(on, r.on.red, r.on.green, r.on.blue, 1e-4)) << r.n;
    }
}

TEST_F(Led, LegacyArgumentsWriteTheRectangleSchemeAndBlinkTime) {
    make("led @patching_rect 0 0 24 24");
    // The box serves only to look the method up; the calls below pass a dictionary in place of an
    // object.
    auto stdargs = reinterpret_cast<t_kel_err (*)(t_dictionary*, t_symbol*, long, t_atom*)>(zgetfn(x, gensym("stdargs")));
    ASSERT_NE(stdargs, nullptr);
    struct Row {
        std::vector<long> args;
        t_jrgba on, bg;
        // -1 stands for no entry: the variable read below starts at -1 and keeps it when the
        // dictionary has no blink time.
        long blinktime;
    };
    const t_jrgba grey{0.35294, 0.35294, 0.35294, 1};
    // Four numbers give the rectangle, the fifth the scheme and the sixth the blink time. Unlike
    // "pict", a scheme of 7 falls back to red on grey here, as does a missing one.
    for (const Row& r : {Row{{5, 6, 20, 20, 7}, {1, 0, 0, 1}, grey, -1}, Row{{5, 6, 20, 20, 4, 80}, {1, 1, 1, 1}, {0, 0, 0, 1}, 80},
                         Row{{5, 6, 20, 20}, {1, 0, 0, 1}, grey, -1}, Row{{5, 6, 20, 20, 2}, {0, 1, 1, 1}, grey, -1}}) {
        t_dictionary* d = dictionary_new();
        std::vector<t_atom> av(r.args.size());
        for (size_t i = 0; i < av.size(); ++i) atom_setlong(&av[i], r.args[i]);
        EXPECT_EQ(stdargs(d, nullptr, (long)av.size(), av.data()), 0);
        long n = 0;
        t_atom* rect = nullptr;
        ASSERT_EQ(dictionary_getatoms(d, gensym("patching_rect"), &n, &rect), 0);
        EXPECT_EQ(n, 4);
        EXPECT_EQ(atom_getlong(rect + 2), 20);
        long cn = 0;
        t_atom* c = nullptr;
        ASSERT_EQ(dictionary_getatoms(d, gensym("oncolor"), &cn, &c), 0);
        ASSERT_EQ(cn, 4);
        EXPECT_TRUE(near(t_jrgba{atom_getfloat(c), atom_getfloat(c + 1), atom_getfloat(c + 2), 1}, r.on.red, r.on.green, r.on.blue,
                         1e-4))
            << r.args.size();
        ASSERT_EQ(dictionary_getatoms(d, gensym("bgcolor"), &cn, &c), 0);
        EXPECT_TRUE(near(t_jrgba{atom_getfloat(c), atom_getfloat(c + 1), atom_getfloat(c + 2), 1}, r.bg.red, r.bg.green, r.bg.blue,
                         1e-4));
        t_atom_long bt = -1;
        dictionary_getlong(d, gensym("blinktime"), &bt);
        EXPECT_EQ(bt, r.blinktime);
        object_free(d);
    }
    t_atom three[3];
    for (auto& a : three) atom_setlong(&a, 1);
    t_dictionary* d = dictionary_new();
    stdargs(d, nullptr, 3, three);
    EXPECT_FALSE(dictionary_hasentry(d, gensym("patching_rect"))) << "fewer than four atoms write nothing";
    object_free(d);
}

TEST_F(Led, ValueSavingAndPresets) {
    make("led @patching_rect 0 0 24 24");
    t_atom one;
    // 7 is restored as 1, by the same rule as an incoming integer.
    atom_setlong(&one, 7);
    EXPECT_EQ(object_setvalueof(x, 1, &one), 0);
    EXPECT_EQ(out(), (Lines{"0: int 1"})) << "restored and sent, without a modified notice";
    object_method(x, gensym("setvalueof"), (void*)0, (void*)nullptr);
    EXPECT_TRUE(out().empty()) << "an empty call changes nothing";
    // A preset being stored gets "int" with the value, addressed to the led.
    t_binbuf* b = binbuf_new();
    // The led finds the preset through this symbol, so the buffer is bound only while the message
    // runs and unbound before the check, leaving no stale pointer for later tests.
    gensym("_preset")->s_thing = (t_object*)b;
    send("preset");
    gensym("_preset")->s_thing = nullptr;
    EXPECT_EQ(uiboxtest::preset_text(b), "led int 1 ;");
}

} // namespace
