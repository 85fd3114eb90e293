// Fuzz target: any bytes as the "preset_data" of a preset box in a saved patcher must
// load, recall, store and save without reading past a slot's atoms; slots whose record
// lengths do not fit are refused with a console line.
#include <cstdint>
#include "app/kel_patcherclasses.h"
#include <string>

#include "params/kel_preset.h"
#include "patcher/jpatcher.h"
#include "sched/sched_seam.h"

namespace {

void send(t_object* x, const char* sel, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    object_method_typed(x, gensym(sel), 1, &a, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        mess_init();
        sched_hooks_install();
        obex_init();
        kel_patcherclasses_init();
        return true;
    }();
    (void)ready;
    std::string doc = R"({"patcher":{"boxes":[{"box":{"kelclass":"preset","id":"obj-1","patching_rect":[0,0,100,40],)"
                      R"("preset_data":)" +
                      std::string((const char*)data, size) +
                      R"(}},{"box":{"kelclass":"preset","id":"obj-2","patching_rect":[0,50,100,40]}}]}})";
    t_jpatcher* p = jpatcher_load_text(doc.data(), doc.size(), "fuzz");
    if (!p) return 0;
    jpatcher_loadbang(p);
    if (t_jbox* b = jpatcher_getboxfromid(p, gensym("obj-1"))) {
        t_object* x = jbox_get_object(b);
        for (t_atom_long slot = 1; slot <= 4; ++slot) send(x, "int", slot);
        send(x, "store", 5);
        send(x, "int", 5);
        t_dictionary* d = dictionary_new();
        object_method(x, gensym("jsave"), d);
        object_free(d);
    }
    object_free(p);
    return 0;
}
