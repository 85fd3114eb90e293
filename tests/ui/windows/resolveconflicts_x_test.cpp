// The resolve-conflicts window as a person reaches it, on a virtual display: kel opens a
// collective whose entries differ from the copies beside it on disk; a click on the
// patcher's "resolveconflicts" message opens "main Conflicts" at its place with one
// row for each differing entry, and the toolbar's list item posts them to the console.
#include "files/kel_collective.h"
#include "files/kel_path.h"
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"
#include "tests/patcher/patcher_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

const char* kMain = R"({"patcher":{"rect":[100,80,300,200],"boxes":[
{"box":{"kelclass":"message","text":"resolveconflicts","id":"obj-1","patching_rect":[40,40,110,22]}},
{"box":{"kelclass":"newobj","text":"thispatcher","id":"obj-2","numinlets":1,"numoutlets":2,"patching_rect":[40,100,80,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";

void add(t_xpcoll* c, const char* name, const std::string& bytes, long flags) {
    t_handle h = sysmem_newhandle(long(bytes.size()));
    std::memcpy(*h, bytes.data(), bytes.size());
    xpcoll_addhandle(c, h, name, KEL_FOURCC('T', 'E', 'X', 'T'), 0, 0, flags, 3800000000u);
    sysmem_freehandle(h);
}

} // namespace

TEST(ResolveConflictsX, TheMessageOpensTheWindowWithARowForEachDifferingEntry) {
    KEL_NEEDS_DISPLAY("ResolveConflictsX.TheMessageOpensTheWindowWithARowForEachDifferingEntry");
    kptest::init();
    xpcoll_init();
    kelapptest::WindowedRun kel("resolveconflictsx");
    std::string rows = kel.dir + "/rows.txt", png = kel.dir + "/../resolveconflicts.png";
    const std::string folder = kel.dir + "/song";
    std::filesystem::create_directories(folder);
    short id = 0;
    char file[MAX_FILENAME_CHARS];
    ASSERT_EQ(path_frompathname(folder.c_str(), &id, file), 0);
    t_xpcoll* c = nullptr;
    ASSERT_EQ(xpcoll_beginwrite("Song.klf", id, &c), 0);
    add(c, "main.kelpat", kMain, XPCENTRY_MAIN | XPCENTRY_LOAD);
    add(c, "big.txt", "data", 0);
    add(c, "small.txt", "data", 0);
    add(c, "same.txt", "data", 0);
    ASSERT_EQ(xpcoll_endwrite(c), 0);
    xpcoll_free(c);
    // Two disk copies of other sizes; the third is missing, so it is no conflict.
    std::ofstream(folder + "/big.txt") << std::string(2048, 'x');
    std::ofstream(folder + "/small.txt") << std::string(1023, 'y');
    // The disk copies are found on the search path: the folder is one of the person's slots.
    std::filesystem::create_directories(kel.dir + "/xdg-CONFIG/kel");
    std::ofstream(kel.dir + "/xdg-CONFIG/kel/kelsearchpath.txt") << "kel setsearchpath 5 " << folder << " userpath_5;\n";

    kel.start({folder + "/Song.klf"}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string pat = kel.window("main", 20000);
    ASSERT_FALSE(pat.empty()) << slurp(kel.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    std::string rc;
    ASSERT_TRUE(wait_for([&] {
        run({"xdotool", "mousemove", "170", "131", "sleep", "0.2", "click", "1", "sleep", "0.3"});
        return !(rc = kel.window("main Conflicts", 3000)).empty();
    }, 15000)) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(rc);
    EXPECT_EQ(g.x, 200);
    EXPECT_EQ(g.w, 660);
    EXPECT_EQ(g.y + g.h, 100 + 380);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    run({"import", "-window", "root", png});
    kelapptest::keep_picture(png, "resolveconflicts.png");

    // The toolbar's second item lists the conflicts on the console.
    ASSERT_TRUE(wait_for([&] {
        run({"xdotool", "mousemove", std::to_string(g.x + 55), std::to_string(g.y + 41), "sleep", "0.2", "click", "1", "sleep", "0.4"});
        return kelapptest::console_holds(rows, "conflict 2: small.txt: device (");
    }, 12000)) << slurp(rows) << slurp(kel.log);
    EXPECT_TRUE(kelapptest::console_holds(rows, "conflict 1: big.txt: device (")) << slurp(rows);
    EXPECT_FALSE(kelapptest::console_holds(rows, "conflict 3:")) << slurp(rows);
    std::string all = slurp(rows);
    EXPECT_NE(all.find(" - 2 KB)"), std::string::npos) << all;
    EXPECT_NE(all.find(" - 1023 bytes)"), std::string::npos) << all;
}
