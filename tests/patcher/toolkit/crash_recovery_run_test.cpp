// Crash recovery as a person meets it: the application edits a patcher (through its
// controller, from a test bundle), is killed, starts again with no file named, and
// the patcher comes back as it was at the kill, from the workspace file and the editor log.
#include "tests/app/run_kel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

using namespace kelapptest;
namespace fs = std::filesystem;

namespace {

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string doc(const std::string& dir, const std::string& mode = "") {
    return R"({"patcher":{"fileversion":1,"classnamespace":"box","rect":[0,0,640,480],"boxes":[
 {"box":{"kelclass":"newobj","text":"kptest_crashedit )" + dir + mode + R"(","id":"obj-1","patching_rect":[10,10,160,22]}},
 {"box":{"kelclass":"newobj","text":"+ 1","id":"obj-2","patching_rect":[10,60,40,22]}},
 {"box":{"kelclass":"newobj","text":"print gone","id":"obj-3","patching_rect":[10,110,80,22]}},
 {"box":{"kelclass":"newobj","text":"print kept","id":"obj-4","patching_rect":[120,110,80,22]}}],
 "lines":[{"patchline":{"source":["obj-2",0],"destination":["obj-3",0]}},
          {"patchline":{"source":["obj-2",0],"destination":["obj-4",0]}}]}})";
}

} // namespace

TEST(CrashRecovery, EditsOfAKilledRunComeBackFromTheEditorLog) {
    std::string dir = temp_dir() + "/crash";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The bundle is found in the build tree's test bundles, which are on the search path.
    std::string file = dir + "/crashdoc.kelpat";
    std::ofstream(file) << doc(dir);
    std::string logs = temp_dir() + "/data/kel/editor-logs", ws = temp_dir() + "/data/kel/workspace.json";
    fs::remove(ws);

    // The first run keeps recovery (as a windowed run does), edits and is killed (SIGKILL) after its time.
    Outcome first = run_kel({"--headless", "--restore", file}, {}, 60, dir + "/edited");
    EXPECT_EQ(first.status, -1) << "the run was meant to be killed\n" << first.out << first.err;
    std::string before = read(dir + "/before.json");
    ASSERT_FALSE(before.empty()) << first.out << first.err;
    EXPECT_NE(before.find("print added"), std::string::npos);
    EXPECT_EQ(before.find("print gone"), std::string::npos);
    ASSERT_TRUE(fs::exists(ws)) << first.err;
    EXPECT_NE(read(ws).find(file), std::string::npos);
    std::string logname;
    for (auto& e : fs::directory_iterator(logs))
        if (e.path().filename().string().rfind("stack-", 0) == 0) logname = e.path().string();
    ASSERT_FALSE(logname.empty());
    const std::string wstext = read(ws), logtext = read(logname);

    // A headless job that was not asked to restore leaves the recovery alone: it reopens
    // nothing and the files stay as the killed run left them.
    Outcome job = run_kel({"--headless"}, {}, 20);
    EXPECT_EQ(job.status, 0) << job.out << job.err;
    EXPECT_FALSE(fs::exists(dir + "/recovered.json")) << job.out << job.err;
    EXPECT_EQ(read(ws), wstext);
    EXPECT_EQ(read(logname), logtext);

    // Asked, a run names no file: the workspace reopens the patcher and replays its log.
    Outcome second = run_kel({"--headless", "--restore"}, {}, 20);
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    std::string recovered = read(dir + "/recovered.json");
    ASSERT_FALSE(recovered.empty()) << second.out << second.err;
    EXPECT_EQ(recovered, before);
    EXPECT_NE((second.out + second.err).find("Unsaved changes were restored! Revert or undo to rollback."),
              std::string::npos)
        << second.out << second.err;
    // Its quit neither saved nor discarded the document: the edits stay recoverable.
    EXPECT_NE(read(ws).find(file), std::string::npos) << second.out << second.err;
    EXPECT_EQ(read(logname), logtext);
    fs::remove(dir + "/recovered.json");
    Outcome third = run_kel({"--headless", "--restore"}, {}, 20);
    EXPECT_EQ(read(dir + "/recovered.json"), before) << third.out << third.err;
    fs::remove(ws);
    fs::remove(logname);
}

// A second run beside a live one that owns the recovery never reads or removes it.
TEST(CrashRecovery, ASecondRunLeavesALiveRunsRecoveryAlone) {
    std::string dir = temp_dir() + "/second";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string file = dir + "/seconddoc.kelpat";
    std::ofstream(file) << doc(dir);
    std::string ws = temp_dir() + "/data/kel/workspace.json";
    fs::remove(ws);
    // The first run edits and stays busy until killed; it writes its recovery meanwhile.
    auto live = std::async(std::launch::async, [&] { return run_kel({"--headless", "--restore", file}, {}, 120, dir + "/stop"); });
    // The recovery as the live run leaves it once its edits are made: under load its
    // first write came before the edits rewrote it, and the check below then saw the live
    // run's own change.
    // A loaded machine may take many seconds to start it: wait as long as it is given,
    // unless it ends first.
    for (int i = 0; i < 1100 && !(fs::exists(ws) && fs::exists(dir + "/edited")); i++)
        if (live.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready) break;
    if (!fs::exists(ws) || !fs::exists(dir + "/edited")) {
        // What the live run said (it had ended, or made no edits).
        std::ofstream(dir + "/stop") << "1";
        Outcome first = live.get();
        FAIL() << "the live run made no recovery with its edits: status " << first.status << "\n" << first.out << first.err;
    }
    std::string wstext = read(ws);
    for (int i = 0; i < 25; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::string now = read(ws);
        if (now == wstext) break;
        wstext = now;
    }
    Outcome other = run_kel({"--headless", "--restore"}, {}, 20);
    EXPECT_EQ(other.status, 0) << other.out << other.err;
    EXPECT_NE((other.out + other.err).find("another Kel is running"), std::string::npos) << other.out << other.err;
    EXPECT_FALSE(fs::exists(dir + "/recovered.json")) << "the live run's document was not reopened";
    EXPECT_EQ(read(ws), wstext);
    std::ofstream(dir + "/stop") << "1";
    Outcome first = live.get();
    EXPECT_EQ(first.status, -1) << first.out << first.err;
    fs::remove(ws);
    fs::remove_all(temp_dir() + "/data/kel/editor-logs");
}

TEST(CrashRecovery, WithRecoveryOffNothingIsLoggedOrRestored) {
    std::string dir = temp_dir() + "/never";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string file = dir + "/neverdoc.kelpat";
    std::ofstream(file) << doc(dir, " never");
    std::string logs = temp_dir() + "/data/kel/editor-logs", ws = temp_dir() + "/data/kel/workspace.json";
    Outcome first = run_kel({"--headless", file}, {}, 60, dir + "/edited");
    EXPECT_EQ(first.status, -1) << first.out << first.err;
    ASSERT_FALSE(read(dir + "/before.json").empty()) << "the edits were made\n" << first.out << first.err;
    long logcount = 0;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(logs, ec))
        if (e.path().filename().string().rfind("stack-", 0) == 0) logcount++;
    EXPECT_EQ(logcount, 0);
    EXPECT_FALSE(fs::exists(ws));
    Outcome second = run_kel({"--headless"}, {}, 20);
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_FALSE(fs::exists(dir + "/recovered.json"));
}

// A first run in a fresh home, whose data folder and its parents do not exist yet, keeps
// recovery: the folders are made, and no other Kel is said to be running.
TEST(CrashRecovery, AFreshHomeWithoutADataFolderKeepsRecovery) {
    std::string dir = temp_dir() + "/fresh";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string file = dir + "/freshdoc.kelpat";
    std::ofstream(file) << doc(dir);
    std::string data = dir + "/home/none/yet";
    Outcome run = run_kel({"--headless", "--restore", file}, {"XDG_DATA_HOME=" + data}, 60, dir + "/edited");
    EXPECT_EQ(run.status, -1) << run.out << run.err;
    EXPECT_EQ((run.out + run.err).find("another Kel is running"), std::string::npos) << run.out << run.err;
    EXPECT_TRUE(fs::exists(data + "/kel/workspace.json")) << run.out << run.err;
    EXPECT_EQ(fs::status(data + "/kel").permissions() & fs::perms::all, fs::perms::owner_all);
}
