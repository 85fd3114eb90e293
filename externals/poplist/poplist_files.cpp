// poplist filling: items from the files of a folder (to a depth, by type) or from a named
// collection of the file database, and the attributes that trigger a refill.
#include "poplist.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "browser/kel_search.h"
#include "data/dictionary.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"

namespace poplist {

namespace {

// Short names are padded with spaces and long ones cut to four characters. Types from messages,
// attributes and collections pass through here, so they compare equal as plain numbers.
t_fourcc code_of(const char* text) {
    char c[4] = {' ', ' ', ' ', ' '};
    for (int i = 0; i < 4 && text[i]; ++i) c[i] = text[i];
    return KEL_FOURCC(c[0], c[1], c[2], c[3]);
}

// Both ways of filling end here, after the last item is in, so whoever receives the count can
// already use the new list.
void send_reply(t_jpoplist* x, long count) {
    t_atom a;
    atom_setlong(&a, count);
    outlet_anything(x->dumpout, S.populate, 1, &a);
    items_changed(x);
    redraw(x);
}

// A prefix that names a folder ends in its separator; the answer is the folder's path.
short folder_test(t_jpoplist* x) {
    if (!x->prefix || x->prefix == S.empty) return 0;
    short path = 0;
    char file[MAX_PATH_CHARS] = "";
    // A path with a file part left over does not name a folder and gives 0.
    if (path_frompathname(x->prefix->s_name, &path, file) != 0 || file[0] || !path) return 0;
    size_t n = std::strlen(x->prefix->s_name);
    char sep = path_getseparator(x->prefix->s_name);
    if (!sep) sep = '/';
    if (n && x->prefix->s_name[n - 1] != sep) {
        std::string t = std::string(x->prefix->s_name) + sep;
        // The prefix itself is rewritten, "Disk:/samples" becoming "Disk:/samples/". The walk
        // depends on this, since it cuts the prefix off the front of deeper paths to make their
        // labels.
        x->prefix = gensym(t.c_str());
    }
    return path;
}

// With no types set this answers false, so callers test typecount first; an empty list means no
// filter.
bool wanted_type(t_jpoplist* x, t_fourcc type) {
    for (long i = 0; i < x->typecount; ++i)
        if (x->types[i] == type) return true;
    return false;
}

// The identity of a folder on disk; false when it cannot be read.
bool folder_id(short path, std::pair<dev_t, ino_t>* id) {
    char sys[MAX_PATH_CHARS];
    struct stat st;
    if (path_toabsolutesystempath(path, "", sys) != 0 || ::stat(sys, &st) != 0) return false;
    *id = {st.st_dev, st.st_ino};
    return true;
}

// One open folder of the walk: its handle, to be closed before the frame is popped, its path
// ending in a separator, and its level, 0 for the prefix folder.
struct Frame {
    t_folderstate* folder;
    std::string text;
    long level;
};

// The walk keeps its own stack and enters each folder (by device and inode) once, so a
// link that leads back up cannot make it run forever.
long jpoplist_iterate(t_jpoplist* x, short path, const std::string& text, long level) {
    long count = 0;
    std::set<std::pair<dev_t, ino_t>> entered;
    std::vector<Frame> stack;
    auto open = [&](short p, const std::string& t, long lev) {
        // Depth 0 lists the prefix folder alone, and depth 1 adds its direct subfolders.
        if (lev > x->depth) return;
        std::pair<dev_t, ino_t> id;
        // A folder whose identity cannot be read is still tried; only a known repeat is skipped.
        if (folder_id(p, &id) && !entered.insert(id).second) return;
        t_folderstate* f = path_openfolder(p);
        if (!f) {
            object_post((t_object*)x, "no folder");
            return;
        }
        stack.push_back({f, t, lev});
    };
    open(path, text, level);
    const std::string& prefix = x->prefix->s_name;
    char name[MAX_PATH_CHARS];
    while (!stack.empty()) {
        Frame& fr = stack.back();
        t_fourcc type = 0;
        // At the end of a folder its frame goes and the parent continues where it stopped, so the
        // contents of a subfolder follow directly after its own entry.
        if (!path_foldernextfile(fr.folder, &type, name, 1)) {
            path_closefolder(fr.folder);
            stack.pop_back();
            continue;
        }
        // This comes before the descent, so a folder with a leading dot is not entered either.
        if (name[0] == '.' && !x->showdotfiles) continue;
        bool take = true;
        if (x->typecount) {
            // The listing gave no type, so the file is asked directly, with the wanted types as a
            // hint. If that fails, type stays 0.
            if (type == 0) {
                short fp = 0;
                char fn[MAX_PATH_CHARS];
                t_fileinfo info{};
                if (path_frompathname(fr.text.c_str(), &fp, fn) == 0 &&
                    path_extendedfileinfo(name, fp, &info, x->types, short(x->typecount), 0) == 0)
                    type = info.type;
            }
            take = wanted_type(x, type);
        }
        if (take) {
            // Deeper items are labelled relative to the prefix: with prefix "Disk:/s/", the file
            // a.wav in "Disk:/s/kick/" becomes "kick/a.wav".
            std::string label = fr.level == 0 ? std::string(name)
                                               : (fr.text.compare(0, prefix.size(), prefix) == 0 ? fr.text.substr(prefix.size()) : fr.text) + name;
            t_atom a;
            atom_setsym(&a, gensym(label.c_str()));
            jpoplist_add(x, 1, &a);
            ++count;
        }
        // The type filter does not matter here: a folder left out of the list is still searched.
        if (type == KEL_FOURCC_FOLDER && x->depth != 0) {
            char sep = path_getseparator(fr.text.c_str());
            if (!sep) sep = '/';
            std::string sub = fr.text;
            if (sub.empty() || sub.back() != sep) sub += sep;
            sub += name;
            sub += sep;
            short sp = 0;
            char fn[MAX_PATH_CHARS];
            // The level and path are copied out of the frame first, because open may grow the
            // stack and leave fr dangling. Nothing may use fr after that call.
            long lev = fr.level + 1;
            if (path_frompathname(sub.c_str(), &sp, fn) == 0 && sp) open(sp, sub, lev);
        }
    }
    return count;
}

// Whether the file database knows a collection; its result is kept in out when asked.
bool jpoplist_findcollection(const char* name, t_dictionary** out) {
    // The dictionary passes to the caller only when the answer is true and out is given; otherwise
    // it is freed here.
    t_dictionary* d = dictionary_new();
    if (!d) return false;
    std::string q = kel::browser::keyed_term("collection", name);
    if (unibrowser_search_dosearch(q.c_str(), d) == 0 && dictionary_hasentry(d, S.sqlresult)) {
        if (out) *out = d;
        else object_free(d);
        return true;
    }
    object_free(d);
    return false;
}

void jpoplist_populatefromcollection(t_jpoplist* x) {
    t_dictionary* d = nullptr;
    // An unknown collection, or a result that cannot be read, leaves the present items in place,
    // since the clearing comes after both tests.
    if (!jpoplist_findcollection(x->collection->s_name, &d)) return;
    long n = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms(d, S.sqlresult, &n, &av) != 0) {
        object_free(d);
        return;
    }
    jpoplist_clearitems(x);
    set_itemcount(x, 0);
    long count = 0;
    for (long i = 0; i < n; ++i) {
        auto* e = (t_dictionary*)atom_getobj(av + i);
        if (atom_gettype(av + i) != A_OBJ || !e) continue;
        const char *file = nullptr, *path = nullptr, *type = nullptr;
        // An entry needs all three strings to count, though only the file name becomes the item.
        if (dictionary_getstring(e, S.filename, &file) != 0 || dictionary_getstring(e, S.path, &path) != 0 ||
            dictionary_getstring(e, S.type, &type) != 0 || !file || !path || !type)
            continue;
        if (file[0] == '.' && !x->showdotfiles) continue;
        if (x->typecount) {
            char t[64];
            std::snprintf(t, sizeof t, "%s", type);
            if (!wanted_type(x, code_of(t))) continue;
        }
        t_atom a;
        // These strings belong to the dictionary freed below, and gensym gives the name a life of
        // its own.
        atom_setsym(&a, gensym(file));
        jpoplist_add(x, 1, &a);
        ++count;
    }
    object_free(d);
    send_reply(x, count);
}

void refill_if_auto(t_jpoplist* x) {
    if (x->autopopulate) jpoplist_dopopulate(x);
}

// After the prefix changed: a folder empties the collection and refills.
void prefix_changed(t_jpoplist* x) {
    // A prefix that names no folder sets prefixpath to 0 and leaves the collection and the items
    // untouched.
    x->prefixpath = folder_test(x);
    if (x->prefixpath) {
        x->collection = S.empty;
        refill_if_auto(x);
    }
}

void jpoplist_populate(t_jpoplist* x) { jpoplist_dopopulate(x); }

void jpoplist_prefix_autopopulate(t_jpoplist* x, t_symbol*, long ac, t_atom* av) {
    // The prefix is set without filling; the one refill follows.
    x->autopopulate = 0;
    prefix_attr_set(x, nullptr, ac, av);
    x->autopopulate = 1;
    // Filling is forced here, and autopopulate stays on afterwards whatever it was before.
    jpoplist_dopopulate(x);
}

void jpoplist_add_types(t_jpoplist* x, t_symbol*, long ac, t_atom* av) {
    // Room is counted in atoms, not in accepted symbols: with 60 types held, only the first four
    // atoms are looked at. Unlike types_set, this adds to the list and does not refill.
    long room = POPLIST_MAXTYPES - x->typecount;
    for (long i = 0; i < ac && i < room; ++i)
        if (atom_gettype(av + i) == A_SYM) x->types[x->typecount++] = code_of(atom_getsym(av + i)->s_name);
}

// The arguments are mode, autopopulate, prefix and depth, of which later ones may be left out.
void jpoplist_prefix_set(t_jpoplist* x, t_symbol*, long ac, t_atom* av) {
    x->legacyimport = 0;
    if (ac < 1) return;
    x->prefix_mode = atom_getlong(av);
    if (ac >= 2) x->autopopulate = atom_getlong(av + 1) != 0;
    // Exactly two arguments clear the prefix, while a single one keeps it.
    if (ac == 2) x->prefix = S.empty;
    if (ac >= 3) {
        const t_atom* p = av + 2;
        char b[256];
        if (atom_gettype(p) == A_SYM) {
            x->prefix = atom_getsym(p) == S.none ? S.empty : atom_getsym(p);
        } else if (atom_gettype(p) == A_LONG || atom_gettype(p) == A_FLOAT) {
            // A number serves as prefix text only when a depth follows it; as the last argument it
            // clears the prefix.
            if (ac >= 4) {
                if (atom_gettype(p) == A_LONG) std::snprintf(b, sizeof b, "%ld", (long)atom_getlong(p));
                else std::snprintf(b, sizeof b, "%f", atom_getfloat(p));
                x->prefix = gensym(b);
            } else {
                x->prefix = S.empty;
            }
        }
    }
    if (ac >= 4) x->depth = atom_getlong(av + 3);
    // This must come last, because the refill it may start reads the autopopulate flag and depth
    // set above.
    prefix_changed(x);
}

} // namespace


void jpoplist_dopopulate(t_jpoplist* x) {
    // A collection takes precedence over the prefix. Symbols are unique, so comparing pointers is
    // enough.
    if (x->collection == S.empty) {
        short path = folder_test(x);
        x->prefixpath = path;
        // Leaving before the clearing keeps the old items when the prefix names no folder.
        if (!path) return;
        jpoplist_clearitems(x);
        set_itemcount(x, 0);
        long count = jpoplist_iterate(x, path, x->prefix->s_name, 0);
        send_reply(x, count);
    } else {
        jpoplist_populatefromcollection(x);
    }
}

t_kel_err autopopulate_set(t_jpoplist* x, void*, long ac, t_atom* av) {
    char v = (ac && av && atom_getlong(av) != 0) ? 1 : 0;
    char was = x->autopopulate;
    x->autopopulate = v;
    // Only the change from off to on fills; setting it on again does nothing.
    if (v && !was) jpoplist_dopopulate(x);
    return 0;
}

t_kel_err prefix_mode_set(t_jpoplist* x, void*, long ac, t_atom* av) {
    // Values are held to 0 to 2, so 5 becomes 2 and -1 becomes 0; no value at all keeps the old
    // mode.
    if (ac && av) x->prefix_mode = std::min<t_atom_long>(std::max<t_atom_long>(atom_getlong(av), 0), 2);
    return 0;
}

t_kel_err prefix_attr_set(t_jpoplist* x, void*, long ac, t_atom* av) {
    t_symbol* s = (ac && av && atom_gettype(av) == A_SYM) ? atom_getsym(av) : S.empty;
    if (s == S.empty) {
        x->prefix = S.empty;
        x->prefixpath = 0;
        return 0;
    }
    char name[MAX_PATH_CHARS];
    // The search takes a writable name, so it works on a copy and not on the shared text of the
    // symbol.
    std::snprintf(name, sizeof name, "%s", s->s_name);
    short vol = 0;
    t_fourcc fold = KEL_FOURCC_FOLDER, got = 0;
    char full[MAX_PATH_CHARS];
    if (locatefile_extended(name, &vol, &got, &fold, 1) == 0 && path_topathname(vol, name, full) == 0)
        x->prefix = gensym(full);
    else
        x->prefix = s;
    // If the search found nothing, the prefix is the symbol as given, and the folder test in here
    // decides whether it can be used.
    prefix_changed(x);
    return 0;
}

t_kel_err collection_get(t_jpoplist* x, void*, long* ac, t_atom** av) {
    char alloc;
    if (atom_alloc(ac, av, &alloc) != 0) return -4;
    atom_setsym(*av, x->collection ? x->collection : S.empty);
    return 0;
}

t_kel_err collection_set(t_jpoplist* x, void*, long ac, t_atom* av) {
    long size = 0;
    char* text = nullptr;
    // The atoms are turned into one text, so a name of several words can arrive as separate atoms.
    // The buffer is allocated by this call and freed at the end.
    if (ac > 0 && av) atom_gettext(ac, av, &size, &text, 2);
    if (text && *text && jpoplist_findcollection(text, nullptr)) {
        x->collection = gensym(text);
        // Only a prefix that names a folder gives way to the collection; other prefix text stays.
        if (x->prefixpath) {
            x->prefix = S.empty;
            x->prefixpath = 0;
        }
        refill_if_auto(x);
    } else {
        // No name or an unknown one clears the collection without refilling, so the items remain.
        x->collection = S.empty;
    }
    if (text) sysmem_freeptr(text);
    return 0;
}

t_kel_err types_get(t_jpoplist* x, void*, long* ac, t_atom** av) {
    if (x->typecount == 0) {
        *ac = 0;
        return 0;
    }
    char alloc;
    if (atom_alloc_array(x->typecount, ac, av, &alloc) != 0) return -4;
    for (long i = 0; i < x->typecount; ++i) {
        t_fourcc t = x->types[i];
        // The padding from code_of is kept, so "wav" reads back as four characters, the last a
        // space.
        char s[5] = {char(t >> 24), char(t >> 16), char(t >> 8), char(t), 0};
        atom_setsym(*av + i, gensym(s));
    }
    *ac = x->typecount;
    return 0;
}

t_kel_err types_set(t_jpoplist* x, void*, long ac, t_atom* av) {
    // The new list replaces the old one, and an empty one lifts the filter.
    x->typecount = 0;
    for (long i = 0; i < ac && i < POPLIST_MAXTYPES; ++i)
        if (atom_gettype(av + i) == A_SYM) x->types[x->typecount++] = code_of(atom_getsym(av + i)->s_name);
    refill_if_auto(x);
    return 0;
}

t_kel_err depth_set(t_jpoplist* x, void*, long ac, t_atom* av) {
    // A negative or missing depth becomes 0.
    x->depth = std::max<t_atom_long>(0, ac && av ? atom_getlong(av) : 0);
    refill_if_auto(x);
    return 0;
}

t_kel_err showdotfiles_set(t_jpoplist* x, void*, long ac, t_atom* av) {
    x->showdotfiles = (ac && av && atom_getlong(av) != 0) ? 1 : 0;
    refill_if_auto(x);
    return 0;
}

void populate_setup(t_class* c) {
    class_addmethod(c, (method)jpoplist_prefix_set, "prefix_set", A_GIMME, 0);
    class_addmethod(c, (method)jpoplist_prefix_autopopulate, "prefix_autopopulate", A_GIMME, 0);
    class_addmethod(c, (method)jpoplist_populate, "populate", 0);
    class_addmethod(c, (method)jpoplist_add_types, "add_types", A_GIMME, 0);
}

} // namespace poplist
