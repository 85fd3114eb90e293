// The key equivalents the menus show, pressed in a patcher window as a person presses them,
// each checked against what its item does: the window it opens (by title), or nothing for
// the items that are disabled there. What a key opened is closed again by ctrl+W; the last
// key ends kel. One run.
#include "tests/app/window_titles.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

const char* kPatcher =
    R"({"patcher":{"rect":[100,120,640,300],"boxes":[{"box":{"kelclass":"newobj","text":"print","id":"obj-1",)"
    R"("patching_rect":[40,40,80,22]}}],"lines":[]}})";

// The key, and the title of the window it opens (a pattern), or "" when it opens nothing.
struct Key {
    const char* keys;
    const char* opens;
};
const Key kKeys[] = {
    {"ctrl+comma", "Preferences"},
    {"ctrl+shift+n", "Untitled[0-9]+"},            // New Text
    {"ctrl+n", "Untitled[0-9]+"},                  // New Patcher
    {"ctrl+shift+p", "Untitled Project[0-9]*"},
    // Alt before Shift: the display's keymap makes Shift then Alt a key of no modifier.
    {"ctrl+alt+shift+o", "other\\.kelpat"},   // Open As Text, the dialog's file
    {"ctrl+o", "other"},                           // Open, the dialog's file
    {"ctrl+b", "File Browser"},
    {"ctrl+shift+r", "Reference"},
    {"ctrl+shift+d", ""},                          // Sidebar Search: disabled
    {"ctrl+shift+h", ""},                          // Open Help: no box selected
    {"F6", ""},                                    // Step: nothing to step
    {"F8", ""},                                    // Step Out
    {"F9", ""},                                    // Continue: nothing to continue
};

} // namespace

TEST(KeyWalkX, EachMenuKeyInAPatcherWindowDoesWhatItsItemDoes) {
    KEL_NEEDS_DISPLAY("KeyWalkX.EachMenuKeyInAPatcherWindowDoesWhatItsItemDoes");
    kelapptest::WindowedRun kel("key-walk");
    std::string file = kel.dir + "/walked.kelpat", other = kel.dir + "/other.kelpat";
    std::ofstream(file) << kPatcher;
    std::ofstream(other) << kPatcher;
    kel.start({file}, "KEL_TEST_DIALOGS=" + other);
    std::string wid = kel.window("walked");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    ASSERT_FALSE(kel.window("Kel Console").empty());

    for (const Key& k : kKeys) {
        SCOPED_TRACE(k.keys);
        std::set<std::string> had = kelapptest::window_titles(kel.pid);
        kelapptest::keys_in(wid, k.keys);
        std::string came;
        bool opened = wait_for([&] { return !(came = kelapptest::new_window_title(kel.pid, had)).empty(); }, *k.opens ? 8000 : 1500);
        if (!*k.opens) {
            EXPECT_FALSE(opened) << "opened " << came;
        } else {
            EXPECT_TRUE(opened && std::regex_match(came, std::regex(k.opens))) << "opened \"" << came << "\"";
        }
        if (opened) {
            std::string id = kel.find(came);
            kelapptest::keys_in(id, "ctrl+w");
            EXPECT_TRUE(wait_for([&] { return kel.find(came).empty(); }, 5000)) << came << " stayed after ctrl+W";
        }
    }
    // The console: closed, ctrl+M in the patcher brings it back.
    kelapptest::keys_in(kel.find("Kel Console"), "ctrl+w");
    ASSERT_TRUE(wait_for([&] { return kel.find("Kel Console").empty(); }, 5000));
    kelapptest::keys_in(wid, "ctrl+m");
    EXPECT_FALSE(kel.window("Kel Console", 8000).empty());
    // Quit: kel ends, the patcher unchanged asks nothing.
    kelapptest::keys_in(wid, "ctrl+q");
    int status = kel.wait_exit(10000);
    EXPECT_NE(status, -1) << "ctrl+Q left kel running";
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << slurp(kel.log);
}
