// The poplist bundle: a box that shows one item of a list and opens a pop-up menu of all
// of them. Shared by the object, its items, its filling from folders and its drawing.
#pragma once

#include <string>
#include <vector>

#include "graphics/jgraphics.h"
#include "files/kel_path.h"
#include "kernel/kel.h"
#include "patcher/jpatcher.h"

// One menu item: the atoms it was made from and the text the menu shows.
struct t_ubuitem {
    t_object ob;
    t_atom* atoms;
    long count;
    char* text;
    char checked;
    char disabled;
};

enum { POPLIST_MAXTYPES = 64 };

struct t_jpoplist {
    t_jbox box;
    void* textout;
    void* indexout;
    void* dumpout;
    std::vector<t_ubuitem*>* items;
    t_atom_long itemcount;
    t_atom_long current;
    double dragacc;
    long mode;            // 1 Normal, 2 Scrolling, 3 Label, 4 Toggle
    long toggle;
    t_symbol* prefix;
    t_atom_long prefix_mode;
    char autopopulate;
    t_fourcc types[POPLIST_MAXTYPES];
    long typecount;
    short prefixpath;
    t_atom_long depth;
    char pattrmode;
    char menumode;
    char sizecheck;
    char underline;
    char showdotfiles;
    t_symbol* annotation_name;
    t_atom_long checkcode;
    t_jsurface* checkglyph;
    t_atom_long legacyimport;
    t_symbol* collection;
    char allowdrag;
    double fontsize_seen;
    t_symbol* fontname_seen;
    char applycolors;
    char arrow;
    char labelclick;
    t_atom_long truncate;
    t_jrgba textcolor;
    t_jrgba bgfillcolor;
    t_jrgba elementcolor;
    t_jrgba color;
    t_jrgba discolor;     // never set: disabled items reach the menu with four zeros
    std::string* fitkey;  // the text, width, font and form of the last truncation
    std::string* fitted;  // and its result
};

namespace poplist {

struct Syms {
    t_symbol *arial, *filename, *path, *type, *ancient, *append, *arrow, *autosize, *bgfillcolor, *bgcolor, *hashx,
        *collection, *comma, *dash, *empty_item, *items, *labelclick, *menumode, *escdash, *modified, *none, *empty,
        *pattrmode, *populate, *prefix, *prefix_autopopulate, *separator, *setsymbol, *sqlresult, *textjustification,
        *toggle, *import, *poplist, *matchdragrole, *folder, *dropaction_addcustom, *dropaction_addconnectedmessage,
        *elementcolor, *itemcount, *color, *textcolor, *fontname, *fontsize, *attr_modified, *bang, *count, *dump,
        *getname, *patching_rect, *param_object, *parameter_enable, *list, *fontface, *useimagebuffer;
};
extern Syms S;
extern t_class* s_itemclass;   // the item records' class, never registered

// Items and output.
void jpoplist_add(t_jpoplist* x, long ac, t_atom* av);
void jpoplist_clearitems(t_jpoplist* x);
t_ubuitem* item_at(t_jpoplist* x, t_atom_long n);
const char* jpoplist_gettext(const t_ubuitem* it, std::string& out);
void jpoplist_output_item(t_jpoplist* x);
void jpoplist_doint(t_jpoplist* x, t_atom_long n, bool notify);
void jpoplist_dotoggle(t_jpoplist* x, t_symbol* s, long ac, t_atom* av, bool notify);
void items_changed(t_jpoplist* x);
void set_itemcount(t_jpoplist* x, t_atom_long n);
void redraw(t_jpoplist* x);
void items_setup(t_class* c);
t_kel_err items_get(t_jpoplist* x, void* attr, long* ac, t_atom** av);
t_kel_err items_set(t_jpoplist* x, void* attr, long ac, t_atom* av);
t_kel_err enum_getitems(t_jpoplist* x, long* ac, t_atom** av);

// Filling from folders and collections.
void jpoplist_dopopulate(t_jpoplist* x);
void populate_setup(t_class* c);
t_kel_err autopopulate_set(t_jpoplist* x, void* attr, long ac, t_atom* av);
t_kel_err prefix_mode_set(t_jpoplist* x, void* attr, long ac, t_atom* av);
t_kel_err prefix_attr_set(t_jpoplist* x, void* attr, long ac, t_atom* av);
t_kel_err collection_get(t_jpoplist* x, void* attr, long* ac, t_atom** av);
t_kel_err collection_set(t_jpoplist* x, void* attr, long ac, t_atom* av);
t_kel_err types_get(t_jpoplist* x, void* attr, long* ac, t_atom** av);
t_kel_err types_set(t_jpoplist* x, void* attr, long ac, t_atom* av);
t_kel_err depth_set(t_jpoplist* x, void* attr, long ac, t_atom* av);
t_kel_err showdotfiles_set(t_jpoplist* x, void* attr, long ac, t_atom* av);

// Drawing and the mouse.
void draw_setup(t_class* c);
void jpoplist_setcheck_update(t_jpoplist* x, t_atom_long code);
void glyph_destroy(t_jpoplist* x);
// The UTF-8 form of a Unicode scalar value; empty for anything else.
std::string utf8_scalar(t_atom_long code);

} // namespace poplist
