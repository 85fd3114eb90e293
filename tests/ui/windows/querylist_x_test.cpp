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
