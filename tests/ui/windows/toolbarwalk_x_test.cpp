// The buttons of a patcher window's toolbars clicked as a person clicks them, each checked
// against what its command does: the top toolbar's New, Open and Save, the left one's
// console, file browser and reference, and the bottom one's snippet button, disabled with
// nothing selected; theme colours set from the patcher repaint the toolbars and the search
// field. The buttons are found where kel noted its window's controls
// (KEL_TEST_WIDGETS), in the order the interface definition gives each toolbar. One run.
#include "tests/app/window_titles.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// A message box that sets two theme colours through the application object.
const char* kPatcher =
    R"({"patcher":{"rect":[100,120,640,300],"boxes":[{"box":{"kelclass":"newobj","text":"print","id":"obj-1",)"
    R"("patching_rect":[40,40,80,22]}},{"box":{"kelclass":"message","id":"obj-2","patching_rect":[40,120,400,22],)"
    R"("text":";kel setcolor toolbar_background_active 0.8 0.1 0.1 1.; )"
    R"(kel setcolor toolbar_searchbar_background 0.1 0.7 0.1 1.; kel setcolor toolbar_enabled_off 0.74 0.74 0.76 1."}}],)"
    R"("lines":[]}})";
const char* kOther =
    R"({"patcher":{"rect":[300,500,300,200],"boxes":[{"box":{"kelclass":"newobj","text":"print other","id":"obj-1",)"
    R"("patching_rect":[40,40,90,22]}}],"lines":[]}})";

void click(const kelapptest::NotedControl& c) {
    run({"xdotool", "mousemove", std::to_string(c.place.x + c.place.w / 2), std::to_string(c.place.y + c.place.h / 2),
         "sleep", "0.25", "click", "1"});
}

} // namespace

TEST(ToolbarWalkX, EachButtonOfAPatchersToolbarsDoesWhatItsCommandSays) {
    KEL_NEEDS_DISPLAY("ToolbarWalkX.EachButtonOfAPatchersToolbarsDoesWhatItsCommandSays");
    kelapptest::WindowedRun kel("toolbar-walk");
    std::string file = kel.dir + "/walked.kelpat", other = kel.dir + "/other.kelpat", widgets = kel.dir + "/widgets.txt";
    std::ofstream(file) << kPatcher;
    std::ofstream(other) << kOther;
    // The open dialog answers with the other patcher, as a person choosing it would.
    kel.start({file}, "KEL_TEST_WIDGETS=" + widgets + "\nKEL_TEST_DIALOGS=" + other);
    std::string wid = kel.window("walked");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::NotedWindow w;
    ASSERT_TRUE(wait_for([&] { return kelapptest::noted_window(widgets, wid, w); }, 10000)) << slurp(widgets);

    // The toolbars' items: the top row, the left column and the bottom row, each in order.
    std::vector<kelapptest::NotedControl> items;
    for (const auto& c : w.controls)
        if (c.kind == "toolbutton" || c.kind == "toolcontrol") items.push_back(c);
    ASSERT_FALSE(items.empty()) << slurp(widgets);
    int topY = items[0].place.y, bottomY = items[0].place.y, leftX = w.place.x;
    for (const auto& c : items) {
        topY = std::min(topY, c.place.y);
        bottomY = std::max(bottomY, c.place.y);
    }
    std::vector<kelapptest::NotedControl> top, left, bottom;
    for (const auto& c : items)
        (c.place.y == topY ? top : c.place.y == bottomY ? bottom : left).push_back(c);
    std::sort(top.begin(), top.end(), [](auto& a, auto& b) { return a.place.x < b.place.x; });
    std::sort(bottom.begin(), bottom.end(), [](auto& a, auto& b) { return a.place.x < b.place.x; });
    std::sort(left.begin(), left.end(), [](auto& a, auto& b) { return a.place.y < b.place.y; });
    // New, Open, Save, the search field, the audio switch; the console, the browser, the
    // reference; the lock, zoom, snippet, calendar, title, transport and meter.
    ASSERT_EQ(top.size(), 5u) << slurp(widgets);
    ASSERT_EQ(left.size(), 3u) << slurp(widgets);
    ASSERT_EQ(bottom.size(), 7u) << slurp(widgets);
    for (const auto* row : {&top, &left})
        for (size_t i = 0; i < std::min<size_t>(row->size(), 3); ++i) EXPECT_EQ((*row)[i].kind, "toolbutton") << i;
    for (const auto& c : left) EXPECT_EQ(c.place.x, leftX);
    EXPECT_FALSE(bottom[2].enabled) << "Save Snippet with nothing selected";
    std::string png = kel.dir + "/toolbars.png";
    run({"import", "-window", wid, png});
    kelapptest::keep_shot(png, "toolbar-walk.png");

    auto front = [&] { run({"xdotool", "windowraise", wid, "windowfocus", "--sync", wid}); };
    auto close = [&](const std::string& title) {
        std::string id = kel.find(title);
        if (id.empty()) return;
        kelapptest::keys_in(id, "ctrl+w");
        wait_for([&] { return kel.find(title).empty(); }, 5000);
    };

    // New: an untitled patcher.
    front();
    click(top[0]);
    EXPECT_FALSE(kel.window("Untitled1", 8000).empty()) << slurp(kel.log);
    close("Untitled1");
    // Open: the file the dialog gave, in a window of its own.
    front();
    click(top[1]);
    EXPECT_FALSE(kel.window("other", 8000).empty()) << slurp(kel.log);
    close("other");
    // Save: the patcher written again to its file, kel's own layout in place of the test's.
    front();
    std::string before = slurp(file);
    click(top[2]);
    EXPECT_TRUE(wait_for([&] { return slurp(file) != before && slurp(file).find("print") != std::string::npos; }, 5000))
        << slurp(file);

    // The console: closed first, the button brings it back.
    close("Kel Console");
    ASSERT_TRUE(kel.find("Kel Console").empty());
    front();
    click(left[0]);
    EXPECT_FALSE(kel.window("Kel Console", 8000).empty()) << slurp(kel.log);
    // The file browser.
    front();
    click(left[1]);
    EXPECT_FALSE(kel.window("File Browser", 8000).empty()) << slurp(kel.log);
    close("File Browser");
    // The reference: a page of the documentation in a window of its own.
    front();
    std::set<std::string> had = kelapptest::window_titles(kel.pid);
    click(left[2]);
    std::string page;
    EXPECT_TRUE(wait_for([&] { return !(page = kelapptest::new_window_title(kel.pid, had)).empty(); }, 8000)) << slurp(kel.log);
    EXPECT_NE(page.find("Reference"), std::string::npos) << page;
    png = kel.dir + "/reference.png";
    run({"import", "-window", "root", png});
    kelapptest::keep_shot(png, "toolbar-walk-reference.png");

    // Theme colours set from the patcher: the toolbars, which link theirs, repaint in the new
    // background; the search field takes its own when the colour it watches is set.
    const kelapptest::NotedControl* field = nullptr;
    for (const auto& c : w.controls)
        if (c.kind == "field") field = &c;
    ASSERT_NE(field, nullptr) << slurp(widgets);
    front();
    run({"xdotool", "mousemove", "240", "251", "sleep", "0.3", "click", "1"});
    const kelapptest::NotedControl& audio = top[4];
    png = kel.dir + "/colours.png";
    kelapptest::Rgb bar, box;
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        bar = kelapptest::mean_rgb(png, audio.place.x + audio.place.w + 20, audio.place.y + 4, 10, 10);
        box = kelapptest::mean_rgb(png, field->place.x + field->place.w - 20, field->place.y + 8, 6, 6);
        return kelapptest::near_rgb(bar, 204, 26, 26, 12) && kelapptest::near_rgb(box, 26, 179, 26, 12);
    }, 8000)) << "toolbar " << bar.r << "," << bar.g << "," << bar.b << "; field " << box.r << "," << box.g << "," << box.b;
    kelapptest::keep_shot(png, "toolbar-walk-colours.png");
}
