// System information from uname, sysconf and /proc; XDG folders; folder deletion and
// copying with std::filesystem; the relaunch helper started with posix_spawn.
#include "app/kel_sysinfo.h"

#include "files/kel_path.h"
#include "kernel/kel_util.h"
#include "sched/kel_systhread.h"
#include "prefs/kel_translation.h"
#include "files/kel_folderwalk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <langinfo.h>
#include <locale.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <system_error>
#include <unistd.h>
#include <vector>

// Answers queries about the machine, the process and the user's folders, and acts on the system in
// three ways: deleting a folder, copying one and relaunching the program. Numbers and symbols are
// returned directly, while text and path ids go out through pointers. Delete and copy both build
// their target from a path id and a plain name with build_path, and call path_forgetseen before
// they touch an existing folder. A copy is filled by copy_tree under a temporary name and then
// renamed.
extern char** environ;

extern "C" {
// The clipboard layer's change counter, once it exists.
__attribute__((weak)) long systemclip_changenumber(void);
}

namespace fs = std::filesystem;

namespace {

// The receiver owns the returned block. Its last byte is already zero from the clearing allocation
// and serves as the terminator; a failed allocation gives null.
char* newtext(const std::string& s) {
    auto* p = (char*)sysmem_newptrclear((long)s.size() + 1);
    if (p) std::memcpy(p, s.data(), s.size());
    return p;
}

// Packs two decimal digits into one byte so that they read the same in hex: 15 gives (1 << 4) | 5
// = 0x15. Negative input counts as 0, and above 99 just the last two digits stay.
long bcd2(long v) {
    if (v < 0) v = 0;
    v %= 100;
    return ((v / 10) << 4) | (v % 10);
}

std::string exe_path() {
    char buf[4096];
    // readlink writes no terminator, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, (size_t)n) : std::string();
}

std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // Unset, empty and relative values all take the fallback.
    return v && *v == '/' ? std::string(v) : fallback;
}
std::string home() {
    const char* h = std::getenv("HOME");
    return h ? h : "";
}

// Yields 0 for an empty path, a missing one or something other than a folder, so callers can try
// candidates in turn. stat follows links, so a link to a folder qualifies.
short folder_id(const std::string& posix) {
    struct stat st;
    if (posix.empty() || stat(posix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    return path_new_fromposix(posix.c_str());
}

// The folder of a path id and a name; false when either cannot be used. The name must be
// one plain component, so a message cannot reach outside the folder it names.
bool build_path(short path, const char* name, std::string& out) {
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || std::strchr(name, '/'))
        return false;
    char folder[MAX_PATH_CHARS];
    if (path_toposix(path, folder) != 0 || !*folder) return false;
    out = std::string(folder);
    if (out.back() != '/') out += '/';
    out += name;
    return true;
}

long err16(const std::error_code& ec) { return (long)(int16_t)ec.value(); }

} // namespace

KEL_API long cocoa_utils_runninglion(void) { return 0; }

KEL_API long cocoa_utils_get_sysv(void) {
    long a = 0, b = 0, c = 0;
    sysinfo_getosversion(&a, &b, &c);
    // One byte per part, major highest: version 10.15.7 becomes 0x101507.
    return (bcd2(a) << 16) | (bcd2(b) << 8) | bcd2(c);
}

KEL_API void cocoa_utils_get_sysvers(long* major, long* minor, long* patch) { sysinfo_getosversion(major, minor, patch); }

KEL_API t_symbol* cocoa_utils_get_systemversion(void) { return gensym(sysinfo_getosversionstring()); }

KEL_API long cocoa_utils_get_pid(void) { return (long)getpid(); }

KEL_API t_symbol* cocoa_utils_get_processname(void) {
    std::string p = exe_path();
    size_t slash = p.rfind('/');
    return gensym(slash == std::string::npos ? p.c_str() : p.c_str() + slash + 1);
}

KEL_API long cocoa_utils_get_processorcount(void) {
    // Counts configured processors, including those that are offline.
    long n = sysconf(_SC_NPROCESSORS_CONF);
    return n > 0 ? n : 1;
}

KEL_API uint64_t cocoa_utils_get_physicalmemory(void) {
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    // Both factors are widened before multiplying, so the product is 64 bits wide even where long
    // is not. sysconf's -1 for an unknown figure ends up as 0.
    return pages > 0 && size > 0 ? (uint64_t)pages * (uint64_t)size : 0;
}

KEL_API t_symbol* cocoa_utils_get_hostname(void) {
    // The zeroed buffer and the byte held back keep the name terminated even when it is cut short.
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) buf[0] = 0;
    return gensym(buf);
}

KEL_API t_atomarray* cocoa_utils_get_arguments(void) {
    std::ifstream f("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(f)), {});
    std::vector<t_atom> atoms;
    // Each argument ends with a NUL. For the bytes a, NUL, NUL, b, NUL this yields three strings,
    // the middle one empty, because start moves just past each NUL.
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        t_atom a;
        atom_setobj(&a, string_new(all.substr(start, end - start).c_str()));
        atoms.push_back(a);
        start = end + 1;
    }
    if (atoms.empty()) return nullptr;
    t_atomarray* arr = atomarray_new((long)atoms.size(), atoms.data());
    // If the array cannot be made, nothing else holds the string objects, so they are freed one by
    // one.
    if (arr) atomarray_flags(arr, 1);
    else
        for (t_atom& a : atoms) object_free(atom_getobj(&a));
    return arr;
}

KEL_API t_dictionary* cocoa_utils_get_environment(void) {
    if (!environ || !*environ) return nullptr;
    t_dictionary* d = dictionary_new();
    if (!d) return nullptr;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // Splitting at the first equals sign turns A=b=c into the name A and the value b=c.
        // Entries without a sign or with an empty name are left out.
        if (!eq || eq == *e) continue;
        std::string name(*e, (size_t)(eq - *e));
        long ac = 0;
        t_atom* av = nullptr;
        // The value is parsed as message text, so one variable can become several atoms.
        if (text_toatoms(eq + 1, &ac, &av) == 0) dictionary_appendatoms(d, gensym(name.c_str()), ac, av);
        if (av) sysmem_freeptr(av);
    }
    return d;
}

// The language the translations use: the environment's as the program started.
KEL_API void cocoa_utils_getpreferredlanguage(char** code, char** name) { translation_getpreferredlanguage(code, name); }

KEL_API void cocoa_utils_getnameforlanguagecode(const char* code, char** name) {
    if (!name) return;
    // Falls back from the known name to the code itself, and to empty text for a null code.
    const char* n = translation_namefor_code(code);
    *name = newtext(n ? n : code ? code : "");
}

KEL_API long cocoa_utils_getfirstweekday(void) {
    // The user's time locale, whatever the process's own locale is.
    locale_t loc = newlocale(LC_TIME_MASK, "", (locale_t)0);
    // The result counts from Sunday as 1, which is also the answer when the locale cannot tell.
    if (!loc) return 1;
    // The locale names a first day relative to the start day of its week table (a date).
    int first = (int)nl_langinfo_l(_NL_TIME_FIRST_WEEKDAY, loc)[0];
    // glibc carries this item as an integer in the pointer itself, not as text, hence the cast.
    // 19971130 splits into tm_year 97, tm_mon 10 and tm_mday 30.
    unsigned long ymd = (unsigned)(uintptr_t)nl_langinfo_l(_NL_TIME_WEEK_1STDAY, loc);
    freelocale(loc);
    struct tm t = {};
    t.tm_year = (int)(ymd / 10000) - 1900;
    t.tm_mon = (int)(ymd / 100 % 100) - 1;
    t.tm_mday = (int)(ymd % 100);
    t.tm_hour = 12;
    time_t when = timegm(&t);
    struct tm out;
    if (when == (time_t)-1 || !gmtime_r(&when, &out) || first < 1 || first > 7) return 1;
    // tm_wday has Sunday as 0. With a Sunday start date and first = 2, (0 + 2 - 1) % 7 + 1 = 2,
    // which is Monday.
    return (out.tm_wday + first - 1) % 7 + 1;
}

KEL_API long cocoa_utils_getscrollbarpreference(void) { return 1; }   // the desktop states no preference

// The weak symbol's address is null when nothing defines it, so it is tested before the call.
KEL_API long cocoa_utils_pasteboardchangenumber(void) { return systemclip_changenumber ? systemclip_changenumber() : 0; }

KEL_API void cocoa_utils_outputdebugstring(const char* text) {
    // The fixed format keeps percent signs in the text from being read as conversions.
    if (text) syslog(LOG_NOTICE, "%s", text);
}

KEL_API void cocoa_utils_appsupportfolderpath(short* path) { cocoa_utils_do_appsupportfolderpath(path, 1); }

// Stores the id of the first existing folder among those the mask selects, or 0. With mask 3 and
// no user data folder, /usr/local/share is tried next. No folder is created.
KEL_API void cocoa_utils_do_appsupportfolderpath(short* path, long domainmask) {
    if (!path) return;
    std::vector<std::string> candidates;
    // Without XDG_DATA_HOME and HOME the candidate is an empty string, which folder_id turns down.
    if (domainmask & 1) candidates.push_back(env_or("XDG_DATA_HOME", home().empty() ? "" : home() + "/.local/share"));
    if (domainmask & 2) candidates.push_back("/usr/local/share");
    if (domainmask & 8) candidates.push_back("/usr/share");
    for (const std::string& c : candidates)
        if (short id = folder_id(c)) {
            *path = id;
            return;
        }
    *path = 0;
}

KEL_API void cocoa_utils_usersharedfolderpath(short* path) {
    if (!path) return;
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    // Empty and relative entries are passed over: in /a::/b the middle one is empty. After the
    // last entry, end + 1 exceeds the size and ends the loop.
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string d = list.substr(start, end - start);
        if (!d.empty() && d[0] == '/')
            if (short id = folder_id(d)) {
                *path = id;
                return;
            }
        start = end + 1;
    }
}

// Returns 0 on success, 1 when the name is unusable or nothing is there, and otherwise the
// system's error number.
KEL_API long cocoa_utils_path_deletefolder(short path, const char* name) {
    std::string p;
    if (!build_path(path, name, p)) return 1;
    std::error_code ec;
    // Examines the link itself, so a link whose target is gone still counts as present and can be
    // deleted.
    if (!fs::exists(fs::symlink_status(p, ec))) return 1;
    path_forgetseen();
    fs::remove_all(p, ec);   // a link is removed, not followed
    return ec ? err16(ec) : 0;
}

namespace {

// A plain substring test on the whole relative path, so .git also matches .github/ci.yml. Empty
// names are ignored because they would match everything.
bool skipped(const std::string& rel, const std::vector<std::string>& names) {
    for (const std::string& n : names)
        if (!n.empty() && rel.find(n) != std::string::npos) return true;
    return false;
}

// Copies the tree below src into dst (which exists); the skip test sees each item's
// path relative to the copy, so names in the folders above never count.
std::error_code copy_tree(const fs::path& src, const fs::path& dst, const std::vector<std::string>& names) {
    // Shared with the lambda: a failure recorded here stops the walk and becomes the result.
    std::error_code ec;
    kelfiles::FolderWalk walk("copying " + src.string());
    kelfiles::walk_folders(src.string(), walk, false, [&](const kelfiles::WalkEntry& e) {
        fs::path rel = fs::relative(e.path, src, ec);
        if (ec) return kelfiles::WalkStep::stop;
        if (skipped(rel.string(), names)) return kelfiles::WalkStep::skip;
        // A folder has to be visited before its contents, since each item is created inside its
        // already copied parent.
        fs::path to = dst / rel;
        fs::file_status st = fs::symlink_status(e.path, ec);
        if (ec) return kelfiles::WalkStep::stop;
        if (fs::is_symlink(st)) fs::copy_symlink(e.path, to, ec);
        else if (fs::is_directory(st)) fs::create_directory(to, e.path, ec);
        else if (fs::is_regular_file(st)) fs::copy_file(e.path, to, ec);
        // Sockets, devices and pipes are not copied.
        return ec ? kelfiles::WalkStep::stop : kelfiles::WalkStep::go_on;
    });
    return ec;
}

bool inside(const fs::path& a, const fs::path& b) {   // a is b or below it
    auto ai = a.begin(), bi = b.begin();
    // Whole components are compared, so /a/bc is not inside /a/b. If a runs out first, it lies
    // above b and the answer is false.
    for (; bi != b.end(); ++ai, ++bi)
        if (ai == a.end() || *ai != *bi) return false;
    return true;
}

} // namespace

KEL_API long cocoa_utils_path_copyfolder(short src, short dstparent, const char* dstname, short* outpath,
                                         t_atomarray* skipnames) {
    // Cleared first, so the caller reads 0 after any failure.
    if (outpath) *outpath = 0;
    char srcbuf[MAX_PATH_CHARS];
    std::string dst;
    if (path_toposix(src, srcbuf) != 0 || !*srcbuf || !build_path(dstparent, dstname, dst)) return 1;
    std::error_code ec;
    // Links are resolved on both sides so that the overlap test compares real locations rather
    // than spellings.
    fs::path from = fs::canonical(srcbuf, ec);
    if (ec || !fs::is_directory(from, ec)) return 1;
    // Only the parent is resolved here, because the destination itself may not exist yet.
    fs::path parent = fs::canonical(fs::path(dst).parent_path(), ec);
    if (ec) return 1;
    fs::path to = parent / fs::path(dst).filename();
    // Replacing a folder that holds the source (or copying it into itself) would lose it.
    if (inside(to, from) || inside(from, to)) return (long)EINVAL;

    std::vector<std::string> names;
    if (skipnames) {
        long ac = 0;
        t_atom* av = nullptr;
        atomarray_getatoms(skipnames, &ac, &av);
        for (long i = 0; i < ac; ++i)
            if (atom_gettype(av + i) == A_SYM) names.emplace_back(atom_getsym(av + i)->s_name);
    }
    // Copy beside the destination under a temporary name, then put it in place: a failed
    // copy leaves what was there untouched.
    std::string tmpl = to.string() + ".kelcopy-XXXXXX";
    // mkdtemp writes the name it created back into tmpl. Sharing the destination's parent lets the
    // later rename avoid copying data again.
    if (!mkdtemp(tmpl.data())) return err16(std::error_code(errno, std::generic_category()));
    fs::path tmp = tmpl;
    // mkdtemp creates the folder with mode 0700, so the source's permissions are applied. The next
    // line overwrites ec, so a failure here does not stop the copy.
    fs::permissions(tmp, fs::status(from, ec).permissions(), ec);
    ec = copy_tree(from, tmp, names);
    if (!ec) {
        std::error_code rm;
        path_forgetseen();
        // rename cannot replace a folder that has contents, so the old one is removed first.
        if (fs::exists(fs::symlink_status(to, rm))) fs::remove_all(to, rm);
        fs::rename(tmp, to, ec);
    }
    if (ec) {
        // Cleanup has its own error code, so the caller still gets the one that ended the copy.
        std::error_code rm;
        fs::remove_all(tmp, rm);
        return err16(ec);
    }
    if (outpath) *outpath = path_new_fromposix(to.c_str());
    return 0;
}

KEL_API long cocoa_utils_relaunchkel(void) {
    // Quitting is the main thread's.
    if (!systhread_ismainthread()) {
        error("relaunch: only from the main thread");
        return -1;
    }
    std::string exe = exe_path();
    size_t slash = exe.rfind('/');
    if (exe.empty() || slash == std::string::npos) return -1;
    std::string dir = exe.substr(0, slash);
    std::string helper;
    for (const std::string& c : {dir + "/relaunch", dir + "/../libexec/kel/relaunch"})
        if (access(c.c_str(), X_OK) == 0) {
            helper = c;
            break;
        }
    if (helper.empty()) return -1;
    std::string pid = std::to_string((long)getpid());
    // The helper receives the executable's path and this process id as its two arguments.
    char* argv[] = {helper.data(), exe.data(), pid.data(), nullptr};
    pid_t child = -1;
    // Quit is sent only once the helper has started, so a failed spawn leaves the program running.
    if (posix_spawn(&child, helper.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    auto* kel = (t_object*)gensym("kel")->s_thing;
    if (kel && object_valid(kel)) typedmess(kel, gensym("quit"), 0, nullptr);
    return 0;
}
