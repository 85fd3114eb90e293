// The vaultry bundle: the pattr naming layer, the "pattr" and "autopattr" clients, and
// the vaultry object that stores its clients' values in numbered slots and recalls them.
#ifndef KEL_VAULTRY_H
#define KEL_VAULTRY_H

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "externals/glue/kel_bundle_api.h"
#include "kernel/kel.h"
#include "files/kel_filewatcher.h"
#include "patcher/jpatcher.h"

// ---------------------------------------------------------------- naming layer
// Exported (KEL_BUNDLE_API) for the named-value client classes of other bundles.

#define PATTR_MAXDEPTH 256

// The interpolation modes, in the order of their names.
enum { PATTR_OFF, PATTR_LINEAR, PATTR_THRESH, PATTR_ITHRESH, PATTR_POW, PATTR_EXP, PATTR_TABLE };

// Code compares messages with these by pointer, as vaultry_notify does, so they must be set before
// the first notice arrives.
extern t_symbol *ps_top, *ps_pattr, *ps_autopattr, *ps_vaultry, *ps_ispattr, *ps_pattr_new, *ps_autopattr_new,
    *ps_getp, *ps_getn, *ps_bubble_now, *ps_empty, *ps_autopattr_notify_new, *ps_autopattr_notify_free,
    *ps_resolvename, *ps_getattachtab, *ps_pattr_obex, *ps_modified, *ps_setvalueof, *ps_attr_modified,
    *ps_freenote, *ps_invisible, *ps_scriptname, *ps_slot_modified;

KEL_BUNDLE_API void pattr_common_init();
// vaultry_load calls this with a null selector near its end, when the object's clients and data
// are in place.
KEL_BUNDLE_API long pattr_common_bubble(t_object* client, t_symbol* selector);
KEL_BUNDLE_API long pattr_common_bubbleup(t_object* client, t_object* patcher, t_object** patchers, t_symbol** names, long depth,
                           t_symbol* selector);
KEL_BUNDLE_API long pattr_common_bubbleup_impl(t_object* client, t_object* patcher, t_object** patchers, t_symbol** names,
                                long depth, t_symbol* selector, long mode);
KEL_BUNDLE_API t_symbol* pattr_common_patchername(t_object* patcher, long adopt);
KEL_BUNDLE_API void pattr_common_adorn_name(t_symbol** name, long index);
// The result can be null, and vaultry.cpp tests for that before using it.
KEL_BUNDLE_API t_symbol* pattr_common_jbox_get_varname(t_object* box);
KEL_BUNDLE_API method pattr_common_validate_method(t_object* x, t_symbol* selector);
KEL_BUNDLE_API void pattr_suffix(const char* text, char* out, size_t outsize);
KEL_BUNDLE_API void pattr_stripsuffix(char* text);
// Nonzero means that the two names belong together, which the vaultry takes as a reason not to
// rename its box.
KEL_BUNDLE_API long pattr_common_derivative_name(t_symbol* a, t_symbol* b);
// While this is nonzero a new vaultry schedules no load of its own and waits for the loadbang.
KEL_BUNDLE_API long pattr_common_isloading();
KEL_BUNDLE_API long pattr_common_sym2interp(t_symbol* s);
KEL_BUNDLE_API t_symbol* pattr_common_interp2sym(long mode);
KEL_BUNDLE_API t_kel_err pattr_common_attach_byptr(t_object* client, t_object* object);
KEL_BUNDLE_API void pattr_common_disconnect_box(t_object* patcher, t_object* from, long outlet, t_object* to, long inlet);
KEL_BUNDLE_API long pattr_common_exclude(t_symbol* table, t_symbol* name, t_object* value);
KEL_BUNDLE_API t_object* pattr_common_isexcluded(t_symbol* table, t_symbol* name);
KEL_BUNDLE_API long pattr_common_include(t_symbol* table, t_symbol* name, t_object* value);
KEL_BUNDLE_API void pattr_common_quittask_exclude(t_object* x);
KEL_BUNDLE_API void pattr_common_quittask(t_symbol* name_space);
// The box's scripting name becomes NAME, or a unique form of it when another box has it.
t_kel_err pattr_common_setvarname(t_object* box, t_symbol* name);
// The vaultry objects among a patcher's boxes; cached while a harvest runs.
const std::vector<t_object*>& pattr_common_vaultries(t_object* patcher);
void pattr_common_cache(long on);

// The companion of a named client.
struct t_pattr_obex {
    // The object header must stay the first member here and in the structs below, because the
    // kernel handles them through t_object pointers.
    t_object ob;
    t_object* owner;
    t_symbol* name;
    t_object* patcher;
    t_object* box;
    void* resolver;
    t_symbol* pending;
    signed char retries;
    char queued;     // the resolver is set
    char deferred;   // a deferred check of the box's name waits
    char applied;    // the pending name was applied once
};
KEL_BUNDLE_API void pattr_obex_init(t_class* c);
KEL_BUNDLE_API void pattr_obex_setup(t_object* client, t_symbol* name);
// Takes the same arguments as a notify method, so a client can pass its own straight through.
KEL_BUNDLE_API void pattr_obex_notify(t_object* client, t_symbol* s, t_symbol* msg, void* sender, void* data);
KEL_BUNDLE_API t_object* pattr_obex_getb(t_object* client);
KEL_BUNDLE_API t_object* pattr_obex_getp(t_object* client);
KEL_BUNDLE_API t_symbol* pattr_obex_getn(t_object* client);
KEL_BUNDLE_API void pattr_obex_setn(t_object* client, t_symbol* name);

// The two client classes.
void pattr_clients_init();

// ---------------------------------------------------------------- records

struct t_pattrslot {
    t_object ob;
    t_atom_long slot;
    // The length of the atoms array; both must be changed together.
    t_atom_long count;
    t_atom* atoms;
};

// Declared ahead because ItemList and the tree below refer to each other.
struct t_pattritem;
using ItemList = std::vector<t_pattritem*>;

// One client value, or a container of further ones: the records form a tree through children. A
// box may offer several values, so a record is identified by its box together with attr, as
// vaultry_resolve_object takes them.
struct t_pattritem {
    t_object ob;
    t_symbol* name;
    t_symbol* path;
    t_symbol* tablepath;
    t_symbol* alias;
    t_object* box;
    t_symbol* attr;
    t_atom_long priority;
    char container;
    char interp;
    char nested;
    float interparg;
    t_symbol* tablename;
    char active;
    std::vector<t_atom>* value;                  // the client's last known value
    // An ordered map: a walk meets the slots in ascending number, and gaps take no space.
    std::map<t_atom_long, t_pattrslot*>* slots;  // stored data by slot number
    ItemList* children;
    t_object* lookupkey;
    t_object* owner;
    char member;
    long pull;
};

// Ties an object the vaultry listens to with its record. vaultry_free releases the items before
// the lookups still in the table, so freeing a lookup must not follow item.
struct t_pattrlookup {
    t_object ob;
    long reserved;
    t_pattritem* item;
};

// ---------------------------------------------------------------- the object

struct QueuedMessage {
    // The selector and its own copy of the arguments, held until vaultry_replay sends them.
    t_symbol* s;
    std::vector<t_atom> av;
};

// The containers of one vaultry.
struct VaultryData {
    // The top level of the tree, tested for null on freeing. Owned here: vaultry_free has the
    // registry forget the list, then frees each node and the vector.
    ItemList* items = nullptr;
    std::unordered_map<t_symbol*, t_symbol*> aliases;
    // Keyed by object; the lookups are owned here and freed with the vaultry.
    std::unordered_map<t_object*, t_pattrlookup*> lookups;
    // Borrowed pointers: the nodes belong to items and nothing is freed through this table, so an
    // entry must go when its node does.
    std::unordered_map<t_symbol*, t_pattritem*> paths;
    std::vector<t_symbol*> subscriptions;           // in the order given
    // These items are outside the tree and are owned by this table, so they are freed separately.
    std::unordered_map<t_symbol*, t_pattritem*> pendingitems;
    // The locked value 0x11 is 0x10 plus the 1 of a used slot, so a nonzero test finds locked
    // slots as well.
    std::map<t_atom_long, unsigned char> used;      // used slots: 1, or 0x11 when locked
    // A vector keeps the order of its entries, but nothing in it prevents two entries for one slot
    // number.
    std::vector<std::pair<t_atom_long, t_symbol*>> slotnames;
    std::deque<QueuedMessage> queue;                // messages that came while pending
    // Names, not pointers. For each one still registered, the vaultry holds a reference that
    // vaultry_free gives back.
    std::vector<t_symbol*> dumpdicts;
    // Owned, like watcher and pendingdict: vaultry_free releases whichever of them is set.
    t_dictionary* cached = nullptr;                 // the last storage dictionary given or loaded
    t_filewatcher* watcher = nullptr;
    t_symbol* watchname = nullptr;
    short watchpath = 0;
    t_dictionary* pendingdict = nullptr;            // values given while pending
    std::vector<t_atom> pendingvalue;
    char haspending = 0;
};

// Allocated by the kernel at this size, without C++ constructors running. Members therefore stay
// plain data, and vaultry_new sets those that must not start at zero.
struct t_vaultry {
    t_object ob;
    t_object* patcher;
    // Null until the load step finds the box, so code that can run earlier has to test it.
    t_object* box;
    // Kept equal to the box's scripting name; a change on either side is carried to the other
    // through set_name and vaultry_notify.
    t_symbol* name;
    // The file name used by default, made from the name or given by the user. It is separate from
    // filename, which starts empty.
    t_symbol* deffile;
    // Null while the window is closed. vaultry_notify clears it when the window goes by itself.
    t_object* cwin;
    t_object* swin;
    // Behind a pointer because the containers need constructors. It is made by new in vaultry_new
    // and deleted as the last step of vaultry_free.
    VaultryData* d;
    // -1 here and in the next two fields means no slot.
    t_atom_long current;
    t_atom_long current2;
    t_atom_long laststored;
    t_atom_long curcount;
    // Room for three atoms. curcount starts at 1, with -1 in the first atom.
    t_atom curatoms[3];
    // ext_main registers many of the char fields below by offset with type "char", so giving such
    // a field another type would make the kernel read and write the wrong bytes.
    char flat;
    char autopattr_vis;
    // Attribute: whether changes may mark the patcher as modified. vaultry_markchanged does
    // nothing while it is 0.
    char dirty;
    char edited;
    char datamodified;
    char savemode;
    char recalling;
    // 1 from construction until the load step has harvested. Meanwhile messages are queued, a file
    // name is just noted, and a new greedy mode starts no harvest.
    char pending;
    // 0 to 6, limited by its setter. vaultry_harvestq sets it to 0 for the length of a harvest.
    char outputmode;
    char greedy;
    char autorestore;
    char notifymode;
    char changemode;
    char suspended;
    t_symbol* filename;
    short filepath;
    void* loadq;
    // Set when vaultry_new queued the load itself; vaultry_loadbang then does not load a second
    // time.
    char loadscheduled;
    char autowatch;
    void* harvestq;
    char backupmode;
    char autoreading;
    char activewritemode;
    char renumbering;
    char subscribemode;
    char nestedguard;
    // While set, vaultry_windows_update returns without touching the windows.
    char harvesting;
    // Picks the suffix of the default file name: ".xml" when set, ".json" when 0.
    char xmlmode;
    char paraminitmode;
    void* rebuildq;
    char fileusagemode;
    char writing;
    char loadrefused;   // the box refused the name: said once, tried again later
    // Guards vaultry_replay against running inside itself, which would mix up the order of the
    // queue.
    char replaying;
    // Guards vaultry_load in the same way, and keeps set_name from starting a load while one is
    // running.
    char inload;
    t_symbol* dumpprefix;
    // The object's own clone of the box dictionary given at construction; null when there was
    // none.
    t_object* savedbox;
};

// Null until ext_main has completed the class; vaultry_new allocates from it.
extern t_class* vaultry_class;
extern t_class* pattritem_class;
extern t_class* pattrlookup_class;
extern t_class* pattrslot_class;

void pattritem_init();
void pattrlookup_init();
void pattrslot_init();
t_pattritem* pattritem_new(t_symbol* name, t_object* owner);
void pattritem_free(t_pattritem* x);
t_pattrlookup* pattrlookup_new(t_pattritem* item);
t_pattrslot* pattrslot_new(t_atom_long slot);
void pattrslot_free(t_pattrslot* x);
void pattrslot_freedata(t_pattrslot* x);

// Copies atoms, cloning an object atom; frees such copies.
void vaultry_copyatoms(std::vector<t_atom>& to, long ac, const t_atom* av);
// Meant for atoms made by vaultry_copyatoms. Those from atoms_of still point to the original
// objects, which are not theirs to free.
void vaultry_freeatoms(std::vector<t_atom>& v);
void pattrslot_set(t_pattrslot* s, long ac, const t_atom* av);

// Pending messages: true when the message was kept for after the load.
bool vaultry_queue(t_vaultry* x, t_symbol* s, long ac, const t_atom* av);
void vaultry_markchanged(t_vaultry* x);
void vaultry_windows_update(t_vaultry* x, t_pattritem* node);

// Registry.
void vaultry_harvest_start(t_vaultry* x, long purge);
// This and the next are class methods called by name with untyped arguments, so a changed
// signature needs the same change at the callers.
long vaultry_pattr_new(t_vaultry* x, t_object** patchers, t_symbol** names, long depth, long mode);
long vaultry_autopattr_new(t_vaultry* x, t_object** patchers, t_symbol** names, long depth, long mode);
void vaultry_item_forget(t_vaultry* x, t_pattritem* node);
// Must be called while the nodes still exist, before they are freed.
void vaultry_list_forget(t_vaultry* x, ItemList* list);
long vaultry_dopurge(t_vaultry* x, ItemList* list);
t_pattritem* vaultry_resolve_path_impl(t_vaultry* x, t_symbol* path, long adopt);
t_pattritem* vaultry_resolve_path_long(ItemList* list, const char* path);
t_pattritem* vaultry_resolve_object(ItemList* list, t_object* box, t_symbol* attr, t_pattritem** parent);
t_symbol* vaultry_alias_resolve(t_vaultry* x, t_symbol* alias);
t_symbol* vaultry_alias_lookup(t_vaultry* x, t_symbol* path);
t_pattritem* vaultry_find(t_vaultry* x, t_symbol* path_or_alias);
long vaultry_matches_subscription(t_vaultry* x, t_object** patchers, t_symbol** names, long depth);
// Reached for any sender that is not the object, its box or one of its windows, so the sender need
// not be a known client.
void vaultry_client_gone(t_vaultry* x, t_symbol* msg, t_object* sender, void* data);
void vaultry_autopattr_notify(t_vaultry* x, t_symbol* msg, t_object* sender, t_symbol* name);
// The load step calls this after the harvest and before the data is restored.
void vaultry_attach_aliases(t_vaultry* x);
void vaultry_registry_methods(t_class* c);
// The list still belongs to the vaultry; the "getitemlist" method hands out this same pointer.
ItemList* vaultry_toplist(t_vaultry* x);

// Values.
long vaultry_getvalueof(t_object* box, t_symbol* attr, long* ac, t_atom** av);
long vaultry_setvalueof(t_vaultry* x, t_object* box, t_symbol* attr, long ac, t_atom* av);
long vaultry_item_data_get(t_vaultry* x, t_pattritem* node);
void vaultry_output_value(t_vaultry* x, t_symbol* path);
// For ps_attr_modified data is not null, since vaultry_notify drops such notices without it; for
// the other messages it may be null.
void vaultry_client_changed(t_vaultry* x, t_symbol* msg, t_object* sender, void* data);
void vaultry_anything(t_vaultry* x, t_symbol* s, long ac, t_atom* av);
void vaultry_values_methods(t_class* c);
void vaultry_pull(t_vaultry* x, ItemList* list, bool pullonly);

// Slots and recall.
void vaultry_slots_methods(t_class* c);
void vaultry_recall_methods(t_class* c);
void vaultry_store(t_vaultry* x, t_symbol* s, long ac, t_atom* av);
void vaultry_slotname_set(t_vaultry* x, t_atom_long n, t_symbol* name);
// The common entry for recalls: int and float messages arrive here as a single atom with the type
// as selector.
void vaultry_recall_gimme(t_vaultry* x, t_symbol* s, long ac, t_atom* av);
void vaultry_recall_int(t_vaultry* x, t_pattritem* one, t_atom_long n);
void vaultry_recall_float(t_vaultry* x, t_pattritem* one, t_atom_long a, t_atom_long b, float f);
long vaultry_compare_atoms(t_vaultry* x, long ac, const t_atom* av, long bc, const t_atom* bv);
long vaultry_compare_current_to_stored(t_vaultry* x, ItemList* list, t_atom_long n);
void vaultry_sort(ItemList* list);
void vaultry_setcurrent(t_vaultry* x, t_atom_long a, t_atom_long b, float f, long count);
t_pattrslot* vaultry_record(t_pattritem* node, t_atom_long n);
const std::map<t_atom_long, unsigned char>* vaultry_usedslots_get(t_vaultry* x);

// Data files and the storage dictionary.
void vaultry_files_methods(t_class* c);
t_dictionary* vaultry_json_get(t_vaultry* x);
void vaultry_json_parse(t_vaultry* x, t_dictionary* d);
void vaultry_autowatch_update(t_vaultry* x, t_symbol* name, short path);
void vaultry_autoread(t_vaultry* x);
// Reads at once, so set_filename calls it just when the object is no longer pending.
void vaultry_read_now(t_vaultry* x, t_symbol* file);
void vaultry_write_now(t_vaultry* x, t_symbol* s);
// Reads the XML text into the slots; 0 after posting the parse error.
long vaultry_xml_parse(t_vaultry* x, const char* text, size_t len);
void vaultry_set_active_tree(t_pattritem* n, char on);
void vaultry_lock_slot(t_vaultry* x, t_atom_long n);

// The box dictionary, saving and closing, and the parameter value.
void vaultry_patcher_methods(t_class* c);
// Runs ahead of vaultry_restore_data in the load step, with the aliases already attached.
void vaultry_jrestore(t_vaultry* x);
void vaultry_restore_data(t_vaultry* x);
void vaultry_store_dirty(t_vaultry* x, long flag);
void vaultry_parameter_enable_changed(t_vaultry* x);

// The client and storage windows; with a window closed its routines do nothing but keep the rectangles.
void pattrwin_init();
void pattrwin_cwin_new(t_vaultry* x);
void pattrwin_swin_new(t_vaultry* x);
// set_name calls both title routines after storing the new name, since they are passed nothing but
// the object.
void pattrwin_cwin_settitle(t_vaultry* x);
void pattrwin_swin_settitle(t_vaultry* x);
// Takes width and height, not right and bottom; rect_set converts before it calls. The getters
// below must use the same form, or a rectangle would change each time it is read and set again.
void pattrwin_cwin_rect(t_vaultry* x, long left, long top, long width, long height);
void pattrwin_swin_rect(t_vaultry* x, long left, long top, long width, long height);
void pattrwin_cwin_getrect(t_vaultry* x, long* left, long* top, long* width, long* height);
void pattrwin_swin_getrect(t_vaultry* x, long* left, long* top, long* width, long* height);
void pattrwin_cwin_update(t_vaultry* x, t_pattritem* node);
void pattrwin_swin_update(t_vaultry* x, t_pattritem* node);
void pattrwin_cwin_rebuild(t_vaultry* x);
void pattrwin_swin_rebuild(t_vaultry* x);
void pattrwin_cwin_setcellvalue(t_vaultry* x, t_pattritem* node, t_symbol* column);
void pattrwin_swin_addslot(t_vaultry* x, t_atom_long slot);
void pattrwin_swin_removeslot(t_vaultry* x, t_atom_long slot);
void pattrwin_swin_rebuildslots(t_vaultry* x);
void pattrwin_swin_slotname(t_vaultry* x, t_atom_long slot);
void pattrwin_swin_setslot(t_vaultry* x, t_atom_long a, t_atom_long b, double f);
void pattrwin_delete1row(t_vaultry* x, t_pattritem* node);
void pattrwin_storage_update(t_vaultry* x, t_symbol* column, t_pattritem* node);

// An ac below 1 gives an empty vector. The atoms are copied as they are: an object atom still
// points to the same object, unlike with vaultry_copyatoms.
inline std::vector<t_atom> atoms_of(long ac, const t_atom* av) { return std::vector<t_atom>(av, av + (ac > 0 ? ac : 0)); }
// Sends through the outlet that vaultry_new stored, so it works once construction has got that
// far.
inline void vaultry_out(t_vaultry* x, t_symbol* s, long ac, t_atom* av) { object_obex_dumpout(x, s, ac, av); }

#endif
