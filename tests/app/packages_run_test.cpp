// A package in the user's Kel folder brings an object bundle and a patcher that uses it;
// a headless run of the patcher finds the object through the search path the packages build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_kel.h"

namespace fs = std::filesystem;
using namespace kelapptest;

namespace {

// The load bang passes through + 4 and kelpkgdemo 3 to print pkg, so a line beginning "pkg:"
// appears only if the bundle's object was found and created. The tests expect 12 from the 4 and
// the 3.
const char* kAbstraction = R"({
	"patcher" : {
		"fileversion" : 1,
		"boxes" : [
			{ "box" : { "kelclass" : "newobj", "text" : "loadbang", "id" : "obj-1", "patching_rect" : [ 10.0, 10.0, 80.0, 22.0 ] } },
			{ "box" : { "kelclass" : "newobj", "text" : "+ 4", "id" : "obj-2", "patching_rect" : [ 10.0, 40.0, 80.0, 22.0 ] } },
			{ "box" : { "kelclass" : "newobj", "text" : "kelpkgdemo 3", "id" : "obj-3", "patching_rect" : [ 10.0, 70.0, 80.0, 22.0 ] } },
			{ "box" : { "kelclass" : "newobj", "text" : "print pkg", "id" : "obj-4", "patching_rect" : [ 10.0, 100.0, 80.0, 22.0 ] } }
		],
		"lines" : [
			{ "patchline" : { "source" : [ "obj-1", 0 ], "destination" : [ "obj-2", 0 ] } },
			{ "patchline" : { "source" : [ "obj-2", 0 ], "destination" : [ "obj-3", 0 ] } },
			{ "patchline" : { "source" : [ "obj-3", 0 ], "destination" : [ "obj-4", 0 ] } }
		]
	}
}
)";

// Installs package Demo (bundle kelpkgdemo, patcher pkgdemo in the folder given) with the given info file.
std::string install(const std::string& info, const std::string& folder) {
    std::string pkg = temp_dir() + "/data/kel/packages/Demo";
    // Each install starts from nothing. Otherwise the info file with the 99.0.0 minimum would
    // still be there for the next case, which writes none.
    fs::remove_all(pkg);
    fs::create_directories(pkg + "/externals");
    fs::create_directories(pkg + "/" + folder);
    // The bundle is a folder, hence the recursive copy. Working on a copy lets a test edit the
    // bundle's Info.json and leave the built one alone. KEL_TEST_BINARY_DIR must be set, since a
    // std::string can't be made from null.
    fs::copy(std::string(std::getenv("KEL_TEST_BINARY_DIR")) + "/.package-bundles/kelpkgdemo.klo",
             pkg + "/externals/kelpkgdemo.klo",
             fs::copy_options::recursive);
    std::ofstream(pkg + "/" + folder + "/pkgdemo.kelpat") << kAbstraction;
    // Empty info means no package-info.json at all, not an empty one.
    if (!info.empty()) std::ofstream(pkg + "/package-info.json") << info;
    return pkg;
}

TEST(KelPackages, AFactoryBundleOfAnotherVersionIsReportedWhenLoaded) {
    std::string pkg = install("", "patchers");
    std::string info = pkg + "/externals/kelpkgdemo.klo/Info.json";
    std::string text;
    {
        // The inner block closes the reader before the same path is opened again for writing.
        std::ifstream in(info);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The last brace closes the outermost object, so the new entry becomes its final member. The
    // comma in front relies on another member standing before it.
    size_t brace = text.rfind('}');
    ASSERT_NE(brace, std::string::npos);
    text.insert(brace, ", \"Q09ObjectProperties\" : { \"q09factoryexternal\" : \"yes\" }\n");
    std::ofstream(info) << text;
    Outcome r = run_kel({"--headless", pkg + "/patchers/pkgdemo.kelpat"});
    // Only the start of the output is compared, which leaves room for the version warning after
    // it.
    EXPECT_EQ(r.out.find("pkg: 12"), 0u) << r.err;   // it loads all the same
    EXPECT_NE((r.out + r.err).find("You are using an older version of 'kelpkgdemo'"), std::string::npos) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("Please verify your installation and your search paths."), std::string::npos);
}

// Two of the five cases must run. The others are held back by a minimum version, a preference or
// safe mode. A null err means no particular message is looked for.
TEST(KelPackages, APackageObjectAndPatcherRunFromTheUsersFolder) {
    // safe: started in safe mode, where no package is read.
    struct Case { const char* folder; const char* info; const char* prefs; bool safe, runs; const char* err; } cases[] = {
        {"patchers", "", "", false, true, nullptr},
        {"patchers", R"({"name": "Demo", "os": {"linux": {"platform": ["x64"]}}})", "", false, true, nullptr},
        {"patchers", R"({"kel_version_min": "99.0.0"})", "", false, false, "your version of Kel is outdated"},
        {"patchers", "", R"({"Demo": {"enable": 0}})", false, false, nullptr},
        {"patchers", "", "", true, false, nullptr},
    };
    for (const Case& c : cases) {
        std::string pkg = install(c.info, c.folder);
        fs::create_directories(temp_dir() + "/config/kel");
        // Written anew for each case, with "{}" for blank prefs, so the disabled Demo of the
        // fourth case can't be what stops the fifth.
        std::ofstream(temp_dir() + "/config/kel/kelpackages.json") << (*c.prefs ? c.prefs : "{}");
        std::vector<std::string> env;
        if (c.safe) env.push_back("KEL_TEST_MODIFIERS=0x1a00");
        Outcome r = run_kel({"--headless", pkg + "/patchers/pkgdemo.kelpat"}, env);
        if (c.runs) {
            EXPECT_EQ(r.out, "pkg: 12\n") << c.folder << c.info << c.prefs << "\n" << r.err;
            EXPECT_TRUE(console_errors(r).empty()) << r.err;
        } else {
            EXPECT_EQ(r.out.find("pkg:"), std::string::npos) << c.folder << c.info << c.prefs;
            // The patcher is opened by its full path even when the package is held back, so
            // silence alone proves little. Standard error must also name the object that was not
            // created.
            EXPECT_NE(r.err.find("kelpkgdemo"), std::string::npos) << r.err;
        }
        if (c.err) {
            EXPECT_TRUE(r.out.find(c.err) != std::string::npos || r.err.find(c.err) != std::string::npos) << r.out << r.err;
        }
    }
}

} // namespace
