// A dummy JACK server of the test's own (48000 Hz, 256 frames), started, waited for and
// stopped by the test, and a second client that records Kel's two audio outputs as the
// server hands them over: 32-bit floats, block after block.
#pragma once

#include <jack/jack.h>

#include "tests/support/jack_server.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace jacktest {

class Server {
public:
    // False when jackd is missing or did not answer in time.
    bool start();
    void stop();
    const std::string& name() const { return name_; }
    ~Server() { stop(); }

private:
    pid_t pid_ = -1;
    std::string name_;
    std::unique_ptr<keltest::JackSlot> slot_;
};

class Recorder {
public:
    bool open(const std::string& server);
    void close();
    ~Recorder() { close(); }
    // Connects Kel's two audio outputs (the first client other than the system's and
    // this one to show two) to this client's inputs, trying until the deadline.
    bool connect_outputs(double seconds);
    // Records the given frames once both connections are in the graph (at once when
    // connected is false); false at the deadline.
    bool record(long frames, double seconds, bool connected = true);
    std::vector<float> recorded(int c) const;
    // The recorded frames of a channel from the first that is not silent.
    std::vector<float> sounding(int c) const;
    // The first frame of the last block heard on a channel, recording or not.
    float last(int c) const { return last_[c].load(); }
    // Asks the server for another period, as jack_bufsize does; true when it took it.
    bool set_period(jack_nframes_t frames);
    // The audio output ports of the server other than the system's, by full name.
    std::vector<std::string> audio_outputs() const;
    // Late cycles the server reported to this client.
    long xruns() const { return xruns_.load(); }
    // The next process call takes that long, so the server's cycle runs late.
    void stall_once(long ms) { stall_ms_.store(ms); }

private:
    static int process(jack_nframes_t frames, void* arg);
    static int xrun(void* arg);
    jack_client_t* client_ = nullptr;
    jack_port_t* in_[2] = {nullptr, nullptr};
    std::vector<float> buf_[2];
    std::atomic<long> want_{0}, have_{0};
    std::atomic<float> last_[2];
    std::atomic<long> xruns_{0}, stall_ms_{0};
};

// The index of the first sample that is not the one before plus 1/128 modulo 1,
// exactly; the size when every one is.
size_t ramp_break(const std::vector<float>& v);

} // namespace jacktest
