// The project as a dictionary and as its "%s.kelproj" file, folders written both in
// portable form and relative to the project folder.
#include "projects/project_internal.h"

#include "browser/kel_keldb.h"
#include "data/json.h"
#include "data/kel_charset.h"
#include "files/kel_safewrite.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_obex.h"
#include "sched/kel_qelem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace kelproject;

namespace {

// The limit counts characters of Base64 text, not image bytes. Four characters carry three bytes,
// so 8u << 20 = 8,388,608 characters hold at most 6 MiB of PNG. A longer cover is complained about
// and skipped, and the rest of the project still loads.
const size_t kCoverMax = 8u << 20;     // Base64 text of a cover image
// project_readfile compares this with the size from stat before it reads, so a larger file is
// refused without being copied into memory.
const size_t kFileMax = 64u << 20;

// The codec hooks are null until project_setimagecodec is called, so each use tests its hook
// first. Without a decoder a stored cover is ignored, and without an encoder none is written.
t_project_image_decode_fn s_decode = nullptr;
t_project_image_encode_fn s_encode = nullptr;
t_project_image_free_fn s_release = nullptr;

// The file being read, named in what is posted about it.
const char* s_reading = nullptr;

// s_reading is set only while project_readfile deserializes, so entries of a dictionary that came
// another way are reported under the plain word "project".
void complain(const char* key, const char* what) {
    error("%s: \"%s\" %s", s_reading ? s_reading : "project", key, what);
}

// A text entry (strings and symbols alike); null when absent or of another type.
const char* text_entry(t_dictionary* d, const char* key, bool report = true) {
    t_symbol* k = sym(key);
    if (!dictionary_hasentry(d, k)) return nullptr;
    const char* s = nullptr;
    // The result is lent, not given: no caller frees it, and those that need to keep or conform
    // the text copy it through conformed().
    if (dictionary_entryisstring(d, k) && dictionary_getstring(d, k, &s) == KEL_ERR_NONE && s) return s;
    t_atom a;
    if (dictionary_getatom(d, k, &a) == KEL_ERR_NONE && a.a_type == A_SYM) return a.a_w.w_sym->s_name;
    // The two project_dictionary_getconformed functions pass report as false, so for them a wrong
    // type is a quiet null.
    if (report) complain(key, "is not a text");
    return nullptr;
}
// A number entry; false when absent or of another type.
bool long_entry(t_dictionary* d, const char* key, t_atom_long* v) {
    t_symbol* k = sym(key);
    if (!dictionary_hasentry(d, k)) return false;
    t_atom a;
    // An atom array is refused even if its first atom is a number, so a list 1 2 3 does not pass
    // for 1. A float is accepted and converted by atom_getlong.
    if (dictionary_getatom(d, k, &a) == KEL_ERR_NONE && (a.a_type == A_LONG || a.a_type == A_FLOAT) &&
        !dictionary_entryisatomarray(d, k)) {
        *v = atom_getlong(&a);
        return true;
    }
    // *v keeps the value it had on both failing paths. Callers use that to preload a default:
    // "enabled" starts at 1 in project_deserialize_searchpath and stays 1 if the entry is absent
    // or bad.
    complain(key, "is not a number");
    return false;
}
// The dictionary handed out still belongs to d, so callers read it and never free it. Absence is
// silent and a wrong type is posted; both give null, which the two project_deserialize_ functions
// for parts of the project take as nothing to do.
t_dictionary* dict_entry(t_dictionary* d, const char* key) {
    t_symbol* k = sym(key);
    if (!dictionary_hasentry(d, k)) return nullptr;
    t_object* o = nullptr;
    if (dictionary_entryisdictionary(d, k) && dictionary_getdictionary(d, k, &o) == KEL_ERR_NONE && o)
        return (t_dictionary*)o;
    complain(key, "is not a dictionary");
    return nullptr;
}
// An absent or unusable entry leaves the field as it was instead of clearing it. Any nonzero
// number is stored as 1, so 5 becomes 1.
void flag_entry(t_dictionary* d, const char* key, char* field) {
    t_atom_long v = 0;
    if (long_entry(d, key, &v)) *field = v != 0;
}

// The cast is needed where char is signed: the byte 0xC3 would otherwise compare as -61 and never
// reach 0x80.
bool has_nonascii(const char* s) {
    for (; *s; ++s)
        if ((unsigned char)*s >= 0x80) return true;
    return false;
}

// s must not be null, since has_nonascii reads it at once; callers test it first. Pure ASCII skips
// the conversion, and if the conversion fails the text is used as it stands, so a caller gets a
// usable string either way.
std::string conformed(const char* s) {
    if (!has_nonascii(s)) return s;
    char* out = nullptr;
    long length = 0;
    if (kelstring_conform(s, (long)std::strlen(s), &out, &length) != 0 || !out) return s;
    std::string r(out, (size_t)length);
    sysmem_freeptr(out);
    return r;
}

// The portable and the project-relative forms of a folder; false when it has no name.
bool folder_forms(t_project* x, short folder, std::string& boot, std::string& relative) {
    std::string posix = folder_posix(folder);
    if (posix.empty()) return false;
    char out[MAX_PATH_CHARS] = "";
    keldb_pathname_conform(posix.c_str(), out);
    boot = out;
    relative.clear();
    // The relative form stays empty when the project has no folder yet, or when the portable name
    // begins with "Q09:/" in upper or lower case. Such a folder is stored by its portable name
    // alone.
    if (project_has_path(x) && strncasecmp(out, "Q09:/", 5) != 0) {
        char rel[MAX_PATH_CHARS];
        if (path_torelativepath(project_getprojectfolder(x), posix.c_str(), rel) == 0) relative = rel;
    }
    return true;
}

// Counterpart of read_folder. A folder without a name adds no entry at all, which
// project_serialize_contents detects by counting the entries afterwards.
void append_folder(t_project* x, t_dictionary* d, short folder) {
    std::string boot, relative;
    if (!folder_forms(x, folder, boot, relative)) return;
    if (!boot.empty()) dictionary_appendstring(d, sym("bootpath"), boot.c_str());
    if (!relative.empty()) dictionary_appendstring(d, sym("projectrelativepath"), relative.c_str());
}

// A folder read back: its portable name, else its place relative to the project folder.
short read_folder(t_project* x, t_dictionary* d, const char* pathkey) {
    const char* boot = text_entry(d, pathkey);
    short folder = 0;
    if (boot && *boot && project_bootpath_tofolder(conformed(boot).c_str(), &folder) == 0) return folder;
    const char* rel = text_entry(d, "projectrelativepath");
    char name[MAX_FILENAME_CHARS];
    if (rel && project_has_path(x) &&
        path_fromrelativepath(project_getprojectfolder(x), conformed(rel).c_str(), name, &folder, 0) == 0) {
        // path_fromrelativepath leaves the name empty when the path ended at a directory, and then
        // folder is already the answer. With a name left over, path_getpath is asked whether it
        // leads to a folder.
        if (!name[0]) return folder;
        short sub = 0;
        if (path_getpath(folder, name, &sub) == 0) return sub;
    }
    // Zero means no folder was found. A search path entry is then dropped, while an item is still
    // created and looked for without a stored folder.
    return 0;
}

// Runs later, from the defer_low in project_deserialize_contents. It gets the item's name and not
// its pointer, because the item may be freed before this runs; a name no longer in the project is
// simply ignored.
void open_toplevel(t_project* x, t_symbol* s, short, t_atom*) {
    t_projectitem* projitem = nullptr;
    if (project_itemname_is_unique(x, s->s_name, &projitem) == 0 && projitem) project_open_dataspec_vis(x, projitem, 1);
}

// stat follows links, so a link to a folder counts as a folder. A path that does not exist gives
// false.
bool is_folder(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

extern "C" {

// The three hooks belong together: release must be able to free what decode returned, since
// project_setcoverimage hands it surfaces made by decode.
KEL_API void project_setimagecodec(t_project_image_decode_fn decode, t_project_image_encode_fn encode, t_project_image_free_fn release) {
    s_decode = decode;
    s_encode = encode;
    s_release = release;
}

// The project takes over the surface, and null removes the cover. The previous surface goes to the
// release hook, so the caller must not use it afterwards.
KEL_API void project_setcoverimage(t_project* x, void* surface) {
    if (!x) return;
    if (void* old = std::exchange(x->coverimage, surface))
        if (s_release) s_release(old);
}

// The surface is lent; it stays the project's and ends with the next project_setcoverimage.
KEL_API void* project_getcoverimage(t_project* x) { return x ? x->coverimage : nullptr; }

// If the decoder returns null, that null is still stored, so a cover that cannot be decoded also
// removes the one shown before.
KEL_API void project_coverimage_frompngdata(t_project* x, const char* base64, long length) {
    if (!x || !base64 || length <= 0 || !s_decode) return;
    project_setcoverimage(x, s_decode(base64, length));
}

// The caller owns the copy and frees it with sysmem_freeptr. Null covers an absent entry, one that
// is not text, and a failed allocation, with nothing posted.
KEL_API char* project_dictionary_getconformedstring(t_dictionary* d, t_symbol* key) {
    const char* s = d && key ? text_entry(d, key->s_name, false) : nullptr;
    if (!s) return nullptr;
    std::string c = conformed(s);
    char* out = (char*)sysmem_newptr((long)c.size() + 1);
    if (out) std::memcpy(out, c.c_str(), c.size() + 1);
    return out;
}

// Same lookup as project_dictionary_getconformedstring, but the result is an interned symbol, so
// there is nothing to free and it can be compared by pointer.
KEL_API t_symbol* project_dictionary_getconformedsym(t_dictionary* d, t_symbol* key) {
    const char* s = d && key ? text_entry(d, key->s_name, false) : nullptr;
    return s ? gensym(conformed(s).c_str()) : nullptr;
}

KEL_API t_dictionary* project_serialize_contents(t_project* x, long skiptoplevel) {
    t_dictionary* contents = dictionary_new();
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c) {
        auto& list = impl(x)->items[c];
        // Only a category without items is left out. One whose items are all skipped below is
        // still written, as an empty dictionary.
        if (list.empty()) continue;
        t_dictionary* cat = dictionary_new();
        for (t_projectitem* s : list) {
            // Items without a folder of their own, marked PROJECT_NOFOLDER, are embedded patchers
            // with no file to name. Items with included at 0 are there only as dependencies of
            // others and are not part of the saved list.
            if (s->folder == PROJECT_NOFOLDER || !s->included || (skiptoplevel && s->toplevel)) continue;
            t_dictionary* item = dictionary_new();
            dictionary_appendsym(item, sym("kind"), sym(s->kind));
            if (s->local) dictionary_appendlong(item, sym("local"), 1);
            if (s->toplevel) dictionary_appendlong(item, sym("toplevel"), 1);
            if (s->folder) {
                t_dictionary* single = dictionary_new();
                append_folder(x, single, s->folder);
                // Once appended, single belongs to item. When append_folder wrote nothing it has
                // no owner, so it is freed here.
                if (dictionary_getentrycount(single)) dictionary_appenddictionary(item, sym("singleton"), (t_object*)single);
                else object_free(single);
            }
            dictionary_appenddictionary(cat, sym(s->name), (t_object*)item);
        }
        dictionary_appenddictionary(contents, project_catname(c), (t_object*)cat);
    }
    return contents;
}

KEL_API t_dictionary* project_serialize_searchpath(t_project* x) {
    t_dictionary* d = dictionary_new();
    long n = 0;
    for (t_projectsearchpath* e : impl(x)->entries) {
        // The project's own entry is not written, because project_deserialize puts it back with
        // project_searchpath_addself; storing it would add it twice.
        if (e->self || !e->folder) continue;
        t_dictionary* entry = dictionary_new();
        append_folder(x, entry, e->folder);
        dictionary_appendsym(entry, sym("label"), e->label ? e->label : sym(""));
        dictionary_appendlong(entry, sym("recursive"), e->recursive);
        dictionary_appendlong(entry, sym("enabled"), e->enabled);
        char key[32];
        // n advances only for entries that are written, so the keys run "0", "1", "2" without gaps
        // even when entries are skipped. Reading goes through the keys in order and so keeps the
        // search order.
        snprintf(key, sizeof key, "%ld", n++);
        dictionary_appenddictionary(d, sym(key), (t_object*)entry);
    }
    return d;
}

// The caller owns the dictionary and frees it, as project_save does. For a device the name is left
// out, since project_deserialize takes it from the owner object instead.
KEL_API t_dictionary* project_serialize(t_project* x) {
    if (!x) return nullptr;
    t_dictionary* d = dictionary_new();
    if (!project_isdevice(x)) dictionary_appendsym(d, sym("name"), x->name);
    dictionary_appendlong(d, sym("version"), 1);
    dictionary_appendlong(d, sym("creationdate"), (t_atom_long)x->creationdate);
    dictionary_appendlong(d, sym("modificationdate"), (t_atom_long)x->modificationdate);
    // With a window open, the current rectangle is fetched and also stored in x->viewrect, so
    // serializing updates the project. Without a window, or when the view does not give four
    // numbers, the last known values are written.
    if (x->window) {
        if (t_object* view = (t_object*)object_attr_getobj(x->window, sym("firstview"))) {
            t_atom_long r[4];
            if (object_attr_getlong_array(view, sym("rect"), 4, r) == 4)
                for (int i = 0; i < 4; ++i) x->viewrect[i] = (double)r[i];
        }
    }
    t_atom rect[4];
    for (int i = 0; i < 4; ++i) atom_setfloat(rect + i, x->viewrect[i]);
    dictionary_appendatoms(d, sym("viewrect"), 4, rect);
    dictionary_appendlong(d, sym("autoorganize"), x->autoorganize);
    dictionary_appendlong(d, sym("hideprojectwindow"), x->hideprojectwindow);
    dictionary_appendlong(d, sym("showdependencies"), x->showdependencies);
    dictionary_appendlong(d, sym("autolocalize"), x->autolocalize);
    if (x->browsertext && x->browsertext->s_name[0]) dictionary_appendsym(d, sym("browsertext"), x->browsertext);
    dictionary_appenddictionary(d, sym("contents"), (t_object*)project_serialize_contents(x, 0));
    dictionary_appenddictionary(d, sym("layout"), (t_object*)dictionary_new());
    dictionary_appenddictionary(d, sym("searchpath"), (t_object*)project_serialize_searchpath(x));
    dictionary_appendlong(d, sym("detailsvisible"), x->detailsvisible);
    dictionary_appendlong(d, sym("bkldtype"), (t_atom_long)x->bkldtype);
    dictionary_appendlong(d, sym("readonly"), x->readonly);
    dictionary_appendlong(d, sym("devpathtype"), x->devpathtype);
    dictionary_appendsym(d, sym("devpath"), x->devpath ? x->devpath : sym("."));
    dictionary_appendlong(d, sym("sortmode"), x->sortmode);
    if (x->coverimage && s_encode) {
        char* text = nullptr;
        long length = 0;
        s_encode(x->coverimage, &text, &length);
        // The encoder reports a length, so the text is copied into a terminated string of exactly
        // that length before it is appended. Its buffer is then freed here.
        if (text && length > 0) dictionary_appendstring(d, sym("coverimage"), std::string(text, (size_t)length).c_str());
        if (text) sysmem_freeptr(text);
    }
    return d;
}

// Entries are added to those already present. project_deserialize therefore frees the old ones
// first, and adds the project's own entry and rebuilds the search path afterwards.
KEL_API void project_deserialize_searchpath(t_project* x, t_dictionary* d) {
    long n = 0;
    t_symbol** keys = nullptr;
    if (!d || dictionary_getkeys_ordered(d, &n, &keys) != KEL_ERR_NONE) return;
    for (long i = 0; i < n; ++i) {
        t_object* o = nullptr;
        if (!dictionary_entryisdictionary(d, keys[i]) || dictionary_getdictionary(d, keys[i], &o) != KEL_ERR_NONE) continue;
        t_dictionary* e = (t_dictionary*)o;
        // "path" is preferred when the entry has it, and "bootpath" is what append_folder writes.
        // Either way read_folder falls back on "projectrelativepath".
        short folder = read_folder(x, e, dictionary_hasentry(e, sym("path")) ? "path" : "bootpath");
        if (!folder) continue;   // a folder that no longer resolves is dropped
        std::string full = folder_posix(folder);
        const char* label = text_entry(e, "label");
        t_atom_long recursive = 0, enabled = 1;
        long_entry(e, "recursive", &recursive);
        long_entry(e, "enabled", &enabled);
        project_searchpath_doadd(x, sym(full.c_str()), recursive, -1, enabled, label ? sym(label) : nullptr);
    }
    if (keys) dictionary_freekeys(d, n, keys);
}

KEL_API void project_deserialize_contents(t_project* x, t_dictionary* d) {
    long n = 0;
    t_symbol** keys = nullptr;
    if (!d || dictionary_getkeys_ordered(d, &n, &keys) != KEL_ERR_NONE) return;
    for (long i = 0; i < n; ++i) {
        // An unknown category is only warned about. Its items are still read, because
        // project_add_dataspec files each one by its kind and not by this key.
        if (project_resolve_catname(keys[i]) < 0) warn("invalid category %s in project %s", keys[i]->s_name, x->name->s_name);
        t_dictionary* cat = dict_entry(d, keys[i]->s_name);
        if (!cat) continue;
        long m = 0;
        t_symbol** names = nullptr;
        if (dictionary_getkeys_ordered(cat, &m, &names) != KEL_ERR_NONE) continue;
        for (long j = 0; j < m; ++j) {
            t_object* o = nullptr;
            if (!dictionary_entryisdictionary(cat, names[j]) || dictionary_getdictionary(cat, names[j], &o) != KEL_ERR_NONE)
                continue;
            t_dictionary* item = (t_dictionary*)o;
            std::string name = conformed(names[j]->s_name);
            // The length is checked after conforming, which can change it. A name that is too long
            // is skipped, not cut, since a cut name would refer to another file.
            if (name.size() > PROJECT_NAME_MAX) {
                error("%s: the item name %.64s... is longer than %d bytes", s_reading ? s_reading : "project",
                      name.c_str(), PROJECT_NAME_MAX);
                continue;
            }
            t_atom_long local = 0, toplevel = 0;
            long_entry(item, "local", &local);
            long_entry(item, "toplevel", &toplevel);
            const char* kind = text_entry(item, "kind");
            short folder = 0;
            if (t_dictionary* single = dict_entry(item, "singleton")) folder = read_folder(x, single, "bootpath");
            t_projectitem* existing = nullptr;
            if (project_itemname_is_unique(x, name.c_str(), &existing) == 0 && existing) {
                // An item already present and found on disk only takes over the stored flags; its
                // kind and folder stay. This also keeps a repeated read from filing the same name
                // twice.
                if (!existing->missing) {
                    existing->included = 1;
                    existing->local = local != 0;
                    existing->toplevel = toplevel != 0;
                    continue;
                }
                // A missing item is removed before a new one is made, so that the search for its
                // file runs again and the name is not filed twice. Removal is forced, even if
                // other items list it as a dependency.
                project_delete_dataspec(x, existing, 1);
            }
            t_projectitem* projitem =
                project_create_dataspec(x, name.c_str(), kind, 1, local != 0, toplevel != 0, folder);
            if (!projitem) continue;
            if (project_add_dataspec(x, projitem) != 0) {
                error("project: error adding dataspec for %s (invalid data type)", name.c_str());
                // project_add_dataspec fails before filing the item, so nothing else holds it and
                // it has to be freed here.
                project_free_dataspec(x, projitem);
                continue;
            }
            if (!x->noautoopen && projitem->toplevel && project_spec_ispatcher(projitem))
                defer_low(x, (method)open_toplevel, sym(projitem->name), 0, nullptr);
        }
        if (names) dictionary_freekeys(cat, m, names);
    }
    if (keys) dictionary_freekeys(d, n, keys);
}

// Returns 1 when a sort mode was stored, 0 when not, and -1 without a project or dictionary.
// Entries that are absent or of the wrong type do not stop the reading.
KEL_API long project_deserialize(t_project* x, t_dictionary* d) {
    if (!x || !d) return -1;
    const char* filename = nullptr;
    if (project_isdevice(x)) {
        t_symbol* dn = nullptr;
        if (object_obex_lookupsym(x->owner, sym("##devicename##"), &dn) != KEL_ERR_NONE || !dn || !dn->s_name[0])
            warn("missing device name");
        else
            x->name = dn;
        filename = x->name ? x->name->s_name : nullptr;
    } else if (t_symbol* n = project_dictionary_getconformedsym(d, sym("name"))) {
        filename = n->s_name;
        // Symbols are interned, so comparing pointers compares the names. The stored name is not
        // adopted: x->name stands, and a difference is only reported.
        if (n != x->name) warn("project '%s' has been renamed to '%s'", n->s_name, x->name->s_name);
    }
    if (!x->name || !x->name->s_name[0]) warn("project has invalid name (project_deserialize()): what went wrong?");
    t_atom_long v = 0;
    // project_serialize writes version 1. A higher number gives a warning, and the entries known
    // here are read all the same.
    if (long_entry(d, "version", &v) && v > 1)
        warn("project %s created with a newer version of Kel", filename ? filename : x->name->s_name);
    if (long_entry(d, "creationdate", &v)) x->creationdate = (uint64_t)v;
    if (long_entry(d, "modificationdate", &v)) x->modificationdate = (uint64_t)v;
    if (dictionary_hasentry(d, sym("viewrect"))) {
        long ac = 0;
        t_atom* av = nullptr;
        // Any count other than four leaves the present rectangle untouched.
        if (dictionary_getatoms(d, sym("viewrect"), &ac, &av) == KEL_ERR_NONE && ac == 4) {
            for (int i = 0; i < 4; ++i) x->viewrect[i] = atom_getfloat(av + i);
        } else {
            complain("viewrect", "is not four numbers");
        }
    }
    flag_entry(d, "preferlocal", &x->preferlocal);
    flag_entry(d, "hideprojectwindow", &x->hideprojectwindow);
    flag_entry(d, "showdependencies", &x->showdependencies);
    flag_entry(d, "autolocalize", &x->autolocalize);
    flag_entry(d, "detailsvisible", &x->detailsvisible);
    const char* bt = text_entry(d, "browsertext");
    // Unlike the flags above, this text and bkldtype are reset when the entry is absent, so a
    // value from an earlier read does not linger.
    x->browsertext = bt ? gensym(conformed(bt).c_str()) : sym("");
    x->bkldtype = long_entry(d, "bkldtype", &v) ? (t_fourcc)v : 0;
    if (const char* cover = text_entry(d, "coverimage")) {
        size_t n = std::strlen(cover);
        if (n > kCoverMax) complain("coverimage", "is over 8 MiB and is not read");
        else if (n) project_coverimage_frompngdata(x, cover, (long)n);
    }
    // Without a usable entry the project counts as read-only; it must store 0 to be writable.
    x->readonly = long_entry(d, "readonly", &v) ? v != 0 : 1;
    t_atom_long dpt = 0;
    long_entry(d, "devpathtype", &dpt);
    const char* dp = text_entry(d, "devpath");
    project_set_devpathtype(x, (long)dpt);
    project_set_devpath(x, dp ? gensym(conformed(dp).c_str()) : sym("."), 0);
    if (!project_isdevice(x)) {
        object_attr_setdisabled((t_object*)x, sym("devpathtype"), 1);
        object_attr_setdisabled((t_object*)x, sym("devpath"), 1);
    }
    project_folder_recompute(x);
    if (long_entry(d, "autoorganize", &v)) {
        x->autoorganize = x->saved_autoorganize = v != 0;
        if (x->autoorganize) project_organize(x, 0);
        else project_filewatchers_free(x);
    }
    // The order matters. Old entries go first so that a second read does not double them, and the
    // search path is complete before the contents are read, because creating an item looks for its
    // file at once.
    searchpath_free_entries(x);
    project_deserialize_searchpath(x, dict_entry(d, "searchpath"));
    project_searchpath_addself(x);
    project_searchpath_rebuild(x);
    project_deserialize_contents(x, dict_entry(d, "contents"));
    long r = 0;
    if (long_entry(d, "sortmode", &v)) {
        // Modes 0 to 2 are kept and anything else becomes 0, so a stored 7 gives 0. The result is
        // 1 even then, as the entry was there.
        x->sortmode = v >= 0 && v <= 2 ? (long)v : 0;
        r = 1;
    }
    return r;
}

KEL_API long project_readfile(t_project* x) {
    if (!project_has_path(x)) return -1;
    std::string posix = folder_posix(x->folder) + "/" + x->name->s_name + ".kelproj";
    struct stat st;
    // Only a regular file is read. A folder is no project file, and opening a named pipe could
    // block.
    if (::stat(posix.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    if ((size_t)st.st_size > kFileMax) {
        error("%s: the project file is over 64 MiB and is not read", posix.c_str());
        return -1;
    }
    std::ifstream in(posix, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    t_dictionary* d = dictionary_fromjson(text.c_str());
    if (!d) {
        error("%s: not a JSON project file", posix.c_str());
        return -1;
    }
    bool saved = x->loading;
    // While loading is set, project_savelater does nothing, so the changes made by reading do not
    // schedule a write of the same file. The former value is put back afterwards in case a load
    // was already under way.
    x->loading = 1;
    // This points into posix, so it must be cleared before that string ends with the function.
    s_reading = posix.c_str();
    project_deserialize(x, d);
    s_reading = nullptr;
    x->loading = saved;
    object_free(d);
    return 0;
}

KEL_API long project_save(t_project* x) {
    if (!x || x->freeing || !project_has_path(x) || project_isdevice(x)) return -1;
    // The name becomes a file name in the project folder, so one that path_namesafe refuses is not
    // written at all.
    if (!path_namesafe(x->name->s_name)) return -1;
    t_dictionary* d = project_serialize(x);
    t_jsonwriter* w = jsonwriter_new();
    t_handle h = nullptr;
    long err = -1;
    // The tests run left to right and stop at the first failure. err then stays -1, and the
    // cleanup below frees whatever was made.
    if (w && jsonwriter_writedictionary(w, d) == KEL_ERR_NONE && jsonwriter_getoutput(w, &h) == KEL_ERR_NONE && h) {
        // The output is detached from the writer because h is freed separately below, before the
        // writer itself.
        jsonwriter_detachoutput(w, 1);
        std::string posix = folder_posix(x->folder) + "/" + x->name->s_name + ".kelproj";
        err = kelfiles::write_file_safely(posix, *h, std::strlen(*h));
        if (err) error("%s: could not write the project file (%s)", posix.c_str(), std::strerror((int)err));
    }
    if (h) sysmem_freehandle(h);
    if (w) object_free((t_object*)w);
    object_free(d);
    return err ? -1 : 0;
}

// Repeats the conditions under which project_save refuses, apart from the check of the name, and
// adds loading and a missing queue, so that no write is queued that could not happen.
KEL_API void project_savelater(t_project* x) {
    if (!x || x->loading || x->freeing || !x->savequeue || !project_has_path(x) || project_isdevice(x)) return;
    qelem_set((t_qelem*)x->savequeue);
}

// "./a", "../a" and "a/b" are relative; "/a", "Disk:/a" and "C:\a" are not. Any text that begins
// with a dot counts as relative, and null or empty text does not.
KEL_API long path_isrelativepath(const char* text) {
    if (!text || !*text) return 0;
    if (text[0] == '.') return 1;
    if (text[0] == '/' || text[0] == '\\') return 0;
    return !std::strstr(text, ":/") && !std::strstr(text, ":\\");
}

// Example: from the folder /p/proj to /p/media/a.wav, the common part is "/p/", leaving "proj/"
// and "media/a.wav". One slash in the first gives one "../", so the result is "../media/a.wav".
// out must hold MAX_PATH_CHARS.
KEL_API long path_torelativepath(short base, const char* pathname, char* out) {
    if (!out) return -1;
    out[0] = 0;
    if (!pathname) return -1;
    std::string b = folder_posix(base);
    std::string t;
    if (pathname[0] == '/') {
        t = pathname;
    } else {
        char conformed_name[MAX_PATH_CHARS];
        if (path_nameconform(pathname, conformed_name, PATH_STYLE_SLASH, PATH_TYPE_ABSOLUTE) == 0) t = conformed_name;
    }
    if (b.empty() || t.empty()) return -1;
    if (b[0] != '/' || t[0] != '/') {
        // Paths that do not start with a slash are compared by their first part, the volume.
        // Between different volumes there is no relative path: out gets the full name, and -1
        // tells the caller so.
        if (b.substr(0, b.find('/')) != t.substr(0, t.find('/'))) {
            snprintf(out, MAX_PATH_CHARS, "%s", pathname);
            return -1;
        }
    }
    // The closing slash makes a folder's own name count as a whole part. Since common moves only
    // at a slash, /p/proj and /p/project2 share "/p/" and not "/p/proj".
    if (b.back() != '/' && is_folder(b)) b += '/';
    if (t.back() != '/' && is_folder(t)) t += '/';
    size_t common = 0;
    for (size_t i = 0; i < b.size() && i < t.size() && b[i] == t[i]; ++i)
        if (b[i] == '/') common = i + 1;
    std::string restb = b.substr(common), restt = t.substr(common);
    std::string r;
    if (restb.empty()) {
        r = "./" + restt;
    } else {
        long up = 0;
        for (char c : restb)
            if (c == '/') up++;
        if (!up) r = "./";
        for (long i = 0; i < up; ++i) r += "../";
        r += restt;
    }
    // Folders lose the slash added above: "../media/" becomes "../media", and a target equal to
    // the base goes from "./" to ".".
    if (r.size() > 1 && r.back() == '/') r.pop_back();
    if (r == "./" || r == ".") r = ".";
    snprintf(out, MAX_PATH_CHARS, "%s", r.c_str());
    return 0;
}

KEL_API long path_fromrelativepath(short base, const char* text, char* outname, short* outfolder, long create) {
    if (!text || !*text) return -1;
    // A backslash separates parts only when the text has no forward slash. Without either, the
    // text is "..", "." or a single name, and the search for steps up is skipped.
    char sep = std::strchr(text, '/') ? '/' : std::strchr(text, '\\') ? '\\' : 0;
    std::string up = sep ? std::string("..") + sep : std::string();
    std::string here = sep ? std::string(".") + sep : std::string();
    if (outname) outname[0] = 0;
    if (outfolder) *outfolder = 0;
    std::string climbed = folder_posix(base);
    if (climbed.empty()) return -1;
    std::string rest = text;
    long levels = 0;
    if (rest == "..") {
        levels = 1;
        rest.clear();
    } else if (rest == ".") {
        rest.clear();
    } else if (sep) {
        if (rest.compare(0, here.size(), here) == 0) rest = rest.substr(here.size());
        size_t at = 0, last = std::string::npos;
        // Example: "../../media/a.wav" from /p/x/proj counts two levels and leaves "media/a.wav".
        // The loop below then climbs to /p, and the result is /p/media/a.wav.
        while ((at = rest.find(up, at)) != std::string::npos) {
            levels++;
            last = at;
            at += up.size();
        }
        if (last != std::string::npos) rest = rest.substr(last + up.size());
    }
    for (long i = 0; i < levels; ++i) {
        size_t slash = climbed.rfind('/');
        // Climbing past the root is an error and does not stop at the root.
        if (slash == std::string::npos || climbed == "/") return -1;
        // For a folder directly below the root the slash is at 0, and cutting there would leave an
        // empty path, so "/" is set instead.
        climbed = slash == 0 ? "/" : climbed.substr(0, slash);
    }
    if (sep == '\\')
        for (char& c : rest)
            if (c == '\\') c = '/';
    // Looks at the joined path on disk and divides it into folder and name. For a directory the
    // name stays empty, which read_folder relies on. It runs once before and once after folders
    // are made.
    auto split = [&]() -> long {
        std::string full = climbed + (rest.empty() ? "" : (climbed == "/" ? "" : "/") + rest);
        while (full.size() > 1 && full.back() == '/') full.pop_back();
        struct stat st;
        if (::stat(full.c_str(), &st) != 0) return -1;
        if (rest.empty() || S_ISDIR(st.st_mode)) {
            short f = folder_of_posix(full);
            if (!f) return -1;
            if (outfolder) *outfolder = f;
            return 0;
        }
        size_t slash = full.rfind('/');
        short f = folder_of_posix(slash == 0 ? "/" : full.substr(0, slash));
        if (!f) return -1;
        if (outfolder) *outfolder = f;
        if (outname) snprintf(outname, MAX_FILENAME_CHARS, "%s", full.c_str() + slash + 1);
        return 0;
    };
    if (split() == 0) return 0;
    if (!create || rest.empty()) return -1;
    // Folders are made only below the folder climbed to, and never through a link.
    int fd = ::open(climbed.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        std::string comp = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (comp.empty() || comp == "." || comp == "..") break;
        // A part that already exists is fine here; whether it is a real folder is decided by the
        // openat below, which fails on a link or a file. With create set the last part becomes a
        // folder too.
        if (::mkdirat(fd, comp.c_str(), 0777) != 0 && errno != EEXIST) break;
        int next = ::openat(fd, comp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) break;
        ::close(fd);
        // Exactly one descriptor is held at a time: the parent is closed once its child is open.
        // After a break the current one is still open and is closed below the loop.
        fd = next;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    ::close(fd);
    // The loop does not record why it stopped. Looking at the whole path again shows whether it
    // now exists.
    return split();
}

} // extern "C"
