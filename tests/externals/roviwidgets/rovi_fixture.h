// The shared control layer's tests make the test bundle's controls in patchers loaded from
// text (the kernel loads the bundle by class name) and call the layer, also compiled into
// the test program, on their records. Outputs are captured per outlet as "OUTLET: message".
#pragma once

#include <cstdlib>
#include "app/kel_patcherclasses.h"
#include <string>
#include <vector>

#include "kernel/kel_attr.h"
#include "kernel/kel_loader.h"
#include "patcher/jpatcher.h"
#include "tests/externals/bundle_init.h"
#include "tests/externals/roviwidgets/bundle/rovitest.h"
#include "tests/objects/harness.h"
#include "patcher/kel_textfield.h"

namespace rovitest {

inline std::string build_dir() {
    const char* b = std::getenv("KEL_TEST_BINARY_DIR");
    return b ? b : ".";
}

class RoviTest : public objtest::ObjectsTest {
protected:
    static void SetUpTestSuite() {
        objtest::ObjectsTest::SetUpTestSuite();
        kel_patcherclasses_init();
        static bool once = [] {
            textfield_initclass();
            parameter_init();
            z_sysinit(0);
            return true;
        }();
        (void)once;
        kel_loader_addfolder((build_dir() + "/externals").c_str());
        bundletest::read_init_file(build_dir() + "/init/rovitest-objectmappings.txt");
        bundletest::read_init_file(build_dir() + "/init/roviwidgets-objectmappings.txt");
        // The program's own copy of the layer reads the same tables as the bundle's.
        _common_symbols = common_symbols_gettable();
        roviutils_symbols_init();
    }
    void TearDown() override {
        for (t_object* c : captures_) object_free(c);
        captures_.clear();
        if (p) object_free(p);
        p = nullptr;
    }
    // A control of class `cls` whose parameter has the settings `valueof` (JSON members)
    // and whose box has the attributes `extra` (JSON members, each led by a comma).
    t_object* make(const std::string& valueof, const std::string& extra = "", const char* cls = "rovitest",
                   const std::string& more = "", const std::string& lines = "") {
        std::string doc = std::string("{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"") + cls +
                          "\",\"id\":\"obj-1\",\"patching_rect\":[10,10,60,22],\"parameter_enable\":1" +
                          ",\"saved_attribute_attributes\":{\"valueof\":{\"parameter_longname\":\"rt\"" +
                          (valueof.empty() ? "" : "," + valueof) + "}}" + extra + "}}" + more + "],\"lines\":[" + lines + "]}}";
        if (p) object_free(p);
        p = jpatcher_load_text(doc.data(), doc.size(), "rovi test");
        if (!p) return nullptr;
        t_jbox* b = jpatcher_getboxfromid(p, gensym("obj-1"));
        x = b ? jbox_get_object(b) : nullptr;
        if (!x || object_classname(x) != gensym(cls)) return x = nullptr;
        log_.take();
        for (long i = 0; i < outlet_count(x); i++) {
            t_object* c = objtest::capture_new(&log_, (int)i);
            outlet_add(outlet_nth(x, i), c);
            captures_.push_back(c);
        }
        return x;
    }
    t_roviutils* u() const { return (t_roviutils*)((char*)x + ROVIUTILS_GENERIC_OFFSET); }
    t_rovitest* control() const { return (t_rovitest*)x; }
    objtest::Lines out() { return log_.take(); }
    t_jpatcher* p = nullptr;
    t_object* x = nullptr;

private:
    objtest::Log log_;
    std::vector<t_object*> captures_;
};

} // namespace rovitest
