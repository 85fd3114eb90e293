// Styles and fills: named sets of attribute values that boxes and patchers take over
// when they hold none of their own, the per-object table that says which values an
// object holds itself, the tables styles are found in, the global style of defaults,
// fill records (solid or two-colour gradient) and fill attributes.
#ifndef KEL_STYLE_H
#define KEL_STYLE_H

#include "data/dictionary.h"
#include "data/hashtab.h"
#include "files/kel_path.h"
#include "graphics/jgraphics.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"

KEL_BEGIN_C

typedef struct _jbox t_jbox;

typedef struct _style {
    t_object ob;
    long multi;               // 1: one value per class name
    t_symbol* name;
    t_symbol* parentstyle;    // "" none; "global" the global style
    t_symbol* classname;      // the entry of the latest value of a single-value style
    t_dictionary* values;     // attribute -> (entry -> atoms)
    void* obex;
    struct _inheritab* table; // the style's inheritance table, also kept in its obex
} t_style;

typedef struct _inheritab {
    t_object ob;
    t_hashtab* flags;   // attribute -> flag word (bit 1: held by the object)
    t_hashtab* fills;   // attribute -> the object's own fill dictionary
    t_symbol* style;    // the object's named style, as its obex also keeps it (null: not yet set)
} t_inheritab;

enum { STYLE_FLAG_HELD = 1 };

// How many styles a look-up walks through their parents before it gives up: a cycle
// of styles based on each other reads as no style.
enum { STYLE_MAX_DEPTH = 32 };

// ---- records, tables and look-up ----
KEL_API void style_initclass(void);
KEL_API t_style* style_new(t_symbol* name);
KEL_API t_style* style_getglobal(void);
KEL_API void style_resetdefault(void);
KEL_API t_kel_err style_setvalueof(t_style* s, t_symbol* attr, t_symbol* entry, long ac, t_atom* av);
KEL_API t_kel_err style_getvalueof(t_style* s, t_symbol* name, t_symbol* attr, t_symbol* entry, long* ac, t_atom** av,
                                   t_object* asker);
KEL_API t_style* style_lookup(t_object* x, t_symbol* name);
KEL_API t_object* style_context(t_object* x);
KEL_API t_symbol* style_hash(t_object* x, t_symbol* name);
KEL_API t_symbol* style_unhash(t_symbol* key, void** pointer);
KEL_API t_hashtab* style_gethashtab(t_object* context, long create);
KEL_API t_hashtab* style_getfactorytab(long hidden);
KEL_API long style_getparent(t_style* s, t_object* asker, t_object** parent);
KEL_API long object_style_getparent(t_object* x, t_object* asker, t_object** parent);
KEL_API long jpatcher_style_getparent(t_object* p, t_object* asker, t_object** parent);
KEL_API t_kel_err object_style_getter(t_object* x, t_attr* a, long* ac, t_atom** av);
KEL_API t_kel_err object_style_setter(t_object* x, t_attr* a, long ac, t_atom* av);
KEL_API long object_style_setter_defer(t_object* x, t_symbol* name, long ac, t_atom* av);
KEL_API t_kel_err object_attr_invoke_setter(t_object* x, t_attr* a, long ac, t_atom* av);
KEL_API long object_attr_changed(t_object* x, t_symbol* name, long ac, t_atom* av);
KEL_API long style_isstyle(t_object* x);
// Grows whenever a style, a style table or the style attributes of a patcher or style change.
KEL_API unsigned long style_changecount(void);
// Whether the object reads the style attribute from its parents alone, as every object of
// its class under the same parent does (no style, value or mapped value of its own).
KEL_API long object_style_readsfromabove(t_object* x, t_symbol* name);

KEL_API void object_style_init(t_object* x);
KEL_API long object_hasstyle(t_object* x);
// A box's table goes with it (boxes without flags, fills or a style name share one that stays).
KEL_API void inheritab_release(t_object* table);
KEL_API long inheritab_getflags(t_object* x, t_symbol* name);
KEL_API void inheritab_setflag(t_object* x, t_symbol* name, long bits, long set, long notify);
KEL_API long object_attr_getinherited(t_object* x, t_symbol* name);
KEL_API void object_attr_setinherited(t_object* x, t_symbol* name, long inherited, long notify);
KEL_API t_kel_err inheritab_getfilldictionary(t_object* x, t_symbol* name, t_dictionary** d);
KEL_API void inheritab_setfilldictionary(t_object* x, t_symbol* name, t_dictionary* d, long clone);

KEL_API t_style* style_fromdictionary(t_dictionary* d);
KEL_API void style_appendtodictionary(t_style* s, t_dictionary* d);

// ---- style attributes on classes ----
KEL_API void class_attr_setstyle(t_class* c, const char* name);
KEL_API void style_override_custom_accessor(t_class* c, const char* name, const char* which);
KEL_API void class_addstyleattr(t_class* c);
KEL_API void class_attr_stylemap(t_class* c, const char* name, const char* stylename);
KEL_API t_symbol* object_attr_stylemapname(t_object* x, t_symbol* name);
KEL_API t_symbol* object_attr_attrname_forstylemap(t_object* x, t_symbol* stylename);
KEL_API void class_attr_style_alias(t_class* c, const char* stylename, const char* name, long legacy);
KEL_API long attribute_isstyleattr(t_attr* a);
KEL_API long object_attr_isstyleattr(t_object* x, t_symbol* name);
KEL_API t_kel_err object_attr_getstylenames(t_object* x, long* count, t_symbol*** names);
KEL_API void class_style_buildnames(t_class* c);
KEL_API t_kel_err object_style_attr_getnamedstyle(t_object* x, t_attr* a, long* ac, t_atom** av);
KEL_API t_kel_err object_style_attr_setnamedstyle(t_object* x, t_attr* a, long ac, t_atom* av);
KEL_API t_kel_err object_style_attr_getparentstyle(t_object* x, t_attr* a, long* ac, t_atom** av);
KEL_API void object_updateinherited_forstyle(t_object* x);
KEL_API void object_attr_style_process(t_object* x, t_dictionary* d);
KEL_API t_object* object_style_attrlookup(t_object* x, t_symbol* name);
KEL_API t_object* jpatcher_style_attrlookup(t_object* x, t_symbol* name);
KEL_API void box_dumpstyle(t_object* x);
KEL_API void style_dump(t_object* x);
KEL_API void style_dumpcolors(t_object* box, t_symbol* filename);

// ---- fill records ----
KEL_API void fillspec_fromdictionary(t_dictionary* d, t_fillspec* f);
KEL_API void fillspec_setdictionary(t_fillspec* f, t_dictionary* d);
KEL_API long fillspec_getfillcolor_atposition(t_fillspec* f, double position, t_jrgba* c);
KEL_API t_kel_err object_attr_getfillspec(t_object* x, t_symbol* name, t_fillspec* f);
KEL_API t_kel_err object_attr_getfillcolor_atposition(t_object* x, const char* name, t_jrgba* c, double position);
// Painting with fills (the drawing layer).
KEL_API void fillspec_transform(t_fillspec* f, t_dictionary* d);
KEL_API t_jpattern* jgraphics_attr_setfill(t_object* x, t_jgraphics* g, t_symbol* name, t_rect* r);
KEL_API t_jpattern* jgraphics_attr_setfill_transformed(t_object* x, t_jgraphics* g, t_symbol* name, t_rect* r,
                                                       t_dictionary* transform);
KEL_API void jgraphics_attr_fillrect(t_object* x, t_jgraphics* g, t_symbol* name, t_rect* r);

// ---- fill attributes ----
KEL_API void class_attr_setfill(t_class* c, const char* name, long flags);
KEL_API long object_attr_getfill(t_object* x, t_symbol* name);
KEL_API t_kel_err object_style_fill_getvalueof(t_object* x, t_symbol* name, long* ac, t_atom** av);
KEL_API t_kel_err object_style_fill_setvalueof(t_object* x, t_symbol* name, long ac, t_atom* av);
KEL_API t_kel_err object_attr_getfilldictionary(t_object* x, t_attr* a, long* ac, t_atom** av);
KEL_API t_kel_err object_attr_setfilldictionary(t_object* x, t_attr* a, long ac, t_atom* av);
KEL_API t_kel_err object_style_setfillattribute(t_object* x, t_symbol* name, t_symbol* key, long ac, t_atom* av);
KEL_API t_kel_err fill_dictattr_getter(t_object* x, t_attr* a, long* ac, t_atom** av);
KEL_API t_kel_err fill_dictattr_setter(t_object* x, t_attr* a, long ac, t_atom* av);
KEL_API t_kel_err fill_attr_getbgcolor(t_object* x, t_attr* a, long* ac, t_atom** av);
KEL_API t_kel_err fill_attr_setbgcolor(t_object* x, t_attr* a, long ac, t_atom* av);
KEL_API void fill_jsave(t_object* x, t_dictionary* d);
KEL_API void fill_appendtodictionary(t_dictionary* fill, t_symbol* name, t_dictionary* target);
KEL_API void fill_fromdictionary(t_object* x, t_symbol* name, t_dictionary* d);
KEL_API t_dictionary* style_setfilldefaults(t_dictionary* d);
KEL_API t_symbol* style_filldictionary_colorattrname(t_symbol* name);

// ---- the library, menus and merging ----
// A menu row as the style menu lists it; the pop-up on screen is built from these.
typedef struct _style_menurow {
    long id;              // 0 for separators and headers
    char kind;            // 0 item, 1 separator, 2 header
    char checked;
    t_symbol* text;
} t_style_menurow;
typedef struct _style_menu {
    long count;
    t_style_menurow* rows;
} t_style_menu;

KEL_API void style_restorelibrary(void);
KEL_API void style_loadstylesfromfolder(short path, long factory, long hidden);
KEL_API short style_getlibrarypath(void);
KEL_API void style_fixup(short path);
KEL_API short style_prefslibrarypath(void);
KEL_API t_kel_err style_getnames(t_object* x, long* count, t_symbol*** names);
KEL_API t_kel_err style_menutitle(t_object* x, t_symbol* name, const char** title);
KEL_API t_style_menu* style_getmenu(t_object* x, t_symbol* current, long base, long* row, long* section);
KEL_API void style_menu_free(t_style_menu* m);
KEL_API t_kel_err style_handlemenu(t_object* x, long id, t_symbol** name);
KEL_API void style_merge(t_object* x, t_symbol** name);
KEL_API t_symbol* style_uniquename(t_object* x, t_symbol* name);
KEL_API long style_equal(t_style* a, t_style* b);
KEL_API void style_copy_internal(t_object* asker, t_style* source, t_style* target, long clone);
KEL_API void style_mergetopatcher(t_object* patcher, t_dictionary* d, long* conflict);
KEL_API void style_applydifferences(t_object* patcher, t_object* box, t_symbol* stylename, t_dictionary* d);
KEL_API t_kel_err style_store(t_object* context, t_style* s);
// The name of the factory subfolder whose styles are found by name but never listed.
#define STYLE_HIDDEN_FOLDER "hidden"

// ---- default colours and colours an object holds ----
// The dump of a box's colour attributes (names, then labels), to the file or the console.
KEL_API void jpatcher_dumpboxcolor_cb(t_jbox* b, t_filehandle* file);
KEL_API void object_style_noniherited_jrgba_appendtodictionary(t_object* x, t_symbol* attr, t_symbol* key, t_dictionary* d);
KEL_API void style_defaultcolors_appendtodictionary(t_dictionary* d);
KEL_API void style_defaultcolors_fromdictionary(t_dictionary* d);
KEL_API void style_setdefaultvalue(t_symbol* name, long ac, t_atom* av);

KEL_END_C

#ifdef __cplusplus
namespace kelstyle {
// object_style_readsfromabove for each of n names (bit i for names[i]); the style the
// object names is read once, not once per name.
unsigned readsfromabove_mask(t_object* x, t_symbol* const* names, int n);
// Whether the box is still on the shared blank table: it holds no style attribute, names no
// style and keeps no fill of its own, so what it reads from above is what its class gives.
bool holds_no_style(t_object* x);
} // namespace kelstyle
#endif

#endif
