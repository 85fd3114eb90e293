// Status, support information, jargon and lookup messages of the global object "kel",
// and the "workspace" class that shows files in the desktop's file manager.
#include "app/kel_supportinfo.h"
#include "sched/kel_systemclip.h"

#include "app/kel_app.h"
#include "data/json.h"
#include "data/kel_crypto.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_util.h"
#include "prefs/kel_prefs.h"
#include "sched/kel_sched.h"
#include "files/kel_folderwalk.h"

#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

extern "C" {
// Neighbours that later layers provide: the hint window, the packages and the class-file
// properties.
__attribute__((weak)) void jclue_writetext(long kind, const char* headline, const char* text);
__attribute__((weak)) t_dictionary* packages_cloneinfo(long shortform);
__attribute__((weak)) t_symbol* classfilename_getproperty(t_symbol* filename, t_symbol* property);
}

namespace {

t_dictionary* g_supportinfo = nullptr;
t_dictionary* g_jargon = nullptr;
t_kel_supportinfo_hooks g_hooks = {nullptr, nullptr};
t_workspace_open_fn g_opener = nullptr;
t_workspace_launch_fn g_launcher = nullptr;
t_class* g_workspace_class = nullptr;

t_symbol* sym(const char* s) { return gensym(s); }

t_object* kel() {
    auto* o = (t_object*)gensym("kel")->s_thing;
    return o && object_valid(o) ? o : nullptr;
}

void put_on_clipboard(const char* text) {
    if (g_hooks.puttext) {
        g_hooks.puttext(text);
    } else {
        systemclip_puttext(text, (long)std::strlen(text));
    }
}

void show_hint(const char* headline, const char* text) {
    if (g_hooks.hint) g_hooks.hint(headline, text);
    else if (jclue_writetext) jclue_writetext(-1, headline, text);   // -1 keeps the user/system colouring
}

// Runs a program with its arguments, no shell; true when it started.
long spawn_opener(const char* folder) {
    char prog[] = "xdg-open";
    std::string arg = folder;
    char* argv[] = {prog, arg.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) != 0) return -1;
    // xdg-open hands over to the file manager and ends; reap it off the main thread's way.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return 0;
}

struct t_workspace {
    t_object ob;
};

void* workspace_new() { return object_alloc(g_workspace_class); }

void* workspace_revealinfinder(t_workspace*, t_atom_long path, t_symbol* name) {
    char folder[MAX_PATH_CHARS];
    if (path_toposix((short)path, folder) != 0 || !*folder) return nullptr;
    (void)name;   // the file manager opens the folder; which file it highlights is its own affair
    (g_opener ? g_opener : spawn_opener)(folder);
    return nullptr;
}

// Runs a program on one file, no shell.
long spawn_launcher(const char* program, const char* file) {
    std::string prog = program, arg = file;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, prog.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return 0;
}

// "open": the file in the given editor, or in the desktop's own program for it.
void* workspace_open(t_workspace*, t_atom_long path, t_symbol* name, t_symbol* editor) {
    char full[MAX_PATH_CHARS];
    if (!name || !*name->s_name || path_toabsolutesystempath((short)path, name->s_name, full) != 0) return nullptr;
    const char* program = editor && *editor->s_name ? editor->s_name : "xdg-open";
    if ((g_launcher ? g_launcher : spawn_launcher)(program, full) != 0) error("%s: could not open %s", program, full);
    return nullptr;
}

void reveal(short path, const char* name) {
    workspace_initclass();
    t_object* w = (t_object*)object_new(sym("nobox"), sym("workspace"));
    if (!w) return;
    t_atom av[2];
    atom_setlong(av, path);
    atom_setsym(av + 1, sym(name));
    object_method_typed(w, sym("revealinfinder"), 2, av, nullptr);
    object_free(w);
}

void report_folder(short path, kelfiles::FolderWalk& walk, int depth) {
    t_folderstate* f = path_openfolder(path);
    if (!f) return;
    t_fourcc type = 0;
    char name[MAX_PATH_CHARS];
    while (path_foldernextfile(f, &type, name, 0)) {
        if (type == KEL_FOURCC_FOLDER) {
            short sub = 0;
            if (walk.enter(path, name, depth + 1) && path_getpath(path, name, &sub) == 0 && sub)
                report_folder(sub, walk, depth + 1);
        } else if (type == KEL_FOURCC_S("iLaX")) {
            t_symbol* v = classfilename_getproperty ? classfilename_getproperty(sym(name), sym("q09factoryexternal")) : nullptr;
            if (v != sym("yes")) post("%s: non-factory external\n", name);
        }
    }
    path_closefolder(f);
}

} // namespace

KEL_API void kel_supportinfo_sethooks(const t_kel_supportinfo_hooks* hooks) {
    g_hooks = hooks ? *hooks : t_kel_supportinfo_hooks{nullptr, nullptr};
}

KEL_API void kel_initsupportinfo(void) {
    if (g_supportinfo) return;
    g_supportinfo = dictionary_new();
    if (g_supportinfo) {
        char version[512];
        sysabout_getversion(version);
        dictionary_appendstring(g_supportinfo, sym("version"), version);
        dictionary_appendstring(g_supportinfo, sym("platform"), "linux");
        dictionary_appendstring(g_supportinfo, sym("arch"), "x64");
        dictionary_appendstring(g_supportinfo, sym("osversion"), sysinfo_getosversionstring());
    }
    sym("#kel:supportinfo")->s_thing = (t_object*)g_supportinfo;
}

KEL_API t_dictionary* kel_supportinfo(void) { return g_supportinfo; }

KEL_API void* kel_copysupportinfotoclipboard(t_object*) {
    t_dictionary* d = g_supportinfo;
    if (!d) return nullptr;
    t_object* k = kel();
    auto attr_long = [&](const char* n) -> t_atom_long { return k ? object_attr_getlong(k, sym(n)) : 0; };
    auto pref_sym = [&](const char* n) -> t_symbol* {
        t_symbol* s = preferences_getsym(n);
        return s ? s : sym("");
    };
    // Float preferences are single-precision values, widened.
    dictionary_appendlong(d, sym("eventinterval"), attr_long("eventinterval"));
    dictionary_appendfloat(d, sym("schedinterval"), (double)preferences_getfloat("setinterval"));
    dictionary_appendstring(d, sym("overdrive"), sched_getoverdrive() ? "on" : "off");
    dictionary_appendlong(d, sym("pollthrottle"), preferences_getlong("setpollthrottle"));
    dictionary_appendlong(d, sym("queuethrottle"), preferences_getlong("setqueuethrottle"));
    dictionary_appendlong(d, sym("sysqelemthrottle"), preferences_getlong("setsysqelemthrottle"));
    dictionary_appendfloat(d, sym("refreshrate"), (double)preferences_getfloat("refreshrate"));
    dictionary_appendfloat(d, sym("schedslop"), (double)preferences_getfloat("setslop"));
    dictionary_appendlong(d, sym("eventprobing"), preferences_getlong("eventprobing"));
    dictionary_appendstring(d, sym("mixerparallel"), attr_long("mixerparallel") ? "on" : "off");
    dictionary_appendlong(d, sym("mixercrossfade"), (signed char)attr_long("mixergbitmode"));
    dictionary_appendfloat(d, sym("mixerlatency"), k ? object_attr_getfloat(k, sym("mixerlatency")) : 0);
    dictionary_appendfloat(d, sym("mixerramptime"), k ? object_attr_getfloat(k, sym("mixerramptime")) : 0);
    dictionary_appendsym(d, sym("videoengine"), pref_sym("videoengine"));
    dictionary_appendsym(d, sym("glengine"), pref_sym("glengine"));
    t_dictionary* packages = packages_cloneinfo ? packages_cloneinfo(1) : nullptr;
    if (!packages) packages = dictionary_new();
    if (packages) dictionary_appenddictionary(d, sym("packages"), (t_object*)packages);

    t_jsonwriter* w = jsonwriter_new();
    if (!w) return nullptr;
    t_handle out = nullptr;
    if (jsonwriter_writedictionary(w, d) == 0 && jsonwriter_getoutput(w, &out) == 0 && out && *out) put_on_clipboard(*out);
    object_free(w);
    return nullptr;
}

KEL_API void* kel_dspstatus(t_object*, t_symbol*, long, t_atom*) {
    auto bound = []() -> t_object* {
        auto* o = (t_object*)gensym("dsp")->s_thing;
        return o && object_valid(o) ? o : nullptr;
    };
    t_object* dsp = bound();
    t_object* made = nullptr;
    if (!dsp) {
        // Making an audio object brings the audio layer up, which binds "dsp".
        if (class_findbyname(sym("box"), sym("cycle~"))) made = (t_object*)newinstance(sym("cycle~"), 0, nullptr);
        dsp = bound();
    }
    if (dsp) object_method_typed(dsp, sym("status"), 0, nullptr, nullptr);
    if (made) object_free(made);
    return nullptr;
}

KEL_API void* kel_sendtonamed(t_object*, t_symbol*, long ac, t_atom* av) {
    if (ac < 2 || atom_gettype(av) != A_SYM || atom_gettype(av + 1) != A_SYM) return nullptr;
    auto* target = (t_object*)atom_getsym(av)->s_thing;
    if (!target || !object_valid(target)) return nullptr;
    typedmess(target, atom_getsym(av + 1), (short)(ac - 2), av + 2);
    return nullptr;
}

KEL_API void* kel_warnolddbfunction(t_object*, t_symbol*, long, t_atom*) { return nullptr; }

KEL_API void* kel_jargon(t_object*, t_symbol*, long ac, t_atom* av) {
    if (ac < 1) return nullptr;
    t_symbol* term = atom_gettype(av) == A_SYM ? atom_getsym(av) : sym("");
    if (term == sym("clear")) {
        show_hint("", "");
        return nullptr;
    }
    const char* text = nullptr;
    if (g_jargon && dictionary_getstring(g_jargon, term, &text) == 0 && text) show_hint(term->s_name, text);
    return nullptr;
}

KEL_API void* kel_definejargon(t_object*, t_symbol*, long ac, t_atom* av) {
    if (ac < 2) return nullptr;
    t_symbol* term = atom_gettype(av) == A_SYM ? atom_getsym(av) : sym("");
    if (term == sym("clear")) return nullptr;
    char* text = nullptr;
    long size = 0;
    if (atom_gettext(ac - 1, av + 1, &size, &text, 2) != 0 || !text) return nullptr;
    if (!g_jargon) g_jargon = dictionary_new();
    if (!g_jargon) error("could not initialize jargon dictionary");
    else dictionary_appendstring(g_jargon, term, text);
    sysmem_freeptr(text);
    return nullptr;
}

KEL_API void* kel_killjargon(t_object*) {
    if (g_jargon) object_free(g_jargon);
    g_jargon = nullptr;
    return nullptr;
}

KEL_API t_kel_err kel_dictionarytosignedtext(t_object*, const char* key, t_dictionary* d, t_handle text) {
    return jcrypto_dictionarytosignedtext(key, d, text);
}

KEL_API t_kel_err kel_signedtexttodictionary(t_object*, const char* key, const char* text, long length, t_dictionary** d) {
    return jcrypto_signedtexttodictionary(key, text, length, d);
}

KEL_API void kel_reportnonfactoryexternals_infolder(short path) {
    kelfiles::FolderWalk walk("support report");
    if (walk.enter(path, 0)) report_folder(path, walk, 0);
}

KEL_API void* kel_reportnonfactoryexternals(t_object*) {
    kel_reportnonfactoryexternals_infolder(path_getsupportpath());
    return nullptr;
}

KEL_API void* kel_reveal_resources(t_object*, t_symbol*, long, t_atom*) {
    char name[MAX_PATH_CHARS] = "";
    short parent = 0;
    short support = path_getsupportpath();
    if (!support || path_getname(support, name, &parent) != 0 || !*name || !parent) return nullptr;
    reveal(parent, name);
    return nullptr;
}

KEL_API void* kel_reveal_file(t_object* x, t_symbol* file) {
    char name[MAX_PATH_CHARS];
    const char* arg = file ? file->s_name : "";
    strncpy_zero(name, arg, sizeof name);
    short path = 0;
    t_fourcc type = 0;
    char full[MAX_PATH_CHARS];
    char filename[MAX_PATH_CHARS];
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0 || path_toabsolutesystempath(path, name, full) != 0 ||
        path_frompathname(full, &path, filename) != 0) {
        object_warn(x, "Could not locate file at path %s", arg);
        return nullptr;
    }
    reveal(path, filename);
    return nullptr;
}

KEL_API void workspace_setopener(t_workspace_open_fn fn) { g_opener = fn; }
KEL_API void workspace_setlauncher(t_workspace_launch_fn fn) { g_launcher = fn; }

KEL_API void workspace_initclass(void) {
    if (g_workspace_class) return;
    t_class* c = class_new("workspace", (method)workspace_new, nullptr, sizeof(t_workspace), nullptr, 0, 0);
    class_addmethod(c, (method)workspace_revealinfinder, "revealinfinder", A_LONG, A_SYM, 0);
    class_addmethod(c, (method)workspace_open, "open", A_LONG, A_SYM, A_SYM, 0);
    class_register(sym("nobox"), c);
    g_workspace_class = c;
}
