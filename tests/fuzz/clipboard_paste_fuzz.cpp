// Fuzz target: whatever another program left on the clipboard goes through every
// question the patcher clipboard answers and through pasting into a patcher: the
// answers stay in their ranges, and nothing crashes or leaks.
#include <cstdint>
#include "app/kel_patcherclasses.h"
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/kel_binbuf.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_boxservices.h"
#include "sched/kel_systemclip.h"
#include "patcher/kel_textfield.h"

namespace {

std::string s_text;
long s_change = 0;

void put(const char* t, long n) {
    s_text.assign(t, size_t(n));
    s_change++;
}
// Hands out a separate copy with a terminator. The length stops at the first zero byte: for "ab",
// a zero and "cd" it is 2, though 6 bytes are allocated.
char* get(long* n) {
    char* out = (char*)sysmem_newptr(long(s_text.size()) + 1);
    std::memcpy(out, s_text.data(), s_text.size());
    out[s_text.size()] = 0;
    *n = long(std::strlen(out));
    return out;
}
long change() { return s_change; }

void quiet(t_object*, long, long, const char*) {}

long ask(t_object* clip, const char* sel, void* a = nullptr, void* b = nullptr) {
    return (long)(t_atom_long)object_method(clip, gensym(sel), a, b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Set up once per process, at the first input. The backend table is static because the
    // clipboard keeps using it after the lambda has returned.
    static bool ready = [] {
        obex_init();
        kel_patcherclasses_init();
        textfield_initclass();   // object boxes then keep their text in a text field
        static const t_systemclip_backend b = {put, get, change};
        systemclip_setbackend(&b);
        kel_set_post_sink(quiet);
        return true;
    }();
    (void)ready;
    s_text.assign(reinterpret_cast<const char*>(data), size);
    // Raising the count makes the new text look like a fresh copy made by another program.
    s_change++;
    t_object* clip = (t_object*)object_new_typed(gensym("nobox"), gensym("clipboard"), 0, nullptr);
    long types = ask(clip, "datatypes");
    // Only the bits of 1, 2, 4 and 16 may be set; an answer of 8, for example, would abort.
    if (types & ~long(1 | 2 | 4 | 16)) abort();
    long count = ask(clip, "objectcount");
    if (count < 0 || count > 2) abort();
    t_handle h = sysmem_newhandle(0);
    ask(clip, "getcopytext", h);
    if (sysmem_handlesize(h) > 0 && std::strlen(*h) >= size_t(sysmem_handlesize(h))) abort();
    sysmem_freehandle(h);
    t_binbuf* bb = binbuf_new();
    long flag = 1;
    ask(clip, "tobinbuf", bb, &flag);
    if (flag != 0 && flag != 1) abort();
    object_free(bb);
    t_dictionary* d = nullptr;
    // Result and pointer must agree: 0 comes with a dictionary, an error leaves the pointer null.
    if (ask(clip, "todictionary", &d) == 0) {
        if (!d) abort();
        t_jpatcher* p = (t_jpatcher*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr);
        jpatcher_pastefromdictionary(p, d);
        object_free(p);
        // The dictionary is still owned here after the paste, so it is freed separately from the
        // patcher.
        object_free(d);
    } else if (d) {
        abort();
    }
    object_free(clip);
    return 0;
}
