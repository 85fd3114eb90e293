// The path table, the lists of folders built on it, the preference slots of the
// search path and the special folders of the installation and the user.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <functional>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <strings.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include "files/files_internal.h"
#include "files/kel_files_hooks.h"
#include "files/kel_folderwalk.h"
#include "kernel/kel_eventcontext.h"
#include "files/kel_pathextra.h"


struct _pathlist {
    t_pathlink* head = nullptr;
    t_pathlink* tail = nullptr;
    std::unordered_map<short, t_pathlink*> index;
    bool is_search = false;
    // The search and support lists: their start-up folders are walked at their first use.
    bool lazy = false;
};

namespace kelfiles {

void post_error(const char* fmt, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    error("%s", buf);
}
void post_warn(const char* fmt, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    warn("%s", buf);
}
void post_line(const char* fmt, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    post("%s", buf);
}

std::string lower(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

bool stat_dir(const std::string& p) {
    struct stat st;
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool stat_exists(const std::string& p) {
    struct stat st;
    return !p.empty() && ::lstat(p.c_str(), &st) == 0;
}

bool mkdirs(const std::string& p, unsigned mode) {
    if (p.empty()) return false;
    if (stat_dir(p)) return true;
    size_t pos = 1;
    while (true) {
        pos = p.find('/', pos);
        std::string part = p.substr(0, pos);
        if (!part.empty() && !stat_dir(part)) {
            if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
        }
        if (pos == std::string::npos) break;
        ++pos;
    }
    return stat_dir(p);
}

static std::string env_or(const char* var, const std::string& fallback) {
    const char* v = getenv(var);
    if (v && *v == '/') return v;
    return fallback;
}

std::string home_dir() {
    const char* h = getenv("HOME");
    return (h && *h) ? std::string(h) : std::string("/");
}
std::string desktop_dir() { return env_or("XDG_DESKTOP_DIR", home_dir() + "/Desktop"); }
std::string documents_dir() { return env_or("XDG_DOCUMENTS_DIR", home_dir() + "/Documents"); }
std::string config_dir() { return env_or("XDG_CONFIG_HOME", home_dir() + "/.config") + "/kel"; }
std::string data_dir() { return env_or("XDG_DATA_HOME", home_dir() + "/.local/share") + "/kel"; }
std::string cache_dir() { return env_or("XDG_CACHE_HOME", home_dir() + "/.cache") + "/kel"; }
std::string runtime_temp() {
    const char* r = getenv("XDG_RUNTIME_DIR");
    if (r && *r == '/') return std::string(r) + "/kel";
    return "/tmp/kel-" + std::to_string(getuid());
}

std::string plugininfo_dir(int which) {
    static const char* names[] = {"AudioUnits", "VST3s", "VSTs"};
    return config_dir() + "/" + names[which < 0 || which > 2 ? 2 : which];
}

} // namespace kelfiles

using namespace kelfiles;

namespace {

struct PathTable {
    std::mutex mu;
    std::vector<t_pathobject*> slots;   // slot 0 unused
    long highest = 0;
    size_t first_free = 1;   // no slot below it is free (slots are never given back)
    std::unordered_map<std::string, short> by_name;                          // POSIX name -> id
    std::unordered_map<uint64_t, std::vector<short>> by_inode;               // dev^ino -> ids
    std::vector<uint32_t> seen;   // per slot: the look-up step in which it was last seen still there
};

// Kel's own start-up steps ask for the same few folders again and again (the preferences
// folder a dozen times): within one step a folder seen still there under its name is taken
// as still there. Such a step is over in well under a millisecond and runs no one else's
// code, and Kel's own moves and removals of folders forget what was seen. 0: outside one.
std::atomic<uint32_t> g_look_step{0};
std::atomic<uint32_t> g_look_steps{0};

uint32_t next_look_step() {
    uint32_t n = g_look_steps.fetch_add(1, std::memory_order_relaxed) + 1;
    return n ? n : g_look_steps.fetch_add(1, std::memory_order_relaxed) + 1;
}

PathTable& table() {
    static PathTable* t = new PathTable;   // lives until the process ends
    return *t;
}

std::atomic<bool> g_inited{false};
t_pathlist g_lists[4];   // start-up, search, (unused), help
t_pathlist g_default;
t_pathlist g_support;
t_pathlist g_action;
t_path_projectcurrent_fn g_projectcurrent = nullptr;
t_path_startupcontext_fn g_instartup = nullptr;
std::string g_appdir_override;
short g_apppath = 0, g_supportpath = 0, g_resourcespath = 0;
std::string g_boot = "root";

bool g_skip_on = false;
std::unordered_set<std::string> g_skip;

uint64_t inode_key(const t_fsref& r) { return (r.dev * 0x9E3779B97F4A7C15ULL) ^ r.ino; }

} // namespace

namespace {

// The folders start-up puts on the search path (the support and application folders, the
// packages' and the user's) are walked at the list's first use, in the order start-up named
// them: a run that looks up nothing by name walks no folder. One thread walks; another
// that needs the list meanwhile waits for it whole.
// The names of every folder the waiting walks would list, gathered without listing them,
// so start-up's look-ups of folders that are nowhere on the search path (the usual answer
// for a build tree or an installed Kel) cost no walk. It may name more folders than the walk
// lists (a name in it is looked up by the walk itself), never fewer.
struct NameProbe {
    std::unordered_set<std::string> names;
    bool whole = true;   // false when a walk would stop at a limit, or a step cannot be probed
    RealNames real;
    void folder(const std::string& posix, bool recursive);

private:
    // The folders this gathering has gone below, with the levels its walk had left there:
    // a folder met again by another walk (the application folder's link to the support
    // folder) has given its names already, unless this walk may go deeper.
    struct Walked {
        dev_t dev;
        ino_t ino;
        int left;
        bool operator<(const Walked& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
    };
    std::vector<Walked> earlier_;   // by device and inode: the earlier walks' folders
    std::vector<Walked> now_;       // this walk's
    void leaf(const std::string& posix);
    void below(std::string& posix, int depth, FolderWalk& walk, const struct stat& status);
};
using ProbeStep = std::function<void(NameProbe&)>;

struct DeferredWalks {
    std::recursive_mutex mu;
    std::atomic<bool> done{true};   // nothing waits until start-up defers something
    bool running = false;
    std::vector<std::function<void()>> steps;
    std::vector<ProbeStep> probes;   // one a step
    size_t probed = 0;               // steps whose folders' names are in `probe`
    bool probing = true;             // until start-up ends
    NameProbe probe;
};

DeferredWalks& deferred() {
    static DeferredWalks* d = new DeferredWalks;   // used until the process ends
    return *d;
}

bool trace_startup_times() {
    const char* t = getenv("KEL_TRACE");
    return t && strstr(t, "startup-times");
}

// Queued while start-up's walks wait; false when the step must run now.
// `probe` names the step's folders for the look-ups made before the walk.
bool defer_walk(std::function<void()> step, ProbeStep probe) {
    DeferredWalks& d = deferred();
    if (d.done.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::recursive_mutex> g(d.mu);
    if (d.done.load(std::memory_order_relaxed) || d.running) return false;
    d.steps.push_back(std::move(step));
    d.probes.push_back(std::move(probe));
    return true;
}

void begin_deferring() {
    DeferredWalks& d = deferred();
    std::lock_guard<std::recursive_mutex> g(d.mu);
    if (d.running) return;
    d.done.store(false, std::memory_order_release);
    d.probing = true;
    d.probed = 0;
    d.probe = NameProbe();
}

} // namespace

namespace kelfiles {
// True while the deferred walks run: what start-up told nobody is not told now either.
bool deferred_walks_running() {
    DeferredWalks& d = deferred();
    if (d.done.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::recursive_mutex> g(d.mu);
    return d.running;
}
} // namespace kelfiles

// The search path as start-up made it, walked now if it waits for its first use.
KEL_UNEXPORTED void path_ensuresearchpath(void) {
    DeferredWalks& d = deferred();
    if (d.done.load(std::memory_order_acquire)) return;
    std::lock_guard<std::recursive_mutex> g(d.mu);
    // The walking thread itself reads and extends the lists as it goes.
    if (d.done.load(std::memory_order_relaxed) || d.running) return;
    d.running = true;
    auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < d.steps.size(); ++i) d.steps[i]();
    d.steps.clear();
    d.probes.clear();
    d.probe = NameProbe();
    d.running = false;
    d.done.store(true, std::memory_order_release);
    folder_listing_save(false);
    if (trace_startup_times())
        fprintf(stderr, "first use: path_searchfolders %lld us\n",
                (long long)std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
}

// True when no folder of that name can be on the search path: its walks still wait, start-up
// has not ended, and no folder they would list has the name. Start-up's look-ups of absent
// folders (extensions, definitions, prototypes) then walk nothing; after start-up, or for a
// name the probe saw, the walk answers.
KEL_UNEXPORTED long path_searchpath_lacks(const char* name) {
    DeferredWalks& d = deferred();
    if (!name || d.done.load(std::memory_order_acquire)) return 0;
    std::lock_guard<std::recursive_mutex> g(d.mu);
    if (d.done.load(std::memory_order_relaxed) || d.running || !d.probing) return 0;
    if (d.probed < d.steps.size()) {
        auto t0 = std::chrono::steady_clock::now();
        // Folders listed before start-up deferred its walks.
        if (d.probed == 0)
            for (t_pathlink* n = g_lists[PATHLIST_SEARCH].head; n; n = n->next) d.probe.folder(posix_of(n->path), false);
        for (; d.probed < d.steps.size(); ++d.probed) {
            if (d.probes[d.probed]) d.probes[d.probed](d.probe);
            else d.probe.whole = false;
        }
        // A later gathering (after more steps were deferred) asks the disk anew.
        d.probe.real.clear();
        folder_listing_save(false);
        if (trace_startup_times())
            fprintf(stderr, "first use: path_searchnames %lld us\n",
                    (long long)std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    }
    return d.probe.whole && !d.probe.names.count(name) ? 1 : 0;
}

// Start-up is over: a folder made from now on is found by the walk at the next look-up.
KEL_UNEXPORTED void path_searchpath_endprobe(void) {
    DeferredWalks& d = deferred();
    std::lock_guard<std::recursive_mutex> g(d.mu);
    d.probing = false;
    d.probe = NameProbe();
}

namespace {
void ensure_list(t_pathlist* list) {
    if (list && list->lazy) path_ensuresearchpath();
}
} // namespace

KEL_API t_symbol* pathobject_revlowerhash(t_pathobject* po) {
    if (!po) return nullptr;
    std::string n = lower(po->name);
    std::reverse(n.begin(), n.end());
    po->key = gensym(n.c_str());
    return po->key;
}

namespace {

void make_key(t_pathobject* po) { pathobject_revlowerhash(po); }

// Fill the record from a POSIX folder name; false when it is not a folder. A name
// already known to be real (a plain subfolder of a real folder) skips the resolving.
// `known` is the folder's status when the caller has just read it under that real name.
bool ref_still_names(const t_pathobject* po);
bool still_there_locked(PathTable& t, size_t slot);

// A plain absolute name ("/a/b", no "." or ".." parts, no doubled or trailing "/").
bool plain_absolute(const std::string& p) {
    if (p.size() < 2 || p[0] != '/' || p.back() == '/') return false;
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] != '/') continue;
        size_t j = p.find('/', i + 1);
        size_t len = (j == std::string::npos ? p.size() : j) - i - 1;
        if (len == 0 || (len == 1 && p[i + 1] == '.') || (len == 2 && p[i + 1] == '.' && p[i + 2] == '.')) return false;
    }
    return true;
}

// The real name of a folder whose parent the table holds under its real name (and still
// names that folder): only the last part can be a link. A walk of every part of the name
// (a system call each) is left for the names this cannot answer.
enum class Below { unknown, folder, none };
Below real_below_known_parent(const std::string& posix, char* real, struct stat* st) {
    if (!plain_absolute(posix) || posix.size() >= PATH_MAX) return Below::unknown;
    size_t slash = posix.rfind('/');
    std::string parent = slash == 0 ? std::string("/") : posix.substr(0, slash);
    t_pathobject known;
    {
        PathTable& t = table();
        std::lock_guard<std::mutex> g(t.mu);
        auto it = t.by_name.find(parent);
        if (it == t.by_name.end() || !still_there_locked(t, size_t(-it->second))) return Below::unknown;
        known = *t.slots[size_t(-it->second)];
    }
    if (::lstat(posix.c_str(), st) != 0) return errno == ENOENT || errno == ENOTDIR ? Below::none : Below::unknown;
    if (S_ISLNK(st->st_mode)) return Below::unknown;
    if (!S_ISDIR(st->st_mode)) return Below::none;
    memcpy(real, posix.c_str(), posix.size() + 1);
    return Below::folder;
}

} // namespace

namespace kelfiles {
// The parts of the longest of the name's folders (or the name itself) that the table holds
// and that still names that folder are no links: its name is real, and so its parents' names.
void known_real_parts(const std::string& posix, RealNames& names) {
    if (!plain_absolute(posix)) return;
    t_pathobject known;
    bool found = false;
    {
        PathTable& t = table();
        std::lock_guard<std::mutex> g(t.mu);
        for (size_t end = posix.size(); end > 0 && !found; end = posix.rfind('/', end - 1)) {
            auto it = t.by_name.find(posix.substr(0, end));
            if (it == t.by_name.end()) continue;
            if (!still_there_locked(t, size_t(-it->second))) return;
            known = *t.slots[size_t(-it->second)];
            found = true;
        }
    }
    if (!found) return;
    std::string name = known.name;
    for (size_t i = name.find('/', 1); i != std::string::npos; i = name.find('/', i + 1)) names.plain(name.substr(0, i));
    names.plain(name);
}

bool seen_folder(short id, struct stat* st) {
    uint32_t step = g_look_step.load(std::memory_order_relaxed);
    size_t slot = size_t(-long(id));
    if (!step || id >= 0) return false;
    PathTable& t = table();
    std::lock_guard<std::mutex> g(t.mu);
    if (slot >= t.seen.size() || t.seen[slot] != step || !t.slots[slot]) return false;
    memset(st, 0, sizeof *st);
    st->st_dev = t.slots[slot]->ref.dev;
    st->st_ino = t.slots[slot]->ref.ino;
    st->st_mode = S_IFDIR;
    return true;
}

// As the system's resolver, but what the table knows of the name's folders is not asked again.
bool real_name(const std::string& posix, char* real) {
    if (!plain_absolute(posix) || posix.size() >= PATH_MAX) return realpath(posix.c_str(), real) != nullptr;
    RealNames names;
    known_real_parts(posix, names);
    std::string out;
    if (!names.resolve(posix, out) || out.size() >= PATH_MAX) return false;
    memcpy(real, out.c_str(), out.size() + 1);
    return true;
}
} // namespace kelfiles

namespace {

bool fill_from_posix(t_pathobject* po, const std::string& posix, bool known_real = false, const struct stat* known = nullptr) {
    char real[PATH_MAX];
    struct stat below;
    if (!known_real) {
        Below b = real_below_known_parent(posix, real, &below);
        if (b == Below::none) return false;
        if (b == Below::folder) {
            known_real = true;
            known = &below;
        }
    }
    struct stat st;
    if (known_real) {
        if (posix.size() >= sizeof real) return false;
        memcpy(real, posix.c_str(), posix.size() + 1);
    } else {
        // The status first: a name that leads nowhere fails with one call, not a walk of
        // every part of it; one that does is the same folder as its real name.
        if (::stat(posix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !real_name(posix, real)) return false;
        known = &st;
    }
    if (known) st = *known;
    else if (::stat(real, &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return false;
    size_t len = strlen(real);
    if (len >= MAX_PATH_CHARS) return false;
    po->id = 0;
    memset(&po->ref, 0, sizeof po->ref);
    po->ref.dev = st.st_dev;
    po->ref.ino = st.st_ino;
    po->ref.valid = 1;
    memcpy(po->name, real, len + 1);
    make_key(po);
    return true;
}

bool ref_still_names(const t_pathobject* po) {
    struct stat st;
    return po->name[0] && ::stat(po->name, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == po->ref.dev && st.st_ino == po->ref.ino;
}

void mark_seen_locked(PathTable& t, size_t slot, uint32_t step) {
    if (t.seen.size() <= slot) t.seen.resize(t.slots.size() > slot ? t.slots.size() : slot + 1, 0);
    t.seen[slot] = step;
}

// Whether the slot's folder is still there under its name: looked at, unless seen in this step.
bool still_there_locked(PathTable& t, size_t slot) {
    uint32_t step = g_look_step.load(std::memory_order_relaxed);
    if (step && slot < t.seen.size() && t.seen[slot] == step) return true;
    if (!ref_still_names(t.slots[slot])) return false;
    if (step) mark_seen_locked(t, slot, step);
    return true;
}

short enter_locked(PathTable& t, t_pathobject* po) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (size_t i = t.first_free; i < t.slots.size(); ++i) {
            if (!t.slots[i]) {
                // Filled whole by the copy: clearing 2 KB first would only be undone.
                auto* copy = (t_pathobject*)malloc(sizeof(t_pathobject));
                if (!copy) return 0;
                t.first_free = i + 1;
                *copy = *po;
                short id = short(-long(i));
                copy->id = id;
                po->id = id;
                t.slots[i] = copy;
                if (long(i) > t.highest) t.highest = long(i);
                t.by_name[copy->name] = id;
                t.by_inode[inode_key(copy->ref)].push_back(id);
                // Its record was filled from a look just now.
                if (uint32_t step = g_look_step.load(std::memory_order_relaxed)) mark_seen_locked(t, i, step);
                return id;
            }
        }
        // Ids are 16-bit: the table can never hold more than 32,767 folders.
        if (t.slots.size() >= 32768) return 0;
        size_t grown = std::min<size_t>(t.slots.size() + 512, 32768);
        t.slots.resize(grown, nullptr);
    }
    return 0;
}

// The table starts with 1,024 slots and grows by 512 (enter_locked).
void path_allocate_internal() {
    PathTable& t = table();
    std::lock_guard<std::mutex> g(t.mu);
    if (t.slots.empty()) t.slots.resize(1024, nullptr);
}

long list_append(t_pathlist* list, t_pathlink* node, t_pathlink** existing);

} // namespace

namespace kelfiles {
const t_pathlink* list_head(t_pathlist* list) {
    ensure_list(list);
    return list ? list->head : nullptr;
}
}

namespace kelfiles {

std::string posix_of(short id) {
    t_pathobject* po = path_indexlookup(id);
    if (!po) return std::string();
    // A moved folder's name is rewritten under the table lock: copy it under the lock too.
    PathTable& t = table();
    std::lock_guard<std::mutex> g(t.mu);
    return std::string(po->name);
}

short id_of_posix(const std::string& posix) { return id_of_posix(posix, false); }

short id_of_posix(const std::string& posix, bool real) {
    if (posix.empty()) return 0;
    path_allocate_internal();
    PathTable& t = table();
    {
        std::lock_guard<std::mutex> g(t.mu);
        auto it = t.by_name.find(posix);
        if (it != t.by_name.end() && still_there_locked(t, size_t(-it->second))) return it->second;
    }
    t_pathobject po;
    memset(&po, 0, sizeof po);
    if (!fill_from_posix(&po, posix, real)) return 0;
    return pathobject_genpath_dir(&po);
}

// A ".." component would climb out of the folder the caller named.
static bool climbs(const std::string& n) {
    size_t i = 0;
    while (i <= n.size()) {
        size_t j = n.find('/', i);
        if (j == std::string::npos) j = n.size();
        if (j - i == 2 && n.compare(i, 2, "..") == 0) return true;
        i = j + 1;
    }
    return false;
}

std::string posix_join(short path, const char* name) {
    std::string n = name ? name : "";
    if (path == 0 && !n.empty() && n[0] == '/') return n;
    // Inside a folder a name stays inside it.
    if (!n.empty() && (n[0] == '/' || climbs(n))) return std::string();
    std::string folder = posix_of(path);
    if (folder.empty()) return std::string();
    if (n.empty()) return folder;
    if (folder.back() == '/') return folder + n;
    return folder + "/" + n;
}

std::string app_file_of_link(std::string link) {
    // The system marks an executable replaced on disk while it runs; the file it ran from
    // is still the application's.
    const std::string deleted = " (deleted)";
    if (link.size() > deleted.size() && link.compare(link.size() - deleted.size(), deleted.size(), deleted) == 0)
        link.resize(link.size() - deleted.size());
    return link.empty() || link[0] != '/' ? std::string() : link;
}

std::string app_file() {
    static std::mutex mu;
    static std::string file;   // kept from the first look for the whole run
    std::lock_guard<std::mutex> g(mu);
    if (file.empty()) {
        char buf[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n > 0) file = app_file_of_link(std::string(buf, size_t(n)));
    }
    return file;
}

std::string app_dir() {
    if (!g_appdir_override.empty()) return g_appdir_override;
    std::string p = app_file();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return "/";
    return slash == 0 ? std::string("/") : p.substr(0, slash);
}

std::string support_dir(bool* resolved_now) {
    if (resolved_now) *resolved_now = false;
    // Path 0 would be the default path, not "not known yet".
    std::string s = g_supportpath ? posix_of(g_supportpath) : std::string();
    if (!s.empty()) return s;
    std::string app = app_dir();
    // Found once for the application folder: the resources folder, the search path's first,
    // and the resources path each asked before the support folder had its id.
    static std::mutex mu;
    static std::string kept_app, kept;
    {
        std::lock_guard<std::mutex> g(mu);
        if (!kept.empty() && kept_app == app) return kept;
    }
    std::string found = app;
    for (std::string cand : {app + "/../share/kel", app + "/resources"})
        if (stat_dir(cand)) {
            char real[PATH_MAX];
            if (real_name(cand, real)) {
                found = real;
                if (resolved_now) *resolved_now = true;
                break;
            }
        }
    std::lock_guard<std::mutex> g(mu);
    kept_app = app;
    kept = found;
    return found;
}

void cache_folder_added(short id);
void cache_folder_removed(short id);

} // namespace kelfiles

// ---------------------------------------------------------------- table

void kel_files_install_binbuf_hooks(void);

KEL_API void path_init(void) {
    path_allocate_internal();
    if (g_inited.exchange(true)) return;
    kel_files_install_binbuf_hooks();
    g_lists[PATHLIST_SEARCH].is_search = true;
    g_lists[PATHLIST_SEARCH].lazy = true;
    g_support.lazy = true;
    gensym("__pathlist_search__")->s_thing = &g_lists[PATHLIST_SEARCH];
    gensym("__pathlist_startup__")->s_thing = &g_lists[PATHLIST_STARTUP];
    gensym("__pathlist_help__")->s_thing = &g_lists[PATHLIST_HELP];
    gensym("__pathlist_default__")->s_thing = &g_default;
    gensym("##temppath##")->s_thing = (void*)&path_tempfolder;
    gensym("__locatefile_extended_flags__")->s_thing = (void*)&locatefile_extended_flags;
    gensym("__path_getsearchpath_forcontext__")->s_thing = (void*)&path_getsearchpath_forcontext;
    gensym("addpath");
    gensym("removepath");
    gensym("<none>");
    remotepath_initclass();
    // The application folder takes the first slot, so id -1 never names a document's
    // folder: callers use -1 for "no folder".
    path_getapppath();
}

KEL_API long path_tablesize(void) {
    path_allocate_internal();
    PathTable& t = table();
    std::lock_guard<std::mutex> g(t.mu);
    return long(t.slots.size());
}

KEL_API t_pathobject* path_indexlookup(short id) {
    if (id == 0) id = path_getdefault();
    if (!(uint16_t(id) & 0x8000)) return nullptr;
    path_allocate_internal();
    PathTable& t = table();
    std::lock_guard<std::mutex> g(t.mu);
    long slot = -long(id);
    if (slot <= 0 || slot >= long(t.slots.size())) return nullptr;
    t_pathobject* po = t.slots[size_t(slot)];
    if (!po) {
        if (slot <= t.highest) post_error("path_indexlookup: NULL pointer at %d", int(slot));
        return nullptr;
    }
    return po;
}

KEL_API long pathobject_equal(t_pathobject* a, t_pathobject* b) {
    if (!a || !b) return 0;
    if (a->id && b->id) return a->id == b->id;
    if (!a->key && a->name[0]) make_key(a);
    if (!b->key && b->name[0]) make_key(b);
    if (!a->key || !b->key || a->key != b->key) return 0;
    if (a->ref.valid && b->ref.valid && a->ref.dev == b->ref.dev && a->ref.ino == b->ref.ino) return 1;
    return 0;
}

namespace {
// The id of the folder already in the table under any name (device and inode), which
// also ends symbolic-link cycles in recursive scans; 0 when it is not there.
short lookup_locked(PathTable& t, t_pathobject* po) {
    auto it = t.by_inode.find(inode_key(po->ref));
    if (it == t.by_inode.end()) return 0;
    for (short id : it->second) {
        t_pathobject* s = t.slots[size_t(-id)];
        if (s->ref.dev != po->ref.dev || s->ref.ino != po->ref.ino) continue;
        // Under the same name there is nothing to refresh (and no status to read again).
        if (po->name[0] && strcmp(s->name, po->name) != 0 && !ref_still_names(s)) {
            // The folder moved: its cached name is refreshed.
            t.by_name.erase(s->name);
            if (size_t(-id) < t.seen.size()) t.seen[size_t(-id)] = 0;
            snprintf(s->name, sizeof s->name, "%s", po->name);
            make_key(s);
            t.by_name[s->name] = id;
        }
        po->id = id;
        return id;
    }
    return 0;
}
} // namespace

KEL_API short pathobject_lookup(t_pathobject* po) {
    if (!po || !po->ref.valid) return 0;
    path_allocate_internal();
    PathTable& t = table();
    std::lock_guard<std::mutex> g(t.mu);
    return lookup_locked(t, po);
}

KEL_API short path_newfrompathobject(t_pathobject* po) {
    if (!po || !po->ref.valid) return 0;
    path_allocate_internal();
    PathTable& t = table();
    std::lock_guard<std::mutex> g(t.mu);
    return enter_locked(t, po);
}

KEL_API short pathobject_genpath_dir(t_pathobject* po) {
    if (!po) return 0;
    if (po->id) return po->id;
    path_allocate_internal();
    PathTable& t = table();
    std::lock_guard<std::mutex> g(t.mu);
    // Looked up and entered under one lock, so two threads cannot enter one folder twice.
    if (short id = lookup_locked(t, po)) return id;
    return enter_locked(t, po);
}

KEL_API short path_new_fromposix(const char* posixname) {
    return posixname ? id_of_posix(posixname) : short(0);
}

KEL_API long path_toposix(short id, char* out) {
    if (!out) return -1;
    std::string s = posix_of(id);
    out[0] = 0;
    if (s.empty()) return -1;
    snprintf(out, MAX_PATH_CHARS, "%s", s.c_str());
    return 0;
}

KEL_API long path_getname(short id, char* name, short* parent) {
    std::string p = posix_of(id);
    if (p.empty() || p == "/") return -1;
    size_t slash = p.rfind('/');
    std::string last = p.substr(slash + 1);
    std::string up = slash == 0 ? "/" : p.substr(0, slash);
    short pid = id_of_posix(up);
    if (name) snprintf(name, MAX_FILENAME_CHARS, "%s", last.c_str());
    if (parent) *parent = pid;
    return pid == 0 ? -1 : 0;
}

KEL_API long pathobject_subfolder(t_pathobject* folder, const char* name, t_pathobject* out) {
    // A plain name only: the subfolder stays inside the folder.
    if (!folder || !out || !name || !*name || !folder->name[0]) return -1;
    if (strchr(name, '/') || !strcmp(name, ".") || !strcmp(name, "..")) return -1;
    std::string p = std::string(folder->name) + (folder->name[strlen(folder->name) - 1] == '/' ? "" : "/") + name;
    t_pathobject po;
    memset(&po, 0, sizeof po);
    // The folder's name is its real one: a subfolder that is no link is named by the join,
    // and only a link needs resolving (a search path of many folders did a walk per folder).
    // Nothing there needs no resolving either: the look-ups of a package's optional folders
    // missed that way, each resolving every part of the name on the way to failing.
    // A folder that is no link has the lstat's answer as its own status.
    struct stat lst;
    if (::lstat(p.c_str(), &lst) != 0) return -1;
    bool plain = S_ISDIR(lst.st_mode);
    if (!fill_from_posix(&po, p, plain, plain ? &lst : nullptr)) return -1;
    *out = po;
    return 0;
}

namespace {
// A folder's subfolder by name; a name with separators is taken as a relative name below it.
long path_getpath_pack(short id, const char* name, short* outid) {
    if (!name || !*name) return -1;
    short sid = 0;
    if (!strchr(name, '/')) {
        t_pathobject* folder = path_indexlookup(id);
        if (!folder) return -1;
        t_pathobject copy;
        {
            std::lock_guard<std::mutex> g(table().mu);
            copy = *folder;
        }
        t_pathobject sub;
        if (pathobject_subfolder(&copy, name, &sub) != 0) return -1;
        sid = pathobject_genpath_dir(&sub);
    } else {
        std::string p = posix_join(id, name);
        if (p.empty() || !stat_dir(p)) return -1;
        sid = id_of_posix(p);
    }
    if (!sid) return -1;
    if (outid) *outid = sid;
    return 0;
}
} // namespace

KEL_API long path_getpath(short id, const char* name, short* outid) { return path_getpath_pack(id, name, outid); }

KEL_API long path_inpath(short id, short ancestor) {
    if (id == 0 || ancestor == 0) return 0;
    for (int guard = 0; guard < 4096; ++guard) {
        if (id == ancestor) return 1;
        short parent = 0;
        if (path_getname(id, nullptr, &parent) != 0 || parent == id) return 0;
        id = parent;
    }
    return 0;
}

KEL_API long path_isroot(short id) {
    std::string p = posix_of(id);
    if (p.empty()) return -1;
    if (p == "/") return -1;
    struct stat st, up;
    if (::stat(p.c_str(), &st) != 0 || ::stat((p + "/..").c_str(), &up) != 0) return -1;
    return st.st_dev != up.st_dev ? -1 : 0;   // a mount point is the root of its volume
}

// ---------------------------------------------------------------- lists

namespace {

long list_append(t_pathlist* list, t_pathlink* node, t_pathlink** existing) {
    // Whatever joins after start-up's folders joins after them.
    ensure_list(list);
    auto it = list->index.find(node->path);
    if (it != list->index.end()) {
        if (existing) *existing = it->second;
        return 0;
    }
    if (list->is_search) {
        cache_folder_added(node->path);
        if (node->root == node->path) remotepath_notify(true, node->path, node->recursive);
    }
    node->next = nullptr;
    if (list->tail) list->tail->next = node;
    else list->head = node;
    list->tail = node;
    list->index[node->path] = node;
    return 1;
}

void unlink_if(t_pathlist* list, const std::function<bool(t_pathlink*)>& pred, bool uncache) {
    ensure_list(list);
    t_pathlink* prev = nullptr;
    t_pathlink* n = list->head;
    while (n) {
        t_pathlink* next = n->next;
        if (pred(n)) {
            if (prev) prev->next = next;
            else list->head = next;
            if (list->tail == n) list->tail = prev;
            list->index.erase(n->path);
            if (uncache && list->is_search) cache_folder_removed(n->path);
            free(n);
        } else {
            prev = n;
        }
        n = next;
    }
}

t_pathlink* new_link(short id, short root, unsigned short parent, short recursive) {
    auto* n = (t_pathlink*)calloc(1, sizeof(t_pathlink));
    n->path = id;
    n->root = root;
    n->parent = parent;
    n->recursive = recursive;
    return n;
}

// A subfolder the walk leaves out whatever its search folder: hidden ones, a build tree's
// own bookkeeping (thousands of object files no patcher names), and packages (bundles of
// externals), which are files to the search path.
bool walk_skips(std::string_view name) {
    if (name.empty() || name[0] == '.' || name == "node_modules" || name == "CMakeFiles") return true;
    return name.size() > 4 && strncasecmp(name.data() + name.size() - 4, ".klo", 4) == 0;
}

// Depth first through the folder's subfolders; a subfolder is entered when the
// callback answers non-zero (it was newly listed) and the shared walk agrees, which ends
// link cycles and bounds the depth and the count.
// `status` is the folder's own, read by the walk as it entered it.
// Each subfolder of p a walk enters, in listing order: visit(entry, its full path, its status).
// Hidden and bookkeeping folders are left out, the support folder's skip names too when
// asked; the loop ends when the walk stops at a limit.
template <class Visit>
void each_entered_subfolder(const std::string& p, const struct stat* status, int depth, FolderWalk& walk, bool skip_names,
                            Visit visit) {
    std::vector<DirEntry> entries;
    if (!folder_subfolders(p, status, entries)) return;
    for (auto& e : entries) {
        if (walk_skips(e.name)) continue;
        if (skip_names && g_skip_on && g_skip.count(e.name)) continue;
        std::string full = (p == "/" ? p : p + "/") + e.name;
        struct stat st;
        if (!walk.enter(full, depth + 1, &st)) {
            if (walk.stopped()) return;
            continue;
        }
        visit(e, full, st);
        if (walk.stopped()) return;
    }
}

void path_getsubdirectories(short id, t_path_eachdo_fn callback, t_pathlist* list, long value, int depth, FolderWalk& walk,
                            const struct stat* status) {
    each_entered_subfolder(posix_of(id), status, depth, walk, true, [&](const DirEntry& e, const std::string& full, const struct stat& st) {
        t_pathobject po;
        memset(&po, 0, sizeof po);
        // The folder's own name is real, so a subfolder that is no link needs no resolving,
        // and the walk's status of it is its own.
        if (!fill_from_posix(&po, full, !e.link, &st)) return;
        if (callback(list, &po, value, id) && pathobject_genpath_dir(&po))
            path_getsubdirectories(po.id, callback, list, value, depth + 1, walk, &st);
    });
}

long add_link(t_pathlist* list, t_pathobject* po, long root, short parent) { return pathlink_add(list, po, short(root), parent); }

} // namespace

namespace kelfiles {
bool RealNames::resolve(const std::string& posix, std::string& out) {
    if (posix.empty() || posix[0] != '/') return false;
    std::string cur;            // the real name so far ("" for the root)
    std::string todo = posix;   // what is left to resolve
    size_t at = 0;
    int links = 0;
    char target[PATH_MAX];
    while (at < todo.size()) {
        size_t end = todo.find('/', at);
        if (end == std::string::npos) end = todo.size();
        std::string_view part(todo.data() + at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            cur.resize(cur.rfind('/') == std::string::npos ? 0 : cur.rfind('/'));
            continue;
        }
        std::string next = cur;
        next += '/';
        next += part;
        if (next.size() >= PATH_MAX) return false;
        if (plain_.count(next)) {
            cur = std::move(next);
            continue;
        }
        ssize_t n = ::readlink(next.c_str(), target, sizeof target - 1);
        if (n < 0) {
            if (errno != EINVAL) return false;   // gone, or no folder on the way
            plain_.insert(next);
            cur = std::move(next);
            continue;
        }
        if (++links > 40) return false;   // as the system's resolver: a loop of links
        std::string rest = at < todo.size() ? todo.substr(at) : std::string();
        todo.assign(target, size_t(n));
        if (!rest.empty()) todo += "/" + rest;
        at = 0;
        if (target[0] == '/') cur.clear();
    }
    out = cur.empty() ? std::string("/") : cur;
    return true;
}
} // namespace kelfiles

// The walk lists a folder under its real name, so a link's target's name counts too.
void NameProbe::leaf(const std::string& posix) {
    if (posix.empty() || posix == "/") return;
    names.insert(posix.substr(posix.rfind('/') + 1));
}

void NameProbe::folder(const std::string& posix, bool recursive) {
    leaf(posix);
    std::string name;
    if (!real.resolve(posix, name)) name = posix;
    if (name != posix) leaf(name);
    if (!recursive) return;
    FolderWalk walk("search path");
    struct stat st;
    if (walk.enter(name, 0, &st)) below(name, 0, walk, st);
    if (walk.stopped()) whole = false;
    // The deepest walk of a folder met more than once is kept.
    for (const Walked& w : now_) {
        auto at = std::lower_bound(earlier_.begin(), earlier_.end(), w);
        if (at == earlier_.end() || w < *at) earlier_.insert(at, w);
        else at->left = std::max(at->left, w.left);
    }
    now_.clear();
}

// As path_getsubdirectories goes, entering every subfolder (even one listed already, or
// left out by the support folder's skip names: more names, never fewer). The walk's status
// call of an entry the listing does not call a folder (a link, an entry of no type) tells
// whether it is one. `p` is extended for each subfolder and left as it came.
// Not inlined into itself: each level's copy would be code a start touches page by page.
[[gnu::noinline]] void NameProbe::below(std::string& p, int depth, FolderWalk& walk, const struct stat& status) {
    const Walked here{status.st_dev, status.st_ino, FolderWalk::kMaxDepth - depth};
    auto at = std::lower_bound(earlier_.begin(), earlier_.end(), here);
    if (at != earlier_.end() && !(here < *at) && at->left >= here.left) return;
    now_.push_back(here);
    std::string subs;
    if (!folder_subfolder_names(p, &status, subs)) return;
    const size_t base = p.size();
    for (size_t i = 0; i < subs.size();) {
        unsigned char type = (unsigned char)subs[i++];
        std::string_view name(subs.data() + i);
        i += name.size() + 1;
        if (walk_skips(name)) continue;
        p.resize(base);
        if (p != "/") p += '/';
        p += name;
        struct stat st;
        if (!walk.enter(p, depth + 1, &st)) {
            if (walk.stopped()) break;
            continue;
        }
        names.emplace(name);
        std::string resolved;
        if (type != DT_DIR && real.resolve(p, resolved) && resolved != p) {
            leaf(resolved);
            below(resolved, depth + 1, walk, st);
        } else {
            below(p, depth + 1, walk, st);
        }
        if (walk.stopped()) break;
    }
    p.resize(base);
}

KEL_API void path_eachdo(short id, t_path_eachdo_fn callback, t_pathlist* list, long value) {
    if (!callback) return;
    FolderWalk walk("search path");
    struct stat st;
    if (walk.enter(posix_of(id), 0, &st)) path_getsubdirectories(id, callback, list, value, 0, walk, &st);
}

KEL_API long pathlink_append(t_pathlist* list, t_pathlink* node, t_pathlink** existing) {
    if (!list || !node) return 0;
    return list_append(list, node, existing);
}

namespace {
t_pathlist* list_of(long kind) {
    switch (kind) {
    case PATHLIST_STARTUP: case PATHLIST_STARTUP2: return &g_lists[PATHLIST_STARTUP];
    case PATHLIST_SEARCH: return &g_lists[PATHLIST_SEARCH];
    case PATHLIST_HELP: return &g_lists[PATHLIST_HELP];
    case 4: return &g_default;
    case 5: return &g_support;
    case 6: return &g_action;
    }
    return nullptr;
}
} // namespace

// A caller may walk the list itself: it is whole when handed out.
KEL_API t_pathlist* path_getlist(long kind) {
    t_pathlist* list = list_of(kind);
    ensure_list(list);
    return list;
}

KEL_UNEXPORTED void path_removesearchfolder(short id, long withchildren) {
    path_remove(&g_lists[PATHLIST_SEARCH], id, withchildren);
}

KEL_API void path_setskipnames(long on, long count, const char** names) {
    g_skip_on = on != 0;
    g_skip.clear();
    for (long i = 0; i < count; ++i)
        if (names && names[i]) g_skip.insert(names[i]);
}

KEL_API long pathlink_add(t_pathlist* list, t_pathobject* po, short root, short parent) {
    if (!list || !po) return 0;
    short id = pathobject_genpath_dir(po);
    if (!id) return 0;
    t_pathlink* n = new_link(id, root, (unsigned short)parent, 1);
    t_pathlink* existing = nullptr;
    if (!list_append(list, n, &existing)) {
        free(n);
        return 0;
    }
    return 1;
}

namespace {
void build_now(t_pathlist* list, short id, long recursive) {
    t_pathlink* n = new_link(id, id, 0, recursive ? 1 : 0);
    t_pathlink* existing = nullptr;
    if (!list_append(list, n, &existing)) {
        free(n);
        return;
    }
    if (recursive) path_eachdo(id, add_link, list, id);
}
} // namespace

KEL_API void path_build(t_pathlist* list, short id, long recursive) {
    if (!list || id == 0) return;
    if (recursive && path_isroot(id)) {
        post_error("cannot build search path from root directory");
        return;
    }
    auto probe = [list, id, recursive](NameProbe& p) {
        if (list == &g_lists[PATHLIST_SEARCH]) p.folder(posix_of(id), recursive != 0);
    };
    if (list->lazy && defer_walk([list, id, recursive] { build_now(list, id, recursive); }, probe)) return;
    build_now(list, id, recursive);
}

KEL_API void path_addpath(short id, long recursive, long slot) {
    path_build(&g_lists[PATHLIST_SEARCH], id, recursive);
    if (slot) {
        char name[MAX_PATH_CHARS];
        if (path_topotentialname(id, "", name, 0) == 0)
            path_setprefstring(1, slot, gensym(name), recursive ? 1 : 0, gensym("<none>"));
    }
}

KEL_API void path_removepath(short id) { path_removefromlist(&g_lists[PATHLIST_SEARCH], id); }

KEL_API long path_addnamed(long kind, const char* fullname, long recursive) {
    short path = 0;
    char file[MAX_PATH_CHARS];
    long err = path_frompathname(fullname, &path, file);
    if (err) return err;
    if (file[0]) {
        // A file names no folder; its folder is not meant either.
        return -1;
    }
    switch (kind) {
    case 0: path_build(&g_lists[PATHLIST_STARTUP], path, recursive); break;
    case 1: path_build(&g_lists[PATHLIST_SEARCH], path, recursive); break;
    case 3: path_build(&g_lists[PATHLIST_HELP], path, recursive); break;
    default: break;
    }
    return 0;
}

KEL_API void path_removenamed(const char* fullname) {
    short path = 0;
    char file[MAX_PATH_CHARS];
    if (path_frompathname(fullname, &path, file) == 0 && !file[0]) path_removefromlist(&g_lists[PATHLIST_SEARCH], path);
}

KEL_UNEXPORTED long path_addsearchpath(short id, short parent) {
    t_pathlist* l = &g_lists[PATHLIST_SEARCH];
    ensure_list(l);
    short root = l->head ? l->head->path : id;
    t_pathlink* n = new_link(id, root, (unsigned short)parent, 0);
    t_pathlink* existing = nullptr;
    long r = list_append(l, n, &existing);
    if (!r) free(n);
    return r;
}

KEL_API void path_removefromlist(t_pathlist* list, short root) {
    if (!list) return;
    if (list->is_search && list->index.count(root)) remotepath_notify(false, root, 0);
    unlink_if(list, [&](t_pathlink* n) { return n->root == root; }, true);
}

KEL_API void path_removechildren(t_pathlist* list, short parent, long recursive) {
    if (!list) return;
    std::vector<short> removed;
    unlink_if(list, [&](t_pathlink* n) {
        if (short(n->parent) == parent && n->path != parent) {
            removed.push_back(n->path);
            return true;
        }
        return false;
    }, true);
    if (recursive)
        for (short r : removed) path_removechildren(list, r, 1);
}

KEL_API void path_remove(t_pathlist* list, short id, long withchildren) {
    if (!list) return;
    // Made once the folders it would leave out are listed (by then the walk lists no more).
    if (list->lazy && defer_walk([list, id, withchildren] { path_remove(list, id, withchildren); }, [](NameProbe&) {}))
        return;
    if (withchildren) path_removechildren(list, id, 1);
    unlink_if(list, [&](t_pathlink* n) { return n->path == id; }, true);
}

KEL_API long path_getnext(t_pathlist* list, short* id) {
    if (!list || !id) return -1;
    ensure_list(list);
    if (*id == 0) {
        if (!list->head) return -1;
        *id = list->head->path;
        return 0;
    }
    auto it = list->index.find(*id);
    if (it == list->index.end() || !it->second->next) return -1;
    *id = it->second->next->path;
    return 0;
}

KEL_UNEXPORTED long path_listcount(t_pathlist* list) {
    ensure_list(list);
    return list ? long(list->index.size()) : 0;
}

KEL_API long path_listcontains(t_pathlist* list, short id) {
    ensure_list(list);
    return list && list->index.count(id) ? 1 : 0;
}

KEL_API void path_freelist(t_pathlist* list) {
    if (!list) return;
    unlink_if(list, [](t_pathlink*) { return true; }, true);
}

KEL_API short path_getdefault(void) { return g_default.head ? g_default.head->path : short(0); }

KEL_API void path_sethooks(t_path_projectcurrent_fn projectcurrent, t_path_startupcontext_fn instartup) {
    g_projectcurrent = projectcurrent;
    g_instartup = instartup;
}

static bool in_startup_context() {
    for (t_eventcontext* c = eventcontext_get(); c; c = c->ec_next)
        if (c->ec_type == EVENTCONTEXT_STARTUP) return true;
    return false;
}

KEL_API void path_setdefault(short id, long recursive) {
    if (!(uint16_t(id) & 0x8000)) return;
    if (g_projectcurrent && g_projectcurrent()) return;
    if (g_instartup ? g_instartup() : in_startup_context()) return;
    path_freelist(&g_default);
    path_build(&g_default, id, recursive);
}

KEL_API void path_restoredefault(short id) {
    if (!(uint16_t(id) & 0x8000)) return;
    path_freelist(&g_default);
    path_build(&g_default, id, 0);
}

KEL_API void path_printlist(t_pathlist* list) {
    if (!list) return;
    ensure_list(list);
    for (t_pathlink* n = list->head; n; n = n->next) post_line(" %s", posix_of(n->path).c_str());
}

KEL_API t_handle path_tobuffer(t_pathlist* list) {
    std::string s;
    ensure_list(list);
    if (list)
        for (t_pathlink* n = list->head; n; n = n->next) s += posix_of(n->path) + "\n";
    t_handle h = sysmem_newhandle(long(s.size() + 1));
    if (!h) return nullptr;
    memcpy(*h, s.c_str(), s.size() + 1);
    return h;
}

// ---------------------------------------------------------------- preference slots

namespace {
struct PrefSlot {
    t_symbol* name;
    t_symbol* label;
    long flags;
};
std::vector<PrefSlot> g_slots;   // index 0 is slot 1
t_symbol* g_startupname = nullptr;
t_symbol* g_helpname = nullptr;

t_symbol* none_sym() { return gensym("<none>"); }
void grow_slots(size_t n) {
    while (g_slots.size() < n) g_slots.push_back({none_sym(), none_sym(), 0});
}
bool slot_empty(const PrefSlot& s) { return !s.name || s.name == none_sym(); }
} // namespace

KEL_API long path_expandsearchnames(long index, long findfree, long flags) {
    if (g_slots.empty()) {
        grow_slots(index > 16 ? size_t(index) : 16);
        if (index < 1) index = 1;
        if (!findfree) return index;
    }
    if (findfree && !(flags & 0x10)) {
        for (long i = std::max(index, 5L); i <= long(g_slots.size()); ++i)
            if (slot_empty(g_slots[size_t(i - 1)])) return i;
        grow_slots(g_slots.size() + 1);
        return long(g_slots.size());
    }
    if (index >= 1 && index <= long(g_slots.size())) return index;
    if (index <= 0) {
        for (size_t i = 0; i < g_slots.size(); ++i)
            if (slot_empty(g_slots[i])) return long(i + 1);
        size_t first = g_slots.size() + 1;
        grow_slots(g_slots.size() + 10);
        return long(first);
    }
    grow_slots(size_t(index));
    return index;
}

KEL_API long path_setprefstring(long kind, long index, t_symbol* name, long flags, t_symbol* label) {
    t_symbol* stored = name ? name : none_sym();
    if (name && name != none_sym()) {
        char conv[MAX_PATH_CHARS];
        if (path_nameconform(name->s_name, conv, PATH_STYLE_MAX, PATH_TYPE_IGNORE) == 0) stored = gensym(conv);
    }
    if (kind == 3) g_helpname = stored;
    else if (kind == 0) g_startupname = stored;
    else if (kind == 1) {
        long i = path_expandsearchnames(index, 0, flags);
        PrefSlot& s = g_slots[size_t(i - 1)];
        s.name = stored;
        s.flags = flags;
        s.label = label ? label : none_sym();
        if (files_hooks()->search_slot_changed) files_hooks()->search_slot_changed();
    }
    return 0;
}

KEL_API long path_getprefstring(long kind, long index, t_symbol** name) {
    if (!name) return -1;
    t_symbol* raw = none_sym();
    if (kind == 3) raw = g_helpname ? g_helpname : none_sym();
    else if (kind == 0) raw = gensym("kel-startup");
    else if (kind == 1) {
        if (g_slots.empty()) grow_slots(16);
        long i = std::clamp(index, 1L, long(g_slots.size()));
        const PrefSlot& s = g_slots[size_t(i - 1)];
        if (slot_empty(s)) {
            *name = none_sym();
            return 0;
        }
        raw = s.name;
    }
    if (raw == none_sym()) {
        *name = raw;
        return 1;
    }
    char conv[MAX_PATH_CHARS];
    if (path_nameconform(raw->s_name, conv, PATH_STYLE_MAX, PATH_TYPE_IGNORE) != 0) {
        post_error("path_getprefstring: path_nameconform");
        *name = raw;
        return 0;
    }
    *name = gensym(conv);
    return 0;
}

KEL_API long path_getpreflabel(long index, t_symbol** label) {
    if (g_slots.empty()) grow_slots(16);
    long i = std::clamp(index, 1L, long(g_slots.size()));
    if (label) *label = g_slots[size_t(i - 1)].label;
    return 0;
}

KEL_API long path_getprefflags(long index, long* flags) {
    if (g_slots.empty()) grow_slots(16);
    long i = std::clamp(index, 1L, long(g_slots.size()));
    if (flags) *flags = g_slots[size_t(i - 1)].flags;
    return 0;
}

KEL_API long path_getprefsize(long kind) {
    if (kind != 1) return 1;
    long last = 0;
    for (size_t i = 0; i < g_slots.size(); ++i) {
        const PrefSlot& s = g_slots[i];
        if (!slot_empty(s) || (s.label && s.label != none_sym())) last = long(i + 1);
    }
    return std::max(last, 1L);
}

KEL_UNEXPORTED void path_makefromsymbol(long kind, t_symbol* name, long recursive) {
    if (!name || name == none_sym()) return;
    t_pathobject po;
    memset(&po, 0, sizeof po);
    if (pathobject_fromstring(&po, name->s_name) != 0) return;
    short id = pathobject_genpath_dir(&po);
    if (!id) return;
    // Joins after start-up's folders, walked with them if they still wait.
    t_pathlist* l = list_of(kind);
    if (l) path_build(l, id, recursive);
}

KEL_API long path_setsearchpath(void* receiver, t_symbol* selector, long argc, t_atom* argv) {
    long index = -1;
    t_symbol* name = none_sym();
    t_symbol* label = none_sym();
    long i = 0;
    if (i < argc && (argv[i].a_type == A_LONG || argv[i].a_type == A_FLOAT)) { index = argv[i].a_type == A_LONG ? long(argv[i].a_w.w_long) : long(argv[i].a_w.w_float); ++i; }
    if (i < argc && argv[i].a_type == A_SYM) name = argv[i++].a_w.w_sym;
    if (i < argc && argv[i].a_type == A_SYM) label = argv[i++].a_w.w_sym;
    long recursive = selector && strcmp(selector->s_name, "setsearchpath") == 0 ? 1 : 0;
    if (name != none_sym()) path_makefromsymbol(PATHLIST_SEARCH, name, recursive);
    path_setprefstring(1, index, name, recursive, label);
    return 0;
}

KEL_API long path_sethelppath(void* receiver, t_symbol* name) {
    if (name && name != none_sym()) path_makefromsymbol(PATHLIST_HELP, name, 1);
    path_setprefstring(3, 0, name, 0, nullptr);
    return 0;
}

// ---------------------------------------------------------------- special folders

KEL_API const char* path_getboot(void) { return g_boot.c_str(); }

KEL_API void path_setapppath_posix(const char* folder) {
    g_appdir_override = folder ? folder : "";
    g_apppath = 0;
    g_supportpath = 0;
    g_resourcespath = 0;
}

KEL_API void path_getappfileref(void) { kelfiles::app_file(); }

KEL_API void path_lookstep(long begin) { g_look_step.store(begin ? next_look_step() : 0, std::memory_order_relaxed); }
KEL_API void path_forgetseen(void) {
    if (g_look_step.load(std::memory_order_relaxed)) g_look_step.store(next_look_step(), std::memory_order_relaxed);
}

KEL_API short path_getapppath(void) {
    // The system names the running program by its real name: its folder needs no resolving
    // (a folder set in its place may).
    if (!g_apppath) g_apppath = id_of_posix(app_dir(), g_appdir_override.empty());
    return g_apppath;
}
namespace {
// A name the support folder's search resolved just now is not resolved again.
short support_id() {
    bool real = false;
    std::string s = support_dir(&real);
    return id_of_posix(s, real);
}
} // namespace

KEL_API short path_resourcespath(void) {
    if (!g_resourcespath) g_resourcespath = support_id();
    return g_resourcespath;
}
KEL_API short path_getsupportpath(void) {
    if (!g_supportpath) g_supportpath = support_id();
    return g_supportpath;
}
KEL_API short path_userdocfolder(void) { return id_of_posix(documents_dir()); }
KEL_API short path_userkelfolder(void) { return id_of_posix(data_dir()); }
KEL_API short path_userkelfolder_make(void) {
    // Made only when it is not there: the look for it is the table's.
    if (short id = path_userkelfolder()) return id;
    std::error_code ec;
    std::filesystem::create_directories(data_dir(), ec);
    return path_userkelfolder();
}
KEL_API short path_systemkelfolder(void) {
    static short s = 0;
    if (!s) s = id_of_posix("/usr/local/share/kel");
    if (!s) s = id_of_posix("/usr/share/kel");
    return s;
}
KEL_API short path_dokelfolder(short id) {
    if (id == 0) return 0;
    return id_of_posix(posix_join(id, "kel"));
}
KEL_API short path_appsupport_q09folder(void) { return id_of_posix(data_dir()); }
KEL_API short path_userfolder(void) { return id_of_posix(home_dir()); }
KEL_API short path_desktopfolder(void) { return id_of_posix(desktop_dir()); }
KEL_API short path_examplesfolder(void) { return 0; }

KEL_API long path_isknownlocation(short id) {
    if (id == 0) return 1;
    short known[] = {path_getapppath(), path_getsupportpath(), path_desktopfolder(), path_tempfolder(), path_userfolder(),
                     path_userdocfolder(), path_appsupport_q09folder(), path_systemkelfolder()};
    for (short k : known)
        if (k && k == id) return 1;
    return 0;
}

namespace {

const char* const kSupportSubs[] = {"devices", "examples", "extensions", "externals", "patchers", "help", "interfaces",
                                    "java-classes", "jsextensions", "jsui", "media", "misc", "docs", "lessons",
                                    "clippings", "javascript", "code", "extras", "tours", "object-icons"};

// The support folder, then those of its subfolders that packages own, each scanned
// recursively; the support folder itself is listed without a scan of its own.
// Those of the support folder's subfolders that are there, in their order: from its
// listing (kept, or read), which names its plain folders without a status each.
struct SupportSub {
    const char* name;
    bool link;   // or not known to be none
};
std::vector<SupportSub> support_subs_present(const std::string& base) {
    std::vector<SupportSub> present;
    std::vector<DirEntry> subs;
    if (!folder_subfolders(base, nullptr, subs)) {
        for (const char* sub : kSupportSubs)
            if (stat_dir(base + "/" + sub)) present.push_back({sub, true});
        return present;
    }
    for (const char* sub : kSupportSubs) {
        auto it = std::find_if(subs.begin(), subs.end(), [sub](const DirEntry& e) { return e.name == sub; });
        if (it != subs.end()) present.push_back({sub, it->link});
    }
    return present;
}

void path_buildresources(short support) {
    t_pathlist* search = &g_lists[PATHLIST_SEARCH];
    t_pathlink* n = new_link(support, support, 0, 1);
    t_pathlink* existing = nullptr;
    if (!list_append(search, n, &existing)) free(n);
    const char* skip[] = {"unibrowser"};
    path_setskipnames(1, 1, skip);
    std::string base = posix_of(support);
    for (const SupportSub& sub : support_subs_present(base)) {
        std::string p = base + "/" + sub.name;
        t_pathobject po;
        memset(&po, 0, sizeof po);
        if (!fill_from_posix(&po, p)) continue;
        if (pathlink_add(search, &po, support, support)) path_eachdo(po.id, add_link, search, support);
    }
    path_setskipnames(0, 0, nullptr);
}

void path_getplugpaths() {
    short support = path_getsupportpath();
    if (support) path_buildresources(support);
}

void probe_plugpaths(NameProbe& probe) {
    short support = path_getsupportpath();
    if (!support) return;
    std::string base = posix_of(support);
    known_real_parts(base, probe.real);
    probe.folder(base, false);
    // Under its real name the support folder lists its own subfolders under theirs: one the
    // listing calls a folder is no link, and needs no resolving.
    std::string real_base;
    bool real = probe.real.resolve(base, real_base) && real_base == base;
    for (const SupportSub& sub : support_subs_present(base)) {
        std::string p = base + "/" + sub.name;
        if (real && !sub.link) probe.real.plain(p);
        probe.folder(p, true);
    }
}

// The application folder joins the search list unless it is a volume's root, or the
// "bin" folder of an installed Kel: that folder holds other programs, and Kel's own
// files are in the support folder (<bin>/../share/kel).
// A stand-alone application (its collective in its resources folder) searches its own
// folder without its subfolders, and its resources folder with them, for lookups and for
// the support list that collective-exclusive lookups walk.
bool app_searched(short app) {
    std::string dir = app_dir();
    bool installed = dir.size() >= 4 && dir.compare(dir.size() - 4, 4, "/bin") == 0;
    return app && !path_isroot(app) && app != path_getsupportpath() && !installed;
}

void path_getapppaths(bool single) {
    short app = path_getapppath();
    if (app_searched(app)) path_build(&g_lists[PATHLIST_SEARCH], app, single ? 0 : 1);
    if (!single) return;
    if (short resources = path_resourcespath()) {
        // The support folder step listed it already, without its subfolders.
        path_build(&g_lists[PATHLIST_SEARCH], resources, 1);
        path_eachdo(resources, add_link, &g_lists[PATHLIST_SEARCH], resources);
        path_build(&g_support, resources, 1);
    }
}

void probe_apppaths(NameProbe& probe, bool single) {
    short app = path_getapppath();
    if (app_searched(app)) probe.folder(posix_of(app), !single);
    if (short resources = single ? path_resourcespath() : short(0)) probe.folder(posix_of(resources), true);
}

} // namespace

// The start-up sequence: application folder, default path, support folder and its
// subfolders, the application folder itself (the folders walked at the search path's first use).
KEL_API void path_startup(void) {
    path_init();
    remotepath_initclass();
    path_setdefault(path_getapppath(), 0);
    // Whether the application runs stand-alone; without one, it never does.
    const bool single = files_hooks()->standalone && files_hooks()->standalone() != 0;
    begin_deferring();
    if (!defer_walk(path_getplugpaths, probe_plugpaths)) path_getplugpaths();
    auto apps = [single] { path_getapppaths(single); };
    if (!defer_walk(apps, [single](NameProbe& probe) { probe_apppaths(probe, single); })) apps();
}

// The user's search-path folders: the slots kept in the preferences folder, one
// "setsearchpath" (or "setsearchpath_nonrecursive") message a line, join the search path
// after the application's and the packages' folders.
KEL_API void path_initprefs(void) { textpreferences_read(PATH_SEARCHPATH_PREFS, 0, 0); }

// The user's slots (5 and up; Kel's own come from its folders at every start) as the
// messages start-up reads back, so the folders a person added outlive the run.
KEL_API void path_saveprefpaths(void) {
    t_binbuf* b = textpreferences_open();
    for (size_t i = 4; i < g_slots.size(); ++i) {
        const PrefSlot& s = g_slots[i];
        if (slot_empty(s) && (!s.label || s.label == none_sym())) continue;
        t_symbol* sel = gensym(s.flags & 1 ? "setsearchpath" : "setsearchpath_nonrecursive");
        textpreferences_add(b, "slss", sel, long(i + 1), slot_empty(s) ? none_sym() : s.name, s.label ? s.label : none_sym());
    }
    if (textpreferences_replace(b, PATH_SEARCHPATH_PREFS) != 0) post_error("could not write %s", PATH_SEARCHPATH_PREFS);
}

// Kept for callers of the application's messages; there are no examples to copy or paths to pin.
KEL_API long path_setactionpath(void* receiver, t_symbol* name) { return 0; }
KEL_API void path_setpermanent(short id, long permanent) {}
KEL_API void path_copyexamples(void) {}
