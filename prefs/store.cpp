// The preferences store: preferences are attributes of the class "kel"; the saved ones
// are written to "kelpreferences.kelpref" after each change (one write per burst, from
// the low-priority queue) and at shut-down, and read back at late start-up.
#include "prefs/kel_prefs.h"
#include "prefs/kel_prefs_hooks.h"
#include "prefs/prefs_impl.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

#include "data/dictionary.h"
#include "data/json.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_dictfile.h"
#include "sched/kel_qelem.h"
#include "prefs/kel_translation.h"
#include "kernel/attr_internal.h"
#include "kernel/kel_filewrite.h"

namespace {

// The name is relative to the folder that preferences_path gives. Start-up reads it and
// preferences_savenow writes it, so both must go through this one constant.
const char* const kPrefsFile = "kelpreferences.kelpref";
// Keys that preferences_restore passes over when it meets them in a file. No attribute is made for
// them, so the next write leaves them out. Their presence also makes file_holds_current count one
// key too many, which brings that write about even in a run that changed nothing.
const char* const kObsolete[] = {"fallback_fontname", "objectpalette_bgcolor", "setmixerasyncmode",
                                 "politeautocompletion"};

// Null until set_preferences_class is called; preferences_class then looks elsewhere for the
// class.
t_class* s_class = nullptr;
t_dictionary* s_filedict = nullptr;      // read at start-up, kept until shut-down
// Borrowed: it lies inside s_filedict and is freed with it, so the two pointers are set and
// cleared together.
t_dictionary* s_subdict = nullptr;       // its "preferences" part
// Once true, s_subdict no longer tells what the file holds, and file_holds_current answers false
// until the dictionaries are freed.
bool s_written = false;                  // the run wrote the file since it was read
// Called in the order they were added, with 1 after the preferences are loaded and 2 at each save.
// A function added twice is called twice.
std::vector<t_preference_client> s_clients;
t_class* s_watcher_class = nullptr;

// The object header has to come first, because object_alloc returns this record as an object and
// the code casts between the two.
struct Watcher {
    t_object ob;
    t_qelem* q;
    // Borrowed, and possibly gone before the watcher is, so watcher_free asks object_valid before
    // it detaches.
    t_object* watched;
};
// Non-null also means that start-up found a folder and an application object: preferences_shutdown
// saves only in that case.
Watcher* s_watcher = nullptr;

// The byte and change function behind each on/off option.
struct Option {
    // Belongs to the code that defined the option and is read and written in place, so it must
    // live as long as the attribute does.
    char* byte;
    // May be null; option_set then just stores the value.
    t_preference_notifier notifier;
};
// Keyed by the attribute's name, so a later entry under the same name replaces the earlier one.
// The map is made on first use and not deleted, which keeps it usable for getters that run while
// the program exits.
std::unordered_map<t_symbol*, Option>& options() {
    static auto* m = new std::unordered_map<t_symbol*, Option>;
    return *m;
}

t_symbol* sym(const char* s) { return gensym(s); }

// Compares the whole name, case included.
bool is_obsolete(t_symbol* key) {
    for (const char* o : kObsolete)
        if (!std::strcmp(key->s_name, o)) return true;
    return false;
}

// Reads the live byte, so a change the owning code makes directly is seen by the next read and the
// next save. A caller that passes a null *av gets one newly allocated atom and frees it with
// sysmem_freeptr.
t_kel_err option_get(t_object*, t_attr* a, long* ac, t_atom** av) {
    auto it = options().find(a->name);
    if (it == options().end() || !it->second.byte) return KEL_ERR_GENERIC;
    if (*ac < 1 || !*av) {
        *av = (t_atom*)sysmem_newptr(sizeof(t_atom));
        if (!*av) return KEL_ERR_OUTOFMEM;
    }
    *ac = 1;
    atom_setlong(*av, *it->second.byte);
    return KEL_ERR_NONE;
}

t_kel_err option_set(t_object*, t_attr* a, long ac, t_atom* av) {
    auto it = options().find(a->name);
    if (it == options().end() || !it->second.byte || ac < 1 || !av) return KEL_ERR_GENERIC;
    // Keeps the low eight bits: 257 is stored as 1, and 256 as 0.
    char v = (char)(atom_getlong(av) & 0xff);
    *it->second.byte = v;
    // Called after the byte is written, so a notifier that looks at the byte finds the new value.
    // It runs even when the value is the same as before.
    if (it->second.notifier) it->second.notifier(a, v);
    return KEL_ERR_NONE;
}

long attr_saved(t_object* x, t_symbol* name) { return x ? (long)object_attr_attr_getlong(x, name, sym("save")) : 0; }

// A long attribute-attribute on a class attribute, replacing one made before.
void class_attrattr_long(t_class* c, const char* name, const char* aa, long v) {
    t_atom a;
    atom_setlong(&a, v);
    // Setting the value of an existing entry, instead of adding a second one, lets a preference be
    // defined more than once. preferences_addattrattrs depends on this when it changes "invisible"
    // from 1 to 0.
    if (kel_class_attr_attr_has(c, sym(name), sym(aa))) class_attr_attr_setvalueof(c, sym(name), sym(aa), 1, &a);
    else class_attr_addattr_atoms(c, name, aa, sym("long"), 0, 1, &a);
}
void class_attrattr_sym(t_class* c, const char* name, const char* aa, t_symbol* v) {
    t_atom a;
    atom_setsym(&a, v);
    if (kel_class_attr_attr_has(c, sym(name), sym(aa))) class_attr_attr_setvalueof(c, sym(name), sym(aa), 1, &a);
    else class_attr_addattr_atoms(c, name, aa, sym("symbol"), 0, 1, &a);
}

// The category "\"Files and Folders\"" keeps its words together: quotes are not part of the name.
t_symbol* category_symbol(const char* category) {
    std::string c = category;
    // A quoted name of 17 characters has size 19 and becomes substr(1, 17). The size test matters
    // for a lone quote mark, which is both front and back: it is kept as it stands.
    if (c.size() >= 2 && c.front() == '"' && c.back() == '"') c = c.substr(1, c.size() - 2);
    return gensym_tr(c.c_str());
}

// The data argument is the attribute that changed, and its "save" value decides whether the file
// is concerned at all. Setting the queue element instead of writing here means that the code
// changing a preference does not wait for the disk.
void* watcher_notify(Watcher* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    if (msg != sym("attr_modified") || !data || !object_valid(data)) return nullptr;
    if (object_attr_getlong(data, sym("save")) != 0) qelem_set(x->q);
    return nullptr;
}
void watcher_run(Watcher*) { preferences_savenow(); }

// Does nothing when a watcher exists already or there is no application object, so it may be
// called again.
void watcher_make() {
    if (s_watcher) return;
    t_object* app = kelprefs::app_object();
    if (!app) return;
    // The class outlives the watcher: after watcher_free, a new watcher is made from the same
    // registered class.
    if (!s_watcher_class) {
        t_class* c = class_new("preferences_watcher", nullptr, nullptr, sizeof(Watcher), nullptr, 0);
        class_addmethod(c, (method)watcher_notify, "notify", A_CANT, 0);
        class_register(sym("nobox"), c);
        s_watcher_class = c;
    }
    auto* w = (Watcher*)object_alloc(s_watcher_class);
    if (!w) return;
    // The queue element is made before the watcher is attached, because watcher_notify uses it as
    // soon as a notification arrives.
    w->q = qelem_new(w, (method)watcher_run);
    w->watched = app;
    object_attach_byptr(w, app);
    s_watcher = w;
}

// The order counts: detaching first stops notifications, so none can set the queue element after
// it is freed. The element goes before the watcher, which it was given as its argument.
void watcher_free() {
    if (!s_watcher) return;
    if (s_watcher->watched && object_valid(s_watcher->watched)) object_detach_byptr(s_watcher, s_watcher->watched);
    qelem_free(s_watcher->q);
    object_free(s_watcher);
    s_watcher = nullptr;
}

// Freeing the outer dictionary frees the "preferences" part too, so that pointer is just cleared.
// s_written goes back to false because it speaks of the dictionary being dropped.
void free_file_dicts() {
    if (s_filedict) object_free(s_filedict);
    s_filedict = nullptr;
    s_subdict = nullptr;
    s_written = false;
}

t_object* app() { return kelprefs::app_object(); }

} // namespace

namespace kelprefs {
// Changes where preferences are defined, not where values are read: the getters and setters below
// still use the application object.
void set_preferences_class(t_class* c) { s_class = c; }
// The class given to set_preferences_class, the options map and the watcher's class stay as they
// are.
void reset_store_for_testing() {
    watcher_free();
    free_file_dicts();
    s_clients.clear();
}
} // namespace kelprefs

// ---------------------------------------------------------------- definitions

KEL_API t_class* preferences_class(void) {
    // The class set explicitly wins, then the class of the live application object. The look-up by
    // name lets preferences be defined before that object exists.
    if (s_class) return s_class;
    if (t_object* a = app()) return object_class(a);
    return class_findbyname(sym("nobox"), sym("kel"));
}

// Stores the bare address, so what it points to must outlive the class. An entry of the same name
// is overwritten, and the result is 0 in each case.
KEL_API long class_attr_addattr_pointer(t_class* c, const char* attrname, const char* attrattrname, void* pointer) {
    t_atom a;
    atom_setobj(&a, pointer);
    if (kel_class_attr_attr_has(c, sym(attrname), sym(attrattrname)))
        class_attr_attr_setvalueof(c, sym(attrname), sym(attrattrname), 1, &a);
    else
        class_attr_addattr_atoms(c, attrname, attrattrname, sym("pointer"), 0, 1, &a);
    return 0;
}

// A null label, category, style or pointer leaves what an earlier definition set, so a second call
// can add to the first. The attribute itself must already be on the class.
KEL_API void preferences_addattrattrs(t_class* c, const char* name, const char* label, const char* category,
                                      const char* style, char* optionpointer, t_preference_notifier notifier,
                                      long prefflags) {
    if (!c || !name) return;
    if (category) class_attrattr_sym(c, name, "category", category_symbol(category));
    if (label) class_attrattr_sym(c, name, "label", gensym_tr(label));
    if (style) class_attrattr_sym(c, name, "style", sym(style));
    if (optionpointer) class_attr_addattr_pointer(c, name, "optionpointer", optionpointer);
    if (notifier) class_attr_addattr_pointer(c, name, "notifier", (void*)notifier);
    // A preference first met in the file was made invisible by preferences_restore; the second
    // branch shows it once code defines it without the hidden flag. An attribute that was never
    // marked gets no entry.
    if (prefflags & PREFERENCE_HIDDEN) class_attrattr_long(c, name, "invisible", 1);
    else if (kel_class_attr_attr_has(c, sym(name), sym("invisible"))) class_attrattr_long(c, name, "invisible", 0);
    // This mark is what attr_saved reads: it decides whether a value is written, read back, and
    // watched for changes.
    if (!(prefflags & PREFERENCE_NOTSAVED)) class_attrattr_long(c, name, "save", 1);
}

// Makes a new attribute, so the name should not be on the class yet; preferences_define checks
// that first. A null type means "atom". Returns null for a missing class, a null or empty name, or
// a failed allocation.
KEL_API t_attr* preferences_class_define(t_class* c, const char* name, const char* type, const char* label,
                                         const char* style, const char* category, long attrflags, method getter,
                                         method setter, long prefflags) {
    if (!c || !name || !*name) return nullptr;
    t_attr* a = attribute_new(name, sym(type ? type : "atom"), attrflags, getter, setter);
    if (!a) return nullptr;
    // Has to come before preferences_addattrattrs, which finds the attribute through the class and
    // its name.
    class_addattr(c, a);
    preferences_addattrattrs(c, name, label, category, style, nullptr, nullptr, prefflags);
    return a;
}

// With a byte, the attribute is served by option_get and option_set; without one it is given no
// accessors here and keeps its value the way any plain "char" attribute does.
KEL_API t_attr* preferences_class_defineoption(t_class* c, const char* name, const char* label, const char* category,
                                               char* optionpointer, t_preference_notifier notifier, long prefflags) {
    if (!c || !name || !*name) return nullptr;
    // Entered before the attribute exists, since option_get and option_set return an error for a
    // name that is not in the map.
    if (optionpointer) options()[sym(name)] = Option{optionpointer, notifier};
    t_attr* a = attribute_new(name, sym("char"), 0, optionpointer ? (method)option_get : nullptr,
                              optionpointer ? (method)option_set : nullptr);
    if (!a) return nullptr;
    class_addattr(c, a);
    preferences_addattrattrs(c, name, label, category, "onoff", optionpointer, notifier, prefflags);
    return a;
}

// An attribute that exists already, for instance one made from the file, is kept and given the new
// accessors; type and attrflags are used only for a new one.
KEL_API t_attr* preferences_define(const char* name, const char* type, const char* label, const char* style,
                                   const char* category, long attrflags, method getter, method setter, long prefflags) {
    t_class* c = preferences_class();
    if (!c || !name || !*name) return nullptr;
    t_attr* a = class_attr_get(c, sym(name));
    if (!a) return preferences_class_define(c, name, type, label, style, category, attrflags, getter, setter, prefflags);
    preferences_addattrattrs(c, name, label, category, style, nullptr, nullptr, prefflags);
    t_object* x = app();
    if (setter) {
        // The value kept so far (from the file, or an earlier definition) goes to the new setter.
        long ac = 0;
        t_atom* av = nullptr;
        // Read through the old getter, which is why the accessors are exchanged afterwards: the
        // new getter would not know the value from the file. The null av asks the getter to
        // allocate, and the atoms are freed below.
        if (x && a->get && ((t_attr_getter)a->get)(x, a, &ac, &av) == KEL_ERR_NONE && ac > 0)
            ((t_attr_setter)setter)(x, a, ac, av);
        if (av) sysmem_freeptr(av);
        object_method(a, sym("setmethod"), sym("set"), setter);
    }
    if (getter) object_method(a, sym("setmethod"), sym("get"), getter);
    return a;
}

KEL_API t_attr* preferences_defineoption(const char* name, const char* label, const char* category, char* optionpointer,
                                         t_preference_notifier notifier, long prefflags) {
    t_class* c = preferences_class();
    if (!c || !name || !*name) return nullptr;
    t_attr* a = class_attr_get(c, sym(name));
    if (!a) return preferences_class_defineoption(c, name, label, category, optionpointer, notifier, prefflags);
    preferences_addattrattrs(c, name, label, category, "onoff", optionpointer, notifier, prefflags);
    // Once option_get serves the attribute the move has been made, so defining the option again
    // touches neither the byte nor its entry in the map.
    if (optionpointer && a->get != (method)option_get) {
        // Defined after the file was read: the stored value goes into the byte, and the
        // byte holds the value from now on, so the person's choice takes effect at once.
        long ac = 0;
        t_atom* av = nullptr;
        t_object* x = app();
        // Written directly, not through option_set, so the notifier is not called for this first
        // value.
        if (x && a->get && ((t_attr_getter)a->get)(x, a, &ac, &av) == KEL_ERR_NONE && ac > 0)
            *optionpointer = (char)(atom_getlong(av) & 0xff);
        if (av) sysmem_freeptr(av);
        // The map entry goes in before the accessors are exchanged, because they look it up on
        // each call.
        options()[sym(name)] = Option{optionpointer, notifier};
        object_method(a, sym("setmethod"), sym("get"), (method)option_get);
        object_method(a, sym("setmethod"), sym("set"), (method)option_set);
    }
    return a;
}

// ---------------------------------------------------------------- values

KEL_API t_symbol* preferences_getsym(const char* name) {
    t_object* x = app();
    return x && name && object_attr_get(x, sym(name)) ? object_attr_getsym(x, sym(name)) : nullptr;
}
// A stored 0 and a name without an attribute both give 0. A caller that must tell them apart can
// use preferences_getatoms, which returns an error for the second.
KEL_API t_atom_long preferences_getlong(const char* name) {
    t_object* x = app();
    return x && name && object_attr_get(x, sym(name)) ? object_attr_getlong(x, sym(name)) : 0;
}
// The attribute is read as a double and narrowed, so a value such as 0.1 comes back as the nearest
// float.
KEL_API float preferences_getfloat(const char* name) {
    t_object* x = app();
    return x && name && object_attr_get(x, sym(name)) ? (float)object_attr_getfloat(x, sym(name)) : 0.f;
}
KEL_API char preferences_getchar(const char* name) {
    t_object* x = app();
    return x && name && object_attr_get(x, sym(name)) ? object_attr_getchar(x, sym(name)) : 0;
}
// The name must have an attribute already: an unknown one gives KEL_ERR_GENERIC and creates
// nothing.
KEL_API t_kel_err preferences_setsym(const char* name, t_symbol* value) {
    t_object* x = app();
    if (!x || !name || !object_attr_get(x, sym(name))) return KEL_ERR_GENERIC;
    return object_attr_setsym(x, sym(name), value);
}
KEL_API t_kel_err preferences_setlong(const char* name, t_atom_long value) {
    t_object* x = app();
    if (!x || !name || !object_attr_get(x, sym(name))) return KEL_ERR_GENERIC;
    return object_attr_setlong(x, sym(name), value);
}
KEL_API t_kel_err preferences_setchar(const char* name, char value) {
    t_object* x = app();
    if (!x || !name || !object_attr_get(x, sym(name))) return KEL_ERR_GENERIC;
    return object_attr_setchar(x, sym(name), value);
}
// With *av null on entry the atoms are allocated, and the caller frees them with sysmem_freeptr.
KEL_API t_kel_err preferences_getatoms(const char* name, long* ac, t_atom** av) {
    t_object* x = app();
    if (!x || !name || !object_attr_get(x, sym(name))) return KEL_ERR_GENERIC;
    return object_attr_getvalueof(x, sym(name), ac, av);
}
KEL_API t_kel_err preferences_setatoms(const char* name, long ac, t_atom* av) {
    t_object* x = app();
    if (!x || !name || !object_attr_get(x, sym(name))) return KEL_ERR_GENERIC;
    return object_attr_setvalueof(x, sym(name), ac, av);
}

// Looks in the dictionary read at start-up, not at the attributes, so it gives the file's value
// even after a change, and also for keys without an attribute. Of a list such as 1 2 3 it gives
// the 1. Returns -1 before start-up, after shut-down and for a missing or empty key.
KEL_API long preferences_getatomforkey(const char* key, t_atom* atom) {
    if (!s_subdict || !key || !atom) return -1;
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms(s_subdict, sym(key), &ac, &av) != KEL_ERR_NONE || ac < 1) return -1;
    *atom = av[0];
    return 0;
}

// ---------------------------------------------------------------- files

KEL_API t_kel_err preferences_readdictionary(const char* filename, t_dictionary** d) {
    // When the folder cannot be had, its error is returned and *d is left untouched.
    short path = 0;
    long err = preferences_path(nullptr, 1, &path);
    if (err) return (t_kel_err)err;
    return dictionary_read(filename, path, d);
}

KEL_API t_kel_err preferences_writedictionary(t_dictionary* d, const char* filename) {
    short path = 0;
    long err = preferences_path(nullptr, 1, &path);
    if (err) return (t_kel_err)err;
    return dictionary_write(d, filename, path);
}

// A client added after start-up misses the call with 1 and gets just the later ones with 2.
KEL_API void preferences_addclient(t_preference_client fn) {
    if (fn) s_clients.push_back(fn);
}

// Returns 0 when the values were taken from the file and -1 otherwise, with both results null;
// preferences_startup then sets the defaults. A caller that asks for filedict owns it and frees
// it. subdict lies inside filedict, so ask for it only together with that.
KEL_API long preferences_restore(t_object* x, const char* filename, t_symbol* key, short path, t_dictionary** filedict,
                                 t_dictionary** subdict) {
    if (filedict) *filedict = nullptr;
    if (subdict) *subdict = nullptr;
    if (!x || !filename || !key) return -1;
    char full[MAX_PATH_CHARS] = "";
    struct stat st;
    // A missing file is the normal first run, so it is told apart here from an unreadable one,
    // which is set aside with a reason.
    bool exists = path_toabsolutesystempath(path, filename, full) == 0 && ::stat(full, &st) == 0;
    if (!exists) return -1;
    t_dictionary* d = nullptr;
    if (dictionary_read(filename, path, &d) != KEL_ERR_NONE || !d) {
        if (d) object_free(d);
        kelprefs::set_aside_unreadable(path, filename, "not a readable JSON file");
        return -1;
    }
    t_object* sub = nullptr;
    if (dictionary_getdictionary(d, key, &sub) != KEL_ERR_NONE || !sub) {
        // Frees the inner part as well, if there is one, as it belongs to d.
        object_free(d);
        std::string why = std::string("no \"") + key->s_name + "\" object";
        kelprefs::set_aside_unreadable(path, filename, why.c_str());
        return -1;
    }
    auto* sd = (t_dictionary*)sub;
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(sd, &n, &keys);
    t_class* app_class = preferences_class();
    for (long i = 0; i < n; ++i) {
        t_symbol* k = keys[i];
        if (!k || !*k->s_name || is_obsolete(k)) continue;
        if (!object_attr_get(x, k)) {
            // Nothing defines it (yet): kept as a hidden, saved attribute and written back.
            t_attr* a = attribute_new(k->s_name, sym("atom"), 0, nullptr, nullptr);
            if (!a) continue;
            // On the preferences class the attribute is added to the class, where a later
            // preferences_define finds it by name and hands its value on. For another kind of
            // object it goes on that one object and leaves the class alone.
            if (object_class(x) == app_class) {
                class_addattr(app_class, a);
                class_attrattr_long(app_class, k->s_name, "save", 1);
                class_attrattr_long(app_class, k->s_name, "invisible", 1);
            } else {
                object_addattr(x, a);
                object_attr_addattr_parse(x, k->s_name, "save", sym("long"), 0, "1");
                object_attr_addattr_parse(x, k->s_name, "invisible", sym("long"), 0, "1");
            }
        }
        // What is never saved is never read back either: a file cannot start a plug-in scan.
        if (!attr_saved(x, k)) continue;
        dictionary_getattribute(sd, k, k, x);
    }
    if (keys) sysmem_freeptr(keys);
    if (filedict) *filedict = d;
    else object_free(d);
    if (subdict) *subdict = sd;
    return 0;
}

namespace {
// Strict on purpose: a long 1 and a float 1.0 differ, symbols are compared by address, and objects
// are equal only when they are the same object. An unneeded write is the worst that a false answer
// causes.
bool equal_atoms(long ac, t_atom* av, long bc, t_atom* bv) {
    if (ac != bc) return false;
    for (long i = 0; i < ac; ++i) {
        if (atom_gettype(av + i) != atom_gettype(bv + i)) return false;
        switch (atom_gettype(av + i)) {
        case A_LONG: if (atom_getlong(av + i) != atom_getlong(bv + i)) return false; break;
        case A_FLOAT: if (atom_getfloat(av + i) != atom_getfloat(bv + i)) return false; break;
        case A_SYM: if (atom_getsym(av + i) != atom_getsym(bv + i)) return false; break;
        default: if (atom_getobj(av + i) != atom_getobj(bv + i)) return false;
        }
    }
    return true;
}
} // namespace

// Flag 1 takes in attributes not marked "save"; flag 2 leaves out values equal to the class's
// default. So 0 gives each saved value and 3 gives each value that differs from its default. On
// success the caller owns the handle and frees it with sysmem_freehandle.
KEL_API long preferences_savetohandle(t_object* x, t_symbol* key, t_handle* handle, long flags) {
    if (handle) *handle = nullptr;
    if (!x || !key || !handle) return -1;
    t_dictionary* d = dictionary_new();
    t_dictionary* sub = dictionary_new();
    t_dictionary* proto = dictionary_prototypefromclass(object_class(x));
    long n = 0;
    t_symbol** names = nullptr;
    object_attr_getnames(x, &n, &names);
    // Sorted, so that files compare and diff well; the order carries no meaning.
    std::vector<t_symbol*> order(names, names + n);
    // Byte order, independent of the locale: "Zoom" sorts before "accent".
    std::sort(order.begin(), order.end(), [](t_symbol* a, t_symbol* b) { return std::strcmp(a->s_name, b->s_name) < 0; });
    if (names) sysmem_freeptr(names);
    for (t_symbol* name : order) {
        if (!(flags & 1) && !attr_saved(x, name)) continue;
        if (flags & 2) {
            long pc = 0, vc = 0;
            t_atom *pv = nullptr, *vv = nullptr;
            // An attribute that has no default in the prototype counts as different and is
            // written. The vv atoms were allocated for this call and are freed; pv points into the
            // prototype.
            bool same = proto && dictionary_getatoms(proto, name, &pc, &pv) == KEL_ERR_NONE &&
                        object_attr_getvalueof(x, name, &vc, &vv) == KEL_ERR_NONE && equal_atoms(pc, pv, vc, vv);
            if (vv) sysmem_freeptr(vv);
            if (same) continue;
        }
        dictionary_appendattribute(sub, name, name, x);
    }
    // From here d owns sub, so the single object_free(d) at the end frees both.
    dictionary_appenddictionary(d, key, (t_object*)sub);
    t_jsonwriter* w = jsonwriter_new();
    long err = -1;
    if (w && jsonwriter_writedictionary(w, d) == KEL_ERR_NONE && jsonwriter_getoutput(w, handle) == KEL_ERR_NONE &&
        *handle) {
        // The writer gives up the text before it is freed itself, because the caller goes on using
        // the handle.
        jsonwriter_detachoutput(w, 1);
        err = 0;
    }
    if (w) object_free((t_object*)w);
    object_free(d);
    return err;
}

// Returns -1 when the text could not be made, else the result of the write. Just a failed write is
// reported with error().
KEL_API long preferences_savefile(t_object* x, t_symbol* key, const char* filename, short path, long flags) {
    t_handle h = nullptr;
    if (preferences_savetohandle(x, key, &h, flags) != 0 || !h) return -1;
    long err = kelprefs::write_file_atomic(path, filename, *h, (long)std::strlen(*h));
    sysmem_freehandle(h);
    if (err) error("error writing %s: %s", filename, kel_errorwords(err));
    return err;
}

namespace {
// Whether the file as read at start-up, unwritten since, holds each saved preference's value
// now and nothing else: writing it would only write what it says (a run that changed
// nothing formats no file). Any doubt (another kind of value, a key more or less) writes.
bool file_holds_current(t_object* x) {
    // The count of 1 means that "preferences" is the file's sole top-level key; with anything
    // beside it the file is written afresh.
    if (!s_subdict || !s_filedict || s_written || dictionary_getentrycount(s_filedict) != 1) return false;
    long n = 0;
    t_symbol** names = nullptr;
    object_attr_getnames(x, &n, &names);
    long saved = 0;
    bool same = true;
    for (long i = 0; i < n && same; ++i) {
        if (!attr_saved(x, names[i])) continue;
        ++saved;
        long fc = 0, vc = 0;
        t_atom *fv = nullptr, *vv = nullptr;
        same = dictionary_getatoms(s_subdict, names[i], &fc, &fv) == KEL_ERR_NONE &&
               object_attr_getvalueof(x, names[i], &vc, &vv) == KEL_ERR_NONE && equal_atoms(fc, fv, vc, vv);
        if (vv) sysmem_freeptr(vv);
    }
    if (names) sysmem_freeptr(names);
    // Each saved attribute was found with an equal value, so equal counts prove that the file has
    // no further key: 40 matches against 41 keys still means a write.
    return same && saved == long(dictionary_getentrycount(s_subdict));
}
} // namespace

// The clients are called whether or not the store's own file needed writing, but not when the
// folder or the application object is missing.
KEL_API void preferences_savenow(void) {
    short path = 0;
    if (preferences_path(nullptr, 1, &path) != 0) return;
    t_object* x = app();
    if (!x) return;
    if (!file_holds_current(x)) {
        preferences_savefile(x, sym("preferences"), kPrefsFile, path, 0);
        s_written = true;
    }
    for (t_preference_client fn : s_clients) fn(2, path);
}

// ---------------------------------------------------------------- fonts

KEL_API t_symbol* preferences_getdefaultfontname(void) { return sym("Arial"); }
KEL_API double preferences_getdefaultfontsize(void) { return 12.0; }
KEL_API t_symbol* preferences_getsystemfontname(void) { return sym("Lato Regular"); }
// Tests for exactly 1, so any other value counts as not set.
KEL_API t_symbol* preferences_getsystemfontname_style(long bold, long italic) {
    if (bold == 1 && italic == 1) return sym("Lato Heavy Italic");
    if (bold == 1) return sym("Lato Heavy");
    if (italic == 1) return sym("Lato Italic");
    return sym("Lato Regular");
}

// ---------------------------------------------------------------- life cycle

KEL_API void preferences_defaults(void) {
    t_object* x = app();
    if (!x) return;
    // Sets a default just where the attribute is defined; a name that no attribute has is passed
    // over without an error.
    auto set = [x](const char* name, auto&& fn) {
        if (object_attr_get(x, sym(name))) fn(sym(name));
    };
    set("default_fontname", [x](t_symbol* n) { object_attr_setsym(x, n, preferences_getdefaultfontname()); });
    set("default_fontsize", [x](t_symbol* n) { object_attr_setfloat(x, n, 12.0); });
    set("system_fontname", [x](t_symbol* n) { object_attr_setsym(x, n, sym("Lato Regular")); });
    set("export_dpi", [x](t_symbol* n) { object_attr_setlong(x, n, 72); });
    set("twobytesourcemode", [x](t_symbol* n) { object_attr_setsym(x, n, sym("Autodetect")); });
    set("wiggletime", [x](t_symbol* n) { object_attr_setlong(x, n, 350); });
    set("wheelzoomfactor", [x](t_symbol* n) { object_attr_setfloat(x, n, 75); });
    set("autocompletionspace", [x](t_symbol* n) { object_attr_setlong(x, n, 1); });
    set("vstscanmode", [x](t_symbol* n) { object_attr_setlong(x, n, 0); });
    // No platform video framework here, so never "avf": the first engine of the list.
    set("videoengine", [x](t_symbol* n) { object_attr_setsym(x, n, sym("qt")); });
    set("glengine", [x](t_symbol* n) { object_attr_setsym(x, n, sym("gl2")); });
    set("defaultglcontext", [x](t_symbol* n) { object_attr_setsym(x, n, sym("")); });
}

// Leaves early without a folder or an application object. No watcher is made then, which is how
// preferences_shutdown knows not to save.
KEL_API void preferences_startup(void) {
    short path = 0;
    if (preferences_path(nullptr, 1, &path) != 0) return;
    t_object* x = app();
    if (!x) return;
    // Drops what an earlier start-up kept; the restore below overwrites both pointers.
    free_file_dicts();
    if (preferences_restore(x, kPrefsFile, sym("preferences"), path, &s_filedict, &s_subdict) != 0)
        preferences_defaults();
    translation_preferencesloaded(1);
    for (t_preference_client fn : s_clients) fn(1, path);
    // Made last, so that on a first start-up the values set by the restore, the defaults and the
    // clients do not queue a write.
    watcher_make();
}

KEL_API void preferences_checkvideoengineqt(void) {}

KEL_API void preferences_shutdown(void) {
    // Noted first, because watcher_free clears s_watcher.
    bool had_watcher = s_watcher != nullptr;
    watcher_free();
    // With no preferences folder at start-up nothing was read, and nothing is written.
    if (had_watcher) preferences_savenow();
    simpleprefs_flush();
    // Comes after the save, since file_holds_current compares the attributes with these
    // dictionaries.
    free_file_dicts();
}

// One zeroed table for the whole program: a hook that nobody filled in is null, so callers test it
// before the call.
KEL_API t_prefs_hooks* prefs_hooks(void) {
    static t_prefs_hooks hooks{};
    return &hooks;
}
