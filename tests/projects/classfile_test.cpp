// Properties of bundles read from their Info.json, the cache, and the version check
// of factory externals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "data/hashtab.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "projects/kel_classfile.h"
#include "tests/projects/project_files.h"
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

// The test bundles bind to the kernel's version entry: it is linked in through this use.
KEL_EXTERN_C long kel_abi_version(void);

namespace {

// The test bundles sit next to the test program, in bundles/.
std::string test_bundles() { return fs::canonical("/proc/self/exe").parent_path().string() + "/bundles"; }

std::string slurp_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bundle's Info.json as a factory external of the given version.
std::string factory_info(const std::string& bundle, const char* version) {
    std::string info = slurp_file(test_bundles() + "/" + bundle + ".klo/Info.json");
    size_t at = info.find("\"0.1.0\"");
    std::string extra = ",\n\t\"Q09ObjectProperties\" : { \"q09factoryexternal\" : \"yes\" }";
    if (at != std::string::npos) info.replace(at + 1, 5, version);
    else extra += std::string(",\n\t\"CFBundleVersion\" : \"") + version + "\"";
    return info.substr(0, info.rfind('}')) + extra + "\n}\n";
}

bool mapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(path) != std::string::npos) return true;
    return false;
}

// A factory external rebuilt from a collective is older than the application: a copy on
// the search path that is not older is loaded instead; an older one is not.
TEST_F(ClassFileTest, AnOlderFactoryExternalFromACollectiveGivesWayToACopyOnTheSearchPathThatIsNotOlder) {
    projtest::start_collectives();
    ASSERT_GT(kel_abi_version(), 0);
    struct Case {
        const char* bundle;
        const char* search_version;   // of the copy on the search path
        bool search_copy_loaded;
    };
    // The second bundle's code does not load: its error names the copy that was tried.
    const Case cases[] = {{"testext", "8.0.1", true}, {"testext_notso", "7.0.0", false}};
    xpcoll_setallowexternals(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        const std::string name = std::string(c.bundle) + ".klo", so = std::string(c.bundle) + ".so";
        ASSERT_FALSE(mapped("/" + name + "/" + so)) << "loaded once per process";
        const std::string search = dir + "/search-" + c.bundle;
        fs::create_directories(search + "/" + name);
        fs::copy_file(test_bundles() + "/" + name + "/" + so, search + "/" + name + "/" + so);
        std::ofstream(search + "/" + name + "/Info.json") << factory_info(c.bundle, c.search_version);
        const short searchfolder = path_new_fromposix(search.c_str());
        path_addpath(searchfolder, 0, 0);
        locatefile_setslowsearch(1);   // a folder added here is searched without a cache
        // The collective's copy: the same code, marked older than the application.
        t_xpcoll* w = nullptr;
        const std::string collname = std::string(c.bundle) + ".kelc";
        ASSERT_EQ(xpcoll_beginwrite(collname.c_str(), path_new_fromposix(dir.c_str()), &w), 0);
        const std::string code = slurp_file(test_bundles() + "/" + name + "/" + so), info = factory_info(c.bundle, "0.1.0");
        struct Entry {
            std::string name;
            t_fourcc type;
            const std::string* bytes;
        };
        const std::string none;
        for (const Entry& e : {Entry{name, KEL_FOURCC('i', 'L', 'a', 'X'), &none},
                               Entry{std::string(c.bundle) + "/executable", KEL_FOURCC('i', 'L', 'a', 'F'), &code},
                               Entry{std::string(c.bundle) + "/plist", KEL_FOURCC('T', 'E', 'X', 'T'), &info}}) {
            t_handle h = sysmem_newhandle((long)e.bytes->size());
            if (!e.bytes->empty()) std::memcpy(*h, e.bytes->data(), e.bytes->size());
            ASSERT_NE(xpcoll_addhandle(w, h, e.name.c_str(), e.type, 0, 0, 0, 0), nullptr);
            sysmem_freehandle(h);
        }
        ASSERT_EQ(xpcoll_endwrite(w), 0);
        t_xpcoll* coll = xpcoll_open(collname.c_str(), path_new_fromposix(dir.c_str()), KEL_FOURCC('k', 'l', '@', 'c'), 0, 0, nullptr);
        ASSERT_NE(coll, nullptr);
        char rebuilt[MAX_PATH_CHARS] = "";
        ASSERT_EQ(path_toposix(xpcoll_gettemppath_forinstance(coll), rebuilt), 0);
        posts.clear();
        xpcoll_extload(name.c_str(), gensym(c.bundle), xpcoll_getvol(coll));
        auto tried = [&](const std::string& folder) {
            const std::string path = folder + "/" + name + "/" + so;
            if (mapped(path)) return true;
            for (const std::string& t : posts.texts())
                if (t.find(path) != std::string::npos) return true;
            return false;
        };
        EXPECT_EQ(tried(search), c.search_copy_loaded);
        EXPECT_EQ(tried(rebuilt), !c.search_copy_loaded);
        xpcoll_free(coll);
        path_removepath(searchfolder);
        locatefile_setslowsearch(0);
    }
    xpcoll_setallowexternals(0);
}

} // namespace
