// A "querylist" typed into a new box, as a person makes one: the box turns into the list,
// which shows the registered classes under "objects", and the patcher saves it.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {
std::string at(int v) { return std::to_string(v); }
} // namespace

TEST(QueryListX, ATypedQuerylistListsTheRegisteredClassesAndIsSaved) {
    KEL_NEEDS_DISPLAY("QueryListX.ATypedQuerylistListsTheRegisteredClassesAndIsSaved");
    kelapptest::WindowedRun kel("querylist");
    std::string saved_path = kel.dir + "/list.kelpat";
    int top = 0, left = 0;
    std::string wid = kel.open_untitled("KEL_TEST_DIALOGS=" + saved_path, top, left);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::double_click_canvas(wid, top, left, 60, 50);
    run({"xdotool", "type", "--delay", "60", "querylist"});
    run({"xdotool", "key", "--delay", "80", "Return"});
    kelapptest::Geometry g = kelapptest::geometry(wid);
    // The list fills the box's 100 by 100 points from where the typed box stood.
    std::string png = kel.dir + "/list.png";
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::dark_pixels(png, left + 60, top + 52, 100, 22) > 60;
    }, 6000)) << "the first header shows: " << png;
    kelapptest::keep_picture(png, "querylist.png");
    if (const char* dir = std::getenv("KEL_TEST_SHOTS")) {
        std::error_code e;
        std::filesystem::copy_file(png, std::filesystem::path(dir) / "querylist.png", std::filesystem::copy_options::overwrite_existing, e);
    }
    (void)g;
    kelapptest::keys_in(wid, "ctrl+s");
    std::string saved = kelapptest::saved_patcher(saved_path);
    EXPECT_NE(saved.find("\"querylist\""), std::string::npos) << saved;
    EXPECT_EQ(saved.find("no such object"), std::string::npos);
    EXPECT_EQ(slurp(kel.log).find("querylist: no such object"), std::string::npos) << slurp(kel.log);
}

// The list's section headers under a person's clicks in a locked patcher file: "objects"
// shows its first ten rows with the next section's header after them; a click on its
// "Show More" shows every row in their place, a click on its triangle closes it (the next
// header moves up under it), a double click on its name opens it again.
TEST(QueryListX, HeaderClicksShowMoreCloseAndOpenTheSection) {
    KEL_NEEDS_DISPLAY("QueryListX.HeaderClicksShowMoreCloseAndOpenTheSection");
    kelapptest::WindowedRun kel("querylist-header");
    const std::string file = kel.dir + "/headers.kelpat";
    const char* text = R"({"patcher":{"toolbarvisible":0,"locked":1,"rect":[100,80,500,400],"boxes":[
{"box":{"kelclass":"querylist","id":"obj-1","patching_rect":[20,20,220,300]}}],"lines":[]}})";
    std::string wid = kelapptest::open_patcher_file(kel, file, text, 100, 80);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // Rows of 22 from the box's top at screen y 100; headers are light, items dark.
    const int x0 = 120;
    auto rowY = [](int r) { return 100 + 22 * r + 11; };
    const std::string png = kel.dir + "/headers.png";
    auto header_at = [&](int r) {
        run({"import", "-window", "root", png});
        return kelapptest::mean_grey(png, x0 + 30, rowY(r) - 4, 150, 8) > 0.5;
    };
    auto becomes = [&](int r, bool header) { return wait_for([&] { return header_at(r) == header; }, 4000); };
    ASSERT_TRUE(becomes(0, true)) << png;
    EXPECT_FALSE(header_at(1)) << png;
    EXPECT_TRUE(header_at(11)) << "the next section's header after ten rows " << png;
    kelapptest::keep_shot(png, "querylist-ten.png");
    auto click = [&](int x, int r, int count) {
        run({"xdotool", "mousemove", at(x), at(rowY(r)), "sleep", "0.3", "click", "--repeat", at(count), "--delay", "90", "1",
             "sleep", "0.3"});
    };
    click(x0 + 190, 0, 1);
    EXPECT_TRUE(becomes(11, false)) << "Show More: a row in the header's place " << png;
    kelapptest::keep_shot(png, "querylist-all.png");
    click(x0 + 9, 0, 1);
    EXPECT_TRUE(becomes(1, true)) << "closed: the next header under it " << png;
    kelapptest::keep_shot(png, "querylist-closed.png");
    click(x0 + 80, 0, 2);
    EXPECT_TRUE(becomes(1, false)) << "opened again " << png;
}
