// Points where the preferences and the styles call into layers built after them. Each hook
// has a harmless default (what the comment says happens while it is null); the owning
// layer fills it once, before the call can happen.
#ifndef KEL_PREFS_HOOKS_H
#define KEL_PREFS_HOOKS_H

#include "data/linklist.h"
#include "graphics/jgraphics.h"
#include "kernel/kel.h"

KEL_BEGIN_C

typedef struct _prefs_hooks {
    // ---- the patcher layer: what styles read of boxes and patchers ----
    // Where its records keep what every style read looks at, as byte offsets from the
    // record's start (0: not kept there): the box's style table (else the table lives in
    // the box's extra table), the patcher the box names (else the one its extra table
    // names), and the patcher's named style (else kept as any object's).
    long box_styletable_at;
    long box_patcher_at;
    long patcher_namedstyle_at;
    // The object a box holds (null: the box is its own object).
    t_object* (*box_object)(t_object* box);
    // fn for every box of the patcher, front to back (null: none).
    void (*patcher_eachbox)(t_object* patcher, void (*fn)(t_object* box, void* arg), void* arg);
    // Every cord of the patcher takes its colour again.
    void (*patcher_cords_restyle)(t_object* patcher);
    // A style value of the box changed (name null: all): its fields take it.
    void (*box_restyle)(t_object* box, t_symbol* name);
    void (*box_redraw)(t_object* box);
    // The box's font is about to change (after 0), or changed (after 1): its text is refitted.
    void (*box_fontchange)(t_object* box, long after);
    // A style attribute of the patcher changed: its boxes take it.
    void (*patcher_styleattr_changed)(t_object* patcher, t_symbol* name);
    // Whether the document being read was saved by the modern interface (null: no).
    long (*reading_modernui)(void);
    // Whether the box's attribute still has its default value (null: no).
    long (*box_isdefaultattribute)(t_object* x, t_symbol* name);

    // ---- the interface layer ----
    // The colour themes: the current one, choosing one, their count and names (null: no themes).
    t_symbol* (*theme_current)(void);
    void (*theme_set)(t_symbol* name);
    long (*theme_count)(void);
    t_symbol* (*theme_name)(long index);
    // The scroll bar preference changed: windows show their scroll bars again.
    void (*scrollbarmode_changed)(void);
    // The overdrive preference (null: the scheduler's own switch alone).
    void (*overdrive_set)(long on);

    // ---- the application ----
    // The proxy address as read from its file (null: none).
    void (*proxy_url)(char* buffer, long size);

    // ---- the projects layer ----
    // The default folder for new projects (devices 1: for device projects), as a path text.
    long (*projectfolder_get)(char* text, long devices);
    long (*projectfolder_set)(char* text, long devices);
    // The folders of that name inside the packages, as a list of folder ids the caller frees
    // (null: none).
    t_linklist* (*package_folders)(const char* name, long lead);

    // ---- the browser ----
    // Templates: the default template of a class name space, choosing it, and every file's name.
    t_symbol* (*template_default)(t_symbol* classnamespace);
    void (*template_setdefault)(t_symbol* name, t_symbol* classnamespace);
    void (*template_names)(long* count, t_symbol*** names);

    // ---- the parameters ----
    // The parameters' palette of named colours: how many, and one by index.
    long (*palette_count)(void);
    t_jrgba (*palette_colour)(long index);
} t_prefs_hooks;

// The one table; fields may be replaced during start-up.
KEL_API t_prefs_hooks* prefs_hooks(void);

KEL_END_C

#endif
