// Recent-file lists (kept in the preferences folder), file-usage messages for building stand-alone
// applications, and the cache folder with its index of cached files.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>
#include "files/files_internal.h"
#include "files/kel_toolfile.h"
#include "kernel/kel_binbuf.h"
#include "sched/kel_qelem.h"
#include "sched/kel_quittask.h"
#include "sched/kel_sched.h"


using namespace kelfiles;

// ---------------------------------------------------------------- recent files

namespace {
// Most recent first; an entry is its full name and the file's type.
struct RecentEntry {
    // An interned symbol, so two entries for the same name are found equal by comparing pointers.
    t_symbol* fullname;
    // 0 when the type is not known; recent_save then writes a placeholder in its place.
    t_fourcc type;
};
constexpr size_t kRecentMax = 20;
constexpr const char* kRecentFile = "recentitems.txt";
// Set once the saved list has been asked for, whether or not it could be read; recent_save refuses
// to write before that.
bool g_recent_made = false;
std::vector<RecentEntry> g_recent;

// With front set, an entry already listed is taken out and put first: A B C with C put in front
// becomes C A B. Without it, a new entry goes to the end, and is dropped when the list is full.
void recent_put(t_symbol* fullname, t_fourcc type, bool front) {
    for (size_t i = 0; i < g_recent.size(); ++i)
        if (g_recent[i].fullname == fullname) {
            // While the file is read, the earlier line is the more recent one, so a repeated name
            // keeps its first place.
            if (!front) return;
            g_recent.erase(g_recent.begin() + long(i));
            break;
        }
    if (front) g_recent.insert(g_recent.begin(), RecentEntry{fullname, type});
    else if (g_recent.size() < kRecentMax) g_recent.push_back(RecentEntry{fullname, type});
    // Putting an entry in front of 20 others makes 21; the oldest, at the end, falls off.
    if (g_recent.size() > kRecentMax) g_recent.resize(kRecentMax);
}
}

// The names are taken as given, without a look at the disk, and the list counts as made, so a
// later recent_open does not read the file on top of it.
void kelfiles::recent_setlist_for_testing(const std::vector<std::string>& fullnames) {
    g_recent_made = true;
    g_recent.clear();
    for (const std::string& n : fullnames) g_recent.push_back(RecentEntry{gensym(n.c_str()), 0});
}

void kelfiles::recent_reset_for_testing() {
    g_recent_made = false;
    g_recent.clear();
}

KEL_API long recent_initializing(void) { return g_recent_made ? 0 : 1; }

// The recent-items file holds one "recentfile" line per entry, most recent first; the
// lines are read in order, so each is added behind the ones before it.
KEL_API void recent_open(void) {
    if (g_recent_made) return;
    // Set before the reading starts, so a call that comes back here meanwhile returns at once, and
    // a failed read is not repeated on every use.
    g_recent_made = true;
    short prefs = 0;
    if (preferences_path(nullptr, 0, &prefs) == 0) textpreferences_read(kRecentFile, 0, 0);
}

// A file opened or saved goes to the front of the list (once: an entry already there
// moves). Files not on disk and names that cannot be made whole are left out.
KEL_API long recent_add(const char* name, short path, t_fourcc type) {
    // The saved list must be in place first, or the new entry would not land in front of it.
    recent_open();
    if (!name || !*name) return 0;
    char full[MAX_PATH_CHARS];
    if (path_toabsolutesystempath(path, name, full) != 0) return 0;
    struct stat st;
    if (::stat(full, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    recent_put(gensym(full), type, true);
    return 0;
}

// A "recentfile" line: kept behind the entries read before it when the file is still
// there. 0 when it is.
KEL_API long recent_recentfile(void* receiver, t_symbol* type, t_symbol* fullname) {
    if (!fullname || !*fullname->s_name) return -1;
    short path = 0;
    char file[MAX_PATH_CHARS];
    if (path_frompathname(fullname->s_name, &path, file) != 0) return -1;
    struct stat st;
    if (file[0] && ::stat(fullname->s_name, &st) == 0 && S_ISREG(st.st_mode))
        recent_put(fullname, type ? fileformat_symtofiletype(type) : 0, false);
    return 0;
}

// Written whole to a new file that then takes the old one's place, so a run that
// stops half-way, or two Kels saving at once, leave a whole list behind. Every file
// opened saves it: its rename is not waited for on the disk (a crash may keep the list
// of before, whole), which would cost each load a second flush.
KEL_API long recent_save(void) {
    // A list never loaded is empty here, and saving it would wipe out the one on disk.
    if (!g_recent_made) return 0;
    t_binbuf* b = textpreferences_open();
    for (const RecentEntry& e : g_recent) {
        // An entry without a type still gets a symbol, so that each line keeps its three atoms.
        t_symbol* type = e.type ? fileformat_filetypetosym(e.type) : gensym("????");
        textpreferences_add(b, "sss", gensym("recentfile"), type, e.fullname);
    }
    return textpreferences_replace(b, kRecentFile, false);
}

KEL_API long recent_getlist(long* count, t_atom** atoms) {
    recent_open();
    // Cleared before anything can fail: the result is 0 in every case, so the caller tells an
    // empty list or a failed allocation by a count of 0 and a null array. An array handed out
    // comes from sysmem_newptr and belongs to the caller.
    if (count) *count = 0;
    if (atoms) *atoms = nullptr;
    if (g_recent.empty() || !count || !atoms) return 0;
    auto n = (long)g_recent.size();
    *atoms = (t_atom*)sysmem_newptr(n * (long)sizeof(t_atom));
    if (!*atoms) return 0;
    for (long i = 0; i < n; ++i) atom_setsym(*atoms + i, g_recent[(size_t)i].fullname);
    *count = n;
    return 0;
}
// The recent projects: the entries of project files, in the same order.
KEL_API long recent_project_getlist(long* count, t_atom** atoms) {
    recent_open();
    if (count) *count = 0;
    if (atoms) *atoms = nullptr;
    if (!count || !atoms) return 0;
    const t_fourcc project = KEL_FOURCC('m', 'P', 'r', 'j');
    long n = 0;
    // Counted first, so that the array is allocated at its exact size; each comparison adds 0 or
    // 1.
    for (const RecentEntry& e : g_recent) n += e.type == project;
    if (!n) return 0;
    *atoms = (t_atom*)sysmem_newptr(n * (long)sizeof(t_atom));
    if (!*atoms) return 0;
    long i = 0;
    for (const RecentEntry& e : g_recent)
        if (e.type == project) atom_setsym(*atoms + i++, e.fullname);
    *count = n;
    return 0;
}
// The pointer leads into the list's own storage, so it must not be kept across a call that adds,
// moves or clears entries.
KEL_API void* recent_fromname(t_symbol* fullname) {
    recent_open();
    for (RecentEntry& e : g_recent)
        if (e.fullname == fullname) return &e;
    return nullptr;
}
KEL_API void* recent_project_fromname(t_symbol* fullname) {
    auto* e = static_cast<RecentEntry*>(recent_fromname(fullname));
    return e && e->type == KEL_FOURCC('m', 'P', 'r', 'j') ? e : nullptr;
}
KEL_API void* recent_fromcmd(long cmd) { return nullptr; }
KEL_API void* recent_project_fromcmd(long cmd) { return nullptr; }

// ---------------------------------------------------------------- file usage

namespace {

// While this is null, fileusage_addpackage treats every package as missing.
t_package_exists_fn g_package_exists = nullptr;

} // namespace

KEL_API void fileusage_setpackagehook(t_package_exists_fn fn) { g_package_exists = fn; }

// Works in two ways. With a folder in *path, the name is cut to its last part and nothing is
// searched. With 0 there, the file is looked up, and *path receives its folder when it is found.
// The result is 0 or the failure of the search.
KEL_API long fileusage_preparefilename(char* out, const char* name, long size, short* path) {
    if (!out || !name || !path || size <= 0) return -1;
    if (*path) {
        char last[MAX_PATH_CHARS];
        path_lastname(name, last);
        // The size counts the closing zero: a name of 7 characters needs a size of 8.
        if (strlen(last) >= size_t(size)) {
            post_error("%s: name does not fit in %ld bytes", last, size);
            out[0] = 0;
            return -1;
        }
        memcpy(out, last, strlen(last) + 1);
        return 0;
    }
    char buf[MAX_PATH_CHARS];
    size_t n = strlen(name);
    if (n >= sizeof buf) {
        post_error("%.64s...: name longer than %d bytes", name, MAX_PATH_CHARS - 1);
        return -1;
    }
    // The search works on a copy it can write to, so the caller's name stays as it was, and the
    // length is measured again afterwards.
    memcpy(buf, name, n + 1);
    short found = 0;
    t_fourcc type = 0;
    long r = locatefile_extended(buf, &found, &type, nullptr, 0);
    if (strlen(buf) >= size_t(size)) {
        post_error("%s: name does not fit in %ld bytes", buf, size);
        out[0] = 0;
        return -1;
    }
    // Copied even when the search failed, so the caller has the name; *path is then still 0, which
    // is how fileusage_addfile knows.
    memcpy(out, buf, strlen(buf) + 1);
    if (r == 0) *path = found;
    return r;
}

KEL_API void fileusage_addfile(t_binbuf* b, long flags, const char* name, short path) {
    char file[MAX_PATH_CHARS];
    // The two tests catch different failures: a search that found nothing leaves path at 0, while
    // a name too long beside a given folder leaves file empty.
    if ((fileusage_preparefilename(file, name, sizeof file, &path) != 0 && !path) || !file[0]) return;
    if (b) binbuf_vinsert(b, "sslsl", gensym("#CX"), gensym("addfile"), flags, gensym(file), long(path));
}

// Does as fileusage_addfile does, with the file type as a last symbol in the message.
KEL_UNEXPORTED void fileusage_addfiletype(t_binbuf* b, long flags, const char* name, short path, t_fourcc type) {
    char file[MAX_PATH_CHARS];
    if ((fileusage_preparefilename(file, name, sizeof file, &path) != 0 && !path) || !file[0]) return;
    if (b) binbuf_vinsert(b, "sslsls", gensym("#CX"), gensym("addfiletype"), flags, gensym(file), long(path), fileformat_filetypetosym(type));
}

// The name is recorded as given, with no search; a null name becomes an empty symbol, so the
// message keeps its length.
KEL_API void fileusage_addfilename(t_binbuf* b, long flags, const char* name) {
    if (b) binbuf_vinsert(b, "ssls", gensym("#CX"), gensym("addfilename"), flags, gensym(name ? name : ""));
}

KEL_API void fileusage_addpathname(t_binbuf* b, long flags, const char* name) {
    if (b) binbuf_vinsert(b, "ssls", gensym("#CX"), gensym("addpathname"), flags, gensym(name ? name : ""));
}

// Here the flags come after the name, the other way round from the file messages.
KEL_API void fileusage_copyfolder(t_binbuf* b, const char* foldername, long flags) {
    if (b) binbuf_vinsert(b, "sssl", gensym("#CX"), gensym("copyfolder"), gensym(foldername ? foldername : ""), flags);
}

KEL_API void fileusage_makefolder(t_binbuf* b, const char* foldername) {
    if (b) binbuf_vinsert(b, "sss", gensym("#CX"), gensym("makefolder"), gensym(foldername ? foldername : ""));
}

KEL_API void fileusage_addpackage(t_binbuf* b, const char* package, t_symbol** subfolders, long count) {
    if (!package) return;
    if (!g_package_exists || !g_package_exists(package)) {
        post_error("unable to locate package '%s', could not add to standalone", package);
        return;
    }
    // The package and its subfolders as one name: package "foo" with "a" and "b" gives "foo_a_b".
    // Null subfolders are passed over, and without a subfolder list this stays empty.
    std::string joined;
    if (subfolders && count > 0) {
        joined = package;
        for (long i = 0; i < count; ++i)
            if (subfolders[i]) joined += std::string("_") + subfolders[i]->s_name;
    }
    if (b) binbuf_vinsert(b, "ssss", gensym("#CX"), gensym("addpackage"), gensym(package), gensym(joined.c_str()));
}

// ---------------------------------------------------------------- cache folder

namespace {

struct CacheEntry {
    int64_t last_accessed = 0;
    // A use of a file sets both flags together, but an index read from disk may hold one fact
    // without the other, so each has its own.
    bool has_path = false, has_modified = false;
    std::string path;
    int64_t modified = 0;
};

// The "kelcache" object: its clock hands the write to the low-priority queue, so that a
// burst of uses writes the index once, from the main thread.
struct t_kelcache {
    t_object ob;
    t_clock* clock;
    t_qelem* qelem;
};

struct Cache {
    // Held by the callers of init_locked and write_index, which must not take it themselves: a
    // std::mutex locked twice by one thread does not come back.
    std::mutex mu;
    bool inited = false;
    bool pending = false;   // the index changed since it was last written
    bool quit_armed = false;   // a quit task will write what is pending
    // 0 when there is no cache folder; entries then live in memory for this run and write_index
    // writes nothing.
    short folder = 0;
    std::map<std::string, CacheEntry> index;
    t_kelcache* obj = nullptr;   // made once per process; kept across test resets
};

Cache& cache() {
    // Never deleted, so a clock, queue or quit callback that comes late in shutdown still finds
    // it.
    static Cache* c = new Cache;
    return *c;
}

// The index is small and flat: a dictionary of dictionaries of strings and integers.
struct Reader {
    // The next character to read, with e one past the last. After a failure it stays where the
    // reading stopped, and the whole parse is given up.
    const char* p;
    const char* e;
    void ws() {
        while (p < e && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    }
    // Takes the character only if it comes next; otherwise just white space is passed, so the
    // caller can try something else at the same place.
    bool lit(char c) {
        ws();
        if (p < e && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    bool str(std::string& out) {
        ws();
        if (p >= e || *p != '"') return false;
        ++p;
        out.clear();
        while (p < e && *p != '"') {
            char c = *p++;
            if (c == '\\' && p < e) {
                char x = *p++;
                switch (x) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                // Four hex digits become UTF-8: 00e9 gives the two bytes c3 a9, and 20ac the three
                // bytes e2 82 ac.
                case 'u': {
                    if (e - p < 4) return false;
                    unsigned v = unsigned(strtoul(std::string(p, 4).c_str(), nullptr, 16));
                    p += 4;
                    if (v < 0x80) out += char(v);
                    else if (v < 0x800) {
                        out += char(0xc0 | (v >> 6));
                        out += char(0x80 | (v & 0x3f));
                    } else {
                        out += char(0xe0 | (v >> 12));
                        out += char(0x80 | ((v >> 6) & 0x3f));
                        out += char(0x80 | (v & 0x3f));
                    }
                    break;
                }
                // Quotes, backslashes and slashes stand for themselves after a backslash.
                default: out += x; break;
                }
            } else {
                out += c;
            }
        }
        // The text ended before the closing quote.
        if (p >= e) return false;
        ++p;
        return true;
    }
    // Skips a value it does not keep; answers false on malformed text.
    bool skip(int depth = 0) {
        ws();
        // The depth limit keeps deeply nested text from using up the stack.
        if (p >= e || depth > 32) return false;
        std::string s;
        if (*p == '"') return str(s);
        if (*p == '{' || *p == '[') {
            char close = *p == '{' ? '}' : ']';
            ++p;
            if (lit(close)) return true;
            do {
                if (close == '}' && (!str(s) || !lit(':'))) return false;
                if (!skip(depth + 1)) return false;
            } while (lit(','));
            return lit(close);
        }
        while (p < e && *p != ',' && *p != '}' && *p != ']' && *p != ' ' && *p != '\n' && *p != '\t' && *p != '\r') ++p;
        // Numbers and words such as true are passed over up to the next delimiter, without a check
        // of their spelling.
        return true;
    }
};

// Strict about the structure and lenient about fields it does not know. On failure, out may
// already hold the entries read so far, so the caller must hand in a map it can throw away.
bool parse_index(const std::string& text, std::map<std::string, CacheEntry>& out) {
    Reader r{text.data(), text.data() + text.size()};
    if (!r.lit('{')) return false;
    if (r.lit('}')) return true;
    do {
        std::string key;
        if (!r.str(key) || !r.lit(':') || !r.lit('{')) return false;
        CacheEntry ce;
        if (!r.lit('}')) {
            do {
                std::string field;
                if (!r.str(field) || !r.lit(':')) return false;
                r.ws();
                // A known field with a value of the wrong kind falls through to skip and counts as
                // absent; it does not spoil the index.
                if (field == "path" && r.p < r.e && *r.p == '"') {
                    if (!r.str(ce.path)) return false;
                    ce.has_path = true;
                } else if ((field == "modified" || field == "last_accessed") && r.p < r.e && (*r.p == '-' || (*r.p >= '0' && *r.p <= '9'))) {
                    char* end = nullptr;
                    // The text comes from a std::string, whose closing zero stops strtoll at the
                    // end. Whole numbers are expected: after 12.5 the cursor stands on the point,
                    // no comma or brace follows, and the parse fails.
                    long long v = strtoll(r.p, &end, 10);
                    r.p = end;
                    if (field == "modified") {
                        ce.modified = v;
                        ce.has_modified = true;
                    } else {
                        ce.last_accessed = v;
                    }
                } else if (!r.skip()) {
                    return false;
                }
            } while (r.lit(','));
            if (!r.lit('}')) return false;
        }
        // For a key that appears twice, the later entry wins.
        out[key] = ce;
    } while (r.lit(','));
    return r.lit('}');
}

std::string json_string(const std::string& s) {
    std::string r = "\"";
    // Unsigned, so the bytes of UTF-8 text, 0x80 and up, are not mistaken for control characters
    // and pass through unchanged.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            r += '\\';
            r += char(c);
        } else if (c < 0x20) {
            // Room for the backslash, the u, four digits and the closing zero, 7 bytes in all.
            char u[8];
            snprintf(u, sizeof u, "\\u%04x", c);
            r += u;
        } else {
            r += char(c);
        }
    }
    return r + "\"";
}

void write_index(Cache& c) {
    // Cleared before the attempt, so a write that fails is not tried again until another use sets
    // it.
    c.pending = false;
    if (!c.folder) return;
    std::string text = "{\n";
    size_t i = 0;
    for (auto& [key, ce] : c.index) {
        text += "\t" + json_string(key) + " : {\n\t\t\"last_accessed\" : " + std::to_string(ce.last_accessed);
        // Left out when unknown, so that reading the index back restores the same flags.
        if (ce.has_path) text += ",\n\t\t\"path\" : " + json_string(ce.path);
        if (ce.has_modified) text += ",\n\t\t\"modified\" : " + std::to_string(ce.modified);
        text += "\n\t}";
        // A comma follows each entry but the last: with two entries, 1 < 2 gives one and 2 < 2
        // does not.
        text += ++i < c.index.size() ? ",\n" : "\n";
    }
    text += "}\n";
    t_filehandle* fh = nullptr;
    if (path_createsysfile("cacheinfo.json", c.folder, KEL_FOURCC('J', 'S', 'O', 'N'), &fh) != 0) return;
    sysfile_seteof(fh, 0);
    t_atom_long n = t_atom_long(text.size());
    sysfile_write(fh, &n, text.data());
    sysfile_seteof(fh, n);
    sysfile_close(fh);
}

void write_pending(void*) {
    Cache& c = cache();
    std::lock_guard<std::mutex> g(c.mu);
    // A reset or a quit may have written the index since this was queued.
    if (c.pending) write_index(c);
}

void kelcache_tick(t_kelcache* x) { qelem_set(x->qelem); }

// Quitting with a write still queued would lose the last uses: they are written now.
void kelcache_quit(void*) {
    Cache& c = cache();
    if (c.obj) {
        clock_unset(c.obj->clock);
        qelem_unset(c.obj->qelem);
    }
    std::lock_guard<std::mutex> g(c.mu);
    // The task has run, so a use after this must install a new one.
    c.quit_armed = false;
    if (c.pending) write_index(c);
}

void make_object(Cache& c) {
    if (c.obj) return;
    t_class* k = class_new("kelcache", nullptr, nullptr, sizeof(t_kelcache), nullptr, 0, 0);
    class_register(gensym("nobox"), k);
    c.obj = (t_kelcache*)object_alloc(k);
    // Without the object nothing is written during the run; uses still mark the index as pending,
    // and the quit task writes it.
    if (!c.obj) return;
    c.obj->clock = clock_new_withscheduler(c.obj, (method)kelcache_tick, scheduler_getglobal());
    c.obj->qelem = qelem_new(c.obj, (method)write_pending);
}

void init_locked(Cache& c) {
    if (c.inited) return;
    // Set before the attempts below, so a missing folder or an unreadable index is not tried again
    // on each call.
    c.inited = true;
    make_object(c);
    short prefs = 0;
    if (preferences_path(nullptr, 0, &prefs) != 0) return;   // no preferences folder: no cache
    if (preferences_subpath("Cache", prefs, 1, &c.folder) != 0) {
        c.folder = 0;
        return;
    }
    t_filehandle* fh = nullptr;
    // No index yet, as on a first run: the cache starts empty and nothing is posted.
    if (path_opensysfile("cacheinfo.json", c.folder, &fh, PATH_READ_PERM) != 0) return;
    t_handle h = sysmem_newhandle(0);
    // Reads at most 16 << 20 = 16777216 bytes. The closing zero is needed because parse_index
    // receives the text as a plain C string.
    if (sysfile_readtextfile(fh, h, 16 << 20, TEXT_NULL_TERMINATE) == 0) {
        // Parsed aside and swapped in when whole, so a damaged file leaves no half-read entries
        // behind.
        std::map<std::string, CacheEntry> read;
        if (parse_index(*h, read)) c.index.swap(read);
        else post_error("cacheinfo.json: not a cache index; starting empty");
    }
    sysmem_freehandle(h);
    sysfile_close(fh);
}

// Fills full and modified together, after both lookups have succeeded; on failure neither is
// touched.
bool file_facts(short path, const char* name, std::string& full, int64_t& modified) {
    char abs[MAX_PATH_CHARS];
    uint64_t mod = 0;
    if (!name || path_topotentialname(path, name, abs, 1) != 0) return false;
    if (path_getfilemoddate(name, path, &mod) != 0) return false;
    full = abs;
    modified = int64_t(mod);
    return true;
}

} // namespace

// Finds the cache folder and reads its index, once per run (or after a reset).
KEL_API void kelcache_init(void) {
    Cache& c = cache();
    std::lock_guard<std::mutex> g(c.mu);
    init_locked(c);
}

KEL_API short kelcache_getpath(void) {
    Cache& c = cache();
    std::lock_guard<std::mutex> g(c.mu);
    init_locked(c);
    return c.folder;
}

// With path 0 this asks just whether the key is known. Otherwise the file must still be the one
// recorded: an entry stored with date 100 answers 0 once the file's date is 120, until
// kelcache_usefile records the new one.
KEL_API long kelcache_checkfile(t_symbol* key, short path, const char* name) {
    if (!key) return 0;
    Cache& c = cache();
    std::lock_guard<std::mutex> g(c.mu);
    init_locked(c);
    auto it = c.index.find(key->s_name);
    if (it == c.index.end()) return 0;
    if (path == 0) return 1;
    const CacheEntry& ce = it->second;
    if (!ce.has_modified || !ce.has_path) return 0;
    std::string full;
    int64_t modified = 0;
    if (!file_facts(path, name, full, modified)) return 0;
    // The dates must be equal, so a file replaced by an older copy also counts as changed.
    return (modified == ce.modified && full == ce.path) ? 1 : 0;
}

KEL_API void kelcache_usefile(t_symbol* key, short path, const char* name) {
    if (!key) return;
    Cache& c = cache();
    std::lock_guard<std::mutex> g(c.mu);
    init_locked(c);
    // Makes the entry when the key is new.
    CacheEntry& ce = c.index[key->s_name];
    ce.last_accessed = int64_t(path_unixtime_to1904(int64_t(time(nullptr))));
    if (path && name) {
        std::string full;
        int64_t modified = 0;
        // If the file cannot be looked up, the path and date recorded earlier stay, and just the
        // time of use changes.
        if (file_facts(path, name, full, modified)) {
            ce.path = full;
            ce.has_path = true;
            ce.modified = modified;
            ce.has_modified = true;
        }
    }
    c.pending = true;
    // One quit task covers all the uses until it runs; if it cannot be installed, the next use
    // tries again.
    if (!c.quit_armed) c.quit_armed = quittask_install(kelcache_quit, nullptr) != nullptr;
    // The write is left to the clock and the queue, since write_pending takes the lock that is
    // held here.
    if (c.obj) clock_delay(c.obj->clock, 0);
}

KEL_API void kelcache_reset_for_testing(void) {
    Cache& c = cache();
    std::lock_guard<std::mutex> g(c.mu);
    // As a restart would: what is still to be written is written first.
    if (c.pending) write_index(c);
    if (c.obj) {
        clock_unset(c.obj->clock);
        qelem_unset(c.obj->qelem);
    }
    c.index.clear();
    // The next call finds the folder and reads the index from disk again; the object and an
    // installed quit task are kept.
    c.inited = false;
    c.folder = 0;
}
