// The preset box's record and slot records, shared by its class (engine) and its
// painting (drawing layer).
#ifndef KEL_PRESET_IMPL_H
#define KEL_PRESET_IMPL_H

#include "data/atomarray.h"
#include "data/linklist.h"
#include "params/kel_preset.h"
#include "patcher/jpatcher.h"

struct t_preobj {
    t_object ob;
    char stored;
    t_atomarray* data;  // records laid end to end, each led by its length in atoms
};

struct t_jpreset {
    t_jbox box;
    char embed;
    char recalling;     // a recall is sending: store, recall and clear are refused meanwhile
    char storegesture;  // a shift-press waits for its release to store
    char olddata;       // slots from an old patcher's collector, not converted yet
    char saveddata;     // slots from saved dictionaries still hold box ids
    t_atom_long lastslot;
    t_atom_long pressed;
    long modifiers;
    t_atom_long hover;
    t_linklist* slots;  // slot n at index n - 1
    t_symbol* filetype;
    void* out_include;
    void* out_recalled;
    void* out_exclude;
    void* out_stored;
    long spacing;
    t_atom_long bubblesize;
    long margin;
    double bgcolor[4];
    double textcolor[4];
    double emptycolor[4];
    double stored1[4];
    double active1[4];
    t_symbol* vaultry;
    t_object* vaultry_object;
    t_atom_long writefilter;
};

// The modifier bits the view gives with mouse events.
enum { PRESET_MOD_COMMAND = 1, PRESET_MOD_SHIFT = 2, PRESET_MOD_CONTROL = 4, PRESET_MOD_OPTION = 8 };

constexpr t_atom_long PRESET_MAXSLOT = 2048;

struct t_preset_grid {
    long columns, rows, pitch;
};
// The grid the box of that size shows.
t_preset_grid jpreset_grid(const t_jpreset* x, double w, double h);
// The slot (from 1) under a point of the box.
t_atom_long jpreset_pt2index(const t_jpreset* x, double w, double h, double px, double py);
// 0 pressed, 1 last recalled, 2 stored, 3 empty.
long jpreset_getstate(t_jpreset* x, t_atom_long slot);
// The slot record, or null when the list is shorter.
t_preobj* jpreset_slot(t_jpreset* x, t_atom_long slot);
// Store into, recall and clear a slot (0: the last slot; clear -1: all).
void jpreset_store(t_jpreset* x, t_atom_long slot);
void jpreset_execute(t_jpreset* x, t_atom_long slot);
void jpreset_clear(t_jpreset* x, t_atom_long slot);
// The slot's name from the bound vaultry object, or null.
t_symbol* jpreset_slotname(t_jpreset* x, t_atom_long slot);

// Drawing, from the drawing layer; set by it at start-up.
void jpreset_initpaint(void);

#endif
