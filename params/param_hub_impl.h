// Inside the parameter hub: its record, the two parameter sets it switches between and
// the touched arrays that host automation fills and the tick empties.
#pragma once

#include "params/kel_param_hub.h"
#include "params/params_impl.h"

#include "data/hashtab.h"

#include <mutex>
#include <vector>

struct t_param_set {
    bool has_list = false;                     // a gathered list exists (it may be empty)
    std::vector<t_param_object*> gathered;     // every description of the name table, sorted
    std::vector<t_param_object*> indexed;      // entry i has parameter_index i
    t_atom_long indexed_count = -1;            // -1: not gathered
    std::vector<t_object*> remotes;
    t_atom_long remote_count = -1;
    t_hashtab* filetable = nullptr;            // long name -> file description (references)
    std::vector<t_param_object*> filelist;
    t_atom_long file_count = -1;
    std::vector<t_param_object*> excluded;     // left out of the count by the top-level rule
    bool attached = false;
};

struct t_touched_entry {
    t_param_object* desc;
    char notify;
};

struct t_touched {
    t_atom_long count = 0;
    t_atom_long capacity = 0;
    std::vector<t_touched_entry> entries;   // sized once per gathering
};

struct t_param_hub {
    t_object ob;
    t_object* owner;
    t_object* window;
    t_param_set* set_a;
    t_param_set* set_b;
    t_param_set* current;
    t_object* pluginterface;
    t_object* plugdevice;
    t_hashtab* restore_table;
    t_hashtab* applying_table;
    char* last_blob;
    long last_blob_size;
    char* pending_blob;
    long pending_blob_size;
    double sr;
    double sp;
    t_dictionary* saved;
    t_param_object* focused;
    char applying_blob;
    uint32_t devicestate;
    char owns_descriptions;
    t_touched* touched_a;
    t_touched* touched_b;
    t_touched* active;
    char highlander_armed;
    t_qelem* blobchanged_q;
    t_qelem* valuechanged_q;
    std::atomic<char>* visible_changed;
    void* banks;
    t_object* bankswindow;
    char** enum_names;
    char** enum_icons;
    // Guards the touched arrays: host, scheduler and main threads schedule into them.
    std::mutex* touched_lock;
};

// One bank of eight places; position i of the hub's list holds bank i.
struct t_param_bank {
    t_atom_long index;
    t_symbol* name;
    t_symbol* params[8];
    char placeholder;   // made only to fill a gap in the numbering
};

struct t_param_banks {
    std::vector<t_param_bank> list;
};

// What the hub tells its listeners with "param_modify".
struct t_modify_record {
    t_object* desc;
    t_symbol* name;
    t_object* attr;
};

// The hub's parameter banks (made for partner-host devices only).
void param_banks_register(t_class* c);
// The hub's banks, made first for a partner device's hub; null for any other hub.
t_param_banks* param_banks_getbanks(t_object* hub);
// Writes a whole record over the bank of its index (a copy is taken); 0 or -1.
t_kel_err param_banks_editbank_direct(t_object* hub, t_object* poster, const t_param_bank* record);
void param_banks_showbankswindow(t_object* hub);
// The banks window's classes, registered once; recorded to be made at their first use.
void param_banks_window_init(void);
void param_banks_window_record(void);
t_object* param_banks_window_new(t_object* hub);

// The Parameters window of a hub: its classes, made once (recorded at start to be made at
// the first window or look-up by name), and the window itself.
void param_hub_window_init(void);
void param_hub_window_record(void);
t_object* param_hub_window_new(t_object* hub);
void param_hub_window_addsomerows(t_object* window, long count, t_param_object** descriptions);
void param_hub_show_window(t_object* hub);
void param_banks_free(t_object* hub);
long param_banks_exist(t_object* hub);
// A new dictionary of the banks, empty without any; the caller owns it.
t_dictionary* param_banks_todictionary(t_object* hub);

namespace kelhub {

inline t_param_hub* H(t_object* x) { return reinterpret_cast<t_param_hub*>(x); }
t_param_set* spare(t_param_hub* h);
bool indexable(const t_param_object* d);
bool listed(const t_param_object* d);
bool live(const void* o);
// The indexed description at i, or null for a bad index.
t_param_object* at_index(t_param_hub* h, t_atom_long i);
// The first description of the current list with that long name (listed ones only when asked).
t_param_object* find_listed(t_param_hub* h, t_symbol* name, bool listed_only);
void ensure_gathered(t_param_hub* h);
// The hub's order: parameter_order ascending, then the long name.
bool order_before(const t_param_object* a, const t_param_object* b);
bool blob_transferred(t_param_object* d);
bool file_transferred(t_param_object* d);
void schedule_param_change(t_param_hub* h, t_param_object* d);
void register_queries(t_class* c);
void register_values(t_class* c);
void free_values(t_param_hub* h);

} // namespace kelhub
