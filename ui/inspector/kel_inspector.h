// The inspector's foundations: named object defaults, patcher defaults, the font panel
// object with its client windows, object lists, attribute editors and the attribute
// predicates. Main thread only.
#ifndef KEL_UI_INSPECTOR_H
#define KEL_UI_INSPECTOR_H

#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"

KEL_BEGIN_C

struct _jpatcher;
struct _jbox;
struct _dictionary;

// ---- named defaults ----

// One change of a default: sent as the data of "defaultvaluechanged".
typedef struct _defaults_change {
    t_object* defaults;
    t_atom_long oldcount;
    t_atom* oldatoms;
    t_symbol* attrname;
    t_symbol* classname;
    t_atom_long newcount;
    t_atom* newatoms;
    t_symbol* name;   // the default's name, "%s_%s" of class and attribute
} t_defaults_change;

// Named defaults of classes registered from now on reach the global defaults object.
KEL_API void defaults_init(void);
KEL_API t_object* defaults_getinstance(void);
KEL_API void defaults_register(t_class* c, t_attr* attr);
KEL_API t_attr* defaults_class_attr_get(t_object* defaults, t_symbol* classname, t_symbol* attrname);
KEL_API t_symbol* defaults_sym(t_symbol* classname, t_symbol* attrname);
KEL_API long defaults_attr_getvalueof(t_object* x, t_symbol* attrname, long* ac, t_atom** av, char* mustfree);
KEL_API long defaults_comparevalue(t_object* x, t_symbol* attrname);
KEL_API long defaults_comparecolor(t_object* x, t_symbol* attrname, const t_jrgba* color);
KEL_API void defaults_setdefaultvalue(t_object* x, t_defaults_change* change);
KEL_API void defaults_update_transaction_begin(t_object* defaults);
KEL_API void defaults_update_transaction_end(t_object* defaults);
KEL_API void defaults_update_transaction_object_apply(t_object* defaults, t_object* x);
KEL_API void defaults_startup(void);
KEL_API void defaults_shutdown(void);
// The patcher's part: a change or a transaction end of a defaults object reaches the
// patcher and its boxes (called by the patcher's notification handler).
void defaults_patcher_notify(struct _jpatcher* p, t_symbol* msg, void* sender, void* data);
// The patcher's "getoverriddenprototype": the class's prototype with the values of the
// patcher's own defaults object (cached per class), or null when it carries none.
struct _dictionary* defaults_patcher_overriddenprototype(struct _jpatcher* p, t_symbol* classname);
// The definition and skin folders are looked for again (after the search path changed).
void defaults_forgetfolders(void);

KEL_API long patcher_setdefault(t_object* patcher, t_symbol* name, long ac, t_atom* av);
KEL_API long patcher_getdefault(t_object* patcher, t_symbol* name, long* ac, t_atom* av);
KEL_API long patcher_removedefault(t_object* patcher, t_symbol* name);

// ---- font panel ----

KEL_API t_object* fontpanel_getinstance(void);
// Whether the Fonts window shows: told by the window as it shows and hides, asked by the menus.
KEL_API void fontpanel_setshown(long shown);
KEL_API long fontpanel_isshown(void);
KEL_API void fontpanel_addrecent(t_symbol* name);
KEL_API void fontpanel_addfavorite(t_symbol* name);
KEL_API struct _dictionary* fontpanel_getrecent(long fixedwidth);
KEL_API struct _dictionary* fontpanel_getfavorites(void);
KEL_API t_symbol* fontpanel_enforce_fixedwidth(t_symbol* name);
KEL_API void fontpanel_refresh(void);
KEL_API void fontpanel_shutdown(void);
// Shows the font panel on the owner's font targets, following the owner (a client
// window's or a patcher view's "showfontpanel").
void fontpanel_showfor(t_object* owner);
// Inside Kel only: bundles reach it through the binding table.
void fontpanel_clientwindow_initclass(t_class* c, long options);
KEL_API void fontpanel_clientwindow_setfontinfo(t_object* window, t_symbol* name, long face, double size);
KEL_API long fontpanel_clientwindow_getfontinfo(t_object* window, t_symbol** name, double* size, long* face);
// The application's "favoritefont": the font joins the favourites.
KEL_API void* kel_favoritefont(t_object* app, t_symbol* name);

// ---- object lists ----

typedef struct _objectlist {
    t_object ob;
    t_atom_long count;
    t_object** objects;
} t_objectlist;

KEL_API t_objectlist* objectlist_new(long count, t_object** source);
KEL_API t_objectlist* objectlist_new_fromatoms(long count, t_atom* av, long pointers);
KEL_API void objectlist_free(t_objectlist* x);
KEL_API t_kel_err objectlist_toatoms(t_objectlist* x, long* ac, t_atom** av);
KEL_API long objectlist_count(t_objectlist* x);
KEL_API t_object* objectlist_getfirst(t_objectlist* x);
KEL_API t_objectlist* objectlist_fromboxobjectlist(t_objectlist* boxes);
KEL_API void objectlist_remove(t_objectlist* x, t_object* o);
KEL_API long objectlist_same(t_objectlist* a, t_objectlist* b);
KEL_API long objectlist_contains(t_objectlist* x, t_object* o);
KEL_API long objectlist_matchlist(t_objectlist* x, long count, t_object** objects);
KEL_API long objectlist_atom_sameobjects(t_objectlist* x, long count, t_atom* av);
KEL_API long objectlist_sameclass(t_objectlist* x);
KEL_API t_symbol* objectlist_classname(t_objectlist* x);
KEL_API t_symbol* objectlist_objectname(t_objectlist* x, long useobject, long quiet);
KEL_API void objectlist_getcommonboxattributes(t_objectlist* x, long* count, t_symbol*** names);
KEL_API void objectlist_getcommonobjattributes(t_objectlist* x, long* count, t_symbol*** names);
KEL_API long objectlist_attr_allbasic(t_objectlist* x, t_symbol* name);
KEL_API long objectlist_attr_alljboxattr(t_objectlist* x, t_symbol* name);
KEL_API long objectlist_attr_allsaveable(t_objectlist* x, t_symbol* name);
KEL_API long objectlist_attr_anyfrozen(t_objectlist* x, t_symbol* name);
KEL_API long objectlist_attr_anyfrozen_deviating(t_objectlist* x, t_symbol* name);
KEL_API long objectlist_attr_hasnameddefault_deviating(t_objectlist* x, t_symbol* name);
KEL_API long objectlist_allhavestyle(t_objectlist* x);
KEL_API long objectlist_anyhasstyle(t_objectlist* x);
KEL_API t_kel_err objectlist_attr_getenumenabled(t_objectlist* x, t_symbol* name, long* ac, t_atom** av);
KEL_API void objectlist_attr_setunits(t_objectlist* x, t_symbol* name, t_symbol* unit);
KEL_API void objectlist_freeze(t_objectlist* x, t_symbol* name, long freeze);
KEL_API t_attr* objectlist_addattr(t_objectlist* x, t_symbol* name, t_symbol* type, long flags, long ac, t_atom* av);
KEL_API void objectlist_deleteattr(t_objectlist* x, t_symbol* name);
KEL_API void objectlist_notify(t_objectlist* x, t_symbol* msg, void* data);
KEL_API void objectlist_show(t_objectlist* x);
KEL_API void objectlist_redraw(t_objectlist* x);
KEL_API void objectlist_attach(t_objectlist* x, t_object* client);
KEL_API void objectlist_detach(t_objectlist* x, t_object* client);
KEL_API void objectlist_attr_setvalueof(t_objectlist* x, t_symbol* name, long ac, t_atom* av);
KEL_API void objectlist_setattr(t_objectlist* x, t_symbol* name, t_object* controller, long ac, t_atom* av);
KEL_API void objectlist_setinherited(t_objectlist* x, t_symbol* name, t_object* controller, long mode);
KEL_API void objectlist_apply(t_objectlist* x, t_symbol* name, struct _dictionary* d);

// The patcher an object or box lives in, and its box (the box itself for a box), or null.
struct _jpatcher* inspector_patcherof(t_object* o);
struct _jbox* inspector_boxof(t_object* o);

// ---- attribute editors ----

typedef struct _attreditor {
    t_object ob;
    t_attr* attribute;
    t_object* inspector;
    t_objectlist* list;
    t_symbol* name;
    t_symbol* dragrole;
    long revertcount;
    t_atom* revertvalues;
    t_symbol* fileeditortype;
    char hasclassdefault;
    char shown;
    char objectattribute;
    char boxattribute;
    char basic;
} t_attreditor;

// The value cell's editor: kind and option bits of the table view.
typedef struct _attreditor_cell {
    long kind;
    long options;
    t_symbol* recordedtype;   // the file editor type, or null
} t_attreditor_cell;

KEL_API t_attreditor* attreditor_new(t_object* inspector, t_objectlist* list, t_symbol* name, long shown, long objectattr);
KEL_API void attreditor_free(t_attreditor* x);
KEL_API long attreditor_changed(t_attreditor* x);
KEL_API t_symbol* attreditor_category(t_attreditor* x);
KEL_API long attreditor_sort(t_attreditor* a, t_attreditor* b, long descending);
KEL_API long attreditor_cluefromobjref(t_attreditor* x, t_symbol** title, const char** text, const char** digest);
KEL_API t_kel_err attreditor_makeobject(t_attreditor* x, struct _jpatcher* p, struct _jbox* box);
// The value cell's editor for an attribute of an object (the first of the row's list).
KEL_API t_attreditor_cell attreditor_valuecell(t_object* first, t_symbol* name);

// ---- attribute predicates ----

KEL_API t_symbol* object_attr_geteditortype(t_object* x, t_symbol* name);
KEL_API long object_attr_inspectable(t_object* x, t_symbol* name);
KEL_API long object_attr_frozen(t_object* x, t_symbol* name);
KEL_API t_symbol* object_attr_getlabel(t_object* x, t_symbol* name);
KEL_API long object_attr_isparam(t_object* x, t_symbol* name);
KEL_API long object_attr_params_purgeable(t_object* x, t_symbol* name);
KEL_API long object_attr_unique(t_object* x, t_symbol* name);
KEL_API long object_attr_numeric(t_object* x, t_symbol* name);
KEL_API long object_attr_saveable(t_object* x, t_symbol* name);
KEL_API long object_attr_hasdefault(t_object* x, t_symbol* name);
KEL_API long object_attr_appearancedefault(t_object* x, t_symbol* name);
KEL_API long frozen_comparevalue(t_object* x, t_symbol* name);
KEL_API t_kel_err object_attr_gettext(t_object* x, t_symbol* name, long* len, char** text);
KEL_API t_kel_err object_attr_gettext_frozen(t_object* x, t_symbol* name, long frozen, long* len, char** text);

// ---- the attribute list ----

typedef struct _jinspector t_jinspector;

typedef struct _symobj {
    t_object ob;
    t_symbol* sym;
} t_symobj;

// The inspector's saved preferences: window rectangle, last tab, the two show flags.
typedef struct _jinspector_prefs {
    double rect[4];
    long lasttab;
    long showattrs;
    long showcolumnheader;
} t_jinspector_prefs;

KEL_API void jinspector_initclass(void);
KEL_API void jinspector_initprefs(void);
t_jinspector_prefs* jinspector_prefs(void);
t_symbol* sym_tr_color(void);
KEL_API long jinspector_common_filter(t_jinspector* x, t_attreditor* e);
KEL_API long jinspector_color_filter(t_jinspector* x, t_attreditor* e);
KEL_API void jinspector_analyzeattributes(t_jinspector* x);
KEL_API t_symbol* jinspector_viewname(t_jinspector* x, long view);
KEL_API void jinspector_selectview(t_jinspector* x, long view);
KEL_API void jinspector_selectcategory(t_jinspector* x, t_symbol* name);
// The search text: the view is shown again through it.
KEL_API void jinspector_settextfilter(t_jinspector* x, t_symbol* text);
KEL_API void jinspector_redrawattribute(t_jinspector* x, t_symbol* name);
KEL_API void jinspector_editattr(t_jinspector* x, t_symbol* name);
KEL_API void jinspector_attr_added(t_jinspector* x, t_symbol* name);
KEL_API void jinspector_attr_deleted(t_jinspector* x, t_symbol* name);
KEL_API long jinspector_isclient(t_jinspector* x, t_object* o, long* flag);
KEL_API void jinspector_addrecent(void* ignored, t_object* o, t_symbol* name, long boxattr);
KEL_API long jinspector_isrecent(void* ignored, t_object* o, t_symbol* name, long boxattr);
KEL_API void jinspector_clearrecent(void);
KEL_API t_symbol* jinspector_classname(t_object* o);
KEL_API t_symbol* jinspector_objectname(struct _jbox* b, long useobject);
KEL_API void objectlist_savetabpreference(t_objectlist* x, t_symbol* view);
KEL_API t_object* object_obex_lookup_symobj(t_object* o);
KEL_API t_symbol* object_obex_lookup_symbol(t_object* o, t_symbol* name);
// The tab last chosen for inspectors over objects of that class, or null.
KEL_API t_symbol* jinspector_classtab(t_symbol* classname);
KEL_API void jinspector_updatefonttarget(t_jinspector* x);
KEL_API void jinspector_preferences(long kind, short path);
// Makes the inspector box over those objects in the patcher; only this hands inspectees over.
KEL_API t_object* inspector_makeinspector(t_object* owner, struct _jpatcher* p, long count, t_object** objects,
                                          const t_jrgba* fg, const t_jrgba* bg, double tabheight, long boxtarget,
                                          long understrip, long attrvisible, long undertab);

// ---- the tools on one row ----

KEL_API void jinspector_tool_revert(t_jinspector* x, t_symbol* ignored, t_attreditor* row);
KEL_API void jinspector_tool_default(t_jinspector* x, t_symbol* ignored, t_attreditor* row);
KEL_API void jinspector_tool_settonamedvalue(t_jinspector* x, t_symbol* ignored, t_attreditor* row);
KEL_API void jinspector_tool_settofrozenvalue(t_jinspector* x, t_symbol* ignored, t_attreditor* row);
KEL_API void jinspector_tool_addinstance(t_jinspector* x, t_symbol* ignored, t_attreditor* row);
KEL_API void jinspector_tool_removeinstance(t_jinspector* x, t_symbol* ignored, t_attreditor* row);
KEL_API long jinspector_copy(t_jinspector* x);
// The clipboard dictionary of one attribute's value ("attributes" holding it).
KEL_API struct _dictionary* jinspector_clipboarddictionary(t_symbol* name, long ac, t_atom* av);

KEL_END_C

#endif
