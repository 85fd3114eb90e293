// The kel executable in a windowed run on a virtual display, its dialogs answered as a
// person would with xdotool: an alert by Return, the text dialog by typing, the save
// panel by typing a name (the file is written there), and the name-and-password dialog
// by clicking into its password field. A patcher box opens each dialog and writes the
// answer to a file, since a windowed run shows its console nowhere.
#include "run_kel.h"
#include "xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace {

using xdisplay::run;

std::string slurp(const std::string& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

using kelapptest::output_of;

template <class F> bool wait_for(F f, int ms = 15000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return f();
}

// One windowed run of kel on one patcher, in a folder of its own that is also the
// folder it was started in; stopped when the test is done with it.
struct WindowedKel {
    std::string dir, answers, log;
    pid_t pid = -1;
    explicit WindowedKel(const std::string& name, const std::string& box) {
        dir = kelapptest::temp_dir() + "/" + name;
        fs::create_directories(dir);
        answers = dir + "/answers.txt";
        log = dir + "/kel.log";
        std::string text = box;
        size_t at = text.find("ANSWERS");
        if (at != std::string::npos) text.replace(at, 7, answers);
        std::string patcher = kelapptest::write_patcher(name + ".kelpat", {text});
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "XDG_", 4) && std::strncmp(*e, "KEL_TEST_DIALOGS=", 17)) env.emplace_back(*e);
        for (const char* v : {"CONFIG", "DATA", "CACHE"}) {
            std::string d = dir + "/xdg-" + v;
            fs::create_directories(d);
            env.push_back(std::string("XDG_") + v + "_HOME=" + d);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = kelapptest::kel_path();
        std::vector<char*> argv = {exe.data(), patcher.data(), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
        if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~WindowedKel() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // The visible window of that exact title, once it is there.
    std::string window(const std::string& title) {
        std::string wid;
        wait_for([&] {
            wid = output_of("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^" + title + "$' 2>/dev/null | tail -n 1");   // the newest
            return !wid.empty();
        });
        return wid;
    }
    std::string answer() {
        std::string a;
        wait_for([&] {
            a = slurp(answers);
            return !a.empty() && a.back() == '\n';
        });
        return a;
    }
};

// A window's screenshot, once it shows the dialog rather than the black of a window not
// painted yet: its mean brightness.
double brightness(const std::string& wid, const std::string& png) {
    double b = -1;
    wait_for([&] {
        run({"import", "-window", wid, png});
        std::string mean = output_of("convert '" + png + "' -format '%[fx:mean]' info: 2>/dev/null");
        b = mean.empty() ? -1 : std::stod(mean);
        return b > 0.05;
    }, 5000);
    return b;
}

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
};
Geometry geometry(const std::string& wid) {
    Geometry g;
    std::stringstream s(output_of("xdotool getwindowgeometry --shell " + wid));
    std::string line;
    while (std::getline(s, line)) {
        if (line.rfind("X=", 0) == 0) g.x = std::stoi(line.substr(2));
        if (line.rfind("Y=", 0) == 0) g.y = std::stoi(line.substr(2));
        if (line.rfind("WIDTH=", 0) == 0) g.w = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT=", 0) == 0) g.h = std::stoi(line.substr(7));
    }
    return g;
}

void keys(const std::string& wid, std::vector<std::string> names) {
    std::vector<std::string> args = {"xdotool", "windowfocus", "--sync", wid, "key", "--delay", "50"};
    args.insert(args.end(), names.begin(), names.end());
    run(args);
}
void typing(const std::string& wid, const std::string& text) {
    run({"xdotool", "windowfocus", "--sync", wid, "type", "--delay", "20", text});
}

TEST(DialogsRunX, AlertAndTextDialogAnsweredInAWindowedRun) {
    KEL_NEEDS_DISPLAY("DialogsRunX.AlertAndTextDialogAnsweredInAWindowedRun");
    {
        WindowedKel kel("alert", "keldialogtest alert ANSWERS Question Save Cancel Dont");
        ASSERT_GT(kel.pid, 0);
        std::string wid = kel.window("Question");
        ASSERT_FALSE(wid.empty()) << slurp(kel.log);
        EXPECT_GT(brightness(wid, kel.dir + "/alert.png"), 0.05);
        keys(wid, {"Return"});   // the first button
        EXPECT_EQ(kel.answer(), "alert 1\n");
    }
    {
        WindowedKel kel("escape", "keldialogtest alert ANSWERS Question Save Cancel Dont");
        std::string wid = kel.window("Question");
        ASSERT_FALSE(wid.empty()) << slurp(kel.log);
        keys(wid, {"Escape"});   // neither the first nor the second: the third title's answer
        EXPECT_EQ(kel.answer(), "alert 2\n");
    }
    {
        WindowedKel kel("text", "keldialogtest text ANSWERS Name initial");
        std::string wid = kel.window("Name");
        ASSERT_FALSE(wid.empty()) << slurp(kel.log);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        typing(wid, "typed");   // the initial text is selected: typing replaces it
        keys(wid, {"Return"});
        EXPECT_EQ(kel.answer(), "text 1 typed\n");
    }
}

TEST(DialogsRunX, SavePanelWritesWhereItWasTold) {
    KEL_NEEDS_DISPLAY("DialogsRunX.SavePanelWritesWhereItWasTold");
    WindowedKel kel("save", "keldialogtest save ANSWERS proposed.txt");
    ASSERT_GT(kel.pid, 0);
    std::string wid = kel.window("Save");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    EXPECT_GT(brightness(wid, kel.dir + "/save.png"), 0.05);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    typing(wid, "written.txt");   // the proposed name is selected in the name field
    keys(wid, {"Return"});
    EXPECT_EQ(kel.answer(), "saved written.txt\n");
    EXPECT_EQ(slurp(kel.dir + "/written.txt"), "written by kel\n");
    EXPECT_FALSE(fs::exists(kel.dir + "/proposed.txt"));
}

TEST(DialogsRunX, OpenPanelTakesATypedPath) {
    KEL_NEEDS_DISPLAY("DialogsRunX.OpenPanelTakesATypedPath");
    WindowedKel kel("open", "keldialogtest open ANSWERS");
    ASSERT_GT(kel.pid, 0);
    fs::create_directories(kel.dir + "/elsewhere");
    std::ofstream(kel.dir + "/elsewhere/chosen.kelpat") << "{}";
    std::string wid = kel.window("");   // the file layer's open dialog has an empty prompt
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    EXPECT_GT(brightness(wid, kel.dir + "/open.png"), 0.05);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A typed path: the first Return goes to its folder, the second opens the file.
    typing(wid, kel.dir + "/elsewhere/chosen.kelpat");
    keys(wid, {"Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    keys(wid, {"Return"});
    EXPECT_EQ(kel.answer(), "opened chosen.kelpat\n");
}

TEST(DialogsRunX, NameAndPasswordDialogKeepsThePasswordToItself) {
    KEL_NEEDS_DISPLAY("DialogsRunX.NameAndPasswordDialogKeepsThePasswordToItself");
    WindowedKel kel("password", "keldialogtest password ANSWERS me");
    ASSERT_GT(kel.pid, 0);
    std::string wid = kel.window("");   // the dialog has no title
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    Geometry g = geometry(wid);
    EXPECT_EQ(g.w, 430);
    EXPECT_EQ(g.h, 220);
    // The password field sits at 180, 105, 230 by 25 in the dialog.
    run({"xdotool", "mousemove", std::to_string(g.x + 295), std::to_string(g.y + 117), "sleep", "0.15", "click", "1"});
    typing(wid, "s3cret");
    run({"import", "-window", wid, kel.dir + "/password.png"});
    keys(wid, {"Return"});
    EXPECT_EQ(kel.answer(), "password 1 me 6\n");
    EXPECT_EQ(slurp(kel.log).find("s3cret"), std::string::npos);
}

} // namespace
