// Help ▸ Reference in kel's window, as a person uses it: with a box selected the item
// opens the reference window of the box's class in a window of its own, titled for it,
// its header giving the class's digest; the reference window's own menu items and keys (select
// all, Reference with nothing selected, locking, closing) leave kel running.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The reference window's toolbar above its page.
constexpr int kToolbar = 34;

const char* kPatcher = R"({"patcher":{"rect":[100,80,500,300],"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"print","id":"obj-1","numinlets":1,"numoutlets":0,"patching_rect":[40,40,80,22]}}],"lines":[]}})";

void click(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.25", "click", "1", "sleep", "0.3"});
}

} // namespace

TEST(ReferenceX, HelpReferenceOpensTheReferenceWindowOfTheSelectedBox) {
    KEL_NEEDS_DISPLAY("ReferenceX.HelpReferenceOpensTheReferenceWindowOfTheSelectedBox");
    kelapptest::WindowedRun kel("referencex");
    std::string file = kel.dir + "/refs.kelpat", png = kel.dir + "/reference.png";
    std::ofstream(file) << kPatcher;
    int top = 0;
    std::string wid = kelapptest::start_unlocked(kel, file, 100, 80, 40, 40, 80, 22, 200, 150, top);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    // The box selected with a click on its edge, then Help ▸ Reference from the menu bar.
    click(g.x + 45, g.y + top + 51);
    int help = kelapptest::bar_title_x(wid, 8);   // Kel File Edit Arrange Options Debug Extras Window Help
    ASSERT_GT(help, 0);
    // A busy machine may open the menu late: the person looks again and chooses again.
    std::string ref;
    for (int attempt = 0; attempt < 3 && ref.empty(); attempt++) {
        click(help, g.y + 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(500 + 500 * attempt));
        click(help + 30, g.y + 10 + 69);
        ref = kel.window("print reference", 5000);
        if (ref.empty()) run({"xdotool", "key", "Escape"});
    }
    ASSERT_FALSE(ref.empty()) << "no reference window\n" << slurp(kel.log);
    // Its header gives the class's digest: light text on the window's dark background.
    auto light = [](const kelapptest::Rgb& c) { return c.r > 150 && c.g > 150 && c.b > 150; };
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", ref, png});
        return kelapptest::pixels_where(png, 5, 24, 200, 14, light) > 20;
    }, 8000)) << png;

    // The reference window's own keys: select all, Reference with nothing selected, lock.
    for (const char* keys : {"ctrl+a", "ctrl+shift+r", "ctrl+e", "ctrl+e", "Escape"}) {
        kelapptest::keys_in(ref, keys);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(kel.wait_exit(50), -1) << keys << " ended kel\n" << slurp(kel.log);
    }
    // Each of its menus opened and closed again.
    kelapptest::Geometry rg = kelapptest::geometry(ref);
    for (int i = 0; i < 4; i++) {
        int x = kelapptest::bar_title_x(ref, i);
        if (x < 0) break;
        click(x, rg.y + 10);
        run({"xdotool", "key", "Escape"});
        ASSERT_EQ(kel.wait_exit(50), -1) << "menu " << i << " ended kel\n" << slurp(kel.log);
    }
    kelapptest::keys_in(ref, "ctrl+w");
    EXPECT_TRUE(wait_for([&] { return kel.find("print reference").empty(); }, 5000)) << "closed by ctrl+W";
    EXPECT_EQ(kel.wait_exit(300), -1) << slurp(kel.log);
    EXPECT_FALSE(kel.find("refs").empty()) << "the patcher's window stays";
}

// The Help menu's Reference item says what it opens: plain with nothing selected, naming the
// box once one is selected; chosen under that name, it opens that box's reference window.
TEST(ReferenceX, TheReferenceItemNamesTheSelectedBox) {
    KEL_NEEDS_DISPLAY("ReferenceX.TheReferenceItemNamesTheSelectedBox");
    kelapptest::WindowedRun kel("referenceitem");
    std::string file = kel.dir + "/named.kelpat", menus = kel.dir + "/menus.txt", png = kel.dir + "/../reference-item.png";
    std::ofstream(file) << kPatcher;
    int top = 0;
    std::string wid = kelapptest::start_unlocked(kel, file, 100, 80, 40, 40, 80, 22, 200, 150, top, "KEL_TEST_MENU_ROWS=" + menus);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    int help = kelapptest::bar_title_x(wid, 8);
    ASSERT_GT(help, 0);
    // The Help menu's rows as kel wrote them the last time it opened.
    auto help_rows = [&] {
        std::string all = slurp(menus);
        size_t at = all.rfind("menu\tHelp\n");
        return at == std::string::npos ? std::string() : all.substr(at);
    };
    auto open_help = [&](const std::string& wanted) {
        return wait_for([&] {
            click(help, g.y + 10);
            bool seen = wait_for([&] { return help_rows().find(wanted) != std::string::npos; }, 2000);
            if (!seen) run({"xdotool", "key", "Escape"});
            return seen;
        }, 10000);
    };
    ASSERT_TRUE(open_help("\titem\t")) << slurp(menus);
    EXPECT_NE(help_rows().find("\tReference\n"), std::string::npos) << help_rows();
    EXPECT_EQ(help_rows().find("Open print Reference"), std::string::npos) << help_rows();
    run({"xdotool", "key", "Escape"});

    click(g.x + 45, g.y + top + 51);
    ASSERT_TRUE(open_help("row\t0\titem\t1\t0\tOpen print Reference\n")) << help_rows();
    run({"import", "-window", "root", png});
    run({"xdotool", "key", "Escape"});
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Help", "Open print Reference", menus)) << slurp(menus);
    EXPECT_FALSE(kel.window("print reference", 8000).empty()) << slurp(kel.log);
    EXPECT_EQ(kel.wait_exit(100), -1) << slurp(kel.log);
}

// Started with no file, as a person starts it: a "print hello" box typed into a new patcher
// and selected opens its page from Help ▸ Open print Reference (nothing selected on it). The
// item names the box only while it is selected. In the side bar's inspector, with the
// attribute Float Precision chosen, the toolbar's Attribute Reference opens the print page at
// that attribute: its row selected and its description below the list.
TEST(ReferenceX, ABoxsReferenceFromHelpAndItsAttributeReferenceFromTheInspector) {
    KEL_NEEDS_DISPLAY("ReferenceX.ABoxsReferenceFromHelpAndItsAttributeReferenceFromTheInspector");
    kelapptest::WindowedRun kel("attrref");
    std::string menus = kel.dir + "/menus.txt";
    std::string wid = kel.start_untitled("KEL_TEST_MENU_ROWS=" + menus);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    const int left = 34, top = 58, cx = 60, cy = 60;
    std::string png = kel.dir + "/new.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::showsGrid(png, left + 20, top + 20, 200, 150);
    })) << "no grid on the new canvas: " << png;
    kelapptest::double_click_canvas(wid, top, left, cx, cy);
    run({"xdotool", "type", "--delay", "80", "print hello"});
    run({"xdotool", "key", "--delay", "80", "Return"});
    kelapptest::Geometry g = kelapptest::geometry(wid);
    // Selected with a click on it after a click on the empty canvas.
    click(g.x + left + 300, g.y + top + 250);
    click(g.x + left + cx + 30, g.y + top + cy + 10);
    run({"import", "-window", "root", png});
    kelapptest::keep_shot(png, "attrref-box.png");

    std::string ref;
    for (int attempt = 0; attempt < 3 && ref.empty(); ++attempt) {
        if (!kelapptest::choose_menu_item(wid, "Help", "Open print Reference", menus)) continue;
        ref = kel.window("print reference", 6000);
    }
    ASSERT_FALSE(ref.empty()) << slurp(menus) << slurp(kel.log);
    // The print page, its list with no row selected.
    std::string rpng = kel.dir + "/help-ref.png";
    auto light_text = [](const kelapptest::Rgb& c) { return c.r > 150 && c.g > 150 && c.b > 150; };
    kelapptest::Geometry hg{};
    EXPECT_TRUE(wait_for([&] {
        hg = kelapptest::geometry(ref);
        run({"import", "-window", ref, rpng});
        return kelapptest::pixels_where(rpng, 0, 60, hg.w, 300, light_text) > 300;
    }, 8000)) << rpng;
    kelapptest::keep_shot(rpng, "attrref-help.png");
    EXPECT_EQ(kelapptest::pixels_where(rpng, 0, 40, hg.w, hg.h - 170,
                                       [](const kelapptest::Rgb& c) { return c.b > c.r + 60 && c.b > 150; }),
              0)
        << rpng;
    kelapptest::keys_in(ref, "ctrl+w");
    ASSERT_TRUE(wait_for([&] { return kel.find("print reference").empty(); }, 5000));
    // Deselected, the item no longer names the box; selected again, it does.
    for (bool selected : {false, true}) {
        if (selected) click(g.x + left + cx + 30, g.y + top + cy + 10);
        else click(g.x + left + 300, g.y + top + 250);
        auto items = kelapptest::menu_items(wid, "Help", menus);
        auto has = [&](const std::string& label) {
            for (auto& [text, on] : items)
                if (text == label && on) return true;
            return false;
        };
        EXPECT_EQ(has("Open print Reference"), selected) << slurp(menus);
        EXPECT_EQ(has("Reference"), !selected) << slurp(menus);
    }

    // The inspector on the box (ctrl+I) opens in the side bar; its Basic tab, searched for
    // "precision", leaves the one row Float Precision.
    kelapptest::keys_in(wid, "ctrl+i");
    std::string ipng = kel.dir + "/inspector.png";
    auto tab_blue = [](const kelapptest::Rgb& c) { return c.b > c.r + 40 && c.b > 180; };
    ASSERT_TRUE(wait_for([&] {
        g = kelapptest::geometry(wid);
        run({"import", "-window", wid, ipng});
        return kelapptest::pixels_where(ipng, 660, 60, 280, 26, tab_blue) > 200;
    })) << ipng << slurp(kel.log);
    kelapptest::keep_shot(ipng, "attrref-inspector.png");
    click(g.x + 714, g.y + 73);
    click(g.x + 903, g.y + 39);
    run({"xdotool", "type", "--delay", "80", "precision"});
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, ipng});
        return kelapptest::pixels_where(ipng, 700, 160, 200, 300, light_text) == 0 &&
               kelapptest::pixels_where(ipng, 700, 140, 100, 20, light_text) > 20;
    })) << ipng;
    kelapptest::keep_shot(ipng, "attrref-search.png");
    // Float Precision chosen, then the toolbar's Attribute Reference (the book).
    click(g.x + 744, g.y + 150);
    click(g.x + 836, g.y + 39);
    std::string aref = kel.window("print reference", 8000);
    ASSERT_FALSE(aref.empty()) << slurp(kel.log);
    // The page at the attribute: the floatprecision row (the second under Attributes) in the
    // selection's blue, no other row so, and its name in the details below the list.
    std::string apng = kel.dir + "/attr-ref.png";
    kelapptest::Geometry rg{};
    auto blue = [](const kelapptest::Rgb& c) { return c.b > c.r + 60 && c.b > 150; };
    auto light = [](const kelapptest::Rgb& c) { return c.r > 150 && c.g > 150 && c.b > 150; };
    EXPECT_TRUE(wait_for([&] {
        rg = kelapptest::geometry(aref);
        run({"import", "-window", aref, apng});
        return kelapptest::pixels_where(apng, 0, 347 + kToolbar, rg.w, 20, blue) > 10 * rg.w;
    }, 8000)) << apng;
    kelapptest::keep_shot(apng, "attrref-attribute.png");
    EXPECT_EQ(kelapptest::pixels_where(apng, 0, 40 + kToolbar, rg.w, 300, blue), 0) << apng;
    EXPECT_EQ(kelapptest::pixels_where(apng, 0, 372 + kToolbar, rg.w, rg.h - 372 - kToolbar - 130, blue), 0) << apng;
    EXPECT_GT(kelapptest::pixels_where(apng, 5, rg.h - 110, 120, 16, light), 30) << "the details " << apng;
    EXPECT_EQ(kel.wait_exit(100), -1) << slurp(kel.log);
}
