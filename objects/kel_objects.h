// The built-in box classes: their registration entry points and the functions
// other subsystems call (load bangs, keys, tables, shortcuts).
#ifndef KEL_OBJECTS_H
#define KEL_OBJECTS_H

#include "kernel/kel.h"
#include "patcher/kel_loadbangqueue.h"

KEL_BEGIN_C

// The operator classes, integer forms first, then float forms.
KEL_API void obj2_init(void);
// Every other built-in class, in its fixed order.
KEL_API void internals_initclass(void);
// The user-interface boxes "button", "toggle", "number" and "flonum".
KEL_API void button_initclass(void);
KEL_API void toggle_initclass(void);
KEL_API void number_initclass(void);
// Their painting, with the drawing layer (the toolkit's start-up calls it).
KEL_API void ctlboxes_initpaint(void);
// Makes the table's legacy constructors known to the factory.
KEL_API void objects_legacy_init(void);

KEL_API void loadbang_initclass(void);
KEL_API void closebang_initclass(void);
KEL_API void send_initclass(void);
KEL_API void receive_initclass(void);
KEL_API void value_initclass(void);
KEL_API void print_initclass(void);
KEL_API void absval_initclass(void);
KEL_API void accum_initclass(void);
KEL_API void bag_initclass(void);
KEL_API void bangbang_initclass(void);
KEL_API void change_initclass(void);
KEL_API void integer_initclass(void);
KEL_API void pack_initclass(void);
KEL_API void unpack_initclass(void);
KEL_API void trigger_initclass(void);
KEL_API void route_initclass(void);
KEL_API void pvar_initclass(void);

// A pvar told that a box of its patcher took its name connects to that box; told that the
// name went, it disconnects. Both answer 0.
KEL_API t_kel_err pvar_connectsym(t_object* pvar, t_symbol* name);
KEL_API t_kel_err pvar_disconnectsym(t_object* pvar, t_symbol* name);

// Legacy constructors of the factory's table.
KEL_API void* unpack_new(t_symbol* s, long ac, t_atom* av);
KEL_API void* select_new(t_symbol* s, long ac, t_atom* av);
KEL_API void* vtable_new(t_symbol* s, long ac, t_atom* av);
KEL_API void* stripnote_new(void);

// The application option "noloadbangdisable": load bangs are never held back.
KEL_API void loadbang_set_noloadbangdisable(long on);

// Keys: the patcher view hands key presses to every key and keyup object.
KEL_API long kel_unicodekeydown(long character, long keycode, long modifiers, long indepcode);
KEL_API long kel_unicodekeydown_flags(long character, long keycode, long modifiers, long indepcode, long flags);
KEL_API long kel_unicodekeyup(long character, long keycode, long modifiers, long indepcode);
KEL_API long kel_unicodekeyup_flags(long character, long keycode, long modifiers, long indepcode);
KEL_API void kel_unicode_keynotify(t_symbol* s, long character, long keycode, long modifiers, long indepcode);
KEL_API void kel_dounicodekey(void* charout, void* codeout, void* modout, void* indepout, long character,
                              long keycode, long modifiers, long indepcode);
// The four application-wide outlets of key and keyup objects (character, key code,
// modifiers, independent code); the key objects set them when the first is made.
KEL_API void** kel_keyoutlets(void);
KEL_API void** kel_keyupoutlets(void);

// Tables held by name ("tabledata" objects).
KEL_API long table_get(t_symbol* s, long*** hp, long* sizep);
KEL_API long table_dirty(t_symbol* s);
KEL_API void* tabfromhandle(void* h, ...);

// The application's "shortcut" entries.
KEL_API void shortcut_addentry(t_atom* key, long ac, t_atom* av);
KEL_API long shortcut_count(void);
KEL_API t_symbol* shortcut_text(long index, t_atom* key);

KEL_API void appbuilder_register(void);
KEL_API void appbuilder_keyword(void);

KEL_END_C

#endif
