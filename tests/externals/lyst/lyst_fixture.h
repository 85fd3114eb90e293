// The lyst tests make their boxes by name, so the kernel loads the built bundle
// through the loader, as the application does; nothing of the bundle is linked in.
#pragma once

#include <cstdlib>
#include <string>

#include "kernel/kel_binbuf.h"
#include "kernel/kel_loader.h"
#include "patcher/jpatcher.h"
#include "tests/objects/harness.h"

namespace lysttest {

inline std::string build_dir() {
    const char* b = std::getenv("KEL_TEST_BINARY_DIR");
    return b ? b : ".";
}

// Stands in for the application object while the bundle's init file is read: its
// "objectfile" lines enter the object name table, as they do at start-up.
inline void* stand_in_objectfile(t_object*, t_symbol* object, t_symbol* file, t_symbol* help) {
    nametab_add(object, file, help, nullptr);
    return nullptr;
}

inline void read_init_file(const std::string& path) {
    static t_class* c = [] {
        t_class* k = class_new("lysttest_kel", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(k, (method)stand_in_objectfile, "objectfile", A_SYM, A_SYM, A_DEFSYM, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    t_symbol* kel = gensym("kel");
    void* before = kel->s_thing;
    auto* o = static_cast<t_object*>(object_alloc(c));
    kel->s_thing = o;
    t_binbuf* b = binbuf_new();
    if (binbuf_read(b, path.c_str(), 0, 0) == 0) binbuf_eval(b, 0, nullptr, nullptr);
    freeobject((t_object*)b);
    kel->s_thing = before;
    object_free(o);
}

class LystTest : public objtest::ObjectsTest {
protected:
    static void SetUpTestSuite() {
        objtest::ObjectsTest::SetUpTestSuite();
        jpatcher_api_init();
        kel_loader_addfolder((build_dir() + "/externals").c_str());
        kel_loader_addfolder((build_dir() + "/tests/bundles").c_str());
        read_init_file(build_dir() + "/init/lyst-objectmappings.txt");
    }
};

} // namespace lysttest
