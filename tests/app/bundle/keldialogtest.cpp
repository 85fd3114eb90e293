// A bundle the on-screen dialog tests load: one box class, "keldialogtest", whose first
// argument says which dialog it opens once its patcher has loaded, and whose second
// names a file where the answer is written (one line), since a windowed run shows its
// console nowhere:
//   alert FILE TEXT B1 [B2 [B3]]   an alert with those buttons: "alert N"
//   text FILE PROMPT INITIAL       the text dialog: "text R TYPED"
//   save FILE PROPOSED             the file layer's save dialog; the file chosen gets
//                                  "written by kel": "saved NAME"
//   open FILE                      the file layer's open dialog for patchers: "opened NAME"
//   password FILE NAME             the dialog bound to "name+password": "password R NAME
//                                  LENGTH", the password's length only, never its text
#include "externals/glue/kel_glue.h"
#include "sched/kel_qelem.h"

#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
short advise_explain(const char* text, const char* explanation, const char* b1, const char* b2, const char* b3);
long jdialog_showtext(const char* prompt, const char* text, long unused, char** out);
long open_dialog(char* name, short* path, uint32_t* type, const uint32_t* types, short numtypes);
long saveasdialog_extended(char* name, short* path, uint32_t* type, const uint32_t* types, short numtypes);
long path_toabsolutesystempath(short path, const char* file, char* out);
}

namespace {

struct t_dialogtest {
    t_object ob;
    t_symbol* mode;
    long ac;
    t_atom av[8];
};
t_class* s_class = nullptr;

const char* arg(t_dialogtest* x, long i) {
    return i < x->ac && atom_gettype(x->av + i) == A_SYM ? atom_getsym(x->av + i)->s_name : nullptr;
}

void answer(t_dialogtest* x, const std::string& line) {
    const char* file = arg(x, 0);
    if (!file) return;
    if (FILE* f = std::fopen(file, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

void* run(t_dialogtest* x, t_symbol*, long, t_atom*) {
    const char* m = x->mode->s_name;
    if (!std::strcmp(m, "alert")) {
        short r = advise_explain(arg(x, 1), "", arg(x, 2), arg(x, 3), arg(x, 4));
        answer(x, "alert " + std::to_string(r));
    } else if (!std::strcmp(m, "text")) {
        char* out = nullptr;
        long r = jdialog_showtext(arg(x, 1), arg(x, 2), 0, &out);
        answer(x, "text " + std::to_string(r) + " " + (out ? out : ""));
        if (out) sysmem_freeptr(out);
    } else if (!std::strcmp(m, "save")) {
        char name[512] = "";
        std::snprintf(name, sizeof name, "%s", arg(x, 1) ? arg(x, 1) : "");
        short path = 0;
        uint32_t type = 0;
        const uint32_t types[] = {('T' << 24) | ('E' << 16) | ('X' << 8) | 'T'};
        if (saveasdialog_extended(name, &path, &type, types, 1) != 0) {
            answer(x, "save cancelled");
            return nullptr;
        }
        char full[2048] = "";
        path_toabsolutesystempath(path, name, full);
        if (FILE* f = std::fopen(full, "w")) {
            std::fputs("written by kel\n", f);
            std::fclose(f);
        }
        answer(x, std::string("saved ") + name);
    } else if (!std::strcmp(m, "open")) {
        char name[512] = "";
        short path = 0;
        uint32_t type = 0;
        const uint32_t types[] = {('J' << 24) | ('S' << 16) | ('O' << 8) | 'N'};
        if (open_dialog(name, &path, &type, types, 1) != 0) answer(x, "open cancelled");
        else answer(x, std::string("opened ") + name);
    } else if (!std::strcmp(m, "password")) {
        typedef long (*t_dialog)(char*, char*);
        auto fn = (t_dialog)(void*)gensym("name+password")->s_thing;
        char name[512] = "", password[512] = "";
        std::snprintf(name, sizeof name, "%s", arg(x, 1) ? arg(x, 1) : "");
        long r = fn ? fn(name, password) : -1;
        answer(x, "password " + std::to_string(r) + " " + name + " " + std::to_string(std::strlen(password)));
    }
    return nullptr;
}

// The dialog opens from the main loop, once loading is over.
void* dialogtest_loadbang(t_dialogtest* x) {
    defer_low(x, (method)run, nullptr, 0, nullptr);
    return nullptr;
}

void* dialogtest_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_dialogtest*>(object_alloc(s_class));
    if (!x) return nullptr;
    x->mode = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : gensym("");
    x->ac = ac > 1 ? (ac - 1 > 8 ? 8 : ac - 1) : 0;
    for (long i = 0; i < x->ac; ++i) x->av[i] = av[i + 1];
    return x;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    if (!common_symbols_init()) return;
    t_class* c = class_new("keldialogtest", (method)dialogtest_new, (method) nullptr, (long)sizeof(t_dialogtest),
                           (method) nullptr, A_GIMME, 0);
    class_addmethod(c, (method)dialogtest_loadbang, "loadbang", 0);
    class_register(gensym("box"), c);
    s_class = c;
}
