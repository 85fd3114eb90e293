/*
 * Starts a jackd named after the process id, waits until jack_wait reports it running, and
 * captures two channels from it through a JACK client. Recorder's control methods run on the
 * caller's thread while JACK calls process and xrun; the two sides meet in atomics and buf_.
 * record sets a target in want_, process copies blocks until have_ reaches it, and record polls
 * have_ until then or its deadline. The client must be open before outputs can be connected or
 * recorded.
 */
#include "tests/externals/jack_recorder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <thread>
#include <unistd.h>

#include "tests/support/child_process.h"
#include "tests/support/jack_server.h"

extern char** environ;

#include "tests/externals/jack_fixture.h"

namespace jacktest {

Server* JackSignalTest::server = nullptr;

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::milliseconds(long(seconds * 1000));
}

// The check says "running" or "not running" (its exit status is 0 either way).
bool answers(const std::string& name) {
    std::string out;
    if (FILE* p = popen(("/usr/bin/jack_wait -c -s '" + name + "' 2>/dev/null").c_str(), "r")) {
        char buf[128];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    // A prefix test is needed because "not running" also contains "running", at position 4. If
    // popen fails, out stays empty and the answer is false.
    return out.rfind("running", 0) == 0;
}

} // namespace

bool Server::start() {
    if (access("/usr/bin/jackd", X_OK) != 0 || access("/usr/bin/jack_wait", X_OK) != 0) return false;
    name_ = "kel-dsp-" + std::to_string(getpid());
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    stop();   // one slot a process: a second would wait for the first
    slot_ = std::make_unique<keltest::JackSlot>();
    std::vector<std::string> args = keltest::dummy_jackd_args("/usr/bin/jackd", name_);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay alive and unchanged until
    // posix_spawn returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // On failure posix_spawn returns an error number and leaves pid_ unspecified; -1 is what stop
    // takes as no child.
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (pid_ <= 0) {
        slot_.reset();
        return false;
    }
    auto deadline = after(15);
    while (Clock::now() < deadline) {
        if (answers(name_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
    return false;
}

void Server::stop() {
    if (pid_ > 0) keltest::stop_child(pid_);
    // Clearing pid_ and slot_ lets stop run repeatedly: start calls it first and on a timeout, and
    // the destructor calls it again.
    pid_ = -1;
    slot_.reset();
}

bool Recorder::open(const std::string& server) {
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    for (auto& b : buf_) b.clear();
    for (auto& l : last_) l = 0;
    jack_status_t st;
    client_ = jack_client_open("recorder", jack_options_t(JackNoStartServer | JackServerName), &st, server.c_str());
    if (!client_) return false;
    in_[0] = jack_port_register(client_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    in_[1] = jack_port_register(client_, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    // Ports and callbacks are set up before jack_activate, since process reads both ports from its
    // first cycle.
    jack_set_process_callback(client_, process, this);
    jack_set_xrun_callback(client_, xrun, this);
    return in_[0] && in_[1] && jack_activate(client_) == 0;
}

void Recorder::close() {
    if (client_) jack_client_close(client_);
    client_ = nullptr;
}

int Recorder::xrun(void* arg) {
    static_cast<Recorder*>(arg)->xruns_++;
    return 0;
}

bool Recorder::set_period(jack_nframes_t frames) {
    if (!client_ || jack_set_buffer_size(client_, frames) != 0) return false;
    auto deadline = after(2);
    while (jack_get_buffer_size(client_) != frames && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return jack_get_buffer_size(client_) == frames;
}

std::vector<std::string> Recorder::audio_outputs() const {
    std::vector<std::string> names;
    const char** ports = client_ ? jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput) : nullptr;
    // The array ends with a null pointer and is itself null when nothing matches. This client
    // registers only inputs, so its own ports are not listed.
    for (size_t i = 0; ports && ports[i]; ++i)
        if (std::strncmp(ports[i], "system:", 7) != 0) names.push_back(ports[i]);
    jack_free(ports);
    return names;
}

int Recorder::process(jack_nframes_t frames, void* arg) {
    auto* r = static_cast<Recorder*>(arg);
    // exchange reads and clears the delay in one step, so a request holds up one cycle only.
    if (long ms = r->stall_ms_.exchange(0)) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    const float* in[2] = {static_cast<const float*>(jack_port_get_buffer(r->in_[0], frames)),
                          static_cast<const float*>(jack_port_get_buffer(r->in_[1], frames))};
    for (int c = 0; c < 2; ++c) r->last_[c].store(in[c][0]);
    long have = r->have_.load(), want = r->want_.load();
    // The last block is cut to what is missing: with have 768, want 1000 and 256 frames, n is 232,
    // and the next cycle copies nothing.
    long n = std::min<long>(long(frames), want - have);
    if (n > 0) {
        for (int c = 0; c < 2; ++c) std::memcpy(r->buf_[c].data() + have, in[c], size_t(n) * sizeof(float));
        // The count goes up after both copies, so a reader that sees it finds the samples in both
        // channels.
        r->have_.store(have + n);
    }
    return 0;
}

bool Recorder::connect_outputs(double seconds) {
    auto deadline = after(seconds);
    while (Clock::now() < deadline) {
        // Kel's device client: the one other than the system and this recorder with audio outputs.
        const std::vector<std::string> kel = audio_outputs();
        if (kel.size() >= 2) {
            bool ok = true;
            for (int c = 0; c < 2; ++c) {
                int e = jack_connect(client_, kel[size_t(c)].c_str(), jack_port_name(in_[c]));
                // EEXIST means the connection already stands, for instance from an earlier pass in
                // which the other one failed.
                ok = ok && (e == 0 || e == EEXIST);
            }
            if (ok) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool Recorder::record(long frames, double seconds, bool connected) {
    // Both waits share this deadline, so time spent on the connections is taken from the
    // recording.
    auto deadline = after(seconds);
    // The server makes a connection part of the graph a cycle or more after it answers.
    while (connected && !(jack_port_connected(in_[0]) > 0 && jack_port_connected(in_[1]) > 0) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // process never grows buf_, so the room is made before want_ asks for frames.
    for (auto& b : buf_) b.assign(size_t(frames), 0.0f);
    have_.store(0);
    want_.store(frames);
    while (have_.load() < frames && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return have_.load() >= frames;
}

std::vector<float> Recorder::recorded(int c) const {
    return std::vector<float>(buf_[c].begin(), buf_[c].begin() + have_.load());
}

std::vector<float> Recorder::sounding(int c) const {
    const std::vector<float>& b = buf_[c];
    // Only leading zeros are dropped; a wholly silent recording gives an empty vector.
    size_t first = 0;
    while (first < size_t(have_.load()) && b[first] == 0.0f) ++first;
    return std::vector<float>(b.begin() + long(first), b.begin() + have_.load());
}

size_t ramp_break(const std::vector<float>& v) {
    for (size_t i = 1; i < v.size(); ++i) {
        float d = v[i] - v[i - 1];
        // A wrap from 127/128 to 0 gives -127/128, and adding 1 makes it 1/128. These fractions
        // are exact in a float, so the comparison needs no tolerance; a repeated sample gives 0
        // and counts as a break.
        if (d < 0) d += 1.0f;
        if (d != 1.0f / 128) return i;
    }
    return v.size();
}

} // namespace jacktest
