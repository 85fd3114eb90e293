// Fuzz target: any bytes read as an interface definition (and as a shortcut text)
// give records or console errors, never a crash.
#include <cstdint>
#include <string>

#include "data/dictionary.h"
#include "ui/widgets/interface/kel_interface.h"

static void quiet(t_object*, long, long, const char*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        obex_init();
        jmenu_init();
        kel_set_post_sink(quiet);
        return true;
    }();
    (void)ready;
    std::string text((const char*)data, size);
    t_jshortcut s;
    jmenu_parseshortcut(gensym(text.c_str()), &s);
    if (s.kind == JSHORTCUT_FKEY && s.fkey <= 0) __builtin_trap();
    if (t_dictionary* d = dictionary_fromjson(text.c_str())) {
        t_object* iface = nullptr;
        if (dictionary_getdictionary(d, gensym("interface"), &iface) == KEL_ERR_NONE && iface)
            jmenu_interface_fromdictionary((t_dictionary*)iface);
        else
            jmenu_interface_fromdictionary(d);
        object_free(d);
    }
    return 0;
}
