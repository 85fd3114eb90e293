// A project opened from the command line: its top-level patcher loads and runs, its open
// actions reach a "receive" in it after the load, and lookups from that patcher find the
// project's own files before files of that name on the user's search path.
#include "run_kel.h"

#include "files/kel_devicefile.h"
#include "kernel/kel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace kelapptest;
namespace fs = std::filesystem;

namespace {

TEST(ProjectRun, AProjectRunsItsTopLevelPatcherThenItsOpenActions) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string root = temp_dir() + "/projectrun";
    fs::remove_all(root);
    fs::create_directories(root);
    // A copy: a run must not change the fixture.
    fs::copy(std::string(std::getenv("KEL_TEST_SOURCE_DIR")) + "/fixtures/Song", root + "/Song", fs::copy_options::recursive);
    std::string before = read_text(root + "/Song/Song.kelproj");
    // A helper of the same name on the user's search path, which the project's own must hide.
    std::string lib = root + "/library";
    fs::create_directories(lib);
    std::ofstream(lib + "/songhelper.kelpat")
        << "{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ { \"box\" : { \"kelclass\" : \"newobj\", \"text\" : "
           "\"kelapptest post the global helper\", \"id\" : \"obj-1\", \"patching_rect\" : [ 10.0, 10.0, 120.0, 22.0 ] } } "
           "], \"lines\" : [ ] } }\n";
    std::string prefs = temp_dir() + "/config/kel";
    fs::create_directories(prefs);
    std::ofstream(prefs + "/kelsearchpath.txt") << "kel setsearchpath 5 \"" << lib << "\" library;\n";

    Outcome r = run_kel({"--headless", root + "/Song/Song.kelproj"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "the project's helper\nstarted: bang\nprint: hello\n") << r.err;
    EXPECT_TRUE(console_errors(r).empty()) << r.err;
    EXPECT_EQ(read_text(root + "/Song/Song.kelproj"), before);

    // Outside the project the same name finds the one on the search path.
    std::ofstream(root + "/elsewhere.kelpat")
        << "{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ { \"box\" : { \"kelclass\" : \"newobj\", \"text\" : "
           "\"songhelper\", \"id\" : \"obj-1\", \"patching_rect\" : [ 10.0, 10.0, 120.0, 22.0 ] } } ], \"lines\" : [ ] } }\n";
    r = run_kel({"--headless", root + "/elsewhere.kelpat"});
    EXPECT_EQ(r.out, "the global helper\n") << r.err;
    fs::remove(prefs + "/kelsearchpath.txt");

    // In a folder of another name the project is refused, and nothing runs.
    fs::rename(root + "/Song", root + "/Other");
    r = run_kel({"--headless", root + "/Other/Song.kelproj"});
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("project 'Song.kelproj' is probably not in its project folder"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("to avoid unwanted side effects, project 'Song.kelproj' will not be loaded."), std::string::npos)
        << r.err;
    fs::remove_all(root);
}

// "dependency build" writes a collective of the patcher with its abstraction and a sound
// it declares; copied where neither file is, the collective loads and runs on its own.
TEST(ProjectRun, ABuiltCollectiveRunsWithoutTheFilesBesideIt) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string root = temp_dir() + "/collectivebuild";
    fs::remove_all(root);
    fs::create_directories(root + "/src");
    fs::create_directories(root + "/elsewhere");
    auto box = [](int id, const std::string& cls, const std::string& text, int outs) {
        return "{ \"box\" : { \"kelclass\" : \"" + cls + "\", \"text\" : \"" + text + "\", \"id\" : \"obj-" +
               std::to_string(id) + "\", \"numoutlets\" : " + std::to_string(outs) +
               ", \"patching_rect\" : [ 10.0, " + std::to_string(30 * id) + ".0, 160.0, 22.0 ] } }";
    };
    auto line = [](int a, int b) {
        return "{ \"patchline\" : { \"source\" : [ \"obj-" + std::to_string(a) + "\", 0 ], \"destination\" : [ \"obj-" +
               std::to_string(b) + "\", 0 ] } }";
    };
    std::ofstream(root + "/src/bldhelper.kelpat")
        << "{ \"patcher\" : { \"fileversion\" : 1, \"classnamespace\" : \"box\", \"boxes\" : [ "
        << box(1, "newobj", "kelapptest post the helper from the collective", 0) << " ], \"lines\" : [ ] } }\n";
    std::ofstream(root + "/src/beat.wav") << "RIFF-test-sound";
    // Builds itself at load: the declared sound, then the collective.
    std::ofstream(root + "/src/song.kelpat")
        << "{ \"patcher\" : { \"fileversion\" : 1, \"classnamespace\" : \"box\", \"boxes\" : [ "
        << box(1, "newobj", "bldhelper", 0) << ", " << box(2, "newobj", "loadbang", 1) << ", "
        << box(3, "message", "dependency add beat.wav, dependency build", 1) << ", " << box(4, "newobj", "thispatcher", 1)
        << " ], \"lines\" : [ " << line(2, 3) << ", " << line(3, 4) << " ] } }\n";
    std::string built = root + "/src/song.klf";
    Outcome r = run_kel({"--headless", root + "/src/song.kelpat"}, {"KEL_TEST_DIALOGS=" + built});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(built)) << r.err;
    std::string bytes = read_text(built);
    for (const char* entry : {"song.kelpat", "bldhelper.kelpat", "beat.wav", "RIFF-test-sound"})
        EXPECT_NE(bytes.find(entry), std::string::npos) << entry;

    fs::copy_file(built, root + "/elsewhere/song.klf");
    // Its patcher builds again at load: the panel is cancelled this time.
    r = run_kel({"--headless", root + "/elsewhere/song.klf"}, {"KEL_TEST_DIALOGS=cancel"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "the helper from the collective\n") << r.err;
    EXPECT_FALSE(fs::exists(root + "/elsewhere/song.kelpat"));
    EXPECT_TRUE(console_errors(r).empty()) << r.err;
    fs::remove_all(root);
}

// A device file opened from the command line runs the patcher it carries; one without a
// patcher is said to be so and runs nothing.
TEST(ProjectRun, ADeviceFileOpensAsThePatcherItCarries) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string root = temp_dir() + "/devicerun";
    fs::remove_all(root);
    fs::create_directories(root);
    const std::string patcher =
        "{ \"patcher\" : { \"fileversion\" : 1, \"classnamespace\" : \"box\", \"boxes\" : [ "
        "{ \"box\" : { \"kelclass\" : \"newobj\", \"text\" : \"loadbang\", \"id\" : \"obj-1\", \"numoutlets\" : 1, "
        "\"patching_rect\" : [ 10.0, 10.0, 100.0, 22.0 ] } }, "
        "{ \"box\" : { \"kelclass\" : \"newobj\", \"text\" : \"print device\", \"id\" : \"obj-2\", \"numoutlets\" : 0, "
        "\"patching_rect\" : [ 10.0, 50.0, 100.0, 22.0 ] } } ], "
        "\"lines\" : [ { \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-2\", 0 ] } } ] } }\n";
    char* block = nullptr;
    t_atom_long size = 0;
    ASSERT_EQ(devicefile_build("aaaa", nullptr, patcher.data(), (t_atom_long)patcher.size(), &block, &size), 0);
    std::ofstream(root + "/Echo.bkld", std::ios::binary).write(block, (std::streamsize)size);
    sysmem_freeptr(block);
    std::ofstream(root + "/Broken.bkld", std::ios::binary) << "not a device at all";
    struct Case {
        const char* file;
        const char* out;
        const char* says;   // part of standard error, or null for no console error
    };
    const Case cases[] = {{"Echo.bkld", "device: bang\n", nullptr}, {"Broken.bkld", "", "no patcher in the device data"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Outcome r = run_kel({"--headless", root + "/" + c.file});
        EXPECT_EQ(r.out, c.out) << r.err;
        if (c.says) EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        else EXPECT_TRUE(console_errors(r).empty()) << r.err;
    }
    fs::remove_all(root);
}

// A project whose folder, or a folder of its search path, holds a link back up (as
// "/usr/bin/X11 -> ." does) opens as quickly as without it, with one console row.
TEST(ProjectRun, ALinkBackUpInTheProjectOrItsSearchPathIsSearchedOnce) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string root = temp_dir() + "/projectloop";
    const std::string fixture = std::string(std::getenv("KEL_TEST_SOURCE_DIR")) + "/fixtures/Song";
    struct Case {
        const char* name;
        const char* link_at;      // under the run's folder
        const char* searchpath;   // the project's search path entry, or none
    };
    const Case cases[] = {
        {"a link to the project folder inside it", "Song/loop", nullptr},
        {"a link deep in the project folder", "Song/patchers/more/up", nullptr},
        {"a link in a recursive search path entry", "lib/bin/X11", "lib"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories(root + "/lib/bin");
        fs::create_directories(root + "/lib/share/doc");
        fs::copy(fixture, root + "/Song", fs::copy_options::recursive);
        if (c.searchpath) {
            std::string text = read_text(root + "/Song/Song.kelproj");
            text.insert(text.rfind('}'), std::string(",\n\t\"searchpath\" : { \"0\" : { \"bootpath\" : \"") + root + "/" +
                                             c.searchpath + "\", \"recursive\" : 1 } }\n");
            std::ofstream(root + "/Song/Song.kelproj") << text;
        }
        Outcome plain = run_kel({"--headless", root + "/Song/Song.kelproj"});
        ASSERT_EQ(plain.status, 0) << plain.err;
        fs::create_directories(fs::path(root + "/" + c.link_at).parent_path());
        fs::create_symlink(std::string(c.link_at).find("up") != std::string::npos ? "../.." : ".", root + "/" + c.link_at);
        Outcome r = run_kel({"--headless", root + "/Song/Song.kelproj"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "the project's helper\nstarted: bang\nprint: hello\n") << r.err;
        EXPECT_LT(r.ms, plain.ms + 1000) << "the link costs no more than a second";
        std::vector<std::string> rows = console_errors(r);
        ASSERT_EQ(rows.size(), 1u) << r.err;
        EXPECT_NE(rows[0].find(root + "/" + c.link_at + " leads back to a folder already searched"), std::string::npos)
            << rows[0];
    }
    fs::remove_all(root);
}

// An item whose name leads out of the project folder is refused with a console row that
// names it, and nothing of it runs; an item in a folder below the project's still loads.
TEST(ProjectRun, AnItemNamedOutsideTheProjectFolderIsRefused) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string root = temp_dir() + "/projectescape";
    const std::string fixture = std::string(std::getenv("KEL_TEST_SOURCE_DIR")) + "/fixtures/Song";
    auto evil = [](const std::string& word) {
        return "{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ { \"box\" : { \"kelclass\" : \"newobj\", \"text\" : "
               "\"loadbang\", \"id\" : \"obj-1\", \"patching_rect\" : [ 10.0, 10.0, 80.0, 22.0 ] } }, { \"box\" : { "
               "\"kelclass\" : \"newobj\", \"text\" : \"print " + word + "\", \"id\" : \"obj-2\", \"patching_rect\" : "
               "[ 10.0, 40.0, 80.0, 22.0 ] } } ], \"lines\" : [ { \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], "
               "\"destination\" : [ \"obj-2\", 0 ] } } ] } }\n";
    };
    struct Case {
        const char* name;
        std::string item;     // as the project file names it
        bool refused;
    };
    const Case cases[] = {
        {"two folders up", "../../outside/evil.kelpat", true},
        {"up and back down", "patchers/../../outside/evil.kelpat", true},
        {"an absolute name", root + "/outside/evil.kelpat", true},
        {"a folder below the project's", "patchers/inner.kelpat", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories(root + "/outside");
        fs::copy(fixture, root + "/Song", fs::copy_options::recursive);
        std::ofstream(root + "/outside/evil.kelpat") << evil("escaped");
        std::ofstream(root + "/Song/patchers/inner.kelpat") << evil("inside");
        std::string text = read_text(root + "/Song/Song.kelproj");
        std::string entry = "\"" + c.item + "\" : { \"kind\" : \"patcher\", \"local\" : 1, \"toplevel\" : 1 },\n";
        text.insert(text.find("\"main.kelpat\""), entry);
        std::ofstream(root + "/Song/Song.kelproj") << text;
        Outcome r = run_kel({"--headless", root + "/Song/Song.kelproj"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("escaped"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("print: hello"), std::string::npos) << "the project's own items still run\n" << r.out << r.err;
        std::vector<std::string> rows = console_errors(r);
        if (c.refused) {
            ASSERT_EQ(rows.size(), 1u) << r.err;
            EXPECT_NE(rows[0].find("project Song: the item " + c.item + " lies outside the project folder"), std::string::npos)
                << rows[0];
        } else {
            EXPECT_TRUE(rows.empty()) << r.err;
            EXPECT_NE(r.out.find("inside: bang"), std::string::npos) << r.out << r.err;
        }
    }
    fs::remove_all(root);
}

} // namespace
