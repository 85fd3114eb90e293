// The project window's toolbar commands that reach outside the window, as a person uses
// them on a virtual display: the search-path item opens "Project Search Paths" over the
// project's slots, the cover item takes the chosen picture into the project file, and the
// export item writes a device file of the project's one top-level patcher; the items after
// the third separator open the project's inspector and its open actions, and the snapshot
// item writes the archive the save dialog names.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace fs = std::filesystem;

namespace {

// The toolbar's items after the second separator, centred this far right of the window's left.
constexpr int kSearchPaths = 172, kCover = 209, kExport = 246, kBarY = 40;
// The items after the third separator.
constexpr int kInspector = 287, kOpenActions = 324, kSnapshot = 472;

void click(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "click", "1", "sleep", "0.4"});
}
bool holds(const std::string& file, const std::string& text) { return slurp(file).find(text) != std::string::npos; }
void keep(const std::string& png, const std::string& name) {
    std::error_code e;
    fs::copy_file(png, std::string(KEL_TEST_BINARY_DIR_VALUE) + "/tests/" + name, fs::copy_options::overwrite_existing, e);
}

// The project "Song" copied into the run's folder, with the extra fields given.
std::string song(const kelapptest::WindowedRun& kel, const std::string& extra) {
    const std::string dir = kel.dir + "/Song";
    fs::copy(std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/Song", dir, fs::copy_options::recursive);
    std::string text = slurp(dir + "/Song.kelproj");
    text.insert(text.find('{') + 1, extra);
    std::ofstream(dir + "/Song.kelproj") << text;
    return dir + "/Song.kelproj";
}

// The project window, with the patcher the project opens moved out of its way.
std::string project_window(kelapptest::WindowedRun& kel) {
    std::string w = kel.window("Song", 20000);
    std::string main = kel.window("main", 10000);
    if (w.empty() || main.empty()) return "";
    run({"xdotool", "windowmove", main, "760", "300"});
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    kelapptest::Geometry g = kelapptest::geometry(w);
    click(g.x + 300, g.y + 400);   // the window comes forward
    return w;
}

} // namespace

TEST(ProjectCommandsX, SearchPathsWindowAndCoverImage) {
    KEL_NEEDS_DISPLAY("ProjectCommandsX.SearchPathsWindowAndCoverImage");
    kelapptest::WindowedRun kel("projectcommandsx");
    const std::string proj = song(kel, ""), png = kel.dir + "/shot.png", cover = kel.dir + "/cover.png";
    run({"convert", "-size", "8x6", "xc:red", cover});
    ASSERT_TRUE(fs::exists(cover));
    kel.start({proj}, "KEL_TEST_DIALOGS=" + cover);
    std::string w = project_window(kel);
    ASSERT_FALSE(w.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(w);
    run({"import", "-window", "root", png});
    keep(png, "projectcommands_toolbar.png");

    std::string paths;
    ASSERT_TRUE(wait_for([&] {
        click(g.x + kSearchPaths, g.y + kBarY);
        return !(paths = kel.window("Project Search Paths", 3000)).empty();
    }, 12000)) << slurp(kel.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    run({"import", "-window", "root", png});
    keep(png, "projectcommands_searchpaths.png");
    // Its table shows the project's first slot, the project folder.
    kelapptest::Geometry pg = kelapptest::geometry(paths);
    EXPECT_GT(kelapptest::pixels_where(png, pg.x + 40, pg.y + 58 + 22, 300, 22, [](const kelapptest::Rgb& c) { return c.r > 150 && c.g > 150; }), 10)
        << "no first row";

    run({"xdotool", "windowmove", paths, "700", "20"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    click(g.x + 300, g.y + 400);
    ASSERT_TRUE(wait_for([&] {
        click(g.x + kCover, g.y + kBarY);
        return holds(proj, "\"coverimage\"");
    }, 12000)) << slurp(proj) << slurp(kel.log);
}

TEST(ProjectCommandsX, ExportWritesTheDeviceFile) {
    KEL_NEEDS_DISPLAY("ProjectCommandsX.ExportWritesTheDeviceFile");
    kelapptest::WindowedRun kel("projectexportx");
    // A device type chosen in the inspector, as the export asks.
    const std::string proj = song(kel, "\n\t\"bkldtype\" : 1634035320,"), device = kel.dir + "/Song.bkld";
    kel.start({proj}, "KEL_TEST_DIALOGS=" + device);
    std::string w = project_window(kel);
    ASSERT_FALSE(w.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(w);
    ASSERT_TRUE(wait_for([&] {
        click(g.x + kExport, g.y + kBarY);
        return fs::exists(device) && fs::file_size(device) > 0;
    }, 12000)) << slurp(kel.log);
    EXPECT_TRUE(wait_for([&] { return holds(device, "receive songgo"); }, 5000)) << "the top-level patcher is in the device";
}

TEST(ProjectCommandsX, InspectorOpenActionsAndSnapshotFromTheToolbar) {
    KEL_NEEDS_DISPLAY("ProjectCommandsX.InspectorOpenActionsAndSnapshotFromTheToolbar");
    kelapptest::WindowedRun kel("projectsnapshotx");
    const std::string proj = song(kel, ""), archive = kel.dir + "/Song-snapshot.kelzip", png = kel.dir + "/shot.png";
    kel.start({proj}, "KEL_TEST_DIALOGS=" + archive);
    std::string w = project_window(kel);
    ASSERT_FALSE(w.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(w);
    run({"import", "-window", "root", png});
    keep(png, "projectcommands_toolbar2.png");
    struct Case {
        int x;
        const char* window;   // the window the item opens
    };
    for (const Case& c : {Case{kInspector, "Project Inspector"}, Case{kOpenActions, "openactions.txt"}}) {
        std::string opened;
        EXPECT_TRUE(wait_for([&] {
            click(g.x + c.x, g.y + kBarY);
            return !(opened = kel.window(c.window, 3000)).empty();
        }, 12000)) << c.window << "\n" << slurp(kel.log);
        if (!opened.empty()) run({"xdotool", "windowmove", opened, "700", "20"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        click(g.x + 300, g.y + 400);
    }
    ASSERT_TRUE(wait_for([&] {
        click(g.x + kSnapshot, g.y + kBarY);
        return fs::exists(archive) && fs::file_size(archive) > 0;
    }, 15000)) << slurp(kel.log);
    // The archive holds the project cloned under the archive's name, with its patchers.
    const std::string listing = kel.dir + "/listing.txt";
    run({"sh", "-c", "unzip -l '" + archive + "' > '" + listing + "'"});
    EXPECT_TRUE(holds(listing, "Song-snapshot/Song-snapshot.kelproj")) << slurp(listing);
    EXPECT_TRUE(holds(listing, "Song-snapshot/patchers/main.kelpat")) << slurp(listing);
    // The inspector sorted the project's ordered rows without reading them as bad numbers.
    EXPECT_FALSE(holds(kel.log, "bad number")) << slurp(kel.log);
}
