// The snapshot list of a client: takes, restores, names, moves, deletes and embeds its
// snapshots, proposes names, keeps which one is current and whether the client still
// equals it, and saves itself in the client's patcher dictionary. Changes asked for by
// a person (inside a kind-2 772 context) go through the patcher controller for undo.
#include "params/kel_snapshot.h"
#include "params/snapshot_impl.h"

#include "browser/kel_keldb.h"
#include "data/atomarray.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_toolfile.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_obex.h"
#include "params/kel_params.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"
#include "sched/kel_qelem.h"
#include "sched/kel_systhread.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <unordered_map>
#include <vector>

using namespace kelsnap;

// The record comes from object_alloc, so the C++ members are held by pointer: snapshotlist_setup
// creates them and list_free deletes them. The client is borrowed; the list is stored in the
// client's obex and found again through of().
struct _snapshotlist {
    t_object ob;
    t_object* client;
    t_symbol* listname;
    t_symbol* origin;
    // The list owns each container, a dictionary with an "id" symbol and a "snapshot" dictionary.
    // Inserting and replacing store clones, so a dictionary passed in stays with whoever passed
    // it.
    std::vector<t_dictionary*>* containers;
    // Working state of the update pass, keyed by file id. Null means entered but not met in this
    // pass, a name means the search found the file under that name, and marker() means a container
    // has already claimed the file.
    std::unordered_map<t_symbol*, t_symbol*>* fileids;
    // Index into containers, or -1 when no container stands for the client's state, as at setup or
    // after apply_dictionary has applied a payload that is not in the list.
    t_atom_long current;
    std::vector<t_symbol*>* types;
    // Says whether the cached momentary dictionary may be handed out again. The update pass and
    // snapshotlist_devalidate_snapshot clear it; the cached dictionary itself stays until a newer
    // one replaces it or the list is freed.
    char momentary_valid;
    t_dictionary* momentary;
    // 1 while the client is taken to equal its snapshot. It is shown as the snapshotvalid
    // attribute, so changes that should be seen go through set_valid.
    char valid;
    char autosave;
    // Set while a restore runs. It refuses a nested restore and keeps devalidate_parent from
    // reporting upwards in the meantime.
    char restoring;
    // Once set, the update pass returns at once, so getters can ask for it freely. Whoever wants a
    // new pass must clear this first.
    char uptodate;
    // Does two jobs: it stops the update pass from entering itself, and it silences changed().
    // Code that sets it around one insertion saves the earlier value and puts that back, so that
    // it does not end an outer silence.
    char updating;
};

// ---- files written in this run ----

namespace kelsnap {
namespace {
// The list that note_written stamps on a file. PlacingFor sets it and gives back the earlier value
// at the end of its scope, so nested scopes return to the outer list.
const void* t_placing = nullptr;
std::map<std::string, const void*>& written() {
    static std::map<std::string, const void*> m;
    return m;
}
} // namespace
PlacingFor::PlacingFor(const void* list) : previous(t_placing) { t_placing = list; }
PlacingFor::~PlacingFor() { t_placing = previous; }
void note_written(const std::string& full) { written()[full] = t_placing; }
void forget_written(const std::string& full) { written().erase(full); }
// The test for a non-null list matters: a file noted outside any PlacingFor scope is stored with a
// null owner, and a null list must not count as having written it.
bool written_by(const void* list, const std::string& full) {
    auto it = written().find(full);
    return it != written().end() && list && it->second == list;
}
} // namespace kelsnap

namespace {

t_class* s_list_class = nullptr;

struct LSyms {
    t_symbol *key, *autosave, *snapshotvalid, *embedsnapshot, *changed, *cansnapshot, *snapshotname, *create, *apply,
        *getsearchdata, *jpatcher, *patcher;
};
const LSyms& ls() {
    static const LSyms s{gensym("snapshotlist"), gensym("autosave"), gensym("snapshotvalid"), gensym("embedsnapshot"),
                         gensym("snapshotlistchanged"), gensym("cansnapshot"), gensym("snapshotname"),
                         gensym("createsnapshotpayload"), gensym("applysnapshotpayload"), gensym("getsearchdata"),
                         gensym("jpatcher"), gensym("patcher")};
    return s;
}

// The way from a client back to its list. It gives null for a null client or one without a list,
// so the client methods start with this call and do nothing in that case.
t_snapshotlist* of(t_object* client) {
    t_object* v = nullptr;
    if (!client || object_obex_lookup(client, ls().key, &v) != 0) return nullptr;
    return (t_snapshotlist*)v;
}

// Silent while updating is set. Code that changes many containers sets the flag, works through
// them and then sends one notice itself.
void changed(t_snapshotlist* x) {
    if (!x->updating) object_notify(x->client, ls().changed, nullptr);
}

t_dictionary* snap_of(t_dictionary* container) { return subdict(container, syms().snapshot); }

t_symbol* id_of(t_dictionary* container) {
    t_symbol* s = nullptr;
    if (container && dictionary_getsym(container, syms().id, &s) == 0 && s) return s;
    return syms().empty;
}

// The snapshot dictionary goes into the container, so callers free only the container. The new
// unique id is what later messages use to find a container, because its index shifts when others
// are inserted, moved or deleted.
t_dictionary* new_container(t_dictionary* snapshot_owned) {
    t_dictionary* c = dictionary_new();
    dictionary_appendsym(c, syms().id, symbol_unique());
    dictionary_appenddictionary(c, syms().snapshot, (t_object*)snapshot_owned);
    return c;
}

long count(t_snapshotlist* x) { return (long)x->containers->size(); }

// Symbols are unique, so comparing pointers is enough. An unknown id gives -1, which at() turns
// into null, and so the messages that name a container by id do nothing for one that is gone.
long position_of(t_snapshotlist* x, t_symbol* id) {
    for (long i = 0; i < count(x); i++)
        if (id_of((*x->containers)[i]) == id) return i;
    return -1;
}

// The range check that the rest of the list leans on: -1, the value of current when nothing is
// current, simply gives null.
t_dictionary* at(t_snapshotlist* x, long i) { return i >= 0 && i < count(x) ? (*x->containers)[i] : nullptr; }

// Touches the attribute only on a real change, so repeated calls with the same value cause no
// further notices.
void set_valid(t_snapshotlist* x, char v) {
    if (x->valid == v) return;
    x->valid = v;
    object_attr_touch(x->client, ls().snapshotvalid);
}

// ---- the update pass (the file database finds nothing; clean-up still runs) ----

bool matches_client(t_snapshotlist* x, t_dictionary* snap) {
    t_symbol *name = nullptr, *origin = nullptr, *type = nullptr, *subtype = nullptr;
    object_method(x->client, ls().getsearchdata, &name, &origin, &type, &subtype);
    // A value the client leaves null is not compared. A client that fills in only origin and type
    // therefore accepts a snapshot of any name and subtype, as long as those two are the same
    // symbols.
    if (origin && origin != snapshot_getorigin(snap)) return false;
    if (type && type != snapshot_gettype(snap)) return false;
    if (name && name != snapshot_getname(snap)) return false;
    if (subtype && subtype != snapshot_getsubtype(snap)) return false;
    return true;
}

void snapshotlist_deletecontainer(t_snapshotlist* x, long i, bool withfile);
void insert_container(t_snapshotlist* x, t_dictionary* given, long index, bool assure);

// A value for fileids that means "claimed in this pass". It is told apart from a snapshot's name
// by its symbol pointer.
t_symbol* marker() {
    static t_symbol* m = gensym("##DUPLICATEXXDETECTOR##");
    return m;
}

t_symbol* text_of(t_dictionary* d, const char* key) { return or_empty(symbol_like(d, gensym(key))); }

// Takes in one search result. A file id that is already known only gets the found name as its
// value, which clean_up_snapshotlist then gives to the container; an unknown one gets a new
// container at the end. pos is the place inside a list file, or -1 for a file that holds a single
// snapshot.
void addfilesnapshot(t_snapshotlist* x, t_symbol* filename, t_symbol* folder, t_atom_long pos, t_dictionary* meta) {
    t_symbol* fid = symbol_like(meta, syms().fileid);
    if (!fid) return;
    auto it = x->fileids->find(fid);
    if (it != x->fileids->end()) {
        it->second = text_of(meta, "name");
        return;
    }
    // The new snapshot carries a name, its types and a file reference but no payload, and it
    // starts as not embedded.
    t_snapshotwriter* w = snapshotwriter_new(text_of(meta, "name"), text_of(meta, "origin"), text_of(meta, "type")->s_name,
                                             text_of(meta, "subtype")->s_name, 0);
    if (!w) return;
    snapshotwriter_addfileref(w, filename, folder, pos);
    t_dictionary* built = nullptr;
    snapshotwriter_buildtodictionary(w, &built);
    object_free((t_object*)w);
    t_dictionary* c = new_container(built);
    char was = x->updating;
    x->updating = 1;
    insert_container(x, c, count(x), false);
    x->updating = was;
    // insert_container has stored a clone, so this one is released. The name is entered only now
    // because enter_fileid, called during the insertion, sets the value for the container's file
    // id to null.
    object_free((t_object*)c);
    (*x->fileids)[fid] = text_of(meta, "name");
}

// Snapshot files of this client that the file database knows (it finds none as yet).
void search_file_snapshots(t_snapshotlist* x) {
    t_symbol* found[4] = {nullptr, nullptr, nullptr, nullptr};
    object_method(x->client, ls().getsearchdata, &found[0], &found[1], &found[2], &found[3]);
    static const char* const keys[4] = {"name", "origin", "type", "subtype"};
    std::vector<t_atom> patterns;
    for (int i = 0; i < 4; i++)
        if (found[i]) {
            // Makes one pattern for each value the client gave. A name Foo becomes %"name" :
            // "Foo"%, with the quotes and the spaces around the colon as part of the text to be
            // matched.
            std::string text = std::string("%\"") + keys[i] + "\" : \"" + found[i]->s_name + "\"%";
            patterns.emplace_back();
            atom_setsym(&patterns.back(), gensym(text.c_str()));
        }
    // With no value from the client there is nothing to tell its files from those of others, so no
    // search is made.
    if (patterns.empty()) return;
    t_dictionary* query = dictionary_new();
    dictionary_appendatoms(query, gensym("_meta"), (long)patterns.size(), patterns.data());
    long n = 0;
    t_atom* results = nullptr;
    if (keldb_search((t_object*)query) == 0 && dictionary_getatoms(query, gensym("results"), &n, &results) == 0)
        for (long i = 0; i < n; i++) {
            auto* r = (t_dictionary*)atom_getobj(results + i);
            // Passes over entries that are not dictionaries and those whose "_status" holds any
            // text.
            if (!r || !object_classname_compare((t_object*)r, gensym("dictionary")) || text_of(r, "_status") != syms().empty) continue;
            const char* metatext = nullptr;
            if (dictionary_getstring(r, gensym("_meta"), &metatext) != 0 || !metatext) continue;
            t_dictionary* meta = dictionary_fromjson(metatext);
            if (!meta) continue;
            long m = 0;
            t_atom* entries = nullptr;
            // A file with a "snapshotlist" array gives one snapshot per entry, told apart by the
            // position k. Any other metadata describes a single snapshot and is passed on with
            // position -1.
            if (dictionary_getatoms(meta, syms().snapshotlist, &m, &entries) == 0) {
                for (long k = 0; k < m; k++)
                    if (t_object* e = (t_object*)atom_getobj(entries + k))
                        addfilesnapshot(x, text_of(r, "_filename"), text_of(r, "_path"), k, (t_dictionary*)e);
            } else {
                addfilesnapshot(x, text_of(r, "_filename"), text_of(r, "_path"), -1, meta);
            }
            object_free((t_object*)meta);
        }
    object_free((t_object*)query);
}

// Settles what becomes of each container that has a file id. Take two unembedded containers with
// the same id whose file exists and fits the client, and a null value: the first sets the marker
// and i becomes 1, the second meets the marker and is deleted. Containers without a snapshot or a
// file id are left alone.
void clean_up_snapshotlist(t_snapshotlist* x) {
    // The index moves on only when a container is kept. A deletion brings the next container down
    // to the same index, and stepping on would pass over it.
    for (long i = 0; i < count(x);) {
        t_dictionary* snap = snap_of(at(x, i));
        t_symbol* fid = snap ? snapshot_getfileid(snap) : syms().empty;
        if (!snap || fid == syms().empty) {
            i++;
            continue;
        }
        // An id missing from the map is entered here with null, the same as "not found". The
        // reference must not be used after snapshotlist_deletecontainer, which erases this entry.
        t_symbol*& value = (*x->fileids)[fid];
        // The search found this file. Its name in the file wins over the one in the container, and
        // the marker makes the next container with this id count as a duplicate.
        if (value && value != marker()) {
            snapshot_setname(snap, value);
            value = marker();
            i++;
        } else if (value == marker()) {
            // Another container has already claimed the file. An embedded duplicate stays, since
            // it carries its own content; one that only points at the file goes, while the file
            // itself is kept.
            if (snapshot_getembed(snap))
                i++;
            else
                snapshotlist_deletecontainer(x, i, false);
        } else if (snapshot_getembed(snap) || (snapshot_fileexists(snap) && matches_client(x, snap))) {
            value = marker();
            i++;
        } else {
            snapshotlist_deletecontainer(x, i, false);
        }
    }
    // Names and markers hold for one pass only. Left in place, a marker would make the next pass
    // treat the first container of a file as a duplicate.
    for (auto& e : *x->fileids) e.second = nullptr;
}

void snapshotlist_updatefilesnapshots_def(t_snapshotlist* x) {
    // Deletions made by this pass send no notice, because updating is set throughout. A caller
    // that wants the client told must call changed() afterwards, as
    // snapshotlist_forceupdatefilesnapshots does.
    if (x->uptodate || x->updating) return;
    x->updating = 1;
    search_file_snapshots(x);
    clean_up_snapshotlist(x);
    x->updating = 0;
    x->uptodate = 1;
    x->momentary_valid = 0;
}

bool snapshotlist_hassnapshot(t_snapshotlist* x) {
    // The pass comes first because it may delete containers and so shift current; the container is
    // looked up only after that.
    snapshotlist_updatefilesnapshots_def(x);
    t_dictionary* c = at(x, (long)x->current);
    return count(x) > 0 && c && dictionary_getentrycount(c) > 0;
}

// ---- containers ----

void enter_fileid(t_snapshotlist* x, t_dictionary* c) {
    t_dictionary* snap = snap_of(c);
    t_symbol* fid = snap ? snapshot_getfileid(snap) : syms().empty;
    // Null marks the id as not yet met, so the next clean-up checks the file itself unless the
    // search supplies a name first.
    if (fid != syms().empty) (*x->fileids)[fid] = nullptr;
    if (snap) {
        // Brings the embed entry to 0 or 1. The value 2 that c_deletesnapshot_def sets before
        // handing a container to the controller thus becomes 1 if that container is inserted
        // again.
        long e = snapshot_getembed(snap);
        dictionary_deleteentry(snap, syms().embed);
        dictionary_appendlong(snap, syms().embed, e ? 1 : 0);
    }
}

// Writes the snapshot to its file. The PlacingFor scope makes this list the owner of whatever is
// noted as written, which snapshotlist_deleteallsnapshots later depends on.
void place_file(t_snapshotlist* x, t_dictionary* snap) {
    if (t_snapshotwriter* w = snapshotwriter_fromsnapshot(snap)) {
        PlacingFor placing(x);
        snapshotwriter_writefilesnapshot(w);
        object_free((t_object*)w);
    }
}

// Stores a clone, and the caller still owns and frees what it passed. The index is held within the
// list: with three containers, -2 becomes 0 and 9 becomes 3. current is not touched, so take and
// snapshotlist_parsereader set it themselves.
void insert_container(t_snapshotlist* x, t_dictionary* given, long index, bool assure) {
    if (!given) return;
    t_dictionary* c = dictionary_clone(given);
    if (!c) return;
    enter_fileid(x, c);
    if (index < 0) index = 0;
    if (index > count(x)) index = count(x);
    x->containers->insert(x->containers->begin() + index, c);
    // With assure, a snapshot that comes back after its file has gone gets the file written again.
    // A file that exists is not overwritten.
    if (assure)
        if (t_dictionary* snap = snap_of(c); snap && !snapshot_fileexists(snap)) place_file(x, snap);
    changed(x);
}

// The vector holds plain pointers, so the containers are freed before it is cleared. No notice is
// sent and current keeps its value; the caller deals with both.
void remove_all(t_snapshotlist* x) {
    for (t_dictionary* c : *x->containers) object_free((t_object*)c);
    x->containers->clear();
    x->fileids->clear();
}

// With withfile, the snapshot's file goes too. Deleting a container sends a notice unless the list
// is updating.
void snapshotlist_deletecontainer(t_snapshotlist* x, long i, bool withfile) {
    t_dictionary* c = at(x, i);
    if (!c) return;
    // The current container is remembered by pointer because the erase shifts indexes. With
    // current at 2, deleting container 0 finds the same container again at 1. If the current one
    // is deleted, or none was current, current becomes 0.
    t_dictionary* current = at(x, (long)x->current);
    if (t_dictionary* snap = snap_of(c)) {
        // The file and the file id are dealt with first, since snap lies inside the container that
        // is freed at the end.
        if (withfile) snapshot_deletefile(snap);
        x->fileids->erase(snapshot_getfileid(snap));
    }
    x->containers->erase(x->containers->begin() + i);
    if (c == current) {
        x->current = 0;
    } else {
        auto it = std::find(x->containers->begin(), x->containers->end(), current);
        x->current = it != x->containers->end() ? it - x->containers->begin() : 0;
    }
    object_free((t_object*)c);
    changed(x);
}

// The target index is counted after the container has been taken out. With A, B, C, moving 0 to 2
// gives B, C, A; a target of 3 is clamped to 2 and gives the same. current follows its container,
// so if A was current the value goes from 0 to 2.
void move_container(t_snapshotlist* x, long from, long to) {
    t_dictionary* current = at(x, (long)x->current);
    t_dictionary* c = at(x, from);
    if (!c) return;
    x->containers->erase(x->containers->begin() + from);
    to = std::clamp(to, 0L, count(x));
    x->containers->insert(x->containers->begin() + to, c);
    auto it = std::find(x->containers->begin(), x->containers->end(), current);
    if (current && it != x->containers->end()) x->current = it - x->containers->begin();
    changed(x);
}

void name_container(t_snapshotlist* x, long i, t_symbol* name) {
    t_dictionary* snap = snap_of(at(x, i));
    if (!snap) return;
    snapshot_setname(snap, name);
    // A snapshot that is not embedded lives in its file, so the file is written again to carry the
    // new name. An embedded one changes only in the dictionary.
    if (!snapshot_getembed(snap)) place_file(x, snap);
    changed(x);
}

void replace_container(t_snapshotlist* x, long i, t_dictionary* given) {
    if (!at(x, i) || !given) return;
    // Cloning comes before freeing the old container, so a failed clone leaves the list as it was.
    // The clone brings its own id, and the old id finds nothing from then on unless the given
    // container had the same one.
    t_dictionary* c = dictionary_clone(given);
    if (!c) return;
    enter_fileid(x, c);
    object_free((t_object*)(*x->containers)[i]);
    (*x->containers)[i] = c;
    changed(x);
}

// ---- the class messages the controller's undo records call ----

t_dictionary* dict_arg(long ac, t_atom* av, long i) {
    // Checks both the atom and the class of the object before the cast. A wrong argument gives
    // null, which inserting and replacing take as nothing to do.
    if (i >= ac || av[i].a_type != A_OBJ) return nullptr;
    t_object* o = (t_object*)atom_getobj(av + i);
    return o && object_classname_compare(o, gensym("dictionary")) ? (t_dictionary*)o : nullptr;
}

// Arguments are the container, an index and the assure flag. Without an index the container goes
// to the end, and without the flag no file is written.
t_kel_err m_insertcontainer(t_snapshotlist* x, t_symbol*, long ac, t_atom* av) {
    insert_container(x, dict_arg(ac, av, 0), ac > 1 ? (long)atom_getlong(av + 1) : count(x), ac > 2 && atom_getlong(av + 2));
    return 0;
}
// Appends without a notice unless the second argument is nonzero. The earlier value of updating is
// put back, so a call made while the list is already silent does not end that silence.
t_kel_err m_appendcontainer(t_snapshotlist* x, t_symbol*, long ac, t_atom* av) {
    t_dictionary* given = dict_arg(ac, av, 0);
    if (!given) return -1;
    bool notify = ac > 1 && atom_getlong(av + 1);
    char was = x->updating;
    if (!notify) x->updating = 1;
    insert_container(x, given, count(x), false);
    x->updating = was;
    return 0;
}
t_kel_err m_deletecontainerandfile(t_snapshotlist* x, t_symbol*, long ac, t_atom* av) {
    if (ac > 0) snapshotlist_deletecontainer(x, position_of(x, atom_getsym(av)), true);
    return 0;
}
t_kel_err m_movecontainer(t_snapshotlist* x, t_symbol*, long ac, t_atom* av) {
    if (ac > 1) move_container(x, position_of(x, atom_getsym(av)), (long)atom_getlong(av + 1));
    return 0;
}
t_kel_err m_namecontainer(t_snapshotlist* x, t_symbol*, long ac, t_atom* av) {
    if (ac > 1) name_container(x, position_of(x, atom_getsym(av)), atom_getsym(av + 1));
    return 0;
}
t_kel_err m_replacecontainer(t_snapshotlist* x, t_symbol*, long ac, t_atom* av) {
    if (ac > 1) replace_container(x, position_of(x, atom_getsym(av)), dict_arg(ac, av, 1));
    return 0;
}
t_dictionary* m_getcontainerbyid(t_snapshotlist* x, t_symbol* id) { return at(x, position_of(x, id)); }
t_symbol* m_getcontainerid(t_snapshotlist*, t_dictionary* c) { return id_of(c); }
t_atom_long m_getcontainerposition(t_snapshotlist* x, t_symbol* id) { return position_of(x, id); }

void list_free(t_snapshotlist* x) {
    if (x->containers) remove_all(x);
    delete x->containers;
    delete x->fileids;
    delete x->types;
    if (x->momentary) object_free((t_object*)x->momentary);
}

// ---- undo ----

bool snapshotlist_shouldundo(t_snapshotlist* x) {
    // Walks the whole chain and not only its head, so a context entered later does not hide the
    // one sought. The context must also name this client; a change to one client made during a
    // person's change to another is not recorded.
    for (t_eventcontext* c = eventcontext_get(); c; c = c->ec_next)
        if (c->ec_type == EVENTCONTEXT_UI && c->ec_value == SNAPSHOT_CHANGE_CONTEXT_VALUE && c->ec_object == x->client) return true;
    return false;
}

// The controller that records a person's change; null when the change is not one.
t_object* controller_for(t_snapshotlist* x) {
    if (!snapshotlist_shouldundo(x)) return nullptr;
    t_object* patcher = nullptr;
    // A patcher that has snapshots of its own is its own target. Any other client asks for the
    // patcher that holds it through "#P". With no patcher the result is null and callers change
    // the list directly.
    if (object_classname(x->client) == ls().jpatcher)
        patcher = x->client;
    else
        object_obex_lookup(x->client, gensym("#P"), &patcher);
    return patcher ? jpatcher_get_controller((t_jpatcher*)patcher) : nullptr;
}

// ---- taking, restoring, applying ----

struct Payload {
    t_symbol *type = nullptr, *subtype = nullptr, *origin = nullptr;
    t_dictionary* payload = nullptr;
    // The payload is still ours after snapshotwriter_addpayload, so it is released here on early
    // returns as well. Declared before the writer is made, it also outlives the writer.
    ~Payload() {
        if (payload) object_free((t_object*)payload);
    }
};

bool can_snapshot(t_snapshotlist* x) { return object_method(x->client, ls().cansnapshot) != nullptr; }

t_symbol* name_at(t_snapshotlist* x, long i) {
    t_dictionary* snap = snap_of(at(x, i));
    return snap ? snapshot_getname(snap) : syms().empty;
}

// Takes a snapshot of the client and replaces the container at the index, or inserts a new one
// there; a negative index appends. Inside a person's change the controller is asked to alter the
// list, otherwise it is altered directly. Returns -1 when the client cannot be snapshot and 0
// otherwise, even when no writer could be made.
long take(t_snapshotlist* x, long index, t_symbol* name, bool replace, bool embed, t_symbol* filepath) {
    t_symbol *folder = syms().empty, *file = syms().empty;
    if (filepath && filepath != syms().empty) {
        std::string p = filepath->s_name;
        // The cut comes before the split. A path "sets/Foo.kelsnap" gives folder "sets" and file
        // "Foo.kelsnap"; a path without a slash leaves the folder empty.
        if (p.size() > 512) p.resize(512);
        size_t slash = p.rfind('/');
        if (slash == std::string::npos) {
            file = gensym(p.c_str());
        } else {
            folder = gensym(p.substr(0, slash).c_str());
            file = gensym(p.substr(slash + 1).c_str());
        }
    }
    if (!can_snapshot(x)) return -1;
    // The first name that is not empty wins: the one given, the file name without its extension,
    // the name of the snapshot at the index, and last the client's own proposal. The name at the
    // index is tried only when no file was given.
    if (!name || name == syms().empty) {
        if (file != syms().empty) {
            char base[MAX_PATH_CHARS] = "", ext[MAX_PATH_CHARS] = "";
            fileformat_divide(file->s_name, base, ext);
            name = gensym(base);
        } else {
            name = name_at(x, index);
        }
        if (!name || name == syms().empty) name = or_empty((t_symbol*)object_method(x->client, ls().snapshotname));
    }
    Payload p;
    object_method(x->client, ls().create, &p.type, &p.subtype, &p.origin, &p.payload);
    t_snapshotwriter* w = snapshotwriter_new(name, p.origin, p.type ? p.type->s_name : nullptr,
                                             p.subtype ? p.subtype->s_name : nullptr, embed);
    if (!w) return 0;
    snapshotwriter_addpayload(w, p.payload);
    bool force = false;
    // A snapshot sent to a file of the caller's choice is always added as a new one, never put in
    // place of another. It also forces an update pass at the end.
    if (file != syms().empty) {
        snapshotwriter_addfileref(w, file, folder, -1);
        replace = false;
        force = true;
    }
    t_object* ctl = controller_for(x);
    if (index < 0) {
        index = count(x);
        replace = false;
    }
    PlacingFor placing(x);
    // The new snapshot takes over the old one's file reference and embed flag, so replacing keeps
    // using the same file. If there is no container at the index, the other branch adds one.
    if (replace && at(x, index)) {
        t_dictionary* old = at(x, index);
        if (t_dictionary* snap = snap_of(old)) {
            snapshotwriter_copyfileref(w, snap);
            snapshotwriter_setembed(w, snapshot_getembed(snap));
        }
        snapshotwriter_writefilesnapshot(w);
        t_dictionary* built = nullptr;
        snapshotwriter_buildtodictionary(w, &built);
        t_dictionary* c = new_container(built);
        if (ctl)
            jpatchercontroller_replacesnapshot(ctl, x->client, id_of(old), c);
        else
            replace_container(x, index, c);
        object_free((t_object*)c);
    } else {
        // An added snapshot starts as not embedded, whatever the embed argument says.
        snapshotwriter_setembed(w, 0);
        snapshotwriter_writefilesnapshot(w);
        t_dictionary* built = nullptr;
        snapshotwriter_buildtodictionary(w, &built);
        t_dictionary* c = new_container(built);
        if (ctl)
            jpatchercontroller_addsnapshot(ctl, x->client, c, index);
        else
            insert_container(x, c, index, false);
        object_free((t_object*)c);
        x->current = index;
    }
    // Replacing leaves current alone, except when nothing was current: then the replaced container
    // becomes the current one.
    if (x->current < 0) x->current = index;
    set_valid(x, 1);
    if (force) snapshotlist_forceupdatefilesnapshots(x);
    object_free((t_object*)w);
    return 0;
}

// The payload of the snapshot at the index, fitting the client's types.
t_dictionary* payload_at(t_snapshotlist* x, long i) {
    t_dictionary* snap = snap_of(at(x, i));
    if (!snap) return nullptr;
    // The payload returned belongs to the caller, who frees it or hands it to apply_payload. The
    // result is null when there is no such container or its type is not among those the client
    // takes.
    t_snapshotreader* r = snapshotreader_from_dictionary(snap);
    t_dictionary* out = nullptr;
    if (r && snapshotreader_fitstype(r, (long)x->types->size(), x->types->data(), 0)) snapshotreader_getpayload(r, &out);
    if (r) object_free((t_object*)r);
    return out;
}

// Takes over the payload and frees it once the client has applied it, so the caller must not use
// it afterwards.
void apply_payload(t_snapshotlist* x, t_dictionary* payload) {
    if (!payload) return;
    object_method(x->client, ls().apply, payload);
    object_free((t_object*)payload);
}

void devalidate_parent(t_snapshotlist* x) {
    // While a restore runs nothing is passed upwards; snapshotlist_clientrestore_def calls this
    // once when it is done. A client that is not a parameter has no effect on the list of the
    // patcher around it.
    if (x->restoring || !object_parameter_is_parameter(x->client)) return;
    t_object* patcher = nullptr;
    object_obex_lookup(x->client, gensym("#P"), &patcher);
    if (!patcher || patcher == x->client) return;
    // The holder's list calls this function in turn, so the change climbs from holder to holder
    // until there is no further one.
    if (t_jpatcher* holder = jpatcher_get_hubholder((t_jpatcher*)patcher))
        snapshotlist_devalidate_snapshot(snapshotlist_get((t_object*)holder));
}

// Reads a list snapshot (replacing all) or a single one (appended, current) into the list.
void snapshotlist_parsereader(t_snapshotlist* x, t_snapshotreader* r, t_dictionary** momentary) {
    t_dictionary* list = nullptr;
    snapshotreader_getlist(r, &list);
    if (list) {
        // A list snapshot replaces everything, even if its entries turn out to be missing or
        // empty.
        remove_all(x);
        long n = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms(list, syms().entries, &n, &av) == 0)
            for (long i = 0; i < n; i++) {
                t_object* o = (t_object*)atom_getobj(av + i);
                if (!o || !object_classname_compare(o, gensym("dictionary"))) continue;
                // The entry still belongs to the list dictionary, while a container takes over
                // what it is given; hence the clone.
                t_dictionary* c = new_container(dictionary_clone((t_dictionary*)o));
                // Each entry goes in silently, and the single notice follows when current is set
                // as well, so the client does not see a half-read list.
                char was = x->updating;
                x->updating = 1;
                insert_container(x, c, count(x), false);
                x->updating = was;
                object_free((t_object*)c);
            }
        dictionary_getdeflong(list, syms().current, &x->current, 0);
        // Cloned because the list dictionary that holds it is freed next. The caller who asked for
        // it must free the clone.
        if (momentary)
            if (t_dictionary* m = subdict(list, syms().momentary)) *momentary = dictionary_clone(m);
        object_free((t_object*)list);
        changed(x);
        return;
    }
    if (!snapshotreader_haspayload(r)) return;
    t_dictionary* whole = nullptr;
    snapshotreader_getsnapshot(r, &whole);
    if (!whole) return;
    t_dictionary* c = new_container(whole);
    // Set before the insertion, when the count is exactly the index the new container will get.
    // The notice sent by insert_container then already finds the right current index.
    x->current = count(x);
    insert_container(x, c, count(x), false);
    object_free((t_object*)c);
}

// A null reader does not fit, so callers need no test of their own, but they must still free a
// reader that was refused.
bool fits(t_snapshotlist* x, t_snapshotreader* r, long listflag) {
    return r && snapshotreader_fitstype(r, (long)x->types->size(), x->types->data(), listflag);
}

void snapshotlist_readfrom_dictionary(t_snapshotlist* x, t_dictionary* d) {
    if (t_snapshotreader* r = snapshotreader_from_dictionary(d)) {
        if (fits(x, r, 1)) snapshotlist_parsereader(x, r, nullptr);
        object_free((t_object*)r);
    }
}

long snapshotlist_readfrom_userpath(t_snapshotlist* x, t_symbol* s) {
    t_snapshotreader* r = snapshotreader_from_userpath(s);
    if (!fits(x, r, 1)) {
        if (r) object_free((t_object*)r);
        return -1;
    }
    char name[2048] = "";
    short path = 0;
    if (snapshot_userpathtofilename(s, s ? s->s_name : "", name, &path) == 0) {
        // A file that is already in the list is not read in again; the index of its container is
        // returned. Position -1 stands for the file as a whole.
        t_symbol* fid = snapshot_createfileid(name, path, snapshotreader_getorigin(r), -1);
        for (long i = 0; i < count(x); i++)
            if (t_dictionary* snap = snap_of(at(x, i)); snap && snapshot_getfileid(snap) == fid) {
                object_free((t_object*)r);
                return i;
            }
    }
    snapshotlist_parsereader(x, r, nullptr);
    object_free((t_object*)r);
    return (long)x->current;
}

void snapshotlist_clientrestore_def(t_snapshotlist* x, long ac, t_atom* av) {
    // Restoring can make the client send messages of its own, and one of them may ask for another
    // restore. That one is refused with a warning.
    if (x->restoring) {
        object_warn(x->client, "recursive snapshot restore - cancelled");
        return;
    }
    x->restoring = 1;
    long index = (long)x->current;
    bool ok = true;
    // A number chooses the index, a symbol is read as a file, and no argument means the current
    // snapshot. An index outside the list gives no payload, and then current and valid stay as
    // they are.
    if (ac > 0 && (av[0].a_type == A_LONG || av[0].a_type == A_FLOAT)) {
        index = (long)atom_getlong(av);
    } else if (ac > 0 && av[0].a_type == A_SYM) {
        index = snapshotlist_readfrom_userpath(x, atom_getsym(av));
        if (index < 0) {
            object_error(x->client, "could not read snapshot: %s", atom_getsym(av)->s_name);
            ok = false;
        }
    }
    if (ok)
        if (t_dictionary* payload = payload_at(x, index)) {
            // The order matters: applying changes the client, which may mark its snapshot as no
            // longer valid, so valid is set to 1 only afterwards.
            apply_payload(x, payload);
            x->current = index;
            set_valid(x, 1);
            changed(x);
        }
    // Must be cleared before the next call, since devalidate_parent does nothing while it is set.
    x->restoring = 0;
    devalidate_parent(x);
}

void apply_dictionary(t_snapshotlist* x, t_dictionary* d) {
    if (!d) return;
    t_snapshotreader* r = snapshotreader_from_dictionary(d);
    if (fits(x, r, 1)) {
        t_dictionary* payload = nullptr;
        // A list replaces the containers. If it carries a momentary state, that is what gets
        // applied, and current becomes -1 because no container stands for it; otherwise the
        // current container's payload is applied. A single snapshot is applied without entering
        // the list.
        if (snapshotreader_gettype(r) == syms().list && snapshotreader_haslist(r)) {
            t_dictionary* momentary = nullptr;
            snapshotlist_parsereader(x, r, &momentary);
            if (momentary) {
                if (t_snapshotreader* m = snapshotreader_from_dictionary(momentary)) {
                    snapshotreader_getpayload(m, &payload);
                    object_free((t_object*)m);
                }
                object_free((t_object*)momentary);
                x->current = -1;
            } else {
                payload = payload_at(x, (long)x->current);
            }
        } else {
            snapshotreader_getpayload(r, &payload);
            x->current = -1;
        }
        apply_payload(x, payload);
    }
    if (r) object_free((t_object*)r);
    set_valid(x, 1);
    changed(x);
}

// ---- the client's messages ----

void run_on_main(t_object* client, method fn, t_symbol* s, long ac, t_atom* av) {
    // On another thread the work is handed to defer, so the call can return before the list has
    // changed.
    if (systhread_ismainthread())
        ((void (*)(t_object*, t_symbol*, long, t_atom*))fn)(client, s, ac, av);
    else
        defer(client, fn, s, (short)ac, av);
}

bool is_number(const t_atom* a) { return a->a_type == A_LONG || a->a_type == A_FLOAT; }

// "snapshot" (replace) and "addsnapshot" (insert): [file path] [index] [name].
void take_args(t_snapshotlist* x, long ac, t_atom* av, bool replacing) {
    t_symbol* path = nullptr;
    long i = 0;
    // A leading symbol is read as a file path. A name is therefore recognised only after a path or
    // an index: "snapshot 1 Foo" names the snapshot Foo, while "snapshot Foo" writes to a file
    // Foo.
    if (i < ac && av[i].a_type == A_SYM) path = atom_getsym(av + i++);
    long index = replacing ? (long)x->current : count(x);
    bool replace = replacing;
    if (i < ac && is_number(av + i)) index = (long)atom_getlong(av + i++);
    // An index at or beyond the end adds instead of replacing. With three containers, "snapshot 5"
    // becomes an addition at index 3.
    if (index >= count(x)) {
        index = count(x);
        replace = false;
    }
    if (replacing && index < 0) index = -1;
    t_symbol* name = i < ac && av[i].a_type == A_SYM ? atom_getsym(av + i) : nullptr;
    take(x, index, name, replace, false, path);
    changed(x);
}

void c_snapshot_def(t_object* c, t_symbol*, long ac, t_atom* av) {
    if (t_snapshotlist* x = of(c)) take_args(x, ac, av, true);
}
void c_addsnapshot_def(t_object* c, t_symbol*, long ac, t_atom* av) {
    if (t_snapshotlist* x = of(c)) take_args(x, ac, av, false);
}
void c_restore_def(t_object* c, t_symbol*, long ac, t_atom* av) {
    if (t_snapshotlist* x = of(c)) snapshotlist_clientrestore_def(x, ac, av);
}
// Arguments are the index to delete and, optionally, the index that is to be current afterwards.
// Both must be integers, and an index outside the list does nothing.
void c_deletesnapshot_def(t_object* c, t_symbol*, long ac, t_atom* av) {
    t_snapshotlist* x = of(c);
    if (!x || ac < 1 || av[0].a_type != A_LONG) return;
    long index = (long)atom_getlong(av);
    long newcurrent = ac > 1 && av[1].a_type == A_LONG ? (long)atom_getlong(av + 1) : -1;
    t_dictionary* cont = at(x, index);
    if (!cont) return;
    if (t_object* ctl = controller_for(x)) {
        if (t_dictionary* snap = snap_of(cont)) snapshot_setembed(snap, 2);
        jpatchercontroller_deletesnapshot(ctl, x->client, id_of(cont), index);
    } else {
        snapshotlist_deletecontainer(x, index, true);
    }
    // Held to the containers that are left. Deleting directly from a list of three with a wish for
    // 5 gives min(5, 1), so 1; a list emptied by the deletion gives -1.
    if (newcurrent > 0) x->current = std::min<long>(newcurrent, count(x) - 1);
}

void c_snapshot(t_object* c, t_symbol* s, long ac, t_atom* av) { run_on_main(c, (method)c_snapshot_def, s, ac, av); }
void c_addsnapshot(t_object* c, t_symbol* s, long ac, t_atom* av) { run_on_main(c, (method)c_addsnapshot_def, s, ac, av); }
void c_restore(t_object* c, t_symbol* s, long ac, t_atom* av) { run_on_main(c, (method)c_restore_def, s, ac, av); }
void c_deletesnapshot(t_object* c, t_symbol* s, long ac, t_atom* av) { run_on_main(c, (method)c_deletesnapshot_def, s, ac, av); }

void c_setsnapshotname(t_object* c, t_atom_long index, t_symbol* name) {
    t_snapshotlist* x = of(c);
    t_dictionary* cont = x ? at(x, (long)index) : nullptr;
    if (!cont) return;
    // Containers are named to the controller by id, since an index may mean another container by
    // the time the change is undone. It receives the old name as well as the new one.
    if (t_object* ctl = controller_for(x))
        jpatchercontroller_namesnapshot(ctl, c, id_of(cont), name_at(x, (long)index), name);
    else
        name_container(x, (long)index, name);
}

void c_movesnapshot(t_object* c, t_atom_long from, t_atom_long to) {
    t_snapshotlist* x = of(c);
    // The target may equal the count, meaning the end. With three containers, a move from 0 to 3
    // ends at index 2 once move_container has clamped it.
    if (!x || from < 0 || from == to || to < 0 || from >= count(x) || to > count(x)) return;
    if (t_object* ctl = controller_for(x))
        jpatchercontroller_movesnapshot(ctl, c, id_of(at(x, (long)from)), (long)to);
    else
        move_container(x, (long)from, (long)to);
}

void c_setembedsnapshot(t_object* c, t_atom_long index, t_atom_long flag) {
    t_snapshotlist* x = of(c);
    if (!x) return;
    if (t_dictionary* snap = snap_of(at(x, (long)index))) {
        // If changing the flag writes a file, the file is noted as this list's own.
        PlacingFor placing(x);
        snapshot_setembed(snap, flag ? 0 : 1);
    }
    changed(x);
}

void c_filetype(t_object*, long* count_out, t_fourcc** types, char* flag) {
    if (!count_out || !types) return;
    *types = (t_fourcc*)sysmem_newptrclear(128);
    short n = 0;
    typelist_make(*types, 16, &n);
    *count_out = n;
    if (flag) *flag = 1;
}

void c_setcurrentsnapshot(t_object* c, t_atom_long index) {
    // Any index is stored as it comes; looking up the container goes through at(), which gives
    // null outside the list.
    if (t_snapshotlist* x = of(c)) x->current = index;
}
t_atom_long c_getcurrentsnapshot(t_object* c) {
    t_snapshotlist* x = of(c);
    if (!x) return -1;
    // The update pass may delete containers and move current, so it runs before the answer is
    // read. The count and the names are fetched in the same way.
    snapshotlist_updatefilesnapshots_def(x);
    return x->current;
}
t_atom_long c_getnumsnapshots(t_object* c) {
    t_snapshotlist* x = of(c);
    if (!x) return 0;
    snapshotlist_updatefilesnapshots_def(x);
    return count(x);
}
t_atom_long c_restoreenabled(t_object* c) {
    t_snapshotlist* x = of(c);
    return x && snapshotlist_hassnapshot(x);
}
t_symbol* c_getsnapshotname(t_object* c, t_atom_long index) {
    t_snapshotlist* x = of(c);
    if (!x) return syms().empty;
    snapshotlist_updatefilesnapshots_def(x);
    return name_at(x, (long)index);
}
t_atom_long c_getembedsnapshot(t_object* c, t_atom_long index) {
    t_snapshotlist* x = of(c);
    t_dictionary* snap = x ? snap_of(at(x, (long)index)) : nullptr;
    return snap && snapshot_getembed(snap);
}
t_atom_long c_snapshotsupported(t_object*) { return 1; }
t_atom_long c_getfileinfo(t_object* c, t_atom_long index, t_symbol** name, short* path) {
    t_snapshotlist* x = of(c);
    t_dictionary* snap = x ? snap_of(at(x, (long)index)) : nullptr;
    return snap ? snapshot_getfilenameandvol(snap, name, path) : -1;
}
void c_applysnapshot(t_object* c, t_dictionary* d) {
    if (t_snapshotlist* x = of(c)) apply_dictionary(x, d);
}
t_snapshotlist* c_snapshotlist(t_object* c) { return of(c); }

bool snapshotlist_nameexists(t_snapshotlist* x, t_symbol* name) {
    // Asks through the client's methods, and getnumsnapshots runs the update pass first, so
    // containers that the pass removes do not keep a name taken.
    long n = (long)(intptr_t)object_method(x->client, gensym("getnumsnapshots"));
    for (long i = 0; i < n; i++)
        if ((t_symbol*)object_method(x->client, gensym("getsnapshotname"), (void*)(intptr_t)i) == name) return true;
    return false;
}

t_symbol* c_proposename(t_object* c, t_atom_long index) {
    t_snapshotlist* x = of(c);
    if (!x) return syms().empty;
    t_symbol* candidate = nullptr;
    // A negative index asks for a name for a new snapshot: the client's own proposal, returned
    // plain if it is free. With an index, that snapshot's name is the start, and a numbered
    // variant is always returned.
    if (index < 0) {
        candidate = (t_symbol*)object_method(c, ls().snapshotname);
        if (!snapshotlist_nameexists(x, candidate)) return or_empty(candidate);
    } else {
        candidate = (t_symbol*)object_method(c, gensym("getsnapshotname"), (void*)(intptr_t)index);
    }
    if (!candidate || candidate == syms().empty) return syms().empty;
    std::string base = candidate->s_name;
    long long counter = 1;
    static const std::regex tail(R"(\[(\d.*)\]$)");
    std::smatch m;
    // Splits off a number in square brackets at the end. "Foo[3]" gives base "Foo" and counter 3;
    // the loop then finds "Foo[3]" taken and tries "Foo[4]". "Foo" starts with "Foo[1]".
    if (std::regex_search(base, m, tail)) {
        std::string group = m[1].str();
        char* end = nullptr;
        long long n = std::strtoll(group.c_str(), &end, 10);
        // The pattern only asks for a digit first, so this checks that the whole group is a
        // number. "Foo[3a]" fails, stays the base as it is and leads to "Foo[3a][1]".
        if (end && !*end) {
            base = base.substr(0, (size_t)m.position(0));
            counter = n;
        }
    }
    for (;; counter++) {
        t_symbol* tried = gensym((base + "[" + std::to_string(counter) + "]").c_str());
        if (!snapshotlist_nameexists(x, tried)) return tried;
    }
}

void c_updatefilesnapshots(t_object* c) {
    if (t_snapshotlist* x = of(c)) snapshotlist_updatefilesnapshots_def(x);
}
void c_devalidatesnapshot(t_object* c) { snapshotlist_devalidate_snapshot(of(c)); }

// One getter serves both attributes and picks the field by the attribute's name. A client without
// a list gives -1.
t_kel_err flag_get(t_object* c, t_attr* a, long* ac, t_atom** av) {
    t_snapshotlist* x = of(c);
    char alloc = 0;
    if (!x || atom_alloc(ac, av, &alloc) != 0) return -1;
    t_symbol* name = (t_symbol*)object_method(a, gensym("getname"));
    atom_setlong(*av, name == ls().autosave ? x->autosave : x->valid);
    return 0;
}

t_kel_err flag_set(t_object* c, t_attr* a, long ac, t_atom* av) {
    t_snapshotlist* x = of(c);
    // Anything but exactly one atom is ignored without an error. A nonzero value is stored as 1.
    if (!x || ac != 1) return 0;
    t_symbol* name = (t_symbol*)object_method(a, gensym("getname"));
    (name == ls().autosave ? x->autosave : x->valid) = atom_getlong(av) ? 1 : 0;
    return 0;
}

void add_client_interface(t_object* client) {
    struct M {
        method fn;
        const char* name;
    };
    // These four take free arguments and can be sent as ordinary messages. The A_CANT methods
    // further down can be reached only from code through object_method, which passes their
    // arguments unchecked, so callers must match the signatures.
    static const M ms[] = {
        {(method)c_snapshot, "snapshot"},
        {(method)c_restore, "restore"},
        {(method)c_addsnapshot, "addsnapshot"},
        {(method)c_deletesnapshot, "deletesnapshot"},
    };
    for (const M& m : ms) object_addmethod(client, m.fn, m.name, A_GIMME, 0);
    object_addmethod(client, (method)c_setsnapshotname, "setsnapshotname", A_LONG, A_SYM, 0);
    object_addmethod(client, (method)c_movesnapshot, "movesnapshot", A_LONG, A_LONG, 0);
    object_addmethod(client, (method)c_setembedsnapshot, "setembedsnapshot", A_LONG, A_LONG, 0);
    static const M cs[] = {
        {(method)c_filetype, "filetype"},
        {(method)c_setcurrentsnapshot, "setcurrentsnapshot"},
        {(method)c_getcurrentsnapshot, "getcurrentsnapshot"},
        {(method)c_getnumsnapshots, "getnumsnapshots"},
        {(method)c_restoreenabled, "restoreenabled"},
        {(method)c_getsnapshotname, "getsnapshotname"},
        {(method)c_getembedsnapshot, "getembedsnapshot"},
        {(method)c_snapshotsupported, "snapshotsupported"},
        {(method)c_getfileinfo, "getfileinfo"},
        {(method)c_applysnapshot, "applysnapshot"},
        {(method)c_snapshotlist, "snapshotlist"},
        {(method)c_proposename, "proposename"},
        {(method)c_updatefilesnapshots, "updatefilesnapshots"},
        {(method)c_devalidatesnapshot, "devalidatesnapshot"},
    };
    for (const M& m : cs) object_addmethod(client, m.fn, m.name, A_CANT, 0);
    for (const char* n : {"autosave", "snapshotvalid"}) {
        // The flags live in the list and not in the client, so the attributes have accessors in
        // place of an offset into the client.
        t_attr* a = attribute_new(n, gensym("char"), 0, (method)flag_get, (method)flag_set);
        object_addattr(client, a);
        object_attr_addattr_parse(client, n, "snapshot", gensym("long"), 0, "1");
    }
    object_attr_addattr_parse(client, "autosave", "category", gensym("symbol"), 0, "Snapshot");
    object_attr_addattr_parse(client, "autosave", "style", gensym("symbol"), 0, "onoff");
    object_attr_addattr_parse(client, "autosave", "label", gensym("symbol"), 0, "\"Autosave snapshot\"");
    object_attr_addattr_parse(client, "autosave", "default", gensym("long"), 0, "1");
    object_attr_addattr_parse(client, "autosave", "save", gensym("long"), 0, "1");
    object_attr_addattr_parse(client, "snapshotvalid", "default", gensym("long"), 0, "1");
    object_attr_addattr_parse(client, "snapshotvalid", "invisible", gensym("long"), 0, "1");
}

void read_saved(t_snapshotlist* x, t_dictionary* saved, char autosavedefault) {
    if (!saved) {
        x->autosave = autosavedefault;
        return;
    }
    if (dictionary_getattribute(saved, ls().embedsnapshot, ls().embedsnapshot, x->client) != 0) x->autosave = autosavedefault;
    t_atom_long v = 0;
    // A stored value wins, even when it is 0; only a missing entry falls back to the default given
    // by the client.
    x->autosave = dictionary_getlong(saved, ls().autosave, &v) == 0 ? (v != 0) : autosavedefault;
    if (t_dictionary* snap = subdict(saved, syms().snapshot)) snapshotlist_readfrom_dictionary(x, snap);
}

} // namespace

// ---- exported ----

KEL_API t_snapshotlist* snapshotlist_setup(t_object* client, t_symbol*, t_symbol*, long typecount, t_symbol** types,
                                           t_dictionary* saved, char autosavedefault) {
    if (!client) return nullptr;
    // The class is made once, when the first client sets up a list. Its messages are those by
    // which containers are inserted, deleted, moved, named and replaced from outside.
    if (!s_list_class) {
        t_class* c = class_new("snapshotlist", nullptr, (method)list_free, (long)sizeof(t_snapshotlist), nullptr, 0);
        class_addmethod(c, (method)m_insertcontainer, "insertcontainer", A_GIMME, 0);
        class_addmethod(c, (method)m_appendcontainer, "appendcontainer", A_GIMME, 0);
        class_addmethod(c, (method)m_deletecontainerandfile, "deletecontainerandfile", A_GIMME, 0);
        class_addmethod(c, (method)m_movecontainer, "movecontainer", A_GIMME, 0);
        class_addmethod(c, (method)m_namecontainer, "namecontainer", A_GIMME, 0);
        class_addmethod(c, (method)m_replacecontainer, "replacecontainer", A_GIMME, 0);
        class_addmethod(c, (method)m_getcontainerbyid, "getcontainerbyid", A_CANT, 0);
        class_addmethod(c, (method)m_getcontainerid, "getcontainerid", A_CANT, 0);
        class_addmethod(c, (method)m_getcontainerposition, "getcontainerposition", A_CANT, 0);
        class_register(gensym("nobox"), c);
        s_list_class = c;
    }
    auto* x = (t_snapshotlist*)object_alloc(s_list_class);
    if (!x) return nullptr;
    x->client = client;
    x->listname = ls().key;
    x->origin = object_classname(client);
    x->containers = new std::vector<t_dictionary*>;
    x->fileids = new std::unordered_map<t_symbol*, t_symbol*>;
    x->types = new std::vector<t_symbol*>;
    for (long i = 0; i < typecount; i++)
        if (types[i] && types[i] != syms().list) x->types->push_back(types[i]);
    // Nothing is current until read_saved or a first snapshot sets an index, so
    // snapshotlist_will_restore answers no for a client without saved snapshots.
    x->current = -1;
    x->valid = 1;
    // The list must be in the obex before the next two calls, because the client's methods and
    // attribute accessors find it through of(), and read_saved can already notify the client.
    object_obex_storeflags(client, ls().key, x, 1);
    add_client_interface(client);
    read_saved(x, saved, autosavedefault);
    return x;
}

KEL_API t_snapshotlist* snapshotlist_get(t_object* client) { return of(client); }
KEL_API long snapshotlist_count(t_snapshotlist* x) { return x ? count(x) : 0; }
KEL_API t_dictionary* snapshotlist_container(t_snapshotlist* x, long index) { return x ? at(x, index) : nullptr; }
KEL_API t_atom_long snapshotlist_currentindex(t_snapshotlist* x) { return x ? x->current : -1; }

KEL_API void snapshotlist_readsaved(t_snapshotlist* x, t_dictionary* saved, char autosavedefault) {
    if (x) read_saved(x, saved, autosavedefault);
}

KEL_API void snapshotlist_appendtodictionary(t_snapshotlist* x, t_dictionary* d) {
    if (!x || !d) return;
    // Written when it says something: an absent entry reads back as the default (off).
    dictionary_deleteentry(d, ls().autosave);
    if (x->autosave || count(x) > 0) dictionary_appendlong(d, ls().autosave, x->autosave);
    bool inside = false;
    for (t_eventcontext* c = eventcontext_get(); c; c = c->ec_next)
        if (c->ec_type == SNAPSHOT_SAVE_CONTEXT_KIND) inside = true;
    // With autosave on, saving first brings a snapshot up to date with the client. The save
    // context may lie anywhere in the chain.
    if (x->autosave && inside) {
        bool current = snapshotlist_hassnapshot(x);
        // Replaces the current snapshot if there is one, or else the first. An empty list gives
        // -1, which makes take add a new snapshot.
        long index = current ? (long)x->current : count(x) > 0 ? 0 : -1;
        take(x, index, syms().empty, true, !current, nullptr);
    }
    if (count(x) == 0) return;
    t_snapshotwriter* w = snapshotwriter_new(ls().key, x->origin, "list", "Undefined", 1);
    if (!w) return;
    // The outer snapshot carries the current container's payload besides the entries. With nothing
    // current, payload_at gives null and only the list is written.
    if (t_dictionary* payload = payload_at(x, (long)x->current)) {
        snapshotwriter_addpayload(w, payload);
        object_free((t_object*)payload);
    }
    t_dictionary* list = dictionary_new();
    dictionary_appendlong(list, syms().current, x->current);
    std::vector<t_atom> entries(x->containers->size());
    for (size_t i = 0; i < entries.size(); i++) {
        t_dictionary* snap = snap_of((*x->containers)[i]);
        // A container without a snapshot still gets an empty dictionary, so the entries keep their
        // positions and the saved current index points at the right one.
        atom_setobj(&entries[i], snap ? dictionary_clone(snap) : dictionary_new());
    }
    t_atomarray* arr = atomarray_new((long)entries.size(), entries.data());
    // Makes the array free the clones it holds, as nothing else keeps them.
    atomarray_flags(arr, ATOMARRAY_FLAG_FREECHILDREN);
    dictionary_appendatomarray(list, syms().entries, (t_object*)arr);
    snapshotwriter_addlist(w, list);
    object_free((t_object*)list);
    t_dictionary* built = nullptr;
    snapshotwriter_createdict(w, 0);
    snapshotwriter_buildtodictionary(w, &built);
    object_free((t_object*)w);
    if (!built) return;
    // The outer snapshot is stored in the patcher's dictionary and keeps no file reference; the
    // entries keep theirs.
    dictionary_deleteentry(built, syms().fileref);
    dictionary_deleteentry(d, syms().snapshot);
    dictionary_appenddictionary(d, syms().snapshot, (t_object*)built);
}

KEL_API long snapshotlist_will_restore(t_snapshotlist* x) { return x && x->current >= 0 && snapshotlist_hassnapshot(x); }

KEL_API long snapshotlist_initial_restore(t_snapshotlist* x) {
    if (!x) return 0;
    long done = 0;
    if (x->current >= 0 && snapshotlist_hassnapshot(x)) {
        snapshotlist_clientrestore_def(x, 0, nullptr);
        done = 1;
    }
    // Whether or not a snapshot was restored, the next question about the list runs a new update
    // pass.
    x->uptodate = 0;
    return done;
}

KEL_API void snapshotlist_devalidate_snapshot(t_snapshotlist* x) {
    if (!x) return;
    if (x->valid) {
        // With a current snapshot the attribute is touched so that the change shows. Without one
        // there is nothing for the client to differ from, and the flag is cleared quietly.
        if (snapshotlist_hassnapshot(x))
            set_valid(x, 0);
        else
            x->valid = 0;
    }
    // Passed upwards even if this list was already invalid, since the holder's list may have
    // become valid again in the meantime.
    devalidate_parent(x);
    x->momentary_valid = 0;
}

KEL_API void snapshotlist_fileusage(t_snapshotlist* x, void* usage) {
    if (!x || !usage) return;
    for (t_dictionary* c : *x->containers) {
        t_symbol* name = nullptr;
        short path = 0;
        if (t_dictionary* snap = snap_of(c); snap && snapshot_getfilenameandvol(snap, &name, &path) == 0)
            fileusage_addfile((t_binbuf*)usage, 0, name->s_name, path);
    }
}

KEL_API void snapshotlist_rewriteorigin(t_snapshotlist* x, t_symbol* origin) {
    if (!x || !origin) return;
    bool any = false;
    for (long i = 0; i < count(x); i++) {
        t_dictionary* snap = snap_of(at(x, i));
        if (!snap || snapshot_getorigin(snap) == origin) continue;
        // A snapshot that is neither embedded nor backed by an existing file has no content to
        // write again, so it keeps its old origin.
        if (!snapshot_getembed(snap) && !snapshot_fileexists(snap)) continue;
        t_snapshotwriter* w = snapshotwriter_fromsnapshot(snap);
        if (!w) continue;
        t_symbol* old = snapshot_getorigin(snap);
        snapshotwriter_setorigin(w, origin);
        // Compares the first eight characters, so an old origin such as "Untitled2" counts too.
        // Those snapshots keep their file name; for any other origin the name is reset before the
        // file is written.
        if (std::strncmp(old->s_name, "Untitled", 8) != 0) snapshotwriter_resetfilename(w);
        {
            PlacingFor placing(x);
            snapshotwriter_writefilesnapshot(w);
        }
        t_dictionary* built = nullptr;
        snapshotwriter_buildtodictionary(w, &built);
        object_free((t_object*)w);
        t_dictionary* c = new_container(built);
        // Each replacement is silent, and one notice follows if anything was changed. Containers
        // are replaced in place, so current stays right.
        char was = x->updating;
        x->updating = 1;
        replace_container(x, i, c);
        x->updating = was;
        object_free((t_object*)c);
        any = true;
    }
    // Set even when no snapshot was rewritten, because snapshotlist_appendtodictionary uses it as
    // the origin of the saved list.
    x->origin = origin;
    if (any) changed(x);
}

KEL_API void snapshotlist_forceupdatefilesnapshots(t_snapshotlist* x) {
    if (!x) return;
    // Without this the pass would return at once. If a pass is already running, the call below
    // does nothing and the flag stays cleared, so the next question starts another pass.
    x->uptodate = 0;
    snapshotlist_updatefilesnapshots_def(x);
    changed(x);
}

KEL_API t_kel_err snapshotlist_momentary_snapshot(t_snapshotlist* x, t_dictionary** out) {
    if (!x || !out) return -1;
    // The caller always gets a dictionary of its own to free: a clone of the cached one here, or
    // the newly built one further down, whose clone goes into the cache.
    if (x->momentary_valid && x->momentary) {
        *out = dictionary_clone(x->momentary);
        return 0;
    }
    if (!can_snapshot(x)) return -1;
    t_symbol* name = or_empty((t_symbol*)object_method(x->client, ls().snapshotname));
    Payload p;
    object_method(x->client, ls().create, &p.type, &p.subtype, &p.origin, &p.payload);
    // Built as embedded; no file is written and nothing enters the list.
    t_snapshotwriter* w = snapshotwriter_new(name, p.origin, p.type ? p.type->s_name : nullptr,
                                             p.subtype ? p.subtype->s_name : nullptr, 1);
    if (!w) return -1;
    snapshotwriter_addpayload(w, p.payload);
    t_dictionary* built = nullptr;
    snapshotwriter_buildtodictionary(w, &built);
    object_free((t_object*)w);
    if (!built) return -1;
    if (x->momentary) object_free((t_object*)x->momentary);
    x->momentary = dictionary_clone(built);
    x->momentary_valid = 1;
    *out = built;
    return 0;
}

KEL_API t_kel_err snapshotlist_getvalueof(t_snapshotlist* x, long* ac, t_atom** av) {
    if (!x || !ac || !av) return -1;
    t_dictionary* d = nullptr;
    // A client that cannot be snapshot gives no value, and this is not reported as an error. The
    // caller must therefore look at the count and not only at the result.
    if (snapshotlist_momentary_snapshot(x, &d) != 0 || !d) return 0;
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != 0) {
        // The atom that should have carried the dictionary to the caller does not exist, so it is
        // released here.
        object_free((t_object*)d);
        return -4;
    }
    atom_setobj(*av, d);
    return 0;
}

KEL_API t_kel_err snapshotlist_setvalueof(t_snapshotlist* x, long ac, t_atom* av) {
    if (!x || ac == 0 || !av || av[0].a_type != A_OBJ) return 0;
    t_object* o = (t_object*)atom_getobj(av);
    // Other objects are ignored without an error. The dictionary stays with the sender:
    // apply_dictionary reads it but does not free it.
    if (o && object_classname_compare(o, gensym("dictionary"))) apply_dictionary(x, (t_dictionary*)o);
    return 0;
}

KEL_API void snapshotlist_deleteallsnapshots(t_snapshotlist* x) {
    if (!x) return;
    // Deletes from the front until the list is empty, so indexes need no care.
    while (count(x) > 0) {
        t_dictionary* snap = snap_of(at(x, 0));
        // Only a file this list wrote in this run goes; one it read or was pasted stays.
        t_symbol* name = nullptr;
        short path = 0;
        char full[MAX_PATH_CHARS] = "";
        // The ownership question needs the absolute system path. If the name or the path cannot be
        // found, own is false and the file stays. This is worked out before the container is
        // freed, as snap lies inside it.
        bool own = snap && snapshot_getfilenameandvol(snap, &name, &path) == 0 &&
                   path_toabsolutesystempath(path, name->s_name, full) == 0 && written_by(x, full);
        snapshotlist_deletecontainer(x, 0, own);
    }
}
