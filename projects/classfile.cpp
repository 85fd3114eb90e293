// Class file properties and the version check of factory externals. A bundle is a
// folder <name>.klo; what it says about itself is in its Info.json, which is read as
// data only: nothing here opens the bundle's shared object.
#include "projects/kel_classfile.h"

#include "data/dictionary.h"
#include "data/hashtab.h"
#include "files/kel_files_hooks.h"
#include "files/kel_path.h"
#include "kernel/kel.h"
#include "kernel/kel_hooks.h"
#include "kernel/kel_loader.h"
#include "kernel/kel_util.h"
#include "patcher/jpatcher.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr t_fourcc kExternal = KEL_FOURCC('i', 'L', 'a', 'X');
// The limit itself is allowed: an Info.json of exactly 1048576 bytes is read, one byte more is
// refused.
constexpr uintmax_t kInfoMax = 1 << 20;   // as the loader reads it

// Created on the first property lookup and kept from then on. The key is the symbol as the caller
// passed it, so "foo" and "foo.klo" get separate tables even though both lead to the same bundle.
t_hashtab* s_cache = nullptr;   // file name -> its property table
// Counts attempts, not successes: it goes up before the dictionary is read, but not for a bundle
// refused by the checks ahead of that.
long s_reads = 0;
// The hook that was installed before ours, null if there was none. load_and_check must call it,
// because it does the actual loading.
long (*s_previous_load)(t_symbol*, t_symbol*) = nullptr;

// "foo" becomes "foo.klo", "foo.klo" stays as it is, and null or an empty name becomes ".klo",
// which bundle_folder then refuses.
std::string bundle_name(const char* filename) {
    std::string n = filename ? filename : "";
    if (n.size() < 4 || n.compare(n.size() - 4, 4, ".klo") != 0) n += ".klo";
    return n;
}

// The bundle's folder on disk, found in the folder given or along the search path.
std::string bundle_folder(const char* filename, short folder) {
    std::string name = bundle_name(filename);
    // Only a plain name may be joined to a folder: a slash, a leading ".." or a bare suffix gives
    // the empty string, which callers take as not found.
    if (name.find('/') != std::string::npos || name == ".klo" || name.compare(0, 2, "..") == 0) return {};
    if (!folder) {
        char n[MAX_PATH_CHARS];
        strncpy_zero(n, name.c_str(), sizeof n);
        t_fourcc type = 0;
        // Sets the folder and may rewrite the name in the buffer, so both are taken from here for
        // the path built below.
        if (locatefile_extended(n, &folder, &type, &kExternal, 1) != 0) return {};
        name = n;
    }
    char full[MAX_PATH_CHARS];
    if (path_toabsolutesystempath(folder, name.c_str(), full) != 0) return {};
    std::error_code ec;
    // The error code overload does not throw; a path that can't be examined counts as no
    // directory.
    return fs::is_directory(full, ec) ? std::string(full) : std::string();
}

// Text of a string value, or null.
const char* string_of(t_dictionary* d, t_symbol* key) {
    // Numbers and other types give null. The text may live inside the dictionary, so callers must
    // finish with it before they free d.
    t_atom a;
    if (dictionary_getatom(d, key, &a) != 0) return nullptr;
    if (a.a_type == A_SYM) return a.a_w.w_sym->s_name;
    const char* s = nullptr;
    if (dictionary_entryisstring(d, key) && dictionary_getstring(d, key, &s) == 0) return s;
    return nullptr;
}

// The loader made a class known: check the bundle that defines it.
long load_and_check(t_symbol* name_space, t_symbol* classname) {
    // The result of the earlier hook is passed back unchanged, whatever the check finds. With no
    // earlier hook the result is 0 and no check is made.
    long loaded = s_previous_load ? s_previous_load(name_space, classname) : 0;
    if (loaded && classname) {
        char file[NAMETAB_TEXT_MAX];
        nametab_filename(file, classname);
        char n[MAX_PATH_CHARS];
        short folder = 0;
        t_fourcc type = 0;
        strncpy_zero(n, bundle_name(file).c_str(), sizeof n);
        if (file[0] && locatefile_extended(n, &folder, &type, &kExternal, 1) == 0)
            classfilename_verify_version(n, folder, classname->s_name, 1);
    }
    return loaded;
}

} // namespace

extern "C" {

KEL_API long classfilename_bundlereads(void) { return s_reads; }

// The caller owns the dictionary and must release it with object_free. Null stands for every
// failure: no such bundle, no Info.json, one that is too large, or one that can't be parsed.
KEL_API t_dictionary* classfilename_loadbundle(const char* filename, short folder) {
    std::string dir = bundle_folder(filename, folder);
    if (dir.empty()) return nullptr;
    std::string info = dir + "/Info.json";
    std::error_code ec;
    // If the size can't be had, file_size returns the largest uintmax_t, so the limit test refuses
    // that case too.
    if (!fs::is_regular_file(info, ec) || fs::file_size(info, ec) > kInfoMax || ec) return nullptr;
    short id = path_new_fromposix(dir.c_str());
    t_dictionary* d = nullptr;
    ++s_reads;
    if (!id || dictionary_read("Info.json", id, &d) != 0) return nullptr;
    return d;
}

// Returns -1 only when the bundle can't be read. One without an object properties dictionary gives
// 0 and leaves the table as it was.
KEL_API long classfilename_doreadproperties(const char* filename, short folder, t_hashtab* properties) {
    t_dictionary* info = classfilename_loadbundle(filename, folder);
    if (!info) return -1;
    t_object* props = nullptr;
    t_symbol* key = gensym("Q09ObjectProperties");
    if (dictionary_entryisdictionary(info, key) && dictionary_getdictionary(info, key, &props) == 0 && props) {
        auto* p = (t_dictionary*)props;
        long n = 0;
        t_symbol** keys = nullptr;
        dictionary_getkeys_ordered(p, &n, &keys);
        for (long i = 0; i < n; ++i) {
            const char* v = string_of(p, keys[i]);
            // One odd entry does not stop the rest: values that aren't text, keys over 256 bytes
            // and values over 512 are passed over.
            if (!v || std::strlen(keys[i]->s_name) > 256 || std::strlen(v) > 512) continue;
            hashtab_storesym(properties, keys[i], gensym(v));
        }
        // The keys go back before the dictionary they were taken from is freed.
        dictionary_freekeys(p, n, keys);
    }
    object_free(info);
    return 0;
}

KEL_API long classfilename_readproperties(t_symbol* filename, short folder, t_hashtab* properties) {
    if (!filename || !properties) return -1;
    return classfilename_doreadproperties(filename->s_name, folder, properties);
}

KEL_API t_symbol* classfilename_getproperty_forfile(t_symbol* filename, short folder, t_symbol* property) {
    if (!filename || !property) return nullptr;
    if (!s_cache) s_cache = hashtab_new(0);
    t_object* table = nullptr;
    if (hashtab_lookup(s_cache, filename, &table) != 0 || !table) {
        table = (t_object*)hashtab_new(0);
        // Stored before the read, so a bundle that fails is remembered as an empty table and its
        // Info.json is not tried again on each lookup.
        hashtab_store(s_cache, filename, table);
        classfilename_readproperties(filename, folder, (t_hashtab*)table);   // unreadable: stays empty
    }
    t_symbol* value = nullptr;
    if (hashtab_lookupsym((t_hashtab*)table, property, &value) != 0) return nullptr;
    return value;
}

KEL_API t_symbol* classfilename_getproperty(t_symbol* filename, t_symbol* property) {
    return classfilename_getproperty_forfile(filename, 0, property);
}

KEL_API t_symbol* class_getproperty(t_class* c, t_symbol* property) {
    if (!c) return nullptr;
    char file[NAMETAB_TEXT_MAX];
    nametab_filename(file, class_nameget(c));
    if (!file[0]) return nullptr;
    return classfilename_getproperty(gensym(file), property);
}

// Returns 1 for a newer bundle, -1 for an older one and 0 when they match or nothing was compared.
// Only bundles whose property says exactly "yes" are compared; folder 0 is refused, not searched
// for.
KEL_API long classfilename_verify_version(const char* filename, short folder, const char* reportname, long report) {
    if (folder == 0 || !filename) return 0;
    t_symbol* factory = classfilename_getproperty_forfile(gensym(filename), folder, gensym("q09factoryexternal"));
    if (!factory || std::strcmp(factory->s_name, "yes") != 0) return 0;
    t_dictionary* info = classfilename_loadbundle(filename, folder);
    if (!info) return 0;
    int major = 0, minor = 0, revision = 0;
    const char* v = string_of(info, gensym("CFBundleVersion"));
    if (!v) v = string_of(info, gensym("version"));
    // Parts that are missing stay 0, so "8.1" reads as 8.1.0 and packs to 8 * 256 + 16 = 2064.
    // Without a usable version text all three stay 0.
    if (v && std::strlen(v) <= 64) std::sscanf(v, "%d.%d.%d", &major, &minor, &revision);
    object_free(info);
    // Packed like the application's version; fields above 15 carry into their neighbours,
    // so 7.16.1 counts as 8.0.1.
    unsigned packed = (unsigned)(major * 256 + minor * 16 + revision);
    unsigned app = CLASSFILE_APP_VERSION;
    if (packed == app) return 0;
    if (report) {
        // The application's version is unpacked four bits at a time: 0x812 prints as 8.1.2. The
        // bundle's numbers are printed as read, before any carry.
        bug("You are using %s version of '%s' (%d.%d.%d) than was shipped with Kel %d.%d.%d.",
            packed > app ? "a newer" : "an older", reportname ? reportname : filename, major, minor, revision,
            (app >> 8) & 15, (app >> 4) & 15, app & 15);
        bug("Please verify your installation and your search paths.");
    }
    return packed > app ? 1 : -1;
}

KEL_API void classfilename_watchloads(void) {
    t_kel_hooks* h = kel_hooks();
    // A second call must not install the hook again: load_and_check would become its own
    // predecessor and call itself without end.
    if (h->external_load == load_and_check) return;
    s_previous_load = h->external_load;
    h->external_load = load_and_check;
}

} // extern "C"

// Bundles a collective rebuilds are checked against the application's version too.
static const bool g_files_hook_set = [] {
    // Runs during static initialization; the variable exists only so that the lambda is called.
    files_hooks()->bundle_version_check = classfilename_verify_version;
    return true;
}();
