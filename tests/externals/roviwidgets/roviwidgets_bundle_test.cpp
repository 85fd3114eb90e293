// The roviwidgets bundle as the application meets it: its init file maps the twelve rovi
// names to it, the first of them loads it once, and the glue and the layer's symbol caches
// hold what they name.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/externals/roviwidgets/rovi_fixture.h"

// The layer compiled into this program reads the table through the glue's pointer.
extern "C" {
t_common_symbols_table* _common_symbols = nullptr;
}

namespace {

// The drawing layer's fonts and pictures need the toolkit.
class Toolkit : public ::testing::Environment {
public:
    void SetUp() override {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        init = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { init.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};
const auto* toolkit = ::testing::AddGlobalTestEnvironment(new Toolkit);

using rovitest::RoviTest;

const char* const kNames[] = {"rovi.arrows", "rovi.button", "rovi.dial",  "rovi.drop",   "rovi.line",   "rovi.menu",
                              "rovi.numbox", "rovi.slider", "rovi.tab",   "rovi.text",   "rovi.toggle", "rovi.toolbar"};

class Bundle : public RoviTest {};

TEST_F(Bundle, TheInitFileMapsEveryRoviNameToTheBundle) {
    std::ifstream in(rovitest::build_dir() + "/init/roviwidgets-objectmappings.txt");
    ASSERT_TRUE(in.good());
    std::vector<std::string> lines, expect;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    for (const char* n : kNames) expect.push_back(std::string("kel objectfile ") + n + " roviwidgets roviwidgets;");
    EXPECT_EQ(lines, expect);
    for (const char* n : kNames) {
        char file[NAMETAB_TEXT_MAX];
        nametab_filename(file, gensym(n));
        EXPECT_STREQ(file, "roviwidgets") << n;
    }
}

TEST_F(Bundle, TheFirstRoviNameLoadsTheBundleOnce) {
    long entries = kel_loader_entrycount();
    EXPECT_EQ(kel_loader_loadclass(gensym("box"), gensym("rovi.dial")), 0);
    long after = kel_loader_entrycount();
    EXPECT_LE(after, entries + 1);
    for (const char* n : kNames) EXPECT_EQ(kel_loader_loadclass(gensym("box"), gensym(n)), 0) << n;
    EXPECT_EQ(kel_loader_entrycount(), after) << "ext_main ran more than once";
}

TEST_F(Bundle, EveryRoviNameMakesARealBoxByName) {
    // As the windows that make rovi boxes by name do (the console's search rows, the help bubble).
    const char* empty = R"({"patcher":{"boxes":[],"lines":[]}})";
    p = jpatcher_load_text(empty, std::strlen(empty), "bundle test");
    ASSERT_NE(p, nullptr);
    for (const char* n : kNames) {
        auto* b = (t_jbox*)newobject_sprintf(p, "@kelclass %s", n);
        ASSERT_NE(b, nullptr) << n;
        t_object* o = jbox_get_object(b);
        ASSERT_NE(o, nullptr) << n;
        EXPECT_EQ(object_classname(o), gensym(n)) << "a placeholder stands for " << n;
    }
}

TEST_F(Bundle, AnotherBundleResolvesTheHostFunctionsAndNothingElse) {
    ASSERT_EQ(kel_loader_loadclass(gensym("box"), gensym("rovi.menu")), 0);
    bundletest::LoadedBundle b(rovitest::build_dir() + "/externals/roviwidgets.klo/roviwidgets.so");
    ASSERT_TRUE(b.loaded()) << dlerror();
    EXPECT_EQ(b.missing({"is_host_rovi", "is_host_keltilde", "rovi_api_restring_torovi", "rovi_api_restring_fromrovi",
                         "rovi_api_enquote_string", "rovi_api_enquote_atoms", "rovi_api_unquote",
                         "rovi_api_dictionary_fromstring", "rovi_api_firsttoken", "ext_main"}),
              "");
    EXPECT_EQ(b.present({"rovimenu_initclass", "common_symbols_init", "roviutils_symbols_init", "_common_symbols"}), "")
        << "the bundle's own code stays hidden";
    // The resolved functions are the working ones.
    auto fromrovi = (char* (*)(const char*))b.resolve("rovi_api_restring_fromrovi");
    ASSERT_NE(fromrovi, nullptr);
    char* t = fromrovi("x,&quot;y;");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "x\\,\\\"y\\;");
    sysmem_freeptr(t);
    auto firsttoken = (const char* (*)(const char*, char*, long))b.resolve("rovi_api_firsttoken");
    ASSERT_NE(firsttoken, nullptr);
    char buf[16] = {0};
    const char* rest = firsttoken("\"two words\"   rest", buf, sizeof buf);
    EXPECT_STREQ(buf, "two words");
    EXPECT_STREQ(rest, "rest");
    auto host = (long (*)(t_object*))b.resolve("is_host_rovi");
    ASSERT_NE(host, nullptr);
    const char* empty = R"({"patcher":{"boxes":[],"lines":[]}})";
    p = jpatcher_load_text(empty, std::strlen(empty), "bundle test");
    ASSERT_NE(p, nullptr);
    auto* box = (t_jbox*)newobject_sprintf(p, "@kelclass rovi.menu");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(host(jbox_get_object(box)), 0) << "a plain patcher is not the partner host";
    EXPECT_EQ(host(nullptr), 0);
}

TEST_F(Bundle, TheSymbolCachesHoldTheirNames) {
    // The test program's copy of the layer is filled by the same list as the bundle's.
    EXPECT_EQ(roviutils_symbols_init(), gensym("valueof")) << "the last of the list";
    struct Row {
        t_symbol* cached;
        const char* text;
    };
    for (const Row& r : {Row{_rovi_sym_plugdevice, "##plugdevice##"}, Row{_rovi_sym_P, "#P"}, Row{_rovi_sym__none_, "<none>"},
                         Row{_rovi_sym_nothing, ""}, Row{_rovi_sym_num_lines_presentation, "num_lines_presentation"},
                         Row{_rovi_sym_getlearningcolor, "getlearningcolor"}, Row{_rovi_sym_textjustification, "textjustification"}})
        EXPECT_EQ(r.cached, gensym(r.text)) << r.text;
    int count = 0;
#define KEL_ROVISYM(var, text) count++;
#include "externals/roviwidgets/roviutils_syms.def"
#undef KEL_ROVISYM
    EXPECT_EQ(count, 91);
    // The bundle's own glue cache, as its test control reports it.
    ASSERT_NE(make(""), nullptr);
    auto* glue = (t_symbol**)object_method(x, gensym("gluesyms"));
    ASSERT_NE(glue, nullptr);
    EXPECT_EQ(glue[0], gensym("position")) << "ps_jp_position";
    EXPECT_EQ(glue[1], gensym("free")) << "ps_free";
    // The table the layer reads by slot is the application's own.
    EXPECT_EQ(_common_symbols, common_symbols_gettable());
    EXPECT_EQ(KEL_CSYMS(s__preset), gensym("_preset"));
}

} // namespace
