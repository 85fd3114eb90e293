// The data tree: a tree of items in a box shown through the toolkit's tree view. The
// owner supplies plain callbacks for an item's text, colour and style, for whether it has
// children, and for clicks, double clicks, selection and opening.
#pragma once

#include "graphics/jgraphics.h"
#include "kernel/kel.h"

typedef struct _jdatatree t_jdatatree;

typedef struct _jdatatreeitem {
    t_object ob;
    t_symbol* name;
    void* data;       // the owner's
    void* component;  // the item's place in the toolkit's tree (null without the toolkit)
} t_jdatatreeitem;

// Font style flags of the toolkit (1 bold, 2 italic, 4 underlined) and justification
// flags (1 left, 2 right, 4 centred).
typedef long DATATREEITEM_STYLE;
typedef long DATATREEITEM_ALIGN;

typedef void (*t_jdatatree_openclose)(t_jdatatree* tree, t_jdatatreeitem* item, unsigned char open);
typedef void (*t_jdatatree_click)(t_jdatatree* tree, t_jdatatreeitem* item, long x, long y);
typedef void (*t_jdatatree_select)(t_jdatatree* tree, t_jdatatreeitem* item, unsigned char selected);
typedef void (*t_jdatatree_gettext)(t_jdatatree* tree, t_jdatatreeitem* item, char** text, long* length);
typedef void (*t_jdatatree_gettextstyle)(t_jdatatree* tree, t_jdatatreeitem* item, DATATREEITEM_STYLE* style,
                                         DATATREEITEM_ALIGN* align);
typedef void (*t_jdatatree_gettextcolor)(t_jdatatree* tree, t_jdatatreeitem* item, t_jrgba* colour);
typedef void (*t_jdatatree_paint)(t_jdatatree* tree, t_jdatatreeitem* item);
typedef void (*t_jdatatree_hassubitems)(t_jdatatree* tree, t_jdatatreeitem* item, unsigned char* has);

struct _jdatatree {
    t_object ob;
    t_object* owner;
    t_jdatatreeitem* root;  // watched
    void* view;             // the tree's component in its patcher view, or null
    t_jdatatree_openclose openclose;
    t_jdatatree_click click;
    t_jdatatree_click dblclick;
    t_jdatatree_select select;
    t_jdatatree_gettext gettext;
    t_jdatatree_gettextstyle gettextstyle;
    t_jdatatree_gettextcolor gettextcolor;
    t_jdatatree_paint paint;
    t_jdatatree_hassubitems hassubitems;
};

// What the toolkit side provides; without it the tree is a model only.
typedef struct _jdatatree_ui {
    void* (*item_new)(t_jdatatreeitem* item);
    void (*item_add)(void* parent, void* child);
    void (*item_forget)(void* item);  // the item object is gone
    long (*item_count)(void* item);
    void* (*view_new)(t_jdatatree* tree);
    void (*view_free)(void* view);
    void (*view_setroot)(void* view, void* item);
    void (*view_showroot)(void* view, long show);
    void (*view_setcallbacks)(void* view, t_jdatatree* tree);
} t_jdatatree_ui;
KEL_API void jdatatree_setui(const t_jdatatree_ui* ui);

KEL_API t_jdatatree* jdatatree_new(t_object* owner);
KEL_API void jdatatree_free(t_jdatatree* x);
KEL_API void jdatatree_notify(t_jdatatree* x, t_symbol* s, t_symbol* msg, void* sender, void* data);
KEL_API void jdatatree_patchervis(t_jdatatree* x, t_object* patcherview);
KEL_API void jdatatree_patcherinvis(t_jdatatree* x);
KEL_API void jdatatree_setrootitem(t_jdatatree* x, t_jdatatreeitem* item);
KEL_API t_jdatatreeitem* jdatatreeitem_new(t_symbol* name, void* data);
KEL_API void jdatatreeitem_free(t_jdatatreeitem* x);
KEL_API void jdatatreeitem_free_cb(t_jdatatreeitem* x);
// Puts child under parent in the toolkit's tree.
KEL_API void jdatatreeitem_addsubitem(t_jdatatreeitem* parent, t_jdatatreeitem* child);
KEL_API long jdatatreeitem_getnumsubitems(t_jdatatreeitem* x);

// The tree's classes and the demonstration box "jdatatreetest".
KEL_API void jdatatree_initclass(void);
// The demonstration box's tree of the default folder; the root item.
KEL_API t_jdatatreeitem* jdatatreetest_populate(t_object* box);
