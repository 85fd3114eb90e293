// The "bpatcher" box: a whole patcher shown inside a box of another. The inner patcher
// comes from a patcher file found by name along the search path (loaded with the box's
// arguments, as an abstraction is) or is embedded: kept in the box's own dictionary in
// the parent document. While one is installed the box's object is that patcher, so the
// box's inlets and outlets are its inlet and outlet boxes.
#include "patcher/kel_boxview.h"
#include "patcher/kel_controller.h"
#include "patcher/kel_fileload.h"
#include "patcher/kel_workspace.h"
#include "patcher/patcher_impl.h"

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_toolfile.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_obex.h"
#include "kernel/kel_post.h"
#include "patcher/kel_jdrag.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

using namespace kelpatch;

namespace {

// Sizes the args array and is also the limit given to the args attribute, so the two cannot drift
// apart.
constexpr long kMaxArgs = 256;
// Files of these two types are loaded as found; for another type jbpatcher_doreplace first looks
// for a .kelpat file of the same name beside it.
constexpr t_fourcc kJson = KEL_FOURCC('J', 'S', 'O', 'N');
constexpr t_fourcc kDevice = KEL_FOURCC('b', 'k', 'l', 'd');

// The box part comes first, so a pointer to the whole is also a t_jbox pointer, as the
// contained-view methods and the casts rely on. Two patchers must be kept apart: b.patcher is the
// parent the box sits in, patcher is the one shown inside.
struct _jbpatcher {
    t_jbox b;
    t_symbol* name;
    // Goes together with haspatcher and b.object: with a patcher installed, haspatcher is 1 and
    // b.object is this patcher; otherwise this is null, haspatcher is 0 and b.object is the box
    // itself. jbpatcher_setpatcher and drop_installed keep the three in step.
    t_object* patcher;
    long argc;
    t_atom args[kMaxArgs];
    // What #BP pointed at before this embedded box took its place; jbpatcher_pop or jbpatcher_free
    // puts it back, so nested boxes unwind like a stack.
    t_object* savedbp;
    // 0 while the box is being made. Until it is 1, attribute changes are stored but load nothing,
    // and notifications are dropped.
    long ready;
    t_jrgba bgcolor;
    short loadedasfile;
    short path;
    char embed;
    char haspatcher;
    t_fourcc filetype;
    // The patcher of the loaded file when jbpatcher_extract took a nested one out of it to show;
    // null otherwise.
    t_object* extracted;
    char extract;
};
using t_jbpatcher = _jbpatcher;

// Made at its first naming, on any thread; read for any object's class.
std::atomic<t_class*> s_class{nullptr};

t_symbol* sym(const char* s) { return gensym(s); }
t_symbol* none() {
    static t_symbol* const s = gensym("<none>");
    return s;
}
bool named(t_symbol* s) { return s && s != names().empty && s != none(); }
bool is_bpatcher(t_object* o) {
    t_class* c = s_class.load();
    // Before the class has been made nothing counts as a bpatcher.
    return o && c && object_class(o) == c;
}

std::string without_suffix(const std::string& name) {
    // Cuts at the last dot, so a.b.kelpat gives a.b. A name whose sole dot comes first is kept
    // whole, since cutting it would leave nothing.
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Whether the file (name, path) is the parent's own or one of its holders', or is being loaded.
bool holds_itself(t_jbpatcher* x, const char* name, short path) {
    // A patcher still being read may not yet carry its file name, so the files in progress are
    // asked before the chain of parents. For the parents the suffix is ignored: a.pat and a.kelpat
    // in one folder count as the same patcher. Loading either inside the other would go on without
    // end.
    if (ReadingFile::contains(name, path)) return true;
    t_jpatcher* p = x->b.patcher;
    for (int depth = 0; p && depth <= JPATCHER_MAX_DEPTH; depth++, p = jpatcher_getparentpatcher(p))
        if (p->path == path && p->filename && (std::string(p->filename->s_name) == name ||
                                               without_suffix(p->filename->s_name) == without_suffix(name)))
            return true;
    return false;
}

void free_cords_at(t_jbox* b) {
    if (!b->patcher) return;
    // The cords are collected in a list of their own first, because freeing one changes the
    // parent's cords while they would be walked.
    std::vector<t_jpatchline*> doomed = cords_at(b->patcher, b);
    for (t_jpatchline* l : doomed) object_free(l);
}

void free_patcher(t_object* o) {
    if (!o) return;
    // The link to the box is cut first, so the patcher being freed cannot reach back into a box
    // that has moved on.
    if (jpatcher_is_patcher(o)) ((t_jpatcher*)o)->box = nullptr;
    object_free(o);
}

// The old patcher goes: its contained views first, then the cords that use its ports.
void drop_installed(t_jbpatcher* x, t_object* keep) {
    t_jbox* b = &x->b;
    jboxview_freeallpatcherviews(b);
    if (b->patcher) jpatcher_boxnotify(b->patcher, b, ps_freecontainedview);
    free_cords_at(b);
    t_object* old = x->extracted ? x->extracted : x->patcher;
    if (x->extracted && x->patcher) ((t_jpatcher*)x->patcher)->box = nullptr;
    x->extracted = nullptr;
    x->patcher = nullptr;
    x->haspatcher = 0;
    // Done before anything is freed, so b.object does not point at a freed patcher.
    b->object = (t_object*)x;
    if (old != keep) free_patcher(old);
}

// The first embedded bpatcher inside the loaded patcher gives its patcher (and its size) to this box.
t_object* jbpatcher_extract(t_jbpatcher* x, t_object* loaded) {
    t_jpatcher* lp = (t_jpatcher*)loaded;
    for (t_jbox* ib = jpatcher_get_firstobject(lp); ib; ib = jbox_get_nextobject(ib)) {
        if (!is_bpatcher((t_object*)ib)) continue;
        auto* inner = (t_jbpatcher*)ib;
        // A nested bpatcher that shows a file, or shows nothing, is passed over; if no other fits,
        // the loaded patcher itself is used.
        if (!inner->embed || !inner->haspatcher) continue;
        // Starts from this box's own rectangle, so it keeps its place and takes over just the
        // width and height.
        t_rect r = x->b.patching_rect;
        r.width = ib->patching_rect.width, r.height = ib->patching_rect.height;
        jbox_set_rect_for_sym(&x->b, ps_patching_rect, &r);
        if (ib->presentation) {
            t_rect pr{0, 0, 0, 0};
            jbox_get_rect_for_sym(&x->b, ps_presentation_rect, &pr);
            pr.width = ib->presentation_rect.width, pr.height = ib->presentation_rect.height;
            jbox_set_rect_for_sym(&x->b, ps_presentation_rect, &pr);
        }
        // The found box lets go of its patcher entirely, so freeing the outer file later
        // cannot free the patcher this box now shows.
        t_object* taken = inner->patcher;
        jboxview_freeallpatcherviews(ib);
        free_cords_at(ib);
        inner->patcher = nullptr;
        inner->haspatcher = 0;
        ib->object = (t_object*)inner;
        jbox_io(ib);
        ((t_jpatcher*)taken)->box = nullptr;
        x->extracted = loaded;
        return taken;
    }
    return loaded;
}

// The one way in which the inner patcher changes: loading, dictionaries, the pop message and the
// setpatcher message end here. A null patcher empties the box. Nothing happens if the patcher is
// already the installed one, or if an already empty box is to be emptied again.
void jbpatcher_setpatcher(t_jbpatcher* x, t_object* o) {
    t_jbox* b = &x->b;
    if (o && o == x->patcher) return;
    if (!o && !x->haspatcher && b->bogus) return;
    // The cords at the box, kept across the change (an empty box keeps them on placeholder ports).
    long nlines = 0;
    t_atom* lines = nullptr;
    // Collected after the early returns above, because the bag is freed by restore, which both
    // ways out below call.
    if (b->patcher && !cords_at(b->patcher, b).empty()) jpatcher_baglines(b->patcher, b, &nlines, &lines);
    auto restore = [&] {
        if (!lines) return;
        // Cords that are still at the box go first; otherwise the ones put back from the bag would
        // stand beside them.
        free_cords_at(b);
        jpatcher_restorelines(b->patcher, nlines, lines);
        for (long i = 0; i < nlines; i++) object_free(lines[i].a_w.w_obj);
        sysmem_freeptr(lines);
    };
    if (o && jpatcher_is_patcher(o)) {
        if (x->haspatcher) drop_installed(x, o);
        else free_cords_at(b);
        // Done before the patcher is installed, since it may put a nested patcher in place of the
        // loaded one and change the box's size.
        if (x->extract) o = jbpatcher_extract(x, o);
        t_jpatcher* p = (t_jpatcher*)o;
        x->patcher = o;
        b->object = o;
        b->bogus = 0;
        x->haspatcher = 1;
        jpatcher_imbed(p, b);
        if (x->embed) p->name = sym("bpatcher");
        // The ports depend on the box's object, so this comes after b.object is set and before
        // cords are updated or restored.
        jbox_io(b);
        if (b->patcher) {
            jpatcher_update_lines_for_box(b->patcher, b);
            jpatcher_boxnotify(b->patcher, b, ps_inletoutlet);
            jpatcher_boxnotify(b->patcher, b, ps_rebuildcontainedview);
        }
        if (x->embed) {
            x->loadedasfile = 0;
        } else {
            // Contents from a file are marked as such and the patcher gets its class; embedded
            // contents get neither, as they are saved with the parent.
            x->loadedasfile = 1;
            jpatcher_setclass(p);
        }
        // An embedded patcher gets the name but path 0, because it belongs to no folder.
        if (named(x->name)) jpatcher_filename(p, x->name->s_name, x->embed ? 0 : x->path);
        restore();
        jbox_redraw(b);
        return;
    }
    if (x->haspatcher) drop_installed(x, nullptr);
    b->object = (t_object*)x;
    // Marks an empty box. The cords go back onto its placeholder ports, so a file that cannot be
    // found does not cost the user the connections.
    b->bogus = 1;
    x->haspatcher = 0;
    jbox_io(b);
    restore();
    if (b->patcher) jpatcher_boxnotify(b->patcher, b, ps_inletoutlet);
    if (o) {
        object_error((t_object*)x, "what was loaded is not a patcher!");
        // An object of another kind is freed here, so the caller must not use it after handing it
        // in.
        object_free(o);
    }
    jbox_redraw(b);
}

// The box's arguments as the loaded patcher sees them: a serial number first, padded to ten.
std::vector<t_atom> padded_args(t_jbpatcher* x) {
    long n = x->argc;
    // A single atom of type A_NOTHING stands for an empty list and must not be passed on as an
    // argument.
    if (n == 1 && x->args[0].a_type == A_NOTHING) n = 0;
    long outc = 0;
    t_atom* outv = nullptr;
    argpad(n, x->args, &outc, &outv);
    // Copied into a vector so that the array from argpad can be freed at once and callers have
    // nothing to release.
    std::vector<t_atom> v(outv, outv + outc);
    if (outv) sysmem_freeptr(outv);
    return v;
}

t_object* jbpatcher_load(t_jbpatcher* x, const char* name, short path, t_fourcc type) {
    static std::unordered_set<std::string> tagged;
    if (tagged.insert(without_suffix(name)).second) {
        // The file database would tag the file as a bpatcher here; it keeps no tags.
    }
    std::vector<t_atom> args = padded_args(x);
    // A local, so that pound_P stands for the parent patcher while the load at the end of the
    // function runs.
    Binding bindP(names().pound_P, x->b.patcher);
    (void)type;
    return load_patcher_inside(name, path, (long)args.size(), args.data());
}

void jbpatcher_fromdictionary(t_jbpatcher* x, t_dictionary* d) {
    Binding bindP(names().pound_P, x->b.patcher);
    t_object* made = nullptr;
    // At the limit nothing is made, and the null patcher passed on at the end leaves an empty box
    // instead of nesting further.
    if (load_depth() >= JPATCHER_MAX_DEPTH) {
        object_error((t_object*)x, "bpatcher: patchers nested deeper than %d levels are not loaded", (int)JPATCHER_MAX_DEPTH);
    } else if (d) {
        // Takes the contents either as such or wrapped under a patcher key, as in the box's own
        // saved dictionary.
        if (t_dictionary* inner = get_dict(d, ps_patcher)) d = inner;
        std::vector<t_atom> args = padded_args(x);
        // The arguments are lent to the dictionary while the patcher is made and taken out again,
        // so the caller's dictionary is not changed. Arguments it already had are used and left in
        // place.
        bool had = dictionary_hasentry(d, names().arguments);
        if (!had) dictionary_appendatoms(d, names().arguments, (long)args.size(), args.data());
        t_atom a;
        atom_setobj(&a, d);
        made = (t_object*)object_new_typed(names().nobox, ps_jpatcher, 1, &a);
        if (!had) dictionary_deleteentry(d, names().arguments);
    } else {
        // Without a dictionary a new empty patcher is made; this is how switching on embed gives
        // an empty box something to edit.
        made = (t_object*)object_new_typed(names().nobox, ps_jpatcher, 0, nullptr);
    }
    jbpatcher_setpatcher(x, made);
}

// A known patcher suffix taken off the name; false when it has none.
bool strip_suffix(char* name) {
    static const char* const suffixes[] = {".kelpat", ".json", ".pat", ".klb", ".txt"};
    size_t n = std::strlen(name);
    for (const char* s : suffixes) {
        size_t k = std::strlen(s);
        // The name must be longer than the suffix, so .pat alone is not cut down to nothing. At
        // most one suffix goes: a.pat.json becomes a.pat.
        if (n > k && std::strcmp(name + n - k, s) == 0) {
            name[n - k] = 0;
            return true;
        }
    }
    return false;
}

// A file beside the document being read, or beside the parent's own file: the folders
// the search path may not hold while a document is being opened.
bool beside_documents(t_jbpatcher* x, char* buf, size_t size, short* path, t_fourcc* type) {
    // Files being read come first, the innermost at the front, followed by the folders of the
    // parent patchers from the nearest outwards. The first match wins, so the nearest file is
    // preferred.
    std::vector<short> folders = ReadingFile::folders();
    for (t_jpatcher* p = x->b.patcher; p && folders.size() < 80; p = jpatcher_getparentpatcher(p))
        if (p->path) folders.push_back((short)p->path);
    std::string base = buf;
    for (short folder : folders) {
        if (folder == 0) continue;
        // The name is tried as given and then with each suffix before the next folder is looked
        // at: for voice that means voice, voice.kelpat, voice.json and voice.pat.
        for (const char* suffix : {"", ".kelpat", ".json", ".pat"}) {
            std::string name = base + suffix;
            t_fileinfo info;
            // A name that would not fit the caller's buffer is skipped, as cutting it short would
            // name another file. The buffer is written only on a match.
            if (name.size() >= size || path_fileinfo(name.c_str(), folder, &info) != 0) continue;
            t_fourcc t = 0;
            path_getkelfiletype(name.c_str(), folder, &t);
            std::snprintf(buf, size, "%s", name.c_str());
            *path = folder;
            *type = t ? t : kJson;
            return true;
        }
    }
    return false;
}

// Finds, loads and installs the file called name. The file is looked for along the search path,
// then without its suffix, then beside the open documents. When no patcher comes out of it, the
// box ends up empty with its cords kept, and the name remains so that it can be tried again.
void jbpatcher_doreplace(t_jbpatcher* x, t_symbol* name, long recordundo) {
    t_jbox* b = &x->b;
    if (x->haspatcher) {
        jboxview_freeallpatcherviews(b);
        // The old contents are saved for undo here, while they still exist. It needs both the
        // caller's wish and an open transaction, such as the one jbpatcher_drag_replace starts.
        t_object* ctl = b->patcher ? jpatcher_get_controller(b->patcher) : nullptr;
        if (recordundo && ctl && jpatchercontroller_insidetransaction(ctl))
            jpatchercontroller_saveattr(ctl, b, sym("patcherdictionary"));
    }
    if (!named(name)) {
        if (name != none()) x->name = none();
        jbpatcher_setpatcher(x, nullptr);
        return;
    }
    t_fourcc types[16];
    short ntypes = 0;
    typelist_make(types, 1, &ntypes);
    char buf[2048];
    std::snprintf(buf, sizeof buf, "%s", name->s_name);
    short path = 0;
    t_fourcc type = 0;
    bool found = locatefile_extended(buf, &path, &type, types, ntypes) == 0;
    if (!found && strip_suffix(buf)) found = locatefile_extended(buf, &path, &type, types, ntypes > 3 ? 3 : ntypes) == 0;
    if (!found) found = beside_documents(x, buf, sizeof buf, &path, &type);
    if (!found) {
        object_error((t_object*)x, "bpatcher: error loading patcher %s", name->s_name);
        jbpatcher_setpatcher(x, nullptr);
        return;
    }
    // An older file gives way to a .kelpat file of the same name in the same folder: for
    // voice.pat, voice.kelpat is loaded if it is there.
    if (type != kJson && type != kDevice) {
        std::string json = without_suffix(buf) + ".kelpat";
        t_fileinfo info;
        if (json.size() < sizeof buf && path_fileinfo(json.c_str(), path, &info) == 0) {
            std::snprintf(buf, sizeof buf, "%s", json.c_str());
            type = kJson;
        }
    }
    // Checked after the name is final and before loading starts, since the load itself would
    // already recurse.
    if (holds_itself(x, buf, path)) {
        object_error((t_object*)x, "bpatcher: %s holds itself and is not loaded again inside itself", buf);
        jbpatcher_setpatcher(x, nullptr);
        return;
    }
    t_object* o = nullptr;
    if (load_depth() >= JPATCHER_MAX_DEPTH)
        object_error((t_object*)x, "bpatcher: patchers nested deeper than %d levels are not loaded", (int)JPATCHER_MAX_DEPTH);
    else
        o = jbpatcher_load(x, buf, path, type);
    if (!o) object_error((t_object*)x, "bpatcher: error loading patcher %s", name->s_name);
    const char* slash = std::strrchr(buf, '/');
    // The name is kept without folders and the path apart from it. Both are stored before the
    // patcher is installed, because jbpatcher_setpatcher passes them on to it.
    x->name = gensym(slash ? slash + 1 : buf);
    x->path = path;
    x->filetype = type;
    jbpatcher_setpatcher(x, o);
    // Beside the parent's file is fine; elsewhere it should be where the search path finds it.
    t_jpatcher* parent = b->patcher;
    // A parent without a folder of its own, with path 0, gives nothing to compare with, so no
    // warning is made for it.
    if (o && parent && parent->path != 0 && parent->path != path) {
        char again[2048];
        std::snprintf(again, sizeof again, "%s", x->name->s_name);
        short p2 = 0;
        t_fourcc t2 = 0;
        if (locatefile_extended_flags(again, &p2, &t2, types, ntypes, 8) != 0)
            object_warn((t_object*)x, "%s: patcher is not in the search path", x->name->s_name);
    }
}

// ---- attributes ----

t_kel_err jbpatcher_attrsetembed(t_jbpatcher* x, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av) return -1;
    char v = atom_getlong(av) != 0;
    if (v == (x->embed != 0)) return 0;
    // Stored before anything is loaded, because jbpatcher_setpatcher decides by this flag whether
    // the contents count as a file.
    x->embed = v;
    object_attr_setdisabled(x, sym("name"), v);
    // An empty box gets a new patcher to edit. While the box is being made this waits:
    // jbpatcher_new installs the contents after the attributes are read.
    if (v && !x->haspatcher && x->ready) {
        jbpatcher_fromdictionary(x, nullptr);
        char announce = 0;
        if (kelworkspace_inside_restore(nullptr, &announce) && x->patcher)
            for (t_jbox* ib = jpatcher_get_firstobject((t_jpatcher*)x->patcher); ib; ib = jbox_get_nextobject(ib))
                if (t_object* o = jbox_get_object(ib); o && jpatcher_is_patcher(o))
                    object_method(o, sym("restorefromkelworkspace_initsubpatcher"));
    }
    if (v) {
        x->loadedasfile = 0;
        if (x->haspatcher) {
            jpatcher_clearclass((t_jpatcher*)x->patcher);
            ((t_jpatcher*)x->patcher)->path = 0;   // the contents no longer belong to a file
        }
    } else if (x->ready) {
        // Switching embed off goes back to the named file, so the embedded contents are offered to
        // undo first.
        jbpatcher_doreplace(x, x->name, 1);
    }
    return 0;
}

t_kel_err patcherdictionary_get(t_jbpatcher* x, t_attr*, long* ac, t_atom** av) {
    if (!ac || !av) return -1;
    t_dictionary* d = dictionary_new();
    if (!d) return -1;
    if (x->haspatcher) jpatcher_appendtodictionary((t_jpatcher*)x->patcher, d);
    if (!attr_room(ac, av, 1)) {
        // The dictionary passes to the caller on success alone; without room for the atom it has
        // to be freed here.
        object_free(as_obj(d));
        return -1;
    }
    atom_setobj(*av, d);
    *ac = 1;
    return 0;
}

// The counterpart of the getter: undo saves the contents through this attribute, and setting it
// builds a new inner patcher from the dictionary.
t_kel_err patcherdictionary_set(t_jbpatcher* x, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av || av[0].a_type != A_OBJ || !is_dictionary(av[0].a_w.w_obj)) return -1;
    jbpatcher_fromdictionary(x, as_dict(av[0].a_w.w_obj));
    return 0;
}

// ---- messages ----

void* jbpatcher_new(t_symbol*, long argc, t_atom* argv) {
    const Names& n = names();
    if (argc < 1 || argv[0].a_type != A_OBJ || !is_dictionary(argv[0].a_w.w_obj)) return nullptr;
    t_dictionary* d = as_dict(argv[0].a_w.w_obj);
    if (!dictionary_hasentry(d, n.pound_P)) return nullptr;
    auto* x = (t_jbpatcher*)object_alloc(s_class);
    if (!x) return nullptr;
    x->argc = 0;
    x->savedbp = nullptr;
    x->loadedasfile = 0;
    x->name = none();
    x->bgcolor = t_jrgba{1, 1, 1, 1};
    x->embed = x->extract = 0;
    x->filetype = 0;
    t_symbol* fromtext = nullptr;
    t_symbol* boxtext = nullptr;
    // In text such as "bpatcher voice.kelpat 1 2" the second word, voice.kelpat, is the file name.
    // It is used further down if the attributes gave none.
    if (get_sym(d, sym("boxtext"), boxtext) && boxtext) {
        const char* t = std::strchr(boxtext->s_name, ' ');
        while (t && *t == ' ') t++;
        if (t && *t) {
            std::string word(t, std::strcspn(t, " "));
            fromtext = gensym(word.c_str());
        }
    }
    t_jbox* b = &x->b;
    b->object = (t_object*)x;
    x->haspatcher = 0;
    x->patcher = nullptr;
    x->extracted = nullptr;
    x->ready = 0;
    if (jbox_new(b, BOXFLAG_NOBORDER | BOXFLAG_GROWBOTH | BOXFLAG_NOINSPECT, argc, argv) != 0) return x;
    b->object = (t_object*)x;
    // The box hears its own attribute changes ("name", "args", "embed").
    object_obex_autostimulate_set(x, 1);
    // Until a file is found, the box takes the parent's folder as its own.
    x->path = b->patcher ? (short)b->patcher->path : 0;
    double r[4];
    if (!get_doubles(d, ps_patching_rect, r, 4) && !get_doubles(d, ps_rect, r, 4))
        b->patching_rect.width = b->patching_rect.height = 128;
    b->useimagebuffer = 0;
    jbox_init_jboxview(b);
    jboxview_enable_containedviewattrs(b, 1);
    t_atom_long extract = 0;
    if (get_long(d, sym("extract"), extract)) x->extract = extract != 0;
    // Runs with ready still 0, so the order of name, args and embed in the dictionary does not
    // matter: nothing is loaded until they are all known.
    attr_dictionary_process(x, d);
    if (fromtext && x->name == none()) x->name = fromtext;
    x->ready = 1;
    // Contents in the dictionary win over the name, so an embedded box does not go looking for a
    // file.
    if (t_dictionary* pd = get_dict(d, ps_patcher)) jbpatcher_fromdictionary(x, pd);
    else if (named(x->name)) jbpatcher_doreplace(x, x->name, 0);
    jbox_ready(b);
    if (x->embed) {
        // An embedded box made from old text is filled by lines that follow it; through #BP the
        // closing pop reaches it. The previous value is kept for boxes nested in one another.
        x->savedbp = (t_object*)sym("#BP")->s_thing;
        sym("#BP")->s_thing = x;
        x->loadedasfile = 0;
    }
    return x;
}

void jbpatcher_free(t_jbpatcher* x) {
    t_jbox* b = &x->b;
    if (!b->reserved2) return;
    // If the pop message never came, #BP still points here and would be left pointing at freed
    // memory.
    if (sym("#BP")->s_thing == x) sym("#BP")->s_thing = x->savedbp;
    // Cords use the inner patcher's ports: they go before it does.
    if (b->patcher) jpatcher_boxnotify(b->patcher, b, ps_free);
    if (x->haspatcher) drop_installed(x, nullptr);
    // The record refers to the box, so it goes while the box is still whole.
    jbox_free_jboxview(b);
    jbox_free(b);
}

// Turns the atoms of an old text line into dictionary entries: four for the rectangle, two for the
// offset, then an optional name, an optional number of flag bits, and the rest as arguments. With
// 10 20 200 100 -5 0 voice 3 7 8 the name is voice, 3 means border and embed without noscroll, and
// the arguments are 7 and 8.
void* jbpatcher_stdargs(t_dictionary* d, t_symbol*, long ac, t_atom* av) {
    if (!d || ac < 6) return (void*)-1;
    double r[4];
    for (int i = 0; i < 4; i++) r[i] = (double)atom_getlong(av + i);
    put_doubles(d, ps_patching_rect, r, 4);
    double off[2] = {(double)atom_getlong(av + 4), (double)atom_getlong(av + 5)};
    put_doubles(d, ps_offset, off, 2);
    long i = 6;
    if (i < ac && av[i].a_type == A_SYM) dictionary_appendsym(d, sym("name"), av[i++].a_w.w_sym);
    // The first whole number in this place is taken as the flags, so a numeric argument has to
    // come after it.
    if (i < ac && av[i].a_type == A_LONG) {
        t_atom_long bits = av[i++].a_w.w_long;
        dictionary_appendlong(d, sym("border"), bits & 1);
        dictionary_appendlong(d, sym("embed"), (bits >> 1) & 1);
        dictionary_appendlong(d, sym("noscroll"), (bits >> 2) & 1);
    }
    if (i < ac) dictionary_appendatoms(d, sym("args"), ac - i, av + i);
    return nullptr;
}

void* jbpatcher_notify(t_jbpatcher* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    if (!x->ready) return nullptr;
    static t_symbol* const attr_modified = gensym("attr_modified");
    // The name and args attributes have no setter of their own: they are stored first and this
    // notification does the loading. jbpatcher_doreplace writes the name field directly, so its
    // own change does not come back here as another load.
    if (msg == attr_modified && sender == x && data) {
        t_symbol* name = (t_symbol*)object_method((t_object*)data, sym("getname"));
        // An inner patcher being edited in place is treated like an embedded one: a new name saves
        // its contents for undo, and new arguments wait for the next load so that the edits are
        // not thrown away.
        bool inplace = x->haspatcher && jpatcher_get_editedabstraction((t_jpatcher*)x->patcher);
        if (name == sym("name")) {
            jbpatcher_doreplace(x, x->name, x->embed || inplace);
        } else if (name == sym("args")) {
            if (x->embed || inplace) object_error_obtrusive((t_object*)x, "args will be updated when patcher is reloaded");
            else jbpatcher_doreplace(x, x->name, 0);
        } else if (name == ps_viewvisibility) {
            return nullptr;
        } else if (name == names().bgcolor) {
            object_attr_touch(x, sym("bgmode"));
        }
    }
    if (msg == attr_modified && data && sender && object_classname((t_object*)sender) == sym("patcherview")) {
        t_symbol* name = (t_symbol*)object_method((t_object*)data, sym("getname"));
        // While the inner patcher has unsaved changes, name and args are disabled, since changing
        // either would load the file over them.
        if (name == sym("dirty") && x->haspatcher) {
            long dirty = object_attr_getlong(x->patcher, sym("dirty"));
            object_attr_setdisabled(x, sym("args"), dirty != 0);
            object_attr_setdisabled(x, sym("name"), dirty != 0);
        }
    }
    return jbox_notify(&x->b, s, msg, sender, data);
}

// Old text ends an embedded bpatcher's contents with "pop": the patcher its "#N vpatcher"
// line made, just ended, is the newest object and becomes the box's.
void* jbpatcher_pop(t_jbpatcher* x, t_atom_long) {
    t_object* made = object_newest_get();
    // Only a patcher made inside the box's own patcher and held by no box yet.
    bool fresh = made && made != x->patcher && made != (t_object*)x->b.patcher && jpatcher_is_patcher(made) &&
                 !((t_jpatcher*)made)->box && ((t_jpatcher*)made)->parent_at_creation == (t_object*)x->b.patcher;
    if (fresh) jbpatcher_setpatcher(x, made);
    // Put back whether or not a patcher was taken, so the enclosing embedded box gets its own pop.
    sym("#BP")->s_thing = x->savedbp;
    x->savedbp = nullptr;
    return nullptr;
}

void* jbpatcher_jsave(t_jbpatcher* x, t_dictionary* d) {
    // Only embedded contents go into the parent's document; for a file the saved name and
    // arguments are enough to load it again.
    if (x->embed && x->haspatcher) jpatcher_appendtodictionary((t_jpatcher*)x->patcher, d);
    return nullptr;
}

// Loads without saving for undo, unlike a change of the name attribute on an embedded box.
void* jbpatcher_replace(t_jbpatcher* x, t_symbol* s) {
    x->name = s ? s : none();
    jbpatcher_doreplace(x, x->name, 0);
    return nullptr;
}

void* jbpatcher_pupdate(t_jbpatcher* x, t_object*, t_jpatcher*) {
    if (x->embed || !named(x->name)) return nullptr;
    // Reads the file again from the folder and type that jbpatcher_doreplace remembered, without a
    // new search. The new patcher is made before the old one is dropped; if the load fails, the
    // box becomes empty.
    t_object* o = jbpatcher_load(x, x->name->s_name, x->path, x->filetype);
    if (!o) object_error((t_object*)x, "bpatcher: error loading patcher %s", x->name->s_name);
    if (x->haspatcher) jboxview_freeallpatcherviews(&x->b);
    jbpatcher_setpatcher(x, o);
    return nullptr;
}

void* jbpatcher_setpatcher_m(t_jbpatcher* x, t_object* o) {
    jbpatcher_setpatcher(x, o);
    return nullptr;
}

const char* jbpatcher_name(t_jbpatcher* x) { return x->name ? x->name->s_name : "bpatcher"; }

// Two items when a patcher is installed, none otherwise.
void* jbpatcher_contextmenu(t_jbpatcher* x, long* index, t_symbol** item1, t_symbol** item2) {
    if (!index) return nullptr;
    // The same method is called in two ways: index 0 asks for the menu and gets the count and
    // labels back, while index 1 or 2 carries out that item.
    if (*index == 0) {
        if (!x->haspatcher) {
            *index = 0;
            return nullptr;
        }
        char a[512], c[512];
        const char* n = x->name ? x->name->s_name : "";
        if (x->embed) std::snprintf(a, sizeof a, "New Patcher With Contents of %s", "Embedded Patcher");
        else if (x->loadedasfile) std::snprintf(a, sizeof a, "Open Original %s", n);
        else std::snprintf(a, sizeof a, "New Patcher With Contents of %s", n);
        std::snprintf(c, sizeof c, "New View of %s", x->embed ? "Embedded Patcher" : n);
        if (item1) *item1 = gensym(a);
        if (item2) *item2 = gensym(c);
        *index = 2;
        return nullptr;
    }
    if (!x->haspatcher) return nullptr;
    if (*index == 2) {
        t_atom a;
        atom_setobj(&a, x->patcher);
        if (t_object* v = (t_object*)object_new_typed(names().nobox, sym("patcherview"), 1, &a)) object_method(v, sym("vis"));
    } else if (*index == 1) {
        // A box filled from a file opens that file itself; otherwise the contents are copied into
        // a new patcher.
        if (x->loadedasfile && named(x->name)) {
            if (t_object* o = fileload(x->name->s_name, x->path)) {
                object_method(o, sym("vis"));
                t_fourcc t = 0;
                path_getkelfiletype(x->name->s_name, x->path, &t);
                recent_add(x->name->s_name, x->path, t);
            }
        } else if (t_jpatcher* np = jpatcher_newdefault()) {
            t_dictionary* d = dictionary_new();
            if (d) {
                // The copy goes through a dictionary, so the new patcher shares no boxes with the
                // one in this box.
                jpatcher_appendtodictionary((t_jpatcher*)x->patcher, d);
                jpatcher_pastefromdictionary(np, d);
                object_free(as_obj(d));
            }
        }
    }
    return nullptr;
}

long jbpatcher_acceptsdrag_unlocked(t_jbpatcher* x, t_jdrag* d, t_object*) {
    if (!d) return 0;
    if (jdrag_matchdragrole(d, sym("patcher"), 0) || jdrag_matchdragrole(d, sym("helpfile"), 0)) {
        jdrag_add(d, (t_object*)x, sym("drag_replace"), "Set Patcher", nullptr);
        return 1;
    }
    return 0;
}

// With a patcher installed, inner leads to that patcher; in an empty box it leads to the box
// itself, because b.object then points there.
void* jbpatcher_dragtarget(t_jbpatcher* x, long inner) { return inner ? (void*)x->b.object : (void*)x; }

void* jbpatcher_drag_replace(t_jbpatcher* x, t_jdrag* d, long item) {
    t_object* ctl = x->b.patcher ? jpatcher_get_controller(x->b.patcher) : nullptr;
    const char* name = d ? jdrag_getitemstring(d, item, 0, 0) : nullptr;
    if (!ctl || !name) return nullptr;
    jpatchercontroller_begintransaction(ctl, "dragpatcher");
    // Set through the attribute, so jbpatcher_notify does the loading. The transaction around it
    // is what lets jbpatcher_doreplace save the old contents for undo.
    object_attr_setsym(x, sym("name"), gensym(name));
    jpatchercontroller_endtransaction(ctl);
    return nullptr;
}

void* jbpatcher_updatepath(t_jbpatcher* x) {
    // Embedded contents have no file to follow, so their path stays as it is.
    if (!x->loadedasfile || !named(x->name)) return nullptr;
    char buf[2048];
    std::snprintf(buf, sizeof buf, "%s", x->name->s_name);
    // A result of 0 leaves the known folder in place.
    if (short p = updatepath_pathhaschanged(buf, x->path)) x->path = p;
    return nullptr;
}

void* jbpatcher_getfilesquery(t_jbpatcher*) {
    t_atom a[2];
    atom_setsym(a, sym("bpatchers"));
    atom_setsym(a + 1, sym("replace"));
    return atomarray_new(2, a);
}

void* jbpatcher_editobject(t_jbpatcher* x) {
    if (!x->haspatcher) return nullptr;
    t_atom a;
    atom_setobj(&a, x->patcher);
    if (t_object* v = (t_object*)object_new_typed(names().nobox, sym("patcherview"), 1, &a)) object_method(v, sym("vis"));
    return nullptr;
}

long jbpatcher_candisplayview(t_jbpatcher*) { return 1; }
long jbpatcher_defaultvisibility(t_jbpatcher*) { return 1; }

// A view of the inner patcher with no window of its own: the parent view shows its canvas.
t_object* jbpatcher_getboxview(t_jbpatcher* x, t_object*) {
    // Null when the box is empty or when the view class does not exist;
    // jboxview_internal_newpatcherview then falls back to bfixwidth.
    if (!x->haspatcher || !class_findbyname(names().nobox, sym("patcherview"))) return nullptr;
    t_atom a[2];
    atom_setobj(a, x->patcher);
    atom_setsym(a + 1, names().empty);
    return (t_object*)object_new_typed(names().nobox, sym("patcherview"), 2, a);
}

void* jbpatcher_getmenuclassname(t_jbpatcher*, t_symbol** out) {
    if (out) *out = sym("bpatcher");
    return nullptr;
}

long jbpatcher_hittest(t_jbpatcher* x, t_object*, t_pt) {
    // A box with contents takes the hit whatever clickthrough says; the setting decides for an
    // empty box alone.
    if (x->haspatcher) return 1;
    return jboxview_get_clickthrough(&x->b) ? 0 : 1;
}

void* jbpatcher_mousedoubleclick(t_jbpatcher* x, t_object* view, t_pt pt, long) {
    if (!x->haspatcher) return nullptr;
    t_object* cv = jboxview_find_containedview(&x->b, view);
    if (!cv) return nullptr;
    double ox = 0, oy = 0;
    jboxview_getoffset(&x->b, &ox, &oy);
    long part = 0, index = 0;
    t_jbox* hit = nullptr;
    // The offset is taken off to get the point in the inner patcher: 50, 40 with an offset of 10,
    // 0 is tested at 40, 40. The editor opens just when no inner box is there, so a double click
    // on an inner box is left to that box.
    jpatcher_hittest((t_jpatcher*)x->patcher, cv, &part, &hit, &index, pt.x - ox, pt.y - oy);
    if (!hit) jbpatcher_editobject(x);
    return nullptr;
}

t_kel_err jbpatcher_transform_topatcher(t_jbpatcher* x, t_dictionary** out) {
    if (!out) return -1;
    t_dictionary* d = dictionary_new();
    if (!d) return -1;
    // Three results: embedded contents become a patcher box with the contents written into its
    // dictionary, a file becomes an object box with the file's name as text, and an empty box
    // gives the bare patcher class. The dictionary passes to the caller.
    if (x->haspatcher && x->embed) {
        dictionary_appendsym(d, names().kelclass, names().newobj);
        dictionary_appendsym(d, names().text, sym("patcher"));
        jpatcher_appendtodictionary((t_jpatcher*)x->patcher, d);
    } else if (x->haspatcher) {
        dictionary_appendsym(d, names().kelclass, names().newobj);
        dictionary_appendsym(d, names().text, x->name);
    } else {
        dictionary_appendsym(d, names().kelclass, ps_patcher);
    }
    *out = d;
    return 0;
}

// The contained-view methods every box class with contained views answers.
void* m_internalnewpatcherview(t_jbox* b, t_object* view) {
    return (void*)(t_atom_long)jboxview_internal_newpatcherview(b, view);
}
void* m_freepatcherview(t_jbox* b, t_object* view) {
    jboxview_freepatcherview(b, view);
    return nullptr;
}
void* m_displaycontainingview(t_jbox* b) { return (void*)(t_atom_long)jboxview_display_containingview(b); }
void* m_mousedown(t_jbox* b, t_object* view, t_pt pt, long mods) {
    jboxview_mousedown(b, view, mods, pt.x, pt.y);
    return nullptr;
}
void* m_mousedrag(t_jbox* b, t_object* view, t_pt pt, long) {
    jboxview_mousedrag(b, view, pt.x, pt.y);
    return nullptr;
}
void* m_mouseup(t_jbox* b, t_object* view, t_pt, long) {
    jboxview_mouseup(b, view);
    return nullptr;
}
void* m_clearsizecache(t_jbox* b) {
    jboxview_clearsizecache(b);
    return nullptr;
}

// A stack of the files being read, the innermost last. ReadingFile pushes in its constructor and
// pops in its destructor, so its objects must be locals that end in reverse order.
std::vector<std::pair<std::string, short>>& reading() {
    static std::vector<std::pair<std::string, short>> v;
    return v;
}
std::string base_of(const char* name) {
    const char* slash = name ? std::strrchr(name, '/') : nullptr;
    // lib/voice.kelpat gives voice.kelpat and a null name gives an empty string, so the stored
    // names compare without their folders.
    return slash ? slash + 1 : (name ? name : "");
}

} // namespace

namespace kelpatch {
ReadingFile::ReadingFile(const char* name, short path) { reading().emplace_back(base_of(name), path); }
ReadingFile::~ReadingFile() { reading().pop_back(); }
std::vector<short> ReadingFile::folders() {
    std::vector<short> out;
    // Walked from the back, so beside_documents tries the folder of the innermost file first.
    for (auto it = reading().rbegin(); it != reading().rend(); ++it) out.push_back(it->second);
    return out;
}
bool ReadingFile::contains(const char* name, short path) {
    // The comparison includes the suffix, unlike the one with the parents in holds_itself.
    std::string b = base_of(name);
    for (auto& [n, p] : reading())
        if (n == b && p == path) return true;
    return false;
}
} // namespace kelpatch

KEL_API void jbpatcher_initclass(void) {
    if (s_class.load()) return;
    t_class* c = class_new("bpatcher", KEL_METHOD(jbpatcher_new), KEL_METHOD(jbpatcher_free), (long)sizeof(t_jbpatcher),
                           nullptr, A_GIMME, 0);
    mark_class_noinlet(c);
    jbox_initclass(c, BOXFLAG_CONTAINEDVIEW);
    class_addmethod(c, KEL_METHOD(m_internalnewpatcherview), "internalnewpatcherview", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(m_freepatcherview), "freepatcherview", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(m_displaycontainingview), "displaycontainingview", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(m_mousedown), "mousedown", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(m_mousedrag), "mousedrag", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(m_mouseup), "mouseup", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(m_clearsizecache), "clearsizecache", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbpatcher_stdargs), "stdargs", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbpatcher_notify), "notify", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbpatcher_pop), "pop", A_LONG, 0);
    // Only old text files send it; it is no message for a person.
    object_addattr_parse(class_getmethod_object(c, gensym("pop")), "undocumented", gensym("long"), 0, "1");
    class_addmethod(c, KEL_METHOD(jbpatcher_jsave), "jsave", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbpatcher_replace), "replace", A_SYM, 0);
    class_addmethod(c, KEL_METHOD(jbpatcher_pupdate), "pupdate", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbpatcher_setpatcher_m), "setpatcher", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbpatcher_name), "pname", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbpatcher_contextmenu), "contextmenu", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbpatcher_acceptsdrag_unlocked), "acceptsdrag_unlocked", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbpatcher_dragtarget), "dragtarget", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbpatcher_drag_replace), "drag_replace", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbpatcher_updatepath), "updatepath", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbpatcher_getfilesquery), "getfilesquery", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbpatcher_editobject), "editobject", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbpatcher_candisplayview), "candisplayview", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbpatcher_getboxview), "getboxview", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbpatcher_getmenuclassname), "getmenuclassname", A_CANT, 0);
    // Shares a function with candisplayview because both questions are answered with 1.
    class_addmethod(c, KEL_METHOD(jbpatcher_candisplayview), "hideobjecttransforms", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbpatcher_mousedoubleclick), "mousedoubleclick", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbpatcher_hittest), "hittest", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbpatcher_defaultvisibility), "defaultvisibility", A_CANT, 0);
    class_addtransform(c, KEL_METHOD(jbpatcher_transform_topatcher), "transform_topatcher", "Bpatcher to Patcher");

    using O = t_jbpatcher;
    auto meta = [&](const char* name, const char* label, const char* category, const char* style, const char* def,
                    long order) {
        class_attr_addattr_parse(c, name, "save", gensym("long"), 0, "1");
        if (label) class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "s", gensym(label));
        if (category) class_attr_addattr_parse(c, name, "category", gensym("symbol"), 0, category);
        if (style) class_attr_addattr_parse(c, name, "style", gensym("symbol"), 0, style);
        if (def) class_attr_addattr_format(c, name, "default", gensym("atom"), 0, "s", gensym(def));
        if (order) class_attr_addattr_format(c, name, "order", gensym("long"), 0, "l", (t_atom_long)order);
    };
    class_addattr(c, attr_offset_new("name", gensym("symbol"), 0, nullptr, nullptr, (long)offsetof(O, name)));
    meta("name", "Patcher File", "Patcher", "patcher", nullptr, 1);
    class_attr_addattr_format(c, "name", "default", gensym("symbol"), 0, "s", none());
    class_attr_addattr_parse(c, "name", "basic", gensym("long"), 0, "1");
    // The number of atoms is kept in argc and the atoms in args; loading reads both through
    // padded_args.
    class_addattr(c, attr_offset_array_new("args", gensym("atom"), kMaxArgs, 0, nullptr, nullptr, (long)offsetof(O, argc),
                                           (long)offsetof(O, args)));
    meta("args", "Argument(s)", "Patcher", "text_large", nullptr, 2);
    // Embed is the one stored field here with its own setter, because switching it has to create
    // or load contents at once.
    class_addattr(c, attr_offset_new("embed", gensym("char"), 0, nullptr, KEL_METHOD(jbpatcher_attrsetembed),
                                     (long)offsetof(O, embed)));
    meta("embed", "Embed Patcher in Parent", "Patcher", "onoff", nullptr, 3);
    class_attr_addattr_parse(c, "embed", "default", gensym("char"), 0, "0");
    class_attr_addattr_parse(c, "embed", "basic", gensym("long"), 0, "1");
    class_addattr(c, attr_offset_array_new("bgcolor", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                           (long)offsetof(O, bgcolor)));
    meta("bgcolor", "Background Color", "Color", "rgba", nullptr, 0);
    class_attr_addattr_parse(c, "bgcolor", "default", gensym("float64"), 0, "1. 1. 1. 1.");
    class_attr_addattr_parse(c, "bgcolor", "paint", gensym("long"), 0, "1");
    // Not marked to be saved: jbpatcher_jsave writes the contents, and saving this too would store
    // them twice.
    class_addattr(c, attribute_new("patcherdictionary", gensym("object"), 0, KEL_METHOD(patcherdictionary_get),
                                   KEL_METHOD(patcherdictionary_set)));
    class_attr_addattr_parse(c, "patcherdictionary", "invisible", gensym("long"), 0, "1");
    class_addattr(c, attr_offset_new("extract", gensym("char"), 0, nullptr, nullptr, (long)offsetof(O, extract)));
    class_attr_addattr_parse(c, "extract", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "extract", "invisible", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "extract", "default", gensym("char"), 0, "0");
    // The declared default of 1 agrees with jbpatcher_defaultvisibility, which sets the starting
    // value in the record.
    jboxview_add_containedviewattrs(c, 1);
    class_attr_addattr_parse(c, "viewvisibility", "invisible", gensym("long"), 0, "1");
    // The same size that jbpatcher_new gives a box whose dictionary has no rectangle.
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 128. 128.");
    s_class.store(c);
    class_register(names().boxns, c);
}
