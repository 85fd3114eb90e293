// A document saved leaves nothing to recover, whichever way a person saves it: File ▸ Save
// (ctrl+S), the close question's Save, the quit question's Save, or Save As. After each,
// kel quits, the editor log and the workspace are gone, the saved file holds the box typed
// and nothing else new, and kel started again shows no restored changes. And when kel is
// killed after a save and more typing, the next start brings back exactly the boxes typed
// after the save: none twice, no empty box. Screenshots in the build tree.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;
using kelapptest::geometry;
using kelapptest::keys_in;
using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

const char* const kSong = R"({"patcher":{"fileversion":1,"rect":[200,150,520,360],"boxes":[
 {"box":{"kelclass":"newobj","text":"+ 1","id":"obj-1","patching_rect":[40,40,40,22]}},
 {"box":{"kelclass":"newobj","text":"print result","id":"obj-2","patching_rect":[40,120,90,22]}}],
 "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";
constexpr int kLeft = 200, kTop = 150;   // the song's canvas on the screen

long logs_in(const std::string& folder) {
    long n = 0;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(folder, ec)) n += e.path().filename().string().rfind("stack-", 0) == 0;
    return n;
}

// The texts of the object boxes a saved patcher holds, in order ("" for an empty box).
std::vector<std::string> box_texts(const std::string& file) {
    std::vector<std::string> texts;
    std::string t = slurp(file);
    std::regex box(R"re("kelclass"\s*:\s*"newobj"(,\s*"text"\s*:\s*"([^"]*)")?)re");
    for (auto it = std::sregex_iterator(t.begin(), t.end(), box); it != std::sregex_iterator(); ++it)
        texts.push_back((*it)[2].str());
    return texts;
}

// The song open in kel, unlocked; a box typed at the canvas point with a double click.
struct Song {
    kelapptest::WindowedRun kel;
    std::string song, data, ws, logs, wid;
    // With save_as, the Save dialog answers "other.kelpat" (the alerts then answer by themselves too).
    Song(const std::string& name, bool save_as) : kel(name) {
        song = kel.dir + "/song.kelpat";
        std::string env = save_as ? "KEL_TEST_DIALOGS=" + kel.dir + "/other.kelpat" : "";
        data = kel.dir + "/xdg-DATA/kel";
        ws = data + "/workspace.json";
        logs = data + "/editor-logs";
        std::ofstream(song) << kSong;
        kel.start({song}, env);
        wid = kel.window("song");
    }
    bool unlock() {
        keys_in(wid, "ctrl+e");
        std::string png = kel.dir + "/unlocked.png";
        return wait_for([&] {
            run({"import", "-window", "root", png});
            return kelapptest::showsGrid(png, kLeft + 300, kTop + 200, 80, 60);
        }, 8000);
    }
    void type_box(int x, int y, const std::string& text) {
        run({"xdotool", "mousemove", std::to_string(kLeft + x), std::to_string(kTop + y), "sleep", "0.2", "click", "--repeat",
             "2", "--delay", "80", "1", "sleep", "0.4"});
        run({"xdotool", "type", "--delay", "30", text});
        run({"xdotool", "key", "Return", "sleep", "0.3"});
        run({"xdotool", "mousemove", std::to_string(kLeft + 480), std::to_string(kTop + 330), "click", "1", "sleep", "0.2"});
    }
    // The edit is in the editor log (the crash recovery's record) before a save is tried.
    bool logged() {
        return wait_for([&] { return logs_in(logs) == 1 && fs::exists(ws); });
    }
};

// Presses the rightmost button (Save) of the question whose title matches.
bool answer_save(kelapptest::WindowedRun& kel, const std::string& title) {
    std::string q;
    if (!wait_for([&] { return !(q = kel.find(title)).empty(); })) return false;
    auto buttons = kelapptest::alert_buttons(q, kel.dir + "/question.png");
    if (buttons.size() != 3) return false;
    run({"xdotool", "mousemove", std::to_string(buttons[2].first), std::to_string(buttons[2].second), "sleep", "0.15", "click",
         "1"});
    return true;
}

const char* kQuestion = "Save changes to song.kelpat before closing.";

} // namespace

TEST(SavedRecoveryX, ASaveThroughAnyPathLeavesNothingToRecover) {
    KEL_NEEDS_DISPLAY("SavedRecoveryX.ASaveThroughAnyPathLeavesNothingToRecover");
    struct Path {
        const char* name;
        std::function<bool(Song&)> save;   // saves and lets kel quit
    };
    const std::vector<Path> paths = {
        {"ctrl+S", [](Song& s) {
             keys_in(s.wid, "ctrl+s");
             return wait_for([&] { return slurp(s.song).find("print added") != std::string::npos; }) &&
                    (keys_in(s.wid, "ctrl+q"), true);
         }},
        {"the close question", [](Song& s) {
             keys_in(s.wid, "ctrl+w");
             if (!answer_save(s.kel, kQuestion)) return false;
             std::string console = s.kel.window("Kel Console");
             if (!wait_for([&] { return s.kel.find("song").empty(); })) return false;
             keys_in(console, "ctrl+q");
             return true;
         }},
        {"the quit question", [](Song& s) {
             keys_in(s.wid, "ctrl+q");
             return answer_save(s.kel, kQuestion);
         }},
        {"Save As", [](Song& s) {
             keys_in(s.wid, "ctrl+shift+s");
             std::string other = s.kel.dir + "/other.kelpat";
             if (!wait_for([&] { return slurp(other).find("print added") != std::string::npos; })) return false;
             s.song = other;
             keys_in(s.wid, "ctrl+q");
             return true;
         }},
    };
    for (size_t i = 0; i < paths.size(); ++i) {
        const Path& p = paths[i];
        SCOPED_TRACE(p.name);
        // Each path in user folders of its own.
        Song s("saved-recovery-" + std::to_string(i), p.name == std::string("Save As"));
        ASSERT_FALSE(s.wid.empty()) << slurp(s.kel.log);
        ASSERT_TRUE(s.unlock());
        s.type_box(200, 80, "print added");
        ASSERT_TRUE(s.logged()) << slurp(s.kel.log);
        ASSERT_TRUE(p.save(s)) << slurp(s.kel.log);
        int status = -1;
        ASSERT_TRUE(wait_for([&] { return (status = s.kel.wait_exit(200)) != -1; }, 20000)) << "kel did not quit";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(logs_in(s.logs), 0) << "an editor log is left";
        EXPECT_FALSE(fs::exists(s.ws)) << slurp(s.ws);
        EXPECT_EQ(box_texts(s.song), (std::vector<std::string>{"+ 1", "print result", "print added"})) << slurp(s.song);
        // Started again as a person starts it: nothing comes back.
        std::string rows = s.kel.dir + "/rows.txt";
        s.kel.start({}, "KEL_TEST_CONSOLE_ROWS=" + rows);
        ASSERT_FALSE(s.kel.window("Kel Console").empty()) << slurp(s.kel.log);
        // A restored document comes within moments of the console; none comes in two seconds.
        EXPECT_FALSE(wait_for([&] { return !s.kel.find("song").empty() || !s.kel.find("other").empty(); }, 2000))
            << "a saved document came back";
        EXPECT_EQ(slurp(rows).find("Unsaved changes were restored"), std::string::npos) << slurp(rows);
    }
}

TEST(SavedRecoveryX, AfterAKillTheEditsSinceTheLastSaveComeBackExactlyOnce) {
    KEL_NEEDS_DISPLAY("SavedRecoveryX.AfterAKillTheEditsSinceTheLastSaveComeBackExactlyOnce");
    Song s("killed-after-save", false);
    ASSERT_FALSE(s.wid.empty()) << slurp(s.kel.log);
    ASSERT_TRUE(s.unlock());
    s.type_box(200, 80, "print one");
    keys_in(s.wid, "ctrl+s");
    ASSERT_TRUE(wait_for([&] { return slurp(s.song).find("print one") != std::string::npos; })) << slurp(s.kel.log);
    s.type_box(200, 180, "print two");
    // The log holds the edit made since the save.
    ASSERT_TRUE(s.logged()) << slurp(s.kel.log);
    const std::string saved = slurp(s.song);
    kill(s.kel.pid, SIGKILL);
    waitpid(s.kel.pid, nullptr, 0);
    s.kel.pid = -1;
    EXPECT_EQ(box_texts(s.song), (std::vector<std::string>{"+ 1", "print result", "print one"}));

    // Started again with no file: the song comes back with the box typed after the save.
    s.kel.start({});
    std::string w = s.kel.window("song");
    ASSERT_FALSE(w.empty()) << slurp(s.kel.log);
    std::string png = s.kel.dir + "/restored.png";
    run({"import", "-window", "root", png});
    kelapptest::keep_shot(png, "savedrecovery-restored.png");
    EXPECT_EQ(slurp(s.song), saved) << "the restore wrote the file";
    // Saved now, the file holds each box once: the restore made no empty box and typed no
    // box a second time.
    keys_in(w, "ctrl+s");
    ASSERT_TRUE(wait_for([&] { return slurp(s.song).find("print two") != std::string::npos; })) << slurp(s.kel.log);
    EXPECT_EQ(box_texts(s.song), (std::vector<std::string>{"+ 1", "print result", "print one", "print two"})) << slurp(s.song);
    EXPECT_TRUE(wait_for([&] { return logs_in(s.logs) == 0; })) << "the save left the log";
}
