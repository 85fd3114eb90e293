// Audio devices through a dummy JACK server of the test's own (48000 Hz, 256 frames):
// the wrapper opens once however often it is started or given the same rate, and every
// callback carries the server's block.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "tests/support/jack_server.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "media/audio/kel_audio.h"
#include "media/audio/toolkit/jaudiowrapper.h"
#include "tests/media/audio/toolkit/audio_env.h"
#include "tests/support/child_process.h"
#include "tests/support/post_capture.h"

// Starts one dummy server for the suite through spawn_quiet, polls it with server_answers, and
// skips the tests when it cannot be had. The tests create wrappers with make_wrapper and drive
// them by method name through call. The wrapper's audio thread runs io, which records block sizes
// in the Counts given as owner, while the test thread polls those counters against a deadline. A
// Counts must therefore outlive its wrapper, so it is declared first and the wrapper is freed
// before the test returns.
extern char** environ;

using audiotest::call;

namespace {

using Clock = std::chrono::steady_clock;

// Returns the child's pid, or -1 if it could not be started. args is taken by value because argv
// points into its strings, which must live until posix_spawn returns; the closing null ends the
// list. posix_spawn does not search PATH, so args[0] must be a path to the program.
pid_t spawn_quiet(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// The check says "running" or "not running" (its exit status is 0 either way).
bool server_answers() {
    std::string out;
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    if (FILE* p = popen((std::string("/usr/bin/jack_wait -c -s '") + (name ? name : "") + "' 2>/dev/null").c_str(), "r")) {
        char buf[128];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    // Matching at position 0 only keeps "not running" from counting as an answer; no output at all
    // is false too.
    return out.rfind("running", 0) == 0;
}

// Atomic because the device's thread writes them while the test's thread reads.
struct Counts {
    std::atomic<long> blocks{0};
    std::atomic<long> otherSizes{0};
    std::atomic<long> outputs{0};
};

void io(t_object* owner, const float* const*, long, float* const* out, long nout, long frames) {
    // The owner given to make_wrapper is handed back here, so the cast is right only for a wrapper
    // made with a Counts.
    auto* c = reinterpret_cast<Counts*>(owner);
    if (frames == 256) c->blocks++;
    else c->otherSizes++;
    c->outputs = nout;
    for (long ch = 0; ch < nout; ch++)
        if (out[ch])
            for (long f = 0; f < frames; f++) out[ch][f] = 0;
}

class JackDevice : public ::testing::Test {
protected:
    static pid_t jackd;
    static std::string server;
    static keltest::JackSlot* slot;
    // One server for the suite: started, waited for, stopped at the end.
    static void SetUpTestSuite() {
        // Leaving early keeps jackd at -1, which SetUp turns into a skip.
        if (access("/usr/bin/jackd", X_OK) != 0 || access("/usr/bin/jack_wait", X_OK) != 0) return;
        // The process id in the name keeps test programs running side by side on separate servers.
        // The variables are set before the spawn and before any wrapper exists, so that client
        // code in this process reads them.
        server = "kel-audio-" + std::to_string(getpid());
        setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        // Keeps the JACK library from starting a server of its own when none answers.
        setenv("JACK_NO_START_SERVER", "1", 1);
        slot = new keltest::JackSlot;
        jackd = spawn_quiet(keltest::dummy_jackd_args("/usr/bin/jackd", server));
        auto deadline = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < deadline) {
            if (server_answers()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // No answer within 15 seconds: the child is stopped and jackd goes back to -1, so the
        // tests skip instead of failing.
        TearDownTestSuite();
    }
    static void TearDownTestSuite() {
        keltest::stop_child(jackd);
        jackd = -1;
        delete slot;
        slot = nullptr;
    }
    void SetUp() override {
        if (jackd <= 0) GTEST_SKIP() << "needs jackd (scripts/setup.sh)";
    }
};
pid_t JackDevice::jackd = -1;
keltest::JackSlot* JackDevice::slot = nullptr;
std::string JackDevice::server;

t_object* make_wrapper(Counts* owner, const char* type) {
    return static_cast<t_object*>(
        object_new(gensym("nobox"), gensym("jaudiowrapper"), reinterpret_cast<t_object*>(owner), gensym(type)));
}

TEST_F(JackDevice, TypesAreNamedAndUnknownOnesRefused) {
    t_object* tl = static_cast<t_object*>(object_new(gensym("nobox"), gensym("jaw_typelist")));
    ASSERT_NE(tl, nullptr);
    t_symbol** names = nullptr;
    long count = 0;
    call<void>(tl, "gettypes", &names, &count);
    std::vector<std::string> got;
    for (long i = 0; i < count; i++) got.push_back(names[i]->s_name);
    EXPECT_NE(std::find(got.begin(), got.end(), "JACK"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "ALSA"), got.end());
    object_free(tl);

    keltest::PostCapture posts;
    EXPECT_EQ(make_wrapper(nullptr, "Nope"), nullptr);
    EXPECT_TRUE(posts.contains("unknown audio device type Nope"));
    // The empty name takes the first type, whether or not it has a device here.
    Counts c;
    t_object* first = make_wrapper(&c, "");
    ASSERT_NE(first, nullptr);
    double rate = -1;
    call<void>(first, "getdefaultsamplerate", &rate);
    EXPECT_GE(rate, 0);
    object_free(first);
}

TEST_F(JackDevice, DevicesAreNamedAndChosenByName) {
    Counts c;
    t_object* x = make_wrapper(&c, "JACK");
    ASSERT_NE(x, nullptr);
    t_symbol** outs = nullptr;
    long nouts = 0;
    // call builds the function type from the arguments as written, so 1L and 0L must be long, not
    // int. 1 asks for outputs, 0 for inputs.
    call<void>(x, "getdevicenames", 1L, &outs, &nouts);
    ASSERT_GE(nouts, 1);
    t_symbol** ins = nullptr;
    long nins = 0;
    call<void>(x, "getdevicenames", 0L, &ins, &nins);
    ASSERT_GE(nins, 1);
    long def = -1;
    EXPECT_EQ(call<long>(x, "getdefaultdeviceindex", 1L, &def), def);
    EXPECT_GE(def, 0);
    // Chosen by name, the device is found again at that name's index.
    t_symbol* out = outs[nouts - 1];
    t_symbol* in = ins[nins - 1];
    // Input comes first, then output. Both are the last of their lists, so where there are several
    // devices the index expected differs from 0.
    call<void>(x, "createdevice", in, out);
    long idx = -1;
    call<void>(x, "getcurrentoutputdeviceindex", &idx);
    EXPECT_EQ(idx, nouts - 1);
    call<void>(x, "getcurrentinputdeviceindex", &idx);
    EXPECT_EQ(idx, nins - 1);
    t_symbol** names = nullptr;
    long nnames = 0;
    call<void>(x, "getoutputchannelnames", &names, &nnames);
    long nout = -1;
    call<void>(x, "getnumoutputchannels", &nout);
    EXPECT_EQ(nnames, nout);
    // The arrays belong to the caller; the symbols in them are not freed.
    sysmem_freeptr(names);
    sysmem_freeptr(outs);
    sysmem_freeptr(ins);
    object_free(x);
}

TEST_F(JackDevice, OpensOnceAndEveryBlockIsTheServers) {
    Counts c;
    t_object* x = make_wrapper(&c, "JACK");
    ASSERT_NE(x, nullptr);
    long idx = -1;
    call<void>(x, "getcurrentinputdeviceindex", &idx);
    EXPECT_EQ(idx, 0) << "before any createdevice";
    double rate = 0;
    call<void>(x, "getdefaultsamplerate", &rate);
    EXPECT_EQ(rate, 48000) << "the server's only rate";
    double* rates = nullptr;
    long nrates = 0;
    call<void>(x, "getsamplerates", &rates, &nrates);
    ASSERT_GE(nrates, 1);
    sysmem_freeptr(rates);
    long* sizes = nullptr;
    long nsizes = 0;
    call<void>(x, "getvectorsizes", &sizes, &nsizes);
    ASSERT_GE(nsizes, 1);
    EXPECT_NE(std::find(sizes, sizes + nsizes, 256L), sizes + nsizes);
    sysmem_freeptr(sizes);
    long nout = -1;
    call<void>(x, "getnumoutputchannels", &nout);
    EXPECT_GE(nout, 1);

    call<void>(x, "setiocallback", &io);
    // The cast matters: call would otherwise pass rate on as a double, in place of the long used
    // for this method elsewhere.
    call<void>(x, "setsamplerate", static_cast<long>(rate));
    call<void>(x, "setvectorsize", 256L);
    EXPECT_EQ(jaudiowrapper_getopencount(x), 0) << "a closed device is not opened by a new rate";
    call<void>(x, "start");
    call<void>(x, "start");
    EXPECT_EQ(jaudiowrapper_getopencount(x), 1) << "start twice opens once";
    call<void>(x, "setsamplerate", static_cast<long>(rate));
    EXPECT_EQ(jaudiowrapper_getopencount(x), 1) << "the same rate does not reopen";

    // Twenty blocks of 256 frames at 48000 Hz take about 107 ms; the ten seconds are slack for a
    // busy machine.
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (c.blocks < 20 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(c.blocks.load(), 20);
    EXPECT_EQ(c.otherSizes.load(), 0) << "every callback carries 256 frames";
    EXPECT_EQ(c.outputs.load(), nout);

    // A new size reopens the playing device, which goes on calling back.
    call<void>(x, "setvectorsize", 512L);
    EXPECT_EQ(jaudiowrapper_getopencount(x), 2);
    // Both counters are summed, since blocks of 512 frames land in otherSizes.
    long before = c.blocks + c.otherSizes;
    deadline = Clock::now() + std::chrono::seconds(10);
    while (c.blocks + c.otherSizes < before + 5 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(c.blocks + c.otherSizes, before + 5);

    call<void>(x, "stop");
    long stopped = c.blocks + c.otherSizes;
    // At 256 frames 100 ms would bring about 18 more blocks, at 512 about 9, so a device still
    // running would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(c.blocks + c.otherSizes, stopped) << "no callbacks after stop";
    object_free(x);
}

// What a device reports goes to the console as an error, from whichever thread the
// device reports on, while the device goes on running.
TEST_F(JackDevice, DeviceErrorsReachTheConsole) {
    Counts c;
    t_object* x = make_wrapper(&c, "JACK");
    ASSERT_NE(x, nullptr);
    juce::AudioIODeviceCallback* relay = kel::audio::jaudiowrapper_relay(x);
    ASSERT_NE(relay, nullptr);
    t_object* other = static_cast<t_object*>(object_new(gensym("nobox"), gensym("jaw_typelist")));
    EXPECT_EQ(kel::audio::jaudiowrapper_relay(other), nullptr);
    object_free(other);
    call<void>(x, "setiocallback", &io);
    call<void>(x, "setsamplerate", 48000L);
    call<void>(x, "setvectorsize", 256L);
    call<void>(x, "start");

    keltest::PostCapture posts;
    // Reported from a second thread, as a device may do; the join makes this the first error
    // before the empty one follows.
    std::thread device([relay] { relay->audioDeviceError("xrun limit passed"); });
    device.join();
    relay->audioDeviceError("");
    std::vector<std::string> errors = posts.texts(POST_KIND_ERROR);
    // Stops the test here if the count is off, since the lines below index both entries. The empty
    // report must post a line too.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("audio device error: xrun limit passed"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("audio device error"), std::string::npos) << errors[1];

    // Counted anew after the errors, so blocks from before them cannot satisfy the check.
    long before = c.blocks.load();
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (c.blocks < before + 5 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(c.blocks.load(), before + 5) << "a reported error does not stop the device";
    call<void>(x, "stop");
    object_free(x);
}

} // namespace
