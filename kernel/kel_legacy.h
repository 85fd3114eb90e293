// The legacy class mechanism and the class factory "#N": old-style classes made on
// first use by a set-up function, and the table of constructors by which object
// boxes create classes by name. Names the table does not hold go to newload.
#ifndef KEL_LEGACY_H
#define KEL_LEGACY_H

#include "kernel/kel_types.h"

KEL_BEGIN_C

// Inside a set-up function: declare the class being installed, then its messages.
KEL_API void c_new(t_symbol* name, method freefn, long size, long flags1, long flags2);
KEL_API void c_addmess(method fn, t_symbol* sel, ...);
// An instance of an old-style class, running setup (which calls c_new, c_addmess) the first time.
KEL_API void* obj_new(t_class** cell, method setup);
KEL_API void* box_obj_new(t_class** cell, method setup);
KEL_API void* c_newobject(t_class* c);
KEL_API void freeraw(void* x);

// The factory: the object bound to "#N". Its messages are class names; their handlers
// are constructors called without a receiver, and what they return becomes the
// kernel's newest object.
KEL_API t_object* classfactory_get(void);
// Adds a constructor to the factory's table (kinds as class_addmethod, ending with 0).
KEL_API void classfactory_addmess(method fn, const char* classname, ...);
// 1 when the factory's table holds a constructor of exactly that name.
KEL_API long classfactory_knows(t_symbol* classname);
// Creates classname from the factory's table or, for names it does not hold, through newload.
KEL_API void* classfactory_new(t_symbol* classname, long ac, t_atom* av);
// The class named s (its bundle loaded when needed) made with the atoms; null when there is none.
KEL_API void* newload(t_symbol* s, long ac, t_atom* av);

// The oldest class interface. setup makes the class named like the bundle whose entry
// is running (registered in "box"; outside a bundle's entry it stays unregistered),
// stores it in *ident and makes it the class the add calls go to, until the next setup.
// Constructor kinds follow type, 0-terminated, as for class_new.
KEL_API void setup(void** ident, method makefun, method freefun, long size, method menufun, short type, ...);
KEL_API void addmess(method fn, const char* selector, short type, ...);
KEL_API void addbang(method fn);
KEL_API void addint(method fn);      // "int", an integer
KEL_API void addfloat(method fn);    // "float", a number
KEL_API void addinx(method fn, short n);   // "in1" ... "in9", an integer
KEL_API void addftx(method fn, short n);   // "ft1" ... "ft9", a number
// An instance of the class setup stored in *ident (its fields after the header zeroed).
KEL_API void* newobject(void* maker);
// Another name of the class being set up.
KEL_API void alias(const char* name);
// Tells the loader that the class obname lives in the bundle filename.
KEL_API void class_setname(const char* obname, const char* filename);
// Loads the class of that name now rather than on first use; 0 when it is there.
KEL_API long force_install(const char* classname);

KEL_API void legacy_init(void);
// The class of the "#N" receiver; null before legacy_init.
KEL_API t_class* qnew_getclass(void);

KEL_END_C

#endif
