// Hosted plug-in cost: one 256-frame stereo block through an mda LV2 plug-in made the way
// outside hosts make it. A block at 48 kHz lasts 5.3 ms; the figure is the median.
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_util.h"
#include "files/kel_path.h"
#include "kernel/kel.h"
#include "media/audio/kel_audio.h"

int main() {
    juce::ScopedJuceInitialiser_GUI init;
    obex_init();
    path_init();
    jpluginwrapper_initclass();
    short lv2 = path_new_fromposix("/usr/lib/lv2");
    auto* x = static_cast<t_object*>(object_new(gensym("nobox"), gensym("jpluginwrapper"), gensym("LV2"), "mda.lv2",
                                                reinterpret_cast<void*>(static_cast<intptr_t>(lv2)), nullptr,
                                                "http://drobilla.net/plugins/mda/Overdrive", nullptr));
    if (!x) {
        std::fprintf(stderr, "audio: needs the mda LV2 plug-ins (scripts/setup.sh)\n");
        return 1;
    }
    using perform_fn = void (*)(t_object*, float**, long, long, t_midieventqueue*, t_midieventqueue*);
    // The method is looked up once, before the loop, so the timed figure holds the call alone and
    // no lookup by name.
    auto perform = reinterpret_cast<perform_fn>(object_getmethod(x, gensym("perform")));
    // The rate and vector size go in before the first perform, and the 256 here must match the
    // buffers and the frame count passed in the loop.
    reinterpret_cast<void (*)(t_object*, long, long)>(object_getmethod(x, gensym("setsamplerateandvectorsize")))(x, 48000, 256);
    reinterpret_cast<void (*)(t_object*, long, double)>(object_getmethod(x, gensym("setparameter")))(x, 0, 0.7);
    std::vector<float> l(256), r(256);
    float* ch[2] = {l.data(), r.data()};
    std::vector<double> us;
    for (int b = 0; b < 4000; b++) {
        // Both channels are refilled before each block because perform gets a single set of
        // buffers for input and output. The phase counts on from b * 256, so the tone runs
        // unbroken across blocks: 0.0576 radians a sample is about 440 Hz at 48 kHz.
        for (int i = 0; i < 256; i++) l[size_t(i)] = r[size_t(i)] = 0.5f * std::sin(0.0576f * float(b * 256 + i));
        auto t0 = kelbench::clock::now();
        perform(x, ch, 2, 256, nullptr, nullptr);
        // The first 100 blocks run but are not counted, which leaves 3900 times.
        if (b >= 100) us.push_back(kelbench::seconds_since(t0) * 1e6);
        kelbench::keep(l[0]);
    }
    // Only the middle element has to be in its place, index 1950 of 3900, so a full sort is not
    // needed.
    std::nth_element(us.begin(), us.begin() + long(us.size() / 2), us.end());
    kelbench::report("plugin_process_block_us", us[us.size() / 2], "us");
    object_free(x);
    return 0;
}
