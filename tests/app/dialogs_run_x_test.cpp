// The kel executable in a windowed run on a virtual display, its dialogs answered as a
// person would with xdotool: an alert by Return, the text dialog by typing, the save
// panel by typing a name (the file is written there), and the name-and-password dialog
// by clicking into its password field. A patcher box opens each dialog and writes the
// answer to a file, since a windowed run shows its console nowhere.
#include "run_kel.h"
#include "windowed_kel.h"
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

using kelapptest::Geometry;
using kelapptest::geometry;
using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;

// One windowed run of kel on one patcher holding the box given; ANSWERS in the box's
// text stands for the file the box writes its answer to.
struct WindowedKel : kelapptest::WindowedRun {
    std::string answers;
    explicit WindowedKel(const std::string& name, const std::string& box) : WindowedRun(name) {
        answers = dir + "/answers.txt";
        std::string text = box;
        size_t at = text.find("ANSWERS");
        if (at != std::string::npos) text.replace(at, 7, answers);
        start({kelapptest::write_patcher(name + ".kelpat", {text})});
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
    wait_for([&] { return (b = kelapptest::window_grey(wid, png)) > 0.05; }, 5000);
    return b;
}

// The window is found once painted; the panel gives its field the focus just after that.
void let_it_focus() { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }

void keys(const std::string& wid, std::vector<std::string> names) {
    std::vector<std::string> args = {"xdotool", "windowfocus", "--sync", wid, "key", "--delay", "50"};
    args.insert(args.end(), names.begin(), names.end());
    run(args);
}
void typing(const std::string& wid, const std::string& text) {
    run({"xdotool", "windowfocus", "--sync", wid, "type", "--delay", "20", text});
}
// Typing over the field's selected text, as a person who selects it all first. The focus is
// set once: a second focus change lets the name field select its text again on a loaded
// display, after the first letter is in.
void typing_over(const std::string& wid, const std::string& text) {
    keys(wid, {"ctrl+a"});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    run({"xdotool", "type", "--delay", "20", text});
}

TEST(DialogsRunX, AlertAndTextDialogAnsweredInAWindowedRun) {
    KEL_NEEDS_DISPLAY("DialogsRunX.AlertAndTextDialogAnsweredInAWindowedRun");
    {
        WindowedKel kel("alert", "keldialogtest alert ANSWERS Question Save Cancel Dont");
        ASSERT_GT(kel.pid, 0);
        std::string wid = kel.window("Question");
        ASSERT_FALSE(wid.empty()) << slurp(kel.log);
        let_it_focus();
        EXPECT_GT(brightness(wid, kel.dir + "/alert.png"), 0.05);
        keys(wid, {"Return"});   // the first button
        EXPECT_EQ(kel.answer(), "alert 1\n");
    }
    {
        WindowedKel kel("escape", "keldialogtest alert ANSWERS Question Save Cancel Dont");
        std::string wid = kel.window("Question");
        ASSERT_FALSE(wid.empty()) << slurp(kel.log);
        let_it_focus();
        const std::string png = kel.dir + "/escape.png";
        EXPECT_GT(brightness(wid, png), 0.05);
        kelapptest::keep_shot(png, "dialogs-escape.png");
        keys(wid, {"Escape"});   // the Cancel button's: a dismissed question never answers "Dont"
        EXPECT_EQ(kel.answer(), "alert 3\n");
    }
    {
        WindowedKel kel("text", "keldialogtest text ANSWERS Name initial");
        std::string wid = kel.window("Name");
        ASSERT_FALSE(wid.empty()) << slurp(kel.log);
        let_it_focus();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        typing_over(wid, "typed");   // the initial text is selected: typing replaces it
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
    let_it_focus();
    EXPECT_GT(brightness(wid, kel.dir + "/save.png"), 0.05);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    typing_over(wid, "written.txt");   // the proposed name is selected in the name field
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
    let_it_focus();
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
    let_it_focus();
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

namespace {

// Save As on a document that has a file: the panel opens in the document's own folder, so
// a name typed alone lands beside the document.
TEST(DialogsRunX, SaveAsOfASavedDocumentStartsInItsFolder) {
    KEL_NEEDS_DISPLAY("DialogsRunX.SaveAsOfASavedDocumentStartsInItsFolder");
    kelapptest::WindowedRun kel("saveas-folder");
    fs::create_directories(kel.dir + "/songs");
    std::string file = kel.dir + "/songs/chain.kelpat";
    std::ofstream(file) << "{\"patcher\":{\"toolbarvisible\":0,\"rect\":[100,80,400,300],\"boxes\":["
                           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-1\",\"patching_rect\":[40,40,60,22]}}],"
                           "\"lines\":[]}}";
    kel.start({file});
    std::string wid = kel.window("chain");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    ASSERT_TRUE(wait_for([&] { return kelapptest::window_grey(wid, kel.dir + "/chain.png") > 0.05; }, 8000));
    keys(wid, {"ctrl+shift+s"});
    std::string panel = kel.window("Save", 8000);
    ASSERT_FALSE(panel.empty()) << slurp(kel.log);
    let_it_focus();
    EXPECT_GT(brightness(panel, kel.dir + "/saveas.png"), 0.05);
    kelapptest::keep_shot(kel.dir + "/saveas.png", "dialogs-saveas-folder.png");
    typing_over(panel, "copy.kelpat");
    keys(panel, {"Return"});
    EXPECT_TRUE(wait_for([&] { return fs::exists(kel.dir + "/songs/copy.kelpat"); }, 8000))
        << "not beside the document; the run's folder holds:\n"
        << output_of("find '" + kel.dir + "' -name 'copy.kelpat'") << slurp(kel.log);
}

} // namespace

namespace {

// Building a collective of a patcher and its files: the save panel proposes the patcher's
// name with the collective suffix, and a name typed without one gets it, so the built file
// is known as a collective wherever it goes. Each result runs with its abstraction inside.
TEST(DialogsRunX, ABuiltCollectiveIsNamedForItsTypeAndRunsWhereItsFilesAreNot) {
    KEL_NEEDS_DISPLAY("DialogsRunX.ABuiltCollectiveIsNamedForItsTypeAndRunsWhereItsFilesAreNot");
    kelapptest::WindowedRun kel("build-collective");
    std::ofstream(kel.dir + "/buildabs.kelpat")
        << "{\"patcher\":{\"rect\":[50,50,300,200],\"boxes\":["
           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"obj-1\",\"patching_rect\":[20,20,60,22]}},"
           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print #1\",\"id\":\"obj-2\",\"patching_rect\":[20,60,100,22]}}],"
           "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}}]}}";
    // Two builds, one after the other: the right outlet's first.
    std::string main = kel.dir + "/tune.kelpat";
    std::ofstream(main) << "{\"patcher\":{\"rect\":[100,80,400,300],\"boxes\":["
                           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"buildabs fromcoll\",\"id\":\"obj-1\",\"patching_rect\":[40,40,100,22]}},"
                           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"obj-2\",\"patching_rect\":[40,80,60,22]}},"
                           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"t b b\",\"id\":\"obj-3\",\"patching_rect\":[40,110,60,22]}},"
                           "{\"box\":{\"kelclass\":\"message\",\"text\":\"dependency build\",\"id\":\"obj-4\",\"patching_rect\":[40,140,110,22]}},"
                           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"thispatcher\",\"id\":\"obj-5\",\"patching_rect\":[40,180,80,22]}}],"
                           "\"lines\":[{\"patchline\":{\"source\":[\"obj-2\",0],\"destination\":[\"obj-3\",0]}},"
                           "{\"patchline\":{\"source\":[\"obj-3\",0],\"destination\":[\"obj-4\",0]}},"
                           "{\"patchline\":{\"source\":[\"obj-3\",1],\"destination\":[\"obj-4\",0]}},"
                           "{\"patchline\":{\"source\":[\"obj-4\",0],\"destination\":[\"obj-5\",0]}}]}}";
    kel.start({main});
    struct Step {
        const char* typed;   // over the proposed name; null: the proposed name kept
        const char* written;
    } steps[] = {{"song", "song.klf"}, {nullptr, "tune.klf"}};
    for (const Step& s : steps) {
        std::string panel = kel.window("Save", 15000);
        ASSERT_FALSE(panel.empty()) << slurp(kel.log);
        let_it_focus();
        EXPECT_GT(brightness(panel, kel.dir + "/build.png"), 0.05);
        if (s.typed) typing_over(panel, s.typed);
        keys(panel, {"Return"});
        EXPECT_TRUE(wait_for([&] { return fs::exists(kel.dir + "/" + s.written); }, 8000))
            << s.written << "; the run's folder holds:\n" << output_of("ls '" + kel.dir + "'") << slurp(kel.log);
        // The next panel comes once this one has gone.
        wait_for([&] { return kel.find("Save") != panel; }, 5000);
    }
    // Elsewhere, without the abstraction's file, each collective runs the patcher it holds.
    fs::remove(kel.dir + "/buildabs.kelpat");
    for (const Step& s : steps) {
        kelapptest::Outcome r = kelapptest::run_kel({"--headless", kel.dir + "/" + s.written});
        EXPECT_NE(r.out.find("fromcoll: bang"), std::string::npos) << s.written << "\n" << r.out << r.err;
    }
}

} // namespace
