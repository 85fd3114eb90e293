// File ▸ Save As Template... in kel's window, driven with xdotool: the pop-up opens over the
// canvas's top right, a name typed into its field and Save write the template to the user's
// Templates folder, which New From Template then lists; with Make Default checked the name is
// kept as the default template. A click outside closes the pop-up and saves nothing.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using kelapptest::Rgb;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The canvas sits on the patcher's rectangle; its editing background is orange.
constexpr int kLeft = 60, kTop = 80, kWidth = 480, kHeight = 320;
const char* kPatcher = R"({"patcher":{"rect":[60,80,480,320],"locked":1,"toolbarvisible":0,
"editing_bgcolor":[0.95,0.55,0.15,1.0],"boxes":[
{"box":{"kelclass":"newobj","text":"print","id":"obj-1","patching_rect":[40,40,80,22]}}],"lines":[]}})";

// The pop-up's parts on screen: it stands 10 in from the canvas's top right, 260 wide, with
// a border of 1 (its name field at 10, 28, its check box at 10, 60, Save at 180, 80).
constexpr int kPopX = kLeft + kWidth - 270 + 1, kPopY = kTop + 10 + 1;

bool white(const Rgb& c) { return c.r > 245 && c.g > 245 && c.b > 245; }
bool orange(const Rgb& c) { return c.r > 220 && c.g > 115 && c.g < 165 && c.b < 70; }
bool dark(const Rgb& c) { return c.r < 90 && c.g < 90 && c.b < 90; }

// With KEL_TEST_SHOTS naming a folder, the screenshot is kept there to be looked at.
void keep(const std::string& png, const char* name) {
    std::error_code e;
    if (const char* dir = std::getenv("KEL_TEST_SHOTS")) fs::copy_file(png, fs::path(dir) / name, fs::copy_options::overwrite_existing, e);
}

void click_at(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "1", "sleep", "0.2"});
}

// A click on the screen point, then the text typed. Without a window manager nobody gives a
// clicked window the keys, so the test first does what a window manager does on a click.
void click_and_type(int x, int y, const std::string& text) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2"});
    std::string shell = kelapptest::output_of("xdotool getmouselocation --shell");
    size_t at = shell.find("WINDOW=");
    std::string wid = at == std::string::npos ? "" : shell.substr(at + 7, shell.find('\n', at) - at - 7);
    if (!wid.empty()) run({"xdotool", "windowfocus", "--sync", wid});
    click_at(x, y);
    run({"xdotool", "type", "--delay", "40", text});
}

struct Opened {
    kelapptest::WindowedRun kel{"saveastemplate"};
    std::string menus, wid, shot;
    std::string templates() const { return kel.dir + "/xdg-DATA/kel/Templates"; }
    // kel on the patcher, the pop-up opened from the File menu and shown (its name field white).
    bool open() {
        menus = kel.dir + "/menus.txt";
        shot = kel.dir + "/shot.png";
        wid = kelapptest::open_patcher_file(kel, kel.dir + "/orange.kelpat", kPatcher, kLeft, kTop, "KEL_TEST_MENU_ROWS=" + menus);
        if (wid.empty()) {
            ADD_FAILURE() << "the patcher window did not come";
            return false;
        }
        if (!kelapptest::choose_menu_item(wid, "File", "Save As Template...", menus)) {
            ADD_FAILURE() << "no enabled Save As Template... in File: " << slurp(menus);
            return false;
        }
        return showing();
    }
    bool showing(int ms = 8000) {
        return wait_for([&] {
            run({"import", "-window", "root", shot});
            return kelapptest::pixels_where(shot, kPopX + 12, kPopY + 30, 200, 18, white) > 3000 &&
                   kelapptest::pixels_where(shot, kPopX + 10, kPopY + 85, 150, 20, dark) > 2500;
        }, ms);
    }
    bool gone(int ms = 8000) {
        return wait_for([&] {
            run({"import", "-window", "root", shot});
            return kelapptest::pixels_where(shot, kPopX + 10, kPopY + 85, 150, 20, dark) < 100;
        }, ms);
    }
};

} // namespace

TEST(SaveAsTemplateX, ANameTypedAndSaveWriteTheTemplateThatNewFromTemplateLists) {
    KEL_NEEDS_DISPLAY("SaveAsTemplateX.ANameTypedAndSaveWriteTheTemplateThatNewFromTemplateLists");
    Opened o;
    ASSERT_TRUE(o.open()) << slurp(o.kel.log);
    keep(o.shot, "saveastemplate-open.png");
    // The name typed into its field, Make Default checked, then Save.
    click_and_type(kPopX + 100, kPopY + 39, "Warm");
    click_at(kPopX + 17, kPopY + 67);
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", o.shot});
        keep(o.shot, "saveastemplate-checked.png");
        return kelapptest::pixels_where(o.shot, kPopX + 15, kPopY + 65, 4, 4, white) == 0;
    }, 4000)) << "the check box shows its mark";
    keep(o.shot, "saveastemplate-typed.png");
    click_at(kPopX + 215, kPopY + 92);
    const std::string file = o.templates() + "/Warm.kelpat";
    std::string text = kelapptest::saved_patcher(file);
    EXPECT_NE(text.find("\"editing_bgcolor\" : [ 0.95, 0.55, 0.15, 1.0 ]"), std::string::npos) << text << slurp(o.kel.log);
    EXPECT_TRUE(o.gone()) << "Save closes the pop-up";

    // New From Template lists it, and its item opens a patcher with its unlocked background.
    std::string made = kelapptest::open_first_template(o.kel, o.wid, o.kel.dir + "/menu.png");
    keep(o.kel.dir + "/menu.png", "saveastemplate-menu.png");
    ASSERT_FALSE(made.empty()) << kelapptest::output_of("xwininfo -root -tree | grep -i kel") << slurp(o.kel.log);
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", o.shot});
        return orange(kelapptest::mean_rgb(o.shot, kLeft + 200, kTop + 200, 40, 40));
    }, 8000)) << slurp(o.kel.log);
    keep(o.shot, "saveastemplate-new.png");

    // Made the default, it is the preferences' default template, kept when kel quits.
    // The new patcher is unsaved: its question is answered "Don't Save", the left button.
    kelapptest::keys_in(made, "ctrl+q");
    std::string question;
    ASSERT_TRUE(wait_for([&] { return !(question = o.kel.find("Save changes to .* before closing\\?")).empty(); }))
        << slurp(o.kel.log);
    kelapptest::Geometry d = kelapptest::geometry(question);
    click_at(d.x + d.w / 4, d.y + d.h - 25);
    EXPECT_TRUE(wait_for([&] { return o.kel.wait_exit(200) != -1; }, 20000)) << slurp(o.kel.log);
    std::string prefs = slurp(o.kel.dir + "/xdg-CONFIG/kel/kelpreferences.kelpref");
    EXPECT_NE(prefs.find("\"default_template\" : \"Warm\""), std::string::npos) << prefs;
}

TEST(SaveAsTemplateX, AClickOutsideClosesThePopupAndSavesNothing) {
    KEL_NEEDS_DISPLAY("SaveAsTemplateX.AClickOutsideClosesThePopupAndSavesNothing");
    Opened o;
    ASSERT_TRUE(o.open()) << slurp(o.kel.log);
    click_and_type(kPopX + 100, kPopY + 39, "Never");
    // A click on the canvas below the pop-up, then the menu item again opens it anew.
    click_at(kLeft + 100, kTop + 250);
    ASSERT_TRUE(o.gone()) << slurp(o.kel.log);
    keep(o.shot, "saveastemplate-closed.png");
    EXPECT_FALSE(fs::exists(o.templates() + "/Never.kelpat"));
    ASSERT_TRUE(kelapptest::choose_menu_item(o.wid, "File", "Save As Template...", o.menus));
    EXPECT_TRUE(o.showing()) << "it opens again";
    // Save with no name typed: nothing is written, and it closes.
    click_at(kPopX + 215, kPopY + 92);
    EXPECT_TRUE(o.gone());
    std::error_code ec;
    EXPECT_TRUE(!fs::exists(o.templates()) || fs::is_empty(o.templates(), ec));
}
