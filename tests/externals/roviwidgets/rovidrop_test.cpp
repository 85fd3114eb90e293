// rovi.drop: what a bang, a system drop, "set", backspace and a browser drag send and show,
// the type code of a file without one, the progress line, the decode mode a saved box
// loads with, and the retry while a hosted device is not ready.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sched/kel_qelem.h"
#include "tests/externals/roviwidgets/rovi_controls_fixture.h"
#include "tests/support/plug_host.h"

namespace {

using objtest::Lines;
using rovitest::RoviControl;
namespace fs = std::filesystem;

class Drop : public RoviControl {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kel_rovidrop_" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "a.aif") << "FORM";
        file = (dir / "a.aif").string();
        full = "root:" + file; // the files layer's full form
    }
    void TearDown() override {
        RoviControl::TearDown();
        fs::remove_all(dir);
    }
    t_object* drop(const std::string& extra = "") {
        t_object* o = make("", ",\"patching_rect\":[10,10,140,60]" + extra, "rovi.drop");
        out();
        return o;
    }
    void with_path(const char* sel, const std::string& path) {
        t_atom a;
        atom_setsym(&a, gensym(path.c_str()));
        object_method_typed(x, gensym(sel), 1, &a, nullptr);
        sched_dequeue();
    }
    // Inked pixels of the status line under the legend.
    long status_ink() {
        paint();
        long n = 0;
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
    EXPECT_EQ(out(), (Lines{"1: ????", "0: none"}));
}

TEST_F(Drop, ASystemDropSendsWithoutShowingAndSetAlsoShows) {
    ASSERT_NE(drop(), nullptr);
    long legend_only = status_ink();
    t_atom a[2];
    atom_setsym(a, gensym(file.c_str()));
    atom_setsym(a + 1, gensym((dir / "missing.aif").c_str()));
    EXPECT_EQ((long)(intptr_t)object_method(x, gensym("dropfiles"), (void*)2, a), 1);
    // Text inside: the files layer calls it "TEXT".
    EXPECT_EQ(out(), (Lines{"1: TEXT", "0: " + full})) << "the missing file is skipped";
    EXPECT_EQ(status_ink(), legend_only) << "a drop shows nothing";
    with_path("set", file);
    EXPECT_EQ(out(), (Lines{"1: TEXT", "0: " + full}));
    EXPECT_GT(status_ink(), legend_only) << "a.aif under the legend";
    long n = 0;
    t_atom* av = nullptr;
    object_method(x, gensym("getvalueof"), &n, &av);
    ASSERT_GE(n, 1);
    EXPECT_EQ(atom_getsym(av), gensym(full.c_str()));
    sysmem_freeptr(av);

    object_method(x, gensym("key"), view(), (void*)(long)KEL_KEY_BACKSPACE, nullptr, nullptr);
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
    EXPECT_EQ(status_ink(), 0);
}

TEST_F(Drop, TheDecodeModeOfANewAndOfALoadedBox) {
    struct Row {
        std::string extra;
        long mode;
    };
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
    kelsupport::plug_into((t_object*)p, d, nullptr);
    t_object* b = (t_object*)newobject_sprintf(p, "@kelclass rovi.drop");
    ASSERT_NE(b, nullptr);
    x = jbox_get_object((t_jbox*)b);
    objtest::Log log;
    t_object* c = objtest::capture_new(&log, 0);
    outlet_add(outlet_nth(x, 0), c);
    object_method(x, gensym("bang"));
    sched_dequeue();
    EXPECT_EQ(log.take(), Lines{}) << "not ready: queued again";
    d->ready = 1;
    sched_dequeue();
    EXPECT_EQ(log.take(), Lines{"0: none"});
    object_obex_chuck(p, gensym("##plugdevice##"));
    object_free(c);
    object_free(p);
    p = nullptr;
    object_free(d);
}

} // namespace
