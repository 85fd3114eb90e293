// End to end through JACK: the test starts its own dummy JACK server, runs the kel
// executable headless on a patcher with [notein] -> [print] and [notein] -> [noteout a 1],
// sends notes into kel's JACK input from a second JACK client and reads what kel sends
// back on its JACK output.
#include <gtest/gtest.h>

#ifdef KEL_TEST_HAVE_JACK

#include <jack/jack.h>
#include <jack/midiport.h>

#include "tests/support/child_process.h"
#include "tests/support/jack_server.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "tests/support/temp_home.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

bool executable(const std::string& p) { return access(p.c_str(), X_OK) == 0; }
std::string find_jackd() {
    for (const char* p : {"/usr/bin/jackd", "/usr/local/bin/jackd"})
        if (executable(p)) return p;
    return "";
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& out) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The given variables replace inherited ones of the same name: with both, the child
    // reads the first (the folders another test of this program pointed XDG_* at).
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        std::string v(*e);
        bool replaced = false;
        for (const std::string& g : env)
            replaced = replaced || v.compare(0, g.find('=') + 1, g, 0, g.find('=') + 1) == 0;
        if (!replaced) envs.push_back(v);
    }
    for (const std::string& e : env) envs.push_back(e);
    std::vector<char*> envp;
    for (std::string& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, (out + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

std::string slurp(const std::string& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The second client: sends queued events and keeps every event it receives.
struct Tester {
    jack_client_t* client = nullptr;
    jack_port_t* out = nullptr;
    jack_port_t* in = nullptr;
    std::mutex lock;
    std::vector<std::vector<int>> to_send;
    std::vector<std::vector<int>> received;

    static int process(jack_nframes_t frames, void* arg) {
        auto* t = static_cast<Tester*>(arg);
        void* ob = jack_port_get_buffer(t->out, frames);
        jack_midi_clear_buffer(ob);
        void* ib = jack_port_get_buffer(t->in, frames);
        std::unique_lock<std::mutex> g(t->lock, std::try_to_lock);
        if (!g.owns_lock()) return 0;
        if (!t->to_send.empty()) {
            std::vector<int> e = t->to_send.front();
            t->to_send.erase(t->to_send.begin());
            jack_midi_data_t* room = jack_midi_event_reserve(ob, 0, e.size());
            for (size_t i = 0; room && i < e.size(); ++i) room[i] = (jack_midi_data_t)e[i];
        }
        jack_nframes_t n = jack_midi_get_event_count(ib);
        for (jack_nframes_t i = 0; i < n; ++i) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, ib, i) == 0) t->received.emplace_back(ev.buffer, ev.buffer + ev.size);
        }
        return 0;
    }
};

class MidiJack : public ::testing::Test {
protected:
    // One server and one tester client for the suite: a server started again in the same
    // process after another one ended was not found by that process's JACK library, so in a
    // whole run every test after the first skipped.
    static pid_t jackd;
    static std::string server, server_root, why_not;
    static keltest::JackSlot* slot;
    static Tester& shared() {
        static Tester t;
        return t;
    }
    pid_t kel = -1;
    std::string root;
    Tester& tester = shared();

    static void SetUpTestSuite() {
        std::string jackd_path = find_jackd();
        const char* bin = std::getenv("KEL_TEST_BINARY_DIR");
        if (jackd_path.empty() || !bin || !executable(std::string(bin) + "/kel")) {
            why_not = "needs jackd and the kel executable";
            return;
        }
        char tmpl[] = "/tmp/kel-jack-server-XXXXXX";
        server_root = mkdtemp(tmpl);
        keltest::remove_at_exit(server_root);
        server = "kel-test-" + std::to_string(getpid());
        setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        slot = new keltest::JackSlot;
        jackd = spawn(keltest::dummy_jackd_args(jackd_path, server), {}, server_root + "/jackd.log");
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        Tester& t = shared();
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (jackd > 0 && !t.client && Clock::now() < deadline) {
            jack_status_t st;
            t.client = jack_client_open("tester", JackNoStartServer, &st);
            if (!t.client) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (t.client) {
            t.out = jack_port_register(t.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
            t.in = jack_port_register(t.client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
            jack_set_process_callback(t.client, Tester::process, &t);
            if (t.out && t.in && jack_activate(t.client) == 0) return;
        }
        // As the other JACK tests, skip where no server can run (too little shared memory);
        // the server's own words say why.
        why_not = "the dummy JACK server did not answer; its log:\n" + slurp(server_root + "/jackd.log") +
                  slurp(server_root + "/jackd.log.err");
        TearDownTestSuite();
    }
    static void TearDownTestSuite() {
        Tester& t = shared();
        if (t.client) jack_client_close(t.client);
        t.client = nullptr;
        t.out = t.in = nullptr;
        if (jackd > 0) keltest::stop_child(jackd);
        jackd = -1;
        delete slot;
        slot = nullptr;
    }
    void SetUp() override {
        if (!tester.client) GTEST_SKIP() << why_not;
        char tmpl[] = "/tmp/kel-jack-test-XXXXXX";
        root = mkdtemp(tmpl);
        keltest::remove_at_exit(root);
        std::lock_guard<std::mutex> g(tester.lock);
        tester.to_send.clear();
        tester.received.clear();
    }
    void TearDown() override {
        if (kel > 0) {
            kill(kel, SIGKILL);
            waitpid(kel, nullptr, 0);
        }
        if (!root.empty()) {
            std::string cmd = "rm -rf '" + root + "'";
            if (system(cmd.c_str()) != 0) {}
        }
    }
    int status = 0;
    // Runs kel headless on the patch with the JACK driver's preferences, connects both of
    // its ports to the tester, sends the events once the patch is ready and waits until
    // `expect` events came back and kel printed `lines` lines (or the time is up); then
    // asks kel to end as the system does. Answers what kel printed.
    std::string play(const std::string& patch, const std::string& prefs, const std::vector<std::vector<int>>& events,
                     size_t expect, size_t lines) {
        for (const char* d : {"/config", "/config/kel", "/data", "/cache", "/run"}) ::mkdir((root + d).c_str(), 0700);
        std::ofstream(root + "/config/kel/midi@jack.txt") << prefs;
        std::string kel_path = std::string(std::getenv("KEL_TEST_BINARY_DIR")) + "/kel";
        // Generous times: a loaded CI machine starts Kel and JACK slowly.
        kel = spawn({kel_path, "--headless", "--run-for", "30000", patch},
                    {"XDG_CONFIG_HOME=" + root + "/config", "XDG_DATA_HOME=" + root + "/data",
                     "XDG_CACHE_HOME=" + root + "/cache", "XDG_RUNTIME_DIR=" + root + "/run", "JACK_DEFAULT_SERVER=" + server},
                    root + "/kel.out");
        EXPECT_GT(kel, 0);
        if (kel <= 0) return "";
        auto deadline = Clock::now() + std::chrono::seconds(8);
        bool connected = false;
        while (!connected && Clock::now() < deadline) {
            connected = jack_port_by_name(tester.client, "kel:midi_in") && jack_port_by_name(tester.client, "kel:midi_out") &&
                        jack_connect(tester.client, "tester:out", "kel:midi_in") == 0 &&
                        jack_connect(tester.client, "kel:midi_out", "tester:in") == 0;
            if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(connected) << slurp(root + "/kel.out.err");
        // Ports come up at start-up, before the patch is loaded: notes wait for the patch.
        while (slurp(root + "/kel.out").find("ready: bang") == std::string::npos && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The server makes a connection part of the graph a cycle or more after it answers:
        // wait until both of Kel's ports report theirs, so the first note is not sent into nothing.
        auto port_connected = [&](const char* name) {
            jack_port_t* p = jack_port_by_name(tester.client, name);
            return p && jack_port_connected(p) > 0;
        };
        while (!(port_connected("kel:midi_in") && port_connected("kel:midi_out")) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        {
            std::lock_guard<std::mutex> g(tester.lock);
            tester.to_send = events;
        }
        // Within the run: connected by 8 s, every note back by 20 s (a whole run beside all
        // the other test programs delays the last ones by seconds).
        deadline = Clock::now() + std::chrono::seconds(12);
        auto printed_lines = [&] {
            std::string t = slurp(root + "/kel.out");
            return (size_t)std::count(t.begin(), t.end(), '\n');
        };
        for (;;) {
            {
                std::lock_guard<std::mutex> g(tester.lock);
                if ((tester.received.size() >= expect && printed_lines() >= lines) || Clock::now() > deadline) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(kel, SIGTERM);
        waitpid(kel, &status, 0);
        kel = -1;
        return slurp(root + "/kel.out");
    }
    struct Cord {
        int from, outlet, to, inlet;   // box numbers from 1
    };
    std::string write_patcher(const std::vector<std::string>& boxes, const std::vector<Cord>& cords,
                              const std::string& leaf) {
        std::string text = "{\n\t\"patcher\" : {\n\t\t\"fileversion\" : 1,\n\t\t\"rect\" : [ 0.0, 0.0, 400.0, 300.0 ],\n"
                           "\t\t\"boxes\" : [ ";
        for (size_t i = 0; i < boxes.size(); ++i)
            text += std::string(i ? ", " : "") + "{ \"box\" : { \"kelclass\" : \"newobj\", \"id\" : \"obj-" + std::to_string(i + 1) +
                    "\", \"text\" : \"" + boxes[i] + "\", \"patching_rect\" : [ 10.0, " + std::to_string(40 * i) +
                    ".0, 100.0, 22.0 ] } }";
        text += " ],\n\t\t\"lines\" : [ ";
        for (size_t i = 0; i < cords.size(); ++i)
            text += std::string(i ? ", " : "") + "{ \"patchline\" : { \"source\" : [ \"obj-" + std::to_string(cords[i].from) +
                    "\", " + std::to_string(cords[i].outlet) + " ], \"destination\" : [ \"obj-" +
                    std::to_string(cords[i].to) + "\", " + std::to_string(cords[i].inlet) + " ] } }";
        text += " ]\n\t}\n}\n";
        std::string path = root + "/" + leaf;
        std::ofstream(path) << text;
        return path;
    }
    std::string write_patcher() {
        // loadbang → [print ready] says when the patch is there to hear notes.
        return write_patcher({"notein", "print", "noteout a 1", "loadbang", "print ready"},
                             {{1, 0, 2, 0}, {1, 1, 3, 1}, {1, 0, 3, 0}, {4, 0, 5, 0}}, "echo.kelpat");
    }
};
pid_t MidiJack::jackd = -1;
std::string MidiJack::server, MidiJack::server_root, MidiJack::why_not;
keltest::JackSlot* MidiJack::slot = nullptr;

TEST_F(MidiJack, NotesReachPrintAndComeBackThroughNoteout) {
    // The output port gets the letter a through the driver's preferences file.
    std::string out = play(write_patcher(), "#SM portabbrev outnum \"kel:midi_out\" 1 ;\n",
                           {{0x90, 60, 100}, {0x90, 62, 90}, {0x92, 64, 80}, {0x80, 60, 64}}, 4, 5);
    EXPECT_EQ(out, "ready: bang\nprint: 60\nprint: 62\nprint: 64\nprint: 60\n") << slurp(root + "/kel.out.err");
    std::lock_guard<std::mutex> g(tester.lock);
    // A bare [notein] hears every channel; [noteout a 1] sends all of them on channel 1.
    EXPECT_EQ(tester.received, (std::vector<std::vector<int>>{{0x90, 60, 100}, {0x90, 62, 90}, {0x90, 64, 80}, {0x90, 60, 0}}));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The settings were saved at the end.
    EXPECT_NE(slurp(root + "/config/kel/midi@jack.txt").find("portabbrev outnum kel:midi_out 1"), std::string::npos);
}

// Objects bound by letter, by port name or by the "name" attribute, on ports whose letter
// and channel offset 16 come from the preferences: a bound object's channel is the
// channel within its port whatever the offset; an unbound one's counts across the ports.
// The raw objects hear only their port: without one typed, the port of offset 0 (none here).
TEST_F(MidiJack, ObjectsBoundByLetterOrNameUseTheChannelWithinTheirPort) {
    const std::string prefs = "#SM portabbrev innum \"kel:midi_in\" 1 ;\n#SM portoffset innum \"kel:midi_in\" 16 ;\n"
                              "#SM portabbrev outnum \"kel:midi_out\" 1 ;\n#SM portoffset outnum \"kel:midi_out\" 16 ;\n";
    const std::vector<std::string> boxes = {
        /* 1 */ "loadbang", "print ready",
        /* 3 */ "notein a 1", "print letter",
        /* 5 */ "notein 1", "print other",
        /* 7 */ "notein kel:midi_in", "print byname", "print bynamechannel",
        /* 10 */ "notein", "print allchannel",
        /* 12 */ "noteout a 3", "noteout kel:midi_out 5",
        /* 14 */ "notein @name midi_in", "print byattribute",   // the first input whose name holds it
        /* 16 */ "midiin a", "print raw", "midiin", "print rawnone",   // without a port: the one of offset 0
        /* 20 */ "sysexin a", "print sysex", "rtin a", "print clock",
        /* 24 */ "midiout a",   // the raw bytes sent back one at a time
    };
    const std::vector<Cord> cords = {{1, 0, 2, 0},   {3, 0, 4, 0},  {5, 0, 6, 0},   {7, 0, 8, 0},  {7, 2, 9, 0},
                                     {10, 2, 11, 0}, {3, 1, 12, 1}, {3, 0, 12, 0},  {3, 1, 13, 1}, {3, 0, 13, 0},
                                     {14, 2, 15, 0}, {16, 0, 17, 0}, {18, 0, 19, 0}, {20, 0, 21, 0}, {22, 0, 23, 0},
                                     {16, 0, 24, 0}};
    // Channel 1, then channel 2, of the one input port; a system-exclusive message; a clock.
    std::string out = play(write_patcher(boxes, cords, "bound.kelpat"), prefs,
                           {{0x90, 60, 100}, {0x91, 62, 90}, {0xF0, 0x43, 0x10, 0x01, 0xF7}, {0xF8}}, 5, 10 + 11 + 5 + 1);
    auto printed = [&](const std::string& name) {
        std::vector<std::string> r;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);)
            if (l.rfind(name + ": ", 0) == 0) r.push_back(l.substr(name.size() + 2));
        return r;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(printed("letter"), V{"60"}) << out;
    EXPECT_EQ(printed("other"), V{}) << out;
    EXPECT_EQ(printed("byname"), (V{"60", "62"})) << out;
    EXPECT_EQ(printed("bynamechannel"), (V{"1", "2"})) << out;
    EXPECT_EQ(printed("allchannel"), (V{"17", "18"})) << out;
    EXPECT_EQ(printed("byattribute"), (V{"1", "2"})) << out;
    // Raw bytes: every byte of the port's messages but the clock, which only rtin hears.
    EXPECT_EQ(printed("raw"), (V{"144", "60", "100", "145", "62", "90", "240", "67", "16", "1", "247"})) << out;
    EXPECT_EQ(printed("rawnone"), V{}) << out;
    EXPECT_EQ(printed("sysex"), (V{"240", "67", "16", "1", "247"})) << out;
    EXPECT_EQ(printed("clock"), V{"248"}) << out;
    std::lock_guard<std::mutex> g(tester.lock);
    std::vector<std::vector<int>> got = tester.received;
    std::sort(got.begin(), got.end());
    // [noteout a 3] and [noteout kel:midi_out 5] send on channels 3 and 5 of their port;
    // [midiout a] sends back what [midiin a] heard, each message whole.
    EXPECT_EQ(got, (std::vector<std::vector<int>>{
                       {0x90, 60, 100}, {0x91, 62, 90}, {0x92, 60, 100}, {0x94, 60, 100}, {0xF0, 0x43, 0x10, 0x01, 0xF7}}));
}

// Asked to end by the system (SIGTERM, SIGHUP), Kel shuts down as at a quit: its MIDI
// settings are saved and its JACK client leaves the server, instead of being dropped.
TEST_F(MidiJack, ATerminationClosesTheClientAndSavesTheSettings) {
    std::string patch = write_patcher();
    std::string kel_path = std::string(std::getenv("KEL_TEST_BINARY_DIR")) + "/kel";
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        std::string cfg = root + "/config" + std::to_string(sig);
        for (const std::string& d : {cfg, cfg + "/kel"}) ::mkdir(d.c_str(), 0700);
        kel = spawn({kel_path, "--headless", "--run-for", "20000", patch},
                    {"XDG_CONFIG_HOME=" + cfg, "XDG_DATA_HOME=" + root + "/data", "XDG_CACHE_HOME=" + root + "/cache",
                     "XDG_RUNTIME_DIR=" + root + "/run", "JACK_DEFAULT_SERVER=" + server},
                    root + "/kel.out");
        ASSERT_GT(kel, 0);
        auto deadline = Clock::now() + std::chrono::seconds(8);
        while ((!jack_port_by_name(tester.client, "kel:midi_in") ||
                slurp(root + "/kel.out").find("ready: bang") == std::string::npos) &&
               Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_NE(jack_port_by_name(tester.client, "kel:midi_in"), nullptr) << slurp(root + "/kel.out.err");
        ::kill(kel, sig);
        int st = 0;
        waitpid(kel, &st, 0);
        kel = -1;
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "ended by the signal itself: " << st;
        EXPECT_EQ(jack_port_by_name(tester.client, "kel:midi_in"), nullptr);
        EXPECT_NE(slurp(cfg + "/kel/midi@jack.txt").find("kel:midi_out"), std::string::npos) << "the settings were saved";
    }
}

} // namespace

#endif
