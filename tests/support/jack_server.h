// Dummy JACK servers of the tests. One server with the default port count needs 107 MB of
// shared memory, more than a container's usual 64 MB /dev/shm; with few ports it needs 40,
// so the tests' servers are small and run one at a time.
#pragma once

#include <string>
#include <vector>

namespace keltest {

// jackd's arguments for a dummy device at 48 kHz, 256 frames a block.
std::vector<std::string> dummy_jackd_args(const std::string& jackd, const std::string& name);

// Held while a test's server runs: taking it waits for the servers of other test
// processes to end, then removes what servers that died left in /dev/shm when no
// server runs at all.
class JackSlot {
public:
    JackSlot();
    ~JackSlot();
    JackSlot(const JackSlot&) = delete;
    JackSlot& operator=(const JackSlot&) = delete;

private:
    int fd_ = -1;
};

// Removes this user's JACK files from the folder (/dev/shm) unless a jackd runs; the
// number removed.
int reap_stale_jack_files(const std::string& folder);

} // namespace keltest
