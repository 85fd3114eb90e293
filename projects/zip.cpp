// Reading and writing ZIP archives on zlib.
#include "projects/kel_zip.h"
#include "files/kel_folderwalk.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace kelzip {

namespace {

namespace fs = std::filesystem;

// Record signatures as little-endian numbers: 0x04034b50 is stored as the bytes 50 4b 03 04, the
// letters PK followed by 3 and 4.
constexpr uint32_t kLocal = 0x04034b50, kCentral = 0x02014b50, kEnd = 0x06054b50;
constexpr uint32_t kEnd64 = 0x06064b50, kLocator64 = 0x07064b50;
// The flag that says an entry's name is UTF-8. header() sets it on each entry it writes.
constexpr uint16_t kUtf8 = 0x0800;

// The numbers are put together byte by byte, low byte first, so neither the alignment of p nor the
// machine's byte order matters. These readers check no bounds; the caller must have done so.
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t u64(const uint8_t* p) { return uint64_t(u32(p)) | uint64_t(u32(p + 4)) << 32; }

// A name that unpacks inside the target: relative, forward slashes only, no empty, "."
// or ".." component, no NUL, no drive prefix.
bool safe_name(const std::string& n, bool folder) {
    // A folder's name ends in one slash, which is dropped before the test. "a/b" passes, while
    // "/a", "a//b", "a/../b" and "c:x" are refused.
    std::string s = folder ? n.substr(0, n.size() - 1) : n;
    if (s.empty() || s[0] == '/' || s.find('\\') != std::string::npos || s.find('\0') != std::string::npos) return false;
    if (s.size() >= 2 && s[1] == ':') return false;
    size_t start = 0;
    // Runs while start equals the size as well, so that the empty piece after a final slash is
    // seen: "a/" is cut into "a" and "", and the second refuses it.
    while (start <= s.size()) {
        size_t end = s.find('/', start);
        if (end == std::string::npos) end = s.size();
        std::string c = s.substr(start, end - start);
        if (c.empty() || c == "." || c == "..") return false;
        start = end + 1;
    }
    return true;
}

// The mapped bytes of a file.
struct Mapped {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool open(const std::string& file, std::string& why) {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            why = "can't open " + file;
            return false;
        }
        struct stat st;
        // 22 bytes is the length of the end record, the least an archive can hold. Smaller files
        // are refused here, so an empty file does not reach mmap, which rejects a length of 0.
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 22) {
            ::close(fd);
            why = file + " is not an archive";
            return false;
        }
        // The mapping stays valid after the descriptor is closed, so the file is closed at once on
        // both outcomes.
        void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (p == MAP_FAILED) {
            why = "can't read " + file;
            return false;
        }
        data = static_cast<const uint8_t*>(p);
        size = size_t(st.st_size);
        return true;
    }
    // data is set only after a successful mmap, so a failed open has nothing to unmap. Pointers
    // into the bytes end with this object.
    ~Mapped() {
        if (data) munmap(const_cast<uint8_t*>(data), size);
    }
};

// Where an entry's bytes start, checked against the archive's bounds.
bool data_start(const uint8_t* d, size_t size, const Entry& e, size_t& at, std::string& why) {
    // The order matters: the first test keeps size - e.offset from wrapping below zero, and the
    // second makes sure that the 30 fixed bytes of the header can be read.
    if (e.offset > size || size - e.offset < 30 || u32(d + e.offset) != kLocal) {
        why = "the entry " + e.name + " has no local header";
        return false;
    }
    const uint8_t* h = d + e.offset;
    // The local header has its own name and extra lengths, which may differ from the directory's,
    // so the start is worked out from these. An entry at 100 with an 8-byte name and no extra
    // field has its data at 138.
    uint64_t start = e.offset + 30 + uint64_t(u16(h + 26)) + u16(h + 28);
    if (start > size || size - start < e.packed) {
        why = "the entry " + e.name + " runs past the end of the archive";
        return false;
    }
    at = size_t(start);
    return true;
}

// Inflates or copies one entry, giving each piece to sink; the size and checksum must match.
template <class Sink>
bool extract(const uint8_t* d, size_t size, const Entry& e, uint64_t max, Sink&& sink, std::string& why) {
    size_t at = 0;
    if (!data_start(d, size, e, at, why)) return false;
    if (e.size > max) {
        why = "the entry " + e.name + " is too large";
        return false;
    }
    uLong crc = crc32(0, nullptr, 0);
    uint64_t written = 0;
    // Method 0 is copied, and anything else is inflated. list_buffer lets files through with
    // methods 0 and 8 only, so the entries given here should come from it.
    if (e.method == 0) {
        if (e.packed != e.size) {
            why = "the stored entry " + e.name + " has two sizes";
            return false;
        }
        const uint8_t* p = d + at;
        for (uint64_t left = e.size; left > 0;) {
            // Pieces of at most 1 MiB keep the length within the 32-bit count that zlib takes.
            uInt n = uInt(std::min<uint64_t>(left, 1u << 20));
            crc = crc32(crc, p, n);
            if (!sink(p, n)) {
                why = "can't write " + e.name;
                return false;
            }
            p += n, left -= n;
        }
        written = e.size;
    } else {
        z_stream z{};
        // Negative window bits tell zlib to expect a raw deflate stream, without its own header
        // and trailer, which is what an archive holds.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
            why = "zlib can't start";
            return false;
        }
        std::vector<uint8_t> buf(1 << 18);
        const uint8_t* in = d + at;
        uint64_t left = e.packed;
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            // More input is handed over only when zlib has used up the last piece. Its count is 32
            // bits wide, so a larger entry goes in by steps of at most 1 GiB.
            if (z.avail_in == 0 && left > 0) {
                z.next_in = const_cast<Bytef*>(in);
                z.avail_in = uInt(std::min<uint64_t>(left, 1u << 30));
                in += z.avail_in, left -= z.avail_in;
            }
            z.next_out = buf.data();
            z.avail_out = uInt(buf.size());
            rc = inflate(&z, Z_NO_FLUSH);
            // got is what this round produced. Three things count as damage below: an error from
            // zlib, more output than the directory declares, and a round without output after the
            // input has run out.
            size_t got = buf.size() - z.avail_out;
            // Never more than the directory says, whatever the stream holds.
            if ((rc != Z_OK && rc != Z_STREAM_END) || written + got > e.size || (got == 0 && rc == Z_OK && left == 0 && z.avail_in == 0)) {
                // The zlib state has to be released by hand, so each return from inside the loop
                // ends it first.
                inflateEnd(&z);
                why = "the entry " + e.name + " is damaged";
                return false;
            }
            crc = crc32(crc, buf.data(), uInt(got));
            written += got;
            if (got && !sink(buf.data(), got)) {
                inflateEnd(&z);
                why = "can't write " + e.name;
                return false;
            }
        }
        inflateEnd(&z);
    }
    // Both ways of reading meet here. A stream that ends early is caught by the size, and one with
    // changed bytes by the checksum.
    if (written != e.size || uint32_t(crc) != e.crc) {
        why = "the entry " + e.name + " does not match its checksum";
        return false;
    }
    return true;
}

// Low byte first, the counterpart of u16; put32 writes the low half first in the same way.
void put16(std::string& s, uint32_t v) { s.push_back(char(v & 255)), s.push_back(char(v >> 8 & 255)); }
void put32(std::string& s, uint32_t v) { put16(s, v & 0xffff), put16(s, v >> 16); }

// Writes entries to f as they come and collects their directory records in central, which finish()
// writes last. finish() must come once, after the last entry. The caller opens and closes f, and
// why keeps the reason for a failure.
struct Writer {
    FILE* f = nullptr;
    std::string central;
    uint64_t count = 0;
    uint16_t time = 0, date = 0;
    std::string why;

    bool write(const void* p, size_t n) { return std::fwrite(p, 1, n, f) == n; }

    // Builds both kinds of record, which share the fields in the middle; the central one adds a
    // version in front and the mode and offset behind. For a local header the mode and offset are
    // ignored, so callers pass 0.
    std::string header(uint32_t sig, const std::string& name, uint16_t method, uint32_t crc, uint64_t packed,
                       uint64_t size, uint32_t mode, uint64_t offset) {
        std::string h;
        put32(h, sig);
        if (sig == kCentral) put16(h, 3 << 8 | 20);   // made on a Unix system: the mode bits count
        put16(h, 20), put16(h, kUtf8), put16(h, method), put16(h, time), put16(h, date);
        // The sizes go into 32-bit fields, which is why add_file refuses larger files before it
        // gets here.
        put32(h, crc), put32(h, uint32_t(packed)), put32(h, uint32_t(size));
        put16(h, uint32_t(name.size())), put16(h, 0);
        if (sig == kCentral) {
            put16(h, 0), put16(h, 0), put16(h, 0);
            // The Unix mode fills the upper 16 bits and 0x10 is the DOS mark for a folder.
            // list_buffer reads both back from this field.
            put32(h, mode << 16 | (S_ISDIR(mode) ? 0x10 : 0));
            put32(h, uint32_t(offset));
        }
        return h + name;
    }

    // The name must already end in a slash. A folder has no data, so its local header is the whole
    // entry. The offset is taken before the header is written, since the directory has to point at
    // the header's first byte.
    bool add_folder(const std::string& name, uint32_t mode) {
        long offset = std::ftell(f);
        std::string h = header(kLocal, name, 0, 0, 0, 0, 0, 0);
        if (offset < 0 || !write(h.data(), h.size())) return fail("can't write the archive");
        central += header(kCentral, name, 0, 0, 0, 0, S_IFDIR | (mode & 0777), uint64_t(offset));
        ++count;
        return true;
    }

    bool fail(const std::string& w) {
        why = w;
        return false;
    }

    bool add_file(const std::string& name, const std::string& path, uint32_t mode) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail("can't read " + path);
        std::string data;
        struct stat st;
        // The size is fixed at this moment. A file that shrinks while it is read fails the
        // comparison below; bytes added later are left out.
        if (fstat(fd, &st) == 0 && st.st_size > 0) data.resize(size_t(st.st_size));
        size_t got = 0;
        while (got < data.size()) {
            ssize_t n = ::read(fd, &data[got], data.size() - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        ::close(fd);
        if (got != data.size()) return fail("can't read " + path);
        // 0xffffffff in a size field means that the real size is in a 64-bit extra field, which
        // this writer does not make, so the limit lies one below it.
        if (data.size() >= 0xffffffffu) return fail(path + " is too large for an archive");
        uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
        // compressBound gives the largest size deflate can need, so a single call with Z_FINISH
        // has room to complete.
        std::string packed(compressBound(uLong(data.size())) + 16, '\0');
        z_stream z{};
        uint16_t method = 0;
        // method stays 0, meaning stored, for an empty file and whenever zlib cannot start.
        if (!data.empty() && deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK) {
            z.next_in = reinterpret_cast<Bytef*>(data.data());
            z.avail_in = uInt(data.size());
            z.next_out = reinterpret_cast<Bytef*>(packed.data());
            z.avail_out = uInt(packed.size());
            // The packed form is kept only if it is smaller: 10 bytes that deflate to 12 are
            // stored as they are. The buffer is cut to the real length because body.size() becomes
            // the packed size in both headers.
            if (deflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out < data.size()) {
                packed.resize(z.total_out);
                method = 8;
            }
            deflateEnd(&z);
        }
        const std::string& body = method ? packed : data;
        long offset = std::ftell(f);
        std::string h = header(kLocal, name, method, crc, body.size(), data.size(), 0, 0);
        if (offset < 0 || !write(h.data(), h.size()) || !write(body.data(), body.size()))
            return fail("can't write the archive");
        central += header(kCentral, name, method, crc, body.size(), data.size(), S_IFREG | (mode & 0777), uint64_t(offset));
        ++count;
        return true;
    }

    // Entries in name order; links are followed only to files inside the folder.
    bool add_tree(const fs::path& dir, const std::string& prefix, const std::string& root, kelfiles::FolderWalk& walk, int depth) {
        // The walk is shared by the whole recursion, so it sees each folder entered and can refuse
        // one that is too deep or met before. A refusal fails the whole archive instead of leaving
        // a folder out.
        if (!walk.enter(dir.string(), depth)) return fail("can't add " + dir.string() + ": too deep, too many or met twice");
        std::error_code ec;
        std::vector<fs::directory_entry> items;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) items.push_back(*it);
        if (ec) return fail("can't list " + dir.string());
        // The order in which a directory lists its entries is not fixed; sorting makes the order
        // of entries depend on their names alone.
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
        for (const auto& it : items) {
            std::string name = prefix + it.path().filename().string();
            struct stat st;
            if (lstat(it.path().c_str(), &st) != 0) return fail("can't read " + it.path().string());
            if (S_ISLNK(st.st_mode)) {
                fs::path to = fs::canonical(it.path(), ec);
                std::string t = ec ? std::string() : to.string();
                // The slash after root matters: with the root "/a/b", a target "/a/bc/x" must not
                // count as inside.
                bool in = !t.empty() && t.compare(0, root.size() + 1, root + "/") == 0;
                // Broken links, links that lead outside and links to folders are left out without
                // an error. For the rest, st now describes the target, so the file is stored with
                // its contents under the link's name.
                if (!in || stat(t.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            }
            if (S_ISDIR(st.st_mode)) {
                // The folder's own entry goes in before its contents, which keeps empty folders in
                // the archive as well.
                if (!add_folder(name + "/", st.st_mode) || !add_tree(it.path(), name + "/", root, walk, depth + 1)) return false;
            } else if (S_ISREG(st.st_mode)) {
                if (!add_file(name, it.path().string(), st.st_mode)) return false;
            }
        }
        return true;
    }

    // Writes the collected directory and the end record that points to it. The count field has 16
    // bits, so more than 65535 entries are refused.
    bool finish() {
        long at = std::ftell(f);
        if (count > 0xffff) return fail("too many entries for an archive");
        if (at < 0 || !write(central.data(), central.size())) return fail("can't write the archive");
        std::string e;
        // The two zeros are disk numbers, and the count appears twice, for this disk and in total.
        // The last field is the length of the archive's comment, which is empty.
        put32(e, kEnd), put16(e, 0), put16(e, 0), put16(e, uint32_t(count)), put16(e, uint32_t(count));
        put32(e, uint32_t(central.size())), put32(e, uint32_t(at)), put16(e, 0);
        if (!write(e.data(), e.size())) return fail("can't write the archive");
        return true;
    }
};

// Whether `unpacked` bytes from `packed` pass the ratio (division: no product overflows).
bool too_tight(uint64_t unpacked, uint64_t packed, const Limits& lim) {
    // With a floor of 1000, a ratio of 100 and 10 packed bytes, 2000 unpacked bytes give 10 and
    // pass, while 2100 give 11 and do not. Sizes up to the floor pass whatever the ratio, and a
    // ratio of 0 is taken as 1.
    return unpacked > lim.ratio_floor && (unpacked - lim.ratio_floor) / std::max<uint64_t>(lim.max_ratio, 1) > packed;
}

// Each entry's bytes, its local header included, belong to it alone: entries that share
// their bytes (one packed stream listed many times) unpack to far more than the archive
// holds, so such an archive is refused.
bool no_overlaps(const uint8_t* d, size_t size, const std::vector<Entry>& all, std::string& why) {
    // Sorted by offset, so it is enough to compare each entry with the one before it. Gaps between
    // entries are allowed.
    std::vector<std::pair<uint64_t, size_t>> spans;   // (start, index)
    spans.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i) spans.emplace_back(all[i].offset, i);
    std::sort(spans.begin(), spans.end());
    uint64_t end = 0;
    const Entry* last = nullptr;
    for (auto& [start, i] : spans) {
        const Entry& e = all[i];
        if (last && start < end) {
            why = "the entries " + last->name + " and " + e.name + " overlap";
            return false;
        }
        size_t at = 0;
        if (!data_start(d, size, e, at, why)) return false;
        // The end comes from the local header's real lengths, so the header, its name and its
        // extra field count as part of the entry.
        end = uint64_t(at) + e.packed;
        last = &e;
    }
    return true;
}

} // namespace

// Reads the directory and makes the checks that read and unpack rely on, without unpacking
// anything. On failure out may already hold some entries and must not be used.
bool list_buffer(const uint8_t* d, size_t size, std::vector<Entry>& out, std::string& why, const Limits& lim) {
    out.clear();
    if (!d || size < 22) {
        why = "not an archive";
        return false;
    }
    size_t end = size_t(-1);
    // The end record is looked for from the back, because a comment of up to 65535 bytes may
    // follow it. The stated comment length must reach exactly to the end of the file, so a chance
    // match of the signature inside a comment is normally passed over.
    for (size_t i = size - 22 + 1; i-- > 0 && size - i <= 22 + 0xffff;)
        if (u32(d + i) == kEnd && i + 22 + u16(d + i + 20) == size) {
            end = i;
            break;
        }
    if (end == size_t(-1)) {
        why = "not an archive (no directory)";
        return false;
    }
    uint64_t count = u16(d + end + 10), cdsize = u32(d + end + 12), cdoff = u32(d + end + 16);
    if (u16(d + end + 4) || u16(d + end + 6) || u16(d + end + 8) != count) {
        why = "archives on several disks are not read";
        return false;
    }
    // A large archive has a 20-byte locator right before the end record, which leads to a 64-bit
    // record. Its values then replace the short ones read above.
    if (end >= 20 && u32(d + end - 20) == kLocator64) {
        uint64_t at = u64(d + end - 20 + 8);
        if (at > size || size - at < 56 || u32(d + at) != kEnd64) {
            why = "the archive's directory is damaged";
            return false;
        }
        count = u64(d + at + 32), cdsize = u64(d + at + 40), cdoff = u64(d + at + 48);
    }
    // Tested before the reserve below, so that a false count cannot ask for a huge block of
    // memory.
    if (count > lim.max_entries) {
        why = "the archive holds too many entries";
        return false;
    }
    // Written as a subtraction after a comparison, because cdoff + cdsize could overflow with
    // 64-bit values.
    if (cdoff > end || end - cdoff < cdsize) {
        why = "the archive's directory is truncated";
        return false;
    }
    uint64_t total = 0;
    const uint8_t* p = d + cdoff;
    const uint8_t* stop = p + cdsize;
    out.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
        if (stop - p < 46 || u32(p) != kCentral) {
            why = "the archive's directory is truncated";
            return false;
        }
        uint16_t flags = u16(p + 8), nlen = u16(p + 28), xlen = u16(p + 30), clen = u16(p + 32);
        // The three lengths come from the file, so the whole record has to fit before the name or
        // the extra field is touched.
        if (size_t(stop - p) < 46u + nlen + xlen + clen) {
            why = "the archive's directory is truncated";
            return false;
        }
        Entry e;
        e.method = u16(p + 10);
        e.crc = u32(p + 16);
        e.packed = u32(p + 20), e.size = u32(p + 24), e.offset = u32(p + 42);
        e.name.assign(reinterpret_cast<const char*>(p + 46), nlen);
        // Sizes too large for the short fields are in the extra field.
        for (const uint8_t* x = p + 46 + nlen; x + 4 <= p + 46 + nlen + xlen;) {
            uint16_t tag = u16(x), len = u16(x + 2);
            const uint8_t* v = x + 4;
            if (v + len > p + 46 + nlen + xlen) break;
            // Block 1 holds 64-bit values only for those short fields that read 0xffffffff, in the
            // order size, packed size, offset. q therefore moves on only when a value was taken.
            if (tag == 1) {
                const uint8_t* q = v;
                if (e.size == 0xffffffffu && q + 8 <= v + len) e.size = u64(q), q += 8;
                if (e.packed == 0xffffffffu && q + 8 <= v + len) e.packed = u64(q), q += 8;
                if (e.offset == 0xffffffffu && q + 8 <= v + len) e.offset = u64(q);
            }
            x = v + len;
        }
        uint32_t ext = u32(p + 38);
        // The upper half of the attributes is a Unix mode only if the entry was made on a Unix
        // system, which the number 3 says. For other systems the mode is 0 and the defaults below
        // apply.
        uint32_t mode = (u16(p + 4) >> 8) == 3 ? ext >> 16 : 0;
        e.folder = !e.name.empty() && e.name.back() == '/';
        if (!safe_name(e.name, e.folder)) {
            why = "the archive holds an unsafe name: " + e.name;
            return false;
        }
        uint32_t type = mode & S_IFMT;
        // A type of 0 means that none was recorded, and it is accepted. Refusing links here is
        // what lets unpack rely on a stage without links.
        if (type && type != S_IFREG && type != S_IFDIR) {
            why = "the archive holds a link or device: " + e.name;
            return false;
        }
        if (type == S_IFDIR || (ext & 0x10)) e.folder = true;
        // Only the nine permission bits are kept, so set-user-ID and similar bits are dropped. An
        // entry without permissions gets 0755 as a folder and 0644 as a file.
        e.mode = (mode & 0777) ? (mode & 0777) : (e.folder ? 0755 : 0644);
        if (flags & 1) {
            why = "encrypted entries are not read: " + e.name;
            return false;
        }
        if (!e.folder && e.method != 0 && e.method != 8) {
            why = "the entry " + e.name + " uses an unknown compression";
            return false;
        }
        // The entry's own limit is tested first, so total grows only by sizes that have passed it.
        if (e.size > lim.max_entry || (total += e.size) > lim.max_total) {
            why = "the archive unpacks to too many bytes";
            return false;
        }
        if (too_tight(e.size, e.packed, lim)) {
            why = "the entry " + e.name + " is packed too tightly to be trusted";
            return false;
        }
        // An entry has to start before the directory, and its packed bytes must fit in between.
        // The header's length is not known yet; no_overlaps looks at that later.
        if (e.offset >= cdoff || cdoff - e.offset < e.packed) {
            why = "the entry " + e.name + " lies outside the archive";
            return false;
        }
        out.push_back(std::move(e));
        p += 46 + nlen + xlen + clen;
    }
    // The count and the stated size must agree: after the last record, p has to stand exactly at
    // the directory's end.
    if (p != stop) {
        why = "the archive's directory does not match its size";
        return false;
    }
    if (!no_overlaps(d, size, out, why)) return false;
    // The single entries have passed this test already. Here their sum is held against the whole
    // file, because the floor allowed to each entry could add up over many small ones.
    if (too_tight(total, size, lim)) {
        why = "the archive is packed too tightly to be trusted";
        return false;
    }
    return true;
}

// The mapping ends with this call, but the entries hold copies of their names and numbers, so out
// stays valid.
bool list(const std::string& archive, std::vector<Entry>& out, std::string& why, const Limits& lim) {
    Mapped m;
    return m.open(archive, why) && list_buffer(m.data, m.size, out, why, lim);
}

bool read_buffer(const uint8_t* d, size_t size, const Entry& e, std::string& out, uint64_t max, std::string& why) {
    out.clear();
    if (e.folder) {
        why = e.name + " is a folder";
        return false;
    }
    // Reserves no more than max, since e.size is just the archive's claim at this point. After a
    // failure out may hold part of the entry.
    out.reserve(size_t(std::min(e.size, max)));
    return extract(d, size, e, max, [&](const uint8_t* p, size_t n) {
        out.append(reinterpret_cast<const char*>(p), n);
        return true;
    }, why);
}

bool read(const std::string& archive, const std::string& name, std::string& out, uint64_t max, std::string& why) {
    Mapped m;
    std::vector<Entry> all;
    // The whole directory must pass its checks, with the default limits, before one entry is read.
    // If a name is listed twice, the first one is taken.
    if (!m.open(archive, why) || !list_buffer(m.data, m.size, all, why)) return false;
    for (const Entry& e : all)
        if (e.name == name) return read_buffer(m.data, m.size, e, out, max, why);
    why = "the archive holds no " + name;
    return false;
}

bool pack(const std::string& folder, const std::string& archive, const std::string& top, std::string& why) {
    std::error_code ec;
    fs::path root = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(root, ec)) {
        why = "can't read the folder " + folder;
        return false;
    }
    // Written beside the archive and renamed, so a failed run leaves no half archive.
    std::string temp = archive + ".part";
    Writer w;
    // The x makes the open fail if the .part file exists already, so the leftovers of another run
    // are not overwritten.
    w.f = std::fopen(temp.c_str(), "wbx");
    if (!w.f) {
        why = "can't write " + archive;
        return false;
    }
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // The DOS time has five bits for the hour, six for the minute and five for the second in steps
    // of two: 13:45:30 is stored as 13, 45 and 15. All entries get the time of packing.
    w.time = uint16_t(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
    // tm_year counts from 1900 and the archive's years from 1980, hence the 80; earlier years are
    // stored as 1980. tm_mon starts at 0, hence the 1.
    w.date = uint16_t(std::max(0, t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
    bool ok = true;
    std::string prefix;
    // With a top name the contents go under one folder of that name, whose entry is written first
    // with the mode of the packed folder.
    if (!top.empty()) {
        prefix = top + "/";
        struct stat st;
        ok = stat(root.c_str(), &st) == 0 && w.add_folder(prefix, st.st_mode);
    }
    kelfiles::FolderWalk walk("archive");
    ok = ok && w.add_tree(root, prefix, root.string(), walk, 0) && w.finish();
    // The file is closed even after a failure, so fclose stands first. It also writes out what is
    // still buffered, so its result decides whether the archive is complete.
    ok = (std::fclose(w.f) == 0) && ok;
    if (ok && std::rename(temp.c_str(), archive.c_str()) != 0) ok = w.fail("can't write " + archive);
    if (!ok) {
        std::remove(temp.c_str());
        why = w.why;
    }
    return ok;
}

bool unpack(const std::string& archive, const std::string& folder, std::vector<std::string>* tops, std::string& why,
            const Limits& lim) {
    Mapped m;
    std::vector<Entry> all;
    if (!m.open(archive, why) || !list_buffer(m.data, m.size, all, why, lim)) return false;
    std::string dir = folder;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // The stage lies inside the target folder, so that moving the results out is a plain rename on
    // the same file system. mkdtemp replaces the six X characters in this string.
    std::string stage = dir + "/.kelunzip-XXXXXX";
    if (!mkdtemp(stage.data())) {
        why = "can't write in " + dir;
        return false;
    }
    std::vector<std::string> made;
    // What one unpack writes, whatever the entries claim: bound by the archive's own size.
    const uint64_t budget = std::min<uint64_t>(lim.max_total, lim.ratio_floor + uint64_t(m.size) * std::min<uint64_t>(lim.max_ratio, 1u << 20));
    uint64_t written = 0;
    // From here on each failure goes through this, which removes the stage and with it whatever
    // was unpacked.
    auto fail = [&](const std::string& w) {
        std::error_code ec;
        fs::remove_all(stage, ec);
        why = w;
        return false;
    };
    for (const Entry& e : all) {
        std::string rel = e.folder ? e.name.substr(0, e.name.size() - 1) : e.name;
        std::string top = rel.substr(0, rel.find('/'));
        // Collects the first component of each path once, in archive order. These are the names
        // that are moved out of the stage at the end.
        if (std::find(made.begin(), made.end(), top) == made.end()) made.push_back(top);
        std::string full = stage + "/" + rel;
        // The stage is new and holds no links, so the checked names stay inside it.
        std::error_code ec;
        fs::path parent = e.folder ? fs::path(full) : fs::path(full).parent_path();
        // An archive need not list its folders, or may list them after their files, so the parents
        // are made for each entry.
        fs::create_directories(parent, ec);
        if (ec) return fail("can't unpack " + e.name);
        if (e.folder) continue;
        // The owner can read and write each file, whatever the archive says. O_EXCL makes a second
        // entry of the same name fail, as the first one has already created the file in the new
        // stage.
        int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(e.mode | 0600));
        if (fd < 0) return fail("the archive holds " + e.name + " twice");
        bool over = false;
        int werr = 0;
        bool ok = extract(m.data, m.size, e, lim.max_entry, [&](const uint8_t* p, size_t n) {
            // Counts the bytes before writing them, so the budget is not passed even by one piece.
            // The expression sets over and returns false, which stops the extraction.
            if ((written += n) > budget) return !(over = true);
            while (n > 0) {
                ssize_t w = ::write(fd, p, n);
                // An interrupted write is tried again, and a short one goes on with the remaining
                // bytes.
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    werr = w < 0 ? errno : ENOSPC;
                    return false;
                }
                p += w, n -= size_t(w);
            }
            return true;
        }, why);
        // Some file systems report a failed write only on closing, so the result counts. It is
        // ignored if the extraction has failed already, to keep the first reason.
        if (::close(fd) != 0 && ok) {
            werr = errno;
            ok = false;
        }
        // The two flags are looked at before ok, because extract describes a stopped sink merely
        // as a failed write, and these messages say why it stopped.
        if (over) return fail("the archive unpacks to too many bytes");
        if (werr) return fail("can't write " + e.name + ": " + std::strerror(werr));
        if (!ok) return fail(why.empty() ? "can't unpack " + e.name : why);
    }
    // Moved into place only when no name is taken already.
    for (const std::string& t : made) {
        struct stat st;
        // Looks at all the names before the first move, so the usual clash is found while the
        // target is still untouched. lstat also counts a dangling link as taken.
        if (lstat((dir + "/" + t).c_str(), &st) == 0) return fail(dir + "/" + t + " is there already");
    }
    std::vector<std::string> moved;
    for (const std::string& t : made) {
        // A name can still be taken after the check above. RENAME_NOREPLACE then fails instead of
        // overwriting, and the names moved so far go back into the stage, which fail() removes.
        if (renameat2(AT_FDCWD, (stage + "/" + t).c_str(), AT_FDCWD, (dir + "/" + t).c_str(), RENAME_NOREPLACE) != 0) {
            for (const std::string& back : moved)
                std::rename((dir + "/" + back).c_str(), (stage + "/" + back).c_str());
            return fail(dir + "/" + t + " is there already");
        }
        moved.push_back(t);
    }
    std::error_code ec;
    fs::remove_all(stage, ec);
    // tops is written on success only, and lists the new names directly inside the target folder.
    if (tops) *tops = made;
    return true;
}

} // namespace kelzip
