// A subpatcher's window, driven with xdotool as a person would: a document saved with its
// subpatcher's window open opens both windows again; closing the subpatcher's window and
// saving the document writes it as closed, so it stays closed at the next opening.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using kelapptest::keys_in;
using kelapptest::slurp;
using kelapptest::wait_for;
using kelapptest::window_grey;
using xdisplay::run;

namespace {
const char* kHolder = R"({"patcher":{"rect":[40,40,400,300],"boxes":[
{"box":{"kelclass":"newobj","text":"p inner","id":"obj-1","patching_rect":[30,40,70,22],
 "patcher":{"rect":[480,60,300,220],"visible":1,"boxes":[
  {"box":{"kelclass":"newobj","text":"print inside","id":"obj-1","patching_rect":[20,20,90,22]}}],"lines":[]}}}],
"lines":[]}})";
}

TEST(SubpatcherWindowX, ASubpatcherSavedOpenReopensAndOneClosedStaysClosed) {
    KEL_NEEDS_DISPLAY("SubpatcherWindowX.ASubpatcherSavedOpenReopensAndOneClosedStaysClosed");
    kelapptest::WindowedRun kel("subwindow");
    const std::string file = kel.dir + "/holder.kelpat";
    std::ofstream(file) << kHolder;
    kel.start({file});
    std::string holder = kel.window("holder");
    ASSERT_FALSE(holder.empty()) << slurp(kel.log);
    // The subpatcher saved open comes up in its own window, named after it.
    std::string inner = kel.window(".*inner.*");
    ASSERT_FALSE(inner.empty()) << slurp(kel.log);
    std::string png = kel.dir + "/reopened.png";
    run({"import", "-window", "root", png});
    fs::copy_file(png, kel.dir + "/../subwindow-reopened.png", fs::copy_options::overwrite_existing);
    EXPECT_GT(window_grey(inner, kel.dir + "/inner.png"), 0.3) << "the subpatcher's window is painted";
    // The person closes the subpatcher's window and saves the document.
    keys_in(inner, "ctrl+w");
    EXPECT_TRUE(wait_for([&] { return kel.find(".*inner.*").empty(); }, 8000)) << "the subpatcher's window closes";
    keys_in(holder, "ctrl+s");
    std::string saved;
    EXPECT_TRUE(wait_for(
        [&] {
            saved = slurp(file);
            return saved.find("\"boxes\"") != std::string::npos && !std::regex_search(saved, std::regex(R"("visible"\s*:\s*1)"));
        },
        8000))
        << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("text"\s*:\s*"print inside")"))) << saved << slurp(kel.log);
    run({"import", "-window", "root", png});
    fs::copy_file(png, kel.dir + "/../subwindow-closed.png", fs::copy_options::overwrite_existing);
    // Opened again, only the document's window comes up.
    kelapptest::WindowedRun again("subwindow-again");
    again.start({file});
    ASSERT_FALSE(again.window("holder").empty()) << slurp(again.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(again.find(".*inner.*").empty()) << "the subpatcher was saved closed";
}
