// Crash recovery as a person meets it, in kel's own windows driven with xdotool: a
// patcher is moved and edited, kel is killed (SIGKILL), a headless job runs, and kel
// started again with no file brings the edits back in their window, with its title, at
// its place, still changed; a quit answered "Don't Save" then leaves nothing to recover
// and the file as it was. Screenshots are kept in the build tree.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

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

void click(int x, int y, int times = 1) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "--repeat",
         std::to_string(times), "--delay", "80", "1", "sleep", "0.2"});
}
void keep(const std::string& png, const std::string& name) {
    fs::copy_file(png, fs::path(png).parent_path().parent_path() / name, fs::copy_options::overwrite_existing);
}
std::string shot(const std::string& dir, const std::string& name) {
    std::string png = dir + "/" + name;
    run({"import", "-window", "root", png});
    keep(png, "crashrecovery-" + name);
    return png;
}
long logs_in(const std::string& folder) {
    long n = 0;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(folder, ec)) n += e.path().filename().string().rfind("stack-", 0) == 0;
    return n;
}

} // namespace

TEST(CrashRecoveryX, EditsOfAKilledKelComeBackInTheirWindowAndDontSaveDropsThem) {
    KEL_NEEDS_DISPLAY("CrashRecoveryX.EditsOfAKilledKelComeBackInTheirWindowAndDontSaveDropsThem");
    kelapptest::WindowedRun first("crash-window");
    std::string song = first.dir + "/song.kelpat", data = first.dir + "/xdg-DATA/kel";
    std::string ws = data + "/workspace.json", logs = data + "/editor-logs";
    std::ofstream(song) << kSong;
    first.start({song});
    ASSERT_TRUE(wait_for([&] { return fs::exists(data + "/workspace.lock"); }));
    std::string w = first.window("song");
    ASSERT_FALSE(w.empty()) << slurp(first.log);

    // Moved, unlocked, and a box typed in with a double click on the empty canvas.
    run({"xdotool", "windowmove", w, "380", "260"});
    ASSERT_TRUE(wait_for([&] { return geometry(w).x == 380 && geometry(w).y == 260; }));
    keys_in(w, "ctrl+e");
    std::string png = first.dir + "/unlocked.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::showsGrid(png, 700, 420, 80, 60);
    }, 8000)) << png;
    // The new box's frame shows where the double click was.
    std::string typing = first.dir + "/typing.png";
    ASSERT_TRUE(wait_for([&] {
        click(560, 480, 2);
        return wait_for([&] {
            run({"import", "-window", "root", typing});
            return kelapptest::dark_pixels(typing, 555, 475, 60, 30) > 20;
        }, 2000);
    }, 10000)) << typing;
    run({"xdotool", "type", "--delay", "40", "print added"});
    run({"xdotool", "key", "Return", "sleep", "0.3"});
    click(820, 620);
    // The workspace names the document with its window's place; the log holds the edit.
    ASSERT_TRUE(wait_for([&] {
        std::string t = slurp(ws);
        return t.find(song) != std::string::npos && t.find("\"rect\" : [ 414.0, 318.0") != std::string::npos;
    })) << slurp(ws) << slurp(first.log);
    ASSERT_EQ(logs_in(logs), 1);
    std::string edited = shot(first.dir, "edited.png");
    kelapptest::Geometry g = geometry(w);
    EXPECT_GT(kelapptest::dark_pixels(edited, g.x + 180, g.y + 215, 100, 65), 40) << "the typed box shows";

    // A second kel started beside it, as a person starts it, leaves the live one's
    // recovery alone: it reopens nothing, and the files stay.
    {
        const std::string live = slurp(ws);
        kelapptest::WindowedRun beside("crash-window");
        beside.log = beside.dir + "/beside.log";
        beside.start({});
        ASSERT_FALSE(beside.window("Kel Console").empty()) << slurp(beside.log);
        EXPECT_TRUE(wait_for([&] { return slurp(beside.log).find("another Kel is running") != std::string::npos; }))
            << slurp(beside.log);
        EXPECT_TRUE(beside.find("song").empty());
        EXPECT_EQ(slurp(ws), live);
    }   // the second one is stopped here
    EXPECT_TRUE(fs::exists(ws));
    EXPECT_EQ(logs_in(logs), 1);
    // Killed as a crash kills it.
    kill(first.pid, SIGKILL);
    waitpid(first.pid, nullptr, 0);
    first.pid = -1;
    const std::string wstext = slurp(ws);

    // A headless job in the same user folders leaves the recovery alone.
    std::string job = output_of("cd '" + first.dir + "' && env -u DISPLAY XDG_DATA_HOME='" + first.dir +
                                "/xdg-DATA' XDG_CONFIG_HOME='" + first.dir + "/xdg-CONFIG' XDG_CACHE_HOME='" +
                                first.dir + "/xdg-CACHE' '" + kelapptest::kel_path() + "' --headless 2>&1; echo status $?");
    EXPECT_NE(job.find("status 0"), std::string::npos) << job;
    EXPECT_EQ(job.find("Unsaved changes were restored"), std::string::npos) << job;
    EXPECT_EQ(slurp(ws), wstext);
    EXPECT_EQ(logs_in(logs), 1);

    // Started again as a person starts it, with no file: the patcher is back in its window.
    kelapptest::WindowedRun second("crash-window");
    second.start({});
    std::string w2 = second.window("song");
    ASSERT_FALSE(w2.empty()) << slurp(second.log);
    ASSERT_TRUE(wait_for([&] { return geometry(w2).x == 380 && geometry(w2).y == 260; }))
        << geometry(w2).x << "," << geometry(w2).y;
    // The typed box is back, and the window's message bar (light yellow under the menu bar
    // and toolbar, once it has slid in) says what came back.
    std::string restored = second.dir + "/restored.png";
    kelapptest::Rgb bar;
    auto yellow = [&] { return bar.r > 200 && bar.g > 200 && bar.b < 200; };
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", restored});
        bar = kelapptest::mean_rgb(restored, g.x + 300, g.y + 62, 200, 16);
        return kelapptest::dark_pixels(restored, g.x + 180, g.y + 215, 100, 65) > 40 && yellow();
    })) << bar.r << " " << bar.g << " " << bar.b;
    keep(restored, "crashrecovery-restored.png");
    EXPECT_TRUE(kelapptest::showsGrid(restored, 700, 440, 80, 60)) << "unlocked as it was";

    // Still changed: the quit asks, and "Don't Save" lets it end with nothing left to recover.
    keys_in(w2, "ctrl+q");
    std::string question;
    ASSERT_TRUE(wait_for([&] { return !(question = second.find("Save changes to .* before closing\\?")).empty(); }))
        << slurp(second.log);
    EXPECT_EQ(output_of("xdotool getwindowname " + question), "Save changes to song.kelpat before closing?");
    shot(second.dir, "question.png");
    kelapptest::Geometry d = geometry(question);
    click(d.x + 117, d.y + d.h - 26);   // Don't Save, the left button
    int status = -1;
    ASSERT_TRUE(wait_for([&] { return (status = second.wait_exit(200)) != -1; }, 20000)) << slurp(second.log);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(ws)) << slurp(ws);
    EXPECT_EQ(logs_in(logs), 0);
    EXPECT_EQ(slurp(song), kSong);
}
