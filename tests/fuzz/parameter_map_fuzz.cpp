// Fuzz target: any bytes as the "parameter_map" of a saved patcher must load, drive and
// save again without reading past a name: over-long or malformed source names and
// entries of the wrong kind are skipped one by one.
#include <cstdint>
#include "app/kel_patcherclasses.h"
#include <string>

#include "params/kel_param_map.h"
#include "patcher/jpatcher.h"
#include "sched/sched_seam.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        mess_init();
        sched_hooks_install();
        obex_init();
        global_eventnotifier_init();
        kel_patcherclasses_init();
        return true;
    }();
    (void)ready;
    std::string doc = R"({"patcher":{"boxes":[{"box":{"kelclass":"comment","id":"obj-1","patching_rect":[0,0,100,20]}}],)"
                      R"("parameter_map":)" +
                      std::string((const char*)data, size) + "}}";
    t_jpatcher* p = jpatcher_load_text(doc.data(), doc.size(), "fuzz");
    if (!p) return 0;
    t_midi_eventnotification n{3, 7, 64, 0, nullptr, 0};
    parameter_map_source_midi_newevent(&n);
    parameter_map_source_key_newevent_char('a', 1);
    if (t_linklist* all = parameter_map_getmaps(parameter_map_frompatcher((t_object*)p, 0), gensym("all"))) object_free(all);
    t_dictionary* d = dictionary_new();
    parameter_map_appendtodictionary((t_object*)p, d);
    object_free(d);
    object_free(p);
    return 0;
}
