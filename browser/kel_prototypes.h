// Object prototypes (saved attribute sets of one class, in folders named after the
// class) and patcher templates (patchers whose patcher-level attributes new patchers take).
#ifndef KEL_PROTOTYPES_H
#define KEL_PROTOTYPES_H

#include "kernel/kel_types.h"

typedef struct _dictionary t_dictionary;
typedef struct _binbuf t_binbuf;
typedef struct _jpatcher t_jpatcher;
typedef struct _jmenu t_jmenu;
typedef struct _jcommand t_jcommand;

KEL_BEGIN_C

typedef struct _prototype {
    t_symbol* filename;
    t_symbol* name;   // file name without its type suffix
    short folder;
} t_prototype;

KEL_API void prototype_init5(void);
KEL_API t_prototype* prototype_getnamed(t_symbol* classname, t_symbol* name);
KEL_API long prototype_getdictionary(t_symbol* classname, t_symbol* name, t_dictionary** dict);
KEL_API long prototype_getbinbuf(t_symbol* classname, t_symbol* name, t_binbuf** binbuf);
KEL_API short prototype_getsavepath(void);
// The class names that have prototypes, in no particular order (caller frees with sysmem_freeptr).
KEL_API void prototype_getclassnames(long* count, t_symbol*** names);

KEL_API void templates_getfilenames(long* count, t_symbol*** names);
KEL_API t_symbol* templates_getdefaultname(t_symbol* classnamespace);
KEL_API void templates_setdefaultname(t_symbol* name, t_symbol* classnamespace);
KEL_API long templates_find(const char* name, char* path, short* folder);
KEL_API void templates_applyattributes(t_jpatcher* p, const char* name);
KEL_API void templates_applyattributesfrompatcherdictionary(t_jpatcher* p, t_dictionary* d);
KEL_API short templates_getlibrarypath(void);
KEL_API long templates_savepatcher(t_jpatcher* p, const char* name, long makedefault);
KEL_API t_jpatcher* templates_load(const char* path, short folder);
// Fills the menu with the templates of every template folder (folders as submenus, suffixes
// stripped) and has the command watch those folders.
KEL_API void templates_enumerate(t_jmenu* menu, t_jcommand* command);
// The application's template commands: "listtemplates" fills the New From Template menu,
// "template" (an item of it) and "templatebyname" (a name) open a new patcher with the
// template's attributes.
KEL_API void templates_linkcommands(t_class* application);
KEL_API t_jpatcher* templates_loaddefault(t_symbol* classnamespace);

// The save-as-template pop-up over a patcher view: the view's patcher saved as a template
// under a typed name, optionally as the default. Shows it, or closes it when it shows (1
// when it opened). The "saveastemplate" command of the view class opens it.
KEL_API void saveastemplatewindow_initclass(void);
KEL_API long saveastemplatewindow_show(t_object* view);
KEL_API void saveastemplatewindow_addcommand(t_class* viewclass);
// The view's pop-up (null when none) and its patcher, name field, check box and Save area.
KEL_API t_object* saveastemplatewindow_get(t_object* view, t_object** patcher, t_object** field, t_object** check,
                                           t_object** save);

KEL_END_C

#endif
