/*
 * Finds bundle folders by name, checks their Info.json, opens the shared object and runs its
 * entry, then compares the registered classes before and after to learn what the bundle brought. A
 * class request goes from kel_loader_loadclass through the name table, which may point to another
 * file, to locate_and_load and load_bundle. The name table also answers look-ups from class to
 * file, file to classes, and names to help. The loader's recursive lock is held while an entry
 * runs, so an entry may load further bundles; the name table has its own lock, held for single
 * look-ups and edits.
 */
#include "kernel/kel_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_class_lazy.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_refpage.h"

#ifndef KEL_BUILD_EXTERNALS_DIR
#define KEL_BUILD_EXTERNALS_DIR ""
#endif

// On: an attempt to load an old code-fragment external says it is not done.
char g_kel_nocfmload = 1;

namespace {

// load_bundle tests only whether a bundle has a record, so either state stops a second run of its
// entry.
enum class BundleState { loading, loaded };

struct Loader {
    std::recursive_mutex lock;
    std::vector<std::string> folders;
    t_loader_locate locate = nullptr;
    std::map<std::string, BundleState> bundles;   // by real path of the .klo folder
    std::set<std::string> loaded_names;
    std::set<t_symbol*> external_classes;   // registered by a bundle's entry
    long entries = 0;
};

// When no help name was given, help holds the file itself.
struct NameEntry {
    t_symbol* file;
    t_symbol* help;
};

struct NameTable {
    // Not recursive: code that holds it must not call another nametab function. It may be taken
    // while the loader's lock is held, as load_bundle does, so nothing under it may wait for the
    // loader's lock.
    std::mutex lock;
    // Keyed by text rather than by symbol, so nametab_getmatches can search the names and give its
    // results in sorted order.
    std::map<std::string, NameEntry> byclass;
    std::map<t_symbol*, std::vector<t_symbol*>> byfile;   // a file's classes, in the order added
    std::map<t_symbol*, t_symbol*> helpfile;              // non-empty help names to their file
    // Help categories of class names, help texts, tags and general help names, in the
    // order defined; and each category's help file and item.
    std::map<t_symbol*, std::vector<t_symbol*>> categories[NAMETAB_HELPCATEGORY_KINDS];
    std::map<t_symbol*, std::pair<t_symbol*, t_symbol*>> categoryhelp;
};

NameTable& names() {
    // Never destroyed, so a call made while the process is exiting still finds the table.
    static NameTable* t = new NameTable;
    return *t;
}

// Calls f with the name space and name of every class registered so far. Built-in classes
// recorded to be made at first use are not a bundle's, made or not: they are left out.
template <class F>
void each_registered(F f) {
    ClassLazyListingHold hold;
    for (const char* ns : {"box", "nobox"}) {
        long n = 0;
        t_symbol** list = nullptr;
        if (class_namespace_getclassnames(gensym(ns), &n, &list) == 0)
            for (long i = 0; i < n; ++i)
                if (class_lazy_state(gensym(ns), list[i]) < 0) f(gensym(ns), list[i]);
        sysmem_freeptr(list);
    }
}

// Every class name registered so far, in either name space.
std::set<t_symbol*> registered_classes() {
    std::set<t_symbol*> out;
    each_registered([&](t_symbol*, t_symbol* name) { out.insert(name); });
    return out;
}

// The class records of both name spaces, to tell which classes a load registered.
std::set<t_class*> registered_class_records() {
    // Holds class pointers, so a class found under several names counts once.
    std::set<t_class*> out;
    each_registered([&](t_symbol* ns, t_symbol* name) {
        if (t_class* c = class_findbyname(ns, name)) out.insert(c);
    });
    return out;
}
// Records where the classes a load registered came from.
void set_new_classes_path(const std::set<t_class*>& before, short path) {
    for (t_class* c : registered_class_records())
        if (!before.count(c)) class_setpath(c, path);
}

t_loader_folderpath s_folderpath = nullptr;

Loader& loader() {
    static Loader* l = new Loader;   // bundles are never unloaded, so neither is their record
    return *l;
}

bool is_dir(const std::string& p) {
    // stat follows symbolic links, so a link to a folder passes as a folder.
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A bundle name comes from text a user typed: it must name a file, not a path.
bool plain_name(const char* name) {
    if (!name || !*name) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') return false;
    // At most 255 characters: a longer name is refused, not cut.
    return std::strlen(name) < 256;
}

long default_locate(const char* name, char* out, long outsize) {
    Loader& l = loader();
    // Reads the folder list without locking; locate_and_load holds the loader's lock around this
    // call.
    std::vector<std::string> dirs = l.folders;
    // Comes last, so a folder added at run time wins over the build's own when both hold the
    // bundle.
    if (*KEL_BUILD_EXTERNALS_DIR) dirs.emplace_back(KEL_BUILD_EXTERNALS_DIR);
    for (const std::string& d : dirs) {
        std::string p = d + "/" + name + ".klo";
        // Strictly less, to leave room for the ending zero: an outsize of 4096 takes a path of up
        // to 4095 characters. A longer one is passed over and the search goes on.
        if (is_dir(p) && (long)p.size() < outsize) {
            std::memcpy(out, p.c_str(), p.size() + 1);
            return 0;
        }
    }
    return -1;
}

// The few facts the loader needs from Info.json: a minimal reader of one JSON object
// that keeps its top-level numbers and strings.
struct InfoReader {
    // The cursor moves forward through [p, end) and is never put back, so after a failed parse the
    // reader is of no further use.
    const char* p;
    const char* end;
    std::map<std::string, std::string> strings;
    std::map<std::string, double> numbers;
    // Counts the open objects and arrays below the top one. value calls itself for each level, so
    // the limit of 64 keeps a deeply nested file from using up the stack.
    int depth = 0;

    void ws() { while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p; }
    bool str(std::string* out) {
        if (p >= end || *p != '"') return false;
        ++p;
        std::string s;
        while (p < end && *p != '"') {
            if (*p == '\\') {
                if (++p >= end) return false;
                switch (*p) {
                case 'n': s += '\n'; break;
                case 't': s += '\t'; break;
                case 'r': s += '\r'; break;
                case 'b': s += '\b'; break;
                case 'f': s += '\f'; break;
                case 'u':
                    // p stands on the u, so five characters are needed: the u and four digits.
                    // Moving by 4 lands on the last digit, and the ++p after the switch steps past
                    // it.
                    if (end - p < 5) return false;
                    p += 4;   // kept out: no key the loader reads needs it
                    s += '?';
                    break;
                // Covers the escaped quote, backslash and slash, which stand for themselves; any
                // other letter is kept the same way.
                default: s += *p; break;
                }
                ++p;
            } else {
                s += *p++;
            }
        }
        if (p >= end) return false;
        ++p;
        if (out) *out = std::move(s);
        return true;
    }
    // key is given only by top. Nested values get null: they are checked for form and then
    // dropped.
    bool value(const std::string* key) {
        ws();
        if (p >= end) return false;
        if (*p == '"') {
            std::string s;
            if (!str(&s)) return false;
            if (key) strings[*key] = s;
            return true;
        }
        if (*p == '{' || *p == '[') {
            bool obj = *p == '{';
            if (++depth > 64) return false;
            ++p;
            ws();
            char close = obj ? '}' : ']';
            // An empty container is handled apart because the loop below expects a value first.
            // That is also why a comma before the closing bracket, as in [1,], is refused.
            if (p < end && *p == close) { ++p; --depth; return true; }
            for (;;) {
                ws();
                if (obj) {
                    std::string k;
                    if (!str(&k)) return false;
                    ws();
                    if (p >= end || *p != ':') return false;
                    ++p;
                    if (!value(nullptr)) return false;
                } else if (!value(nullptr)) {
                    return false;
                }
                ws();
                if (p < end && *p == ',') { ++p; continue; }
                if (p < end && *p == close) { ++p; --depth; return true; }
                return false;
            }
        }
        // Gathers a run of characters that can occur in a number or in true, false and null, then
        // judges the whole word: 1e3 is read as 1000, while nulls matches no word and isn't a
        // number either.
        const char* start = p;
        while (p < end && std::strchr("+-0123456789.eEtruefalsn", *p)) ++p;
        if (p == start) return false;
        std::string word(start, p);
        if (word == "true" || word == "false" || word == "null") return true;
        char* stop = nullptr;
        double d = std::strtod(word.c_str(), &stop);
        // strtod must use up the word: for 1.2.3 it stops at the second point, and the value is
        // refused.
        if (!stop || *stop) return false;
        // A key that occurs twice keeps its last number.
        if (key) numbers[*key] = d;
        return true;
    }
    bool top() {
        ws();
        if (p >= end || *p != '{') return false;
        ++p;
        ws();
        if (p < end && *p == '}') { ++p; return true; }
        for (;;) {
            ws();
            std::string k;
            if (!str(&k)) return false;
            ws();
            if (p >= end || *p != ':') return false;
            ++p;
            if (!value(&k)) return false;
            ws();
            if (p < end && *p == ',') { ++p; continue; }
            if (p < end && *p == '}') { ++p; break; }
            return false;
        }
        ws();
        // Only white space may follow the closing brace.
        return p == end;
    }
};

bool read_file(const std::string& path, std::string* out, size_t limit) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[4096];
    size_t n;
    out->clear();
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out->append(buf, n);
        // Tested after each block, so out may briefly pass the limit by up to one buffer. A file
        // of exactly limit bytes is accepted.
        if (out->size() > limit) { std::fclose(f); return false; }
    }
    std::fclose(f);
    return true;
}

// Loads the bundle folder at path (already located); posts one error on failure.
// The bundle whose entry is running (the loader's lock is held meanwhile), or null.
const char* s_entry_name = nullptr;

long load_bundle(const std::string& name, const std::string& folder) {
    Loader& l = loader();
    char real[4096];
    // The real path makes one key of all the links and spellings that lead to a folder, so its
    // entry can't run twice under two of them. If it can't be resolved, the folder is used as
    // given.
    std::string key = ::realpath(folder.c_str(), real) ? std::string(real) : folder;
    auto it = l.bundles.find(key);
    // Answers success, though while the entry is still running its classes may not be registered
    // yet. The lock keeps other threads out, so only a call made from within the entry can meet
    // that state.
    if (it != l.bundles.end()) return 0;   // loaded, or its entry is running right now

    std::string info_path = key + "/Info.json";
    std::string info_text;
    if (!is_file(info_path) || !read_file(info_path, &info_text, 1 << 20)) {
        error("%s: bundle has no readable Info.json", name.c_str());
        return -1;
    }
    InfoReader info{info_text.data(), info_text.data() + info_text.size(), {}, {}};
    if (!info.top()) {
        error("%s: the bundle's Info.json is not a JSON dictionary", name.c_str());
        return -1;
    }
    // Looks only among the numbers: a version written in quotes lands in strings and is reported
    // as not given.
    auto abi = info.numbers.find("KelABIVersion");
    if (abi == info.numbers.end()) {
        error("%s: the bundle's Info.json gives no KelABIVersion", name.c_str());
        return -1;
    }
    if (abi->second != (double)KEL_ABI_VERSION) {   // compared as numbers: any value in the file is safe
        error("%s: bundle built for kernel ABI version %g, this kernel is version %d", name.c_str(),
              abi->second, KEL_ABI_VERSION);
        return -1;
    }
    // The shared object goes by the name asked for, even when key is the target of a link with
    // another name.
    std::string so = key + "/" + name + ".so";
    if (!is_file(so)) {
        error("%s: bundle holds no shared object %s.so", name.c_str(), name.c_str());
        return -1;
    }
    // Clears any older error, so the text read after a failed dlopen belongs to that call.
    dlerror();
    // RTLD_NOW makes a missing symbol fail here instead of at its first call. RTLD_LOCAL keeps the
    // bundle's symbols from resolving those of libraries opened later.
    void* handle = ::dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error("%s: can't load bundle: %s", name.c_str(), why ? why : "unknown error");
        return -1;
    }
    // Never closed: the classes it registers live until the process ends.
    auto entry = reinterpret_cast<t_ext_main>(::dlsym(handle, "ext_main"));
    if (!entry) {
        error("%s: bundle has no entry ext_main", name.c_str());
        ::dlclose(handle);   // nothing of it was used
        return -1;
    }
    // Must be recorded before the entry runs, or an entry that looks up a class of its own bundle
    // would start the load again. The failures above leave no record, so such a bundle can be
    // tried again later.
    l.bundles[key] = BundleState::loading;
    l.loaded_names.insert(name);
    ++l.entries;
    // Both pictures are taken before the entry runs: names to find the new classes by, records to
    // set their path.
    std::set<t_symbol*> before = registered_classes();
    std::set<t_class*> before_records = registered_class_records();
    // An entry may load another bundle, which sets its own name; putting the outer one back lets
    // the rest of this entry see the right name again.
    const char* outer = s_entry_name;
    s_entry_name = name.c_str();
    eventcontext_begin(EVENTCONTEXT_CLASSLOAD, 0, nullptr, nullptr);
    {
        ClassLazyBundleEntry bundle;
        entry(handle);
    }
    eventcontext_end();
    s_entry_name = outer;
    l.bundles[key] = BundleState::loaded;
    // The classes are listed under the bundle's name without the .klo, the form in which
    // kel_loader_loadclass looks for a bundle.
    t_symbol* file = gensym(name.c_str());
    for (t_symbol* c : registered_classes())
        if (!before.count(c)) {
            l.external_classes.insert(c);
            nametab_add(c, file, nullptr, nullptr);
        }
    // The folder that holds the bundle, as the files layer names folders.
    std::string parent = key.substr(0, key.rfind('/'));
    // Cuts off the last part of the path: /a/b/x.klo gives /a/b, and /x.klo leaves nothing and so
    // becomes /.
    if (s_folderpath) set_new_classes_path(before_records, s_folderpath(parent.empty() ? "/" : parent.c_str()));
    return 0;
}

long locate_and_load(const char* name, bool quiet_if_missing) {
    if (!plain_name(name)) return -1;
    Loader& l = loader();
    // Held from the search to the end of the load, so another thread asking for the same bundle
    // waits and then finds it recorded.
    std::lock_guard<std::recursive_mutex> g(l.lock);
    char path[4096];
    t_loader_locate fn = l.locate ? l.locate : default_locate;
    if (fn(name, path, sizeof path) != 0) {
        if (!quiet_if_missing) error("%s: no bundle of that name", name);
        return -1;
    }
    // The locate function may come from outside the loader, so the buffer is ended here whatever
    // it wrote.
    path[sizeof path - 1] = 0;
    return load_bundle(name, path);
}

} // namespace

namespace {
t_loader_collective s_collective_load = nullptr;
}

t_loader_collective kel_loader_set_collectiveload(t_loader_collective fn) {
    t_loader_collective old = s_collective_load;
    // The former function is returned, so a caller can put it back or pass requests on to it.
    s_collective_load = fn;
    return old;
}

long external_loadbundleat(const char* folder) {
    if (!folder || !*folder) return -1;
    std::string f(folder);
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    // Without a slash rfind gives npos, and adding 1 wraps it to 0, which takes the whole text.
    // /x/foo.klo/ first loses its last slash, then becomes foo.klo and at last foo.
    std::string name = f.substr(f.rfind('/') + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".klo") == 0) name.resize(name.size() - 4);
    if (!plain_name(name.c_str())) return -1;
    Loader& l = loader();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    return load_bundle(name, f);
}

long external_load(const char* filename, short path, t_symbol* classname) {
    if (!filename) return -1;
    // A positive path is an open collective's volume: it answers before the disk, and the
    // classes it gives came from the collective.
    if (path > 0 && s_collective_load) {
        // Taken before the collective is asked, so that just the classes it adds get its path. If
        // it doesn't answer 0, the request goes on to the disk.
        std::set<t_class*> before = registered_class_records();
        ClassLazyBundleEntry bundle;
        if (s_collective_load(filename, classname, path) == 0) {
            set_new_classes_path(before, path);
            return 0;
        }
    }
    std::string name(filename);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".klo") == 0) name.resize(name.size() - 4);
    return locate_and_load(name.c_str(), false);
}

long external_bundleload(void* unused, const char* bundlename, t_symbol* classname, short path) {
    return external_load(bundlename, path, classname);
}

long external_fragload(const char* name, short path) {
    if (g_kel_nocfmload && name) error("%s: loading old CFM externals disabled", name);
    return 0;
}

long classname_isexternal(t_symbol* name) {
    if (!name || !name->s_name) return 0;
    Loader& l = loader();
    // A call from another thread waits here while a bundle's entry is running, and so sees all the
    // classes it brought.
    std::lock_guard<std::recursive_mutex> g(l.lock);
    return l.external_classes.count(name) ? 1 : 0;
}

void nametab_add(t_symbol* objname, t_symbol* filename, t_symbol* helpname, t_symbol* flags) {
    if (!objname || !filename || !*objname->s_name) return;
    NameTable& t = names();
    std::lock_guard<std::mutex> g(t.lock);
    bool has_help = helpname && *helpname->s_name;
    // The latest call for a name wins, for both its file and its help.
    t.byclass[objname->s_name] = NameEntry{filename, has_help ? helpname : filename};
    auto& list = t.byfile[filename];
    // Keeps each class once in its file's list, so adding it again neither moves it nor raises
    // nametab_objectcount.
    if (std::find(list.begin(), list.end(), objname) == list.end()) list.push_back(objname);
    if (has_help) t.helpfile[helpname] = filename;
}

long nametab_objectname(t_symbol* filename, t_symbol** classname) {
    if (!filename || !classname) return 0;
    NameTable& t = names();
    {
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.byfile.find(filename);
        if (it != t.byfile.end() && !it->second.empty()) {
            *classname = it->second.front();
            return 1;
        }
    }
    // No class is listed for the file, so its name is used without the last extension, and the
    // result 0 marks it as a guess: foo.klo gives foo. A dot in first place is kept.
    std::string base(filename->s_name);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    *classname = gensym(base.c_str());
    return 0;
}

void nametab_filename(char* out, t_symbol* classname) {
    if (!out) return;
    // An unknown class leaves an empty text, which kel_loader_loadclass takes to mean that no file
    // is listed. out must have room for NAMETAB_TEXT_MAX characters.
    out[0] = 0;
    if (!classname) return;
    NameTable& t = names();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.byclass.find(classname->s_name);
    if (it != t.byclass.end()) snprintf_zero(out, NAMETAB_TEXT_MAX, "%s", it->second.file->s_name);
}

long nametab_helpname(char* out, t_symbol* classname, long unused) {
    if (!out) return 0;
    out[0] = 0;
    if (!classname) return 0;
    NameTable& t = names();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.byclass.find(classname->s_name);
    if (it == t.byclass.end()) return 0;
    snprintf_zero(out, NAMETAB_TEXT_MAX, "%s", it->second.help->s_name);
    return 1;
}

namespace {
void define_helpcategory(long kind, t_symbol* name, t_symbol* category) {
    if (!name || !category || !*name->s_name || !*category->s_name) return;
    NameTable& t = names();
    std::lock_guard<std::mutex> g(t.lock);
    // kind is used as an index unchecked; the four callers below pass constants.
    auto& list = t.categories[kind][name];
    if (std::find(list.begin(), list.end(), category) == list.end()) list.push_back(category);
}
} // namespace

void nametab_defineclassnamehelpcategory(void*, t_symbol* name, t_symbol* category) {
    define_helpcategory(NAMETAB_HELP_CLASSNAME, name, category);
}
void nametab_definetexthelpcategory(void*, t_symbol* name, t_symbol* category) {
    define_helpcategory(NAMETAB_HELP_TEXT, name, category);
}
void nametab_definetaghelpcategory(void*, t_symbol* name, t_symbol* category) {
    define_helpcategory(NAMETAB_HELP_TAG, name, category);
}
void nametab_definegeneralhelpcategory(void*, t_symbol* name, t_symbol* category) {
    define_helpcategory(NAMETAB_HELP_GENERAL, name, category);
}
void nametab_definehelpnameforcategory(void*, t_symbol* category, t_symbol* helpfile, t_symbol* helpitem) {
    if (!category || !*category->s_name) return;
    NameTable& t = names();
    std::lock_guard<std::mutex> g(t.lock);
    // Defining a category again replaces its file and item, whereas the lists in
    // define_helpcategory grow.
    t.categoryhelp[category] = {helpfile ? helpfile : gensym(""), helpitem ? helpitem : gensym("")};
}

long nametab_gethelpcategories(long kind, t_symbol* name, long max, t_symbol** out) {
    if (kind < 0 || kind >= NAMETAB_HELPCATEGORY_KINDS || !name) return 0;
    NameTable& t = names();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.categories[kind].find(name);
    if (it == t.categories[kind].end()) return 0;
    long n = (long)it->second.size();
    // Writes at most max entries but returns the full number: with five categories and max 3,
    // three are written and 5 is returned. A null out just asks for the number.
    for (long i = 0; out && i < n && i < max; ++i) out[i] = it->second[(size_t)i];
    return n;
}

long nametab_getcategoryhelp(t_symbol* category, t_symbol** helpfile, t_symbol** helpitem) {
    if (!category) return 0;
    NameTable& t = names();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.categoryhelp.find(category);
    if (it == t.categoryhelp.end()) return 0;
    if (helpfile) *helpfile = it->second.first;
    if (helpitem) *helpitem = it->second.second;
    return 1;
}

long nametab_objectcount(t_symbol* name) {
    if (!name) return 1;
    NameTable& t = names();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.byfile.find(name);
    // Never below 1: a name with no listed classes gives 1, a file with two gives 3.
    return 1 + (it == t.byfile.end() ? 0 : (long)it->second.size());
}

void nametab_getmatches(const char* text, long* count, t_symbol*** out, long prefix) {
    if (!count || !out) return;
    *count = 0;
    *out = nullptr;
    // A text of fewer than two characters matches nothing.
    if (!text || std::strlen(text) < 2) return;
    std::vector<t_symbol*> found;
    {
        NameTable& t = names();
        std::lock_guard<std::mutex> g(t.lock);
        for (const auto& [name, entry] : t.byclass) {   // ordered by name
            size_t at = name.find(text);
            // With prefix set, "ro" misses "metro", where it is found at 3; without it, any
            // position will do.
            if (prefix ? at == 0 : at != std::string::npos) found.push_back(gensym(name.c_str()));
        }
    }
    if (found.empty()) return;
    *out = static_cast<t_symbol**>(sysmem_newptr((long)(found.size() * sizeof(t_symbol*))));
    // The count is set only after the copy, so a failed allocation leaves 0 and null. Otherwise
    // the array passes to the caller.
    if (!*out) return;
    std::copy(found.begin(), found.end(), *out);
    *count = (long)found.size();
}

t_loader_folderpath kel_loader_set_folderpath(t_loader_folderpath fn) {
    t_loader_folderpath old = s_folderpath;
    s_folderpath = fn;
    return old;
}

t_loader_locate kel_loader_set_locate(t_loader_locate fn) {
    Loader& l = loader();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    t_loader_locate old = l.locate;
    l.locate = fn;
    return old;
}

void kel_loader_addfolder(const char* folder) {
    if (!folder || !*folder) return;
    Loader& l = loader();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    // Compared as plain text, so /a and /a/ count as two folders.
    for (const std::string& f : l.folders)
        if (f == folder) return;
    l.folders.emplace_back(folder);
}

void kel_loader_clearfolders(void) {
    Loader& l = loader();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    // Bundles already loaded keep their records; only later searches change.
    l.folders.clear();
}

long kel_loader_loadclass(t_symbol* name_space, t_symbol* classname) {
    if (!classname || !classname->s_name) return -1;
    // A class listed in the object name table ("objectfile") lives in that file's bundle.
    char file[NAMETAB_TEXT_MAX];
    nametab_filename(file, classname);
    std::string bundle(file);
    if (bundle.size() > 4 && bundle.compare(bundle.size() - 4, 4, ".klo") == 0) bundle.resize(bundle.size() - 4);
    // A listed file is expected to exist, so its absence is reported. After class_setname("foo",
    // "bar"), a request for foo loads the bundle bar.
    if (!bundle.empty() && bundle != classname->s_name) return locate_and_load(bundle.c_str(), false);
    // Quiet when missing, because a name with no listed file may simply have no bundle.
    return locate_and_load(classname->s_name, true);
}

long kel_loader_entrycount(void) {
    Loader& l = loader();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    // Counts the entries started, including one that is still running.
    return l.entries;
}

// Reference pages are read by the help layer; without it no class has one.
namespace {
std::atomic<t_object* (*)(t_symbol*, t_symbol*)> s_refpage_reader{nullptr};
}
void kel_refpage_setreader(t_object* (*reader)(t_symbol* name_space, t_symbol* classname)) { s_refpage_reader = reader; }
t_object* object_refpage_get_class_info_fromclassname_ex(t_symbol* name_space, t_symbol* classname) {
    // Loaded once, so the pointer tested is the one called even if another thread changes the
    // reader meanwhile.
    auto fn = s_refpage_reader.load();
    return fn && classname ? fn(name_space ? name_space : gensym("box"), classname) : nullptr;
}
t_object* object_refpage_get_class_info_fromclassname(t_symbol* classname) {
    return object_refpage_get_class_info_fromclassname_ex(gensym("box"), classname);
}
t_object* object_refpage_get_class_info(t_class* c) {
    return c ? object_refpage_get_class_info_fromclassname_ex(gensym("box"), class_nameget(c)) : nullptr;
}
t_object* object_refpage_get_fallback_dictionary_item(t_object* x, t_symbol* key) { return nullptr; }

void object_getrefpagefilename_ext(t_object* x, t_symbol* name_space, char* buffer) {
    if (!x || !buffer || !object_valid(x)) return;
    method m = zgetfn(x, gensym("refpagename"));
    // Without such a method the caller's buffer is left as it was; with one it starts out empty.
    if (!m) return;
    buffer[0] = 0;
    reinterpret_cast<void* (*)(t_object*, char*)>(m)(x, buffer);
}

void object_gethelpfilename(t_object* x, char* out) {}

void inspector_open(t_object* x, void* a, void* b) {}

// Points into the name held by the running load, so it must be copied if needed after the entry
// returns.
const char* kel_loader_entryname(void) { return s_entry_name; }
