// Kel's archives: the standard ZIP format (stored and deflate entries, UTF-8 names) on
// zlib. Reading checks every name and size before anything is written; unpacking goes
// into a fresh folder inside the target and is moved into place only when complete.
#ifndef KEL_ZIP_H
#define KEL_ZIP_H

#include <cstdint>
#include <string>
#include <vector>

namespace kelzip {

// What an archive may unpack to. Deflate packs at most about 1,030:1, and real files
// rarely beyond 20:1, so a tighter packing is a bomb: each entry past `ratio_floor` bytes is
// held to `max_ratio`, and so is the whole archive (all it unpacks to against its own size,
// past `ratio_floor`), which also bounds what one unpack writes.
struct Limits {
    size_t max_entries = 50000;
    uint64_t max_entry = uint64_t(1) << 30;   // bytes of one unpacked entry
    uint64_t max_total = uint64_t(4) << 30;   // bytes of all unpacked entries
    uint64_t max_ratio = 250;                 // unpacked / packed, of each entry and of the archive
    uint64_t ratio_floor = 64 << 10;          // bytes that may unpack from nothing (tiny files)
};

struct Entry {
    std::string name;     // as stored; folders end in "/"
    uint64_t packed = 0, size = 0, offset = 0;
    uint32_t crc = 0;
    uint16_t method = 0;
    uint32_t mode = 0;    // permission bits kept (setuid, setgid and sticky cleared)
    bool folder = false;
};

// The entries of an archive, every name and size checked; false with a reason.
bool list(const std::string& archive, std::vector<Entry>& out, std::string& why, const Limits& lim = {});
// The same for an archive held in memory (the fuzz target reads through it).
bool list_buffer(const uint8_t* data, size_t size, std::vector<Entry>& out, std::string& why,
                 const Limits& lim = {});
// One entry's bytes, at most max of them.
bool read(const std::string& archive, const std::string& name, std::string& out, uint64_t max, std::string& why);
bool read_buffer(const uint8_t* data, size_t size, const Entry& e, std::string& out, uint64_t max, std::string& why);
// Packs the folder's contents under its own name as the top folder ("" packs them at the top).
bool pack(const std::string& folder, const std::string& archive, const std::string& top, std::string& why);
// Unpacks into the existing folder; nothing there is overwritten, nothing is left on failure.
// tops receives the names made in the folder.
bool unpack(const std::string& archive, const std::string& folder, std::vector<std::string>* tops,
            std::string& why, const Limits& lim = {});

} // namespace kelzip

#endif
