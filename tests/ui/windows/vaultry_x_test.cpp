// A vaultry in kel's window, used as a person would with xdotool in a locked patcher file:
// numbers typed into two number boxes reach two pattr clients, clicks on "store 1" and
// "store 2" keep them, a click on "1.5" blends the two slots into the clients, which
// print, and the vaultry echoes the recall. The screenshot shows the boxes; ctrl+S writes
// them back.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,480,320],"boxes":[
{"box":{"kelclass":"number","id":"obj-1","patching_rect":[40,30,60,22]}},
{"box":{"kelclass":"number","id":"obj-2","patching_rect":[160,30,60,22]}},
{"box":{"kelclass":"newobj","text":"pattr a","id":"obj-3","patching_rect":[40,80,60,22]}},
{"box":{"kelclass":"newobj","text":"pattr b","id":"obj-4","patching_rect":[160,80,60,22]}},
{"box":{"kelclass":"newobj","text":"print a","id":"obj-5","patching_rect":[40,250,60,22]}},
{"box":{"kelclass":"newobj","text":"print b","id":"obj-6","patching_rect":[160,250,60,22]}},
{"box":{"kelclass":"message","text":"store 1","id":"obj-7","patching_rect":[40,140,60,22]}},
{"box":{"kelclass":"message","text":"store 2","id":"obj-8","patching_rect":[160,140,60,22]}},
{"box":{"kelclass":"message","text":"1.5","id":"obj-9","patching_rect":[280,140,60,22]}},
{"box":{"kelclass":"newobj","text":"vaultry song","id":"obj-10","patching_rect":[40,200,100,22]}},
{"box":{"kelclass":"newobj","text":"print v","id":"obj-11","patching_rect":[280,250,60,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-3",0]}},
{"patchline":{"source":["obj-2",0],"destination":["obj-4",0]}},
{"patchline":{"source":["obj-3",0],"destination":["obj-5",0]}},
{"patchline":{"source":["obj-4",0],"destination":["obj-6",0]}},
{"patchline":{"source":["obj-7",0],"destination":["obj-10",0]}},
{"patchline":{"source":["obj-8",0],"destination":["obj-10",0]}},
{"patchline":{"source":["obj-9",0],"destination":["obj-10",0]}},
{"patchline":{"source":["obj-10",0],"destination":["obj-11",0]}}]}})";
constexpr int kLeft = 100, kTop = 80;

std::string at(int v) { return std::to_string(v); }

using xdisplay::xdo;
void click(int x, int y) { xdo({"mousemove", at(kLeft + x), at(kTop + y), "sleep", "0.2", "click", "1", "sleep", "0.2"}); }
void type_into(int x, int y, const char* digits) {
    click(x, y);
    xdo({"type", "--delay", "80", digits});
    xdo({"key", "Return", "sleep", "0.2"});
}

std::vector<std::string> printed(const std::string& rows) {
    std::vector<std::string> out;
    for (const auto& r : kelapptest::console_rows(rows))
        if (r.size() > 2 && (r[1] == "a" || r[1] == "b" || r[1] == "v")) out.push_back(r[1] + ": " + r[2]);
    return out;
}

} // namespace

TEST(VaultryX, TypedValuesAreStoredByClicksAndAClickBlendsTwoSlots) {
    KEL_NEEDS_DISPLAY("VaultryX.TypedValuesAreStoredByClicksAndAClickBlendsTwoSlots");
    kelapptest::WindowedRun kel("vaultry");
    std::string file = kel.dir + "/song.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/song.png";
    std::ofstream(file) << kPatcher;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("song");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    ASSERT_EQ(g.x, kLeft);
    const int top = kTop - g.y;
    // The vaultry's box is drawn as an object box: its text shows on the light canvas.
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::dark_pixels(png, 42, top + 202, 96, 18) > 20;
    }, 10000)) << png << slurp(kel.log);
    fs::copy_file(png, kel.dir + "/../vaultry-drawn.png", fs::copy_options::overwrite_existing);

    type_into(70, 41, "10");
    type_into(190, 41, "20");
    click(70, 151);
    type_into(70, 41, "30");
    type_into(190, 41, "40");
    click(190, 151);
    ASSERT_TRUE(wait_for([&] { return printed(rows).size() == 4; }, 5000)) << slurp(rows);
    EXPECT_EQ(printed(rows), (std::vector<std::string>{"a: 10", "b: 20", "a: 30", "b: 40"}));
    click(310, 151);
    ASSERT_TRUE(wait_for([&] { return printed(rows).size() == 7; }, 5000)) << slurp(rows);
    std::vector<std::string> all = printed(rows);
    std::vector<std::string> blend(all.begin() + 4, all.end());
    std::sort(blend.begin(), blend.end());
    EXPECT_EQ(blend, (std::vector<std::string>{"a: 20.000000", "b: 30.000000", "v: recall 1.5"})) << slurp(rows);
    EXPECT_EQ(kel.wait_exit(0), -1) << "kel ended";

    // ctrl+S writes the boxes back (the saved text is read without its spaces), each client
    // and the vaultry with the scripting name it took.
    std::string saved = kelapptest::saved_matching(wid, file, R"("text":"vaultrysong")");
    for (const char* key : {R"("varname":"a","text":"pattra")", R"("varname":"b","text":"pattrb")",
                            R"("varname":"song","text":"vaultrysong")", R"("text":"store1")"})
        EXPECT_NE(saved.find(key), std::string::npos) << key << "\n" << saved;
}
