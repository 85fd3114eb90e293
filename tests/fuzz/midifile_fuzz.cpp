// Fuzz target: any bytes given to the MIDI file check must be accepted or refused with a
// reason, reading nothing outside them; what it accepts keeps within its limits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/midi/kel_midifile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy: a read one byte past the end is caught.
    std::vector<unsigned char> bytes(data, data + size);
    t_smf_info info;
    const char* err = smf_check(bytes.empty() ? nullptr : bytes.data(), bytes.size(), &info);
    if (err) {
        if (!*err || info.events != 0) std::abort();
        return 0;
    }
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0) std::abort();
    if (info.format < 0 || info.format > 2 || info.events > SMF_MAX_EVENTS || info.division == 0) std::abort();
    if (info.tracks > ((long)data[10] << 8 | data[11])) std::abort();
    return 0;
}
