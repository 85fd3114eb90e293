// The search-path file cache: every file of every search folder indexed by its
// lower-case name and by its base name (the name without its kind's suffix).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include "files/files_internal.h"
#include "files/kel_files_hooks.h"
#include "files/kel_pathextra.h"
#include "kernel/kel_loader.h"
#include "data/kel_crypto.h"
#include "data/linklist.h"

using namespace kelfiles;

namespace {

struct SvHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
struct SvEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

struct folder_entry;
struct basename_entry;

enum { FE_DUPLICATES = 1, FE_REPORTED = 2, FE_SINGLE = 4 };

struct file_entry {
    t_fourcc type = 0;
    std::string name;      // as on disk
    std::string key;       // lower case
    std::string basekey;   // lower case without its type's suffix
    short folder = 0;
    short stale = 0;
    bool islink = false;
    bool typed = false;   // the type was decided for the file as of mtime_unix
    bool dated = true;    // moddate and size were read (a folder's files are dated when first asked)
    int64_t checked_ns = INT64_MIN / 2;   // when the file was last seen on disk (steady clock)
    long flags = 0;
    uint64_t moddate = 0, size = 0;
    int64_t mtime_unix = 0;
    folder_entry* fentry = nullptr;
    basename_entry* base = nullptr;
};

struct basename_entry {
    std::string key;
    std::vector<file_entry*> files;   // in the order added
};

// Open folder handles make the per-lookup check one short fstatat instead of a walk
// of the whole name; past this many folders the full name is used.
constexpr long kMaxFolderFds = 2048;
long g_folder_fds = 0;

struct folder_entry {
    short path = 0;
    std::string posix;
    std::vector<file_entry*> files;
    int dirfd = -1;
    void* watch = nullptr;   // the folder watcher's handle
    // Keeps the descriptor the folder was listed through, or closes it past the limit.
    void keep_fd(int fd) {
        if (g_folder_fds >= kMaxFolderFds) {
            ::close(fd);
            return;
        }
        dirfd = fd;
        ++g_folder_fds;
    }
    ~folder_entry() {
        if (dirfd >= 0) {
            ::close(dirfd);
            --g_folder_fds;
        }
    }
};

} // namespace

namespace {
struct cache_tables {
    std::unordered_map<short, std::unique_ptr<folder_entry>> folders;
    std::unordered_map<std::string, std::unique_ptr<basename_entry>, SvHash, SvEq> basenames;
    std::unordered_map<std::string, file_entry*, SvHash, SvEq> files;
    // Folders of reference pages, read at the first lookup of a page (see read_page_folders).
    std::vector<short> pagefolders;
    t_pathcache_folderchanged cb = nullptr;
    void* userdata = nullptr;
};
} // namespace

// An object of the "pathcache_fast" class, so that it answers "getpaths".
struct _pathcache_fast {
    t_object ob;
    cache_tables* t;
};

namespace {

// Name as on disk -> further folders that hold a file of that name.
std::unordered_map<std::string, std::vector<short>>& duplicates() {
    static auto* d = new std::unordered_map<std::string, std::vector<short>>;
    return *d;
}

void lower_into(std::string_view in, char* out, size_t cap) {
    size_t n = std::min(in.size(), cap - 1);
    for (size_t i = 0; i < n; ++i) {
        char c = in[i];
        out[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    out[n] = 0;
}

// The name without the suffix of its type; a name of no known type keeps its suffix.
// Called for every file of every folder on the search path at start-up.
std::string base_of(const std::string& lowername, t_fourcc type) {
    if (!type) return lowername;
    char buf[MAX_PATH_CHARS];
    size_t n = std::min(lowername.size(), sizeof buf - 1);
    memcpy(buf, lowername.data(), n);
    buf[n] = 0;
    fileformat_stripsuffix(buf, &type, 1);
    return buf;
}

void free_entry(t_pathcache_fast* c, file_entry* e) {
    auto it = c->t->files.find(e->key);
    if (it != c->t->files.end() && it->second == e) c->t->files.erase(it);
    else if (it != c->t->files.end()) c->t->files.erase(it);   // the key leaves whatever it answers
    if (basename_entry* b = e->base) {
        auto& v = b->files;
        v.erase(std::remove(v.begin(), v.end(), e), v.end());
        if (v.empty()) c->t->basenames.erase(b->key);
    }
    delete e;
}

file_entry* pathcache_fast_addfileinfolder(t_pathcache_fast* c, folder_entry* f, short path, const std::string& name, t_fourcc type, uint64_t mod, uint64_t size, bool single) {
    auto* e = new file_entry;
    e->name = name;
    e->key = lower(name);
    if (!type) fileformat_type(e->key.c_str(), &type);
    e->type = type;
    e->basekey = base_of(e->key, type);
    e->folder = path;
    e->moddate = mod;
    e->size = size;
    e->fentry = f;
    e->flags = single ? FE_SINGLE : 0;
    auto bit = c->t->basenames.find(e->basekey);
    if (bit == c->t->basenames.end()) {
        auto b = std::make_unique<basename_entry>();
        b->key = e->basekey;
        bit = c->t->basenames.emplace(e->basekey, std::move(b)).first;
    }
    e->base = bit->second.get();
    e->base->files.push_back(e);
    auto fit = c->t->files.find(e->key);
    if (fit == c->t->files.end()) {
        c->t->files.emplace(e->key, e);
    } else {
        fit->second->flags |= FE_DUPLICATES;
        auto& d = duplicates()[fit->second->name];
        if (std::find(d.begin(), d.end(), path) == d.end()) d.push_back(path);
    }
    return e;
}

// Reads the file again; false when it is gone. The type is refreshed when the
// file changed since it was last read.
int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A file seen on disk this recently is not asked about again: a burst of lookups of
// the same name (loading a patcher with many boxes of one class) costs no system call.
int64_t g_freshness_ns = 100 * 1000000LL;

bool refresh(file_entry* e, const std::string& folderposix) {
    int64_t now = now_ns();
    if (now - e->checked_ns < g_freshness_ns) return true;
    struct stat st;
    int r;
    folder_entry* f = e->fentry;
    char full[MAX_PATH_CHARS * 2];
    if (f && f->dirfd >= 0) {
        r = fstatat(f->dirfd, e->name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
        if (r == 0 && S_ISLNK(st.st_mode)) {
            e->islink = true;
            r = fstatat(f->dirfd, e->name.c_str(), &st, 0);   // a dangling link is no file
        } else {
            e->islink = false;
        }
    } else {
        size_t fl = folderposix.size(), nl = e->name.size();
        if (fl + nl + 2 > sizeof full) return false;
        memcpy(full, folderposix.data(), fl);
        size_t pos = fl;
        if (!(fl == 1 && folderposix[0] == '/')) full[pos++] = '/';
        memcpy(full + pos, e->name.data(), nl);
        full[pos + nl] = 0;
        r = ::lstat(full, &st);
        if (r == 0 && S_ISLNK(st.st_mode)) {
            e->islink = true;
            r = ::stat(full, &st);
        } else {
            e->islink = false;
        }
    }
    if (r != 0) return false;
    if (st.st_mtime != e->mtime_unix || !e->typed || !e->dated) {
        e->dated = true;
        e->mtime_unix = st.st_mtime;
        e->moddate = path_unixtime_to1904(st.st_mtime);
        e->size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
        t_fileinfo info;
        if (path_extendedfileinfo(e->name.c_str(), e->folder, &info, nullptr, 0, 0) == 0) {
            if (info.flags & PATH_FILEINFO_FOLDER) e->type = (info.flags & PATH_FILEINFO_PACKAGE) ? info.type : KEL_FOURCC_FOLDER;
            else if (info.type) e->type = info.type;
        }
        e->typed = true;
    }
    e->checked_ns = now;
    return true;
}

const std::string& folder_posix(t_pathcache_fast* c, file_entry* e, std::string& scratch) {
    if (e->fentry) return e->fentry->posix;
    scratch = posix_of(e->folder);
    return scratch;
}

void report_duplicates(file_entry* e) {
    if (!(e->flags & FE_DUPLICATES) || (e->flags & FE_REPORTED)) return;
    e->flags |= FE_REPORTED;
    post_warn("you have multiple files in your search path with the name %s", e->name.c_str());
    post_warn("  using this file: %s", posix_join(e->folder, e->name.c_str()).c_str());
    post_warn("here are the other files with this name:");
    auto it = duplicates().find(e->name);
    if (it != duplicates().end())
        for (short p : it->second) post_warn("  %s", posix_join(p, e->name.c_str()).c_str());
}

long answer(t_pathcache_fast* c, file_entry* e, char* name, short* outpath, t_fourcc* outtype) {
    report_duplicates(e);
    if (name) {
        size_t n = std::min(e->name.size(), size_t(MAX_PATH_CHARS - 1));
        memcpy(name, e->name.data(), n);
        name[n] = 0;
    }
    short folder = e->folder;
    if (e->islink) {   // found by the refresh that every answer follows
        char tmp[MAX_PATH_CHARS];
        snprintf(tmp, sizeof tmp, "%s", e->name.c_str());
        short target = 0;
        if (path_resolvefile(tmp, folder, &target) == 0) {
            folder = target;
            if (name && tmp[0]) snprintf(name, MAX_PATH_CHARS, "%s", tmp);
        }
    }
    if (outpath) *outpath = folder;
    if (outtype) *outtype = e->type;
    return 0;
}

} // namespace

namespace {
t_folderwatch_start_fn g_watch_start = nullptr;
t_folderwatch_stop_fn g_watch_stop = nullptr;
void watch_notify(void* cache, short path) { pathcache_fast_folderchanged(static_cast<t_pathcache_fast*>(cache), path); }
} // namespace

KEL_API long pathcache_fast_setfreshness(long ms) {
    long old = long(g_freshness_ns / 1000000LL);
    g_freshness_ns = ms < 0 ? 0 : int64_t(ms) * 1000000LL;
    return old;
}

namespace {
t_class* g_pathcache_class = nullptr;

void* pathcache_fast_freemethod(t_pathcache_fast* c) {
    if (!c->t) return nullptr;
    std::vector<short> ids;
    for (auto& [id, f] : c->t->folders) ids.push_back(id);
    for (short id : ids) pathcache_fast_removefolder(c, id);
    std::vector<file_entry*> rest;
    for (auto& [k, e] : c->t->files) rest.push_back(e);
    for (file_entry* e : rest) free_entry(c, e);
    delete c->t;
    c->t = nullptr;
    return nullptr;
}

void* pathcache_fast_getpaths_method(t_pathcache_fast* c) { return pathcache_fast_getpaths(c); }

// The class is registered on first use.
void pathcache_fast_init() {
    if (g_pathcache_class) return;
    t_class* k = class_new("pathcache_fast", nullptr, (method)(void*)pathcache_fast_freemethod, long(sizeof(t_pathcache_fast)), nullptr, 0);
    if (!k) return;
    class_addmethod(k, (method)(void*)pathcache_fast_getpaths_method, "getpaths", A_CANT, 0);
    class_register(gensym("nobox"), k);
    g_pathcache_class = k;
}
} // namespace

KEL_API t_pathcache_fast* pathcache_fast_new(long buckets) {
    pathcache_fast_init();
    if (!g_pathcache_class) return nullptr;
    auto* c = static_cast<t_pathcache_fast*>(object_alloc(g_pathcache_class));
    if (!c) return nullptr;
    c->t = new cache_tables;
    size_t b = buckets > 0 ? size_t(buckets) : 101;
    c->t->folders.reserve(b);
    c->t->basenames.reserve(b);
    c->t->files.reserve(b);
    return c;
}

KEL_API void pathcache_fast_free(t_pathcache_fast* c) {
    if (c) object_free(c);
}

KEL_API void pathcache_fast_setfolderchangedcallback(t_pathcache_fast* c, t_pathcache_folderchanged cb, void* userdata) {
    if (!c) return;
    c->t->cb = cb;
    c->t->userdata = userdata;
}

KEL_API void pathcache_fast_folderchanged(t_pathcache_fast* c, short path) {
    if (c && c->t->cb) c->t->cb(c->t->userdata, path);
}

namespace {
long read_folder(t_pathcache_fast* c, short path, const std::string& posix) {
    // Names only: a search path of many folders is read without a stat per file; the
    // lookups stat the files they answer, and a file's date is read when first asked.
    // One descriptor lists the folder and stays open for the lookups' checks.
    // A folder the kept listings answer is not opened: its files' checks use the whole name.
    std::vector<DirEntry> entries;
    int fd = -1;
    if (!folder_listing(posix, nullptr, entries, &fd)) return -1;
    auto f = std::make_unique<folder_entry>();
    f->path = path;
    f->posix = posix;
    if (fd >= 0) f->keep_fd(fd);
    if (g_watch_start) f->watch = g_watch_start(path, &watch_notify, c);
    for (auto& de : entries) {
        if (de.name.empty() || de.name[0] == '.' || de.name == "node_modules") continue;
        file_entry* e = pathcache_fast_addfileinfolder(c, f.get(), path, de.name, 0, 0, 0, false);
        e->dated = false;
        f->files.push_back(e);
    }
    c->t->folders.emplace(path, std::move(f));
    return 0;
}

bool is_page_folder(const std::string& posix) {
    static const std::string tail = "/refpages";
    return posix.size() > tail.size() && posix.compare(posix.size() - tail.size(), tail.size(), tail) == 0;
}

// A folder of reference pages holds a file per class, and only a page lookup asks for
// them, so it is read then rather than at every start.
void read_page_folders(t_pathcache_fast* c) {
    std::vector<short> waiting;
    waiting.swap(c->t->pagefolders);
    for (short id : waiting) read_folder(c, id, posix_of(id));
}

bool names_a_page(const char* name) { return strstr(name, ".kelref") != nullptr; }
} // namespace

KEL_API long pathcache_fast_addfolder(t_pathcache_fast* c, short path) {
    if (!c) return -1;
    if (c->t->folders.count(path)) return 0;
    auto& pages = c->t->pagefolders;
    if (std::find(pages.begin(), pages.end(), path) != pages.end()) return 0;
    std::string posix = posix_of(path);
    if (is_page_folder(posix)) {
        if (!stat_dir(posix)) return -1;
        pages.push_back(path);
        return 0;
    }
    return read_folder(c, path, posix);
}

KEL_API void pathcache_fast_setwatchhooks(t_folderwatch_start_fn start, t_folderwatch_stop_fn stop) {
    g_watch_start = start;
    g_watch_stop = stop;
}

KEL_API void pathcache_fast_removefolder(t_pathcache_fast* c, short path) {
    if (!c) return;
    auto& pages = c->t->pagefolders;
    pages.erase(std::remove(pages.begin(), pages.end(), path), pages.end());
    auto it = c->t->folders.find(path);
    if (it == c->t->folders.end()) return;
    std::unique_ptr<folder_entry> f = std::move(it->second);
    c->t->folders.erase(it);
    if (f->watch && g_watch_stop) g_watch_stop(f->watch);
    f->watch = nullptr;
    for (file_entry* e : f->files) free_entry(c, e);
}

KEL_API long pathcache_fast_containsfolder(t_pathcache_fast* c, short path) {
    if (!c) return 0;
    const auto& pages = c->t->pagefolders;
    return c->t->folders.count(path) || std::find(pages.begin(), pages.end(), path) != pages.end() ? 1 : 0;
}

KEL_API long pathcache_fast_addfile(t_pathcache_fast* c, const char* name, short path, t_fourcc type) {
    if (!c || !name || !*name) return -1;
    // Files of a cached folder are already there through the folder.
    if (pathcache_fast_containsfolder(c, path)) return -1;
    uint64_t mod = 0, size = 0;
    path_getfiledatesandsize(name, path, nullptr, &mod, nullptr, &size);
    file_entry* e = pathcache_fast_addfileinfolder(c, nullptr, path, name, type, mod, size, true);
    return e ? 0 : -1;
}

namespace {
long pathcache_fast_locate_entry(t_pathcache_fast* c, char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types, short numtypes) {
    // No file has a name that long; a cut key could answer another file.
    if (strlen(name) >= MAX_PATH_CHARS) return -1;
    char key[MAX_PATH_CHARS];
    lower_into(name, key, sizeof key);
    if (!c->t->pagefolders.empty() && names_a_page(key)) read_page_folders(c);
    bool bytypes = numtypes > 0 && types;
    bool hadsuffix = false;
    char basekey[MAX_PATH_CHARS];
    memcpy(basekey, key, strlen(key) + 1);
    if (bytypes) {
        fileformat_stripsuffixnosub(basekey, types, numtypes, 1);
        hadsuffix = strcmp(basekey, key) != 0;
    }
    std::string scratch;
    if (!bytypes || hadsuffix) {
        auto it = c->t->files.find(std::string_view(key));
        if (it == c->t->files.end()) return -1;
        file_entry* e = it->second;
        if (!refresh(e, folder_posix(c, e, scratch))) {
            c->t->files.erase(it);
            e->stale = 1;
            return -1;
        }
        if (bytypes && !typelist_included(e->type, types, numtypes)) return -1;
        return answer(c, e, name, outpath, outtype);
    }
    auto bit = c->t->basenames.find(std::string_view(basekey));
    if (bit == c->t->basenames.end()) return -1;
    basename_entry* b = bit->second.get();
    file_entry* chosen = nullptr;
    long chosenrank = 1 << 30;
    bool anystale = false;
    for (file_entry* e : b->files) {
        if (!refresh(e, folder_posix(c, e, scratch))) {
            e->stale = 1;
            anystale = true;
            continue;
        }
        long rank = -1;
        for (short i = 0; i < numtypes; ++i)
            if (types[i] == e->type) {
                rank = i;
                break;
            }
        if (rank < 0) continue;
        if (e->key == basekey) {
            chosen = e;
            break;
        }
        if (!chosen || rank < chosenrank) {
            chosen = e;
            chosenrank = rank;
        }
    }
    if (anystale) {
        std::vector<file_entry*> gone;
        for (file_entry* e : b->files)
            if (e->stale) gone.push_back(e);
        for (file_entry* e : gone) {
            if (e->fentry) {
                auto& v = e->fentry->files;
                v.erase(std::remove(v.begin(), v.end(), e), v.end());
            }
            if (e == chosen) chosen = nullptr;
            free_entry(c, e);
        }
    }
    if (!chosen) return -1;
    return answer(c, chosen, name, outpath, outtype);
}
} // namespace

KEL_API long pathcache_fast_locatefile(t_pathcache_fast* c, char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types, short numtypes) {
    if (!c || !name || !*name) return -1;
    return pathcache_fast_locate_entry(c, name, outpath, outtype, types, numtypes);
}

KEL_API t_linklist* pathcache_fast_getpaths(t_pathcache_fast* c) {
    if (!c) return nullptr;
    t_linklist* ll = linklist_new();
    if (!ll) return nullptr;
    linklist_flags(ll, OBJ_FLAG_DATA);   // path ids, not objects: the list owns nothing
    read_page_folders(c);
    for (auto& [id, f] : c->t->folders) linklist_append(ll, (void*)(intptr_t)id);
    return ll;
}

KEL_API long pathcache_fast_removefile(t_pathcache_fast* c, const char* name) {
    if (!c || !name) return -1;
    auto it = c->t->files.find(lower(name));
    if (it == c->t->files.end()) return -1;
    file_entry* e = it->second;
    if (e->fentry) {
        auto& v = e->fentry->files;
        v.erase(std::remove(v.begin(), v.end(), e), v.end());
    }
    free_entry(c, e);
    return 0;
}

KEL_API long pathcache_fast_removefileinfolder(t_pathcache_fast* c, const char* name, short path) {
    if (!c || !name) return -1;
    if (path == 0) {
        pathcache_fast_removefile(c, name);
        return 0;
    }
    auto it = c->t->files.find(lower(name));
    if (it == c->t->files.end()) return 0;
    file_entry* e = it->second;
    if (e->folder == path) {
        if (e->fentry) {
            auto& v = e->fentry->files;
            v.erase(std::remove(v.begin(), v.end(), e), v.end());
        }
        free_entry(c, e);
    } else {
        e->flags &= ~long(FE_DUPLICATES);
    }
    return 0;
}

KEL_API long pathcache_fast_counts(t_pathcache_fast* c, long* folders, long* files, long* basenames) {
    if (!c) return -1;
    read_page_folders(c);
    if (folders) *folders = long(c->t->folders.size());
    if (files) *files = long(c->t->files.size());
    if (basenames) *basenames = long(c->t->basenames.size());
    return 0;
}

namespace {
// The file's date and size as the disk has them, read once (links followed); a file
// gone since keeps zeros.
void ensure_dated(file_entry* e) {
    if (e->dated) return;
    e->dated = true;
    folder_entry* f = e->fentry;
    if (!f) return;
    struct stat st;
    int r = f->dirfd >= 0 ? fstatat(f->dirfd, e->name.c_str(), &st, 0) : ::stat((f->posix + "/" + e->name).c_str(), &st);
    if (r != 0) return;
    e->moddate = path_unixtime_to1904(st.st_mtime);
    e->size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    if (!e->typed) e->mtime_unix = st.st_mtime;
}
} // namespace

KEL_API long pathcache_fast_getsignature(t_pathcache_fast* c, short path, char* out33) {
    if (!c || !out33) return -1;
    read_page_folders(c);
    auto it = c->t->folders.find(path);
    if (it == c->t->folders.end()) return -1;
    std::string data;
    char buf[64];
    for (file_entry* e : it->second->files) {
        ensure_dated(e);
        data += e->name;
        snprintf(buf, sizeof buf, "%lu%lu", (unsigned long)e->moddate, (unsigned long)e->size);
        data += buf;
        data.push_back('\0');
    }
    // An empty folder still has a signature: the digest of no names.
    if (data.empty()) data.push_back('\0');
    char* digest = nullptr;
    if (md5_hash(data.data(), (long)data.size(), &digest) != 0) return -1;
    std::memcpy(out33, digest, 33);
    sysmem_freeptr(digest);
    return 0;
}

KEL_API void pathcache_fast_dump(t_pathcache_fast* c) {
    if (!c) return;
    read_page_folders(c);
    post_line("pathcache_fast_dump: %d folders, %d files, and %d basenames\n", int(c->t->folders.size()), int(c->t->files.size()), int(c->t->basenames.size()));
    auto date = [](uint64_t d1904, struct tm* tm) {
        time_t t = time_t(path_1904_tounixtime(d1904));
        localtime_r(&t, tm);
    };
    for (auto& [id, f] : c->t->folders) {
        char sig[33] = "";
        pathcache_fast_getsignature(c, id, sig);
        uint64_t newest = 0;
        for (file_entry* e : f->files) newest = std::max(newest, e->moddate);
        struct tm tm;
        date(newest, &tm);
        post_line("folder: %s    %4lu-%02lu-%02lu %02lu:%02lu:%02lu    %s\n", sig, (unsigned long)(tm.tm_year + 1900), (unsigned long)(tm.tm_mon + 1),
                  (unsigned long)tm.tm_mday, (unsigned long)tm.tm_hour, (unsigned long)tm.tm_min, (unsigned long)tm.tm_sec, f->posix.c_str());
        for (file_entry* e : f->files) {
            date(e->moddate, &tm);
            char t[5];
            fileformat_typetostring(e->type, t);
            post_line("%10lu    '%c%c%c%c'    %4u-%02u-%02u %02u:%02u:%02u    %s\n", (unsigned long)e->size, t[0] ? t[0] : ' ', t[1] ? t[1] : ' ',
                      t[2] ? t[2] : ' ', t[3] ? t[3] : ' ', unsigned(tm.tm_year + 1900), unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday), unsigned(tm.tm_hour),
                      unsigned(tm.tm_min), unsigned(tm.tm_sec), e->name.c_str());
        }
    }
    post_line("%s\n", std::string(76, '-').c_str());
}

// ---------------------------------------------------------------- the path module's cache

namespace {
// Published whole (release) once listed: a first use may come from any thread.
std::atomic<t_pathcache_fast*> s_pathcache_fast{nullptr};
// Set by path_buildcache: the cache lists the search path at its first use, so a run that
// looks up no file never lists a search folder.
std::atomic<bool> s_cache_wanted{false};
std::recursive_mutex s_cache_making;

t_pathcache_fast* make_cache() {
    t_pathcache_fast* c = pathcache_fast_new(997);
    pathcache_fast_setfolderchangedcallback(c, path_pathcache_notifyfolderchanged, nullptr);
    // The walk and the reading of its folders share one check of each folder.
    folder_listing_session(true);
    t_pathlist* search = path_getlist(PATHLIST_SEARCH);
    short id = 0;
    while (path_getnext(search, &id) == 0) pathcache_fast_addfolder(c, id);
    folder_listing_session(false);
    folder_listing_save(true);
    return c;
}

// The application's cache, listed now if it waits for its first use.
t_pathcache_fast* cache() {
    if (t_pathcache_fast* c = s_pathcache_fast.load(std::memory_order_acquire)) return c;
    if (!s_cache_wanted.load(std::memory_order_acquire)) return nullptr;
    std::lock_guard<std::recursive_mutex> g(s_cache_making);
    if (!s_pathcache_fast.load(std::memory_order_relaxed) && s_cache_wanted.load(std::memory_order_relaxed)) {
        s_cache_wanted.store(false, std::memory_order_relaxed);
        s_pathcache_fast.store(make_cache(), std::memory_order_release);
    }
    return s_pathcache_fast.load(std::memory_order_acquire);
}
} // namespace

namespace kelfiles {
// Search folders enter and leave the file database with the cache.
void cache_folder_added(short id) {
    if (t_pathcache_fast* c = s_pathcache_fast.load(std::memory_order_acquire)) pathcache_fast_addfolder(c, id);
    if (files_hooks()->search_folder_added) files_hooks()->search_folder_added(id);
}
void cache_folder_removed(short id) {
    if (t_pathcache_fast* c = s_pathcache_fast.load(std::memory_order_acquire)) pathcache_fast_removefolder(c, id);
    if (files_hooks()->search_folder_removed) files_hooks()->search_folder_removed(id);
}
} // namespace kelfiles

KEL_API t_pathcache_fast* path_getcache(void) { return cache(); }

KEL_API t_pathcache_fast* path_swapcache_for_testing(t_pathcache_fast* c) {
    t_pathcache_fast* old = cache();
    s_pathcache_fast.store(c, std::memory_order_release);
    return old;
}

KEL_API void path_buildcache(void) {
    if (t_pathcache_fast* old = s_pathcache_fast.exchange(nullptr)) {
        post_error("error: s_pathcache_fast is already allocated!");
        pathcache_fast_free(old);
    }
    // The application's cache watches its folders with inotify unless a caller chose otherwise.
    if (!g_watch_start) folderwatch_install();
    // Listed at the first look-up, name or folder question, or file added or removed; the
    // search folders joining or leaving until then are the ones it lists.
    s_cache_wanted.store(true, std::memory_order_release);
    // From now on bundles are found along the search path like every other file.
    kel_loader_set_locate(&locate_bundle);
}

KEL_API void path_dumppathcache(void) { pathcache_fast_dump(cache()); }

KEL_API long path_canaddpath(short path) {
    if (t_pathcache_fast* c = cache(); c && pathcache_fast_containsfolder(c, path)) return 0;
    short userkel = path_userkelfolder(), syskel = path_systemkelfolder();
    if (userkel && path_inpath(path, userkel)) return 0;
    if (syskel && path_inpath(path, syskel)) return 0;
    if (path_inprojectfolder(path)) return 0;
    return 1;
}

KEL_API long path_addfile(const char* fullname) {
    if (!cache() || !fullname) return -1;
    short path = 0;
    char file[MAX_PATH_CHARS];
    if (path_frompathname(fullname, &path, file) != 0 || !file[0]) {
        path_removefile(fullname);
        return -1;
    }
    if (!path_canaddpath(path)) return -1;
    return pathcache_fast_addfile(cache(), file, path, 0);
}

KEL_API long path_removefile(const char* fullname) {
    if (!cache() || !fullname) return -1;
    short path = 0;
    char file[MAX_PATH_CHARS];
    if (path_frompotentialpathname(fullname, &path, file) != 0) return -1;
    t_pathcache_fast* c = cache();
    auto it = c->t->files.find(lower(file));
    bool single = it != c->t->files.end() && (it->second->flags & FE_SINGLE);
    if (!single && pathcache_fast_containsfolder(c, path)) return 0;   // its folder keeps it
    return pathcache_fast_removefileinfolder(c, file, path);
}

// A subfolder met while a changed folder is rescanned: a new one is listed, a listed
// one below the folder loses its mark (it still exists); both are entered once.
KEL_API long path_watch_updatefolder(t_pathlist* list, t_pathobject* po, long root, short parent) {
    short sub = pathobject_genpath_dir(po);
    if (!sub) return 0;
    for (const t_pathlink* n = list_head(list); n; n = n->next)
        if (n->path == sub) {
            if (!n->mark) return 0;   // seen already, or listed under another folder
            const_cast<t_pathlink*>(n)->mark = 0;
            return 1;
        }
    return pathlink_add(list, po, short(root), parent);
}

KEL_API void path_pathcache_notifyfolderchanged(void* userdata, short path) {
    t_pathlist* search = path_getlist(PATHLIST_SEARCH);
    std::string posix = posix_of(path);
    if (posix.empty() || !stat_dir(posix)) {
        path_remove(search, path, 1);
        return;
    }
    // Rescan a recursive folder: new subfolders join, vanished ones leave.
    t_pathlink* node = nullptr;
    for (t_pathlink* n = search ? *(t_pathlink**)search : nullptr; n; n = n->next)
        if (n->path == path) node = n;
    if (node && node->recursive) {
        for (t_pathlink* n = *(t_pathlink**)search; n; n = n->next) n->mark = 0;
        std::vector<short> marked{path};
        for (size_t i = 0; i < marked.size(); ++i)
            for (t_pathlink* n = *(t_pathlink**)search; n; n = n->next)
                if (short(n->parent) == marked[i] && n->path != marked[i] && !n->mark) {
                    n->mark = 1;
                    marked.push_back(n->path);
                }
        path_eachdo(path, path_watch_updatefolder, search, node->root);
        std::vector<short> vanished;
        for (t_pathlink* n = *(t_pathlink**)search; n; n = n->next)
            if (n->mark && n->path != path) vanished.push_back(n->path);
        for (short v : vanished) path_remove(search, v, 0);
    }
    if (t_pathcache_fast* c = s_pathcache_fast.load(std::memory_order_acquire)) {
        pathcache_fast_removefolder(c, path);
        pathcache_fast_addfolder(c, path);
    }
}
