// Every box class of the registry (every shipped bundle loaded) walked in kel's window by the
// "kelclasswalk" test bundle: typed into a new box through the controller with the window's
// view, shown locked and pressed as the view presses it, unlocked, resized, deleted, the
// deletion undone and redone. A menu a press opens is closed with Escape, as a person
// closes it. Every class gets its line, kel stays up, a typed interface box takes its
// class's default size, and shows something where it stands (locked or unlocked).
//
// Then, in the same window, a person types every interface class a person can put in a
// box (those with a reference page) into the canvas with the keyboard, a canvas full at a time:
// each box is seen on the screen, saved with its size, locked and clicked, unlocked and
// deleted with the rest. Screenshots in the build tree.
#include "classwalk.h"
#include "windowed_kel.h"
#include "xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

using classwalk::source_dir;
std::string num(double v) { return std::to_string((long)v); }

constexpr int kLeft = 40, kTop = 100;   // the canvas's corner on the screen

// Interface classes that show nothing until they are given what they show (a list with no
// items, a text box with no text), or that are invisible by their purpose: locked they may
// show nothing, unlocked each is outlined, to be seen and clicked.
const std::map<std::string, std::string> kEmptyUntilFilled = {
    {"calendarstream", "a stream of no dated events"},
    {"clickscreen", "an invisible click area"},
    {"comment", "a comment with no text"},
    {"lessonlevelbar", "a level with no lessons"},
    {"lessonlist", "a list of no lessons"},
    {"markup", "no text"},
    {"obc", "a class list not given its categories"},
    {"refbar", "a reference list of no entries"},
    {"results", "no search"},
    {"rovi.toolbar", "a placeholder for a toolbar"},
    {"svgcolor", "no picture"},
    {"toolbarsnapshotmenu", "a menu of no snapshots"},
};

// Of those, a box that moves itself away from where it was typed (the rovi toolbar pins
// itself to its view's corner): the walk's place of it stays empty.
const std::set<std::string> kPlacesItself = {"rovi.toolbar"};

std::string walk_file_text() {
    return R"({"patcher":{"rect":[)" + num(kLeft) + "," + num(kTop) + R"(,1200,720],"boxes":[{"box":{"kelclass":"newobj","text":")" +
           classwalk::walk_box_text() + R"(","id":"obj-1","patching_rect":[10,10,600,22]}}],"lines":[]}})";
}

classwalk::Walk read_rows(const std::string& rows) {
    classwalk::Walk w;
    for (const auto& row : kelapptest::console_rows(rows))
        if (row.size() > 2) classwalk::read_line(w, row[2]);
    return w;
}

// The pixels of a canvas rectangle of the picture that are not the canvas's own (its
// locked white, its editing grey and the grid's dots).
struct Screen : kelapptest::Picture {
    using Picture::Picture;
    int drawn(int x, int y, int rw, int rh) const {
        int n = 0;
        for (int j = kTop + y; j < kTop + y + rh && j < h; ++j)
            for (int i = kLeft + x; i < kLeft + x + rw && i < w; ++i) {
                kelapptest::Rgb c = at(i, j);
                bool grey = std::abs(c.r - c.g) < 6 && std::abs(c.g - c.b) < 6;
                bool canvas = grey && (c.r > 230 || std::abs(c.r - 188) < 6);
                if (!canvas && c.r >= 0) ++n;
            }
        return n;
    }
};

} // namespace

TEST(ClassWalkX, EveryClassInKelsWindowThenEveryInterfaceClassTypedByAPerson) {
    KEL_NEEDS_DISPLAY("ClassWalkX.EveryClassInKelsWindowThenEveryInterfaceClassTypedByAPerson");
    kelapptest::WindowedRun kel("classwalk");
    std::string file = kel.dir + "/walk.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/walk.png";
    std::ofstream(file) << walk_file_text();
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("walk", 20000);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);

    // The walk, with Escape for any menu a press leaves open.
    int escapes = 0;
    size_t seen = 0;
    auto still = std::chrono::steady_clock::now();
    bool done = wait_for([&] {
        if (kel.wait_exit(0) != -1) return true;
        std::string text = slurp(rows);
        if (text.find("walk: done") != std::string::npos) return true;
        if (text.size() != seen) {
            seen = text.size();
            still = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - still > std::chrono::milliseconds(1500)) {
            run({"xdotool", "key", "Escape"});
            ++escapes;
            still = std::chrono::steady_clock::now();
        }
        return false;
    }, 150000);
    classwalk::Walk w = read_rows(rows);
    std::string last = w.classes.empty() ? "" : std::prev(w.classes.end())->first;
    ASSERT_TRUE(done) << "the walk stopped after " << last << "\n" << slurp(kel.log);
    ASSERT_EQ(kel.wait_exit(0), -1) << "kel ended during the walk, after " << last << "\n" << slurp(kel.log);
    run({"import", "-window", "root", png});
    kelapptest::keep_shot(png, "classwalk-done.png");
    EXPECT_LT(escapes, 6) << "menus left open by presses";
    EXPECT_TRUE(w.problems.empty()) << w.problems.size() << " problems, the first: " << w.problems.front();
    EXPECT_GT(w.announced, 150);
    EXPECT_EQ(w.done, w.announced);
    EXPECT_EQ((long)w.classes.size(), w.announced);

    auto person = classwalk::person_classes(source_dir() + "/help/refdigests.txt");
    std::vector<classwalk::Walked> typable;
    for (auto& [name, c] : w.classes) {
        if (!c.is_interface()) continue;
        SCOPED_TRACE(name);
        classwalk::expect_typed_size(c, person[name]);
        if (!person[name]) continue;
        typable.push_back(c);
        double wanted = std::max(40.0, 0.01 * c.w * c.h);
        if (kEmptyUntilFilled.count(name)) {
            if (!kPlacesItself.count(name)) {
                EXPECT_GE(c.unlocked, wanted) << "shows nothing unlocked: " << c.unlocked << " pixels";
            }
            continue;
        }
        bool shows = std::max(c.locked, c.unlocked) >= wanted;
        EXPECT_TRUE(shows) << "shows nothing: " << c.locked << " pixels locked, " << c.unlocked << " unlocked";
    }
    ASSERT_GT(typable.size(), 50u);

    // The person: as many boxes at a time as fit the canvas in rows under the walk's box,
    // each typed at the next free place (a double click there, its name, Return).
    constexpr int kCanvasW = 1150, kCanvasH = 700, kGap = 24, kFirstY = 40;
    // A strip the boxes leave free, right of them: its grid says whether the canvas is locked.
    auto unlocked_now = [&] {
        run({"import", "-window", "root", png});
        return kelapptest::showsGrid(png, kLeft + kCanvasW + 10, kTop + 40, 35, 300);
    };
    size_t from = 0;
    for (int round = 0; from < typable.size(); ++round) {
        struct Placed {
            classwalk::Walked c;
            int x, y;
        };
        std::vector<Placed> batch;
        int x = 10, y = kFirstY, rowh = 0;
        for (; from < typable.size(); ++from) {
            const classwalk::Walked& c = typable[from];
            int w = std::max(40, (int)c.w), h = std::max(24, (int)c.h);
            if (x + w > kCanvasW) {
                x = 10;
                y += rowh + kGap;
                rowh = 0;
            }
            if (y + h > kCanvasH) break;
            batch.push_back({c, x, y});
            x += w + kGap;
            rowh = std::max(rowh, h);
        }
        for (const Placed& p : batch) {
            run({"xdotool", "mousemove", num(kLeft + p.x + 2), num(kTop + p.y + 2), "sleep", "0.1", "click", "--repeat", "2",
                 "--delay", "80", "1", "sleep", "0.15", "type", "--delay", "40", p.c.name});
            run({"xdotool", "key", "Return", "sleep", "0.3"});
        }
        const std::string shot = std::to_string(round) + ".png";
        // Each box as the walk measured it, where it was typed, and saved so.
        kelapptest::saved_matching(wid, file, "\"kelclass\":\"" + batch.back().c.name + "\"");
        std::string compact;
        for (char ch : slurp(file))
            if (ch != ' ' && ch != '\n' && ch != '\t') compact += ch;
        std::map<std::string, kelapptest::Geometry> rect;
        for (const Placed& p : batch) {
            std::string want = "\"kelclass\":\"" + p.c.name + "\",";
            size_t at = compact.find(want);
            EXPECT_NE(at, std::string::npos) << p.c.name << " was not saved as its class";
            if (at == std::string::npos) continue;
            size_t box = compact.rfind("{\"box\":{", at);
            size_t r = compact.find("\"patching_rect\":[", box);
            double rx = 0, ry = 0, rw = 0, rh = 0;
            ASSERT_EQ(std::sscanf(compact.c_str() + r, "\"patching_rect\":[%lf,%lf,%lf,%lf", &rx, &ry, &rw, &rh), 4);
            rect[p.c.name] = {(int)rx, (int)ry, (int)rw, (int)rh};
            // A box that places itself in its view (the rovi toolbar pins itself to the
            // view's corner) has the size it chose there.
            if (std::abs(rx - p.x) > 30 || std::abs(ry - p.y) > 30) continue;
            EXPECT_EQ(rw, p.c.w) << p.c.name;
            EXPECT_EQ(rh, p.c.h) << p.c.name;
        }
        run({"import", "-window", "root", png});
        kelapptest::keep_shot(png, "classwalk-typed-" + shot);
        Screen typed(png);
        // Locked, each box is clicked in its middle; Escape closes a menu the click opened,
        // and a click on the empty canvas below a pop-up window it opened.
        kelapptest::keys_in(wid, "ctrl+e");
        ASSERT_TRUE(wait_for([&] { return !unlocked_now(); }, 5000)) << "not locked: " << png;
        kelapptest::keep_shot(png, "classwalk-locked-" + shot);
        Screen locked(png);
        for (const Placed& p : batch) {
            if (!rect.count(p.c.name)) continue;
            const kelapptest::Geometry& g = rect[p.c.name];
            int shown = std::max(typed.drawn(g.x, g.y, g.w, g.h), locked.drawn(g.x, g.y, g.w, g.h));
            if (kEmptyUntilFilled.count(p.c.name)) {
                EXPECT_GT(typed.drawn(g.x, g.y, g.w, g.h), 0) << p.c.name << " shows nothing on the unlocked canvas";
            } else {
                EXPECT_GT(shown, 0) << p.c.name << " shows nothing on the screen";
            }
            run({"xdotool", "mousemove", num(kLeft + g.x + g.w / 2), num(kTop + g.y + g.h / 2), "click", "1", "sleep", "0.15", "key",
                 "Escape", "mousemove", num(kLeft + kCanvasW - 5), num(kTop + kCanvasH - 5), "click", "1"});
            ASSERT_EQ(kel.wait_exit(0), -1) << "kel ended on a click on " << p.c.name << "\n" << slurp(kel.log);
        }
        // Unlocked again, all selected and deleted, the walk's box with them.
        kelapptest::keys_in(wid, "ctrl+e");
        ASSERT_TRUE(wait_for(unlocked_now, 5000)) << "not unlocked: " << png;
        kelapptest::keys_in(wid, "ctrl+a");
        run({"xdotool", "key", "Delete"});
        bool cleared = wait_for([&] {
            run({"import", "-window", "root", png});
            return Screen(png).drawn(0, 0, kCanvasW, kCanvasH) < 50;
        }, 5000);
        if (!cleared) kelapptest::keep_shot(png, "classwalk-left.png");
        ASSERT_TRUE(cleared) << "boxes left after Delete: classwalk-left.png";
        ASSERT_EQ(kel.wait_exit(0), -1) << "kel ended deleting\n" << slurp(kel.log);
    }
}
