// The reference pages Kel ships, as a person reaches them in kel's windows: started with no
// file, Help ▸ Reference lists the classes and a class chosen from the list shows its page
// (its messages and attributes below the digest); a selected box's reference shows its
// class's page, and the page's toolbar searches it and reaches the window's commands. No
// console error meanwhile. Screenshots are kept (KEL_TEST_SHOTS).
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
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

void click(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.25", "click", "1", "sleep", "0.3"});
}
std::string title_of(const std::string& wid) { return kelapptest::output_of("xdotool getwindowname " + wid + " 2>/dev/null"); }

// The console's error and bug rows (kinds 1 and 3).
std::string errors(const std::string& rows) {
    std::string out;
    for (auto& r : kelapptest::console_rows(rows))
        if (r.size() > 2 && (r[0] == "1" || r[0] == "3")) out += r[1] + ": " + r[2] + "\n";
    return out;
}
// Light text rows of a dark window's picture between y0 and y1: rows holding light pixels.
int text_rows(const std::string& png, int w, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y += 4)
        if (kelapptest::pixels_where(png, 0, y, w, 4, [](const kelapptest::Rgb& c) { return c.r > 150 && c.g > 150; }) > 3)
            ++n;
    return n;
}

// Waits until the reference window's list shows more than `least` rows of text, then keeps
// its picture as `name`; false when it never does.
bool shows_rows(const kelapptest::WindowedRun& kel, const std::string& ref, int least, const std::string& name) {
    kelapptest::Geometry g = kelapptest::geometry(ref);
    std::string png = kel.dir + "/" + name;
    bool shown = wait_for([&] {
        run({"import", "-window", ref, png});
        return text_rows(png, g.w, 60 + kToolbar, g.h - 130) > least;
    }, 8000);
    kelapptest::keep_shot(png, name);
    return shown;
}

} // namespace

TEST(RefPageX, HelpReferenceListsTheClassesAndTheChosenOneShowsItsPage) {
    KEL_NEEDS_DISPLAY("RefPageX.HelpReferenceListsTheClassesAndTheChosenOneShowsItsPage");
    kelapptest::WindowedRun kel("refpage-index");
    std::string rows = kel.dir + "/rows.txt", menus = kel.dir + "/menus.txt";
    kel.start({}, "KEL_TEST_CONSOLE_ROWS=" + rows + "\nKEL_TEST_MENU_ROWS=" + menus);
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    std::string ref;
    for (int attempt = 0; attempt < 3 && ref.empty(); ++attempt) {
        ASSERT_TRUE(kelapptest::choose_menu_item(console, "Help", "Reference", menus)) << slurp(menus);
        ref = kel.window("Reference", 6000);
    }
    ASSERT_FALSE(ref.empty()) << "no reference window\n" << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(ref);
    // The list of classes below the header: many rows of names.
    ASSERT_TRUE(shows_rows(kel, ref, 20, "refpage-index.png"));

    // The first class of the list (under the "Kel" heading) chosen with a click.
    std::string chosen;
    ASSERT_TRUE(wait_for([&] {
        click(g.x + 60, g.y + kToolbar + 33 + 22 + 20 + 10);
        std::string t = title_of(ref);
        if (t.size() > 10 && t.compare(t.size() - 10, 10, " reference") == 0) chosen = t;
        return !chosen.empty();
    }, 10000)) << title_of(ref);
    // Its page: the class's categories (Inlets, Outlets, Messages) with their entries.
    ASSERT_TRUE(shows_rows(kel, ref, 10, "refpage-chosen.png"));
    EXPECT_EQ(errors(rows), "") << chosen;
    EXPECT_EQ(kel.wait_exit(100), -1) << slurp(kel.log);
}

// A patcher of one object box holding `text`, unlocked; the box selected and Help ▸ Open
// CLASS Reference chosen. The reference window's id, or "" (with the reason in `why`).
std::string open_box_reference(kelapptest::WindowedRun& kel, const std::string& text, const std::string& cls,
                               const std::string& rows, std::string& why) {
    std::string file = kel.dir + "/box.kelpat", menus = kel.dir + "/menus.txt";
    std::ofstream(file) << R"({"patcher":{"rect":[100,80,500,300],"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":")" << text << R"(","id":"obj-1","patching_rect":[40,40,80,22]}}],"lines":[]}})";
    int top = 0;
    std::string wid = kelapptest::start_unlocked(kel, file, 100, 80, 40, 40, 80, 22, 200, 150, top,
                                                 "KEL_TEST_CONSOLE_ROWS=" + rows + "\nKEL_TEST_MENU_ROWS=" + menus);
    if (wid.empty()) {
        why = slurp(kel.log);
        return "";
    }
    kelapptest::Geometry g = kelapptest::geometry(wid);
    std::string ref;
    for (int attempt = 0; attempt < 3 && ref.empty(); ++attempt) {
        // Again: a click on the empty canvas first, or the click on the box selected before
        // would start typing into it.
        if (attempt) click(g.x + 300, g.y + top + 180);
        click(g.x + 45, g.y + top + 51);   // the box's edge: selected
        if (!kelapptest::choose_menu_item(wid, "Help", "Open " + cls + " Reference", menus)) continue;
        ref = kel.window(cls + " reference", 6000);
    }
    if (ref.empty()) why = slurp(menus) + slurp(kel.log);
    return ref;
}

// A selected box's page, in a window of its own whose toolbar a person uses: typing in its
// search field filters the list, back and forward are disabled with no page before or after,
// a shorter window keeps the details at its bottom, the reference button opens the page
// again in a second window, and both close with ctrl+W while kel goes on.
TEST(RefPageX, ASelectedBoxsReferenceShowsItsClassPage) {
    KEL_NEEDS_DISPLAY("RefPageX.ASelectedBoxsReferenceShowsItsClassPage");
    kelapptest::WindowedRun kel("refpage-box");
    std::string rows = kel.dir + "/rows.txt", why;
    std::string ref = open_box_reference(kel, "gate", "gate", rows, why);
    ASSERT_FALSE(ref.empty()) << why;
    // The header holds the digest from the table; below it the page's entries.
    ASSERT_TRUE(shows_rows(kel, ref, 10, "refpage-gate.png"));

    // The page's toolbar: back, forward, help, reference and a search field.
    kelapptest::Geometry rg = kelapptest::geometry(ref);
    std::string png = kel.dir + "/ref.png";
    // The page's rows of text in the list, below the toolbar and the header line.
    auto rows_shown = [&] {
        run({"import", "-window", ref, png});
        return text_rows(png, rg.w, 60 + kToolbar, rg.h - 130);
    };
    int all = 0;
    ASSERT_TRUE(wait_for([&] { return (all = rows_shown()) > 8; }, 8000)) << all;
    kelapptest::keep_shot(png, "refpage-toolbar.png");

    // The toolbar's search field filters the list as the person types: only the messages
    // whose description holds the word stay.
    click(rg.x + 175, rg.y + 40);
    run({"xdotool", "type", "--delay", "60", "Arguments"});
    int filtered = all;
    EXPECT_TRUE(wait_for([&] { return (filtered = rows_shown()) > 0 && filtered < all - 3; }, 8000))
        << "rows before " << all << ", after typing " << filtered << "\n" << slurp(rows);
    kelapptest::keep_shot(png, "refpage-filtered.png");

    // Back with no page before it does nothing; the reference button opens the page of the
    // object shown in a window of its own.
    auto windows = [&] {
        std::string ids = kelapptest::output_of("xdotool search --all --onlyvisible --pid " + std::to_string(kel.pid) +
                                                " --name '^gate reference$' 2>/dev/null");
        if (!ids.empty() && ids.back() != '\n') ids += '\n';
        return (long)std::count(ids.begin(), ids.end(), '\n');
    };
    // Back and forward drawn disabled (no page before or after), the reference button enabled.
    auto bright = [&](int x) {
        return kelapptest::pixels_where(png, x, 30, 20, 20, [](const kelapptest::Rgb& c) { return c.r > 175; });
    };
    EXPECT_EQ(bright(8), 0) << png;
    EXPECT_EQ(bright(38), 0) << png;
    EXPECT_GT(bright(100), 0) << png;
    click(rg.x + 16, rg.y + 40);
    EXPECT_EQ(windows(), 1);
    // The window made shorter: the details (the description under the link) follow its bottom edge.
    run({"xdotool", "windowsize", ref, std::to_string(rg.w), "450"});
    auto light = [](const kelapptest::Rgb& c) { return c.r > 150 && c.g > 150 && c.b > 150; };
    EXPECT_TRUE(wait_for([&] {
        kelapptest::Geometry now = kelapptest::geometry(ref);
        run({"import", "-window", ref, png});
        return now.h < rg.h && kelapptest::pixels_where(png, 5, now.h - 90, 120, 16, light) > 30;
    }, 8000)) << png;
    kelapptest::keep_shot(png, "refpage-shorter.png");
    click(rg.x + 110, rg.y + 40);
    EXPECT_TRUE(wait_for([&] { return windows() == 2; }, 8000)) << windows();
    // Both closed with ctrl+W, as a person closes them: kel goes on.
    for (int i = 0; i < 2; i++) {
        std::string w = kel.find("gate reference");
        if (!w.empty()) kelapptest::keys_in(w, "ctrl+w");
        wait_for([&] { return windows() == 1 - i; }, 5000);
    }
    EXPECT_EQ(windows(), 0);
    EXPECT_EQ(errors(rows), "");
    EXPECT_EQ(kel.wait_exit(100), -1) << slurp(kel.log);
}

// A box of `text` selected in a kel of its own, Help ▸ Open CLS Reference: the "CLS
// reference" window shows more than `least` rows of entries below the digest (kept as
// `shot`), with no console error, and kel keeps running.
void box_reference_shows_page(const char* text, const char* cls, int least, const char* shot) {
    kelapptest::WindowedRun kel(std::string("refpage-") + cls);
    std::string rows = kel.dir + "/rows.txt", why;
    std::string ref = open_box_reference(kel, text, cls, rows, why);
    ASSERT_FALSE(ref.empty()) << text << "\n" << why;
    EXPECT_TRUE(shows_rows(kel, ref, least, shot)) << text;
    EXPECT_EQ(errors(rows), "") << text;
    EXPECT_EQ(kel.wait_exit(100), -1) << text << "\n" << slurp(kel.log);
}

// Pages whose digest is new and whose message lists no longer hold numbered inlets'
// selectors: an accumulator and an expression. Each shows its entries below the digest.
TEST(RefPageX, PagesOfAnAccumulatorAndAnExpressionShowTheirEntries) {
    KEL_NEEDS_DISPLAY("RefPageX.PagesOfAnAccumulatorAndAnExpressionShowTheirEntries");
    box_reference_shows_page("accum", "accum", 10, "refpage-accum.png");
    box_reference_shows_page("expr $i1 + $f2", "expr", 10, "refpage-expr.png");
}

// An alias's box ("t" for trigger) holds an object of the class it names: Help names that
// class ("Open trigger Reference") and opens its page, as for a box of the class's own name.
TEST(RefPageX, AnAliasBoxsReferenceShowsThePageOfTheClassItNames) {
    KEL_NEEDS_DISPLAY("RefPageX.AnAliasBoxsReferenceShowsThePageOfTheClassItNames");
    box_reference_shows_page("t b i", "trigger", 4, "refpage-alias-t.png");
    box_reference_shows_page("v shared", "value", 4, "refpage-alias-v.png");
}
