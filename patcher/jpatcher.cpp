// The patcher: its record, box and cord lists, ids, loading from and saving to
// the patcher dictionary, files, loadbang, closebang, freebang and the dirty state.
#include "patcher/kel_patcherdrops.h"
#include "kernel/kel_debugstatus.h"
#include "patcher/patcher_impl.h"
#include "patcher/kel_patcher_hooks.h"
#include "patcher/kel_patchersnapshots.h"
#include "patcher/kel_workspace.h"
#include "prefs/kel_style.h"
#include "patcher/kel_patcherstyle.h"

#include "patcher/kel_loadbangqueue.h"
#include "patcher/kel_fileload.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "kernel/kel_obex.h"
#include "data/hashtab.h"
#include "files/kel_fileformat.h"
#include "kernel/kel_quietfree.h"
#include "patcher/kel_processending.h"

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

using namespace kelpatch;

namespace {

// The named defaults' object, which patchers listen to, when the inspector's floor is built.
t_object* named_defaults() {
    // Asked for afresh on each call, since the hook may be absent. Construction attaches to this
    // object and jpatcher_free detaches from it, both testing for null.
    auto defaults = patcher_hooks()->defaults_object;
    return defaults ? defaults() : nullptr;
}

// Null until jpatcher_initclass has finished. It doubles as the guard against a second
// registration, and jpatcher_new answers null while it is unset.
t_class* s_jpatcher_class = nullptr;
// Counts up for the life of the process and is not reset, so ids run "pat-1", "pat-2" and are not
// used twice. toplevel_patchers sorts by this number to get the order of creation.
long s_patcher_counter = 1;
// Maps an id to its patcher from jpatcher_initdefaults until jpatcher_free; the pointers are not
// owned. A patcher is therefore in here while it is still being built or already being freed,
// which is why the walks below test impl and freeing.
std::unordered_map<t_symbol*, t_jpatcher*>& patcher_ids() {
    static std::unordered_map<t_symbol*, t_jpatcher*> t;
    return t;
}
// A patcher remembers the serial of the event that last banged it, and skips a second bang with
// the same serial. Only a call made at depth zero starts a new serial.
long s_event_serial = 0;   // one top-level loadbang is one event
int s_loadbang_depth = 0;
// The box orders that loadbang passes walk; a box freed meanwhile (a script may
// delete boxes at loadbang) leaves them as a null entry.
std::vector<std::vector<t_jbox*>*> s_loadbang_orders;

} // namespace

namespace kelpatch {

// Null once jpatcher_free has run, so functions that may be called late test p->impl before they
// come here.
PatcherImpl* impl(t_jpatcher* p) { return static_cast<PatcherImpl*>(p->impl); }

// Answers a reference to the live list, which changes as cords are linked and unlinked. Whoever
// frees cords while walking it must copy it first, as jpatcher_doboxnotify does. Unknown boxes and
// null arguments share one empty list.
const CordList& cords_at(t_jpatcher* p, t_jbox* b) {
    static const CordList none;
    if (!p || !p->impl || !b) return none;
    if (BoxExtra* e = extra(b)) return e->cords;
    auto& m = impl(p)->cords_at;   // a box made without its record
    auto it = m.find(b);
    return it == m.end() ? none : it->second;
}
t_class* jpatcher_class() { return s_jpatcher_class; }

// Handed out by reference so that jpatcher_new can raise it before loading and lower it
// afterwards; nested patchers make it greater than one.
int& load_depth() {
    static int depth = 0;
    return depth;
}

// After a delivery ran out of stack: every outlet of the patcher holding the
// sender stops, so a feedback loop of cords cannot start again.
void jpatcher_disable_outlets_of(t_object* sender) {
    // Looks for the first patcher that holds the sender directly, either as a box or as the object
    // in one, and switches off the outlets of all its boxes, not just the sender's. Other patchers
    // are left alone. A sender held nowhere changes nothing.
    if (!sender) return;
    for (auto& entry : patcher_ids()) {
        t_jpatcher* p = entry.second;
        if (!p || !p->impl) continue;
        PatcherImpl* pi = impl(p);
        bool holds = false;
        for (t_jbox* b : pi->boxes)
            if (b->object == sender || (t_object*)b == sender) holds = true;
        if (!holds) continue;
        for (t_jbox* b : pi->boxes)
            for (long i = 0; i < jbox_numoutlets(b); i++) outlet_enable(jbox_getoutlet(b, i), 0);
        return;
    }
}

// Top-level means no holding box and no parent patcher from the time of creation. The map has no
// useful order, so the result is sorted.
std::vector<t_jpatcher*> toplevel_patchers() {
    std::vector<t_jpatcher*> out;
    for (auto& entry : patcher_ids())
        if (entry.second && !entry.second->box && !entry.second->freeing && !jpatcher_getparentpatcher(entry.second))
            out.push_back(entry.second);
    std::sort(out.begin(), out.end(), [](t_jpatcher* a, t_jpatcher* b) {
        // Skips the four characters of "pat-" and compares numbers: "pat-9" comes before "pat-10",
        // which a comparison of the text would turn round.
        return std::atol(a->patcherid->s_name + 4) < std::atol(b->patcherid->s_name + 4);
    });
    return out;
}

// Subpatchers are included, and the order is that of the hash map, so it means nothing. Patchers
// being freed are left out.
std::vector<t_jpatcher*> all_patchers() {
    std::vector<t_jpatcher*> out;
    for (auto& entry : patcher_ids())
        if (entry.second && entry.second->impl && !entry.second->freeing) out.push_back(entry.second);
    return out;
}

void jpatcher_note_edit(t_jpatcher* p) {
    // The two counters differ during construction: edits rises with each change, while
    // change_serial waits until the patcher is built. Linking the boxes of a file being loaded
    // must not make the document dirty.
    if (p && p->impl) impl(p)->edits++;
    if (p && !p->constructing) p->change_serial++;
}

// Ports of a subpatcher follow the x order of their inlet and outlet boxes.
void jpatcher_port_boxes_changed(t_jpatcher* p) {
    PatcherImpl* pi = impl(p);
    auto by_x = [](t_jbox* a, t_jbox* b) { return a->patching_rect.x < b->patching_rect.x; };
    // A stable sort, so port boxes with the same x keep the order they had. Both lists have to be
    // in order before the holding box is told, because the position in the list is the port
    // number, as jpatcher_assist reads it.
    std::stable_sort(pi->inlet_boxes.begin(), pi->inlet_boxes.end(), by_x);
    std::stable_sort(pi->outlet_boxes.begin(), pi->outlet_boxes.end(), by_x);
    if (p->box) {
        jbox_io(p->box);
        if (p->box->patcher) jpatcher_update_lines_for_box(p->box->patcher, p->box);
    }
}

} // namespace kelpatch

// ---- construction and destruction ----

KEL_API void jpatcher_initdefaults(t_jpatcher* p) {
    // Expects the record zeroed and impl in place, as jpatcher_new leaves them. These values stand
    // where the document or the old-form atoms give nothing else.
    const Names& n = names();
    p->rect = t_rect{0, 0, 640, 480};
    p->defrect = p->rect;
    p->openrect = t_rect{0, 0, 0, 0};
    p->title = n.empty;
    p->name = n.empty;
    p->filename = n.empty;
    p->path = 0;
    p->classnamespace = n.boxns;
    p->fontname = gensym("DejaVu Sans");
    p->fontsize = 12.0;
    p->fontface = 0;
    p->gridsize[0] = p->gridsize[1] = 15.0;
    p->fileversion = 1;
    p->locked = 1;
    p->noedit = 0;
    p->cansave = 1;
    p->bglocked = 0;
    p->presentation = 0;
    p->openinpresentation = 0;
    p->toolbarvisible = 1;
    p->enablehscroll = p->enablevscroll = 1;
    p->gridonopen = p->gridsnaponopen = 0;
    p->objectsnaponopen = 1;
    p->statusbarvisible = 2;
    p->lefttoolbarpinned = p->toptoolbarpinned = p->righttoolbarpinned = p->bottomtoolbarpinned = 0;
    p->toolbars_unpinned_last_save = 0;
    p->tallnewobj = 0;
    p->imprint = 0;
    p->showrootpatcherontab = 1;
    p->helpsidebarclosed = p->workspacedisabled = p->isolateaudio = 0;
    p->boxanimatetime = 200;
    p->devicewidth = p->deviceheight = 0;
    p->inlettargetwidth = 7.0;
    p->inletscaleratio = 0.85;
    p->inletinset = 6.0;
    p->save_frozen_text = 1;
    p->description = p->digest = p->tags = p->style = p->subpatcher_template = n.empty;
    p->globalpatchername = p->defaultfocusbox = p->toolbarid = n.empty;
    jpatcher_initstyle((t_object*)p);
    // Giving the id also enters the patcher in the id map, so from here on it can be found
    // although it is not built yet. A patcher that already has an id keeps it and is not entered
    // again.
    if (!p->patcherid) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "pat-%ld", s_patcher_counter++);
        p->patcherid = gensym(buf);
        patcher_ids()[p->patcherid] = p;
    }
}

static void* jpatcher_new_method(t_symbol* s, long argc, t_atom* argv) { return jpatcher_new(s, argc, argv); }

namespace {
// The object under "##attributedefiner##" gives the patcher its attributes; without one
// the patcher gives them to itself.
void define_attributes(t_jpatcher* p, t_dictionary* doc) {
    static t_symbol* const definer_key = gensym("##attributedefiner##");
    static t_symbol* const defineattributes = gensym("defineattributes");
    t_object* definer = nullptr;
    // The lookup leaves definer null when nothing is stored under the key. doc is null too when
    // the patcher was not made from a dictionary.
    object_obex_lookup(p, definer_key, &definer);
    object_method(definer ? definer : (t_object*)p, defineattributes, p, doc);
}

// The pending table hangs on the s_thing of this symbol. jpatcher_setnextobexprototype swaps it,
// and nothing here counts references to it.
t_symbol* nextobexprototype_key() {
    static t_symbol* const key = gensym("##nextobexprototype##");
    return key;
}

// With an audio-mixer engine running, a top-level patcher gets a plug-in interface when the
// host's bridge has registered its class (Kel makes none of its own), unless the pending
// prototype already brings one. The interface fills the prototype table ("##pluginterface##"
// among them); without a pending table one is made here and given back in *made. The
// patcher owns the interface under "pluginterface_to_delete", so it goes with the patcher.
void make_pluginterface(t_jpatcher* p, t_hashtab* pending, t_hashtab** made) {
    static t_symbol* const engine = gensym("##mixerengineinstance##");
    static t_symbol* const iface_class = gensym("pluginterface");
    static t_symbol* const iface_key = gensym("##pluginterface##");
    if (p->parent_at_creation || !engine->s_thing || !class_findbyname(names().nobox, iface_class)) return;
    t_object* held = nullptr;
    if (pending && hashtab_lookup(pending, iface_key, &held) == KEL_ERR_NONE) return;
    t_object* iface = (t_object*)object_new(names().nobox, iface_class);
    if (!iface) return;
    object_attr_setlong(iface, gensym("plugcontext"), 2);
    bool lowload = fileutils_is_lowload_bkld((t_object*)p) != 0;
    t_symbol* device = nullptr;
    if (t_dictionary* info = lowload ? fileutils_get_bkld_info() : nullptr) dictionary_getsym(info, gensym("name"), &device);
    if (device) object_method(iface, gensym("setname"), device);
    // A table made here serves just to carry the entries into take_obex_prototype. jpatcher_new
    // gets it through made and disposes of it at the end, whereas a pending table goes back to
    // whoever set it.
    t_hashtab* table = pending ? pending : (*made = hashtab_new(0));
    object_method(iface, gensym("setupnextobexprototype"), table);
    // Only a device brings its own defaults and style override.
    if (!pending && !lowload) {
        hashtab_chuckkey(table, gensym("defaults"));
        hashtab_chuckkey(table, gensym("styleoverride"));
    }
    object_obex_store(p, gensym("pluginterface_to_delete"), iface);
}

// A top-level patcher runs its boxes' clocks on a scheduler of its own, chained to the
// global one unless a host drives it (plug context 1); a subpatcher shares its parent's.
// The scheduler is made current while the patcher is built and is given back here.
// The scheduler of the last top-level patcher freed, kept for the next one made: opening
// and closing documents does not make and free its mutexes every time.
t_scheduler* s_spare_scheduler = nullptr;

// Answers the scheduler that was current before, which jpatcher_new sets again when the patcher is
// built. It has to run after make_pluginterface, since it looks for the interface stored there to
// learn the plug context.
t_scheduler* attach_scheduler(t_jpatcher* p) {
    static t_symbol* const sharp_s = gensym("#S");
    if (p->parent_at_creation) {
        t_scheduler* s = scheduler_fromobject(p->parent_at_creation);
        // Stored as a reference: the parent's top-level patcher owns the scheduler, and
        // free_own_scheduler leaves it alone when the subpatcher goes.
        object_obex_storeflags(p, sharp_s, s, OBJ_FLAG_REF);
        return scheduler_set(s);
    }
    // The exchange empties the slot, so the spare goes to one patcher only; a further one made at
    // the same time gets a new scheduler.
    t_scheduler* s = std::exchange(s_spare_scheduler, nullptr);
    if (!s) s = scheduler_new();
    if (!s) return scheduler_set(nullptr);
    // Its owner frees it: the patcher does, after its boxes.
    scheduler_setowner(s, (t_object*)p);
    object_obex_storeflags(p, sharp_s, s, OBJ_FLAG_REF);
    t_atom_long context = 0;
    t_object* iface = nullptr;
    if (object_obex_lookup(p, gensym("pluginterface_to_delete"), &iface) == KEL_ERR_NONE && object_valid(iface)) {
        object_obex_storeflags(iface, sharp_s, s, OBJ_FLAG_REF);
        context = object_attr_getlong(iface, gensym("plugcontext"));
    }
    t_object* device = nullptr;
    if (object_obex_lookup(p, gensym("##plugdevice##"), &device) == KEL_ERR_NONE && object_valid(device) &&
        object_classname(device) == gensym("roviowner"))
        scheduler_is_run_by_pluginterface(s);
    // Without an interface the context stays 0, so an ordinary document is chained to the global
    // scheduler.
    scheduler_chaintoglobal(s, context != 1);
    return scheduler_set(s);
}

// The scheduler the patcher owns goes once nothing of the patcher can set a clock on it.
void free_own_scheduler(t_jpatcher* p) {
    // Called near the end of jpatcher_free, after the boxes are gone. The entry is cleared first,
    // so that a later lookup on the patcher cannot find a scheduler that was reset or freed.
    static t_symbol* const sharp_s = gensym("#S");
    t_object* s = nullptr;
    if (object_obex_lookup(p, sharp_s, &s) != KEL_ERR_NONE) return;
    object_obex_storeflags(p, sharp_s, nullptr, OBJ_FLAG_REF);
    // The interface outlives this step: it must not name a scheduler that is gone.
    t_object* iface = nullptr;
    if (object_obex_lookup(p, gensym("pluginterface_to_delete"), &iface) == KEL_ERR_NONE && object_valid(iface))
        object_obex_storeflags(iface, sharp_s, nullptr, OBJ_FLAG_REF);
    auto* own = (t_scheduler*)s;
    // A subpatcher's entry names the scheduler of its parent, whose owner is another patcher, so
    // nothing more happens for it.
    if (scheduler_getowner(own) != (t_object*)p) return;
    // Kept only as a new one would be: chained, its clocks unset.
    if (!s_spare_scheduler && scheduler_getclkset(own) == scheduler_getclkset(scheduler_getglobal())) {
        // There is one spare slot. When two documents close one after the other, the scheduler of
        // the first is kept and that of the second is freed. The reset clears it for a patcher
        // that has nothing to do with this one.
        scheduler_reset(own);
        s_spare_scheduler = own;
    } else {
        scheduler_free(own);
    }
}

t_symbol* restore_key() {
    static t_symbol* const key = gensym("kelworkspace_restore_key");
    return key;
}

t_symbol* collective_key() {
    static t_symbol* const key = gensym("collective");
    return key;
}

// The collective the patcher is loaded from: the prototype's, taken out of a table made
// for this patcher (so no later patcher of the same load claims it); or, for a device
// being loaded, the device's, with the mark that its files are frozen into it.
void take_collective(t_jpatcher* p, t_hashtab* proto, bool own_table) {
    // The prototype's collective wins; the device's info is looked at only when the prototype has
    // none. With a parent's table the entry stays where it is, as other subpatchers read the same
    // table.
    static t_symbol* const frozen = gensym("frozen");
    t_object* c = nullptr;
    if (proto && hashtab_lookup(proto, collective_key(), &c) == KEL_ERR_NONE) {
        jpatcher_setcoll(p, c);
        if (own_table) hashtab_chuckkey(proto, collective_key());
        return;
    }
    t_dictionary* info = fileutils_get_bkld_info();
    if (!info || !fileutils_is_lowload_bkld((t_object*)p)) return;
    if (dictionary_getobject(info, collective_key(), &c) == KEL_ERR_NONE && c) jpatcher_setcoll(p, c);
    t_atom_long f = 0;
    if (dictionary_getlong(info, frozen, &f) == KEL_ERR_NONE && f) object_obex_storelong(p, frozen, 1);
}

// The patcher takes its obex prototype: the pending table, or else its parent's. The
// entries become the patcher's without being owned; of a pending table only the entries
// flagged inheritable are kept for its subpatchers, the parent's is passed on as it is.
t_hashtab* take_obex_prototype(t_jpatcher* p, t_hashtab* pending) {
    // Runs through three steps: the collective, the two entries kept as data, and then the rest of
    // the table as references. The table used is returned, because restore_workspace needs it
    // again after the boxes are there.
    static t_symbol* const key = gensym("##obexprototype##");
    static t_symbol* const vol = gensym("###pluginvol###");
    static t_symbol* const file = gensym("###pluginfilename###");
    t_hashtab* proto = pending;
    if (!proto && p->parent_at_creation) {
        t_object* o = nullptr;
        if (object_obex_lookup(p->parent_at_creation, key, &o) == KEL_ERR_NONE) proto = (t_hashtab*)o;
    }
    take_collective(p, proto, proto == pending);
    if (!proto) return nullptr;
    t_object* v = nullptr;
    if (hashtab_lookup(proto, vol, &v) == KEL_ERR_NONE) {
        object_obex_storeflags(p, vol, v, OBJ_FLAG_DATA);
        if (hashtab_lookup(proto, file, &v) == KEL_ERR_NONE) object_obex_storeflags(p, file, v, OBJ_FLAG_DATA);
    }
    // hashtab_funall takes a plain function and one pointer, so the callback cannot capture; this
    // record carries what it needs. kept is null when the table is the parent's, and then nothing
    // is collected.
    struct Take {
        t_jpatcher* p;
        t_hashtab* kept;
    } take{p, pending ? hashtab_new(0) : nullptr};
    hashtab_funall(
        proto,
        [](t_hashtab_entry* e, void* arg) {
            auto* t = static_cast<Take*>(arg);
            // Stored above as data; the collective is the patcher's field, not an entry.
            if (e->key == vol || e->key == file || e->key == collective_key()) return;
            object_obex_storeflags(t->p, e->key, e->value, OBJ_FLAG_REF);
            if (t->kept && (e->flags & OBJ_FLAG_INHERITABLE)) hashtab_storeflags(t->kept, e->key, e->value, OBJ_FLAG_REF | OBJ_FLAG_INHERITABLE);
        },
        &take);
    // A table made here is stored as the patcher's own and goes with it. The parent's is stored as
    // a reference, so a chain of subpatchers can share one table that its first holder frees.
    if (take.kept) object_obex_store(p, key, (t_object*)take.kept);
    else object_obex_storeflags(p, key, (t_object*)proto, OBJ_FLAG_REF);
    return proto;
}

// Edits a workspace kept for a device that was not open come back once it is built.
void restore_workspace(t_jpatcher* p, t_hashtab* proto) {
    // The key is a symbol under which the edits were put away; a table without it, or no table at
    // all, means there is nothing to bring back.
    t_symbol* key = nullptr;
    if (proto && hashtab_lookupsym(proto, restore_key(), &key) == KEL_ERR_NONE && key) jpatcher_restore_from_key(p, key);
}

// Runs from the low-priority queue, not inside jpatcher_new, so p->box is already set for a
// subpatcher and can be tested here. The flag is changed only around the call, so the patcher's
// own setting survives.
void open_visible(t_jpatcher* p, t_symbol*, short, t_atom*) {
    // A subpatcher's window is no document of the workspace of its own.
    char had = p->workspacedisabled;
    if (p->box) p->workspacedisabled = 1;
    jpatcher_vis(p);
    p->workspacedisabled = had;
}
} // namespace

// Patchers alive now, for the debug counters.
static constinit kel::DebugCount g_patchers{"jpatcher_instances", "jpatcher_bytecount"};

// Takes one dictionary atom, or at least six atoms of the old form, or anything else for an empty
// patcher with defaults. The steps depend on each other: defaults, plug-in interface, prototype,
// scheduler, content, attributes, and then the registration that lets the patcher hear notices.
// While it is built it is bound to "#P" and its scheduler is current.
KEL_API t_jpatcher* jpatcher_new(t_symbol* s, long argc, t_atom* argv) {
    if (!s_jpatcher_class) return nullptr;
    const Names& n = names();
    t_jpatcher* p = (t_jpatcher*)object_alloc(s_jpatcher_class);
    if (!p) return nullptr;
    // Starts behind the object header, which object_alloc has filled in; clearing that would make
    // it no object any more.
    std::memset((char*)p + sizeof(t_object), 0, sizeof(t_jpatcher) - sizeof(t_object));
    p->impl = new PatcherImpl();
    g_patchers.change(1, (long)sizeof(t_jpatcher));
    // Read before the block below binds "#P" to this patcher; any later it would name itself as
    // its parent.
    p->parent_at_creation = (t_object*)n.pound_P->s_thing;
    p->box_at_creation = (t_object*)n.pound_B->s_thing;
    p->constructing = 1;
    p->next_object_number = 1;
    jpatcher_initdefaults(p);
    t_hashtab* proto = nullptr;
    t_hashtab* pending_taken = nullptr;
    t_hashtab* made_table = nullptr;
    bool legacy = false;   // made from the old text form's atoms
    {
        // The binding ends with this block. That is why the old form's lasting binding of "#P" is
        // made after the block: inside it, leaving the block would undo it.
        Binding bindP(n.pound_P, p);
        load_depth()++;
        // The pending prototype is this patcher's alone: unbound while it is built.
        t_hashtab* pending = jpatcher_setnextobexprototype(nullptr);
        t_hashtab* made = nullptr;
        // The interface fills the table before the patcher takes its prototype from it, and the
        // scheduler step then looks up what both have stored.
        make_pluginterface(p, pending, &made);
        proto = take_obex_prototype(p, pending ? pending : made);
        t_scheduler* previous = attach_scheduler(p);
        pending_taken = pending;
        made_table = made;
        t_dictionary* doc = nullptr;
        t_atom_long visible = 0;
        // The dictionary form is tested first. Neither form matching is no error: one number or
        // five atoms leave the defaults, and doc stays null.
        if (argc == 1 && argv[0].a_type == A_OBJ && is_dictionary(argv[0].a_w.w_obj)) {
            doc = as_dict(argv[0].a_w.w_obj);
            jpatcher_fromdictionary(p, doc);
            // A subpatcher made in a patcher that names a subpatcher template takes its
            // look, and hands the template on to its own subpatchers.
            t_symbol* tmpl = nullptr;
            if (get_sym(doc, gensym("newobj_subpatcher_template"), tmpl) && tmpl && tmpl != n.empty) {
                if (auto apply = patcher_hooks()->template_apply) apply(p, tmpl->s_name);
                if (!p->subpatcher_template || p->subpatcher_template == n.empty) p->subpatcher_template = tmpl;
            }
            t_atom_long l;
            // Sets locked only if the document has the key. visible likewise keeps its 0, so a
            // document that says nothing about it opens no window by itself.
            if (get_long(doc, ps_locked, l)) p->locked = l != 0;
            get_long(doc, ps_visible, visible);
        } else if (argc >= 6) {
            // The six atoms are x, y, width, height, locked and visible: 100 80 400 300 1 0 makes
            // a locked patcher of 400 by 300 at 100, 80 that stays shut.
            p->rect = t_rect{atom_getfloat(argv), atom_getfloat(argv + 1), atom_getfloat(argv + 2),
                             atom_getfloat(argv + 3)};
            p->defrect = p->rect;
            p->locked = atom_getlong(argv + 4) != 0;
            visible = atom_getlong(argv + 5);
            legacy = true;
        }
        define_attributes(p, doc);
        jpatcher_init_snapshotlist(p, doc);
        // A patcher saved with its window open shows it again, unless loading keeps
        // subpatcher windows shut; it opens once its box holds it.
        if (visible && jpatcher_subpatchers_mayshow() && class_getifloaded(n.nobox, gensym("patcherview")))
            defer_low(p, (method)open_visible, nullptr, 0, nullptr);
        load_depth()--;
        scheduler_set(previous);
    }
    p->constructing = 0;
    // The old text form's lines that follow go to this patcher until its "pop".
    if (legacy) {
        // Marks that text lines are still to come, although constructing has just been cleared.
        // "#P" stays bound to this patcher after the function returns.
        p->importing = 1;
        p->legacy_loaded = 1;
        n.pound_P->s_thing = p;
    }
    // Whatever the loading did to the serial, the two now agree, so a fresh patcher starts clean.
    p->saved_serial = p->change_serial;
    // The patcher hears its own notices ("patcherattrchange", "attr_modified"), and the
    // changes of the named defaults.
    object_attach_byptr_register(p, p, n.nobox);
    if (t_object* defs = named_defaults()) object_attach_byptr_register(p, defs, n.nobox);
    restore_workspace(p, proto);
    // Puts the caller's table back as it was found, less the entries taken out of it. Boxes built
    // above saw no pending table and used their parent's prototype.
    jpatcher_setnextobexprototype(pending_taken);
    // Throws away the table alone, not its values: the patcher's entries still refer to them.
    if (made_table) hashtab_chuck(made_table);
    return p;
}

KEL_API t_hashtab* jpatcher_getnextobexprototype() { return (t_hashtab*)nextobexprototype_key()->s_thing; }

// A swap: answers the table that was pending, so that the caller can put it back with a second
// call. Neither table is freed.
KEL_API t_hashtab* jpatcher_setnextobexprototype(t_hashtab* table) {
    return (t_hashtab*)std::exchange(nextobexprototype_key()->s_thing, table);
}

// Set while a headless run's quit closes its documents; nothing runs after that but
// the shut-down. Leak checkers would report what is left, so their builds free it all.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_LEAK__)
static constexpr bool kLeaveAtExit = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
// The features are asked for in an #if of their own, because a compiler without __has_feature
// could not parse the question inside the condition that tests for it.
static constexpr bool kLeaveAtExit = false;
#else
static constexpr bool kLeaveAtExit = true;
#endif
#else
static constexpr bool kLeaveAtExit = true;
#endif
static bool s_process_ending = false;

// In a build with a leak checker the constant is false, so the flag stays off whatever is passed,
// and jpatcher_free releases everything in the usual way.
KEL_API void jpatcher_setprocessending(long on) { s_process_ending = kLeaveAtExit && on; }
KEL_API long jpatcher_processending(void) { return s_process_ending ? 1 : 0; }

namespace {
// An object box whose freeing nobody could observe: no name, no listeners of its own or
// its object's, no clocks, and an object whose class frees nothing itself.
bool box_leavable(t_jbox* b) {
    static t_symbol* const newobj = gensym("newobj");
    static t_symbol* const newest_box = gensym("g_kel_newest_box");
    t_object* o = b->object;
    // Subpatchers are excluded since their freeing does far more than return memory, and so is a
    // box that is its own object.
    if (!o || o == (t_object*)b || object_classname(b) != newobj || jpatcher_is_patcher(o)) return false;
    if (b->varname && b->varname != names().empty) return false;
    // The newest box is still reachable through this symbol, so it is freed in the normal way.
    if (newest_box->s_thing == b) return false;
    if (b->reserved1 && !object_freeisquiet(b->reserved1, 1)) return false;   // its style table
    return object_freeisquiet(b, 1) && object_freeisquiet(o, 0);
}
// A cord between two such boxes, with no watchpoint.
bool cord_leavable(t_jpatchline* l) {
    if (cord_wiretap(l) || !l->box1 || !l->box2) return false;
    // Reads the marks box_leavable gave both ends, so jpatcher_free has to mark the boxes before
    // it goes through the cords. One unmarked end is enough for the cord to be freed.
    BoxExtra* a = extra(l->box1);
    BoxExtra* z = extra(l->box2);
    return a && z && a->left_to_exit && z->left_to_exit && object_freeisquiet(l, 1);
}
} // namespace

// The order is the point here. Freebang runs while boxes and cords are whole, then the queues and
// registries forget the patcher, then views and owner are told, then the cords go, then the boxes,
// then what the record holds, and the scheduler last. Moving a step up can leave a later one with
// a pointer to something gone.
static void jpatcher_free(t_jpatcher* p) {
    if (!p->impl) return;
    g_patchers.change(-1, (long)sizeof(t_jpatcher));
    PatcherImpl* pi = impl(p);
    // Undoes the registrations made at the end of jpatcher_new, so that the changes below do not
    // come back to the patcher as notices.
    object_detach_byptr(p, p);
    if (t_object* defs = named_defaults()) object_detach_byptr(p, defs);
    jpatcher_freebang(p);
    jpatcher_free_snapshotlist(p);
    // Out of the load-bang queue and the loader's open files before anything goes.
    loadbang_deleteobject((t_object*)p);
    kel_fileload_forget((t_object*)p);
    // From here on toplevel_patchers and all_patchers leave this patcher out.
    p->freeing = 1;
    if (pi->redrawq) sysqelem_free(std::exchange(pi->redrawq, nullptr));
    if (!p->box) kelworkspace_removeclient_sync(nullptr, p);
    jpatcher_controller_forget(p);
    jpatcher_tabs_forget(p);
    jpatcher_globalnames_forget(p);
    // An owner that is not a box hears that its patcher goes.
    static t_symbol* const pclose = gensym("pclose");
    if (p->owner && !p->box)
        if (method m = zgetfn(p->owner, pclose)) ((void* (*)(t_object*))m)(p->owner);
    jpatcher_patchernotify(p, ps_free);
    // Makes jpatcher_unlinkbox and jpatcher_unlinkline return at once, and keeps
    // jpatcher_doboxnotify from freeing cords. The lists are emptied as a whole below, so boxes
    // and cords must not take themselves out one by one.
    p->unlinking_off = 1;
    // An ending process leaves to the exit the boxes and cords whose freeing would only
    // give memory back (nothing sees this patcher's boxes go while it has no views).
    bool leave = s_process_ending && pi->views.empty();
    if (leave)
        for (t_jbox* b : pi->boxes)
            if (BoxExtra* e = extra(b)) e->left_to_exit = box_leavable(b);
    // Cords before boxes, so no cord outlives an end.
    pi->cords_at.clear();
    // The boxes' own cord lists are emptied before the cords are freed, so no box is left with a
    // pointer to a freed cord while the others go.
    for (t_jbox* b : pi->boxes)
        if (BoxExtra* e = extra(b)) e->cords.clear();
    pi->lines.take_all([leave](t_jpatchline* l) {
        if (!leave || !cord_leavable(l)) object_free(l);
    });
    pi->ids.clear();
    pi->boxes.take_all([](t_jbox* b) {
        BoxExtra* e = extra(b);
        // The box is off the list already; without this a later jpatcher_unlinkbox would still
        // take it for linked.
        e->linked = false;
        if (!e->left_to_exit) object_free(b);
    });
    p->unlinking_off = 0;
    jpatcher_setdspchain(p, nullptr);
    jpatcher_project_forget(p);
    if (auto forget = patcher_hooks()->dependencies_forget) forget(p);
    // Matters for a patcher of the old text form, which may still be bound as the one receiving
    // lines.
    if (names().pound_P->s_thing == p) names().pound_P->s_thing = nullptr;
    patcher_ids().erase(p->patcherid);
    // A patcher made while this one was being built (and kept elsewhere) no longer has it as parent.
    for (auto& entry : patcher_ids())
        if (entry.second && entry.second->parent_at_creation == (t_object*)p) entry.second->parent_at_creation = nullptr;
    // The dictionaries kept from the document belong to the patcher's record and go with it.
    if (pi->kept_keys) object_free(as_obj(pi->kept_keys));
    if (pi->snippetinfo) object_free(as_obj(pi->snippetinfo));
    for (t_dictionary* d : pi->kept_boxes) object_free(as_obj(d));
    for (t_dictionary* d : pi->kept_lines) object_free(as_obj(d));
    jpatcher_clearall_obtrusiveerrors(p);
    jpatcher_unwatchfile(p);
    if (pi->mixer_qelem) qelem_free((t_qelem*)pi->mixer_qelem);
    jpatcher_fadetinges(std::exchange(pi->movetinges, nullptr));
    jpatcher_ops_forget(p);
    jpatcher_deps_forget(p);
    // Calls already put off for this patcher, such as open_visible or a deferred notice, would
    // otherwise arrive with a pointer to a freed object.
    defer_purge_target((t_object*)p);
    free_own_scheduler(p);
    delete pi;
    // The null marks the record as gone: it stops a second run of this function, and the many
    // p->impl tests elsewhere depend on it.
    p->impl = nullptr;
}

// ---- lists and ids ----

static long id_number(t_symbol* id) {
    // Answers the number of an id such as "obj-12", and 0 for "obj-", "obj-1a" or any other form.
    // The limit is tested before each multiplication, so the result stays at or below 1000000009
    // and fits even a 32-bit long; "obj-1234567890" gives 0.
    const char* t = id->s_name;
    if (std::strncmp(t, "obj-", 4) != 0 || !t[4]) return 0;
    long v = 0;
    for (const char* c = t + 4; *c; c++) {
        if (*c < '0' || *c > '9' || v > 100000000) return 0;
        v = v * 10 + (*c - '0');
    }
    return v;
}

// Puts the box at the front, so index 0 is the box linked last. The id and the name are entered in
// their maps here, and a box without its record or one already linked is refused with -1.
KEL_API t_kel_err jpatcher_linkbox(t_jpatcher* p, t_jbox* b) {
    if (!p || !b) return -1;
    PatcherImpl* pi = impl(p);
    BoxExtra* e = extra(b);
    if (!e || e->linked) return -1;
    pi->boxes.push_front(b);
    e->linked = true;
    if (b->id) {
        pi->ids.set(b->id, b);
        // New ids start past every number in use, so making one never scans.
        long num = id_number(b->id);
        // With the counter at 7, linking "obj-41" moves it to 42; linking "obj-3" leaves it alone.
        if (num >= p->next_object_number) p->next_object_number = num + 1;
    }
    // If two boxes carry the same name, the one linked later takes it over. The unlinking below
    // therefore checks who holds the name.
    if (b->varname && b->varname != names().empty) pi->varnames[b->varname] = b;
    p->newest = b;
    jpatcher_note_edit(p);
    return 0;
}

KEL_API t_kel_err jpatcher_unlinkbox(t_jpatcher* p, t_jbox* b) {
    // Answers success without doing anything while the patcher is being freed, since jpatcher_free
    // empties the lists itself.
    if (!p || !b || p->unlinking_off || !p->impl) return 0;
    PatcherImpl* pi = impl(p);
    BoxExtra* e = extra(b);
    if (!e || !e->linked) return -1;
    pi->boxes.remove(b);
    e->linked = false;
    pi->ids.erase(b->id, b);
    auto vn = pi->varnames.find(b->varname);
    // Removed only if the name still leads to this box; another box may have taken it in the
    // meantime and must keep it.
    if (vn != pi->varnames.end() && vn->second == b) pi->varnames.erase(vn);
    pi->inlet_boxes.erase(std::remove(pi->inlet_boxes.begin(), pi->inlet_boxes.end(), b), pi->inlet_boxes.end());
    pi->outlet_boxes.erase(std::remove(pi->outlet_boxes.begin(), pi->outlet_boxes.end(), b), pi->outlet_boxes.end());
    if (!pi->deferred_sorts.empty())
        std::erase_if(pi->deferred_sorts, [b](const std::pair<t_jbox*, void*>& s) { return s.first == b; });
    if (p->newest == b) p->newest = nullptr;
    // The entry becomes null instead of being erased, because a loadbang pass may be walking that
    // vector right now and erasing would shift the entries under it.
    for (std::vector<t_jbox*>* order : s_loadbang_orders) std::replace(order->begin(), order->end(), b, (t_jbox*)nullptr);
    jpatcher_note_edit(p);
    return 0;
}

KEL_API t_kel_err jpatcher_linkline(t_jpatcher* p, t_jpatchline* l) {
    if (!p || !l) return -1;
    PatcherImpl* pi = impl(p);
    if (l->patcher != p || !pi->lines.push_front(l)) return -1;   // a cord is on its own patcher's list
    auto add = [pi, l](t_jbox* end) {
        BoxExtra* e = extra(end);
        // A box without a record gets its list in the patcher's map, made here on first use.
        // cords_at looks in the same two places in the same order.
        auto& v = e ? e->cords : pi->cords_at[end];
        if (v.empty()) v.reserve(2);  // a box in a chain has a cord in and one out
        v.push_back(l);
    };
    if (l->box1) add(l->box1);
    // A cord from a box to itself is listed once, so a walk over the box's cords does not meet it
    // twice.
    if (l->box2 && l->box2 != l->box1) add(l->box2);
    jpatcher_note_edit(p);
    return 0;
}

KEL_API t_kel_err jpatcher_unlinkline(t_jpatcher* p, t_jpatchline* l) {
    if (!p || !l || p->unlinking_off || !p->impl) return 0;
    PatcherImpl* pi = impl(p);
    if (l->patcher != p || !pi->lines.remove(l)) return -1;
    // "lcolor" refers to the cord connected last; forgetting it here keeps that pointer from
    // outliving the cord.
    if (pi->legacy_lastline == l) pi->legacy_lastline = nullptr;
    for (t_jbox* end : {l->box1, l->box2}) {
        if (BoxExtra* e = extra(end)) {
            auto& v = e->cords;
            v.erase(std::remove(v.begin(), v.end(), l), v.end());
            continue;
        }
        auto at = pi->cords_at.find(end);
        if (at == pi->cords_at.end()) continue;
        auto& v = at->second;
        v.erase(std::remove(v.begin(), v.end(), l), v.end());
        // Takes the empty list out of the map, so the map holds just those boxes without a record
        // that have cords.
        if (v.empty()) pi->cords_at.erase(at);
    }
    jpatcher_note_edit(p);
    return 0;
}

KEL_API t_kel_err jpatcher_getboxes(t_jpatcher* p, long* count, t_atom** boxes) {
    if (!count || !boxes) return -1;
    *count = 0;
    *boxes = nullptr;
    if (!p) return -1;
    PatcherImpl* pi = impl(p);
    if (pi->boxes.empty()) return 0;
    // The caller receives the array and frees it with sysmem_freeptr. An empty patcher is a
    // success with a count of 0 and a null pointer, so there is nothing to free then.
    t_atom* out = (t_atom*)sysmem_newptr((long)(sizeof(t_atom) * pi->boxes.size()));
    if (!out) return -1;
    long i = 0;
    for (t_jbox* b : pi->boxes) atom_setobj(out + i++, b);
    *count = i;
    *boxes = out;
    return 0;
}

// Counts from the front, starting at 0. As new boxes are linked at the front, an index shifts by
// one with each box added.
KEL_API t_jbox* jpatcher_getnthobject(t_jpatcher* p, long index) {
    if (!p || index < 0) return nullptr;
    for (t_jbox* b : impl(p)->boxes)
        if (index-- == 0) return b;
    return nullptr;
}

KEL_API t_jbox* jpatcher_getboxfromid(t_jpatcher* p, t_symbol* id) {
    if (!p || !id || !p->impl) return nullptr;
    PatcherImpl* pi = impl(p);
    return pi->ids.find(id);
}

KEL_API t_symbol* jpatcher_newobjid(t_jpatcher* p) {
    char buf[32];
    for (;;) {
        // The counter moves on with each try, so two calls in a row give different ids even if no
        // box has been linked in between. With the counter at 7 and "obj-7" in use, the answer is
        // "obj-8" and the counter stands at 9.
        std::snprintf(buf, sizeof buf, "obj-%ld", p->next_object_number++);
        t_symbol* s = gensym(buf);
        const auto& kept = impl(p)->kept_box_ids;
        if (!jpatcher_getboxfromid(p, s) && std::find(kept.begin(), kept.end(), s) == kept.end()) return s;
    }
}

KEL_API t_symbol* jpatcher_getnamechange(t_jpatcher* p, t_symbol* id) {
    if (!p || !id) return id;
    PatcherImpl* pi = impl(p);
    // The table exists only while something renames ids; without it each id stands for itself, and
    // jpatcher_appendnamechange drops what it is given.
    if (!pi->namechanges) return id;
    auto it = pi->namechanges->find(id);
    return it == pi->namechanges->end() ? id : it->second;
}

KEL_API void jpatcher_appendnamechange(t_jpatcher* p, t_symbol* from, t_symbol* to) {
    if (!p || !from || !to) return;
    PatcherImpl* pi = impl(p);
    if (pi->namechanges) (*pi->namechanges)[from] = to;
}

KEL_API t_jbox* jpatcher_getnamedbox(t_jpatcher* p, t_symbol* varname) {
    if (!p || !varname || varname == names().empty) return nullptr;
    PatcherImpl* pi = impl(p);
    auto it = pi->varnames.find(varname);
    return it == pi->varnames.end() ? nullptr : it->second;
}

KEL_API t_jpatchline* jpatcher_getpatchline(t_jpatcher* p, t_jbox* src, long outlet, t_jbox* dst, long inlet) {
    if (!p) return nullptr;
    // Walks the cords of the source box, not those of the whole patcher. That list also holds
    // cords coming into the box, hence the test of box1.
    for (t_jpatchline* l : cords_at(p, src))
        if (l->box1 == src && l->outletnum == outlet && l->box2 == dst && l->inletnum == inlet) return l;
    return nullptr;
}

KEL_API t_jbox* jpatcher_getjboxfromobj(t_jpatcher* p, t_object* o) {
    if (!p || !o) return nullptr;
    // A box of this patcher is found through its id, without a walk.
    if (class_getflags(object_class(o)) & CLASS_FLAG_UIOBJECT) {
        // The class flag says that the object is a box, so its fields may be read. The id must
        // lead back to the same box, otherwise the walk below decides. An object held in a box
        // always takes the walk.
        auto* b = (t_jbox*)o;
        if (b->patcher == p && b->id && jpatcher_getboxfromid(p, b->id) == b) return b;
    }
    for (t_jbox* b : impl(p)->boxes)
        if (b->object == o || (t_object*)b == o) return b;
    return nullptr;
}

KEL_API t_jpatcher* jpatcher_frompatcherid(t_symbol* id) {
    auto it = patcher_ids().find(id);
    return it == patcher_ids().end() ? nullptr : it->second;
}

// The box is asked first, as it says where the patcher sits now. Without a box the patcher bound
// at creation counts; jpatcher_free clears that pointer in the others when such a parent goes.
KEL_API t_jpatcher* jpatcher_getparentpatcher(t_jpatcher* p) {
    if (!p) return nullptr;
    if (p->box) return p->box->patcher;
    if (p->parent_at_creation && jpatcher_is_patcher(p->parent_at_creation)) return (t_jpatcher*)p->parent_at_creation;
    return nullptr;
}

// Calls fn until it answers nonzero. Flag 1 goes into subpatchers, 8 too but only into those of
// the box namespace, 4 passes the boxes instead of their objects, 2 leaves out boxes without an
// object, and 0x10 offers the patcher itself first. With 1 and 2, as jpatcher_notifypreview uses
// them, fn sees the held objects at all depths.
KEL_API t_kel_err jpatcher_iterate(t_jpatcher* p, long (*fn)(void*, void*), void* arg, long flags, t_jbox** result) {
    if (!p || !fn) return -1;
    if (result) *result = nullptr;
    if ((flags & 0x10) && fn(p, arg)) return 0;
    // Walks a copy, since fn may add boxes or change their order.
    std::vector<t_jbox*> order(impl(p)->boxes.begin(), impl(p)->boxes.end());
    for (t_jbox* b : order) {
        void* item = (flags & 4) ? (void*)b : (void*)b->object;
        if (!(flags & 4) && (flags & 2) && !b->object) continue;
        // Without flag 4 and flag 2, a box that has no object is passed itself, so fn is not given
        // null.
        if (fn(item ? item : b, arg)) {
            if (result) *result = b;
            return 0;
        }
        if (flags & (1 | 8)) {
            t_jpatcher* sub = jnewobj_subpatcher(b);
            if (sub && (!(flags & 8) || sub->classnamespace == names().boxns)) {
                t_jbox* inner = nullptr;
                // The flag for the patcher itself is taken off: the subpatcher was already offered
                // as the object of its box.
                jpatcher_iterate(sub, fn, arg, flags & ~0x10, &inner);
                if (inner) {
                    // The answer is the box of this patcher through which the match was reached,
                    // not the inner box.
                    if (result) *result = b;
                    return 0;
                }
            }
        }
    }
    return 0;
}

// ---- notifications ----

namespace {

// Every view of the patcher gets the selector with the atoms.
void tell_views(t_jpatcher* p, t_symbol* sel, long ac, t_atom* av) {
    if (!p || !p->impl || impl(p)->views.empty()) return;
    // A view may open or close another one while it handles the message, which would change the
    // list during the walk.
    std::vector<t_object*> views = impl(p)->views;
    for (t_object* v : views) object_method_typed(v, sel, ac, av, nullptr);
}

void dopatchernotify_fn(t_object* p, t_symbol* s, short ac, t_atom* av) {
    jpatcher_dopatchernotify((t_jpatcher*)p, s, ac, av);
}
void dolinenotify_fn(t_object* p, t_symbol* s, short ac, t_atom* av) {
    jpatcher_dolinenotify((t_jpatcher*)p, s, ac, av);
}
void boxviews_fn(t_object* p, t_symbol*, short ac, t_atom* av) {
    static t_symbol* const boxnotify = gensym("boxnotify");
    tell_views((t_jpatcher*)p, boxnotify, ac, av);
}
void doredraw_fn(t_object* p, t_symbol*, short, t_atom*) { jpatcher_doredraw((t_jpatcher*)p); }
void varname_set_fn(t_object* p, t_symbol* s, short, t_atom*) { jpatcher_varname_set((t_jpatcher*)p, s); }
void varname_unset_fn(t_object* p, t_symbol* s, short, t_atom*) { jpatcher_varname_unset((t_jpatcher*)p, s); }

// Goes through void (*)(void), which compilers accept as the neutral type when one kind of
// function pointer is cast to another.
method as_method(void (*fn)(t_object*, t_symbol*, short, t_atom*)) { return (method)(void (*)(void))fn; }

} // namespace

// Views hear of changes on the main thread (at once when raised there).
KEL_API void jpatcher_patchernotify(t_jpatcher* p, t_symbol* s) {
    // Without views there is nobody to tell, so nothing is queued. That covers most of the changes
    // made while a document loads, before its window opens.
    if (!p || !s || !p->impl || impl(p)->views.empty()) return;
    t_atom av[2];
    atom_setobj(av, p);
    atom_setsym(av + 1, s);
    defer(p, as_method(dopatchernotify_fn), s, 2, av);
}

KEL_API void jpatcher_dopatchernotify(t_jpatcher* p, t_symbol*, long ac, t_atom* av) {
    static t_symbol* const patchernotify = gensym("patchernotify");
    tell_views(p, patchernotify, ac, av);
}

KEL_API void jpatcher_linenotify(t_jpatcher* p, t_jpatchline* l, t_symbol* s) {
    if (!p || !l || !s || !p->impl || impl(p)->views.empty()) return;
    t_atom av[2];
    atom_setobj(av, l);
    atom_setsym(av + 1, s);
    defer(p, as_method(dolinenotify_fn), s, 2, av);
}

KEL_API void jpatcher_dolinenotify(t_jpatcher* p, t_symbol*, long ac, t_atom* av) {
    static t_symbol* const linenotify = gensym("linenotify");
    tell_views(p, linenotify, ac, av);
}

KEL_API void jpatcher_redraw(t_jpatcher* p) {
    // Arrives at the views in steps: the deferred jpatcher_doredraw raises an ordinary "redraw"
    // notice, which reaches them through jpatcher_dopatchernotify. On a patcher without views it
    // ends at the notice.
    if (p) defer(p, as_method(doredraw_fn), nullptr, 0, nullptr);
}

KEL_API void jpatcher_doredraw(t_jpatcher* p) {
    static t_symbol* const redraw = gensym("redraw");
    jpatcher_patchernotify(p, redraw);
}

// A pending redraw becomes one notification: bit 0 asks for the contents only.
KEL_API void jbox_boxnotifyredrawifspooled(t_jbox* b) {
    if (!b || !b->redrawlevel) return;
    static t_symbol* const redraw = gensym("redraw");
    static t_symbol* const redrawcontents = gensym("redrawcontents");
    t_symbol* s = (b->redrawlevel & 1) ? redrawcontents : redraw;
    // Cleared before the notice goes out, so a redraw asked for while it is handled counts as a
    // new one. A level of 2 sends "redraw"; 1 and 3 send "redrawcontents".
    b->redrawlevel = 0;
    if (b->patcher) jpatcher_boxnotify(b->patcher, b, s);
}

KEL_API void jpatcher_redrawqfn(t_jpatcher* p) {
    if (!p || !p->impl) return;
    std::vector<t_jbox*> order(impl(p)->boxes.begin(), impl(p)->boxes.end());
    for (t_jbox* b : order) jbox_boxnotifyredrawifspooled(b);
}

KEL_API void jpatcher_redrawpendingnow(t_jpatcher* p) { jpatcher_redrawqfn(p); }

// Each pvar of the patcher hears of a name that appears or goes; clients hear of new names.
// The list is copied: a pvar may connect to a box whose object makes or frees pvars.
static void tell_pvars(t_jpatcher* p, t_symbol* name, void (*fn)(t_object*, t_symbol*)) {
    t_object** pv = nullptr;
    long n = jpatcher_getpvars(p, &pv);
    if (n <= 0) return;
    std::vector<t_object*> each(pv, pv + n);
    for (t_object* x : each) fn(x, name);
}
KEL_API void jpatcher_varname_set(t_jpatcher* p, t_symbol* name) {
    static t_symbol* const varname_set = gensym("varname_set");
    if (!p || !p->impl || !name) return;
    // The pvars come first and the clients second, so a client that hears of the name finds the
    // pvars already informed.
    if (auto told = patcher_hooks()->pvar_name_set) tell_pvars(p, name, told);
    object_notify(p, varname_set, name);
}
KEL_API void jpatcher_varname_unset(t_jpatcher* p, t_symbol* name) {
    // Clients are not told here: jpatcher_doboxnotify has told them at once when the name went,
    // and this runs later from the queue.
    if (auto told = patcher_hooks()->pvar_name_unset; told && p && p->impl && name) tell_pvars(p, name, told);
}

// Built inside an open class-loading event: the answer is worked out once per construction.
KEL_API long jpatcher_is_tlp_loading(t_jpatcher* p) {
    if (!p || !(p->constructing & 1)) return 0;
    // Bit 1 of constructing means being built, 0x20 that the answer is known, 0x10 that it is yes.
    // The field reads 0x31 after a yes and 0x21 after a no. The end of construction sets it to 0,
    // which clears the answer too.
    if (!(p->constructing & 0x20)) {
        bool loading = false;
        for (t_eventcontext* c = eventcontext_get(); c; c = c->ec_next)
            if (c->ec_type == EVENTCONTEXT_CLASSLOAD) loading = true;
        p->constructing |= 0x20;
        if (loading) p->constructing |= 0x10;
    }
    return (p->constructing & 0x10) ? 1 : 0;
}

KEL_API void jpatcher_boxnotify(t_jpatcher* p, t_jbox* b, t_symbol* s) {
    if (!p || !b || !p->impl || !s) return;
    t_atom av[2];
    atom_setobj(av, b);
    atom_setsym(av + 1, s);
    // Called directly, not deferred, so the lists and names are up to date when this returns.
    jpatcher_doboxnotify(p, s, 2, av);
}

// The patcher's own lists follow at once, on any thread; only its views wait for the main thread.
KEL_API void jpatcher_doboxnotify(t_jpatcher* p, t_symbol* s, long ac, t_atom* av) {
    // Expects the box in the first atom and the selector in the second, as jpatcher_boxnotify
    // packs them. The names are settled first, the views are queued next, and cords and ports
    // follow. When a box goes, its cords are therefore freed after the notice to the views has
    // been raised.
    if (!p || !p->impl || ac < 2 || !av || av[0].a_type != A_OBJ) return;
    t_jbox* b = (t_jbox*)av[0].a_w.w_obj;
    if (!b) return;
    static t_symbol* const varname_unset = gensym("varname_unset");
    static t_symbol* const varname_set = gensym("varname_set");
    PatcherImpl* pi = impl(p);
    if (s == ps_free) jpatcher_ops_box_gone(p, b);
    if (s == ps_newobject) jpatcher_appendnewobject(p, b);
    if ((s == ps_free || s == varname_unset) && b->varname && b->varname != names().empty) {
        auto vn = pi->varnames.find(b->varname);
        // The name may have passed to another box; then neither the map nor the listeners are
        // touched.
        if (vn != pi->varnames.end() && vn->second == b) {
            pi->varnames.erase(vn);
            // Clients hear of it now, while the box still has its name; the pvars get the name as
            // a symbol later, so they do not depend on the box.
            object_notify(p, varname_unset, b->varname);
            defer_low(p, as_method(varname_unset_fn), b->varname, 0, nullptr);
        }
    } else if (s == varname_set && b->varname && b->varname != names().empty) {
        pi->varnames[b->varname] = b;
        // The pvars are told of new names only after the patcher's first loadbang, when its serial
        // is no longer 0, and not while a class-loading event is open.
        if (!jpatcher_is_tlp_loading(p) && p->loadbang_serial != 0)
            defer_low(p, as_method(varname_set_fn), b->varname, 0, nullptr);
    }
    if (!pi->views.empty()) defer(p, as_method(boxviews_fn), s, (short)ac, av);
    if (s == ps_free && !p->unlinking_off) {
        // A box that goes takes its cords with it.
        std::vector<t_jpatchline*> doomed = cords_at(p, b);
        // Freeing a cord takes it off the box's own list, so the loop runs over a copy. While the
        // patcher itself is being freed this is skipped, as the cords went before the boxes.
        for (t_jpatchline* l : doomed) object_free(l);
    } else if (s == ps_patching_rect && jpatcher_in_bulkupdate(p)) {
        // In a bulk update the box is just marked; its cords are not worked out again for each
        // single move.
        jpatcher_box_settemp(p, b, 1);
    } else if (s == ps_patching_rect) {
        jpatcher_update_lines_for_box(p, b);
        if (BoxExtra* e = extra(b); e && e->port()) {
            if (p->box) {
                PatcherImpl* pi = impl(p);
                // The port box stands in one of the two lists, and that tells whether the holding
                // box has an inlet or an outlet to move. Without a holding box the lists are
                // simply sorted again.
                bool is_in = std::find(pi->inlet_boxes.begin(), pi->inlet_boxes.end(), b) != pi->inlet_boxes.end();
                if (is_in) jbox_moveinlet(p->box, e->port());
                else jbox_moveoutlet(p->box, e->port());
                // The other port boxes show their new numbers.
                jbox_redrawpeers(b);
            } else {
                jpatcher_port_boxes_changed(p);
            }
        }
    }
}

// A single inspector on a patcher asks these, as of any client: symbol hooks answer their
// symbol, the rectangle and colour hooks fill what they are given.
static void* jpatcher_inspector_rect(t_jpatcher*, t_rect* r) {
    if (r) *r = {100, 100, 560, 500};
    return nullptr;
}
static void* jpatcher_inspector_color(t_jpatcher*, double* r, double* g, double* b, double* a) {
    if (r) *r = 243 / 255.;
    if (g) *g = 237 / 255.;
    if (b) *b = 235 / 255.;
    if (a) *a = 1;
    return nullptr;
}
static void* jpatcher_inspector_title(t_jpatcher* p) {
    char title[512];
    t_symbol* name = jpatcher_get_name(p);
    format_tr(title, sizeof title, "%s inspector", name ? name->s_name : "");
    return gensym(title);
}
static void* jpatcher_inspector_customize(t_jpatcher*, t_object* inspector) {
    if (inspector) object_attr_setlong(inspector, gensym("name_width"), 260);
    return nullptr;
}
static void* jpatcher_inspector_fontattr(t_jpatcher*, t_symbol** names) {
    // The array given must have room for three symbols.
    if (names) {
        names[0] = gensym("default_fontname");
        names[1] = gensym("default_fontsize");
        names[2] = gensym("default_fontface");
    }
    return nullptr;
}
static void* jpatcher_inspector_toolbarid(t_jpatcher*) { return gensym("patcherinspector"); }
static void jpatcher_inspector_addmethods(t_class* c) {
    class_addmethod(c, KEL_METHOD(jpatcher_inspector_rect), "inspector_rect", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_inspector_color), "inspector_color", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_inspector_title), "inspector_title", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_inspector_customize), "inspector_customize", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_inspector_fontattr), "inspector_fontattr", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_inspector_toolbarid), "inspector_toolbarid", A_CANT, 0);
}

// Notifications the patcher hears from itself, its project and its views.
KEL_API void jpatcher_notify(t_jpatcher* p, t_symbol* sender_name, t_symbol* msg, void* sender, void* data) {
    if (!p || !p->impl || !msg) return;
    static t_symbol* const attr_modified = gensym("attr_modified");
    static t_symbol* const commandupdate = gensym("commandupdate");
    static t_symbol* const inspectorchange = gensym("inspectorchange");
    static t_symbol* const startdrag = gensym("startdrag");
    static t_symbol* const enddrag = gensym("enddrag");
    PatcherImpl* pi = impl(p);
    const t_patcher_hooks* h = patcher_hooks();
    if (h->defaults_patcher_notify) h->defaults_patcher_notify(p, msg, sender, data);
    // A parameter value changed (1: one that shows): the current snapshot no longer holds.
    static t_symbol* const param_valuechanged = gensym("param_valuechanged");
    if (msg == param_valuechanged && (intptr_t)data == 1 && h->parameter_hub && h->snapshots_devalidate &&
        sender == h->parameter_hub((t_object*)p, 0))
        h->snapshots_devalidate((t_object*)jpatcher_get_snapshotlist(p));
    if (sender == p) {
        static t_symbol* const patcherattrchange = gensym("patcherattrchange");
        // The attribute object comes as data and is asked for its name; a changed title lets the
        // first view bring its commands up to date.
        if (msg == attr_modified && data && (t_symbol*)object_method(data, gensym("getname")) == ps_title)
            if (t_object* v = jpatcher_get_firstview(p)) object_method(v, commandupdate);
        // A style attribute set through the controller reaches the boxes that follow it.
        if (msg == patcherattrchange && data) {
            if (object_attr_isstyleattr((t_object*)p, (t_symbol*)data)) jpatcher_style_attrchanged((t_object*)p, (t_symbol*)data);
            jpatcher_redraw(p);
        }
        return;
    }
    (void)sender_name;
    if (msg == inspectorchange || pi->views.size() < 2) return;
    auto at = std::find(pi->views.begin(), pi->views.end(), (t_object*)sender);
    // A sender that is not one of the views, for example the project or the named defaults, has
    // nothing to do with tinges.
    if (at == pi->views.end()) return;
    static t_symbol* const selectedboxes = gensym("selectedboxes");
    static t_symbol* const startmoveboxes = gensym("startmoveboxes");
    static t_symbol* const endmoveboxes = gensym("endmoveboxes");
    long count = (long)pi->views.size(), index = (long)(at - pi->views.begin());
    auto view = (t_object*)sender;
    // During a drag the selection may change many times, so it is left until "enddrag", which
    // clears the mark and then makes one call for the final selection.
    if (msg == attr_modified && !pi->dragging && data && zgetfn((t_object*)data, gensym("getname")) &&
        (t_symbol*)object_method(data, gensym("getname")) == selectedboxes)
        jpatcher_checktinge(p, view, count, index, 0);
    if (msg == startdrag) pi->dragging = true;
    if (msg == enddrag) {
        pi->dragging = false;
        jpatcher_checktinge(p, view, count, index, 0);
    }
    if (msg == startmoveboxes) {
        // Tinges left from an earlier move are faded and their list freed before a new list takes
        // the place; overwriting the pointer would lose it.
        jpatcher_fadetinges(std::exchange(pi->movetinges, nullptr));
        pi->movetinges = jpatcher_checktinge(p, view, count, index, 1);
    }
    if (msg == endmoveboxes) jpatcher_fadetinges(std::exchange(pi->movetinges, nullptr));
}

namespace {
using TingeList = std::vector<std::pair<t_object*, void*>>;
}

// Marks the boxes selected in one view in the other views. With keep the answer is a list the
// caller owns and must give to jpatcher_fadetinges; without it, or when there is nothing to mark,
// the answer is null.
KEL_API void* jpatcher_checktinge(t_jpatcher* p, t_object* view, long count, long index, long keep) {
    if (!p || !p->impl || !view) return nullptr;
    static t_symbol* const locked = gensym("locked");
    static t_symbol* const presentation = gensym("presentation");
    static t_symbol* const selectedboxes = gensym("selectedboxes");
    static t_symbol* const tinge = gensym("tinge");
    std::vector<t_object*> others;
    char shownAs = (char)object_attr_getchar(view, presentation);
    for (long i = 0; i < count; i++) {
        t_object* v = jpatcher_getnthview(p, i);
        // Left out are the view itself, locked views, and those in the same mode: a selection made
        // in patching mode is shown in the unlocked presentation views, and the other way round.
        if (!v || i == index || object_attr_getchar(v, locked) || (char)object_attr_getchar(v, presentation) == shownAs) continue;
        others.push_back(v);
    }
    if (others.empty()) return nullptr;
    long n = 0;
    t_atom* boxes = nullptr;
    if (object_attr_getvalueof(view, selectedboxes, &n, &boxes) != 0 || n <= 0 || !boxes) {
        if (boxes) sysmem_freeptr(boxes);
        return nullptr;
    }
    auto* list = keep ? new TingeList : nullptr;
    for (t_object* v : others) {
        void* made = object_method(v, tinge, (void*)(intptr_t)n, boxes, nullptr, nullptr, nullptr, (void*)(intptr_t)keep);
        if (list) list->emplace_back(v, made);
    }
    sysmem_freeptr(boxes);
    return list;
}

KEL_API void jpatcher_fadetinges(void* list) {
    auto* l = (TingeList*)list;
    if (!l) return;
    static t_symbol* const fadetinge = gensym("fadetinge");
    // A view may have closed since its tinge was made, so each is checked before it is called. The
    // list is freed in any case, and a null list is accepted.
    for (auto& [v, t] : *l)
        if (object_valid(v) && zgetfn(v, fadetinge)) object_method(v, fadetinge, t, nullptr);
    delete l;
}

// The object's own "notify" method hears it, as if the patcher had sent it.
static void notify_transaction(t_jpatcher* p, t_object* o, t_symbol* which) {
    if (!p || !p->impl) return;
    static t_symbol* const notify = gensym("notify");
    auto tell = [p, which](t_object* target) {
        using fn = void* (*)(t_object*, t_symbol*, t_symbol*, void*, void*);
        if (method m = zgetfn(target, notify)) ((fn)m)(target, p->patcherid, which, p, nullptr);
    };
    // With an object given, that one alone hears it and the views do not; with null the views hear
    // it.
    if (o) {
        tell(o);
        return;
    }
    std::vector<t_object*> views = impl(p)->views;
    for (t_object* v : views) tell(v);
}
KEL_API void jpatcher_notifybegintransaction(t_jpatcher* p, t_object* o) {
    static t_symbol* const begin = gensym("begintransaction");
    notify_transaction(p, o, begin);
}
KEL_API void jpatcher_notifyendtransaction(t_jpatcher* p, t_object* o) {
    static t_symbol* const end = gensym("endtransaction");
    notify_transaction(p, o, end);
}

// Every object of the patcher and its subpatchers that previews gets the value.
KEL_API void jpatcher_notifypreview(t_jpatcher* p, long value) {
    static t_symbol* const notifypreview = gensym("notifypreview");
    // The value travels in the pointer argument of the iteration. The 0 answered each time keeps
    // it going to the end.
    auto each = [](void* item, void* arg) -> long {
        t_object* o = (t_object*)item;
        if (method m = zgetfn(o, notifypreview)) ((void* (*)(t_object*, long))m)(o, (long)(intptr_t)arg);
        return 0;
    };
    jpatcher_iterate(p, each, (void*)(intptr_t)value, 1 | 2, nullptr);
}

KEL_API long jpatcher_get_dragging(t_jpatcher* p) { return p && p->impl && impl(p)->dragging ? 1 : 0; }

// ---- cords through the patcher ----

KEL_API t_kel_err jpatcher_connectobj(t_jpatcher* p, t_jbox* src, long outlet, t_jbox* dst, long inlet, long,
                                      long colorindex, long hidden) {
    t_jpatchline* l = jpatcher_doconnectobj(p, src, outlet, dst, inlet);
    if (!l) return -1;
    // An index of 0 or less leaves the cord without a colour of its own.
    if (colorindex > 0) {
        set_jrgba_from_boxcolor_index(colorindex, &cord_more(l)->color);
        l->owncolor = 1;
    }
    // Through the setter, so that views already showing the patcher hide the new cord.
    if (hidden) jpatchline_set_hidden(l, 1);
    return 0;
}

// A number is a position counted from the front, an object is either a box or what a box holds.
// Any other kind of atom gives null, which the callers turn into a failure.
static t_jbox* box_from_atom(t_jpatcher* p, const t_atom* a) {
    if (a->a_type == A_LONG) return jpatcher_getnthobject(p, (long)a->a_w.w_long);
    if (a->a_type == A_OBJ) return jpatcher_getjboxfromobj(p, a->a_w.w_obj);
    return nullptr;
}

KEL_API t_kel_err jpatcher_connect(t_jpatcher* p, t_symbol*, long argc, t_atom* argv) {
    if (!p || argc < 4 || argv[1].a_type != A_LONG || argv[3].a_type != A_LONG) {
        error("patcher: connect: invalid arguments");
        return -1;
    }
    t_jbox* src = box_from_atom(p, argv);
    t_jbox* dst = box_from_atom(p, argv + 2);
    if (!src || !dst) {
        error("patcher: connect: invalid arguments");
        return -1;
    }
    // One optional number serves two purposes: above 0 it is a colour index, below 0 it hides the
    // cord. "connect 3 0 1 0 -1" joins the first outlet of the box at position 3 to the first
    // inlet of the box at position 1 and hides the cord.
    long color = 0, hidden = 0;
    if (argc >= 5 && argv[4].a_type == A_LONG) {
        if (argv[4].a_w.w_long > 0) color = (long)argv[4].a_w.w_long;
        if (argv[4].a_w.w_long < 0) hidden = 1;
    }
    t_kel_err err = jpatcher_connectobj(p, src, (long)argv[1].a_w.w_long, dst, (long)argv[3].a_w.w_long, 0, color, hidden);
    // "lcolor" colours the cord a connect made last.
    if (!err) impl(p)->legacy_lastline = jpatcher_getpatchline(p, src, (long)argv[1].a_w.w_long, dst, (long)argv[3].a_w.w_long);
    return err;
}

// "lcolor": 1 a light grey, 0 and below the patcher's default cord colour, 2 and above that
// box colour; nothing when the cord a connect made last is gone.
KEL_API void* jpatcher_lcolor(t_jpatcher* p, long index) {
    if (!p || !p->impl) return nullptr;
    PatcherImpl* pi = impl(p);
    t_jpatchline* l = pi->legacy_lastline;
    // Checks that the cord is still on the patcher's list before touching it; a null pointer fails
    // the check as well.
    if (!pi->lines.contains(l)) return nullptr;
    t_jrgba c{0.6667, 0.6667, 0.6667, 1};
    if (index <= 0) jpatcher_getdefaultcolor(p, gensym("default_plcolor"), &c);
    else if (index >= 2) set_jrgba_from_boxcolor_index(index, &c);
    cord_more(l)->color = c;
    l->owncolor = 1;
    jpatchline_patchlineupdate(l, 0);
    return nullptr;
}

KEL_API t_kel_err jpatcher_disconnect(t_jpatcher* p, t_symbol*, long argc, t_atom* argv) {
    if (!p || argc < 4) return -1;
    t_jbox* src = box_from_atom(p, argv);
    t_jbox* dst = box_from_atom(p, argv + 2);
    // An unknown source needs no test of its own: cords_at gives an empty list for null, so no
    // cord is found and the answer is -1.
    t_jpatchline* l = jpatcher_getpatchline(p, src, (long)atom_getlong(argv + 1), dst, (long)atom_getlong(argv + 3));
    if (!l) return -1;
    object_free(l);
    return 0;
}

KEL_API t_kel_err jpatcher_deleteobj(t_jpatcher* p, t_jbox* b) {
    if (!p || !b) return -1;
    object_free(b);
    return 0;
}

// ---- dirty state ----

static bool tree_dirty(t_jpatcher* p) {
    // The serials are compared for being different, nothing more; saving copies one to the other
    // instead of resetting to 0.
    if (p->change_serial != p->saved_serial) return true;
    for (t_jbox* b : impl(p)->boxes) {
        t_jpatcher* sub = jnewobj_subpatcher(b);
        // A subpatcher with a file name is a document in its own file, so its changes do not make
        // this patcher dirty. One without is saved inside this patcher and counts.
        if (sub && sub->filename == names().empty && tree_dirty(sub)) return true;
    }
    return false;
}

static void tree_clean(t_jpatcher* p) {
    p->saved_serial = p->change_serial;
    jpatcher_controller_saved(p);
    for (t_jbox* b : impl(p)->boxes)
        if (t_jpatcher* sub = jnewobj_subpatcher(b)) tree_clean(sub);
}

KEL_API long jpatcher_getdirty(t_jpatcher* p) {
    // A patcher that cannot be saved never reports itself dirty, whatever its serials say.
    if (!p || !p->cansave) return 0;
    return tree_dirty(p) ? 1 : 0;
}

KEL_API void jpatcher_dirty(t_jpatcher* p) {
    if (p) p->change_serial++;
}

KEL_API void jpatcher_clean(t_jpatcher* p) {
    if (p) tree_clean(p);
}

KEL_API char jpatcher_get_dirty(t_jpatcher* p) { return (char)jpatcher_getdirty(p); }

KEL_API t_kel_err jpatcher_set_dirty(t_jpatcher* p, char dirty) {
    if (!p) return -1;
    // The two directions differ in reach: setting marks this patcher alone, clearing goes through
    // its subpatchers too.
    if (dirty)
        jpatcher_dirty(p);
    else
        jpatcher_clean(p);
    return 0;
}

// ---- loadbang, closebang, freebang ----

static bool is_one_of(t_symbol* s, std::initializer_list<t_symbol*> set) {
    return std::find(set.begin(), set.end(), s) != set.end();
}

static void box_loadbang(t_jbox* b) {
    t_symbol* lb = names().loadbang;
    // The box's own method takes precedence, and the held object is then not called, so one box is
    // not banged twice in a pass.
    if (method m = zgetfn((t_object*)b, lb)) {
        ((void* (*)(t_jbox*))m)(b);
        return;
    }
    if (b->object && b->object != (t_object*)b)
        if (method m = zgetfn(b->object, lb)) ((void* (*)(t_object*))m)(b->object);
}

KEL_API void jpatcher_loadbang(t_jpatcher* p) {
    // Bangs the presets first, then the ordinary boxes including subpatchers, and loadbang,
    // loadmess and patcherargs last, so that these send into objects that have had theirs.
    // Subpatchers run through the same three passes inside the second one.
    if (!p) return;
    const Names& n = names();
    if (s_loadbang_depth == 0) s_event_serial++;
    if (p->loadbang_serial == s_event_serial) return;
    // Noted before the passes start. If a box causes a loadbang of this same patcher during event
    // 5, the serial is already 5 and the call returns at once.
    p->loadbang_serial = s_event_serial;
    s_loadbang_depth++;
    // Clients attached to the patcher follow the passes.
    auto tell = [p](const char* what) { object_notify(p, gensym(what), nullptr); };
    std::vector<t_jbox*> order(impl(p)->boxes.begin(), impl(p)->boxes.end());
    // Registers the local copy so that jpatcher_unlinkbox can blank out boxes that go meanwhile.
    // It must be taken off again before this function returns, as the vector lives on its stack.
    s_loadbang_orders.push_back(&order);
    // The class that counts is that of the held object; a box without one is judged by its own. A
    // blanked entry gives null, and the loops skip it.
    auto cls = [](t_jbox* b) { return !b ? nullptr : b->object ? object_classname(b->object) : object_classname(b); };
    tell("loadbang_start");
    tell("loadbang_parameter");
    tell("loadbang_pattr");
    for (t_jbox* b : order)
        if (b && cls(b) == n.preset) box_loadbang(b);
    tell("loadbang_internal");
    for (t_jbox* b : order)
        if (b && !is_one_of(cls(b), {n.preset, n.loadbang, n.loadmess, n.patcherargs})) box_loadbang(b);
    tell("loadbang_loadbang");
    for (t_jbox* b : order)
        if (b && is_one_of(cls(b), {n.loadbang, n.loadmess, n.patcherargs})) box_loadbang(b);
    tell("loadbang_end");
    // The current snapshot comes back after the load bang; its restore tells the boxes.
    auto restore = patcher_hooks()->snapshots_initial_restore;
    // A restore that answers nonzero has told the boxes itself. If there is no hook or nothing was
    // restored, they are told here, so the notice comes once either way.
    if (!restore || !restore((t_object*)jpatcher_get_snapshotlist(p))) jpatcher_aftersnapshotrestore(p);
    s_loadbang_orders.pop_back();
    s_loadbang_depth--;
}

KEL_API void jpatcher_aftersnapshotrestore(t_jpatcher* p) {
    if (!p || !p->impl) return;
    const Names& n = names();
    object_notify(p, n.aftersnapshotrestore, nullptr);
    std::vector<t_jbox*> order(impl(p)->boxes.begin(), impl(p)->boxes.end());
    for (t_jbox* b : order) {
        if (!b) continue;
        t_object* o = b->object ? b->object : (t_object*)b;
        // An object that is the patcher itself is left out, so that it is not called on its own
        // behalf.
        if (o != (t_object*)p)
            if (method m = zgetfn(o, n.aftersnapshotrestore)) ((void* (*)(t_object*))m)(o);
    }
}

KEL_API void jpatcher_closebang(t_jpatcher* p) {
    if (!p) return;
    std::vector<t_jbox*> order(impl(p)->boxes.begin(), impl(p)->boxes.end());
    for (t_jbox* b : order) {
        if (!b->object) continue;
        // A subpatcher has a "closebang" method of its own, so the call carries on inside it
        // without a special case. The method is handed the "bang" symbol.
        if (method m = zgetfn(b->object, names().closebang)) ((void* (*)(t_object*, t_symbol*))m)(b->object, names().bang);
    }
}

// Freebang runs in two passes: subpatchers first, then the objects of this patcher.
KEL_API long jpatcher_freebang_iterfun1(t_jbox* b, void*) {
    if (t_jpatcher* sub = jnewobj_subpatcher(b)) jpatcher_freebang(sub);
    return 0;
}

KEL_API long jpatcher_freebang_iterfun2(t_jbox* b, void*) {
    // Subpatchers had their turn in the first pass.
    if (!b->object || jpatcher_is_patcher(b->object)) return 0;
    if (method m = zgetfn(b->object, names().freebang)) ((void* (*)(t_object*))m)(b->object);
    return 0;
}

KEL_API void jpatcher_freebang(t_jpatcher* p) {
    // Runs once in the patcher's life. A parent reaches its subpatchers here, and when each is
    // freed later its own call finds the mark and does nothing.
    if (!p || p->freebang_done) return;
    std::vector<t_jbox*> order(impl(p)->boxes.begin(), impl(p)->boxes.end());
    for (t_jbox* b : order) jpatcher_freebang_iterfun1(b, nullptr);
    for (t_jbox* b : order) jpatcher_freebang_iterfun2(b, nullptr);
    p->freebang_done = 1;
}

// ---- accessors ----

KEL_API long jpatcher_is_patcher(void* o) {
    // Validity is tested before the class name is read, so a pointer to something that is no
    // object is answered with 0.
    return o && object_valid(o) && object_classname(o) == ps_jpatcher ? 1 : 0;
}
KEL_API t_jbox* jpatcher_get_box(t_jpatcher* p) { return p ? p->box : nullptr; }
KEL_API t_jbox* jpatcher_get_firstobject(t_jpatcher* p) {
    return p && !impl(p)->boxes.empty() ? impl(p)->boxes.front() : nullptr;
}
KEL_API t_jbox* jpatcher_get_lastobject(t_jpatcher* p) {
    return p && !impl(p)->boxes.empty() ? impl(p)->boxes.back() : nullptr;
}
KEL_API t_jpatchline* jpatcher_get_firstline(t_jpatcher* p) {
    return p && !impl(p)->lines.empty() ? impl(p)->lines.front() : nullptr;
}
KEL_API t_jpatcher* jpatcher_get_toppatcher(t_jpatcher* p) {
    while (p && jpatcher_getparentpatcher(p)) p = jpatcher_getparentpatcher(p);
    return p;
}
KEL_API long jpatcher_get_count(t_jpatcher* p) { return p ? (long)impl(p)->boxes.size() : 0; }
KEL_API char jpatcher_get_imprint(t_jpatcher* p) { return p ? p->imprint : 0; }
KEL_API t_symbol* jpatcher_get_title(t_jpatcher* p) { return p ? p->title : nullptr; }
KEL_API t_symbol* jpatcher_get_name(t_jpatcher* p) { return p ? p->name : nullptr; }
KEL_API t_symbol* jpatcher_get_filename(t_jpatcher* p) { return p ? p->filename : nullptr; }
// The cast through signed char gives the same answer where plain char is unsigned: a stored 255
// comes back as -1.
KEL_API long jpatcher_get_fileversion(t_jpatcher* p) { return p ? (long)(signed char)p->fileversion : 0; }
KEL_API t_kel_err jpatcher_get_rect(t_jpatcher* p, t_rect* r) {
    if (!p || !r) return -1;
    *r = p->rect;
    return 0;
}
KEL_API t_kel_err jpatcher_get_gridsize(t_jpatcher* p, double* w, double* h) {
    if (!p) return -1;
    if (w) *w = p->gridsize[0];
    if (h) *h = p->gridsize[1];
    return 0;
}

// ---- class ----

static void* jpatcher_appendtodictionary_method(t_jpatcher* p, t_dictionary* d) {
    return (void*)(intptr_t)jpatcher_appendtodictionary(p, d);
}
static void* jpatcher_loadbang_method(t_jpatcher* p) {
    jpatcher_loadbang(p);
    return nullptr;
}
static void* jpatcher_closebang_method(t_jpatcher* p) {
    jpatcher_closebang(p);
    return nullptr;
}
static void* jpatcher_dirty_method(t_jpatcher* p) {
    jpatcher_dirty(p);
    return nullptr;
}
static void* jpatcher_clean_method(t_jpatcher* p) {
    jpatcher_clean(p);
    return nullptr;
}
// The load-bang queue is threaded through the patchers themselves.
static void* jpatcher_getnextloadbang(t_jpatcher* p, t_object** next) {
    // Answers null for a patcher whose record is gone, which ends the queue there. The link is a
    // bare pointer and owns nothing.
    if (next) *next = p->impl ? impl(p)->nextloadbang : nullptr;
    return nullptr;
}
static void* jpatcher_setnextloadbang(t_jpatcher* p, t_object* next) {
    if (p->impl) impl(p)->nextloadbang = next;
    return nullptr;
}
static void* jpatcher_connect_method(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv) {
    jpatcher_connect(p, s, argc, argv);
    return nullptr;
}
// "patcher" and "p": the name is the words given.
static void* jpatcher_name_method(t_jpatcher* p, t_symbol*, long argc, t_atom* argv) {
    // No words clear the name; otherwise they are joined into one, so "patcher low pass" gives the
    // name "low pass". If the text cannot be made, the old name stays. The views are told in each
    // case, since the title may show the name.
    if (argc <= 0) {
        p->name = names().empty;
    } else {
        long size = 0;
        char* text = nullptr;
        if (atom_gettext(argc, argv, &size, &text, 0) == 0 && text) {
            p->name = gensym(text);
            sysmem_freeptr(text);
        }
    }
    jpatcher_patchernotify(p, ps_title);
    return nullptr;
}

static void* jpatcher_disconnect_method(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv) {
    jpatcher_disconnect(p, s, argc, argv);
    return nullptr;
}
static void* jpatcher_notify_method(t_jpatcher* p, t_symbol* sender_name, t_symbol* msg, void* sender, void* data) {
    // A project that goes is no longer the patcher's.
    if (sender && sender == p->project && msg == ps_free) p->project = nullptr;
    jpatcher_notify(p, sender_name, msg, sender, data);
    return nullptr;
}
static void* jpatcher_dependency_method(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv) {
    jpatcher_dependency(p, s, argc, argv);
    return nullptr;
}
// The computed dependency list belongs to the projects' floor.
static void* jpatcher_getdependencylist_method(t_jpatcher* p) {
    auto list = patcher_hooks()->dependencies_of;
    return list ? list(p) : nullptr;
}
static void* jpatcher_filechanged_method(t_jpatcher* p) {
    jpatcher_filechanged(p);
    return nullptr;
}
static void* jpatcher_classupdate_method(t_jpatcher* p, t_symbol* name) {
    jpatcher_classupdate(p, name);
    return nullptr;
}
static void* jpatcher_updatepathids_method(t_jpatcher* p) {
    jpatcher_updatepathids(p);
    return nullptr;
}
static void* jpatcher_remove_method(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv) {
    jpatcher_remove(p, s, argc, argv);
    return nullptr;
}
static void* jpatcher_sendpatchline_method(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv) {
    jpatcher_sendpatchline(p, s, argc, argv);
    return nullptr;
}

static void* jpatcher_script_method(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv) {
    jpatcher_script(p, s, argc, argv);
    return nullptr;
}
// "objectname": names the newest box.
static void* jpatcher_objectname(t_jpatcher*, t_symbol*, long argc, t_atom* argv) {
    static t_symbol* const newest_box = gensym("g_kel_newest_box");
    // Applies to the newest box of the whole program, kept on this symbol, and not to a field of
    // the patcher that got the message. Without a symbol or a box nothing happens.
    if (argc >= 1 && argv[0].a_type == A_SYM && newest_box->s_thing)
        jbox_set_varname((t_jbox*)newest_box->s_thing, argv[0].a_w.w_sym);
    return nullptr;
}
static void* jpatcher_getnamedbox_method(t_jpatcher* p, t_symbol* name) { return jpatcher_getnamedbox(p, name); }
static void* jpatcher_getboxnames_method(t_jpatcher* p, long* count, t_symbol*** out) {
    return (void*)(intptr_t)jpatcher_getboxnames(p, count, out);
}

// The snippet the patcher or the boxes given make, described in d (the browser answers).
static long jpatcher_getsnippetinfo_method(t_jpatcher* p, t_object* view, t_dictionary* d, long count, t_atom* boxes) {
    // Without the hook the answer is 0.
    auto info = patcher_hooks()->snippet_info;
    return info ? info(p, view, d, count, boxes) : 0;
}
// The prototype of a class as the patcher's own named defaults change it.
static t_dictionary* jpatcher_overriddenprototype_method(t_jpatcher* p, t_symbol* classname) {
    auto overridden = patcher_hooks()->defaults_overridden_prototype;
    return overridden ? overridden(p, classname) : nullptr;
}

// A box holding a subpatcher shows its description alone: the patcher adds no words.
// A subpatcher's ports assist as the inlet and outlet boxes inside that make them.
static void jpatcher_assist(t_jpatcher* p, void* box, long kind, long index, char* text) {
    // Kind 1 is an inlet and 2 an outlet; the index picks the inlet or outlet box in order of x.
    // With another kind or an index past the end, the text is left as it was.
    if (!p || !p->impl || !text || index < 0 || (kind != 1 && kind != 2)) return;
    const std::vector<t_jbox*>& ports = kind == 1 ? impl(p)->inlet_boxes : impl(p)->outlet_boxes;
    if ((size_t)index >= ports.size()) return;
    if (method m = zgetfn((t_object*)ports[(size_t)index], names().assist))
        ((void* (*)(t_object*, void*, long, long, char*))m)((t_object*)ports[(size_t)index], box, kind, index, text);
}

namespace kelpatch {
// Builds the class once; a second call returns at once. The messages are spread over helper
// functions by subject, and each must have run before the class is registered. Entries with A_CANT
// are for calls from code with fixed C arguments and cannot be typed in a message box.
void jpatcher_initclass() {
    if (s_jpatcher_class) return;
    t_class* c = class_new("jpatcher", KEL_METHOD(jpatcher_new_method), KEL_METHOD(jpatcher_free), (long)sizeof(t_jpatcher),
                           nullptr, A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_appendtodictionary_method), "appendtodictionary", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_getsnippetinfo_method), "getsnippetinfo", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_assist), "assist", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_loadbang_method), "loadbang", 0);
    class_addmethod(c, KEL_METHOD(jpatcher_closebang_method), "closebang", 0);
    class_addmethod(c, KEL_METHOD(jpatcher_dirty_method), "dirty", 0);
    class_addmethod(c, KEL_METHOD(jpatcher_clean_method), "clean", 0);
    class_addmethod(c, KEL_METHOD(jpatcher_getnextloadbang), "getnextloadbang", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_setnextloadbang), "setnextloadbang", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_connect_method), "connect", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_disconnect_method), "disconnect", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_lcolor), "lcolor", A_LONG, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_remove_method), "remove", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_sendpatchline_method), "sendpatchline", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_notify_method), "notify", A_CANT, 0);
    jpatcher_snapshots_addmethods(c);
    class_addmethod(c, KEL_METHOD(jpatcher_overriddenprototype_method), "getoverriddenprototype", A_CANT, 0);
    jpatcher_inspector_addmethods(c);
    class_addmethod(c, KEL_METHOD(jpatcher_dependency_method), "dependency", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_getdependencylist_method), "getdependencylist", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_freelinesconnectedto), "freelinesconnectedto", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_filechanged_method), "filechanged", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_classupdate_method), "classupdate", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_updatepathids_method), "updatepathids", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_savetohandle), "savetohandle", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_saverovidevicetohandle), "saverovidevicetohandle", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_buildtohandle), "buildtohandle", A_CANT, 0);
    // Two names for one method: the old text form writes either word.
    class_addmethod(c, KEL_METHOD(jpatcher_name_method), "patcher", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_name_method), "p", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_script_method), "script", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_objectname), "objectname", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_getnamedbox_method), "getnamedbox", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_getboxnames_method), "getboxnames", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_addpvar), "addpvar", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_deletepvar), "deletepvar", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_moveboxes), "moveboxes", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_sizeboxes), "sizeboxes", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_snaptogrid_notify), "snaptogrid_notify", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_bringtofront), "bringtofront", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_sendtoback), "sendtoback", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_bringforward), "bringforward", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_sendbackward), "sendbackward", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_includebg), "includebg", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_excludebg), "excludebg", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_linefromobjects), "linefromobjects", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_offset), "offset", A_LONG, A_LONG, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_scale), "scale", A_FLOAT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_scalefonts), "scalefonts", A_FLOAT, 0);
    patchertabimpl_initclass();
    filewatchermanager_initclass();
    filewatcherclient_initclass();
    jpatcher_addattributes(c);
    jpatcher_class_style_init(c);
    jpatcher_addmessages(c);
    jpatcher_addreplacemessages(c);
    jpatcher_addtoolbarmessages(c);
    jpatcher_adddropmessages(c);
    jpatcher_addworkspacemessages(c);
    jpatcher_addprojectmessages(c);
    class_addmethod(c, KEL_METHOD(jpatcher_error_message), "error", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_errorwithlink), "errorwithlink", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_find), "find", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_vis), "vis", 0);
    class_addmethod(c, KEL_METHOD(jpatcher_ownervis), "ownervis", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_front), "front", 0);
    class_addmethod(c, KEL_METHOD(jpatcher_frontnocheck), "frontnocheck", 0);
    class_addmethod(c, KEL_METHOD(jpatcher_select), "select", 0);
    class_addmethod(c, KEL_METHOD(jpatcher_candisplayview), "candisplayview", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_wclose), "wclose", 0);
    class_addmethod(c, KEL_METHOD(jpatcher_fullscreen), "fullscreen", A_LONG, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_topmost), "topmost", A_LONG, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_view), "view", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_window), "window", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_hidden), "hidden", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_selectbox), "selectbox", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_makeview), "makeview", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_getboxview), "getboxview", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_getnthview), "getnthview", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_savewindow), "savewindow", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_imbed), "imbed", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_gettabpatcherbyname), "gettabpatcherbyname", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_gettabpatcherbyindex), "gettabpatcherbyindex", A_CANT, 0);
    // Registered outside the box namespace, because a patcher is held by a box and is not one
    // itself.
    class_register(names().nobox, c);
    // Set at the very end, so jpatcher_new refuses to work with a class that is only half built.
    s_jpatcher_class = c;
}
} // namespace kelpatch
