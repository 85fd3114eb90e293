// Points where the patcher calls into the floors built on it: the windows and the
// pointer, the inspector's named defaults, the console's watchpoints, the signal
// engine, parameters and snapshots, projects, the browser's prototypes, snippets and
// database, and help. Each hook has a harmless default (null: the patcher acts as a
// build without that floor does). Hooks that stand for the toolkit's windows and pointer
// are filled by the files that answer them when they are linked in; the others by the
// application's start-up (app/kel_patcherclasses.h) before the first patcher is made.
// The table is also the list of patcher behaviour that waits for those floors.
#ifndef KEL_PATCHER_HOOKS_H
#define KEL_PATCHER_HOOKS_H

#include "kernel/kel.h"

KEL_BEGIN_C

struct _jbox;
struct _jpatcher;
struct _jdrag;
struct _dictionary;
struct _attr;
struct _linklist;

typedef struct _patcher_hooks {
    // ---- the interface's language and colours ----
    // The format in the person's language when its translation converts exactly what the
    // format does, else the format itself (null: untranslated).
    const char* (*translated_format)(const char* format);
    // The interface colour of that name (0 when there is one).
    t_kel_err (*interface_color)(t_symbol* name, t_jrgba* on, t_jrgba* off);

    // ---- the pointer, keys and menus of the toolkit ----
    long (*current_modifiers)(void);   // the modifier keys held now
    // A drop that offers several actions: the chosen index, or -1 (without a chooser the first runs).
    long (*choose_drop_action)(struct _jdrag* d, long count, const char** texts, t_object** offerers, t_symbol** msgs,
                               void** data, long x, long y);
    // A box's context menu next to it: the chosen item (1 for the first), 0 for none.
    long (*box_context_menu)(struct _jbox* b, t_object* view, long count, t_symbol** texts, t_symbol** shortcuts,
                             const char* checks);
    void (*set_cursor)(t_object* view, t_object* box, long code);
    void (*pointer_position)(int* x, int* y);   // on the screen

    // ---- views and windows ----
    void (*screen_to_canvas)(t_object* view, long sx, long sy, double* x, double* y);
    // Shows the view's patcher in a tab of its window: 0 when it did.
    long (*show_in_tab)(t_object* view);
    void (*view_save_rect)(t_object* view, t_rect* r);   // the window rectangle the workspace keeps
    long (*window_count)(void);
    t_object* (*window_at)(long index);
    t_object* (*front_window)(void);
    t_symbol* (*next_untitled_name)(void);       // without it the patcher numbers its own
    // The flags of the interface's toolbar of that id, -1 when there is none.
    long (*toolbar_flags)(t_symbol* id);
    const char* (*untitled_prefix)(void);
    void (*untitled_number_inuse)(long n);       // a restored untitled name keeps its number
    void (*resolve_conflicts)(t_object* patcher);   // the window over a collective's conflicts
    // The labels of menu commands and menus (null: the command's or menu's own name).
    t_symbol* (*command_label)(t_symbol* command);
    t_symbol* (*menu_label)(t_symbol* menu);

    // ---- named defaults (the inspector's "Object Defaults") ----
    t_object* (*defaults_object)(void);   // patchers listen to it
    void (*defaults_patcher_notify)(struct _jpatcher* p, t_symbol* msg, void* sender, void* data);
    struct _dictionary* (*defaults_overridden_prototype)(struct _jpatcher* p, t_symbol* classname);
    // Nonzero when the attribute holds the class's named default.
    long (*defaults_holds_default)(t_object* x, t_symbol* attrname);
    long (*defaults_holds_color)(t_object* x, t_symbol* attrname, const t_jrgba* color);
    // Nonzero when the class has a named default for the attribute.
    long (*defaults_has_named)(t_symbol* classname, t_symbol* attrname);
    // 0 with the named default's value for the object (the caller frees it when mustfree is set).
    long (*defaults_value)(t_object* x, t_symbol* attrname, long* ac, t_atom** av, char* mustfree);

    // ---- watchpoints on cords (the console); set together ----
    // The cord's outlet, sender, receiving object, receiver (its inlet), patcher, cord,
    // requested number and kind.
    t_object* (*watchpoint_new)(void* outlet, t_object* sender, t_object* receiving, void* receiver, t_object* patcher,
                                t_object* cord, long number, long kind);
    void (*watchpoint_remove)(t_object* w);   // off its connection, before the cord frees it
    void (*watchpoint_setflags)(t_object* w, long flags);
    long (*watchpoint_flags)(t_object* w);
    long (*watchpoint_id)(t_object* w);

    // ---- objects: a pvar hears of names that appear in its patcher and go ----
    void (*pvar_name_set)(t_object* pvar, t_symbol* name);
    void (*pvar_name_unset)(t_object* pvar, t_symbol* name);

    // ---- the signal engine ----
    void (*signal_graph_changed)(void);   // a cord that carries signals came or went

    // ---- parameters and snapshots ----
    t_object* (*parameter_hub)(t_object* patcher, long create);
    t_object* (*parameter_hub_of)(t_object* x);   // the hub an object's parameters belong to
    t_object* (*parameter_named)(t_object* patcher, t_symbol* name);
    long (*parameter_menu_items)(t_object* x, long* count, t_symbol** items, t_symbol** shortcuts, char* flags);
    long (*parameter_menu_action)(t_object* x, long index);
    // The patcher's parameter map; the map's other hooks are set with it.
    t_object* (*parameter_map)(t_object* patcher, long create);
    t_kel_err (*parameter_map_save)(t_object* patcher, struct _dictionary* d);
    t_kel_err (*parameter_map_load)(t_object* patcher, struct _dictionary* d, char check);
    t_kel_err (*parameter_map_create)(t_object* patcher, struct _dictionary* mapping);
    t_kel_err (*parameter_map_delete)(t_object* patcher, struct _dictionary* mapping);
    t_kel_err (*parameter_map_update)(t_object* patcher, struct _dictionary* oldmapping, struct _dictionary* newmapping);
    // A client's snapshot list (t_snapshotlist), made with its name, origin and kinds.
    t_object* (*snapshots_new)(t_object* client, t_symbol* name, t_symbol* origin, long typecount, t_symbol** types,
                               struct _dictionary* saved, char autosavedefault);
    t_object* (*snapshots_of)(t_object* client);
    void (*snapshots_delete_all)(t_object* list);
    void (*snapshots_devalidate)(t_object* list);
    long (*snapshots_initial_restore)(t_object* list);   // 0 when nothing was restored
    void (*snapshots_save)(t_object* list, struct _dictionary* d);

    // ---- projects ----
    t_object* (*project_load)(const char* name, short folder);
    t_object* (*project_unpack)(const char* name, short folder);
    t_object* (*project_open_patcher)(t_object* project, const char* name, long visible);
    long (*package_dropped)(const char* name, short folder);   // <0 when it was not a package
    // The project a device document saved, or the one a device without it makes.
    t_object* (*project_from_document)(t_object* patcher, struct _dictionary* saved);
    t_object* (*project_for_device)(t_symbol* name, t_object* patcher);
    t_symbol* (*project_name)(t_object* project);
    // A project the patcher owned lets go of it (its items forget the patcher).
    void (*project_release_patcher)(t_object* project, t_object* patcher);
    void (*project_set_pluginvol)(t_object* project, short vol);
    // A device unfrozen into a project folder: the project looks its files up there.
    void (*project_adopt_folder)(t_object* project);
    // The computed dependencies of a top patcher (a t_dependencylist), made on first
    // request; forgotten with the patcher.
    t_object* (*dependencies_of)(struct _jpatcher* p);
    void (*dependencies_forget)(struct _jpatcher* p);
    void (*dependencies_dump)(struct _jpatcher* p);
    void (*dependencies_build_collective)(struct _jpatcher* p);
    void (*dependencies_save_cache)(struct _jpatcher* p, struct _dictionary* d, long filter);

    // ---- the browser: prototypes, templates, snippets, the database ----
    long (*prototype_exists)(t_symbol* classname, t_symbol* name);
    long (*prototype_dictionary)(t_symbol* classname, t_symbol* name, struct _dictionary** dict);
    struct _jpatcher* (*template_load)(const char* path, short folder);
    struct _jpatcher* (*template_default)(t_symbol* classnamespace);
    // Gives a new patcher the look of the named template (a subpatcher of a patcher that
    // names a subpatcher template).
    void (*template_apply)(struct _jpatcher* p, const char* name);
    long (*snippet_info)(struct _jpatcher* p, t_object* view, struct _dictionary* d, long count, t_atom* boxes);
    long (*snippet_dbid)(const char* filename, short folder);
    long (*snippet_wants_drag)(struct _jpatcher* p, struct _jdrag* drag);
    void (*snippet_drop)(struct _jpatcher* p, struct _jdrag* drag, long index, t_object* view, const char* name);
    long (*url_wants_drag)(struct _jpatcher* p, struct _jdrag* drag, long index, char* out);
    void (*url_drop)(struct _jpatcher* p, struct _jdrag* drag, long index, t_object* view);
    long (*database_search)(t_object* query);
    long (*database_search_any)(t_object* request);

    // ---- help ----
    void* (*lesson_open)(const char* name, short path, long show);
    long (*clue_message)(const char* classname, const char* message, char** headline, char** text);
    void (*clue_writetext)(long isusertext, const char* headline, const char* text);
} t_patcher_hooks;

// The one table; fields may be replaced during start-up.
KEL_API t_patcher_hooks* patcher_hooks(void);

KEL_END_C

#endif
