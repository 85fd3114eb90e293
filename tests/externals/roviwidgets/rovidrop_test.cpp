// rovi.drop: what a bang, a system drop, "set", backspace and a browser drag send and show,
// the type code of a file without one, the progress line, the decode mode a saved box
// loads with, and the retry while a hosted device is not ready.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "sched/kel_qelem.h"
#include "tests/app/run_kel.h"
#include "tests/externals/roviwidgets/rovi_controls_fixture.h"
#include "tests/support/plug_host.h"

namespace {

using objtest::Lines;
using rovitest::RoviControl;
namespace fs = std::filesystem;

class Drop : public RoviControl {
protected:
    void SetUp() override {
        // The process id in the name keeps test programs running at the same time out of each
        // other's directory.
        dir = fs::temp_directory_path() / ("kel_rovidrop_" + std::to_string(getpid()));
        fs::create_directories(dir);
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement, before a test reads it.
        std::ofstream(dir / "a.aif") << "FORM";
        file = (dir / "a.aif").string();
        full = "root:" + file; // the files layer's full form
    }
    void TearDown() override {
        // The base class finishes first, so the files are still there while it tears down its own
        // state.
        RoviControl::TearDown();
        fs::remove_all(dir);
    }
    t_object* drop(const std::string& extra = "") {
        t_object* o = make("", ",\"patching_rect\":[10,10,140,60]" + extra, "rovi.drop");
        // Whatever the box sent while it was being made is thrown away, so a test sees only the
        // output it causes.
        out();
        return o;
    }
    void with_path(const char* sel, const std::string& path) {
        t_atom a;
        atom_setsym(&a, gensym(path.c_str()));
        object_method_typed(x, gensym(sel), 1, &a, nullptr);
        // The message's work is queued, so the queue has to run before the output or the picture
        // is checked.
        sched_dequeue();
    }
    // Inked pixels of the status line under the legend.
    long status_ink() {
        paint();
        long n = 0;
        // The band is 16 rows by 132 columns inside the 140 by 60 box. A pixel counts when it
        // differs from white by more than 0.1, so faint smoothing is ignored.
        for (int py = 36; py < 52; py++)
            for (int px = 4; px < 136; px++) n += !same(pixel(px, py), t_jrgba{1, 1, 1, 1}, 0.1);
        return n;
    }
    fs::path dir;
    std::string file, full;
};

TEST_F(Drop, AFreshBangSendsAnUnknownTypeAndNone) {
    ASSERT_NE(drop(), nullptr);
    object_method(x, gensym("bang"));
    // The type leaves outlet 1 before the path leaves outlet 0, so a patch has the type in hand
    // when the path arrives.
    EXPECT_EQ(out(), (Lines{"1: ????", "0: none"}));
}

TEST_F(Drop, ASystemDropSendsWithoutShowingAndSetAlsoShows) {
    ASSERT_NE(drop(), nullptr);
    // Part of the legend may reach into the band, so later counts are compared with this one and
    // not with 0.
    long legend_only = status_ink();
    t_atom a[2];
    atom_setsym(a, gensym(file.c_str()));
    atom_setsym(a + 1, gensym((dir / "missing.aif").c_str()));
    // The count travels as a pointer-sized argument in front of the atoms, and a result of 1
    // reports the drop as taken.
    EXPECT_EQ((long)(intptr_t)object_method(x, gensym("dropfiles"), (void*)2, a), 1);
    // Text inside: the files layer calls it "TEXT".
    EXPECT_EQ(out(), (Lines{"1: TEXT", "0: " + full})) << "the missing file is skipped";
    EXPECT_EQ(status_ink(), legend_only) << "a drop shows nothing";
    with_path("set", file);
    EXPECT_EQ(out(), (Lines{"1: TEXT", "0: " + full}));
    EXPECT_GT(status_ink(), legend_only) << "a.aif under the legend";
    long n = 0;
    t_atom* av = nullptr;
    // Starting from a count of 0 and a null pointer, the box allocates the atoms itself. The
    // caller owns them and frees them below.
    object_method(x, gensym("getvalueof"), &n, &av);
    ASSERT_GE(n, 1);
    EXPECT_EQ(atom_getsym(av), gensym(full.c_str()));
    sysmem_freeptr(av);

    object_method(x, gensym("key"), view(), (void*)(long)KEL_KEY_BACKSPACE, nullptr, nullptr);
    // Like "set", the key only queues its work, so nothing is sent or cleared until the queue
    // runs.
    sched_dequeue();
    EXPECT_EQ(out(), (Lines{"1: ????", "0: none"})) << "backspace clears";
    EXPECT_EQ(status_ink(), legend_only);
}

TEST_F(Drop, ProgressShowsInsteadOfTheNameAndNoLegendHidesBoth) {
    ASSERT_NE(drop(), nullptr);
    long legend_only = status_ink();
    object_attr_setlong(x, gensym("filerefprogress"), 42);
    long progress = status_ink();
    EXPECT_GT(progress, legend_only) << "42%";
    object_attr_setsym(x, gensym("legend"), gensym(""));
    // The count falls to 0 and not just to legend_only, so the progress and the legend are both
    // gone.
    EXPECT_EQ(status_ink(), 0);
}

TEST_F(Drop, TheDecodeModeOfANewAndOfALoadedBox) {
    struct Row {
        std::string extra;
        long mode;
    };
    // A varname without a decodemode turns the mode from 1 to 0, which is how a box saved without
    // the attribute loads. A saved decodemode wins over that.
    for (const Row& r : {Row{"", 1}, Row{",\"varname\":\"d\"", 0}, Row{",\"varname\":\"d\",\"decodemode\":1", 1}}) {
        ASSERT_NE(drop(r.extra), nullptr);
        EXPECT_EQ(get("decodemode"), r.mode) << r.extra;
    }
}

TEST_F(Drop, ANotReadyHostedDeviceSendsTheBangLater) {
    kelsupport::PlugDevice* d = kelsupport::plugdevice_new("roviowner");
    d->ready = 0;
    const char* empty = R"({"patcher":{"boxes":[],"lines":[]}})";
    p = jpatcher_load_text(empty, std::strlen(empty), "drop test");
    ASSERT_NE(p, nullptr);
    // The device goes into the patcher before the box is made, so the box is hosted from its
    // start.
    kelsupport::plug_into((t_object*)p, d, nullptr);
    t_object* b = (t_object*)newobject_sprintf(p, "@kelclass rovi.drop");
    ASSERT_NE(b, nullptr);
    x = jbox_get_object((t_jbox*)b);
    objtest::Log log;
    t_object* c = objtest::capture_new(&log, 0);
    // Only outlet 0 is captured, so the type from outlet 1 does not appear in the log.
    outlet_add(outlet_nth(x, 0), c);
    object_method(x, gensym("bang"));
    sched_dequeue();
    EXPECT_EQ(log.take(), Lines{}) << "not ready: queued again";
    d->ready = 1;
    // No second bang is sent: the first one put itself back in the queue and goes out on this
    // pass.
    sched_dequeue();
    EXPECT_EQ(log.take(), Lines{"0: none"});
    // The device is taken out of the patcher before the patcher is freed, because the test frees
    // the device itself at the end.
    object_obex_chuck(p, gensym("##plugdevice##"));
    object_free(c);
    object_free(p);
    // The fixture's teardown still runs after this, so the freed patcher must not stay in p.
    p = nullptr;
    object_free(d);
}

// A vaultry storing the drop area through an autopattr, in a headless run: the file set
// before the store is the one the slot keeps and the recall brings back, though the drop
// area tells its changes to the parameter system and not to the vaultry.
TEST(DropRun, AVaultryStoresTheFileSetBeforeTheStore) {
    std::string kel = kelapptest::kel_path();
    if (access(kel.c_str(), X_OK) != 0) GTEST_SKIP() << "no application in this build";
    std::string a = kelapptest::write_file("drop_a.txt", "a"), b = kelapptest::write_file("drop_b.txt", "b");
    struct Step {
        const char* to;
        std::string text;
    };
    // The second "set" replaces the file after the store, so the recall in the last step has
    // something to change back.
    const std::vector<Step> steps = {{"d", "set " + a}, {"v", "store 1"}, {"d", "set " + b}, {"v", "1"}};
    auto box = [](const std::string& id, const std::string& cls, const std::string& text, const std::string& more = "") {
        return "{\"box\":{\"kelclass\":\"" + cls + "\",\"id\":\"" + id + "\",\"text\":\"" + text +
               "\",\"patching_rect\":[10,10,80,22]" + more + "}}";
    };
    auto line = [](const std::string& from, int out, const std::string& to) {
        return "{\"patchline\":{\"source\":[\"" + from + "\"," + std::to_string(out) + "],\"destination\":[\"" + to +
               "\",0]}}";
    };
    // The trigger gets one bang outlet for each step, here "t b b b b".
    std::string trigger = "t";
    for (size_t i = 0; i < steps.size(); ++i) trigger += " b";
    std::string boxes = box("lb", "newobj", "loadbang") + "," + box("t", "newobj", trigger) + "," +
                        box("v", "newobj", "vaultry song") + "," + box("ap", "newobj", "autopattr") + "," +
                        box("d", "rovi.drop", "", ",\"varname\":\"drop\"") + "," + box("pd", "newobj", "print drop");
    std::string lines = line("lb", 0, "t") + "," + line("d", 0, "pd");
    for (size_t i = 0; i < steps.size(); ++i) {
        std::string id = "s" + std::to_string(i);
        boxes += "," + box(id, "message", steps[i].text);
        // A trigger fires from right to left, so step 0 hangs on the last outlet, 4 - 1 - 0 = 3,
        // and step 3 on outlet 0. Wired in plain order, the recall would come before the store.
        lines += "," + line("t", int(steps.size() - 1 - i), id) + "," + line(id, 0, steps[i].to);
    }
    std::string path = kelapptest::write_file("drop_vaultry.kelpat",
                                              "{\"patcher\":{\"boxes\":[" + boxes + "],\"lines\":[" + lines + "]}}");
    kelapptest::Outcome r = kelapptest::run_kel({"--headless", path});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = r.out_lines();
    ASSERT_EQ(out.size(), 3u) << r.out << r.err;   // the two sets and the recall
    EXPECT_NE(out[0].find("drop_a.txt"), std::string::npos) << out[0];
    EXPECT_NE(out[1].find("drop_b.txt"), std::string::npos) << out[1];
    // The whole printed line is compared, so the recall must send the same path as the first "set"
    // and not just the same file name.
    EXPECT_EQ(out[2], out[0]) << "the recall brings back the file stored";
    EXPECT_TRUE(kelapptest::console_errors(r).empty()) << r.err;
}

} // namespace
