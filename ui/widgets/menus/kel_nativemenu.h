// Native menus: the records behind every menu of the application (class "_jm"), the
// menu-bar model the windows show, and the flat "sysmenu_" calls built on them. The
// toolkit side (menus on screen, key presses) installs itself through hooks, so the
// records work without a display. Main thread only.
#ifndef KEL_NATIVEMENU_H
#define KEL_NATIVEMENU_H

#include "kernel/kel.h"
#include "data/linklist.h"

KEL_BEGIN_C

typedef struct _jm {
    t_object ob;
    t_linklist* items;     // t_jm* items, owned
    t_symbol* text;        // the item's text, or the menu's title
    char separator;
    char enabled;
    char checked;
    char header;
    t_atom_long cmdid;
    struct _jm* submenu;   // not owned
    void* reference;       // the owner's back pointer
} t_jm;

// The menu-bar model: the menus of one bar, the application menu, every command id
// the bar carries and the key presses defined for them.
typedef struct _jmmodel t_jmmodel;

// A key press as the definition gives it: kind 1 character with Command, 2 function key;
// modifier bits 1 shift, 2 option, 4 control.
typedef struct _jmkey {
    long kind;
    long key;              // lower-cased character, or the function-key number
    long modifiers;
} t_jmkey;

enum { JM_MAXBARMENUS = 100 };
// Ids the toolkit gives items without a command id: a private range no command id,
// standard edit id, fixed four-character id or circular-menu id reaches.
enum { JM_SPAREID_FIRST = 0x20000000, JM_SPAREID_LAST = 0x2fffffff };

KEL_API void jm_initclass(void);
KEL_API t_jm* jm_new(long id, const char* text);
KEL_API void jm_free(t_jm* m);
KEL_API t_jm* jm_appenditem(t_jm* m, const char* text);
KEL_API t_jm* jm_appendseparator(t_jm* m);
KEL_API long jm_itemcount(t_jm* m);
KEL_API t_jm* jm_item(t_jm* m, long position);   // 1-based; null when none
KEL_API void jm_deleteallitems(t_jm* m);
KEL_API void jm_deleteitem(t_jm* m, long position);
KEL_API void jm_setitem(t_jm* m, long position, long flag);
KEL_API void jm_checkitem(t_jm* m, long position, long flag);
KEL_API void jm_setheader(t_jm* m, long position, long flag);
KEL_API void jm_settext(t_jm* m, long position, const char* text);
KEL_API void jm_gettext(t_jm* m, long position, char* buf, long size);
KEL_API void jm_gettitle(t_jm* m, char* buf, long size);
KEL_API t_atom_long jm_getid(t_jm* m);
KEL_API void jm_setcmdid(t_jm* m, long position, t_atom_long id);
KEL_API short jm_getcheck(t_jm* m, long position, short* out);
KEL_API void jm_assignsubmenu(t_jm* m, long position, t_jm* submenu);
KEL_API void jm_setreference(t_jm* m, void* ref);
KEL_API void* jm_getreference(t_jm* m);
KEL_API long jm_gethelp(void);
KEL_API void jm_copyitems(void);
KEL_API void jm_insertmenu(t_jm* m, long position);
KEL_API void jm_setbar(t_jmmodel* model);
KEL_API t_jmmodel* jm_getbar(void);
KEL_API t_jmmodel* jm_currentmodel(void);
KEL_API void jm_destroybar(t_jmmodel* model);
KEL_API void jm_delete(t_jm* m);
KEL_API void jm_shutdown(void);
KEL_API void jm_setshortcut(long ignored, t_atom_long cmdid, long kind, long key, long modifiers, long fnum);
// Shows the menu as a context menu: the chosen command id when asked for, else the
// chosen item's index in its own menu from 0; 0 when nothing was chosen.
KEL_API long jm_popup(t_jm* m, void* view, long x, long y, long wantcmdid);
KEL_API void jm_update(void);
KEL_API void* jm_getcommandmanager(void);
KEL_API long jm_updating(void);

// ---- the model, for the toolkit side and tests ----
KEL_API long jm_model_barcount(t_jmmodel* model);
KEL_API t_jm* jm_model_barmenu(t_jmmodel* model, long index);
KEL_API t_jm* jm_model_appmenu(t_jmmodel* model);
KEL_API long jm_model_hascommand(t_jmmodel* model, t_atom_long cmdid);
KEL_API long jm_model_commandcount(t_jmmodel* model);
// 0 when the id has no key press; else 1 and the key press.
KEL_API long jm_model_getkey(t_jmmodel* model, t_atom_long cmdid, t_jmkey* out);
// The command id of a key press, 0 when none.
KEL_API t_atom_long jm_model_findkey(t_jmmodel* model, const t_jmkey* key);
KEL_API void jm_model_setcurrentitem(t_jmmodel* model, t_jm* item);
KEL_API t_jm* jm_model_currentitem(t_jmmodel* model);
// Sets the updating flag while a bar menu is refreshed; answers the earlier value.
KEL_API long jm_setupdating(long flag);

// What the toolkit side does: make and drop its peer of a model, show one (null: none),
// refresh the shown bar, and show a context menu (answering as jm_popup does).
typedef struct _jm_toolkit_hooks {
    void* (*create)(t_jmmodel* model);
    void (*destroy)(t_jmmodel* model, void* peer);
    void (*show)(t_jmmodel* model);
    void (*update)(t_jmmodel* model);
    long (*popup)(t_jm* m, void* view, long x, long y, long wantcmdid);
    void* (*commandmanager)(t_jmmodel* model);
} t_jm_toolkit_hooks;
KEL_API void jm_settoolkithooks(const t_jm_toolkit_hooks* hooks);
KEL_API void* jm_model_peer(t_jmmodel* model);

// ---- the flat calls ----
KEL_API void sysmenu_init(void);
KEL_API t_jm* sysmenu_new(short id, const char* title);
KEL_API void sysmenu_dispose(t_jm* m);
KEL_API void sysmenu_appenditem(t_jm* m, const char* text);
KEL_API void sysmenu_appendrawitem(t_jm* m, const char* text);
KEL_API void sysmenu_appendseparator(t_jm* m);
KEL_API long sysmenu_itemcount(t_jm* m);
KEL_API void sysmenu_settext(t_jm* m, short position, const char* text);
KEL_API void sysmenu_gettext(t_jm* m, short position, char* buf);   // buf holds 512 bytes
KEL_API void sysmenu_gettitle(t_jm* m, char* buf);                 // buf holds 512 bytes
KEL_API void sysmenu_setitem(t_jm* m, short position, long flag);
KEL_API void sysmenu_checkitem(t_jm* m, short position, long flag);
KEL_API short sysmenu_getcheck(t_jm* m, short position, short* out);
KEL_API void sysmenu_setheader(t_jm* m, short position, long flag);
KEL_API void sysmenu_deleteitem(t_jm* m, short position);
KEL_API void sysmenu_deleteallitems(t_jm* m);
KEL_API void sysmenu_assignsubmenu(t_jm* m, short position, t_jm* submenu);
KEL_API void sysmenu_cmdid_set(t_jm* m, short position, t_atom_long id);
KEL_API void sysmenu_setreference(t_jm* m, long tag, void* ref);
KEL_UNEXPORTED void* sysmenu_getreference(t_jm* m, long tag);
KEL_API short sysmenu_getid(t_jm* m);
KEL_API void sysmenu_insert(t_jm* m, short position);
KEL_API void sysmenu_insertsubmenu(t_jm* m);
KEL_API void sysmenu_setbar(t_jmmodel* model);
KEL_API void sysmenu_clearbar(void);
KEL_API t_jmmodel* sysmenu_getbar(void);
KEL_API void sysmenu_destroybar(t_jmmodel* model);
KEL_API void sysmenu_setshortcut(t_jm* m, t_atom_long cmdid, short position, long kind, long key, long modifiers,
                                 long fnum, long spare);
KEL_API long sysmenu_popup(t_jm* m, long top, long left, short item);
KEL_API t_atom_long sysmenu_cmdid_popup(t_jm* m, long x, long y, short item);
KEL_API long sysmenu_gethelp(void);
KEL_API long sysmenu_menufromid(long id);
KEL_UNEXPORTED void sysmenu_setcmd(void);
KEL_API void sysmenu_delete(void);
KEL_API void sysmenu_deletemh(void);
KEL_API void sysmenu_setmark(void);
KEL_UNEXPORTED void sysmenu_cmdid_settext(void);
KEL_UNEXPORTED void sysmenu_cmdid_check(void);
KEL_UNEXPORTED void sysmenu_cmdid_getcheck(void);
KEL_API void sysmenu_cmdid_seticonindex(void);
KEL_API void sysmenu_copyitems(void);
KEL_API void sysmenu_setfont(void);
// The text the "-"/empty rewrite gives, into out (size bytes, at least 2); the caller's
// text is never written.
KEL_API void sysmenu_rewritetext(const char* text, char* out, long size);

KEL_END_C

#endif
