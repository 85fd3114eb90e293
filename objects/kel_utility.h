// Small utility classes: switch, swap/fswap, random, the float box, freebang,
// pcontrol, thispatcher, opened.
#ifndef KEL_UTILITY_H
#define KEL_UTILITY_H
#include "kernel/kel_types.h"

KEL_BEGIN_C

// Box classes.
KEL_API void switch_initclass(void);
KEL_API void random_initclass(void);
KEL_API void freebang_initclass(void);
KEL_API void pcontrol_initclass(void);
KEL_API void thispatcher_initclass(void);

// What "pcontrol" loads and opens through; null entries go to the patcher layer's own.
typedef struct _kel_patcherctl_hooks {
    // Finds the patcher file of that name and loads it with the arguments; shown
    // unless show is 0, and only when not already open when unique is 1.
    void (*nameload)(t_symbol* name, long ac, t_atom* av, long show, long unique);
    void (*openhelp)(t_symbol* classname);   // the help patcher of a class
} t_kel_patcherctl_hooks;
KEL_API void patcherctl_sethooks(const t_kel_patcherctl_hooks* hooks);
// Classes made by name through the legacy factory; these also add "swap"/"fswap"
// and "f"/"float" to its table.
KEL_API void swap_initclass(void);
KEL_API void floatbox_initclass(void);

// The legacy constructors (gimme).
KEL_API void* swap_new(t_symbol* s, long ac, t_atom* av);
KEL_API void* fswap_new(t_symbol* s, long ac, t_atom* av);
KEL_API void* real_new(t_symbol* s, long ac, t_atom* av);
KEL_API void* opened_new(t_symbol* s, long ac, t_atom* av);

// "opened" (legacy): the file-opening path calls opened_load for every file it was
// asked to open and did not open itself; 1 when an opened object took it. Loading the
// objects' patcher files goes through the function the patcher layer sets.
KEL_API void opened_initclass(void);
KEL_API long opened_load(const char* name, short path, uint32_t type);
KEL_API void opened_setfileload(t_object* (*fn)(const char* name, short vol));

KEL_END_C

#endif
