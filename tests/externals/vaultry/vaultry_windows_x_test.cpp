// The client and storage windows in kel's window, driven with xdotool as a person would:
// a double click on the vaultry box of a locked patcher opens "Client Objects [synth]"
// listing the clients and their values; moved and closed, it reopens where it was left; a
// click on a message box stores slot 1 and opens "Storage Slots [synth]" with the stored
// values; the patcher saved afterwards is whole. Screenshots in the build tree.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80;
const char* kPatcher = R"({"patcher":{"rect":[100,80,460,320],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"vaultry synth","id":"obj-1","patching_rect":[40,40,160,22]}},
{"box":{"kelclass":"newobj","text":"pattr amp","id":"obj-2","patching_rect":[40,100,80,22]}},
{"box":{"kelclass":"newobj","text":"pattr freq","id":"obj-3","patching_rect":[160,100,80,22]}},
{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-4","patching_rect":[40,160,60,22]}},
{"box":{"kelclass":"message","text":"0.5","id":"obj-5","patching_rect":[40,200,40,22]}},
{"box":{"kelclass":"message","text":"440","id":"obj-6","patching_rect":[160,200,40,22]}},
{"box":{"kelclass":"message","text":"store 1, storagewindow","id":"obj-7","patching_rect":[260,40,150,22]}},
{"box":{"kelclass":"message","text":"1","id":"obj-8","patching_rect":[260,160,30,22]}},
{"box":{"kelclass":"newobj","text":"print f","id":"obj-9","patching_rect":[160,260,50,22]}}],
"lines":[{"patchline":{"source":["obj-4",0],"destination":["obj-5",0]}},
{"patchline":{"source":["obj-4",0],"destination":["obj-6",0]}},
{"patchline":{"source":["obj-5",0],"destination":["obj-2",0]}},
{"patchline":{"source":["obj-6",0],"destination":["obj-3",0]}},
{"patchline":{"source":["obj-3",0],"destination":["obj-9",0]}},
{"patchline":{"source":["obj-7",0],"destination":["obj-1",0]}},
{"patchline":{"source":["obj-8",0],"destination":["obj-1",0]}}]}})";

// Light text pixels in a band of rows of a window's picture (the table's dark rows).
int text_pixels(const std::string& png, const kelapptest::Geometry& g, int dx, int dy, int w, int h) {
    return kelapptest::pixels_where(png, g.x + dx, g.y + dy, w, h, [](const kelapptest::Rgb& c) { return c.r > 170; });
}

} // namespace

TEST(VaultryWindowsX, TheClientAndStorageWindowsOpenListAndReopenWhereLeft) {
    KEL_NEEDS_DISPLAY("VaultryWindowsX.TheClientAndStorageWindowsOpenListAndReopenWhereLeft");
    kelapptest::WindowedRun kel("vaultrywin");
    std::string file = kel.dir + "/synth.kelpat", png = kel.dir + "/win.png";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry pg = kelapptest::geometry(wid);
    auto shot = [&] { run({"import", "-window", "root", png}); };
    auto dblclick_vaultry = [&] {
        run({"xdotool", "mousemove", std::to_string(pg.x + 84), std::to_string(pg.y + 79), "sleep", "0.2", "click",
             "--repeat", "2", "--delay", "80", "1"});
    };

    // The double click opens the client window: two rows of names and values.
    std::string cw;
    ASSERT_TRUE(wait_for([&] {
        if ((cw = kel.find("Client Objects \\[synth\\]")).empty()) dblclick_vaultry();
        return !(cw = kel.window("Client Objects \\[synth\\]", 3000)).empty();
    }, 15000)) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(cw);
    // Rows start below the menu bar, the toolbar and the column header; names from x 58.
    ASSERT_TRUE(wait_for([&] {
        shot();
        return text_pixels(png, g, 56, 80, 60, 36) > 30 && text_pixels(png, g, 336, 80, 60, 36) > 20;
    }, 8000)) << png;
    fs::copy_file(png, kel.dir + "/../vaultry-client-window.png", fs::copy_options::overwrite_existing);

    // Moved, closed with ctrl+W (no question: nothing of a person's changed there), opened again.
    run({"xdotool", "windowmove", "--sync", cw, "300", "150", "sleep", "0.4"});
    kelapptest::keys_in(cw, "ctrl+w");
    ASSERT_TRUE(wait_for([&] { return kel.find("Client Objects \\[synth\\]").empty(); }, 5000)) << "the window closes";
    ASSERT_TRUE(wait_for([&] {
        if (kel.find("Client Objects \\[synth\\]").empty()) dblclick_vaultry();
        return !(cw = kel.window("Client Objects \\[synth\\]", 3000)).empty();
    }, 15000));
    g = kelapptest::geometry(cw);
    EXPECT_EQ(g.x, 300);
    EXPECT_EQ(g.y, 150);
    kelapptest::keys_in(cw, "ctrl+w");
    ASSERT_TRUE(wait_for([&] { return kel.find("Client Objects \\[synth\\]").empty(); }, 5000));

    // A click on the message stores slot 1 and opens the storage window showing it.
    run({"xdotool", "mousemove", std::to_string(pg.x + 334), std::to_string(pg.y + 79), "sleep", "0.2", "click", "1"});
    std::string sw = kel.window("Storage Slots \\[synth\\]");
    ASSERT_FALSE(sw.empty()) << slurp(kel.log);
    kelapptest::Geometry s = kelapptest::geometry(sw);
    ASSERT_TRUE(wait_for([&] {
        shot();
        // The names, and the values in the slot column just right of the name column.
        return text_pixels(png, s, 56, 80, 60, 36) > 30 && text_pixels(png, s, 180, 80, 60, 36) > 20;
    }, 8000)) << png;
    fs::copy_file(png, kel.dir + "/../vaultry-storage-window.png", fs::copy_options::overwrite_existing);

    // The patcher saved with the windows about is the patcher as it was.
    std::string saved = kelapptest::saved_matching(wid, file, "\"text\":\"vaultrysynth\"");
    EXPECT_NE(saved.find("\"text\":\"store1,storagewindow\""), std::string::npos) << saved;
    EXPECT_EQ(saved.find("pattrwin"), std::string::npos) << "no window box joins the patcher";
}

// A name holding quotes and an attribute's "@" makes one title, the whole name in it.
TEST(VaultryWindowsX, AQuotedNameWithAnAttributeIsTheWholeTitle) {
    KEL_NEEDS_DISPLAY("VaultryWindowsX.AQuotedNameWithAnAttributeIsTheWholeTitle");
    kelapptest::WindowedRun kel("vaultrytitle");
    std::string file = kel.dir + "/quoted.kelpat", png = kel.dir + "/title.png";
    const char* text = R"({"patcher":{"rect":[100,80,460,320],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"vaultry \"a\\\" @title \\\"b\"","id":"obj-1","patching_rect":[40,40,200,22]}},
{"box":{"kelclass":"newobj","text":"pattr amp","id":"obj-2","patching_rect":[40,100,80,22]}}]}})";
    std::string wid = kelapptest::open_patcher_file(kel, file, text, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry pg = kelapptest::geometry(wid);
    const std::string title = "Client Objects \\[a\" @title \"b\\]";
    std::string cw;
    ASSERT_TRUE(wait_for([&] {
        if (kel.find(title).empty())
            run({"xdotool", "mousemove", std::to_string(pg.x + 84), std::to_string(pg.y + 79), "sleep", "0.2", "click",
                 "--repeat", "2", "--delay", "80", "1"});
        return !(cw = kel.window(title, 3000)).empty();
    }, 15000)) << slurp(kel.log);
    EXPECT_EQ(kelapptest::output_of("xdotool getwindowname " + cw), "Client Objects [a\" @title \"b]");
    EXPECT_TRUE(kel.find("Client Objects \\[a\\]").empty()) << "no title cut at the quote";
    run({"import", "-window", "root", png});
    fs::copy_file(png, kel.dir + "/../vaultry-quoted-title.png", fs::copy_options::overwrite_existing);
}

// The windows' cells as a person uses them: the client window's active box clicked off
// for "amp" is saved with the patcher; a stored value typed into the storage window's
// slot cell is what the slot recalls.
TEST(VaultryWindowsX, TheActiveBoxAndAStoredCellAreEditedByHand) {
    KEL_NEEDS_DISPLAY("VaultryWindowsX.TheActiveBoxAndAStoredCellAreEditedByHand");
    kelapptest::WindowedRun kel("vaultrycells");
    std::string file = kel.dir + "/synth.kelpat", png = kel.dir + "/cells.png", rows = kel.dir + "/rows.txt";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop, "KEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry pg = kelapptest::geometry(wid);
    auto shot = [&] { run({"import", "-window", "root", png}); };
    auto click_at = [&](int x, int y, int times) {
        run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "--repeat",
             std::to_string(times), "--delay", "80", "1", "sleep", "0.4"});
    };
    auto printed = [&] {
        std::vector<std::string> r;
        for (const auto& row : kelapptest::console_rows(rows))
            if (row.size() > 2 && row[1] == "f") r.push_back(row[2]);
        return r;
    };

    // The client window; the second row (amp) has its active box at the row's left.
    std::string cw;
    ASSERT_TRUE(wait_for([&] {
        if ((cw = kel.find("Client Objects \\[synth\\]")).empty()) click_at(pg.x + 84, pg.y + 79, 2);
        return !(cw = kel.window("Client Objects \\[synth\\]", 3000)).empty();
    }, 15000)) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(cw);
    ASSERT_TRUE(wait_for([&] {
        shot();
        return text_pixels(png, g, 56, 80, 60, 36) > 30;
    }, 8000)) << png;
    click_at(g.x + 45, g.y + 106, 1);
    kelapptest::keys_in(cw, "ctrl+w");
    ASSERT_TRUE(wait_for([&] { return kel.find("Client Objects \\[synth\\]").empty(); }, 5000));
    std::string saved = kelapptest::saved_matching(wid, file, "\"active\":\\{\"amp\":0\\}");
    EXPECT_NE(saved.find("\"active\":{\"amp\":0}"), std::string::npos) << saved;

    // Slot 1 stored and shown; the freq cell typed over with 880 and Return.
    click_at(pg.x + 334, pg.y + 79, 1);
    std::string sw = kel.window("Storage Slots \\[synth\\]");
    ASSERT_FALSE(sw.empty()) << slurp(kel.log);
    kelapptest::Geometry s = kelapptest::geometry(sw);
    ASSERT_TRUE(wait_for([&] {
        shot();
        return text_pixels(png, s, 180, 80, 60, 36) > 20;
    }, 8000)) << png;
    click_at(s.x + 198, s.y + 88, 2);
    run({"xdotool", "type", "--delay", "60", "880"});
    run({"xdotool", "key", "Return", "sleep", "0.5"});
    shot();
    fs::copy_file(png, kel.dir + "/../vaultry-storage-edited.png", fs::copy_options::overwrite_existing);
    kelapptest::keys_in(sw, "ctrl+w");
    ASSERT_TRUE(wait_for([&] { return kel.find("Storage Slots \\[synth\\]").empty(); }, 5000));

    // Recalling slot 1 gives freq what was typed.
    size_t before = printed().size();
    click_at(pg.x + 274, pg.y + 199, 1);
    ASSERT_TRUE(wait_for([&] { return printed().size() > before; }, 5000)) << slurp(rows);
    EXPECT_EQ(printed().back(), "880") << slurp(rows);
}

// "locate" clicked in a locked patcher brings the window of the client's subpatcher up;
// the rovi toolbar placeholder beside it has pinned itself in the real view to the bottom
// left of the visible canvas at 265 x 50, as the saved patcher shows.
TEST(VaultryWindowsX, LocateOpensTheClientsSubpatcherAndTheToolbarPinsItselfInTheView) {
    KEL_NEEDS_DISPLAY("VaultryWindowsX.LocateOpensTheClientsSubpatcherAndTheToolbarPinsItselfInTheView");
    kelapptest::WindowedRun kel("vaultrylocate");
    std::string file = kel.dir + "/locate.kelpat", png = kel.dir + "/locate.png";
    const char* text = R"({"patcher":{"rect":[100,80,460,320],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"message","text":"locate voice::gain","id":"obj-1","patching_rect":[40,40,160,22]}},
{"box":{"kelclass":"newobj","text":"vaultry synth","id":"obj-2","patching_rect":[40,100,120,22]}},
{"box":{"kelclass":"newobj","text":"p voice","id":"obj-3","varname":"voice","patching_rect":[40,150,100,22],
 "patcher":{"rect":[600,300,300,200],"boxes":[
 {"box":{"kelclass":"newobj","text":"pattr gain","id":"obj-1","patching_rect":[20,20,100,22]}}],"lines":[]}}},
{"box":{"kelclass":"rovi.toolbar","id":"obj-4","patching_rect":[300,10,74,50]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";
    std::string wid = kelapptest::open_patcher_file(kel, file, text, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry pg = kelapptest::geometry(wid);
    EXPECT_TRUE(kel.find("\\[voice\\]").empty()) << "the subpatcher is closed at first";
    std::string sub;
    ASSERT_TRUE(wait_for([&] {
        if (kel.find("\\[voice\\]").empty())
            run({"xdotool", "mousemove", std::to_string(pg.x + 84), std::to_string(pg.y + 79), "sleep", "0.2", "click", "1"});
        return !(sub = kel.window("\\[voice\\]", 3000)).empty();
    }, 15000)) << slurp(kel.log);
    EXPECT_EQ(kelapptest::output_of("xdotool getwindowname " + sub), "[voice]");
    run({"import", "-window", "root", png});
    kelapptest::keep_shot(png, "vaultry-locate.png");
    // The canvas is 320 high: the placeholder's top is 50 above its bottom.
    // Saved again: the message box's rectangle comes back in the saved form.
    std::string saved = kelapptest::saved_matching(wid, file, "\"patching_rect\":\\[40\\.0,40\\.0");
    size_t at = saved.find("\"kelclass\":\"rovi.toolbar\"");
    ASSERT_NE(at, std::string::npos) << saved;
    size_t box = saved.rfind("{\"box\":{", at);
    size_t r = saved.find("\"patching_rect\":[", box);
    double x = -1, y = -1, w = -1, h = -1;
    ASSERT_EQ(std::sscanf(saved.c_str() + r, "\"patching_rect\":[%lf,%lf,%lf,%lf", &x, &y, &w, &h), 4) << saved;
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 270);
    EXPECT_EQ(w, 265);
    EXPECT_EQ(h, 50);
}
