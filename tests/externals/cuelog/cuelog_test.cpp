// cuelog~ offline: playback in phase order once per cycle, both sides of the wrap with the
// higher first, erasing while recording, the "erase", "add", "delete" and "dump" forms,
// the status texts, and the 32-bit "dsp" path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/externals/cuelog/cuelog_fixture.h"
#include "tests/support/post_capture.h"

using cuelogtest::Cuelog;
using Lines = std::vector<std::string>;

namespace {

Lines times(const Lines& one, int n) {
    Lines r;
    for (int i = 0; i < n; ++i) r.insert(r.end(), one.begin(), one.end());
    return r;
}

TEST_F(Cuelog, ARampPassingTwoEventsSendsEachOncePerCycleInPhaseOrder) {
    msg("add 0 0.5 61");
    msg("add 0 0.25 60");
    msg("play 1");
    // Three cycles in steps of 0.05, ending on the last wrap.
    sweep(0, 60, 0.05);
    EXPECT_EQ(out(), times({"0: int 60", "0: int 61"}, 3));
}

TEST_F(Cuelog, AtTheWrapEventsJustBelowOneAndJustAboveZeroBothGoTheHigherFirst) {
    msg("add 0 0.01 1");
    msg("add 0 0.5 50");
    msg("add 0 0.995 99");
    msg("play 1");
    // 0.03, 0.07 ... 0.99, then 0.03 again: the wrap vector sweeps 0.99 up and up to 0.03.
    for (int cycle = 0; cycle < 2; ++cycle)
        for (int k = 0; k < 25; ++k) vector(0.03 + 0.04 * k);
    vector(0.03);
    vector(0.07);
    EXPECT_EQ(out(), (Lines{"0: int 50", "0: int 99", "0: int 1", "0: int 50", "0: int 99", "0: int 1"}));
}

TEST_F(Cuelog, OneVectorThatSweepsEveryEventSendsThemInPhaseOrder) {
    msg("add 0 0.25 60");
    msg("add 0 0.5 61");
    msg("play 1");
    vector(0.05);   // the first movement: taken for a wrap, nothing in its ranges
    msg("overdub 0");   // an output step: the wrap's flush is done with
    EXPECT_EQ(out(), Lines{});
    vector(0.55);   // one range over both events: the marks come round to where they began
    EXPECT_EQ(out(), (Lines{"0: int 60", "0: int 61"}));
}

TEST_F(Cuelog, RecordingWithoutOverdubOverACycleRemovesEveryEarlierEventTheLowestIncluded) {
    struct Row {
        const char* overdub;
        long left;
    };
    for (Row r : {Row{"overdub 0", 0}, Row{"overdub 1", 3}}) {
        msg("erase");
        msg("add 0 0.1 1");
        msg("add 0 0.4 2");
        msg("add 0 0.8 3");
        // The ramp runs before recording, so the first movement is behind it.
        sweep(0, 3, 0.05);
        msg(r.overdub);
        msg("record 1");
        sweep(4, 4 + 20, 0.05);
        msg("record 0");
        out();
        msg("dump");
        EXPECT_EQ(long(out().size()), r.left) << r.overdub;
    }
}

TEST_F(Cuelog, RecordingStampsWithThePreviousPhase) {
    sweep(0, 8, 0.0625);   // previous 0.4375, latest 0.5
    msg("record 1");
    msg("overdub 1");
    msg("int 7");
    msg("list 1 2");
    msg("note 60 100");
    msg("symbol hello");
    msg("record 0");
    msg("dump");
    EXPECT_EQ(out(), (Lines{"1: 0 0.4375f 7", "1: 0 0.4375f 1 2", "1: 0 0.4375f note 60 100", "1: 0 0.4375f hello"}));
}

TEST_F(Cuelog, EraseAllEmptiesEverySequenceAndKeepsTheirIds) {
    msg("add 3 0.5 60");
    msg("add 4 0.2 1");
    msg("add 0 0.1 2");
    keltest::PostCapture posts;
    msg("erase all");
    msg("bang");
    Lines t = posts.texts();
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(Lines(t.begin(), t.begin() + 4), (Lines{"id 4: 0 events", "id 3: 0 events", "id 0: 0 events", "3 sequences"}));
}

TEST_F(Cuelog, TheAddForms) {
    struct Row {
        const char* add;
        Lines dump;   // "dump 3" afterwards
        Lines play;   // what a sweep over 0.5 sends from sequence 3
    };
    const Row rows[] = {
        {"add 3 0.5 60", {"1: 3 0.5f 60"}, {"0: int 60"}},
        {"add 3 0.5 60 100", {"1: 3 0.5f 60 100"}, {"0: list 60 100"}},
        {"add 3 0.5 2.5", {"1: 3 0.5f 2.5f"}, {"0: float 2.5f"}},
        {"add 3 0.5 note 60", {"1: 3 0.5f note 60"}, {"0: note 60"}},
        {"add 3 0.5 stop", {"1: 3 0.5f stop"}, {"0: stop"}},
    };
    msg("play 1");
    for (const Row& r : rows) {
        msg("erase all");
        msg(r.add);
        msg("dump 3");
        EXPECT_EQ(out(), r.dump) << r.add;
        msg("cuelog 3");
        sweep(0, 20, 0.05);
        out();
        sweep(1, 13, 0.05);   // 0.05 ... 0.65 of the next cycle
        EXPECT_EQ(out(), r.play) << r.add;
        msg("cuelog");
    }
    keltest::PostCapture posts;
    msg("add 3 0.5");
    msg("add 3 x 60");
    EXPECT_EQ(posts.texts(), (Lines{"add needs <id>, <phase>, <value(s)>", "add needs <id>, <phase>, <value(s)>"}));
}

TEST_F(Cuelog, TheDeleteForms) {
    auto fill = [this] {
        msg("erase all");
        msg("add 3 0.5 60");
        msg("add 3 0.5 61");
        msg("add 3 0.25 note 60");
        msg("add 3 0.75 note 61");
        msg("add 3 0.875 note 60 1");
        msg("add 3 0.9375 60");
    };
    struct Row {
        const char* del;
        Lines left;
    };
    const Row rows[] = {
        {"delete 3 0.5", {"1: 3 0.25f note 60", "1: 3 0.75f note 61", "1: 3 0.875f note 60 1", "1: 3 0.9375f 60"}},
        {"delete 3 0 1 note 60", {"1: 3 0.5f 60", "1: 3 0.5f 61", "1: 3 0.75f note 61", "1: 3 0.9375f 60"}},
        // Without a selector only the atoms count: the note event at 0.25 goes too.
        {"delete 3 0 0.6 60", {"1: 3 0.5f 61", "1: 3 0.75f note 61", "1: 3 0.875f note 60 1", "1: 3 0.9375f 60"}},
        {"delete 3 0 1", {}},
        {"delete 3", {"1: 3 0.25f note 60", "1: 3 0.5f 60", "1: 3 0.5f 61", "1: 3 0.75f note 61", "1: 3 0.875f note 60 1", "1: 3 0.9375f 60"}},
    };
    for (const Row& r : rows) {
        fill();
        msg(r.del);
        msg("dump 3");
        EXPECT_EQ(out(), r.left) << r.del;
    }
    keltest::PostCapture posts;
    msg("delete 9 0.5");
    msg("delete 3 x");
    EXPECT_EQ(posts.texts(), (Lines{"could not find sequence id", "id 3: 0 events"}));
}

TEST_F(Cuelog, ABadIdDoesNotBlockLaterErases) {
    msg("add 0 0.5 1");
    msg("add 5 0.5 1");
    keltest::PostCapture posts;
    msg("erase 9");
    t_atom bad[1];
    atom_setobj(bad, cue);
    msg(gensym("erase"), 1, bad);
    EXPECT_EQ(posts.texts(), (Lines{"cuelog~ could not find sequence to erase", "cuelog~: bad id"}));
    msg("erase 5");
    msg("erase");
    msg("dump");
    msg("dump 5");
    EXPECT_EQ(out(), Lines{});
}

TEST_F(Cuelog, ARangeEraseTakesItsBoundsAndNothingWhenReversed) {
    for (const char* e : {"add 0 0.25 1", "add 0 0.375 2", "add 0 0.625 3", "erase 0.625 0.25", "erase 0.375 0.625", "dump"}) msg(e);
    EXPECT_EQ(out(), (Lines{"1: 0 0.25f 1"}));
    for (const char* e : {"add 7 0.25 1", "add 7 0.375 2", "erase 7 0.125 0.3", "dump 7"}) msg(e);
    EXPECT_EQ(out(), (Lines{"1: 7 0.375f 2"}));
}

TEST_F(Cuelog, TheStatusTexts) {
    msg("add 0 0.5 1");
    msg("add 0 0.6 1");
    msg("cuelog 2.5");
    msg("play 1");
    msg("record 1");
    vector(0.25);
    keltest::PostCapture posts;
    msg("bang");
    EXPECT_EQ(posts.texts(), (Lines{"id 2.500000: 0 events", "id 0: 2 events", "2 sequences", "current sequence id: 2.500000",
                                    "playing: on", "recording: on", "overdub: off", "last phase: 0.250000"}));
    msg("dump 4");
    EXPECT_TRUE(posts.contains("no sequence 4"));
}

TEST_F(Cuelog, TheAssistanceTexts) {
    char s[256];
    struct Row {
        long io, index;
        const char* text;
    };
    for (Row r : {Row{1, 0, "(signal) phasor~ input, commands, messages to be sequenced"}, Row{2, 0, "(anything) sequence output"},
                  Row{2, 1, "(list) dump output"}, Row{2, 2, "(symbol) id on read, (bang) when done reading"}}) {
        object_method(cue, gensym("assist"), nullptr, (void*)r.io, (void*)r.index, s);
        EXPECT_STREQ(s, r.text);
    }
}

// The 32-bit path: a signal class of the test's own whose "dsp" hands its signals to an
// inner cuelog~'s "dsp", so the layer runs the routine cuelog~ gives dsp_add.
struct Float32 {
    t_dspobject ob;
    t_object* inner;
};
t_class* s_float32 = nullptr;
void f32_dsp(Float32* x, t_signal** sp, short* count) {
    auto m = reinterpret_cast<void (*)(t_object*, t_signal**, short*)>(zgetfn(x->inner, gensym("dsp")));
    ASSERT_NE(m, nullptr);
    m(x->inner, sp, count);
}
void* f32_new(t_symbol*, long, t_atom*) {
    auto* x = static_cast<Float32*>(object_alloc(s_float32));
    z_dsp_setup(&x->ob.d_ob, 1);
    x->inner = static_cast<t_object*>(object_new(gensym("box"), gensym("cuelog~")));
    return x;
}
void f32_free(Float32* x) {
    z_dsp_free(&x->ob.d_ob);
    if (x->inner) object_free(x->inner);
}

TEST_F(Cuelog, The32BitDspPathPlaysLikeTheOther) {
    if (!s_float32) {
        s_float32 = class_new("kcuelog32~", (method)f32_new, (method)f32_free, sizeof(Float32), nullptr, A_GIMME, 0);
        class_addmethod(s_float32, (method)f32_dsp, "dsp", A_CANT, 0);
        class_dspinit(s_float32);
        class_register(gensym("box"), s_float32);
    }
    dsp_stop();
    const char* doc = R"({"patcher":{"boxes":[
{"box":{"kelclass":"newobj","text":"kramp~","id":"obj-1","patching_rect":[10,10,80,22]}},
{"box":{"kelclass":"newobj","text":"kcuelog32~","id":"obj-2","patching_rect":[10,60,80,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";
    t_jpatcher* q = jpatcher_load_text(doc, std::strlen(doc), "cuelog 32");
    ASSERT_NE(q, nullptr);
    auto* x = reinterpret_cast<Float32*>(jbox_get_object(jpatcher_getboxfromid(q, gensym("obj-2"))));
    ASSERT_NE(x->inner, nullptr);
    t_object* cap = objtest::capture_new(&log, 0);
    outlet_add(outlet_nth(x->inner, 0), cap);
    for (const char* m : {"add 0 0.25 60", "add 0 0.5 61", "play 1"}) {
        std::vector<t_atom> av = objtest::parse(m);
        typedmess(x->inner, atom_getsym(av.data()), short(av.size() - 1), av.data() + 1);
    }
    dsp_start(q);
    sweep(0, 40, 0.05);
    EXPECT_EQ(out(), times({"0: int 60", "0: int 61"}, 2));
    // The disabled word silences the 32-bit routine.
    dsp_header(x->inner)->d_disabled = 1;
    sweep(1, 20, 0.05);
    EXPECT_EQ(out(), Lines{});
    dsp_stop();
    object_free(q);
    object_free(cap);
}

} // namespace
