// A scripted table view client for the cell tests: values by column and row, every write
// and change bracket logged, and answers for the cell kinds, menus, units and files.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <algorithm>
#include <cstdio>

#include "kernel/kel.h"

namespace cellstest {

// Makes a row reference out of a number. It is never dereferenced; key() turns it back into the
// number, so row R(1) of "check" becomes "check/1".
inline void* R(long i) { return (void*)(intptr_t)i; }

// Values by column and row; every write and change bracket is logged.
struct CellClient {
    // The object header stays first, because the client is passed around as a t_object* and cast
    // back.
    t_object ob;
    // The containers belong to the test and are only borrowed here: the block comes from
    // object_alloc(), which runs no C++ constructor for its members.
    std::map<std::string, std::vector<t_atom>>* values;
    std::vector<std::string>* log;
    std::map<std::string, std::pair<long, long>>* kinds;  // column: kind, flags
    std::vector<t_atom>* menu;
    // Index of the ticked entry in menu, or -1 for no tick.
    long menuTick;
    bool ownArray;  // answer the menu in an array of its own
    std::vector<t_atom>* units;
    long editable;
    t_symbol* filter;
    std::vector<long>* fileTypes;
    long clamp;  // the highest value the client keeps
};

inline std::string key(t_symbol* col, void* row) { return std::string(col->s_name) + "/" + std::to_string((long)(intptr_t)row); }

// Joins the atoms with spaces for the log. Floats are cut to five characters, so 0.125 prints as
// "0.125" and 0.0625 as "0.062".
inline std::string text_of(long ac, const t_atom* av) {
    std::string s;
    for (long i = 0; i < ac; ++i) {
        if (i) s += " ";
        if (av[i].a_type == A_SYM) s += atom_getsym(av + i)->s_name;
        else if (av[i].a_type == A_LONG) s += std::to_string(atom_getlong(av + i));
        else s += std::to_string(atom_getfloat(av + i)).substr(0, 5);
    }
    return s;
}

// On entry *ac is the room in av, on return the number of atoms written. A cell without a value
// answers 0.
inline void* cc_getvalue(CellClient* x, t_symbol* col, void* row, long* ac, t_atom* av) {
    auto it = x->values->find(key(col, row));
    if (it == x->values->end()) {
        *ac = 0;
        return nullptr;
    }
    const long n = std::min(*ac, (long)it->second.size());
    for (long i = 0; i < n; ++i) av[i] = it->second[(size_t)i];
    *ac = n;
    return nullptr;
}
inline void* cc_value(CellClient* x, t_symbol* col, void* row, long ac, t_atom* av) {
    // Logged before the clamp, so the log shows what the cell asked for and values what the client
    // kept: with a clamp of 15, a write of 16 logs 16 and stores 15.
    x->log->push_back("value " + key(col, row) + " " + text_of(ac, av));
    std::vector<t_atom> v(av, av + ac);
    // Only a single integer is clamped; lists, floats and symbols are stored as they come.
    if (ac == 1 && av[0].a_type == A_LONG && atom_getlong(av) > x->clamp) atom_setlong(&v[0], x->clamp);
    (*x->values)[key(col, row)] = v;
    return nullptr;
}
inline void* cc_text(CellClient* x, t_symbol* col, void* row, char* buf, long n) {
    auto it = x->values->find(key(col, row));
    // snprintf cuts the text to the caller's buffer and always ends it; a missing value gives an
    // empty string.
    std::snprintf(buf, (size_t)n, "%s", it == x->values->end() ? "" : text_of((long)it->second.size(), it->second.data()).c_str());
    return nullptr;
}
// Answers with a newly allocated array and keeps no pointer to it, so it is the caller's from here
// on.
inline void* cc_units(CellClient* x, t_symbol*, void*, long* ac, t_atom** av) {
    *ac = (long)x->units->size();
    *av = (t_atom*)sysmem_newptr(*ac * (long)sizeof(t_atom));
    for (long i = 0; i < *ac; ++i) (*av)[i] = (*x->units)[(size_t)i];
    return nullptr;
}
inline void* cc_editable(CellClient* x, t_symbol*, void*) { return (void*)(intptr_t)x->editable; }
inline void* cc_filter(CellClient* x, t_symbol*, void*) { return x->filter; }
// Hands over a new array as well and says so through *alloc. The extra byte keeps the request
// above zero when there are no types.
inline void* cc_filetypes(CellClient* x, t_symbol*, void*, long* count, long** types, char* alloc) {
    *count = (long)x->fileTypes->size();
    *types = (long*)sysmem_newptr(*count * (long)sizeof(long) + 1);
    for (long i = 0; i < *count; ++i) (*types)[i] = (*x->fileTypes)[(size_t)i];
    *alloc = 1;
    return nullptr;
}
// The comma expression logs first and then yields the null return value.
inline void* cc_begin(CellClient* x, t_symbol* col, void* row) { return x->log->push_back("begin " + key(col, row)), nullptr; }
inline void* cc_end(CellClient* x, t_symbol* col, void* row) { return x->log->push_back("end " + key(col, row)), nullptr; }
inline void* cc_comp(CellClient* x, t_symbol* col, void*, long* kind, long* flags, void**) {
    // A column that is not listed reports kind 0 and no flags.
    auto it = x->kinds->find(col->s_name);
    *kind = it == x->kinds->end() ? 0 : it->second.first;
    *flags = it == x->kinds->end() ? 0 : it->second.second;
    return nullptr;
}
inline void* cc_menu(CellClient* x, t_symbol*, void*, long* ac, t_atom** av, char**, long* current) {
    const long n = (long)x->menu->size();
    // With ownArray the client replaces the caller's array by one of its own, which is how a menu
    // can be longer than the room offered.
    if (x->ownArray) {
        *av = (t_atom*)sysmem_newptr(n * (long)sizeof(t_atom));
    } else if (n > *ac) {
        return nullptr;  // a well-behaved client never overruns the room it is given
    }
    for (long i = 0; i < n; ++i) (*av)[i] = (*x->menu)[(size_t)i];
    *ac = n;
    *current = x->menuTick;
    return nullptr;
}

inline void* cc_clue(CellClient*, t_symbol*, void* row, char** headline, char** text, char*, char*) {
    const std::string clue = "clue for row " + std::to_string((long)(intptr_t)row);
    *headline = (char*)sysmem_newptr(8);
    std::snprintf(*headline, 8, "%s", "cell");
    *text = (char*)sysmem_newptr((long)clue.size() + 1);
    std::snprintf(*text, clue.size() + 1, "%s", clue.c_str());
    return nullptr;
}

inline t_class* cell_client_class() {
    // Built on the first call and kept in a function-local static, so the class is registered once
    // however many tests ask for it.
    static t_class* c = [] {
        // No constructor or destructor is given: the caller fills in every field after
        // object_alloc().
        t_class* k = class_new("dvcells_test_client", nullptr, nullptr, (long)sizeof(CellClient), nullptr, 0);
        // The step through void (*)(void) is the form in which GCC takes a cast between unlike
        // function types without a warning. The message names here must match the ones the view or
        // its columns send.
        class_addmethod(k, (method)(void (*)(void))cc_getvalue, "getcellvalue", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))cc_value, "value", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))cc_begin, "begin", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))cc_end, "end", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))cc_comp, "comp", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))cc_menu, "getcellmenu", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))cc_text, "getcelltext", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))cc_clue, "clue", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))cc_units, "getcellunitsyms", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))cc_editable, "getcelleditable", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))cc_filter, "getcellfilterval", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))cc_filetypes, "getcellfiletypes", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

inline t_atom sym_atom(const char* s) {
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}
inline t_atom long_atom(long v) {
    t_atom a;
    atom_setlong(&a, v);
    return a;
}
inline t_atom float_atom(double v) {
    t_atom a;
    atom_setfloat(&a, v);
    return a;
}

} // namespace cellstest
