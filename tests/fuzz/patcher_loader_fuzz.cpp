// Fuzz target: any bytes given to the patcher loader must give a patcher or a
// console error, never a crash or a leak; a patcher that loads must save, load
// again and save the same text. The real console takes the errors, as in the
// application: its rows outlive the boxes they name.
#include <cstdint>
#include "app/kel_patcherclasses.h"
#include <cstdlib>
#include <string>

#include "console/kel_console.h"
#include "patcher/jpatcher.h"
#include "sched/sched_seam.h"

namespace {

struct Thru {
    t_object ob;
    void* out;
};
t_class* s_thru;
void* thru_new(t_symbol*, long, t_atom*) {
    Thru* x = (Thru*)object_alloc(s_thru);
    if (!x) return nullptr;
    intin(x, 1);
    x->out = outlet_new(x, nullptr);
    return x;
}
void* thru_int(Thru* x, t_atom_long v) { return outlet_int(x->out, v); }
void* thru_bang(Thru* x) { return outlet_int(x->out, 1); }

std::string save_text(t_jpatcher* p) {
    std::string out;
    t_dictionary* d = dictionary_new();
    if (jpatcher_appendtodictionary(p, d) == 0) {
        t_jsonwriter* w = jsonwriter_new();
        t_handle h = nullptr;
        if (jsonwriter_writedictionary(w, d) == 0 && jsonwriter_getoutput(w, &h) == 0 && h) out = *h;
        object_free(w);
    }
    object_free(d);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        mess_init();
        sched_hooks_install();
        obex_init();
        kel_patcherclasses_init();
        kel_console_install();
        kelwindow_initclass();
        // The test classes the seeds name, all behaving as one pass-through.
        s_thru = class_new("kptest_thru", (method)thru_new, nullptr, sizeof(Thru), nullptr, A_GIMME, 0);
        class_addmethod(s_thru, (method)thru_int, "int", A_LONG, 0);
        class_addmethod(s_thru, (method)thru_bang, "bang", 0);
        class_addmethod(s_thru, (method)thru_bang, "loadbang", 0);
        class_register(gensym("box"), s_thru);
        for (const char* alias : {"kptest_src", "kptest_add", "kptest_sink"}) class_alias(s_thru, gensym(alias));
        return true;
    }();
    (void)ready;
    kelwindow_clear();
    t_jpatcher* p = jpatcher_load_text((const char*)data, size, "fuzz");
    kelwindow_flush();
    if (!p) {
        if (kelwindow_rowcount() == 0) abort();   // refused without a word
        return 0;
    }
    jpatcher_loadbang(p);
    std::string first = save_text(p);
    object_free(p);
    kelwindow_flush();   // rows of the freed boxes are read as they enter the list
    if (first.empty()) abort();
    t_jpatcher* again = jpatcher_load_text(first.data(), first.size(), "fuzz-saved");
    if (!again) abort();
    std::string second = save_text(again);
    object_free(again);
    if (first != second) abort();
    return 0;
}
