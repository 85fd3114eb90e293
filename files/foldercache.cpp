// The search folders' listings kept between runs in the user's Kel folder, each with the
// folder's identity and times: a run checks a folder with one status call and reads only
// the folders that changed. Any doubt about the file reads every folder again.
#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>
#include "files/files_internal.h"

namespace kelfiles {

namespace {

constexpr const char* kHeader = "kel-folders 1\n";
constexpr const char* kFileName = "kelfolders.cache";

struct Kept {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtim {}, ctim {};
    std::vector<DirEntry> entries;   // name and type only, sorted as a listing is
    // Or, as read from the file and not yet made into `entries`: the bytes of its entries
    // (type letter, name, NUL each) in the store's copy of the file, and their count.
    const char* raw = nullptr;
    size_t raw_size = 0, raw_count = 0;
    bool used = false;               // checked or read in this run
    unsigned checked = 0;            // the session it was checked or read in
};

struct Store {
    std::mutex mu;
    bool loaded = false;
    bool dirty = false;
    bool session = false;
    unsigned gen = 0;   // the session's number
    std::string file;   // the file as read: the kept listings not yet made point into it
    std::unordered_map<std::string, Kept> folders;
};

Store& store() {
    static Store* s = new Store;   // used until the process ends
    return *s;
}

// Beside the preference files.
std::string file_name() { return config_dir() + "/" + kFileName; }

// The cache is written whole beside itself and renamed over, but never flushed to disk: a
// run must not wait on the disk for it, and a file a crash cut short or emptied reads as
// broken, which costs one full walk, nothing more.
void write_unflushed(const std::string& path, const std::string& data) {
    const std::string tmp = path + ".kel-tmp." + std::to_string(::getpid());
    ::unlink(tmp.c_str());   // a crashed run's of the same number
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    bool ok = ::close(fd) == 0 && done == data.size();
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) ::unlink(tmp.c_str());
}

bool before(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}
bool same(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

struct timespec now_real() {
    struct timespec t {};
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

// A folder changed within the file system's time step of its reading may change again
// under the same times: such a listing is not kept. A file system that keeps whole seconds
// shows no nanoseconds at all.
bool old_enough(const struct stat& st, struct timespec read_at) {
    bool whole_seconds = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0;
    long long step_ns = whole_seconds ? 2000000000LL : 20000000LL;
    long long ns = (long long)read_at.tv_nsec - step_ns % 1000000000LL;
    struct timespec limit {read_at.tv_sec - time_t(step_ns / 1000000000LL), 0};
    if (ns < 0) {
        ns += 1000000000LL;
        limit.tv_sec -= 1;
    }
    limit.tv_nsec = long(ns);
    return before(st.st_mtim, limit) && before(st.st_ctim, limit);
}

bool matches(const Kept& k, const struct stat& st) {
    return k.dev == st.st_dev && k.ino == st.st_ino && same(k.mtim, st.st_mtim) && same(k.ctim, st.st_ctim);
}

// Each entry of a listing kept as the file has it: visit(type, name).
template <class Visit>
void each_raw(const Kept& k, Visit visit) {
    const char* p = k.raw;
    for (size_t i = 0; i < k.raw_count; ++i) {
        unsigned char type = (unsigned char)(*p++ - 'A');
        size_t len = strlen(p);
        visit(type, std::string_view(p, len));
        p += len + 1;
    }
}

DirEntry entry_of(unsigned char type, std::string_view name) {
    DirEntry de;
    de.name.assign(name);
    de.type = type;
    de.folder = type == DT_DIR;
    de.link = type == DT_LNK;
    return de;
}

// The listing's entries made from the file's bytes at their first use whole.
const std::vector<DirEntry>& entries_of(Kept& k) {
    if (k.raw) {
        k.entries.clear();
        k.entries.reserve(k.raw_count);
        each_raw(k, [&](unsigned char type, std::string_view name) { k.entries.push_back(entry_of(type, name)); });
        k.raw = nullptr;
    }
    return k.entries;
}

// Parses the whole file or nothing. The entries are checked in place and left in `data`
// (which must outlive them) until a listing is used whole: a run reads most folders'
// subfolders only.
bool parse(const std::string& data, std::unordered_map<std::string, Kept>& out) {
    size_t hl = strlen(kHeader);
    if (data.compare(0, hl, kHeader) != 0) return false;
    struct timespec now = now_real();
    size_t p = hl;
    auto field = [&](std::string& f) {
        size_t z = data.find('\0', p);
        if (z == std::string::npos) return false;
        f.assign(data, p, z - p);
        p = z + 1;
        return true;
    };
    std::string posix, nums;
    while (p < data.size()) {
        if (data[p++] != 'F' || !field(posix) || posix.empty() || posix[0] != '/' || !field(nums)) return false;
        unsigned long long dev, ino, n;
        long long ms, mns, cs, cns;
        const char* q = nums.data();
        const char* qe = q + nums.size();
        auto num = [&](auto& v, bool last) {
            auto [end, ec] = std::from_chars(q, qe, v);
            if (ec != std::errc() || end == q || (last ? end != qe : (end == qe || *end != ' '))) return false;
            q = last ? end : end + 1;
            return true;
        };
        if (!num(dev, false) || !num(ino, false) || !num(ms, false) || !num(mns, false) || !num(cs, false) || !num(cns, false) ||
            !num(n, true))
            return false;
        if (mns < 0 || mns >= 1000000000LL || cns < 0 || cns >= 1000000000LL) return false;
        Kept k;
        k.dev = dev_t(dev);
        k.ino = ino_t(ino);
        k.mtim = {time_t(ms), long(mns)};
        k.ctim = {time_t(cs), long(cns)};
        // A time to come: the clock or the file is not to be trusted.
        if (before(now, k.mtim) || before(now, k.ctim)) return false;
        if (n > data.size()) return false;
        k.raw = data.data() + p;
        k.raw_count = size_t(n);
        const char* prev = nullptr;
        size_t prev_len = 0;
        for (unsigned long long i = 0; i < n; ++i) {
            if (p >= data.size()) return false;
            unsigned char type = (unsigned char)data[p++];
            size_t z = data.find('\0', p);
            if (type < 'A' || type > 'A' + 15 || z == std::string::npos || z == p) return false;
            const char* name = data.data() + p;
            size_t len = z - p;
            p = z + 1;
            if (memchr(name, '/', len)) return false;
            if (prev) {
                // Both end in the file's NUL.
                int c = strcasecmp(prev, name);
                if (c > 0 || (c == 0 && !(std::string_view(prev, prev_len) < std::string_view(name, len))))
                    return false;   // not in a listing's order
            }
            prev = name;
            prev_len = len;
        }
        k.raw_size = size_t(data.data() + p - k.raw);
        if (!out.emplace(posix, std::move(k)).second) return false;
    }
    return true;
}

void load_locked(Store& s) {
    if (s.loaded) return;
    s.loaded = true;
    std::string data;
    int fd = ::open(file_name().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // Read straight into the text, sized by the file (a buffer on the stack would be fresh
        // stack pages at every start); a file that grows meanwhile is read to its end.
        struct stat st;
        size_t have = 0;
        data.resize(::fstat(fd, &st) == 0 && st.st_size > 0 ? size_t(st.st_size) + 1 : 4096);
        for (;;) {
            if (have == data.size()) data.resize(data.size() * 2);
            ssize_t n = ::read(fd, data.data() + have, data.size() - have);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n < 0) have = 0;
                break;
            }
            have += size_t(n);
        }
        data.resize(have);
        ::close(fd);
    }
    s.file = std::move(data);
    if (!parse(s.file, s.folders)) {
        // A full walk, and the file written anew.
        s.folders.clear();
        s.file.clear();
        s.dirty = true;
    }
}

std::string serialise(const std::unordered_map<std::string, Kept>& folders) {
    std::vector<const std::pair<const std::string, Kept>*> order;
    for (auto& f : folders) order.push_back(&f);
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->first < b->first; });
    std::string out = kHeader;
    char nums[160];
    for (auto* f : order) {
        const Kept& k = f->second;
        out += 'F';
        out += f->first;
        out += '\0';
        snprintf(nums, sizeof nums, "%llu %llu %lld %ld %lld %ld %zu", (unsigned long long)k.dev, (unsigned long long)k.ino,
                 (long long)k.mtim.tv_sec, k.mtim.tv_nsec, (long long)k.ctim.tv_sec, k.ctim.tv_nsec,
                 k.raw ? k.raw_count : k.entries.size());
        out += nums;
        out += '\0';
        if (k.raw) {
            out.append(k.raw, k.raw_size);
            continue;
        }
        for (const DirEntry& e : k.entries) {
            out += char('A' + (e.type & 15));
            out += e.name;
            out += '\0';
        }
    }
    return out;
}

} // namespace

namespace {
// A folder of the listing, or an entry that may be one (a link, or of no type).
bool may_be_folder(unsigned char type) { return type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN; }
bool may_be_folder(const DirEntry& e) { return may_be_folder(e.type); }

void copy_entries(Kept& k, std::vector<DirEntry>& out, bool folders_only) {
    if (!folders_only) {
        out = entries_of(k);
        return;
    }
    if (k.raw) {
        // Only the folders are made: most of a listing is files.
        each_raw(k, [&](unsigned char type, std::string_view name) {
            if (may_be_folder(type)) out.push_back(entry_of(type, name));
        });
        return;
    }
    for (const DirEntry& e : k.entries)
        if (may_be_folder(e)) out.push_back(e);
}

// The folder's listing: `kept(k, ctx)` takes a kept one that answers, under the store's
// lock; otherwise `out` gets it as read now (its folders only, when asked). True when listed.
// One body for every caller: start-up runs it for each search folder.
using KeptFn = void (*)(Kept& k, void* ctx);
[[gnu::noinline]] bool listing_with(const std::string& posix, const struct stat* status, std::vector<DirEntry>& out, int* fdout, bool folders_only,
                  KeptFn kept, void* ctx) {
    if (fdout) *fdout = -1;
    out.clear();
    if (posix.empty()) return false;
    Store& s = store();
    struct stat own;
    {
        std::lock_guard<std::mutex> g(s.mu);
        load_locked(s);
        auto it = !status && s.session ? s.folders.find(posix) : s.folders.end();
        if (it != s.folders.end() && it->second.checked == s.gen) {
            kept(it->second, ctx);
            return true;
        }
    }
    if (!status) {
        if (::stat(posix.c_str(), &own) != 0 || !S_ISDIR(own.st_mode)) return false;
        status = &own;
    }
    {
        std::lock_guard<std::mutex> g(s.mu);
        auto it = s.folders.find(posix);
        if (it != s.folders.end() && matches(it->second, *status)) {
            it->second.used = true;
            it->second.checked = s.session ? s.gen : 0;
            kept(it->second, ctx);
            return true;
        }
    }
    struct timespec read_at = now_real();
    int fd = ::open(posix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    read_folder_names_fd(fd, out);
    if (fdout) *fdout = fd;
    else ::close(fd);
    std::lock_guard<std::mutex> g(s.mu);
    auto it = s.folders.find(posix);
    if (old_enough(*status, read_at)) {
        Kept& k = s.folders[posix];
        k.dev = status->st_dev;
        k.ino = status->st_ino;
        k.mtim = status->st_mtim;
        k.ctim = status->st_ctim;
        k.raw = nullptr;
        k.entries.clear();
        for (const DirEntry& e : out) {
            DirEntry n;
            n.name = e.name;
            n.type = e.type;
            n.folder = e.folder;
            n.link = e.link;
            k.entries.push_back(std::move(n));
        }
        k.used = true;
        k.checked = s.session ? s.gen : 0;
        s.dirty = true;
    } else if (it != s.folders.end()) {
        s.folders.erase(it);
        s.dirty = true;
    }
    if (folders_only) out.erase(std::remove_if(out.begin(), out.end(), [](const DirEntry& e) { return !may_be_folder(e); }), out.end());
    return true;
}

bool listing(const std::string& posix, const struct stat* status, std::vector<DirEntry>& out, int* fdout, bool folders_only) {
    struct Copy {
        std::vector<DirEntry>& out;
        bool folders_only;
    } c{out, folders_only};
    return listing_with(posix, status, out, fdout, folders_only,
                        [](Kept& k, void* ctx) { copy_entries(k, static_cast<Copy*>(ctx)->out, static_cast<Copy*>(ctx)->folders_only); }, &c);
}

void add_name(std::string& names, unsigned char type, std::string_view name) {
    names += char(type);
    names += name;
    names += '\0';
}
} // namespace

bool folder_subfolder_names(const std::string& posix, const struct stat* status, std::string& names) {
    names.clear();
    std::vector<DirEntry> read;
    bool ok = listing_with(posix, status, read, nullptr, true, [](Kept& k, void* ctx) {
        std::string& names = *static_cast<std::string*>(ctx);
        if (k.raw) {
            each_raw(k, [&](unsigned char type, std::string_view name) {
                if (may_be_folder(type)) add_name(names, type, name);
            });
            return;
        }
        for (const DirEntry& e : k.entries)
            if (may_be_folder(e)) add_name(names, e.type, e.name);
    }, &names);
    for (const DirEntry& e : read) add_name(names, e.type, e.name);
    return ok;
}

bool folder_listing(const std::string& posix, const struct stat* status, std::vector<DirEntry>& out, int* fd) {
    return listing(posix, status, out, fd, false);
}

bool folder_subfolders(const std::string& posix, const struct stat* status, std::vector<DirEntry>& out) {
    if (!listing(posix, status, out, nullptr, true)) {
        out.clear();
        return false;
    }
    // As read_subfolders: the listing's type decides, a link or an entry of no type is asked.
    // The folders stay where they are in the listing, the rest are dropped.
    std::string full;
    size_t kept = 0;
    for (DirEntry& e : out) {
        bool folder = false, link = false;
        if (e.type == DT_DIR) {
            folder = true;
        } else {
            full.assign(posix == "/" ? "" : posix).append("/").append(e.name);
            struct stat st;
            if (::lstat(full.c_str(), &st) != 0) continue;
            link = S_ISLNK(st.st_mode);
            if (link && ::stat(full.c_str(), &st) != 0) continue;
            folder = S_ISDIR(st.st_mode);
        }
        if (!folder) continue;
        DirEntry& de = out[kept++];
        if (&de != &e) de.name = std::move(e.name);
        de.folder = true;
        de.link = link;
        de.type = 0;
        de.mtime = de.ctime = de.atime = de.size = 0;
    }
    out.resize(kept);
    return true;
}

void folder_listing_session(bool on) {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.mu);
    s.session = on;
    if (on) ++s.gen;
}

void folder_listing_save(bool whole) {
    Store& s = store();
    std::string data;
    {
        std::lock_guard<std::mutex> g(s.mu);
        if (!s.loaded) return;
        if (whole)
            for (auto it = s.folders.begin(); it != s.folders.end();) {
                if (!it->second.used) {
                    it = s.folders.erase(it);
                    s.dirty = true;
                } else {
                    ++it;
                }
            }
        if (!s.dirty) return;
        s.dirty = false;
        data = serialise(s.folders);
    }
    // Only where the preferences folder is: a run never fails, nor makes folders, for it.
    if (!stat_dir(config_dir())) return;
    write_unflushed(file_name(), data);
}

} // namespace kelfiles
