// The interface definition: commands, menus, the menu bar, toolbar records, command
// groups and named interface colours, read from "kelinterface.json" into process-wide
// tables of small kernel objects ("nobox"), and the state of commands and colours.
#ifndef KEL_INTERFACE_H
#define KEL_INTERFACE_H

#include "kernel/kel.h"
#include "data/dictionary.h"
#include "data/hashtab.h"
#include "files/kel_path.h"
#include "data/linklist.h"

KEL_BEGIN_C

// ---- shortcuts ----
enum { JSHORTCUT_NONE = 0, JSHORTCUT_CHAR = 1, JSHORTCUT_FKEY = 2 };
enum { JSHORTCUT_SHIFT = 1, JSHORTCUT_OPTION = 2, JSHORTCUT_CONTROL = 4 };
typedef struct _jshortcut {
    int64_t key;        // character (a Unicode code point), 16 for a function key, 9 for delete
    int16_t kind;       // JSHORTCUT_*
    int16_t fkey;       // function-key number
    int16_t modifiers;  // JSHORTCUT_SHIFT | _OPTION | _CONTROL; Command is implied
    int16_t keycode;    // 23 for delete, else 0
} t_jshortcut;

// ---- commands ----
enum {
    JCOMMAND_FLAG_OPTION = 1,
    JCOMMAND_FLAG_NODIRTY = 2,
    JCOMMAND_FLAG_SUBMENU = 8,
    JCOMMAND_FLAG_CHECKED = 16,
    JCOMMAND_FLAG_HEADER = 512,
};

typedef struct _jcommand {
    t_object ob;
    void* obex;
    t_symbol* message;
    t_symbol* label;
    t_symbol* target;
    t_symbol* invmsg;
    t_symbol* invlabel;
    t_symbol* enummsg;
    t_symbol* enumtarget;
    t_symbol* icon;
    t_symbol* downicon;
    t_symbol* downcaption;
    t_symbol* caption;
    t_symbol* enumarg;
    t_symbol* cluename;
    t_symbol* color;
    t_atom_long flags;
    t_jshortcut shortcut;
    t_atom_long checked;
    t_atom_long navkey;
    t_atom_long id;
    t_linklist* references;        // menus showing the command as an item
    t_linklist* masterreferences;  // menus it enumerates into (enumerating commands only)
    t_linklist* pathwatchers;
} t_jcommand;

// ---- menus and menu items (the records the menu layers build on) ----
enum { JMENUITEM_COMMAND = 1, JMENUITEM_SUBMENU = 2, JMENUITEM_SEPARATOR = 3 };
enum { JMENU_FLAG_GENERATED = 1, JMENU_FLAG_FOLDER = 2, JMENU_FLAG_NOPOPUP = 8 };

typedef struct _jmenu t_jmenu;
struct _jm;
typedef struct _jmenuitem {
    t_object ob;
    long kind;              // JMENUITEM_*
    t_jcommand* command;    // command items, and submenu items bound to an enabler
    t_jmenu* submenu;       // submenu items
    t_jmenu* menu;          // the menu that holds the item
    t_symbol* text;
    t_atom_long id;
    t_atom_long payload;    // the value stored with an enumerated item
    long enabled;
    long checked;
    long textoverridden;
    t_atom_long shortcutkey;   // the command's key value
    t_atom_long shortcutrest;  // kind, function number, modifiers, key code: 16 bits each, low to high
    short position;            // 1-based index in the native menu
    long generated;            // the submenu item of a flag-8 command, or a placeholder
} t_jmenuitem;

struct _jmenu {
    t_object ob;
    t_symbol* id;
    t_symbol* label;
    t_symbol* enabler;
    t_symbol* icon;
    t_symbol* downicon;
    t_symbol* caption;
    t_symbol* downcaption;
    t_symbol* defaultcommand;
    t_atom_long navkey;
    t_atom_long flags;
    t_linklist* items;      // t_jmenuitem*, in order
    struct _jm* native;     // the native menu it is mirrored into
};

typedef struct _jmenubar {
    t_object ob;
    t_symbol* id;
    t_linklist* menus;      // t_jmenu*, in order (not owned)
    long insertpos;         // 0 appended to the bar, -1 inserted as hierarchical menus
} t_jmenubar;

// ---- toolbar records (their behaviour lives with the toolbars) ----
typedef struct _jcontrol {
    t_object ob;
    t_symbol* id;
    t_symbol* classname;
    t_symbol* label;
    t_symbol* updatemessage;
    t_symbol* target;
    t_symbol* enabler;
    t_symbol* extra;
    t_symbol* color;
    t_atom_long length;
    t_atom_long minlength;
    double initial;
    double min;
    double max;
    t_atom_long flags;
    t_jcommand* enablercommand;   // looked up on first use; null while the name has no command
} t_jcontrol;

enum { JTOOLBARITEM_UNRESOLVED = 0, JTOOLBARITEM_COMMAND = 1, JTOOLBARITEM_MENU = 2, JTOOLBARITEM_CONTROL = 3 };
typedef struct _jtoolbaritem {
    t_object ob;
    t_symbol* name;
    long kind;              // JTOOLBARITEM_*
    t_object* target;       // the command, menu or control
    t_symbol* dragrole;     // "object" on every item
    t_jcommand* command;    // the command it stands for (a menu's default command too)
    t_jmenu* menu;
    t_jcontrol* control;
} t_jtoolbaritem;

typedef struct _jtoolbar {
    t_object ob;
    t_symbol* id;
    t_linklist* items;      // t_jtoolbaritem*
    long hasflags;
    t_atom_long flags;
} t_jtoolbar;

typedef struct _jtoolbargroup {
    t_object ob;
    t_symbol* id;
    t_symbol* toolbar;
    t_symbol* toptoolbar;
    t_symbol* lefttoolbar;
    t_symbol* righttoolbar;
} t_jtoolbargroup;

typedef struct _jcommandgroup {
    t_object ob;
    t_symbol* id;
    long count;
    t_symbol** names;
} t_jcommandgroup;

// ---- named colours ----
enum { JCOLOR_FLAG_NOOFF = 1 };
typedef struct _jcolor {
    t_object ob;
    t_symbol* id;
    t_jrgba on;
    t_jrgba off;
    t_atom_long flags;
    char* label;
    char* category;
} t_jcolor;

// ---- start-up and reading ----
KEL_API void interface_init(void);
// With on, interface_init leaves reading the definition and the themes to the first use of
// the interface's tables (menus, commands, colours, toolbars, themes, the definition).
KEL_API void interface_ondemand(long on);
KEL_API long interface_definitionread(void);   // 0 while the reading waits for its first use
KEL_API void jmenu_init(void);
KEL_API long jmenu_interface_fromfile(const char* name, short path);
KEL_API long jmenu_interface_fromjsonfile(const char* name, short path);
KEL_API long jmenu_interface_fromdictionary(t_dictionary* d);
KEL_API t_dictionary* jmenu_interface_getdictionary(void);

KEL_API t_symbol* jmenu_platform_getsym(t_dictionary* d, const char* key);
KEL_API t_atom_long jmenu_platform_getlong(t_dictionary* d, const char* key);
// The first array found: answers 0 and the dictionary's own atoms (not a copy), else -1.
KEL_API long jmenu_platform_getatomarray(t_dictionary* d, const char* key, long* ac, t_atom** av);
KEL_API void jmenu_stringstosymbols(long ac, t_atom* av);
KEL_API void jmenu_parseshortcut(t_symbol* text, t_jshortcut* out);
KEL_API void jcolor_atoms2color(long ac, const t_atom* av, t_jrgba* out);

KEL_API t_jcolor* jcolor_fromdictionary(t_dictionary* d);
KEL_API t_jcommand* jcommand_fromdictionary(t_dictionary* d);
KEL_API t_jmenu* jmenu_fromdictionary(t_dictionary* d);
KEL_API t_jmenubar* jmenubar_fromdictionary(t_dictionary* d, t_symbol* id, const char* arraykey);
KEL_API t_jcontrol* jcontrol_fromdictionary(t_dictionary* d);
KEL_API t_jcommandgroup* jcommandgroup_fromdictionary(t_dictionary* d);
KEL_API t_jtoolbar* jtoolbar_fromdictionary(t_dictionary* d);
KEL_API t_jtoolbargroup* jtoolbargroup_fromdictionary(t_dictionary* d);

// ---- lookups ----
KEL_API t_jmenu* jmenu_lookup(t_symbol* id);
KEL_API t_jmenubar* jmenubar_get(void);   // the application's menu bar
KEL_API t_jtoolbar* jtoolbar_lookup(t_symbol* id);
KEL_API t_jtoolbargroup* jtoolbargroup_lookup(t_symbol* id);
KEL_API t_jcontrol* jcontrol_lookup(t_symbol* id);

// ---- commands ----
KEL_API t_jcommand* jcommand_new(t_symbol* message, t_symbol* label, t_symbol* target, t_symbol* enumtarget,
                                 t_symbol* enummsg, t_symbol* invmsg, t_symbol* invlabel, t_symbol* shortcut,
                                 t_atom_long flags, t_atom_long navkey, t_symbol* icon, t_symbol* downicon,
                                 t_symbol* caption, t_symbol* downcaption, t_symbol* cluename, t_symbol* color,
                                 long attrcount, t_atom* attrs);
KEL_API t_jcommand* jcommand_lookup(t_symbol* name);
KEL_API t_jcommand* jcommand_fromid(t_atom_long id);
KEL_API t_jmenuitem* jmenuitem_fromid(t_atom_long id);
KEL_API t_atom_long jmenu_id_new(t_symbol* name);
KEL_API t_atom_long jmenu_jucecommandid(t_symbol* name);   // 0 for a name without a standard id
KEL_API t_kel_err jmenu_command_setid(t_symbol* name, t_atom_long id);
KEL_API void jcommand_setshortcut(t_jcommand* c, const char* text);
KEL_API t_jcommandgroup* jcommandgroup_new(t_symbol* id, long count, t_atom* av);
KEL_API long jcommandgroup_contains(t_symbol* group, t_symbol* name);

KEL_API t_kel_err jmenu_command_enable(t_symbol* name, long on);
KEL_API t_kel_err jcommand_enable(t_jcommand* c, long on);
KEL_API void jmenu_command_enableall_fortarget(t_symbol* target, long on);
KEL_API t_kel_err jmenu_command_settext(t_symbol* name, t_symbol* text);
KEL_API t_kel_err jmenu_command_setstate(t_symbol* name, t_atom_long state);
KEL_API t_kel_err jmenu_command_getstate(t_symbol* name, t_atom_long* state);
KEL_API t_kel_err jmenu_command_invert(t_symbol* name, long flag);
KEL_API void jmenu_inhibitupdates(long flag);
KEL_API long jmenu_updatesinhibited(void);

KEL_API long jcommand_getenable(t_jcommand* c, t_object* owner);
// A filter asked before every command's own enabling: handled 1 when it answers, 2 when the
// command it disabled before should be enabled again unless its own enabling says otherwise.
KEL_API void jcommand_setfilter(long (*fn)(t_object* owner, t_symbol* name, long* handled));
KEL_API void jmenu_updatecommand(t_jmenuitem* item, t_object* owner);
KEL_API long jmenu_process(t_atom_long id, t_object* wind);
KEL_API long jmenuitem_process(t_jcommand* c, t_jmenuitem* item, t_atom_long id, t_object* wind);
// The same with the receiver of an "owner" command given: a toolbar's own view, which is not
// its window's view when the toolbar belongs to a side-bar view in the window's drawer.
long jmenuitem_process_for(t_jcommand* c, t_jmenuitem* item, t_atom_long id, t_object* wind, t_object* owner);
KEL_API t_object* jmenu_gettargetwind(void);
KEL_API void jmenu_cleartargetwind(t_object* wind);
KEL_API void jmenu_showcmdclue(t_atom_long id);
// Seams for what is built elsewhere: the toolkit menu model's refresh, and the clue
// window (get answers 1 when a clue exists and gives its text).
typedef void (*t_jmenu_refresh_fn)(void);
KEL_API void jmenu_setrefreshhook(t_jmenu_refresh_fn fn);
typedef long (*t_clue_get_fn)(t_symbol* category, t_symbol* key, const char** text);
typedef void (*t_clue_write_fn)(const char* text);
typedef void (*t_clue_clear_fn)(void);
KEL_API void interface_setcluehooks(t_clue_get_fn get, t_clue_write_fn write, t_clue_clear_fn clear);
KEL_API void jcommand_showclue(t_jcommand* c, const char* fallback);

// ---- menus and their items ----
KEL_API t_jmenu* jmenu_new(t_symbol* id, t_symbol* label, t_symbol* enabler, t_symbol* icon, t_symbol* downicon,
                           t_symbol* caption, t_symbol* downcaption, t_symbol* defaultcommand, t_atom_long navkey,
                           t_atom_long flags, long count, t_atom* names);
KEL_API t_jmenu* jmenu_lookup_native(struct _jm* n);   // the menu a native menu mirrors
KEL_API void jmenu_addsymarray(t_jmenu* m, long count, t_atom* names);
KEL_API t_jmenuitem* jmenu_add(t_jmenu* m, t_jcommand* c);
KEL_API t_jmenuitem* jmenu_addsubmenu(t_jmenu* m, t_jmenu* sub, t_jcommand* c);
KEL_API t_jmenuitem* jmenu_addseparator(t_jmenu* m);
KEL_API t_atom_long jmenu_addenum(t_jmenu* m, t_jcommand* c, const char* text);
KEL_API t_atom_long jmenu_addenum2(t_jmenu* m, t_jcommand* c, const char* text, t_jmenuitem** out);
KEL_API t_atom_long jmenu_addenum3(t_jmenu* m, t_jcommand* c, const char* text, t_jmenuitem** out, long enabled);
KEL_API void jmenu_appenditem(t_jmenu* m, t_jmenuitem* item, const char* text);
KEL_API void jmenu_update(t_jmenu* m, t_object* owner);
KEL_API void jmenu_invalidate(t_jmenu* m, t_object* owner);
KEL_API long jmenu_command_invalidate(t_symbol* name, t_jmenu* m, t_object* owner);
KEL_API void jmenu_enumerate(t_jmenu* m, t_jcommand* c);
KEL_API void jmenu_clearenums(t_jmenu* m, t_jcommand* c);
KEL_API void jmenu_clearcommands(t_jmenu* m, t_jcommand* c);
KEL_API void jmenu_clearitems(t_jmenu* m);
KEL_API void jmenu_free(t_jmenu* m);
KEL_API t_jmenuitem* jmenu_itematposition(t_jmenu* m, long position);
KEL_API void jmenu_checkitem(t_jmenu* m, long position, long on);
KEL_API void jmenu_enableitem(t_jmenu* m, long position, long on);
KEL_API void jmenu_markitem(t_jmenu* m, long position, long mark);
KEL_API void jmenuitem_enable(t_jmenuitem* item, long on);
KEL_API void jmenuitem_setshortcut(t_jmenuitem* item);
KEL_API void jmenuitem_getcheck(t_jmenuitem* item, long* out);
KEL_API long jmenu_processitem(t_jmenu* m, long position, t_object* owner);
KEL_API long jmenu_popup(t_jmenu* m, t_object* wind, long a, long b, t_symbol* command);
KEL_API t_object* jmenu_getpopupowner(void);
KEL_API long jmenu_proxy_popup(long count, t_symbol** items, t_object* owner, long a, long b);
// File filters answer 0 to accept; folder filters answer 0 to go into the folder.
typedef long (*t_jmenu_filefilter)(t_fourcc type, const char* name, short path);
typedef long (*t_jmenu_foldfilter)(const char* name, short path);
typedef long (*t_jmenu_generator)(long index, void* context, char* text, long size, void** payload);
KEL_API long jmenu_enumerate_path(t_jmenu* m, t_jcommand* c, short path, long flags, t_jmenu_filefilter filter,
                                  t_fourcc typelistkind, t_hashtab* records, const char* tag);
KEL_API long jmenu_enumerate_path_ext(t_jmenu* m, t_jcommand* c, short path, long flags, t_jmenu_filefilter filter,
                                      t_jmenu_foldfilter foldfilter, t_fourcc typelistkind, t_hashtab* records,
                                      long dbmode, const char* tag);
KEL_API long jmenu_enumerate_data(t_jmenu* m, t_jcommand* c, long ignored, t_jmenu_generator generator, void* context,
                                  t_hashtab* payloads);
KEL_API long jmenu_enumerate_getfile(t_hashtab* records, t_atom_long id, t_fourcc* type, t_symbol** name, short* path,
                                     t_atom_long* extra);
KEL_API long jmenu_enumerate_getfilebyname(t_hashtab* records, t_symbol* name, t_fourcc* type, short* path,
                                           t_atom_long* extra);
KEL_API void jcommand_watchpath(t_jcommand* c, short path, long flags);
KEL_API long jcommand_iswatchingpath(t_jcommand* c, short path);
KEL_API t_jmenubar* jmenubar_new(t_symbol* id, long insertpos, long count, t_atom* names);
KEL_API void jmenubar_addmenu(t_jmenubar* b, t_jmenu* m, long insertpos);
KEL_API void jmenu_startup(void);

// ---- toolbar records ----
KEL_API t_jtoolbar* jtoolbar_new(t_symbol* id, long count, t_atom* names);
KEL_API long jtoolbar_appendcommand(t_jtoolbar* t, t_symbol* name);
typedef void (*t_jtoolbar_fn)(t_jtoolbaritem* item, void* arg);
KEL_API void jtoolbar_funall(t_jtoolbar* t, t_jtoolbar_fn fn, void* arg);
KEL_API t_jtoolbargroup* jtoolbargroup_new(t_symbol* id, t_symbol* toolbar, t_symbol* top, t_symbol* left,
                                           t_symbol* right);
KEL_API t_jcontrol* jcontrol_new(t_symbol* id, t_symbol* label, t_symbol* classname, t_symbol* updatemessage,
                                 t_symbol* target, t_symbol* extra, t_atom_long length, t_atom_long minlength,
                                 double initial, double min, double max, t_symbol* enabler, t_symbol* color,
                                 t_atom_long flags);
KEL_API t_jtoolbaritem* jtoolbaritem_new(t_symbol* name);
KEL_API void jtoolbaritem_getname(t_jtoolbaritem* item, t_symbol** out);
KEL_API void jtoolbaritem_getlabel(t_jtoolbaritem* item, t_symbol** out);
KEL_API long jtoolbaritem_processclick(t_jtoolbaritem* item, t_object* wind, t_object* owner, long menuclick, long a,
                                       long b);
KEL_API long jtoolbaritem_getstatus(t_jtoolbaritem* item, t_object* owner, long* checked, long* enabled);

// ---- the application's commands and services ----
KEL_API void interface_linkfunctions(void);
KEL_API t_object* interface_gettopwindow(void);
KEL_API t_object* interface_gettopnonfloatingwindow(void);
KEL_API long interface_process(t_atom_long id, t_object* wind);
KEL_API void interface_menubar_process(t_atom_long id);
KEL_API void interface_editmenuoverride_enable(long flag);
KEL_API t_symbol* interface_lookupinsertobj(t_symbol* classname);
KEL_API long interface_keycommand_enabled(t_object* stored, t_symbol* name_space);
KEL_API void interface_setmenus_forwindow(t_object* wind, struct _jm* toolkitmenu);
KEL_API void kel_showbrowserwindow(t_symbol* mode, t_symbol* selector, long ac, t_atom* av);
KEL_API void kel_showpackagebrowser(t_symbol* package);
KEL_API long kel_showdoc(t_symbol* selector, long ac, t_atom* av);
KEL_API void kel_overdrive(long flag);   // scheduler pre-emption, and the command's tick
KEL_API void kel_cancelwelcome(void);
KEL_API long kel_snaptogrid_get(void);
// The windows the Window menu lists: the window layer answers them (a new list the
// caller frees, not owning its objects) until its own list exists.
typedef t_linklist* (*t_interface_windows_fn)(void);
KEL_API void interface_setwindowsource(t_interface_windows_fn fn);
// The Extras menu: the patchers of the application's "extras" folder (extras_enumerate)
// and of the packages' "extras" folders (extras_packages_enumerate, whose folder list
// extras_update rebuilds); an entry opens once, by its menu item's id or by its name.
KEL_API void extras_enumerate(t_jmenu* m, t_jcommand* c);
KEL_API void extras_packages_enumerate(t_jmenu* m, t_jcommand* c);
KEL_API void extras_update(void);
KEL_API void extras_fromcmd(t_atom_long id);
KEL_API void extras_packages_fromcmd(t_atom_long id);
KEL_API void extras_fromname(t_symbol* name);
// The patchers "snaptogrid" tells of a change, the same way.
KEL_API void interface_setpatchersource(t_interface_windows_fn fn);

// ---- colours ----
KEL_API t_jcolor* jcolor_new(t_symbol* id, const t_jrgba* on, const t_jrgba* off, t_atom_long flags,
                             const char* label, const char* category);
KEL_API t_jcolor* jcolor_lookup(t_symbol* id);
KEL_API t_kel_err jcolor_getcolor(t_symbol* id, t_jrgba* on, t_jrgba* off);
KEL_API void jcolor_setcolor(t_symbol* id, const t_jrgba* on, const t_jrgba* off);
KEL_API t_kel_err jcolor_linkcolor(t_object* x, t_symbol* id, t_symbol* attrname);
KEL_API void jcolor_getnames(long* count, t_symbol*** names);
KEL_API t_object* jcolor_gettable(void);  // the object colour changes are announced by
KEL_API t_kel_err jcolor_loadtheme(const char* name, short path, long flags);
KEL_API t_dictionary* jcolor_create_current_theme_dictionary(long flags);
KEL_API t_kel_err jcolor_savetheme(const char* name, short path, long flags);
KEL_API void jcolor_initthemes(short interfacespath);
KEL_API long jcolor_themecount(void);
KEL_API t_symbol* jcolor_themename(long index);
KEL_API t_symbol* jcolor_getcurrenttheme(void);
KEL_API void jcolor_setcurrenttheme(t_symbol* name);
KEL_API void themecolor_initclass(void);

// The style defaults read "styledefaults"; until they exist the member is kept aside.
typedef void (*t_styledefaults_fn)(t_dictionary* d);
KEL_API void interface_setstyledefaultshooks(t_styledefaults_fn fromdictionary, t_styledefaults_fn todictionary);

// The application's object, bound to the name "kel" once the application has made it (no
// other object can take that name); null before, and in programs without the application.
static inline t_object* interface_appobject(void) { return (t_object*)gensym("kel")->s_thing; }

KEL_END_C

#endif
