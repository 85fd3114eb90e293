// Snapshots in kel's window, as a person meets them: a patcher saved with three embedded
// snapshots (the second current) opens and restores that one after loading, printing its
// value; with "autosave" on, dragging the box's bar and saving with ctrl+S writes the new
// value into the current snapshot of the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

std::string entry(const char* name, const char* value) {
    return std::string(R"({"filetype":"Q09Snapshot","version":2,"minorversion":0,"name":")") + name +
           R"(","origin":"song","type":"patcher","subtype":"Undefined","embed":1,"snapshot":{"valuedictionary":{"parameter_values":{"level":)" +
           value + "}}}}";
}

std::string patcher_text() {
    return std::string(R"({"patcher":{"toolbarvisible":0,"rect":[100,80,360,240],"boxes":[
{"box":{"kelclass":"newobj","text":"kelparamtest","id":"obj-8","patching_rect":[200,10,20,20]}},
{"box":{"kelclass":"kelparamtest","id":"obj-1","patching_rect":[60,40,20,80],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"level","parameter_mmax":1.0}}}},
{"box":{"kelclass":"newobj","text":"print level","id":"obj-2","patching_rect":[60,160,80,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}],
"autosave":1,
"snapshot":{"filetype":"Q09Snapshot","version":2,"minorversion":0,"name":"snapshotlist","origin":"jpatcher","type":"list",
 "subtype":"Undefined","embed":1,"snapshotlist":{"current_snapshot":1,"entries":[)") +
           entry("intro", "0.25") + "," + entry("verse", "0.75") + "," + entry("outro", "0.5") + "]}}}}";
}

constexpr int kLeft = 100, kTop = 80;
constexpr int kBarX = 60, kBarY = 40, kBarW = 20, kBarH = 80;

// Every value the box printed, in order.
std::vector<double> printed(const std::string& rows) {
    std::vector<double> out;
    for (const auto& r : kelapptest::console_rows(rows))
        for (const std::string& cell : r)
            if (cell.rfind("level: ", 0) == 0) out.push_back(std::atof(cell.c_str() + 7));
            else if (r.size() > 2 && r[1] == "level" && &cell == &r[2]) out.push_back(std::atof(r[2].c_str()));
    return out;
}

bool has(const std::vector<double>& v, double x) {
    for (double d : v)
        if (std::abs(d - x) < 1e-6) return true;
    return false;
}

} // namespace

TEST(SnapshotsX, TheCurrentSnapshotComesBackAfterLoadingAndAutosaveWritesTheNewValue) {
    KEL_NEEDS_DISPLAY("SnapshotsX.TheCurrentSnapshotComesBackAfterLoadingAndAutosaveWritesTheNewValue");
    kelapptest::WindowedRun kel("snapshots");
    std::string file = kel.dir + "/song.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/song.png";
    std::ofstream(file) << patcher_text();
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("song");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // The second snapshot, the current one, is restored after the load bang: its value is printed.
    ASSERT_TRUE(wait_for([&] { return has(printed(rows), 0.75); }, 10000)) << slurp(rows) << slurp(kel.log);
    EXPECT_FALSE(has(printed(rows), 0.25));
    EXPECT_FALSE(has(printed(rows), 0.5));
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../snapshots-restored.png", fs::copy_options::overwrite_existing);
    // Dragged to the top: the value 1.
    const int x = kLeft + kBarX + kBarW / 2, y0 = kTop + kBarY + kBarH - 5;
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y0), "sleep", "0.2", "mousedown", "1", "sleep", "0.2"});
    for (int k = 1; k <= 10; k++) run({"xdotool", "mousemove", std::to_string(x), std::to_string(y0 - 10 * k), "sleep", "0.05"});
    run({"xdotool", "sleep", "0.2", "mouseup", "1", "sleep", "0.3"});
    ASSERT_TRUE(wait_for([&] { return has(printed(rows), 1.0); }, 5000)) << slurp(rows);
    // Saved with autosave on: the current snapshot is taken again with the new value.
    std::string saved = kelapptest::saved_matching(wid, file, R"("name":"verse".*"level":1\.0)");
    EXPECT_NE(saved.find(R"("current_snapshot":1)"), std::string::npos) << saved;
    EXPECT_NE(saved.find(R"("name":"verse")"), std::string::npos) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("name":"verse".*"level":1\.0)"))) << saved;
    EXPECT_NE(saved.find(R"("level":0.25)"), std::string::npos) << saved;   // the others stay as they were
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../snapshots-saved.png", fs::copy_options::overwrite_existing);
}
