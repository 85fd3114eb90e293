// Properties of bundles read from their Info.json, the cache, and the version check
// of factory externals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "data/hashtab.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "projects/kel_classfile.h"
#include "tests/support/post_capture.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;

namespace {

class ClassFileTest : public ::testing::Test {
protected:
    std::string dir;
    short folder = 0;
    keltest::PostCapture posts;

    void SetUp() override {
        static bool started = [] {
            obex_init();
            path_init();
            fileformat_init();
            return true;
        }();
        (void)started;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        char tmpl[] = "/tmp/kel-classfile-XXXXXX";
        dir = fs::canonical(mkdtemp(tmpl)).string() + "/" + info->name();
        keltest::remove_at_exit(tmpl);
        fs::create_directories(dir);
        folder = path_new_fromposix(dir.c_str());
    }
    // A bundle <name>.klo whose Info.json holds the given text.
    void bundle(const std::string& name, const std::string& info) {
        fs::create_directories(dir + "/" + name + ".klo");
        std::ofstream(dir + "/" + name + ".klo/Info.json") << info;
    }
    static std::string factory(const char* version) {
        std::string v = version ? std::string("\"CFBundleVersion\": \"") + version + "\", " : "";
        return "{" + v + R"("Q09ObjectProperties": {"q09factoryexternal": "yes"}})";
    }
};

TEST_F(ClassFileTest, VersionOfFactoryExternals) {
    struct Case { const char* name; std::string info; long result; const char* post; } cases[] = {
        {"same", factory("8.0.1"), 0, nullptr},
        {"newer", factory("8.0.2"), 1, "You are using a newer version of 'newer' (8.0.2) than was shipped with Kel 8.0.1."},
        {"older", factory("7.3.6"), -1, "You are using an older version of 'older' (7.3.6) than was shipped with Kel 8.0.1."},
        {"short", factory("8.0"), -1, "an older version of 'short' (8.0.0)"},
        {"overlap", factory("7.16.1"), 0, nullptr},
        {"noversion", factory(nullptr), -1, "an older version of 'noversion' (0.0.0)"},
        {"notfactory", R"({"CFBundleVersion": "9.9.9"})", 0, nullptr},
        {"saysno", R"({"CFBundleVersion": "9.9.9", "Q09ObjectProperties": {"q09factoryexternal": "no"}})", 0, nullptr},
    };
    for (auto& c : cases) {
        bundle(c.name, c.info);
        posts.clear();
        EXPECT_EQ(classfilename_verify_version((std::string(c.name) + ".klo").c_str(), folder, c.name, 1), c.result)
            << c.name;
        auto texts = posts.texts();
        if (c.post) {
            ASSERT_EQ(texts.size(), 2u) << c.name;
            EXPECT_NE(texts[0].find(c.post), std::string::npos) << texts[0];
            EXPECT_EQ(texts[1], "Please verify your installation and your search paths.");
        } else {
            EXPECT_TRUE(texts.empty()) << c.name << ": " << texts[0];
        }
        // Without the report flag the answer is the same and nothing is said.
        posts.clear();
        EXPECT_EQ(classfilename_verify_version((std::string(c.name) + ".klo").c_str(), folder, c.name, 0), c.result);
        EXPECT_TRUE(posts.texts().empty()) << c.name;
    }
    EXPECT_EQ(classfilename_verify_version("newer.klo", 0, "newer", 1), 0);   // folder 0: no comparison
}

TEST_F(ClassFileTest, PropertiesAreReadOnceAndKeepOnlyTextPairs) {
    bundle("props", R"({"Q09ObjectProperties": {"q09factoryexternal": "yes", "q09excludefromcollectives": "no",
                       "count": 3, "list": ["a"]}})");
    bundle("plain", R"({"CFBundleVersion": "1.0.0"})");
    bundle("broken", R"({"Q09ObjectProperties": )");
    t_symbol* props = gensym("props.klo");
    long before = classfilename_bundlereads();
    EXPECT_EQ(classfilename_getproperty_forfile(props, folder, gensym("q09factoryexternal")), gensym("yes"));
    EXPECT_EQ(classfilename_getproperty_forfile(props, folder, gensym("q09excludefromcollectives")), gensym("no"));
    EXPECT_EQ(classfilename_getproperty_forfile(props, folder, gensym("count")), nullptr);
    EXPECT_EQ(classfilename_getproperty_forfile(props, folder, gensym("list")), nullptr);
    EXPECT_EQ(classfilename_bundlereads() - before, 1);
    struct Case { const char* file; } none[] = {{"plain.klo"}, {"broken.klo"}, {"missing.klo"}, {"../props.klo"}};
    for (auto& c : none) {
        before = classfilename_bundlereads();
        EXPECT_EQ(classfilename_getproperty_forfile(gensym(c.file), folder, gensym("q09factoryexternal")), nullptr) << c.file;
        EXPECT_EQ(classfilename_getproperty_forfile(gensym(c.file), folder, gensym("other")), nullptr) << c.file;
        EXPECT_LE(classfilename_bundlereads() - before, 1) << c.file;
    }
    t_hashtab* table = hashtab_new(0);
    EXPECT_EQ(classfilename_readproperties(gensym("missing.klo"), folder, table), -1);
    EXPECT_EQ(classfilename_readproperties(gensym("plain"), folder, table), 0);   // ".klo" is added
    object_free(table);
    EXPECT_EQ(class_getproperty(nullptr, gensym("q09factoryexternal")), nullptr);
}

} // namespace
