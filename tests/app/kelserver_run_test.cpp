// A headless run that starts the object server stays up for its clients: a second
// process connects well after the patcher has loaded, is answered, and its "quit" ends
// the run. Without the server a run with nothing to do ends at once.
#include "run_kel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace kelapptest;

namespace {

// One run of the remote test client, as the user's other program would be, sharing the
// run's private runtime folder; its first line of output (all of them in *all) and its
// exit status.
int run_client(const std::vector<std::string>& args, std::string* line, std::vector<std::string>* all = nullptr) {
    std::string exe = std::string(std::getenv("KEL_TEST_BINARY_DIR")) + "/tests/kel_remote_client";
    std::string out = temp_dir() + "/client.out";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_", 4)) env.emplace_back(*e);
    env.push_back("XDG_RUNTIME_DIR=" + temp_dir() + "/runtime");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{exe};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream f(out);
    std::getline(f, *line);
    if (all) {
        all->assign(1, *line);
        for (std::string l; std::getline(f, l);) all->push_back(l);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(KelServerRun, AHeadlessRunWithAListeningServerWaitsForItsClient) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string p = write_patcher("server.kelpat", {"kelapptest ask startkelserver"});
    Outcome r;
    std::thread run([&] { r = run_kel({"--headless", p}, {}, 30); });
    // The client comes a while after the patcher has loaded: the run must still be there.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::string line;
    int code = -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        code = run_client({"proxy", "kfr64_801_LS", "kel", "quit"}, &line);
        if (code == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    run.join();
    EXPECT_EQ(code, 0) << "the client was never answered: " << line << "\n" << r.err;
    EXPECT_EQ(line.rfind("0 ", 0), 0u) << line;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GE(r.ms, 1500) << "the run ended before its client came";
    EXPECT_LT(r.ms, 25000) << "the client's quit did not end the run";
    EXPECT_TRUE(console_errors(r).empty()) << r.err;
}

// A port of this test's own for the TCP server, away from the ones other tests take.
std::string test_port() { return std::to_string(41000 + getpid() % 20000); }

TEST(KelServerRun, OnTcpTheServerListensOnlyWithTheUsersConsent) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string port = test_port();
    std::string p = write_patcher("tcpserver.kelpat", {"kelapptest ask startkelserver " + port});
    std::string prefs = temp_dir() + "/config/kel";
    std::system(("mkdir -p '" + prefs + "'").c_str());
    // Without consent the server listens on nothing, so the run does not wait.
    std::ofstream(prefs + "/kelpreferences.kelpref") << "{ \"preferences\" : { \"remotetcp\" : 0 } }\n";
    Outcome refused = run_kel({"--headless", p});
    EXPECT_EQ(refused.status, 0) << refused.err;
    EXPECT_LT(refused.ms, 5000) << "nothing listened, nothing kept the run up";
    // With it, a client on the loopback port is answered and its "quit" ends the run.
    std::ofstream(prefs + "/kelpreferences.kelpref") << "{ \"preferences\" : { \"remotetcp\" : 1 } }\n";
    Outcome r;
    std::thread run([&] { r = run_kel({"--headless", p}, {}, 30); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string line;
    int code = -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        code = run_client({"proxy", "kelremote://127.0.0.1:" + port, "kel", "quit"}, &line);
        if (code == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    run.join();
    std::remove((prefs + "/kelpreferences.kelpref").c_str());
    EXPECT_EQ(code, 0) << line << "\n" << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GE(r.ms, 500);
}

// The search path kept in step with the peer that made this process's path sync object:
// a search folder added or taken out here reaches the peer (through the server's remote
// address, to the object the peer named); the peer's own changes are applied here and
// never told back to it.
TEST(KelServerRun, TheSearchPathIsKeptInStepWithThePathSyncPeer) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string port = std::to_string(std::stol(test_port()) + 2);
    std::string p = write_patcher("pathsync.kelpat", {"kelapptest ask startkelserver " + port});
    std::string prefs = temp_dir() + "/config/kel";
    std::string folder = temp_dir() + "/peer folder";
    std::string mine = temp_dir() + "/the peer's own";
    std::system(("mkdir -p '" + prefs + "' '" + folder + "' \"" + mine + "\"").c_str());
    std::ofstream(prefs + "/kelpreferences.kelpref") << "{ \"preferences\" : { \"remotetcp\" : 1 } }\n";
    Outcome r;
    std::thread run([&] { r = run_kel({"--headless", p}, {}, 30); });
    std::string line;
    std::vector<std::string> heard;
    int code = run_client({"pathpeer", port, folder, mine}, &line, &heard);
    run.join();
    std::remove((prefs + "/kelpreferences.kelpref").c_str());
    EXPECT_EQ(code, 0) << line << "\n" << r.err;
    // The absolute names in Kel's own style, as the peer's "addpath" and "removepath"
    // read them; nothing of the peer's own folder comes back.
    std::vector<std::string> want{"addpath root:" + folder + " 1", "removepath root:" + folder + " 0"};
    EXPECT_EQ(heard, want) << r.out << r.err;
    // The peer's folder was on the search path between its "addpath" and its "removepath".
    std::vector<bool> listed;
    bool in_search = false;
    for (const std::string& l : r.out_lines()) {
        if (l.find("-- ") != std::string::npos) {
            in_search = l.find("-- search paths:") != std::string::npos;
            if (in_search) listed.push_back(false);
        } else if (in_search && l.find(mine) != std::string::npos) {
            listed.back() = true;
        }
    }
    EXPECT_EQ(listed, (std::vector<bool>{true, false})) << r.out;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(console_errors(r).empty()) << r.err;
}

TEST(KelServerRun, WithoutTheServerNothingKeepsTheRunUp) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string p = write_patcher("noserver.kelpat", {"kelapptest post idle"});
    Outcome r = run_kel({"--headless", p});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "idle\n");
    EXPECT_LT(r.ms, 5000);
    std::string line;
    EXPECT_NE(run_client({"proxy", "kfr64_801_LS", "kel", "quit"}, &line), 0) << "no server after the run";
}

} // namespace
