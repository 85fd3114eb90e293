// The patcher document: building a patcher from its dictionary, writing it
// back in the canonical order, and reading and writing patcher files.
#include "patcher/kel_patcher_hooks.h"
#include "patcher/kel_boxtext.h"
#include "patcher/patcher_impl.h"
#include "patcher/kel_patchersnapshots.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_obex.h"
#include "patcher/kel_boxview.h"
#include "patcher/kel_controller.h"
#include "prefs/kel_prefs_options.h"
#include "files/kel_path.h"
#include "files/kel_fileformat.h"
#include "kernel/kel_binbuf.h"
#include "prefs/kel_style.h"
#include "patcher/kel_patcherstyle.h"
#include "kernel/kel_filewrite.h"

#include <cstdint>
#include <deque>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

using namespace kelpatch;

namespace {

// Reads a flag-like key into a char field; values of the wrong type are absent.
void read_char(t_dictionary* d, t_symbol* key, char& field) {
    t_atom_long v;
    if (get_long(d, key, v)) field = (char)(v != 0 ? (v > 255 ? 1 : v) : 0);
}

void read_sym(t_dictionary* d, t_symbol* key, t_symbol*& field) {
    t_symbol* s;
    if (get_sym(d, key, s)) field = s;
}

void read_rect(t_dictionary* d, t_symbol* key, t_rect& r) {
    double v[4];
    if (get_doubles(d, key, v, 4)) r = t_rect{v[0], v[1], v[2], v[3]};
}

// The dictionary a box was given as, or null.
t_dictionary* box_dictionary_of(const t_atom* a) {
    if (a->a_type != A_OBJ || !is_dictionary(a->a_w.w_obj)) return nullptr;
    t_dictionary* d = as_dict(a->a_w.w_obj);
    if (t_dictionary* inner = get_dict(d, names().box_key)) return inner;
    return d;
}

// Keys of the patcher dictionary this layer reads into the record or writes
// itself, and keys that are read but never written back.
bool handled_key(t_symbol* k) {
    static const std::unordered_set<std::string> keys = {
        // written from the record
        "fileversion", "appversion", "classnamespace", "rect", "openrect", "bglocked", "openinpresentation",
        "default_fontsize", "default_fontface", "default_fontname", "gridonopen", "gridsize", "gridsnaponopen",
        "objectsnaponopen", "statusbarvisible", "toolbarvisible", "lefttoolbarpinned", "toptoolbarpinned",
        "righttoolbarpinned", "bottomtoolbarpinned", "toolbars_unpinned_last_save", "tallnewobj", "boxanimatetime",
        "imprint", "enablehscroll", "enablevscroll", "devicewidth", "description", "digest", "tags", "style",
        "subpatcher_template", "showrootpatcherontab", "helpsidebarclosed", "workspacedisabled", "isolateaudio",
        "globalpatchername", "defaultfocusbox", "title", "boxes", "lines", "dependency_cache", "toolbarid", "dependencies",
        "boxgroups", "toolbaradditions", "toolbarexclusions", "snippetinfo",
        // read only
        "defrect", "bgcolor", "editing_bgcolor", "name", "filename", "vol", "arguments", "undo", "saveundostack",
        "noedit", "locked", "visible", "newobj_subpatcher_template", "###box###", "showontab", "#P", "#B",
        // the parameter hub's, read and written by the hub
        "parameters",
        // the snapshot list's
        "autosave", "snapshot",
        // the parameter map's
        "parameter_map"};
    return keys.count(k->s_name) != 0;
}

// The top-level patcher dictionary of a document being loaded, while its patcher
// is made (main thread only: loading runs there).
t_dictionary* s_consumed = nullptr;

// Frees entry i of the array under key once it has been used, if it is still there.
void release_entry(t_dictionary* d, t_symbol* key, size_t i, t_object* entry) {
    // The array itself: reading its atoms would convert strings all through it.
    t_object* arr = nullptr;
    if (dictionary_getatomarray(d, key, &arr) != 0 || !arr) return;
    long ac = 0;
    t_atom* av = nullptr;
    if (atomarray_getatoms((t_atomarray*)arr, &ac, &av) != 0 || (long)i >= ac) return;
    if (av[i].a_type != A_OBJ || av[i].a_w.w_obj != entry) return;
    atom_setlong(&av[i], 0);
    object_free(entry);
}

// A cord entry of nothing but its two ends, as [box id, port number] each.
// 24 bytes: a large patcher holds one per cord while its boxes are made. Ports past
// 65535 and documents past 4G lines keep their dictionaries instead.
struct PlainCord {
    uint32_t index;   // its place in the document's lines
    uint16_t outlet;
    uint16_t inlet;
    t_symbol* from;
    t_symbol* to;
};
static_assert(sizeof(PlainCord) == 24);

bool cord_end(t_dictionary* cord, t_symbol* key, t_symbol*& id, t_atom_long& port) {
    long ac;
    t_atom* av;
    if (!get_atoms(cord, key, ac, av) || ac != 2 || av[0].a_type != A_SYM || av[1].a_type != A_LONG) return false;
    id = av[0].a_w.w_sym;
    port = av[1].a_w.w_long;
    return true;
}

// Set while a document is read (not pasted): only then are over-long boxes kept for saving.
bool s_reading_document = false;

// A box whose text is longer than a box holds (the reader keeps such text as a string
// object, never as a symbol): its length, else 0.
long overlong_text(t_dictionary* box) {
    long ac;
    t_atom* av;
    // Read as stored: reading it as a symbol would cut it.
    if (dictionary_getatoms_ext(box, names().text, 0, &ac, &av) != 0 || ac != 1 || av->a_type != A_OBJ || !av->a_w.w_obj ||
        object_classname(av->a_w.w_obj) != gensym("string"))
        return 0;
    const char* s = string_getptr((t_string*)av->a_w.w_obj);
    return s ? (long)std::strlen(s) : 0;
}

// A cord at a box left out is kept with it.
bool keeps_cord(PatcherImpl* pi, t_symbol* from, t_symbol* to) {
    if (!s_reading_document || pi->kept_box_ids.empty()) return false;
    for (t_symbol* id : pi->kept_box_ids)
        if (id == from || id == to) return true;
    return false;
}

t_dictionary* plain_cord_entry(const PlainCord& c) {
    const Names& n = names();
    t_dictionary* entry = dictionary_new();
    t_dictionary* cord = dictionary_new();
    t_atom end[2];
    atom_setsym(end, c.from);
    atom_setlong(end + 1, c.outlet);
    dictionary_appendatoms(cord, n.source, 2, end);
    atom_setsym(end, c.to);
    atom_setlong(end + 1, c.inlet);
    dictionary_appendatoms(cord, n.destination, 2, end);
    dictionary_appenddictionary(entry, n.patchline, as_obj(cord));
    return entry;
}

// A lines entry of nothing but a cord's two ends, as its record at place i.
bool plain_cord_of(const t_atom& a, size_t i, PlainCord& out) {
    const Names& n = names();
    if (i > UINT32_MAX || a.a_type != A_OBJ || !is_dictionary(a.a_w.w_obj)) return false;
    t_dictionary* entry = as_dict(a.a_w.w_obj);
    t_dictionary* cord = get_dict(entry, n.patchline);
    if (!cord || dictionary_getentrycount(entry) != 1 || dictionary_getentrycount(cord) != 2) return false;
    t_symbol *from = nullptr, *to = nullptr;
    t_atom_long outlet = 0, inlet = 0;
    if (!cord_end(cord, n.source, from, outlet) || !cord_end(cord, n.destination, to, inlet)) return false;
    if (outlet < 0 || outlet > UINT16_MAX || inlet < 0 || inlet > UINT16_MAX) return false;
    out = PlainCord{(uint32_t)i, (uint16_t)outlet, (uint16_t)inlet, from, to};
    return true;
}

// Plain cords of the top patcher's "lines", taken while the document was parsed: each
// entry goes to its record as soon as it is read, so the parsed document never holds
// them all. Set, like s_consumed, while the top patcher is made from that document.
struct ParsedCords {
    t_object* lines = nullptr;   // the array they came from (its entries are then 0)
    std::deque<PlainCord> cords;
};
ParsedCords* s_parsed_cords = nullptr;

t_object* lines_array(t_dictionary* d) {
    t_object* arr = nullptr;
    return dictionary_getatomarray(d, names().lines, &arr) == 0 ? arr : nullptr;
}

// Takes the plain cords out of a document's lines, freeing their entries; every
// other entry stays for the cord to be made from its dictionary.
std::deque<PlainCord> take_plain_cords(t_dictionary* d) {
    const Names& n = names();
    std::deque<PlainCord> out;
    // Taken while parsed: the entries left are the others.
    if (s_parsed_cords && s_parsed_cords->lines && lines_array(d) == s_parsed_cords->lines) {
        s_parsed_cords->lines = nullptr;
        return std::move(s_parsed_cords->cords);
    }
    long ac;
    t_atom* av;
    if (!get_atoms(d, n.lines, ac, av)) return out;
    if ((unsigned long)ac > UINT32_MAX) return out;
    // Walked in place: nothing here changes the array but the entries it lets go.
    for (size_t i = 0; i < (size_t)ac; i++) {
        const t_atom a = av[i];
        PlainCord c;
        if (!plain_cord_of(a, i, c)) continue;
        out.push_back(c);
        release_entry(d, n.lines, i, a.a_w.w_obj);
    }
    return out;
}

} // namespace

KEL_API void jpatcher_appendappversiontodictionary(t_dictionary* d) {
    if (!d) return;
    t_dictionary* v = dictionary_new();
    if (!v) return;
    dictionary_appendlong(v, ps_major, kVersionMajor);
    dictionary_appendlong(v, ps_minor, kVersionMinor);
    dictionary_appendlong(v, ps_revision, kVersionRevision);
    dictionary_appendsym(v, ps_architecture, ps_x64);
    dictionary_appendlong(v, ps_modernui, 1);
    dictionary_appenddictionary(d, ps_appversion, as_obj(v));
}

KEL_API t_kel_err jpatcher_fromdictionary(t_jpatcher* p, t_dictionary* d) {
    if (!p || !d) return -1;
    const Names& n = names();
    jpatcher_initdefaults(p);
    if (t_dictionary* inner = get_dict(d, ps_patcher)) d = inner;
    // A device being loaded shows its project's toolbar unless it saved another.
    if (!p->parent_at_creation && fileutils_is_lowload_bkld((t_object*)p)) p->toolbarid = gensym("projectpatcher");

    // Loaded with arguments: an invisible instance attribute the boxes read.
    long aac = 0;
    t_atom* aav = nullptr;
    if (dictionary_getatoms(d, n.arguments, &aac, &aav) == 0 && aac > 0 && aav) {
        if (object_attr_get(p, n.arguments)) object_deleteattr(p, n.arguments);
        if (object_addattr_atoms(p, n.arguments, gensym("atom"), 0, aac, aav) == KEL_ERR_NONE) {
            object_attr_setvalueof(p, n.arguments, aac, aav);
            object_attr_setinvisible(p, n.arguments, 1);
        }
    }

    t_atom_long l;
    p->fileversion = 0;
    if (get_long(d, n.fileversion, l)) p->fileversion = (long)l;
    t_symbol* ns = nullptr;
    if (get_sym(d, n.classnamespace, ns) && ns != n.empty) p->classnamespace = ns;
    read_rect(d, ps_rect, p->rect);
    read_rect(d, n.defrect, p->defrect);
    read_rect(d, n.openrect, p->openrect);
    t_symbol* fn;
    if (get_sym(d, n.default_fontname, fn) && fn != n.empty) p->fontname = fn;
    if (get_long(d, n.default_fontface, l) && l >= 0 && l <= 3) p->fontface = (long)l;
    double fs;
    if (get_double(d, n.default_fontsize, fs) && fs > 0 && fs < 1000) p->fontsize = fs;
    read_sym(d, n.subpatcher_template, p->subpatcher_template);
    read_char(d, ps_bglocked, p->bglocked);
    if (get_long(d, n.boxanimatetime, l)) p->boxanimatetime = (long)l;
    read_char(d, n.openinpresentation, p->openinpresentation);
    read_sym(d, n.globalpatchername, p->globalpatchername);
    read_sym(d, n.toolbarid, p->toolbarid);
    read_char(d, n.tallnewobj, p->tallnewobj);
    if (get_long(d, n.gridonopen, l)) p->gridonopen = (l == 2);
    if (get_long(d, n.gridsnaponopen, l)) p->gridsnaponopen = (l == 2);
    read_char(d, n.objectsnaponopen, p->objectsnaponopen);
    if (get_long(d, n.statusbarvisible, l) && l >= 0 && l <= 255) p->statusbarvisible = (char)l;
    read_char(d, ps_toolbarvisible, p->toolbarvisible);
    read_char(d, n.lefttoolbarpinned, p->lefttoolbarpinned);
    read_char(d, n.toptoolbarpinned, p->toptoolbarpinned);
    read_char(d, n.righttoolbarpinned, p->righttoolbarpinned);
    read_char(d, n.bottomtoolbarpinned, p->bottomtoolbarpinned);
    read_char(d, n.toolbars_unpinned_last_save, p->toolbars_unpinned_last_save);
    read_char(d, n.enablehscroll, p->enablehscroll);
    read_char(d, n.enablevscroll, p->enablevscroll);
    read_sym(d, n.defaultfocusbox, p->defaultfocusbox);
    read_char(d, n.imprint, p->imprint);
    double dw;
    if (get_double(d, n.devicewidth, dw)) p->devicewidth = dw;
    read_char(d, n.showrootpatcherontab, p->showrootpatcherontab);
    read_char(d, n.workspacedisabled, p->workspacedisabled);
    read_char(d, n.helpsidebarclosed, p->helpsidebarclosed);
    read_sym(d, n.description, p->description);
    read_sym(d, n.digest, p->digest);
    read_sym(d, n.tags, p->tags);
    read_char(d, n.isolateaudio, p->isolateaudio);
    read_sym(d, n.style, p->style);
    double g[2];
    if (get_doubles(d, ps_gridsize, g, 2)) {
        p->gridsize[0] = g[0];
        p->gridsize[1] = g[1];
    }
    read_sym(d, ps_name, p->name);
    read_sym(d, ps_title, p->title);
    read_char(d, ps_noedit, p->noedit);
    // The open rectangle's position and size replace the rectangle's when non-zero.
    if (p->openrect.x != 0 && p->openrect.y != 0) {
        p->rect.x = p->openrect.x;
        p->rect.y = p->openrect.y;
    }
    if (p->openrect.width != 0 && p->openrect.height != 0) {
        p->rect.width = p->openrect.width;
        p->rect.height = p->openrect.height;
    }
    // The rectangle a view opens at is the document's, unless it gives one of its own.
    if (!dictionary_hasentry(d, n.defrect)) p->defrect = p->rect;
    read_sym(d, ps_filename, p->filename);
    if (get_long(d, n.vol, l)) p->path = (long)l;
    if (get_long(d, gensym("showontab"), l) && l) jpatcher_setshowontab(p, 1);

    // Keys of parts not built here (groups, styles, parameters, dependencies, and
    // keys of later versions) are kept and written back, so saving loses nothing.
    PatcherImpl* pi = impl(p);
    if (pi->kept_keys) {
        object_free(as_obj(pi->kept_keys));
        pi->kept_keys = nullptr;
    }
    long count = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys(d, &count, &keys) == 0 && keys) {
        for (long i = 0; i < count; i++) {
            if (handled_key(keys[i])) continue;
            long ac;
            t_atom* av;
            if (!get_atoms(d, keys[i], ac, av)) continue;
            if (!pi->kept_keys) pi->kept_keys = dictionary_new();
            if (!pi->kept_keys) break;
            copy_atoms_deep(pi->kept_keys, keys[i], ac, av);
        }
        dictionary_freekeys(d, count, keys);
    }

    if (pi->snippetinfo) object_free(as_obj(pi->snippetinfo));
    pi->snippetinfo = nullptr;
    t_object* info = nullptr;
    if (dictionary_getdictionary(d, gensym("snippetinfo"), &info) == 0 && info)
        pi->snippetinfo = dictionary_clone((t_dictionary*)info);

    jpatcher_restoredependencies(p, d);
    const t_patcher_hooks* h = patcher_hooks();
    // Saved parameter names wait in the hub for the descriptions that load with the boxes.
    t_object* saved_params = nullptr;
    if (dictionary_getdictionary(d, gensym("parameters"), &saved_params) == 0 && saved_params &&
        jpatcher_get_hubholder(p) == p && h->parameter_hub)
        if (t_object* hub = h->parameter_hub((t_object*)p, 1)) {
            // An abstraction's saved names hold "#1" … for the arguments it is made with.
            t_dictionary* params = (t_dictionary*)saved_params;
            t_dictionary* clone = patcher_arguments(p).empty() ? nullptr : dictionary_clone(params);
            if (clone) replace_pound_args_in(p, clone);
            object_method(hub, gensym("restorefromdictionary"), clone ? clone : params);
            if (clone) object_free(clone);
        }
    // The patcher's own colours, before the boxes that take them.
    jpatcher_stylecolors_fromdictionary((t_object*)p, d);
    jpatcher_toolbarmods_fromdictionary(p, d);
    for (t_dictionary* k : pi->kept_boxes) object_free(as_obj(k));
    for (t_dictionary* k : pi->kept_lines) object_free(as_obj(k));
    pi->kept_boxes.clear();
    pi->kept_lines.clear();
    pi->kept_box_ids.clear();
    bool was_reading = s_reading_document;
    s_reading_document = true;
    t_kel_err err = jpatcher_pastefromdictionary(p, d);
    s_reading_document = was_reading;
    p->fileversion = 1;
    // The mappings join the parameters once their boxes exist.
    if (err == 0 && jpatcher_get_hubholder(p) == p && h->parameter_map_load && dictionary_hasentry(d, gensym("parameter_map")))
        h->parameter_map_load((t_object*)p, d, 0);
    // An imprinted document opens with its boxes' own looks given up for the defaults.
    if (p->imprint && g_kel_imprint_setdefaults && err == 0) {
        std::vector<t_atom> boxes;
        for (t_jbox* b : pi->boxes) {
            t_atom a;
            atom_setobj(&a, b);
            boxes.push_back(a);
        }
        if (!boxes.empty()) jpatchercontroller_setdefaults(jpatcher_get_controller(p), (long)boxes.size(), boxes.data(), 0);
    }
    return err;
}

KEL_API t_kel_err jpatcher_pastefromdictionary(t_jpatcher* p, t_dictionary* d) {
    if (!p || !d) return -1;
    const Names& n = names();
    PatcherImpl* pi = impl(p);
    if (t_dictionary* inner = get_dict(d, ps_patcher)) d = inner;
    t_symbol* ns = nullptr;
    if (get_sym(d, n.classnamespace, ns) && ns != n.empty && ns != p->classnamespace) {
        object_error((t_object*)p, "cannot paste from %s into %s", ns->s_name, p->classnamespace->s_name);
        return -1;
    }
    std::unordered_map<t_symbol*, t_symbol*> changes;
    bool made_changes = false;
    if (!pi->namechanges) {
        pi->namechanges = &changes;
        made_changes = true;
    }
    Binding bindPD(n.pound_PD, d);
    if (!get_dict(d, ps_appversion)) {
        t_dictionary* v = dictionary_new();
        if (v) {
            dictionary_appendlong(v, ps_major, 5);
            dictionary_appendlong(v, ps_minor, 0);
            dictionary_appendlong(v, ps_revision, 0);
            dictionary_appendsym(v, ps_architecture, ps_x86);
            dictionary_appenddictionary(d, ps_appversion, as_obj(v));
        }
    }
    long ac;
    t_atom* av;
    // A document the loader hands over is seen by nothing else: each entry is freed
    // once its box or cord is made, so the parsed file and the patcher do not both
    // stay whole in memory.
    bool consume = d == s_consumed;
    if (consume) s_consumed = nullptr;
    // Plain cords (ends only) of a handed-over document wait as their four ends while
    // the boxes are made, their dictionaries already freed.
    // A deque: each cord's record is let go once the cord is made, so the waiting cords
    // and the cords made never both stay whole in memory.
    std::deque<PlainCord> plain;
    if (consume) plain = take_plain_cords(d);
    else if (s_parsed_cords && s_parsed_cords->lines && lines_array(d) == s_parsed_cords->lines)
        plain = take_plain_cords(d);   // their entries are gone: the records stand for them
    // When every cord waits as its ends, the array of their freed entries goes at once.
    long line_count = 0;
    bool lines_plain = consume && get_atoms(d, n.lines, line_count, av) && plain.size() == (size_t)line_count;
    if (lines_plain) dictionary_deleteentry(d, n.lines);
    // Styles before the boxes that use them; a box whose style clashed keeps its look.
    t_dictionary* clashes = nullptr;
    jpatcher_definestylesfromdictionary((t_object*)p, d, &clashes);
    if (get_atoms(d, n.boxes, ac, av)) {
        struct MemoScope {
            MemoScope() { style_refresh_memo_begin(); }
            ~MemoScope() { style_refresh_memo_end(); }
        } memo_scope;
        // The array may be replaced while boxes are made; walk a copy.
        std::vector<t_atom> boxes(av, av + ac);
        for (size_t i = 0; i < boxes.size(); i++) {
            t_atom& a = boxes[i];
            t_dictionary* bd = box_dictionary_of(&a);
            if (!bd) {
                note_bad_value(n.boxes, "ignored an entry that is not a box dictionary in");
                continue;
            }
            // A symbol holds 32,767 characters: such a box is never made with its text cut.
            if (long length = overlong_text(bd)) {
                t_symbol* id = nullptr;
                read_sym(bd, ps_id, id);
                if (s_reading_document) {
                    error("box %s: its text of %ld characters is longer than a box holds (32,767); the box is "
                          "left out, and saving keeps it as it is in the file",
                          id ? id->s_name : "without an id", length);
                    pi->kept_boxes.push_back(dictionary_clone(as_dict(a.a_w.w_obj)));
                    if (id) pi->kept_box_ids.push_back(id);
                } else {
                    error("box %s: its text of %ld characters is longer than a box holds (32,767); it is not pasted",
                          id ? id->s_name : "without an id", length);
                }
                continue;
            }
            t_atom rv;
            atom_setobj(&rv, nullptr);
            jpatcher_newobject(p, nullptr, 1, &a, &rv);
            if (clashes && rv.a_type == A_OBJ && rv.a_w.w_obj)
                jpatcher_checkstylename((t_object*)p, jbox_get_object((t_jbox*)rv.a_w.w_obj), clashes);
            if (consume) release_entry(d, n.boxes, i, a.a_w.w_obj);
        }
        // Its entries are freed: the array need not wait for the cords.
        if (consume) dictionary_deleteentry(d, n.boxes);
    }
    if (clashes) object_free(clashes);
    if (lines_plain ? (ac = line_count, av = nullptr, true) : get_atoms(d, n.lines, ac, av)) {
        defer_outlet_sorts(p);
        // A copy only when some cords keep their dictionaries (made from them, the array
        // may change); a document of plain cords alone needs none.
        std::vector<t_atom> entries;
        if (plain.size() < (size_t)ac) entries.assign(av, av + ac);
        for (size_t i = 0; i < (size_t)ac; i++) {
            if (!plain.empty() && plain.front().index == i) {
                const PlainCord c = plain.front();
                plain.pop_front();
                if (keeps_cord(pi, c.from, c.to)) {
                    pi->kept_lines.push_back(plain_cord_entry(c));
                    continue;
                }
                t_atom args[5];
                atom_setobj(args, p);
                atom_setsym(args + 1, c.from);
                atom_setlong(args + 2, c.outlet);
                atom_setsym(args + 3, c.to);
                atom_setlong(args + 4, c.inlet);
                object_new_typed(n.nobox, n.jpatchline_cls, 5, args);
                continue;
            }
            if (i >= entries.size()) continue;
            const t_atom& a = entries[i];
            if (a.a_type != A_OBJ || !is_dictionary(a.a_w.w_obj)) {
                note_bad_value(n.lines, "ignored an entry that is not a dictionary in");
                continue;
            }
            t_dictionary* entry = as_dict(a.a_w.w_obj);
            t_dictionary* cord = get_dict(entry, n.patchline);
            if (!cord) {
                if (!dictionary_hasentry(entry, n.patchline))
                    note_bad_value(n.lines, "ignored an entry without \"patchline\" in");
                continue;
            }
            t_symbol *from = nullptr, *to = nullptr;
            t_atom_long port;
            cord_end(cord, n.source, from, port);
            cord_end(cord, n.destination, to, port);
            if (keeps_cord(pi, from, to)) {
                pi->kept_lines.push_back(dictionary_clone(entry));
                continue;
            }
            t_atom args[2];
            atom_setobj(args, p);
            atom_setobj(args + 1, cord);
            object_new_typed(n.nobox, n.jpatchline_cls, 2, args);
            if (consume) release_entry(d, n.lines, i, a.a_w.w_obj);
        }
        run_deferred_outlet_sorts(p);
    }
    jboxgroup_restorefromdictionary(p, d);
    if (made_changes) pi->namechanges = nullptr;
    return 0;
}

// The values written before the patcher's arguments were put in go back under their keys.
static void restore_replaced_args(t_dictionary* bd) {
    static t_symbol* const replaced = gensym("replaced_args");
    t_object* sub = nullptr;
    if (dictionary_getdictionary(bd, replaced, &sub) != 0 || !sub) return;
    long count = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys((t_dictionary*)sub, &count, &keys) == 0 && keys) {
        for (long i = 0; i < count; i++) {
            long ac = 0;
            t_atom* av = nullptr;
            if (dictionary_getatoms((t_dictionary*)sub, keys[i], &ac, &av) != 0) continue;
            if (dictionary_hasentry(bd, keys[i])) dictionary_deleteentry(bd, keys[i]);
            dictionary_appendatoms(bd, keys[i], ac, av);
        }
        dictionary_freekeys((t_dictionary*)sub, count, keys);
    }
    dictionary_deleteentry(bd, replaced);
}

// The name space a box class was found in: the patcher's own, else "box".
static t_symbol* class_namespace_of(t_class* c, t_jpatcher* p) {
    return class_findbyname_casefree(p->classnamespace, class_nameget(c)) == c ? p->classnamespace : names().boxns;
}

KEL_API t_kel_err jpatcher_newobject(t_jpatcher* p, t_symbol*, long argc, t_atom* argv, t_atom* rv) {
    if (!p || argc < 1) return -1;
    const Names& n = names();
    t_dictionary* bd = box_dictionary_of(argv);
    if (!bd) return -1;
    t_symbol* cls = nullptr;
    if (!get_sym(bd, n.kelclass, cls) || cls == n.empty) {
        note_bad_value(n.kelclass, "ignored a box without");
        return -1;
    }
    Binding bindP(n.pound_P, p);
    t_class* c = class_findbyname_casefree(p->classnamespace, cls);
    // Patchers of other name spaces still hold the box classes of "box".
    if (!c && p->classnamespace != n.boxns) {
        c = class_findbyname_casefree(n.boxns, cls);
        if (c && !(class_getflags(c) & CLASS_FLAG_UIOBJECT)) c = nullptr;
    }
    t_jbox* b = nullptr;
    // Only box classes make boxes; anything else stays a placeholder.
    if (c && (class_getflags(c) & CLASS_FLAG_UIOBJECT)) {
        t_atom a;
        dictionary_appendobject_flags(bd, n.pound_P, (t_object*)p, OBJ_FLAG_REF);
        atom_setobj(&a, bd);
        {
            // What is made from the dictionary (the box and the object it holds) may read it.
            static t_symbol* const pound_D = gensym("#D");
            Binding bindD(pound_D, bd);
            b = (t_jbox*)object_new_typed(class_namespace_of(c, p), class_nameget(c), 1, &a);
        }
        dictionary_chuckentry(bd, n.pound_P);
        restore_replaced_args(bd);
    }
    bool quiet = take_refused_quietly();
    if (!b) {
        double pos[2];
        if (!dictionary_hasentry(bd, ps_patching_rect) && get_doubles(bd, ps_patching_position, pos, 2)) {
            double r[4] = {pos[0], pos[1], 100, 20};
            put_doubles(bd, ps_patching_rect, r, 4);
        }
        b = quiet ? make_placeholder_quietly(p, cls, bd) : jpatcher_makejuibogus(p, cls, bd);
        if (!b) return 0;
    }
    p->newest = b;
    jpatcher_offsetobject(p, b);
    if (rv) atom_setobj(rv, b);
    return 0;
}

// Whether a placeholder is being made silently (its reason was posted already).
static bool s_quiet_placeholder = false;

namespace kelpatch {
std::vector<t_atom> patcher_arguments(t_jpatcher* p) {
    std::vector<t_atom> out;
    if (!p || !object_attr_get(p, names().arguments)) return out;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(p, names().arguments, &ac, &av) == KEL_ERR_NONE && av) out.assign(av, av + ac);
    if (av) sysmem_freeptr(av);
    return out;
}

bool replace_pound_args(t_jpatcher* p, long ac, t_atom* av) {
    if (ac <= 0 || !av) return false;
    // Only a symbol with a '#' in it can change: most texts hold none, and reading the
    // patcher's arguments for each box of a large patcher is not free.
    bool marked = false;
    for (long i = 0; i < ac && !marked; i++)
        marked = av[i].a_type == A_SYM && av[i].a_w.w_sym && std::strchr(av[i].a_w.w_sym->s_name, '#');
    if (!marked) return false;
    std::vector<t_atom> args = patcher_arguments(p);
    if (args.empty()) return false;
    t_atombuf* b = atombuf_new(ac, av);
    if (!b) return false;
    bool changed = atombuf_replacepoundargs(b, (long)args.size(), args.data()) != 0;
    if (changed) std::memcpy(av, b->a_argv, ac * sizeof(t_atom));
    atombuf_free(b);
    return changed;
}

void replace_pound_args_in(t_jpatcher* p, t_dictionary* d) {
    long n = 0;
    t_symbol** keys = nullptr;
    if (!d || dictionary_getkeys(d, &n, &keys) != KEL_ERR_NONE) return;
    for (long i = 0; i < n; ++i) {
        t_object* sub = nullptr;
        if (dictionary_entryisdictionary(d, keys[i]) && dictionary_getdictionary(d, keys[i], &sub) == 0 && sub) {
            replace_pound_args_in(p, (t_dictionary*)sub);
            continue;
        }
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms(d, keys[i], &ac, &av) != KEL_ERR_NONE || ac <= 0 || !av) continue;
        std::vector<t_atom> atoms(av, av + ac);
        bool holds_objects = false;
        for (t_atom& a : atoms)
            if (atom_gettype(&a) == A_OBJ) {
                holds_objects = true;
                auto* o = (t_object*)atom_getobj(&a);
                if (o && object_classname(o) == gensym("dictionary")) replace_pound_args_in(p, (t_dictionary*)o);
            }
        // Entries of plain atoms are written back; the dictionaries of an array changed in place.
        if (!holds_objects && replace_pound_args(p, ac, atoms.data())) dictionary_appendatoms(d, keys[i], ac, atoms.data());
    }
    dictionary_freekeys(d, n, keys);
}

t_jbox* make_placeholder_quietly(t_jpatcher* p, t_symbol* cls, t_dictionary* bd) {
    s_quiet_placeholder = true;
    t_jbox* b = jpatcher_makejuibogus(p, cls, bd);
    s_quiet_placeholder = false;
    return b;
}
} // namespace kelpatch

KEL_API long jbox_replacepoundargs(t_jbox* b, long ac, t_atom* av) {
    return b && kelpatch::replace_pound_args(b->patcher, ac, av) ? 1 : 0;
}

KEL_API t_jbox* jpatcher_makejuibogus(t_jpatcher* p, t_symbol* classname, t_dictionary* boxdict) {
    if (!p) return nullptr;
    const Names& n = names();
    t_dictionary* d = boxdict ? dictionary_clone(boxdict) : dictionary_new();
    if (!d) return nullptr;
    dictionary_chuckentry(d, n.pound_P);
    dictionary_appendobject_flags(d, n.pound_P, (t_object*)p, OBJ_FLAG_REF);
    dictionary_appendsym(d, n.realclass, classname ? classname : n.empty);
    t_atom a;
    atom_setobj(&a, d);
    Binding bindP(n.pound_P, p);
    t_jbox* b = (t_jbox*)object_new_typed(n.boxns, n.juibogus, 1, &a);
    object_free(as_obj(d));
    if (!b) return nullptr;
    b->bogus = 1;
    if (!s_quiet_placeholder) object_error((t_object*)b, "%s: no such object", classname ? classname->s_name : "");
    return b;
}

// ---- writing ----

KEL_API t_kel_err jpatcher_doappendboxestodictionary(t_jpatcher* p, t_dictionary* pd, long markedonly) {
    if (!p || !pd || !p->impl) return -1;
    PatcherImpl* pi = impl(p);
    std::vector<t_atom> entries;
    entries.reserve(pi->boxes.size());
    // Earliest linked first: loading in array order, each at the head, restores the list.
    for (auto it = pi->boxes.rbegin(); it != pi->boxes.rend(); ++it) {
        if (markedonly && !jpatcher_box_checktemp(p, *it)) continue;
        t_dictionary* outer = dictionary_new();
        t_dictionary* inner = dictionary_new();
        if (!outer || !inner) continue;
        if (method m = zgetfn((t_object*)*it, names().appendtodictionary))
            ((void* (*)(t_jbox*, t_dictionary*))m)(*it, inner);
        else
            jbox_appendtodictionary(*it, inner);
        dictionary_appenddictionary(outer, names().box_key, as_obj(inner));
        t_atom a;
        atom_setobj(&a, outer);
        entries.push_back(a);
    }
    if (!markedonly)
        for (t_dictionary* k : pi->kept_boxes) {
            t_atom a;
            atom_setobj(&a, dictionary_clone(k));
            entries.push_back(a);
        }
    put_object_array(pd, names().boxes, entries);
    return 0;
}

KEL_API t_kel_err jpatcher_doappendlinestodictionary(t_jpatcher* p, t_dictionary* pd, long markedonly) {
    if (!p || !pd || !p->impl) return -1;
    PatcherImpl* pi = impl(p);
    std::vector<t_atom> entries;
    entries.reserve(pi->lines.size());
    // Oldest first, so a round trip keeps the cords' order.
    for (auto it = pi->lines.rbegin(); it != pi->lines.rend(); ++it) {
        if (markedonly && !(*it)->mark) continue;
        // A cord still being drawn has no second end to write.
        if (!(*it)->box1 || !(*it)->box2) continue;
        t_dictionary* outer = dictionary_new();
        t_dictionary* inner = dictionary_new();
        if (!outer || !inner) continue;
        jpatchline_appendtodictionary(*it, inner);
        dictionary_appenddictionary(outer, names().patchline, as_obj(inner));
        t_atom a;
        atom_setobj(&a, outer);
        entries.push_back(a);
    }
    if (!markedonly)
        for (t_dictionary* k : pi->kept_lines) {
            t_atom a;
            atom_setobj(&a, dictionary_clone(k));
            entries.push_back(a);
        }
    put_object_array(pd, names().lines, entries);
    return 0;
}

KEL_API t_kel_err jpatcher_appendboxestodictionary(t_jpatcher* p, t_dictionary* d, long argc, t_atom* argv) {
    if (!p || !d || !p->impl) return -1;
    jpatcher_box_pushtemp(p);
    jpatcher_box_cleartemp(p);
    jpatcher_box_marktemp(p, argc, argv);
    t_kel_err err = jpatcher_doappendboxestodictionary(p, d, 1);
    jpatcher_box_cleartemp(p);
    jpatcher_box_poptemp(p);
    return err;
}

namespace {
t_jpatcher* s_outermost_saved = nullptr;
// While the outermost patcher of a save is written, its subpatchers are inner ones.
struct OutermostSave {
    explicit OutermostSave(t_jpatcher* p) : first(!s_outermost_saved) {
        if (first) s_outermost_saved = p;
    }
    ~OutermostSave() {
        if (first) s_outermost_saved = nullptr;
    }
    bool first;
};
// Whether the patcher's own window shows it (its first view that owns a window).
bool window_open(t_jpatcher* p) {
    static t_symbol* const owns = gensym("viewownswindow");
    static t_symbol* const visible = gensym("visible");
    for (t_object* v : impl(p)->views)
        if (object_attr_get(v, owns) && object_attr_getlong(v, owns)) return object_attr_getlong(v, visible) != 0;
    return false;
}
} // namespace

namespace {
// A patcher opened from a snippet refreshes its snippet information on every save and
// tells the browser's file object, which shows it.
void save_snippetinfo(t_jpatcher* p, t_dictionary* pd) {
    PatcherImpl* pi = impl(p);
    if (!pi->snippetinfo) return;
    const t_patcher_hooks* h = patcher_hooks();
    if (h->snippet_info) h->snippet_info(p, nullptr, pi->snippetinfo, 0, nullptr);
    for (const char* key : {"tags", "description"}) {
        t_symbol* own = nullptr;
        const char* from = nullptr;
        dictionary_getsym(pd, gensym(key), &own);
        if ((!own || !own->s_name[0]) && dictionary_getstring(pi->snippetinfo, gensym(key), &from) == 0 && from)
            dictionary_appendsym(pd, gensym(key), gensym(from));
    }
    dictionary_appenddictionary(pd, gensym("snippetinfo"), as_obj(dictionary_clone(pi->snippetinfo)));
    auto* browser = static_cast<t_object*>(gensym("__patcherbrowser__")->s_thing);
    if (!browser || !object_valid(browser)) return;
    t_dictionary* told = dictionary_clone(pi->snippetinfo);
    short folder = 0;
    t_symbol* file = jpatcher_get_filename(p);
    if (file && file->s_name[0]) {
        folder = short(object_attr_getlong(p, gensym("vol")));
        if (long id = h->snippet_dbid ? h->snippet_dbid(file->s_name, folder) : 0)
            dictionary_appendlong(told, gensym("id"), id);
    }
    object_method(browser, gensym("snippet_callback"), gensym("snippet_edited"), told);
    object_free(as_obj(told));
}
} // namespace

KEL_API t_kel_err jpatcher_appendtodictionary(t_jpatcher* p, t_dictionary* d) {
    if (!p || !d) return -1;
    OutermostSave outermost(p);
    AttrSaveScope attr_cache;
    const Names& n = names();
    t_dictionary* pd = dictionary_new();
    if (!pd) return -1;
    dictionary_appendlong(pd, n.fileversion, p->fileversion);
    jpatcher_appendappversiontodictionary(pd);
    dictionary_appendsym(pd, n.classnamespace, p->classnamespace);
    bool open_pos = p->openrect.x != 0 || p->openrect.y != 0;
    bool open_size = p->openrect.width != 0 || p->openrect.height != 0;
    if (!open_pos || !open_size) dictionary_appendtrect(pd, ps_rect, &p->rect);
    if (open_pos || open_size) dictionary_appendtrect(pd, n.openrect, &p->openrect);
    dictionary_appendlong(pd, ps_bglocked, p->bglocked);
    dictionary_appendlong(pd, n.openinpresentation, p->openinpresentation);
    dictionary_appendfloat(pd, n.default_fontsize, p->fontsize);
    dictionary_appendlong(pd, n.default_fontface, p->fontface);
    dictionary_appendsym(pd, n.default_fontname, p->fontname);
    dictionary_appendlong(pd, n.gridonopen, p->gridonopen ? 2 : 1);
    put_doubles(pd, ps_gridsize, p->gridsize, 2);
    dictionary_appendlong(pd, n.gridsnaponopen, p->gridsnaponopen ? 2 : 1);
    dictionary_appendlong(pd, n.objectsnaponopen, p->objectsnaponopen);
    dictionary_appendlong(pd, n.statusbarvisible, p->statusbarvisible);
    dictionary_appendlong(pd, ps_toolbarvisible, p->toolbarvisible);
    dictionary_appendlong(pd, n.lefttoolbarpinned, p->lefttoolbarpinned);
    dictionary_appendlong(pd, n.toptoolbarpinned, p->toptoolbarpinned);
    dictionary_appendlong(pd, n.righttoolbarpinned, p->righttoolbarpinned);
    dictionary_appendlong(pd, n.bottomtoolbarpinned, p->bottomtoolbarpinned);
    dictionary_appendlong(pd, n.toolbars_unpinned_last_save, p->toolbars_unpinned_last_save);
    dictionary_appendlong(pd, n.tallnewobj, p->tallnewobj);
    dictionary_appendlong(pd, n.boxanimatetime, p->boxanimatetime);
    dictionary_appendlong(pd, n.imprint, p->imprint);
    dictionary_appendlong(pd, n.enablehscroll, p->enablehscroll);
    dictionary_appendlong(pd, n.enablevscroll, p->enablevscroll);
    dictionary_appendfloat(pd, n.devicewidth, p->devicewidth);
    dictionary_appendsym(pd, n.description, p->description);
    dictionary_appendsym(pd, n.digest, p->digest);
    dictionary_appendsym(pd, n.tags, p->tags);
    dictionary_appendsym(pd, n.style, p->style);
    dictionary_appendsym(pd, n.subpatcher_template, p->subpatcher_template);
    if (!p->showrootpatcherontab) dictionary_appendlong(pd, n.showrootpatcherontab, 0);
    if (p->helpsidebarclosed) dictionary_appendlong(pd, n.helpsidebarclosed, 1);
    if (p->workspacedisabled) dictionary_appendlong(pd, n.workspacedisabled, 1);
    if (p->isolateaudio) dictionary_appendlong(pd, n.isolateaudio, 1);
    if (p->globalpatchername != n.empty) dictionary_appendsym(pd, n.globalpatchername, p->globalpatchername);
    if (p->defaultfocusbox != n.empty) dictionary_appendsym(pd, n.defaultfocusbox, p->defaultfocusbox);
    if (p->title != n.empty) dictionary_appendsym(pd, ps_title, p->title);
    if (jpatcher_getshowontab(p)) dictionary_appendlong(pd, gensym("showontab"), 1);
    jpatcher_savedependencies(p, pd);
    // An open subpatcher's window opens again with its parent; one shown inside its box does not.
    if (p->box && s_outermost_saved != p && window_open(p) && !jboxview_display_containingview(p->box))
        dictionary_appendlong(pd, ps_visible, 1);
    jpatcher_doappendboxestodictionary(p, pd, 0);
    jpatcher_doappendlinestodictionary(p, pd, 0);
    const t_patcher_hooks* h = patcher_hooks();
    if (jpatcher_get_hubholder(p) == p && h->parameter_hub)
        if (t_object* hub = h->parameter_hub((t_object*)p, 0)) {
            object_method(hub, gensym("appendtodictionary"), pd);
            h->parameter_map_save((t_object*)p, pd);
        }
    save_snippetinfo(p, pd);
    if (h->snapshots_save) h->snapshots_save((t_object*)jpatcher_get_snapshotlist(p), pd);
    jboxgroup_appendtodictionary(p, pd);
    if (PatcherImpl* pi = impl(p); pi->kept_keys) {
        long count = 0;
        t_symbol** keys = nullptr;
        if (dictionary_getkeys(pi->kept_keys, &count, &keys) == 0 && keys) {
            for (long i = 0; i < count; i++) {
                long ac;
                t_atom* av;
                if (!get_atoms(pi->kept_keys, keys[i], ac, av)) continue;
                copy_atoms_deep(pd, keys[i], ac, av);
            }
            dictionary_freekeys(pi->kept_keys, count, keys);
        }
    }
    jpatcher_appendstylestodictionary((t_object*)p, pd);
    jpatcher_toolbarmods_appendtodictionary(p, pd);
    jpatcher_stylecolors_appendtodictionary((t_object*)p, pd);
    if (h->dependencies_save_cache) h->dependencies_save_cache(p, pd, 1);
    static t_symbol* const definer_key = gensym("##attributedefiner##");
    t_object* definer = nullptr;
    if (object_obex_lookup(p, definer_key, &definer) == 0 && definer)
        object_method(definer, gensym("saveattributes"), p, pd);
    if (impl(p)->owns_project && p->project)
        if (auto* saved = (t_dictionary*)object_method(p->project, gensym("serialize")))
            dictionary_appenddictionary(pd, gensym("project"), as_obj(saved));
    dictionary_appenddictionary(d, ps_patcher, as_obj(pd));
    return 0;
}

KEL_API t_symbol* jpatcher_getfiletype(t_jpatcher* p) {
    if (p && jpatcher_holdsbkld(p)) return gensym("bkld");
    if (!p || p->classnamespace == names().boxns) return gensym("JSON");
    const char* ns = p->classnamespace->s_name;
    size_t len = std::strlen(ns);
    char code[5] = {0};
    // A short name space would give a code holding a NUL; pad with blanks instead.
    code[0] = len > 4 ? ns[4] : ' ';
    for (int i = 0; i < 3; i++) code[i + 1] = (char)(i < (int)len ? std::toupper((unsigned char)ns[i]) : ' ');
    return gensym(code);
}

KEL_API uint32_t jpatcher_filetype(t_jpatcher* p) {
    const char* t = jpatcher_getfiletype(p)->s_name;
    return KEL_FOURCC(t[0], t[1], t[2], t[3]);
}

// Devices and savers hand the patcher its text; an ordinary patcher builds nothing into a handle.
KEL_API t_kel_err jpatcher_savetohandle(t_jpatcher*) { return 0; }
KEL_API t_kel_err jpatcher_saverovidevicetohandle(t_jpatcher*) { return 0; }
KEL_API t_kel_err jpatcher_buildtohandle(t_jpatcher*) { return 0; }

// The patcher file just written becomes a device file: the application wraps it with the
// device's kind and its project's browser text.
static void wrap_device(t_jpatcher* p, const char* name, short path) {
    auto* app = (t_object*)gensym("kel")->s_thing;
    if (!app || !p->project) return;
    auto code = (t_fourcc)(intptr_t)object_method(p->project, gensym("getbkldtype"));
    const char* kind = code == KEL_FOURCC('m', 'm', 'm', 'm') ? "midi" : code == KEL_FOURCC('i', 'i', 'i', 'i') ? "instrument" : "audio";
    t_symbol* text = object_attr_getsym(p->project, gensym("browsertext"));
    t_atom av[4];
    atom_setsym(av, gensym(kind));
    atom_setsym(av + 1, gensym(name));
    atom_setlong(av + 2, path);
    long ac = 3;
    if (text && text->s_name[0]) atom_setsym(av + ac++, text);
    object_method_typed(app, gensym("makebkld"), ac, av, nullptr);
}

KEL_API t_kel_err jpatcher_saveto(t_jpatcher* p, t_object*, const char* name, short path, long) {
    if (!p || !name || !*name) return -1;
    // A saver saves the patcher in its own way; when it did, nothing more is written.
    if (p->saver && object_valid(p->saver)) {
        long handled = 0;
        object_method(p->saver, gensym("goandsave"), p, nullptr, &handled);
        if (handled) return 0;
    }
    const bool device = jpatcher_getfiletype(p) == gensym("bkld");
    if (device) {
        // The files a device uses are written relative to the folder it is saved into.
        impl(p)->relbase = path;
        t_object* frozen = nullptr;
        if (object_obex_lookup(p, gensym("frozen"), &frozen) == KEL_ERR_NONE) {
            post("freezing device...");
            t_handle text = nullptr;
            auto r = (t_kel_err)(intptr_t)object_method(p->project, gensym("buildtohandle"), &text, (void*)1, (void*)0);
            if (text) sysmem_freehandle(text);
            if (r) {
                impl(p)->relbase = 0;
                return r;
            }
            post("freeze complete");
        }
    }
    t_dictionary* top = dictionary_new();
    if (!top) return -1;
    // A save is the moment the snapshot list's autosave takes the current state.
    eventcontext_begin(JPATCHER_SAVE_CONTEXT_KIND, 0, nullptr, (t_object*)p);
    t_kel_err err = jpatcher_appendtodictionary(p, top);
    eventcontext_end();
    impl(p)->relbase = 0;
    bool writing = !err;
    if (writing) err = dictionary_write(top, name, path);
    object_free(as_obj(top));
    if (err) {
        // A failed write answers the negated system error; say it in words.
        if (writing && err < -1) object_error((t_object*)p, "jpatcher_saveto: error writing %s: %s", name, kel_errorwords(-err));
        else object_error((t_object*)p, "jpatcher_saveto: error writing %s: the document could not be made", name);
        return err;
    }
    if (device) wrap_device(p, name, path);
    p->legacy_loaded = 0;
    const char* base = std::strrchr(name, '/');
    t_symbol* file = gensym(base ? base + 1 : name);
    // A subpatcher written to a file of its own stays part of its parent.
    if (!jpatcher_getparentpatcher(p) || (file == p->filename && path == p->path)) {
        p->filename = file;
        p->path = path;
    }
    // What this patcher wrote is no change for it to reload; the others showing the file reload.
    if (file == p->filename && path == p->path) jpatcher_savedownfile(p);
    jpatcher_clean(p);
    if (impl(p)->owns_project && p->project) {
        if (auto set = patcher_hooks()->project_set_pluginvol) set(p->project, path);
        jpatcher_parentpatcher_changed(p, p->project);
    }
    return 0;
}

KEL_API short jpatcher_get_relativebase(t_jpatcher* p) { return p && p->impl ? impl(p)->relbase : 0; }

// ---- reading files ----

// The document's top-level dictionary, or null with the console told why.
static t_dictionary* parse_document(const char* text, size_t length, const char* what,
                                    const DocumentText* source = nullptr,
                                    const t_keldata_json_entries* handoff = nullptr) {
    if (std::memchr(text, '\0', length)) {
        error("error parsing patcher file %s: text holds a NUL byte", what);
        return nullptr;
    }
    if (source && source->progress) source->progress(nullptr, source->ctx);   // the scan is done
    // Only now: what the progress call reads is not this document.
    if (handoff) keldata_json_entryfilter(handoff);
    t_jsonreader* reader = jsonreader_new();
    if (!reader) return nullptr;
    t_atom result;
    atom_setobj(&result, nullptr);
    t_kel_err err = jsonreader_parse_progress(reader, text, (long)length, &result, source ? source->progress : nullptr,
                                              source ? source->ctx : nullptr);
    t_dictionary* doc = nullptr;
    if (err) {
        char msg[256] = "";
        jsonreader_errorstring(reader, text, msg);
        error("error parsing patcher file %s: %s", what, msg);
    } else {
        t_object* o = (t_object*)atom_getobj(&result);
        if (o && is_dictionary(o)) {
            doc = as_dict(o);
        } else {
            error("error parsing patcher file %s: the top level is not a dictionary", what);
            if (o) object_free(o);
        }
    }
    object_free((t_object*)reader);
    return doc;
}

// The loader frees the document entry by entry as it makes boxes and cords: read object
// by object, the memory each entry gives back serves the next box. The plain cords are
// taken as they are read.
struct PiecewiseRead {
    long was = keldata_json_piecewise(1);
    t_keldata_json_entries lines;
    // The plain cords go to into from the next read once handed lines (just before it).
    explicit PiecewiseRead(ParsedCords* into)
        : lines{ps_patcher, names().lines, take_parsed_cord, note_lines_array, into} {}
    PiecewiseRead(const PiecewiseRead&) = delete;
    PiecewiseRead& operator=(const PiecewiseRead&) = delete;
    ~PiecewiseRead() {
        keldata_json_entryfilter(nullptr);
        keldata_json_piecewise(was);
    }
    static void take_parsed_cord(void* ctx, size_t i, t_atom* a) {
        PlainCord c;
        if (!plain_cord_of(*a, i, c)) return;
        static_cast<ParsedCords*>(ctx)->cords.push_back(c);
        object_free(a->a_w.w_obj);
        atom_setlong(a, 0);
    }
    static void note_lines_array(void* ctx, t_object* array) {
        auto* into = static_cast<ParsedCords*>(ctx);
        into->lines = array;
        if (!array) into->cords.clear();   // their array is not the one kept
    }
};

static t_jpatcher* patcher_from_document(t_dictionary* doc, const char* what, ParsedCords* parsed) {
    t_dictionary* pd = get_dict(doc, ps_patcher);
    if (!pd) {
        error("patcher file %s missing patcher!", what);
        return nullptr;
    }
    t_atom a;
    atom_setobj(&a, pd);
    s_consumed = pd;
    ParsedCords* outer = s_parsed_cords;   // a file this patcher's boxes load is read inside it
    s_parsed_cords = parsed;
    t_jpatcher* p = (t_jpatcher*)object_new_typed(names().nobox, ps_jpatcher, 1, &a);
    s_consumed = nullptr;
    s_parsed_cords = outer;
    if (!p) error("patcher file %s: the patcher could not be made", what);
    return p;
}

KEL_API t_jpatcher* jpatcher_load(const char* name, short path) {
    if (!name) return nullptr;
    LoadReport report(name);
    ReadingFile reading(name, path);
    t_dictionary* doc = nullptr;
    t_kel_err err;
    ParsedCords parsed;
    {
        PiecewiseRead piecewise(&parsed);
        keldata_json_entryfilter(&piecewise.lines);
        err = dictionary_read(name, path, &doc);
    }
    if (err) {
        if (err == -ENOENT)
            error("patcher file %s: no such file", name);
        else
            error("error parsing patcher file %s", name);
        return nullptr;
    }
    if (!doc) {
        error("error parsing patcher file %s: the top level is not a dictionary", name);
        return nullptr;
    }
    t_jpatcher* p = patcher_from_document(doc, name, &parsed);
    object_free(as_obj(doc));
    if (p) {
        const char* base = std::strrchr(name, '/');
        p->filename = gensym(base ? base + 1 : name);
        p->path = path;
        jpatcher_watchfile(p);
    }
    return p;
}

KEL_API t_jpatcher* jpatcher_load_text(const char* text, size_t length, const char* what) {
    if (!text) return nullptr;
    return load_document_text(DocumentText{text, length, nullptr, nullptr, nullptr}, what);
}

namespace kelpatch {
t_jpatcher* load_document_text(const DocumentText& text, const char* what) {
    if (!what) what = "(text)";
    LoadReport report(what);
    if ((long long)text.size > JPATCHER_MAX_FILE_BYTES) {
        error("patcher file %s: larger than 256 MiB", what);
        return nullptr;
    }
    t_dictionary* doc;
    ParsedCords parsed;
    {
        PiecewiseRead piecewise(&parsed);
        doc = parse_document(text.data, text.size, what, &text, &piecewise.lines);
    }
    // The text is not needed once parsed: it goes before the boxes are made.
    if (text.done) text.done(text.ctx);
    if (!doc) return nullptr;
    t_jpatcher* p = patcher_from_document(doc, what, &parsed);
    object_free(as_obj(doc));
    return p;
}
} // namespace kelpatch
