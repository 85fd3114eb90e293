// The entries of the class lists ("obc_objectinfo" objects): one class, one category's row,
// shared by the objects-by-category list and the reference list.
#pragma once

#include "data/dictionary.h"
#include "kernel/kel.h"

struct _objectinfo {
    t_object ob;
    t_symbol* name;
    t_symbol* classnamespace;
    t_symbol* kind;   // its "dragrole"
    t_symbol* digest;
    char visible;
    t_symbol* displayname;
    t_dictionary* classinfo;
};
typedef struct _objectinfo t_objectinfo;
// The class of the entries ("obc_objectinfo"), made on first need.
t_class* objectinfo_class();
