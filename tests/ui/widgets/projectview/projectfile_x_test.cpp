// A project as a person keeps one, on a virtual display: its top-level patcher finds an
// abstraction in a folder of the project's search path; a file of the project folder added
// with the toolbar is written to the project file; closing the last open patcher of a
// project that keeps its folder organized moves that file into its kind's folder; a text file
// dragged in from a neighbouring folder joins "Data" with that folder kept relative to the
// project's; the project folder moved with its neighbours and opened again finds the
// search-path folder and the dragged file through their relative paths and lists every item
// as found.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"
#include "tests/app/xdnd/xdnd_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace fs = std::filesystem;

namespace {

void click(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "click", "1", "sleep", "0.4"});
}

// The top of the window's tree: the first header's white triangle at x 13.
int tree_top(const std::string& wid, const std::string& png) {
    run({"import", "-window", wid, png});
    for (int y = 30; y < 200; ++y)
        if (kelapptest::pixels_where(png, 11, y, 5, 1, [](const kelapptest::Rgb& c) { return c.r > 230 && c.g > 230 && c.b > 230; }) > 0)
            return y - 8;
    return -1;
}

// A row's text pixels: in the plain text colour (light grey), and in the missing item's (pink).
int plain_ink(const std::string& png, int top, int row) {
    return kelapptest::pixels_where(png, 32, top + 24 * row + 4, 250, 16,
                                    [](const kelapptest::Rgb& c) { return c.r > 150 && c.g > 150 && c.b > 150 && c.r - c.b < 30; });
}
int missing_ink(const std::string& png, int top, int row) {
    return kelapptest::pixels_where(png, 32, top + 24 * row + 4, 250, 16, [](const kelapptest::Rgb& c) { return c.r > 180 && c.r - c.b > 50; });
}

void keep(const std::string& png, const std::string& name) {
    std::error_code e;
    fs::copy_file(png, std::string(KEL_TEST_BINARY_DIR_VALUE) + "/tests/" + name, fs::copy_options::overwrite_existing, e);
}

bool holds(const std::string& file, const std::string& text) { return slurp(file).find(text) != std::string::npos; }

// The project file's text without blanks, for exact checks of its entries.
std::string packed(const std::string& file) {
    std::string out;
    for (char c : slurp(file))
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

const char* kMain = R"({"patcher":{"fileversion":1,"rect":[420,80,300,200],"boxes":[
{"box":{"kelclass":"newobj","text":"echoer","id":"obj-1","numinlets":0,"numoutlets":0,"patching_rect":[30,30,80,22]}}],"lines":[]}})";
const char* kEchoer = R"({"patcher":{"fileversion":1,"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","numinlets":1,"numoutlets":1,"patching_rect":[10,10,60,22]}},
{"box":{"kelclass":"newobj","text":"print echoer","id":"obj-2","numinlets":1,"numoutlets":0,"patching_rect":[10,50,80,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";

} // namespace

TEST(ProjectFileX, AddedFilesAreOrganizedWrittenAndFoundAgainAfterTheFolderMoved) {
    KEL_NEEDS_DISPLAY("ProjectFileX.AddedFilesAreOrganizedWrittenAndFoundAgainAfterTheFolderMoved");
    const std::string root = kelapptest::temp_dir() + "/projectfilex-tree";
    fs::remove_all(root);
    const std::string tune = root + "/Tune", proj = tune + "/Tune.kelproj", lib = root + "/lib";
    fs::create_directories(tune + "/patchers");
    fs::create_directories(lib);
    std::ofstream(tune + "/patchers/main.kelpat") << kMain;
    std::ofstream(lib + "/echoer.kelpat") << kEchoer;
    std::ofstream(tune + "/riff.txt") << "a riff\n";
    fs::create_directories(root + "/samples");
    std::ofstream(root + "/samples/lyrics.txt") << "la la\n";
    std::ofstream(proj) << R"({"name":"Tune","version":1,"autoorganize":1,"hideprojectwindow":0,
"contents":{"patchers":{"main.kelpat":{"kind":"patcher","local":1,"toplevel":1}}},
"searchpath":{"0":{"bootpath":")" << lib << R"(","label":"","recursive":0,"enabled":1}}})";

    {
        kelapptest::WindowedRun kel("projectfilex");
        const std::string rows = kel.dir + "/rows.txt", png = kel.dir + "/shot.png";
        fs::remove(rows);
        kel.start({proj}, "KEL_TEST_DIALOGS=" + tune + "/riff.txt\nKEL_TEST_CONSOLE_ROWS=" + rows);
        std::string w = kel.window("Tune", 20000);
        ASSERT_FALSE(w.empty()) << slurp(kel.log);
        std::string main = kel.window("main", 10000);
        ASSERT_FALSE(main.empty()) << "the top-level patcher opens with its project\n" << slurp(kel.log);
        // The abstraction lies only in the search-path folder of the project.
        EXPECT_TRUE(wait_for([&] { return kelapptest::printed_by(rows, "echoer") == std::vector<std::string>{"bang"}; }, 8000))
            << slurp(rows) << slurp(kel.log);

        auto g = kelapptest::geometry(w);
        click(g.x + 300, g.y + 400);
        click(g.x + 18, g.y + 40);   // Add Existing File
        ASSERT_TRUE(wait_for([&] { return holds(proj, "riff.txt"); }, 8000)) << slurp(proj);
        const std::string p = packed(proj);
        EXPECT_NE(p.find(R"("data":{"riff.txt":{"kind":"textfile","local":1}})"), std::string::npos) << p;
        EXPECT_NE(p.find(R"("projectrelativepath":"../lib","label":"","recursive":0,"enabled":1)"), std::string::npos) << p;
        // Nothing moves while a patcher of the project is open, the folder watchers' second
        // (after the project file was written) included.
        EXPECT_FALSE(wait_for([&] { return !fs::exists(tune + "/riff.txt"); }, 2500)) << "moved with the patcher open";

        // The last open patcher closed: the folder is organized.
        kelapptest::keys_in(main, "ctrl+w");
        EXPECT_TRUE(wait_for([&] { return kel.find("main").empty(); }, 8000));
        EXPECT_TRUE(wait_for([&] { return fs::exists(tune + "/data/riff.txt") && !fs::exists(tune + "/riff.txt"); }, 8000))
            << "the added file stayed in the project folder's root";
        int top = tree_top(w, png);
        keep(png, "projectfile_organized.png");
        ASSERT_GT(top, 0) << "no header row";
        // Patchers, main.kelpat, Data, riff.txt: found where it went.
        EXPECT_TRUE(wait_for([&] {
            run({"import", "-window", w, png});
            return plain_ink(png, top, 3) > 20 && missing_ink(png, top, 3) == 0;
        }, 6000)) << "riff.txt is shown missing after the move";
        EXPECT_TRUE(holds(proj, "riff.txt"));

        // A file dragged in from the neighbouring folder, dropped below the rows.
        std::string why;
        EXPECT_TRUE(kelapptest::drop_files(w, g.x + 150, g.y + top + 24 * 6, {root + "/samples/lyrics.txt"}, &why)) << why;
        ASSERT_TRUE(wait_for([&] { return holds(proj, "lyrics.txt"); }, 8000)) << slurp(proj) << slurp(kel.log);
        const std::string q = packed(proj);
        EXPECT_NE(q.find(R"("riff.txt":{"kind":"textfile","local":1},"lyrics.txt":{"kind":"textfile","local":1,"singleton":{"bootpath":")"),
                  std::string::npos)
            << q;
        EXPECT_NE(q.find(R"(samples","projectrelativepath":"../samples"}})"), std::string::npos) << q;
        EXPECT_TRUE(wait_for([&] {
            run({"import", "-window", w, png});
            return plain_ink(png, top, 4) > 20;
        }, 6000)) << "lyrics.txt is not listed under Data";
        keep(png, "projectfile_dropped.png");
        EXPECT_TRUE(fs::exists(root + "/samples/lyrics.txt")) << "a file from outside the project folder stays where it is";
    }

    // Moved with its neighbour: the absolute folder is gone, the relative one is there.
    const std::string moved = root + "/moved";
    fs::create_directories(moved);
    fs::rename(tune, moved + "/Tune");
    fs::rename(lib, moved + "/lib");
    fs::rename(root + "/samples", moved + "/samples");
    ASSERT_FALSE(fs::exists(lib));
    {
        kelapptest::WindowedRun kel("projectfilex2");
        const std::string rows = kel.dir + "/rows.txt", png = kel.dir + "/shot.png";
        fs::remove(rows);
        kel.start({moved + "/Tune/Tune.kelproj"}, "KEL_TEST_CONSOLE_ROWS=" + rows);
        std::string w = kel.window("Tune", 20000);
        ASSERT_FALSE(w.empty()) << slurp(kel.log);
        EXPECT_FALSE(kel.window("main", 10000).empty()) << "the top-level patcher was not found";
        EXPECT_TRUE(wait_for([&] { return kelapptest::printed_by(rows, "echoer") == std::vector<std::string>{"bang"}; }, 8000))
            << "the search-path folder was not found through its relative path\n" << slurp(rows) << slurp(kel.log);
        auto g = kelapptest::geometry(w);
        click(g.x + 300, g.y + 400);
        int top = tree_top(w, png);
        ASSERT_GT(top, 0) << "no header row";
        EXPECT_TRUE(wait_for([&] {
            run({"import", "-window", w, png});
            // Patchers, main.kelpat, Data, riff.txt, lyrics.txt.
            bool found = true;
            for (int row : {1, 3, 4}) found = found && plain_ink(png, top, row) > 20 && missing_ink(png, top, row) == 0;
            return found;
        }, 6000)) << "an item is shown missing in the moved folder";
        keep(png, "projectfile_moved.png");
        // The dragged file opens from its folder's new place, in the text editor.
        run({"xdotool", "mousemove", std::to_string(g.x + 100), std::to_string(g.y + top + 24 * 4 + 12), "sleep", "0.3", "click",
             "--repeat", "2", "--delay", "90", "1", "sleep", "0.4"});
        std::string text = kel.window("lyrics.txt", 8000);
        EXPECT_FALSE(text.empty()) << "a double click on lyrics.txt opened no text window\n"
                                   << kelapptest::output_of("for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do xdotool getwindowname $w; done");
        EXPECT_TRUE(kel.find("lyrics").empty()) << "the text file opened as a patcher";
        if (!text.empty()) {
            run({"import", "-window", text, png});
            keep(png, "projectfile_textitem.png");
        }
        EXPECT_FALSE(kelapptest::console_holds(rows, "error")) << slurp(rows);
    }
}
