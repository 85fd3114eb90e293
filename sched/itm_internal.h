// Records of transports and their entries, shared by the transport, unit and
// scheduling sources.
#pragma once

#include "sched/kel_itm.h"
#include "sched/kel_systhread.h"

#include <unordered_map>
#include <vector>

struct EntryList {
    std::vector<t_itmclock*> items;   // sorted by tick, equal ticks in install order
};

struct _itm {
    t_object ob;
    t_symbol* name;
    EntryList* regular;
    EntryList* permanent;
    std::vector<t_itm*>* samename;
    t_scheduler* sched;
    double synctime;
    double syncticks;
    double curtick;
    t_clock* regclock;
    t_clock* permclock;
    t_atom_long running;
    t_atom_long passlimit;
    t_itmclock* lastperm;
    char debug;
    double tempo;
    double ticksperms;
    double mspertick;
    t_atom_long num;
    t_atom_long den;
    std::unordered_map<void*, EntryList*>* eventlists;
    EntryList* curlist;
    char listmoved;
    char seekmark;
    t_itm_hostsync hostsync;
    t_atom_long refcount;
    double schedperm;
    t_itm_clocksource* cs;
    t_symbol* csname;
    double otick;
    t_atom_long obar;
    t_atom_long obeat;
    double ounits;
    char resetbarcount;
    double lasttempo;
    char tschanged;
};

struct _itmclock {
    t_object ob;
    double tick;
    method fn;
    void* word;
    t_object* owner;
    t_atom_long permanent;
    t_atom_long interval;
    void* key;
    t_itm* itm;
    t_object* timeobj;
    t_atom_long startedrunning;
    EntryList* list;   // the list it is installed in, or null
};

namespace kelitm {

// Changes to a transport come from its scheduler's thread (entries, passes) and from
// the main thread (the toolbar): both hold the scheduler's critical region, which a
// run of that scheduler holds while its clocks fire.
struct Guard {
    t_critical c;
    explicit Guard(t_itm* x);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

double now(t_itm* x);                        // the transport's scheduler time, ms
double safe_tempo(double t);                 // not > 0 reads as 120
double safe_sr(double sr);                   // not > 0 reads as 44100
bool is_external(t_itm* x);
void itm_calctempo(t_itm* x);
void itm_setlogicalticks(t_itm* x, double ticks);
bool in_entry(t_itm* x);                     // the calling thread runs an entry of x
// Entry runs inside an event context of the transport, seeing its due tick.
void run_entry(t_itm* x, t_itmclock* e);
void free_lists(t_itm* x);
void itm_tick(t_itm* x);
void itm_permtick(t_itm* x);
void notevalues_build();
t_class* itmclock_class();

} // namespace kelitm
