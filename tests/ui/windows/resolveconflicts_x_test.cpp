// The resolve-conflicts window as a person reaches it, on a virtual display: kel opens a
// collective whose entries differ from the copies beside it on disk; a click on the
// patcher's "resolveconflicts" message opens "main Conflicts" at its place with one
// row for each differing entry, and the toolbar's list item posts them to the console.
#include "files/kel_collective.h"
#include "files/kel_devicefile.h"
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

void add(t_xpcoll* c, const char* name, const std::string& bytes, long flags, t_fourcc type = KEL_FOURCC('T', 'E', 'X', 'T')) {
    t_handle h = sysmem_newhandle(long(bytes.size()));
    std::memcpy(*h, bytes.data(), bytes.size());
    xpcoll_addhandle(c, h, name, type, 0, 0, flags, 3800000000u);
    sysmem_freehandle(h);
}

// The test's own side of the collectives: its engine and the collectives' folder.
void start_collectives() {
    kptest::init();
    xpcoll_init();
}

// A collective being written into a new folder; null when it cannot be.
t_xpcoll* begin_collective(const std::string& folder, const char* name) {
    std::filesystem::create_directories(folder);
    short id = 0;
    char file[MAX_FILENAME_CHARS];
    t_xpcoll* c = nullptr;
    if (path_frompathname(folder.c_str(), &id, file) != 0 || xpcoll_beginwrite(name, id, &c) != 0) return nullptr;
    return c;
}

// DIR/NAME.bkld, a frozen device whose collective holds its main patcher and a notes.txt
// with the text. The collective is made apart from the device, so the device is all kel is given.
void write_frozen_device(const std::string& dir, const std::string& name, const std::string& notes) {
    t_xpcoll* c = begin_collective(dir + "/build", (name + ".kelc").c_str());
    ASSERT_NE(c, nullptr);
    add(c, "notes.txt", notes, 0);
    add(c, (name + ".json").c_str(), R"({"patcher":{"rect":[120,90,360,220],"boxes":[
{"box":{"kelclass":"comment","text":"frozen device inside","id":"obj-1","patching_rect":[30,30,160,20]}}],"lines":[]}})",
        XPCENTRY_MAIN, KEL_FOURCC('J', 'S', 'O', 'N'));
    ASSERT_EQ(xpcoll_endwrite(c), 0);
    xpcoll_free(c);
    const std::string bytes = slurp(dir + "/build/" + name + ".kelc");
    char* block = nullptr;
    t_atom_long size = 0;
    ASSERT_EQ(devicefile_build("aaaa", nullptr, bytes.data(), t_atom_long(bytes.size()), &block, &size), 0);
    std::ofstream(dir + "/" + name + ".bkld", std::ios::binary).write(block, (std::streamsize)size);
    sysmem_freeptr(block);
}

} // namespace

TEST(ResolveConflictsX, TheMessageOpensTheWindowWithARowForEachDifferingEntry) {
    KEL_NEEDS_DISPLAY("ResolveConflictsX.TheMessageOpensTheWindowWithARowForEachDifferingEntry");
    start_collectives();
    kelapptest::WindowedRun kel("resolveconflictsx");
    std::string rows = kel.dir + "/rows.txt", png = kel.dir + "/../resolveconflicts.png";
    const std::string folder = kel.dir + "/song";
    t_xpcoll* c = begin_collective(folder, "Song.klf");
    ASSERT_NE(c, nullptr);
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

    // A person picks a version in the first row's Action menu: "No Action" leaves the entry
    // unresolved (its action in red), the disk version resolves it again; the second row's
    // choice stays as it was.
    auto red_in_row = [&](int row) {
        run({"import", "-window", rc, png});
        return kelapptest::pixels_where(png, 345, 80 + 22 * row, 130, 20, [](const kelapptest::Rgb& c) { return c.r > 200 && c.g < 90 && c.b < 90; });
    };
    ASSERT_EQ(red_in_row(0), 0) << "a new entry uses the device version";
    auto choose = [&](int item) {
        ASSERT_TRUE(kelapptest::open_popup([&] {
            run({"xdotool", "mousemove", std::to_string(g.x + 430), std::to_string(g.y + 90), "sleep", "0.3", "click", "1", "sleep", "0.3"});
        })) << "no menu in the action cell";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kelapptest::Geometry mg = kelapptest::geometry(kelapptest::popup_menu());
        const int y = mg.y + mg.h * (2 * item + 1) / 6;
        run({"xdotool", "mousemove", std::to_string(mg.x + 40), std::to_string(y), "sleep", "0.3", "click", "1", "sleep", "0.3"});
        EXPECT_TRUE(wait_for([] { return kelapptest::popup_menu().empty(); }, 5000));
    };
    choose(0);
    EXPECT_TRUE(wait_for([&] { return red_in_row(0) > 10; }, 5000)) << "No Action chosen, the entry is not shown unresolved";
    run({"import", "-window", "root", png});
    kelapptest::keep_picture(png, "resolveconflicts_noaction.png");
    EXPECT_EQ(red_in_row(1), 0);
    choose(2);
    EXPECT_TRUE(wait_for([&] { return red_in_row(0) == 0; }, 5000)) << "the disk version chosen, the entry is still unresolved";
    run({"import", "-window", "root", png});
    kelapptest::keep_picture(png, "resolveconflicts_disk.png");

    // The row selected, the toolbar's first item shows the disk version's folder in the
    // desktop's file manager (here the run's stand-in, which writes down what it was given).
    auto opened = [&] {
        for (const auto& f : std::filesystem::directory_iterator(kel.dir))
            if (f.path().filename().string().rfind("opened-", 0) == 0 && slurp(f.path().string()).find(folder) != std::string::npos) return true;
        return false;
    };
    ASSERT_FALSE(opened());
    run({"xdotool", "mousemove", std::to_string(g.x + 60), std::to_string(g.y + 90), "sleep", "0.2", "click", "1", "sleep", "0.4"});
    EXPECT_TRUE(wait_for([&] {
        run({"xdotool", "mousemove", std::to_string(g.x + 18), std::to_string(g.y + 41), "sleep", "0.2", "click", "1", "sleep", "0.4"});
        return wait_for(opened, 2000);
    }, 10000)) << "Show in the file manager opened nothing";

    // A double click on a version shows that version's text: the disk copy, then the copy
    // the collective holds.
    auto show = [&](int x) {
        run({"xdotool", "mousemove", std::to_string(x), std::to_string(g.y + 90), "sleep", "0.3", "click", "--repeat", "2", "--delay", "90", "1", "sleep", "0.4"});
        return kel.window("big.txt", 6000);
    };
    std::string disk = show(g.x + 560);
    EXPECT_FALSE(disk.empty()) << "the disk version did not open\n" << slurp(rows);
    // Text far along the first line: the disk copy is 2,048 letters long, the stored one "data".
    auto long_line = [&](const std::string& wid) {
        run({"import", "-window", wid, png});
        return kelapptest::pixels_where(png, 300, 24, 480, 14, [](const kelapptest::Rgb& c) { return c.r > 150 && c.g > 150; }) > 20;
    };
    if (!disk.empty()) {
        EXPECT_TRUE(wait_for([&] { return long_line(disk); }, 4000)) << "not the disk copy's text";
        kelapptest::keep_picture(png, "resolveconflicts_diskversion.png");
    }
    EXPECT_FALSE(kelapptest::console_holds(rows, "error parsing")) << slurp(rows);
    if (!disk.empty()) kelapptest::keys_in(disk, "ctrl+w");
    EXPECT_TRUE(wait_for([&] { return kel.find("big.txt").empty(); }, 5000));
    std::string device = show(g.x + 310);
    EXPECT_FALSE(device.empty()) << "the device version did not open\n" << slurp(rows);
    if (!device.empty()) {
        EXPECT_FALSE(long_line(device)) << "the device version showed the disk copy";
        kelapptest::keep_picture(png, "resolveconflicts_deviceversion.png");
    }
    EXPECT_FALSE(kelapptest::console_holds(rows, "error")) << slurp(rows);
}

// A frozen device as a person opens it: the device file carries a collective, and kel
// shows the collective's main patcher in a window named after the device; ctrl+S in it
// freezes the device again and writes the device file in place.
TEST(ResolveConflictsX, AFrozenDeviceOpensItsCollectivesMainPatcherAndSavesInPlace) {
    KEL_NEEDS_DISPLAY("ResolveConflictsX.AFrozenDeviceOpensItsCollectivesMainPatcherAndSavesInPlace");
    start_collectives();
    kelapptest::WindowedRun kel("frozendevicex");
    std::string rows = kel.dir + "/rows.txt", png = kel.dir + "/../frozendevice.png";
    const std::string device = kel.dir + "/Frozen.bkld";
    write_frozen_device(kel.dir, "Frozen", "kept inside");

    kel.start({device}, "KEL_TEST_CONSOLE_ROWS=" + rows + "\nKEL_TEST_DIALOGS=cancel");
    std::string wid = kel.window("Frozen.bkld", 20000);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log) << slurp(rows);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    run({"import", "-window", "root", png});
    kelapptest::keep_shot(png, "frozendevice.png");
    EXPECT_FALSE(kelapptest::console_holds(rows, "could not be read")) << slurp(rows);

    run({"xdotool", "windowfocus", "--sync", wid, "key", "--delay", "50", "ctrl+s"});
    ASSERT_TRUE(wait_for([&] { return kelapptest::console_holds(rows, "freeze complete"); }, 10000))
        << slurp(rows) << slurp(kel.log);
    EXPECT_TRUE(kelapptest::console_holds(rows, "freezing device...")) << slurp(rows);
    std::string text;
    ASSERT_TRUE(wait_for([&] {
        t_handle payload = nullptr;
        std::string data = slurp(device);
        char kind[8] = "";
        if (devicefile_readpatcher(data.data(), t_atom_long(data.size()), &payload, kind) != 0 || !payload) return false;
        text.assign(*payload, size_t(sysmem_handlesize(payload)));
        sysmem_freehandle(payload);
        // Written again: the patcher's text with the device's project, no longer the collective.
        return text.find("\"project\"") != std::string::npos && std::string(kind) == "aaaa";
    }, 8000)) << text << slurp(rows);
    EXPECT_NE(text.find("frozen device inside"), std::string::npos) << text;
    EXPECT_FALSE(kel.window("Frozen.bkld", 3000).empty()) << "the window keeps the device's name";
    run({"import", "-window", "root", png});
    kelapptest::keep_shot(png, "frozendevice-saved.png");
}

// A frozen device chosen with File > Open (ctrl+O in the console): it opens with nothing
// reported as an error in the console, and the file it carried is kept in its project
// folder, in the default folder of device projects.
TEST(ResolveConflictsX, AFrozenDeviceOpenedFromTheFileMenuKeepsItsFilesWithoutAnError) {
    KEL_NEEDS_DISPLAY("ResolveConflictsX.AFrozenDeviceOpenedFromTheFileMenuKeepsItsFilesWithoutAnError");
    start_collectives();
    kelapptest::WindowedRun kel("frozendeviceopen");
    std::string rows = kel.dir + "/rows.txt", png = kel.dir + "/../frozendevice-console.png";
    write_frozen_device(kel.dir, "Notes", "remember the bridge");
    kel.start({}, "KEL_TEST_CONSOLE_ROWS=" + rows + "\nKEL_TEST_DIALOGS=" + kel.dir + "/Notes.bkld");
    std::string console = kel.window("Kel Console", 20000);
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    kelapptest::keys_in(console, "ctrl+o");
    std::string wid = kel.window("Notes.bkld", 20000);
    ASSERT_FALSE(wid.empty()) << "ctrl+O showed no device window\n" << slurp(kel.log) << slurp(rows);
    ASSERT_TRUE(wait_for([&] { return kelapptest::console_holds(rows, "unfreeze complete"); }, 10000)) << slurp(rows);
    EXPECT_FALSE(kelapptest::console_holds(rows, "error")) << slurp(rows);
    const std::string kept = kel.dir + "/xdg-DATA/kel/Kel for Rovi Devices/Notes Project/notes.txt";
    EXPECT_EQ(slurp(kept), "remember the bridge") << slurp(rows);
    EXPECT_TRUE(kelapptest::console_holds(rows, "file written to")) << slurp(rows);
    // The console in front, as a person looks at it after the open.
    run({"xdotool", "windowraise", console});
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    run({"import", "-window", console, png});
    kelapptest::keep_shot(png, "frozendevice-console.png");
}
