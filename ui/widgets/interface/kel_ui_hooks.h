// Points where the windows, views and widgets call into the layers built on them: the
// application, the clue window and the lessons, the console, the parameters, the browser
// and the projects. Each layer fills its own section once during start-up, before any
// window exists; a null hook answers as if that layer were not built (the command it
// serves stays disabled, nothing is shown, nothing happens).
#ifndef KEL_UI_HOOKS_H
#define KEL_UI_HOOKS_H

#include "kernel/kel.h"

KEL_BEGIN_C

struct _hashtab;
struct _linklist;
struct _jbox;

// A mapping source's colour, without alpha.
typedef struct _jrgb {
    double red, green, blue;
} t_jrgb;

// A cord's watchpoint (its "id" and "flags" attributes): kind bits 1 watch (the connection
// hands messages over), 2 break, 4 print.
enum { WIRETAP_WATCH = 1, WIRETAP_BREAK = 2, WIRETAP_PRINT = 4 };

// The catalogue's filter (the "obc" box hands its own to the browser): data, class name, digest
// (null for source names), flags and kind. Nonzero keeps the entry.
typedef long (*t_objdata_test)(void* data, t_symbol* name, t_symbol* digest, long flags, t_symbol* kind);

typedef struct _ui_hooks {
    // The application (app/).
    struct {
        // Names of the application object's messages that only accept and do nothing yet.
        long (*waiting_messages)(const char*** names);
        // Starts another copy of Kel once this one has quit: 0 when the helper started.
        long (*relaunch)(void);
    } app;

    // The clue window and the lessons (help/).
    struct {
        // What the mouse is over: a headline and a text (isusertext as the clue window takes it).
        void (*clue_writetext)(long isusertext, const char* headline, const char* text);
        // The clue kept for a class and a message name, when there is one.
        void (*clue_writemessage)(const char* classname, const char* message);
        void (*clue_clear)(void);
        // Opens the clue window; null: "showclue" is not answered.
        void (*clue_show)(void);
        // Opens the first lesson; 0 when there is none to open.
        long (*lessons_openfirst)(void);
        // The lessons' view for the drawer of that view, or null.
        t_object* (*lessons_drawerview)(t_object* ownerview);
    } help;

    // The console (console/).
    struct {
        // A patcher view listens to the console's notifications while it is in a window.
        void (*attachview)(t_object* view);
        void (*detachview)(t_object* view);
        // Brings the console window forward.
        void (*show)(void);
        void (*showstandalone)(void);
        // The controller of the console's own window, or null before it is made.
        t_object* (*standalone)(void);
        // The console's view for a drawer, or null.
        t_object* (*drawerview)(void);
        // How many wiretaps exist.
        long (*wiretap_count)(void);
        // Reveals the objects (their patcher's view) and tinges their boxes in a view.
        void (*showobjects)(long count, t_object** objs, void* data);
        void (*tinge)(t_object* view, long count, t_object** objs, t_atom* data);
    } console;

    // Parameters and their mappings (params/).
    struct {
        t_object* (*hub)(t_object* patcher);   // the patcher's parameter hub, or null
        // A parameter colour by name (for the object, or the defaults with none); 0 when it filled colour.
        long (*color_get)(t_object* x, t_symbol* name, t_jrgba* colour);
        long (*isparameter)(t_object* patcher, t_object* box);
        long (*ismappable)(t_object* patcher, t_object* box, long include_candidates);
        long (*enablestate)(t_object* patcher, t_object* box);
        t_symbol* (*name)(t_object* patcher, t_object* box);
        long (*map_ismapped)(t_object* patcher, t_symbol* kind, t_symbol* param);
        long (*map_ismapping)(t_object* patcher, t_symbol** kind, t_jrgb* colour);
        t_kel_err (*map_enable)(t_object* patcher, t_symbol* kind, unsigned long on);
        t_kel_err (*map_learn)(t_object* patcher, t_symbol* param);
        t_kel_err (*map_delete)(t_object* patcher, t_symbol* kind, t_symbol* param);
        // The mappings' view for a drawer, or null.
        t_object* (*map_drawerview)(t_object* patcher);
    } params;

    // The browser, the catalogue and the snippets (browser/).
    struct {
        // The file browser showing beside that view, or null.
        t_object* (*visiblefortarget)(t_object* view);
        // The catalogue grouped by category (a new table), and the order of category names.
        struct _hashtab* (*catalogue_filter)(t_objdata_test test, void* data, long flags, long count, t_object** sources);
        long (*catalogue_categoryorder)(t_symbol* a, t_symbol* b);
        // The file database's progress, percent.
        long (*db_progress)(void);
        // The search's view for a drawer, or null; whether search has a page to show.
        t_object* (*search_drawerview)(t_object* owner);
        long (*search_haspage)(void);
        // The browser's handlers on the application object's class and commands on the view window's class.
        void (*link_appcommands)(t_class* application);
        void (*add_viewcommands)(t_class* viewwindow);
        // Snippets: a box's class as snippets name it, the browser opened on one, a view's selection saved.
        t_symbol* (*snippet_boxclassname)(struct _jbox* box);
        void (*snippet_show)(long id);
        long (*snippet_save)(t_object* view, const char* name, long flags, long* outid);
    } browser;

    // Projects and packages (projects/).
    struct {
        // The folders of that name in the enabled packages (a new list of path ids), or null.
        struct _linklist* (*package_folders)(const char* name, long lead);
        long (*packages_hasupdates)(void);
        // A package dropped or chosen: installed from that file.
        long (*packages_dropload)(const char* name, short folder);
        // File > New Project.
        void (*newproject)(void);
        // A patcher's file that lies in its device project's folder: 1 with file and path set.
        long (*devicefile)(t_object* patcher, const char* name, char* file, short* path);
    } projects;
} t_ui_hooks;

// The one table; fields are filled during start-up.
KEL_API t_ui_hooks* ui_hooks(void);

// Fills what the interface answers the layers below it (the MIDI ports' chooser); the
// views' toolkit side fills the rest (patcherview_installhooks, in patcherview_initjuce).
// Start-up calls it first.
KEL_API void ui_install_hooks(void);

// The folders of that name in the enabled packages (a new list the caller frees), or null.
static inline struct _linklist* ui_package_folders(const char* name, long lead) {
    return ui_hooks()->projects.package_folders ? ui_hooks()->projects.package_folders(name, lead) : NULL;
}

// The clue window's writers, as the windows call them: nothing happens without it.
static inline void ui_clue_writetext(long isusertext, const char* headline, const char* text) {
    if (ui_hooks()->help.clue_writetext) ui_hooks()->help.clue_writetext(isusertext, headline, text);
}
static inline void ui_clue_writemessage(const char* classname, const char* message) {
    if (ui_hooks()->help.clue_writemessage) ui_hooks()->help.clue_writemessage(classname, message);
}
static inline void ui_clue_clear(void) {
    if (ui_hooks()->help.clue_clear) ui_hooks()->help.clue_clear();
}

KEL_END_C

#endif
