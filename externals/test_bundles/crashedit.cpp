// The bundle of the crash-recovery run: "kptest_crashedit DIR" edits its patcher through
// the patcher's controller a moment after it is made, writes the patcher as it then is
// to DIR/before.json and leaves a mark, and keeps the application busy until it is
// killed. Made again in a later run (the mark is there), it writes the patcher as it
// finds it to DIR/recovered.json and lets the run end. "kptest_crashedit DIR never" sets
// the "crashrecovery" preference to "Never" as it is made.
#include "patcher/kel_controller.h"
#include "prefs/kel_prefs.h"
#include "sched/kel_sched.h"

#include <cstdio>
#include <string>

namespace {

struct t_crashedit {
    t_object ob;
    t_jpatcher* patcher;
    t_symbol* dir;
    t_clock* clock;
    long edited;   // this run made the edits
    long never;    // crash recovery is switched off first
};

t_class* s_class = nullptr;

bool exists(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

void write(const std::string& path, const std::string& text) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

std::string text_of(t_jpatcher* p) {
    t_dictionary* d = dictionary_new();
    jpatcher_appendtodictionary(p, d);
    t_handle h = nullptr;
    std::string s;
    if (dictionary_serializeblob(d, &h) == 0 && h) {
        s = *h;
        sysmem_freehandle(h);
    }
    object_free(d);
    return s;
}

t_jbox* box(t_jpatcher* p, const char* id) { return jpatcher_getboxfromid(p, gensym(id)); }

void edit(t_jpatcher* p) {
    t_object* c = jpatcher_get_controller(p);
    t_atom a;
    atom_setobj(&a, box(p, "obj-1"));
    jpatchercontroller_moveboxes(c, 1, &a, nullptr, 40, 30);
    jpatchercontroller_entertext(c, box(p, "obj-2"), "+ 20");
    t_dictionary* d = dictionary_fromjson(R"({"kelclass":"newobj","text":"print added","patching_rect":[300,200,80,22]})");
    t_jbox* made = jpatchercontroller_createobject(c, d, 0);
    object_free(d);
    if (made) jpatchercontroller_connectobjects(c, box(p, "obj-2"), 0, made, 0, nullptr);
    atom_setobj(&a, box(p, "obj-3"));
    jpatchercontroller_removeobjects(c, 1, &a);
    // Undone and redone: the log holds the steps, not the way there.
    jpatchercontroller_undo(c);
    jpatchercontroller_redo(c);
}

void tick(t_crashedit* x) {
    std::string dir = x->dir->s_name;
    if (!x->edited && exists(dir + "/edited")) {
        write(dir + "/recovered.json", text_of(x->patcher));
        return;   // nothing more is pending: the run ends
    }
    clock_fdelay(x->clock, 200);   // busy until killed
    if (!x->edited) {
        edit(x->patcher);
        write(dir + "/before.json", text_of(x->patcher));
        write(dir + "/edited", "1");
        x->edited = 1;
    }
}

void* crashedit_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_crashedit*>(object_alloc(s_class));
    if (!x) return nullptr;
    x->patcher = (t_jpatcher*)gensym("#P")->s_thing;
    x->dir = ac > 0 ? atom_getsym(av) : gensym("/tmp");
    x->edited = 0;
    x->never = ac > 1 && atom_getsym(av + 1) == gensym("never");
    if (x->never) preferences_setsym("crashrecovery", gensym("Never"));
    x->clock = clock_new(x, (method)tick);
    clock_fdelay(x->clock, 300);
    return x;
}

void crashedit_free(t_crashedit* x) { clock_free(x->clock); }

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    t_class* c = class_new("kptest_crashedit", (method)crashedit_new, (method)crashedit_free,
                           (long)sizeof(t_crashedit), (method)nullptr, A_GIMME, 0);
    class_register(gensym("box"), c);
    s_class = c;
}
