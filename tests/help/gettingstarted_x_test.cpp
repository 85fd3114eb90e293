// The lessons Kel ships, as a person meets them: kel started with no file, Help ▸ Getting
// Started opens the first lesson ("First Box and Cord") with its player in the drawer; the
// next button walks it to its last step, whose page links to the next lesson; a click on
// that link opens "Messages and Numbers"; ctrl+W closes both working copies without asking,
// and the console holds no error.
#include "tests/app/windowed_kel.h"
#include "tests/help/lesson_x.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <utility>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

void click(int x, int y) { run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.25", "click", "1"}); }
bool lit(const kelapptest::Rgb& c) { return c.r > 190 && c.g > 190 && c.b > 190; }
// The green of the pages' "Next lesson" link.
bool link_green(const kelapptest::Rgb& c) { return kelapptest::near_rgb(c, 46, 139, 87, 14); }

// The errors the console shows, one a line.
std::string errors(const std::string& rows) {
    std::string out;
    for (const auto& r : kelapptest::console_rows(rows))
        if (r.size() > 2 && (r[0] == "1" || r[0] == "3")) out += r[1] + ": " + r[2] + "\n";
    return out;
}

// The middle of the green link in the rectangle of the screenshot, or false.
bool find_link(const std::string& png, const kelapptest::Geometry& g, int& x, int& y) {
    juce::Image img = juce::ImageFileFormat::loadFrom(juce::File(png));
    if (!img.isValid()) return false;
    long sx = 0, sy = 0, n = 0;
    for (int py = g.y; py < g.y + g.h; py += 2)
        for (int px = g.x + g.w / 2; px < g.x + g.w; px += 2) {
            juce::Colour c = img.getPixelAt(px, py);
            if (link_green({c.getRed(), c.getGreen(), c.getBlue()})) sx += px, sy += py, ++n;
        }
    if (n < 100) return false;
    x = (int)(sx / n), y = (int)(sy / n);
    return true;
}

} // namespace

TEST(GettingStartedX, HelpOpensTheFirstLessonWhoseLastPageLinksToTheNext) {
    KEL_NEEDS_DISPLAY("GettingStartedX.HelpOpensTheFirstLessonWhoseLastPageLinksToTheNext");
    kelapptest::WindowedRun kel("gettingstarted");
    const std::string menus = kel.dir + "/menus.tsv", rows = kel.dir + "/rows.tsv";
    kel.start({}, "KEL_TEST_MENU_ROWS=" + menus + "\nKEL_TEST_CONSOLE_ROWS=" + rows);
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    ASSERT_TRUE(kelapptest::choose_menu_item(console, "Help", "Getting Started", menus)) << slurp(menus);
    std::string first = kel.window("lesson First Box and Cord");
    ASSERT_FALSE(first.empty()) << "Getting Started opens the first lesson's working copy: " << slurp(kel.log);

    const std::string start = kel.dir + "/start.png";
    int nextX = -1, nextY = -1;
    ASSERT_TRUE(lessontest::find_next_button(first, start, nextX, nextY, 12000)) << "the player shows its next button: " << start;
    kelapptest::keep_shot(start, "gettingstarted_first.png");
    kelapptest::Geometry g = kelapptest::geometry(first);
    // The drawer's page is the lesson's introduction: light text on the page's dark grey.
    EXPECT_GT(kelapptest::pixels_where(start, nextX - 300, g.y + 80, 300, 200, lit), 150) << "the introduction shows: " << start;
    int lx = -1, ly = -1;
    EXPECT_FALSE(find_link(start, g, lx, ly)) << "only the last step's page links to the next lesson: " << start;

    // The first click starts the lesson at step 1; two more reach the last step, step 3.
    for (int i = 0; i < 3; ++i) {
        click(nextX, nextY);
        run({"xdotool", "sleep", "0.6"});
    }
    const std::string last = kel.dir + "/last.png";
    int linkX = -1, linkY = -1;
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", last});
        return !lit(kelapptest::mean_rgb(last, nextX - 1, nextY - 1, 3, 3)) && find_link(last, kelapptest::geometry(first), linkX, linkY);
    }, 10000)) << "on the last step the next button goes dim and the page shows the link to the next lesson: " << last;
    kelapptest::keep_shot(last, "gettingstarted_laststep.png");
    ASSERT_GT(linkX, 0);

    click(linkX, linkY);
    std::string second = kel.window("lesson Messages and Numbers");
    ASSERT_FALSE(second.empty()) << "the link opens the next lesson: " << slurp(kel.log);
    const std::string next = kel.dir + "/next.png";
    int x2 = -1, y2 = -1;
    EXPECT_TRUE(lessontest::find_next_button(second, next, x2, y2, 12000)) << next;
    kelapptest::keep_shot(next, "gettingstarted_second.png");

    // Both working copies close at ctrl+W without a question: the person changed nothing.
    for (const std::string& wid : {second, first}) {
        kelapptest::Geometry w = kelapptest::geometry(wid);
        click(w.x + 150, w.y + 200);
        kelapptest::keys_in(wid, "ctrl+w");
    }
    EXPECT_TRUE(wait_for([&] { return kel.find("lesson .*").empty(); }, 8000)) << slurp(kel.log);
    EXPECT_EQ(slurp(kel.log).find("Save changes"), std::string::npos) << slurp(kel.log);
    EXPECT_EQ(kel.wait_exit(500), -1) << "kel runs on: " << slurp(kel.log);
    EXPECT_EQ(errors(rows), "") << slurp(rows);
}

// Every lesson Kel ships opens from its file: its working copy comes, named after its
// title, its player shows, and the console (ctrl+M over the copy) holds no error: each box
// of its start patcher was made and its first page found.
TEST(GettingStartedX, EveryShippedLessonOpensWithoutAnError) {
    KEL_NEEDS_DISPLAY("GettingStartedX.EveryShippedLessonOpensWithoutAnError");
    const std::string shipped = std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/resources/lessons/";
    const std::pair<const char*, const char*> lessons[] = {
        {"kel_lesson1_firstbox.kellesson", "First Box and Cord"},
        {"kel_lesson2_messages.kellesson", "Messages and Numbers"},
        {"kel_lesson3_order.kellesson", "Order of Events"},
        {"kel_lesson4_lists.kellesson", "Lists"},
        {"kel_lesson5_saving.kellesson", "Saving and Opening"},
    };
    for (const auto& [file, title] : lessons) {
        kelapptest::WindowedRun kel("shippedlesson");
        const std::string rows = kel.dir + "/rows.tsv";
        kel.start({shipped + file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
        std::string wid = kel.window(std::string("lesson ") + title);
        ASSERT_FALSE(wid.empty()) << file << ": " << slurp(kel.log);
        const std::string png = kel.dir + "/shown.png";
        int x = -1, y = -1;
        EXPECT_TRUE(lessontest::find_next_button(wid, png, x, y, 12000)) << file << ": " << png;
        kelapptest::keep_shot(png, std::string("shipped_") + file + ".png");
        kelapptest::keys_in(wid, "ctrl+m");
        EXPECT_FALSE(kel.window("Kel Console").empty()) << file << ": " << slurp(kel.log);
        // The console writes its rows once it holds any: no file, no row and so no error.
        run({"xdotool", "sleep", "0.8"});
        EXPECT_EQ(errors(rows), "") << file << ": " << slurp(rows);
    }
}
