// Inside the inspector: the inspector box's record, an attribute value owned while it is looked at,
// and atom-list equality as the kernel judges atoms.
#pragma once

#include "kernel/kel.h"
#include "ui/inspector/kel_inspector.h"

#include <map>
#include <string>

// The inspector box: the table view's client over its inspectees.
typedef struct _jinspector_category {
    struct _jdv_section* section;   // null until a view makes it
    char marked;                    // a row of the category passes the current filters
    long itemnumber;                // its number in the last All pop-up, from 1
} t_jinspector_category;

typedef std::map<t_symbol*, t_attreditor*> t_jinspector_editors;
typedef std::map<t_symbol*, t_jinspector_category> t_jinspector_categories;

struct _jinspector {
    t_jbox box;
    struct _jdataview* dv;
    t_objectlist* inspectees;
    t_objectlist* objlist;       // the boxes' own objects, when their attributes are listed too
    t_jinspector_editors* editors;
    double name_width, name_minwidth, name_maxwidth;
    double attrname_width, attrname_minwidth, attrname_maxwidth;
    double value_width, value_minwidth, value_maxwidth;
    double rowheight;
    char autosize, boxtarget, attrvisible, cluelookupattr, showsaveable;
    t_atom_long nextinstance;
    t_symbol* clueclass;
    char objtype, modal;
    long top_inset, bottom_inset;
    char savelasttab;
    char changeopen;
    t_object* controller;
    t_object* listener;          // told "inspectorchange" after each value set
    t_symbol* selectedcategory;
    t_jinspector_categories* categories;
    t_symbol* textfilter;
    uint64_t allmenutime;
    double brgba[4], frgba[4];
    long view;                   // the view last shown, -1 before the first
};

namespace kelinsp {

// A value read with object_attr_getvalueof (or an attribute-attribute), freed with it.
struct Value {
    long ac = 0;
    t_atom* av = nullptr;
    bool ok = false;
    Value() = default;
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value() {
        if (av) sysmem_freeptr(av);
    }
};

// A category's name as sections and the All pop-up show it: an SVG category without ".svg".
inline std::string category_title(t_symbol* category) {
    std::string name = category ? category->s_name : "";
    if (name.find(".svg") != std::string::npos && name.size() >= 4) name.resize(name.size() - 4);
    return name;
}

// Same count and every atom equal.
inline bool same_atoms(long ac, const t_atom* av, long bc, const t_atom* bv) {
    if (ac != bc) return false;
    for (long i = 0; i < ac; ++i)
        if (!atom_equal(av + i, bv + i)) return false;
    return true;
}

} // namespace kelinsp
