// lyst: one box class doing one of thirty-one list operations, its mode.
#ifndef KEL_LYST_H
#define KEL_LYST_H

#include "kernel/kel.h"

#define LYST_MAXSIZE 32767
#define LYST_DEFAULTSIZE 256
#define LYST_STACKATOMS 256

// In the order of the mode table; the texts are in lyst.cpp.
enum t_lyst_mode {
    LYST_NONE = -1,
    LYST_GROUP, LYST_JOIN, LYST_ITER, LYST_LEN, LYST_REG, LYST_REV, LYST_ROT, LYST_SCRAMBLE,
    LYST_SECT, LYST_SLICE, LYST_UNION, LYST_ECILS, LYST_SUB, LYST_NTH, LYST_MTH, LYST_LOOKUP,
    LYST_QUEUE, LYST_STACK, LYST_SORT, LYST_SUM, LYST_MEDIAN, LYST_STREAM, LYST_UNIQUE, LYST_LACE,
    LYST_DELACE, LYST_CHANGE, LYST_COMPARE, LYST_THIN, LYST_FILTER, LYST_SWAP, LYST_INDEXMAP,
    LYST_MODECOUNT
};

typedef struct _lyst {
    t_object ob;
    t_atom* main;
    long mainc;
    t_atom* second;
    long secondc;
    t_atom_long capacity;   // the attribute lystmaxsize
    t_atom_long arg;
    char arggiven;
    int mode;
    t_symbol* modesym;
    // stream
    long wpos;
    char full;
    char oldestfirst;
    // iter
    char iterating;
    // nth and mth: the replacement atom of the last right-inlet message
    char hasrepl;
    t_atom repl;
    // scramble
    t_atom_long rs;
    t_atom_long rtab[32];
    t_atom_long ry;
    void* proxy;
    long inletnum;
    void* out0;
    void* out1;
    char ready;
} t_lyst;

// Modes (lyst_modes.cpp).
extern const char* const lyst_mode_names[LYST_MODECOUNT];
void lyst_genout(void* outlet, long count, const t_atom* atoms);
long atom_eq(const t_atom* a, const t_atom* b);
void lyst_process1(t_lyst* x, long ac, const t_atom* av);
void lyst_process2(t_lyst* x, long ac, const t_atom* av);
void lyst_run(t_lyst* x);
void lyst_stream_setwindow(t_lyst* x, long ac, const t_atom* av);
t_atom_long lyst_ran1s(t_atom_long* s, t_atom_long* table, t_atom_long* y);
void lyst_scramble_seed(t_lyst* x);
// Where the seed's tick comes from; tests store their own in the class's extra table.
typedef long (*t_lyst_ticks)(void);
extern t_class* lyst_class;

#endif
