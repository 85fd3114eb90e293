// "opened": reports the files the application was asked to open and did not open
// itself, optionally loading a patcher file for them.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "files/kel_path.h"
#include "kernel/kel.h"
#include "kernel/kel_legacy.h"
#include "patcher/kel_fileload.h"
#include "objects/kel_utility.h"
#include "sched/kel_qelem.h"

namespace {

// Keeps the live boxes in a linked list and hands an opened file to those that want its type.
// opened_new parses the wanted type code and an optional patcher name, then links the box in.
// opened_load gathers the matching boxes, stores the file's path, name and type in them, loads
// their patcher and sets their qelem. The qelem runs opened_bang, which sends the three stored
// symbols; a bang from the patch sends them again. s_list_lock guards the links of the list, not
// the other fields.
struct t_opened {
    t_object ob;
    t_qelem* qelem;
    t_symbol* path;
    t_symbol* file;
    t_symbol* type;
    void* out_path;
    void* out_file;
    void* out_type;
    t_fourcc match;
    t_symbol* patcher;   // empty: none
    t_opened* next;
};

t_class* s_opened_class = nullptr;
void c_opened();
t_opened* s_list = nullptr;
std::mutex s_list_lock;
t_object* (*s_fileload)(const char* name, short vol) = fileload;

const t_fourcc kAnyType = KEL_FOURCC('-', '-', '-', '-');

// Sends from the rightmost outlet to the leftmost, so a receiver of the path already has the name
// and type. Before a first file all three are the empty symbol.
void opened_bang(t_opened* x) {
    static t_symbol* const sym = gensym("symbol");
    t_atom a;
    atom_setsym(&a, x->type);
    outlet_anything(x->out_type, sym, 1, &a);
    atom_setsym(&a, x->file);
    outlet_anything(x->out_file, sym, 1, &a);
    atom_setsym(&a, x->path);
    outlet_anything(x->out_path, sym, 1, &a);
}

void opened_assist(t_opened*, void*, long io, long index, char* s) {
    static const char* const outs[] = {" Pathname", " Filename", " Four-character Type Code"};
    if (io == 1) snprintf(s, 256, " bang Reports Opened Filename and Type");
    else snprintf(s, 256, "%s", outs[index >= 0 && index < 3 ? index : 0]);
}

void opened_free(t_opened* x) {
    {
        // Walks the links themselves, so the head and a middle entry are unlinked by the same
        // assignment.
        std::lock_guard<std::mutex> g(s_list_lock);
        for (t_opened** p = &s_list; *p; p = &(*p)->next)
            if (*p == x) {
                *p = x->next;
                break;
            }
    }
    if (x->qelem) qelem_free(x->qelem);
}

// Takes the highest byte first, so 0x54455854 gives TEXT; a zero byte ends the name early.
t_symbol* fourcc_symbol(t_fourcc t) {
    char s[5] = {(char)(t >> 24), (char)(t >> 16), (char)(t >> 8), (char)t, 0};
    return gensym(s);
}

} // namespace

void* opened_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_opened*>(box_obj_new(&s_opened_class, (method)c_opened));
    if (!x) return nullptr;
    x->out_type = outlet_new(x, nullptr);
    x->out_file = outlet_new(x, nullptr);
    x->out_path = outlet_new(x, nullptr);
    x->qelem = qelem_new(x, (method)opened_bang);
    x->path = x->file = x->type = gensym("");
    const char* code = ac > 0 && av[0].a_type == A_SYM && av[0].a_w.w_sym ? av[0].a_w.w_sym->s_name : "";
    if (!*code) {
        x->match = kAnyType;
    } else {
        // Short codes are padded with spaces and long ones cut: abc becomes 'abc ' and abcde
        // becomes 'abcd'.
        char c[4] = {' ', ' ', ' ', ' '};
        for (int i = 0; i < 4 && code[i]; ++i) c[i] = code[i];
        x->match = KEL_FOURCC(c[0], c[1], c[2], c[3]);
    }
    x->patcher = ac > 1 && av[1].a_type == A_SYM && av[1].a_w.w_sym ? av[1].a_w.w_sym : gensym("");
    // Linked in last, so opened_load finds the box only once its fields are set.
    std::lock_guard<std::mutex> g(s_list_lock);
    x->next = s_list;
    s_list = x;
    return x;
}

long opened_load(const char* name, short path, t_fourcc type) {
    std::vector<t_opened*> matched;
    {
        // The lock covers only the search: loading a patcher below may create another such box,
        // and opened_new takes this same non-recursive lock.
        std::lock_guard<std::mutex> g(s_list_lock);
        for (t_opened* x = s_list; x; x = x->next)
            if (x->match == type || x->match == kAnyType) matched.push_back(x);
    }
    for (t_opened* x : matched) {
        char full[MAX_PATH_CHARS];
        full[0] = 0;
        if (path_topathname(path, name, full) != 0) full[0] = 0;
        x->file = gensym(name ? name : "");
        x->path = gensym(full);
        x->type = fourcc_symbol(type);
        if (x->patcher->s_name[0]) {
            char file[MAX_PATH_CHARS];
            strncpy_zero(file, x->patcher->s_name, sizeof file);
            const t_fourcc types[2] = {KEL_FOURCC('k', 'e', 'l', 'b'), KEL_FOURCC('T', 'E', 'X', 'T')};
            short vol = 0;
            t_fourcc outtype = 0;
            if (locatefile_extended(file, &vol, &outtype, types, 2) != 0) {
                object_error(&x->ob, "can't open %s", x->patcher->s_name);
            } else if (s_fileload) {
                t_object* p = s_fileload(file, vol);
                if (p && object_valid(p)) object_method(p, gensym("front"));
            }
        }
        qelem_set(x->qelem);
    }
    return matched.empty() ? 0 : 1;
}

// A null function turns loading off; the patcher is still looked up and the report still goes out.
void opened_setfileload(t_object* (*fn)(const char* name, short vol)) { s_fileload = fn; }

namespace {

// The class, made on first use through the legacy set-up.
void c_opened() {
    c_new(gensym("opened"), (method)opened_free, (long)sizeof(t_opened), 0, 0);
    c_addmess((method)opened_bang, gensym("bang"), 0);
    c_addmess((method)opened_assist, gensym("assist"), A_CANT, 0);
}

} // namespace

void opened_initclass(void) {
    classfactory_addmess((method)opened_new, "opened", A_GIMME, 0);
}
