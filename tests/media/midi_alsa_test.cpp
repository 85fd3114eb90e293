// The application's drivers as the manager loads them from the build's driver folder:
// the ALSA sequencer driver takes part only where the sequencer device exists.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "tests/support/midi_loop.h"

namespace {

bool have_sequencer() { return access("/dev/snd/seq", R_OK | W_OK) == 0; }

std::vector<std::string> driver_names() {
    std::vector<std::string> r;
    for (long dir = 0; dir < 2; ++dir)
        for (long i = 0; t_midiportinfo* p = sysmidi_indextoport(i, dir); ++i)
            r.push_back(reinterpret_cast<t_mididriver*>(p->p_driver)->d_name->s_name);
    return r;
}

class MidiAlsa : public ::testing::Test {
protected:
    void SetUp() override {
        // No JACK server is named here, so the JACK driver has no ports.
        setenv("JACK_DEFAULT_SERVER", "kel-no-such-server", 1);
        midiloop::environment("externals/mididrivers");
        if (!sysmidi_getinstance()) sysmidi_init();
    }
};

TEST_F(MidiAlsa, WithoutTheSequencerTheDriverRefusesItself) {
    if (have_sequencer()) GTEST_SKIP() << "this machine has an ALSA sequencer (/dev/snd/seq)";
    EXPECT_EQ(sysmidi_hasdriver(), 1);   // the JACK driver, with no ports
    EXPECT_EQ(sysmidi_numinports(), 0);
    object_method_parse(sysmidi_getinstance(), gensym("createinport"), "x", nullptr);
    EXPECT_EQ(sysmidi_numinports(), 0);
}

TEST_F(MidiAlsa, VirtualPortsAreMadeAndRemoved) {
    if (!have_sequencer()) GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq) on this machine";
    long before = sysmidi_numinports();
    object_method_parse(sysmidi_getinstance(), gensym("createinport"), "\"Kel Test In\" alsa", nullptr);
    object_method_parse(sysmidi_getinstance(), gensym("createoutport"), "\"Kel Test Out\" alsa", nullptr);
    t_midiportinfo* in = sysmidi_nametoport(gensym("Kel Test In"), 1);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->p_dynamic, 1);
    EXPECT_EQ(sysmidi_numinports(), before + 1);
    EXPECT_NE(sysmidi_nametoport(gensym("Kel Test Out"), 0), nullptr);
    for (const std::string& n : driver_names()) EXPECT_TRUE(n == "alsa" || n == "jack") << n;
    object_method_parse(sysmidi_getinstance(), gensym("deleteinport"), "\"Kel Test In\"", nullptr);
    EXPECT_EQ(sysmidi_nametoport(gensym("Kel Test In"), 1), nullptr);
}

} // namespace
