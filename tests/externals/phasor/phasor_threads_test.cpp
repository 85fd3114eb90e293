// phasor~ freed while the NonRealtime driver's thread runs its chain: each free takes the
// object out of the running chain before its memory goes, with messages still arriving
// at the others. Run under ThreadSanitizer by scripts/tsan.sh.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "media/dsp/kel_dsp.h"
#include "patcher/jpatcher.h"
#include "tests/externals/signal_fixture.h"

namespace {

class PhasorThreads : public signaltest::SignalTest {
protected:
    void TearDown() override {
        dsp_stop();
        dsp_setdriver(gensym("offline"));
    }
};

// [phasor~ f] into a second phasor~'s frequency, so a free also changes what another reads.
t_jpatcher* pair_patcher(int i) {
    std::string doc = "{\"patcher\":{\"boxes\":["
                      "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"phasor~ " + std::to_string(100 + i) +
                      "\",\"id\":\"obj-1\",\"patching_rect\":[10,10,80,22]}},"
                      "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"phasor~\",\"id\":\"obj-2\",\"patching_rect\":[10,60,80,22]}}],"
                      "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}}]}}";
    return jpatcher_load_text(doc.data(), doc.size(), "phasor threads");
}

TEST_F(PhasorThreads, FreeingAPhasorWhileTheDriverRunsIsClean) {
    dsp_setdriver(gensym("NonRealtime"));
    dsp_setformat(48000, 16);   // short blocks: the audio thread is inside the chain most of the time
    std::vector<t_jpatcher*> ps;
    for (int i = 0; i < 8; ++i) {
        ps.push_back(pair_patcher(i));
        ASSERT_NE(ps.back(), nullptr);
    }
    dsp_start(nullptr);
    ASSERT_EQ(sys_getdspstate(), 1);
    ASSERT_EQ(dsp_getdriver(), gensym("NonRealtime"));
    for (size_t i = 0; i < ps.size(); ++i) {
        t_jbox* first = jpatcher_getboxfromid(ps[i], gensym("obj-1"));
        t_object* second = jbox_get_object(jpatcher_getboxfromid(ps[i], gensym("obj-2")));
        ASSERT_EQ(sys_getdspobjdspstate(jbox_get_object(first)), 1);
        // The audio thread reads the frequency these messages write.
        for (int k = 0; k < 50; ++k) {
            t_atom a;
            atom_setfloat(&a, 200.0 + k);
            typedmess(jbox_get_object(first), gensym("float"), 1, &a);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // One box of the pair, then the patcher with the other.
        ASSERT_EQ(jpatcher_deleteobj(ps[i], first), 0);
        EXPECT_EQ(sys_getdspobjdspstate(second), 1) << "the rest of the chain keeps running";
        object_free(ps[i]);
    }
    EXPECT_EQ(sys_getdspstate(), 1);
}

} // namespace
