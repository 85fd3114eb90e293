// The font panel as a person uses it: with the console in front, Edit ▸ Show Fonts opens
// Kel's font panel; DejaVu Sans Mono picked in its list changes the console's font, which
// is saved at quit. Then, with the patcher window active and both its boxes selected, the
// open panel follows it: DejaVu Serif picked changes both boxes in one step that ctrl+Z
// takes back, and saving writes that font for both.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using kelapptest::slurp;
using xdisplay::run;

namespace {

const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[60,80,420,300],"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","patching_rect":[40,40,80,22]}},
{"box":{"kelclass":"newobj","text":"print fonts","id":"obj-2","patching_rect":[40,100,80,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";
constexpr int kLeft = 60, kTop = 80;

// The panel lists the system's families in order, as the font list gives them.
int family_row(const std::string& family) {
    std::istringstream in(kelapptest::output_of("fc-list : family"));
    std::set<std::string> names;
    for (std::string line; std::getline(in, line);) names.insert(line.substr(0, line.find(',')));
    auto it = names.find(family);
    return it == names.end() ? -1 : (int)std::distance(names.begin(), it);
}

void click(int x, int y) { run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}); }

// Light pixels (text) of a rectangle of a picture: another font draws another count.
int light_pixels(const std::string& png, int x, int y, int w, int h) {
    std::string out = kelapptest::output_of("convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) +
                                            "+" + std::to_string(x) + "+" + std::to_string(y) +
                                            " -colorspace gray -threshold 60% -format '%[fx:mean*w*h]' info:");
    return out.empty() ? -1 : (int)std::stod(out);
}

} // namespace

TEST(FontPanelX, ShowFontsFromTheConsoleThenThePatcherWindowFollows) {
    KEL_NEEDS_DISPLAY("FontPanelX.ShowFontsFromTheConsoleThenThePatcherWindowFollows");
    int mono = family_row("DejaVu Sans Mono"), serif = family_row("DejaVu Serif");
    ASSERT_GE(mono, 0) << "the DejaVu fonts are installed";
    ASSERT_GE(serif, 0);
    kelapptest::WindowedRun kel("fontpanel");
    const std::string file = kel.dir + "/fonts.kelpat", rows = kel.dir + "/rows.txt";
    std::ofstream(file) << kPatcher;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string patcher = kel.window("fonts");
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(patcher.empty()) << slurp(kel.log);
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    ASSERT_TRUE(kelapptest::wait_for([&] { return kelapptest::console_rows_with(rows, "bang", "fonts") > 0; }))
        << slurp(rows);

    // The console in front; its Edit menu's last item, Show Fonts.
    kelapptest::Geometry cg = kelapptest::geometry(console);
    click(cg.x + cg.w / 2, cg.y + cg.h - 40);
    std::string before = kel.dir + "/console-before.png";
    run({"import", "-window", console, before});
    int edit = kelapptest::bar_title_x(console, 2);
    ASSERT_GT(edit, 0);
    click(edit, cg.y + 12);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    run({"xdotool", "key", "--delay", "150", "Up", "Return"});
    std::string fonts = kel.window("Fonts", 8000);
    ASSERT_FALSE(fonts.empty()) << "Show Fonts opens Kel's font panel\n" << slurp(kel.log);
    kelapptest::Geometry fg = kelapptest::geometry(fonts);

    // DejaVu Sans Mono for the console.
    click(fg.x + 60, fg.y + 18 * mono + 9);
    std::string after = kel.dir + "/console-mono.png";
    int was = light_pixels(before, 10, 40, cg.w - 20, 60);
    EXPECT_TRUE(kelapptest::wait_for([&] {
        run({"import", "-window", console, after});
        return light_pixels(after, 10, 40, cg.w - 20, 60) != was;
    }, 8000)) << "the console's rows are drawn in another font: " << after;
    fs::copy_file(after, kel.dir + "/../fontpanel-console-mono.png", fs::copy_options::overwrite_existing);

    // The patcher window active, both boxes selected: the open panel follows it.
    kelapptest::Geometry pg = kelapptest::geometry(patcher);
    ASSERT_LE(pg.x, kLeft);
    click(pg.x + 300, pg.y + 200);
    kelapptest::keys_in(patcher, "ctrl+e");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kelapptest::keys_in(patcher, "ctrl+a");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    click(fg.x + 60, fg.y + 18 * serif + 9);
    std::string saved = kelapptest::saved_matching(patcher, file, R"("fontname":"DejaVuSerif"[\s\S]*"fontname":"DejaVuSerif")");
    EXPECT_NE(saved.find("\"fontname\":\"DejaVuSerif\""), std::string::npos) << saved << slurp(kel.log);
    std::string serifpng = kel.dir + "/patcher-serif.png";
    run({"import", "-window", patcher, serifpng});
    fs::copy_file(serifpng, kel.dir + "/../fontpanel-patcher-serif.png", fs::copy_options::overwrite_existing);

    // One ctrl+Z takes back both boxes.
    kelapptest::keys_in(patcher, "ctrl+z");
    std::string undone = kelapptest::saved_matching(patcher, file, R"(^((?!DejaVuSerif)[\s\S])*"boxes"((?!DejaVuSerif)[\s\S])*$)");
    EXPECT_EQ(undone.find("DejaVuSerif"), std::string::npos) << undone;
    EXPECT_NE(undone.find("\"boxes\""), std::string::npos) << undone;

    // The console's font is kept at quit.
    kelapptest::keys_in(console, "ctrl+q");
    EXPECT_GE(kel.wait_exit(15000), 0) << slurp(kel.log);
    std::string prefs;
    for (auto& e : fs::recursive_directory_iterator(kel.dir))
        if (e.path().filename() == "kelpreferences.kelpref") prefs = slurp(e.path().string());
    EXPECT_NE(prefs.find("\"kelwindow_fontname\" : \"DejaVu Sans Mono\""), std::string::npos) << prefs;
}
