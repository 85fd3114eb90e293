// A patcher's signal chain object: set, found going up, stopped by hosts that run their
// own chains, told when patchers take and drop it, and asked for the CPU share.
#include "media/dsp/kel_dsp.h"
#include "kernel/kel_attr.h"
#include "tests/patcher/patcher_env.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

template <class To, class From> To M(From f) { return reinterpret_cast<To>(reinterpret_cast<void (*)(void)>(f)); }

// Stands for a host that owns its patcher's chain when its "ownsdspchain" is set.
struct Host {
    t_object ob;
    t_atom_long ownsdspchain;
};
t_class* s_host = nullptr;
void* host_new() { return object_alloc(s_host); }

class PatcherChain : public ::testing::Test {
protected:
    void SetUp() override {
        kptest::init();
        z_sysinit(0);
        if (!s_host) {
            s_host = class_new("kdspc_host", M<method>(host_new), nullptr, sizeof(Host), nullptr, 0, 0);
            class_addattr(s_host, attr_offset_new("ownsdspchain", gensym("long"), 0, nullptr, nullptr,
                                                  (long)offsetof(Host, ownsdspchain)));
            class_register(gensym("nobox"), s_host);
        }
        top = kptest::load_string("{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p inner\","
                                  "\"id\":\"obj-1\",\"patching_rect\":[10,10,80,22],\"patcher\":{\"boxes\":[],"
                                  "\"lines\":[]}}}],\"lines\":[]}}");
        ASSERT_NE(top, nullptr);
        sub = (t_jpatcher*)jbox_get_object(jpatcher_get_firstobject(top));
        ASSERT_NE(sub, nullptr);
        chain = (t_object*)object_new(gensym("nobox"), gensym("dspchain"));
        other = (t_object*)object_new(gensym("nobox"), gensym("dspchain"));
        ASSERT_NE(chain, nullptr);
    }
    void TearDown() override {
        if (top) object_free(top);
        object_free(chain);
        object_free(other);
    }
    // (error, usage, running, patchers) of "signal_getcpuusage" sent to the patcher.
    struct Usage { long err; double usage; long running; long patchers; };
    Usage usage(t_jpatcher* p) {
        Usage u{0, -1, -1, -1};
        u.err = (long)(intptr_t)object_method(p, gensym("signal_getcpuusage"), &u.usage, &u.running, &u.patchers);
        return u;
    }
    t_jpatcher* top = nullptr;
    t_jpatcher* sub = nullptr;
    t_object* chain = nullptr;
    t_object* other = nullptr;
};

TEST_F(PatcherChain, ASubpatcherFindsTheChainOfItsBoxsPatcher) {
    EXPECT_EQ(object_method(sub, gensym("getdspchain")), nullptr);
    object_method(top, gensym("setdspchain"), chain);
    EXPECT_EQ(object_method(top, gensym("getdspchain")), chain);
    EXPECT_EQ(object_method(sub, gensym("getdspchain")), chain);
    // A chain of its own comes first.
    jpatcher_setdspchain(sub, other);
    EXPECT_EQ(jpatcher_getdspchain(sub), other);
    EXPECT_EQ(jpatcher_getdspchain(top), chain);
}

TEST_F(PatcherChain, APatcherWithoutABoxLooksAtItsParentAtCreation) {
    t_jpatcher* loose = kptest::load_string("{\"patcher\":{\"boxes\":[],\"lines\":[]}}");
    ASSERT_NE(loose, nullptr);
    loose->parent_at_creation = (t_object*)sub;
    jpatcher_setdspchain(top, chain);
    EXPECT_EQ(jpatcher_getdspchain(loose), chain);
    object_free(loose);
}

TEST_F(PatcherChain, HostsThatRunTheirOwnChainsStopTheWalk) {
    jpatcher_setdspchain(top, chain);
    auto* host = (Host*)object_new(gensym("nobox"), gensym("kdspc_host"));
    ASSERT_NE(host, nullptr);
    jpatcher_setassoc(sub, (t_object*)host);
    EXPECT_EQ(jpatcher_getdspchain(sub), chain);
    host->ownsdspchain = 1;
    EXPECT_EQ(jpatcher_getdspchain(sub), nullptr);
    host->ownsdspchain = 0;
    // While a voice host is bound, no patcher looks up past itself.
    for (const char* name : {"__poly~__", "__pfft~__"}) {
        gensym(name)->s_thing = (t_object*)host;
        EXPECT_EQ(jpatcher_getdspchain(sub), nullptr) << name;
        EXPECT_EQ(jpatcher_getdspchain(top), chain) << name;
        gensym(name)->s_thing = nullptr;
    }
    EXPECT_EQ(jpatcher_getdspchain(sub), chain);
    jpatcher_setassoc(sub, nullptr);
    object_free(host);
}

TEST_F(PatcherChain, ChangingTheChainMovesThePatchersReference) {
    EXPECT_EQ(usage(top).err, 0);   // no chain: nothing asked
    EXPECT_EQ(usage(top).patchers, -1);
    jpatcher_setdspchain(top, chain);
    jpatcher_setdspchain(top, chain);   // the same chain counts once
    Usage u = usage(top);
    EXPECT_EQ(u.err, 0);
    EXPECT_EQ(u.patchers, 1);
    EXPECT_EQ(u.running, 0);
    EXPECT_EQ(u.usage, 0.0);
    jpatcher_setdspchain(sub, chain);
    EXPECT_EQ(usage(sub).patchers, 2);
    // Moved to another chain, the old one no longer counts it and refuses its queries.
    jpatcher_setdspchain(sub, other);
    EXPECT_EQ(usage(top).patchers, 1);
    EXPECT_EQ(usage(sub).patchers, 1);
    long running = -1;
    EXPECT_NE(object_method(chain, gensym("getcpuusage_forpatcher"), sub, nullptr, &running, nullptr), nullptr);
    EXPECT_EQ(running, -1);
    // A patcher that goes drops its reference.
    t_jpatcher* loose = kptest::load_string("{\"patcher\":{\"boxes\":[],\"lines\":[]}}");
    ASSERT_NE(loose, nullptr);
    jpatcher_setdspchain(loose, chain);
    EXPECT_EQ(usage(top).patchers, 2);
    object_free(loose);
    EXPECT_EQ(usage(top).patchers, 1);
}

// The patcher holds a [p] box: the compile takes its subpatcher once (it used to loop).
TEST_F(PatcherChain, TheUsageIsTheLastBlocksShareWhileAudioRuns) {
    jpatcher_setdspchain(top, chain);
    dsp_setdriver(gensym("offline"));
    dsp_setformat(44100, 64);
    dsp_start(top);
    ASSERT_EQ(kelaudio_offline_run(256, nullptr, 0), 4);
    Usage u = usage(sub);
    dsp_stop();
    EXPECT_EQ(u.err, 0);
    EXPECT_EQ(u.running, 1);
    EXPECT_GT(u.usage, 0.0);
    EXPECT_LT(u.usage, 100.0);
    EXPECT_EQ(usage(sub).running, 0);
}

} // namespace
