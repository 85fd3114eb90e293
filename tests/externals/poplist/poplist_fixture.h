// The poplist tests load the built bundle through the loader, make boxes in patchers read
// from text, and record what leaves each outlet as "outlet: message".
#pragma once

#include <gtest/gtest.h>
#include "app/kel_patcherclasses.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_loader.h"
#include "patcher/jpatcher.h"
#include "tests/objects/harness.h"
#include "tests/support/atom_text.h"

namespace poptest {

// Fonts are measured by the toolkit.
class Toolkit : public ::testing::Environment {
public:
    void SetUp() override {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        init = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { init.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};

inline std::string build_dir() {
    const char* b = std::getenv("KEL_TEST_BINARY_DIR");
    return b ? b : ".";
}

class PoplistTest : public objtest::ObjectsTest {
protected:
    static void SetUpTestSuite() {
        objtest::ObjectsTest::SetUpTestSuite();
        kel_patcherclasses_init();
        fileformat_init();   // types come from the extension table, as at start-up
        kel_loader_addfolder((build_dir() + "/externals").c_str());
    }
    void TearDown() override {
        for (t_jpatcher* p : patchers) object_free(p);
        for (t_object* c : captures) object_free(c);
        patchers.clear();
        captures.clear();
    }
    // A patcher of one poplist with the given box entries (JSON, after a comma); the
    // patcher carries the modern mark unless asked otherwise.
    t_object* load(const std::string& entries = "", bool modern = true) {
        std::string doc = std::string("{\"patcher\":{") + (modern ? "\"appversion\":{\"major\":8,\"modernui\":1}," : "") +
                          "\"boxes\":[{\"box\":{\"kelclass\":\"poplist\",\"id\":\"obj-1\",\"patching_rect\":[10,10,100,24]" +
                          entries + "}}],\"lines\":[]}}";
        t_jpatcher* p = jpatcher_load_text(doc.data(), doc.size(), "poplist test");
        EXPECT_NE(p, nullptr);
        if (!p) return nullptr;
        patchers.push_back(p);
        t_jbox* b = jpatcher_getboxfromid(p, gensym("obj-1"));
        EXPECT_NE(b, nullptr);
        t_object* x = b ? jbox_get_object(b) : nullptr;
        if (x) watch(x);
        return x;
    }
    void watch(t_object* x) {
        for (long i = 0; i < outlet_count(x); ++i) {
            t_object* c = objtest::capture_new(&log, int(i));
            outlet_add(outlet_nth(x, i), c);
            captures.push_back(c);
        }
    }
    // Sends a message: "append 1 2 3", "int 0", "bang".
    static void send(t_object* x, const char* text) {
        std::vector<t_atom> a = keltest::parse_atoms(text);
        ASSERT_FALSE(a.empty());
        ASSERT_EQ(a[0].a_type, A_SYM);
        object_method_typed(x, a[0].a_w.w_sym, long(a.size() - 1), a.data() + 1, nullptr);
    }
    static void send_all(t_object* x, const std::vector<std::string>& msgs) {
        for (const std::string& m : msgs) send(x, m.c_str());
    }
    static std::string attr_text(t_object* x, const char* name) {
        long ac = 0;
        t_atom* av = nullptr;
        object_attr_getvalueof(x, gensym(name), &ac, &av);
        std::string r;
        for (long i = 0; i < ac; ++i) {
            if (i) r += " ";
            r += av[i].a_type == A_COMMA ? "," : keltest::show_atoms(1, av + i);
        }
        if (av) sysmem_freeptr(av);
        return r;
    }
    t_jbox* box_of(t_object* x) { return (t_jbox*)x; }
    objtest::Log log;
    std::vector<t_jpatcher*> patchers;
    std::vector<t_object*> captures;
};

} // namespace poptest
