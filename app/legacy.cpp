// Legacy patcher functions, the application options of "setoption", the examples
// menu and the hooks that answer a fixed value.
#include "app/kel_app.h"
#include "prefs/kel_prefs_hooks.h"
#include "app/kel_appmsgs.h"

#include "data/hashtab.h"
#include "files/kel_collective.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_legacy.h"
#include "objects/kel_objects.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"
#include "ui/widgets/interface/kel_interface.h"

#include <cstring>

extern "C" {
// Holds the low byte of the "cantclosetoplevelpatchers" value, so 1 is kept as 1 and 256 as 0.
char g_kel_nopclose = 0;
char g_kel_nolbdisable = 0;
// The console window's show request, once the console window exists.
__attribute__((weak)) void kelwindow_show(void);
}

namespace {
// Symbols are interned: equal text gives the same pointer, which is why keys and class names here
// are compared with == instead of strcmp.
t_symbol* sym(const char* s) { return gensym(s); }
// A null object belongs to no class, so callers may pass an unchecked result.
bool is_class(t_object* o, const char* name) { return o && object_classname(o) == sym(name); }
} // namespace

// ================= "setoption" =================
void* menu_setoption(t_object* kel, t_symbol*, long ac, t_atom* av) {
    // Both a key and a value are needed; fewer arguments set nothing.
    if (ac < 2 || atom_gettype(av) != A_SYM) return nullptr;
    t_symbol* key = atom_getsym(av);
    t_atom_long v = atom_getlong(av + 1);
    if (key == sym("cantclosetoplevelpatchers")) {
        g_kel_nopclose = (char)(v & 0xff);
    } else if (key == sym("usesearchpath")) {
        // Only a nonzero value acts; zero leaves the search path as it is and removes nothing.
        if (v) path_addpath(path_getapppath(), 1, 0);
    } else if (key == sym("noloadbangdisable")) {
        noloadbangdisable_set((long)v);
    } else if (key == sym("searchformissingfiles")) {
        // The sense is inverted: searching on (1) passes 0 as the exclusive flag, searching off
        // (0) passes 1.
        locatefile_setcollectiveexclusive(v == 0);
    } else if (key == sym("overdrive")) {
        if (object_attr_get(kel, sym("overdrive"))) object_attr_setchar(kel, sym("overdrive"), (char)v);
    } else if (key == sym("kelwindowvisible")) {
        if (object_attr_get(kel, sym("kelatstartup"))) {
            object_attr_setchar(kel, sym("kelatstartup"), (char)v);
            // The attribute is read back after the set, so the value the object kept decides, not
            // the one sent. Zero hides nothing; it only skips the show request. The function is
            // weak, hence the test of its address.
            if (object_attr_getlong(kel, sym("kelatstartup")) && kelwindow_show) kelwindow_show();
        }
    }
    return nullptr;
}

// The copy kept here and the value handed to the load-bang code are the same narrowed byte, so
// this setter must stay the one place that changes either.
KEL_API void noloadbangdisable_set(long v) {
    g_kel_nolbdisable = (char)(v & 0xff);
    loadbang_set_noloadbangdisable(g_kel_nolbdisable);
}
// Plain char is signed on some processors and unsigned on others; the cast makes a stored 255 read
// as -1 on both.
KEL_API long noloadbangdisable_get(void) { return (signed char)g_kel_nolbdisable; }

// ================= legacy patcher functions =================
t_object* vpatcher_new(t_object*, t_atom_long left, t_atom_long top, t_atom_long right, t_atom_long bottom) {
    // A patcher left waiting in the symbol's s_thing is handed out instead of a new one, and the
    // four coordinates are then ignored. Clearing s_thing makes the handover happen once: the next
    // call builds its own patcher.
    t_symbol* pending = sym("#PO");
    if (t_object* p = (t_object*)pending->s_thing) {
        pending->s_thing = nullptr;
        return p;
    }
    t_atom av[6];
    atom_setfloat(av, (float)left);
    atom_setfloat(av + 1, (float)top);
    // Corners become a size here: left 100 and right 500 give a width of 400.
    atom_setfloat(av + 2, (float)(right - left));
    atom_setfloat(av + 3, (float)(bottom - top));
    atom_setlong(av + 4, 1);
    atom_setlong(av + 5, 0);
    return (t_object*)object_new_typed(sym("nobox"), sym("jpatcher"), 6, av);
}
void vpatcher_install(void) {
    // The class must exist before a method can be added. It is fetched again after the
    // initialisation, and if there is still none, nothing is installed.
    if (!qnew_getclass()) legacy_init();
    if (t_class* c = qnew_getclass())
        class_addmethod(c, (method)vpatcher_new, "vpatcher", A_LONG, A_LONG, A_LONG, A_LONG, 0);
}

KEL_API long ispatcher(t_object* x) { return is_class(x, "jpatcher"); }
KEL_API long isnewex(t_object* x) { return is_class(x, "newobj"); }
KEL_API long isbpatcher(t_object* x) { return is_class(x, "bpatcher"); }

// Answers -1 for yes and 0 for no, by sending the box "understands" with the selector as its
// argument. Another class of box, a null box or a failed call all give 0.
KEL_API long newex_knows(t_object* box, t_symbol* selector) {
    if (!isnewex(box)) return 0;
    t_atom a, rv;
    atom_setsym(&a, selector);
    // Preset so that a method which succeeds without writing an answer counts as no.
    atom_setlong(&rv, 0);
    if (object_method_typed(box, sym("understands"), 1, &a, &rv) != 0) return 0;
    return atom_getlong(&rv) ? -1 : 0;
}

// ================= examples menu =================
namespace {
short s_examplesfolder = 0;
// Kept apart from the folder number, since 0 there also means that none was found; without this
// flag a failed look-up would be repeated at each enumeration.
bool s_examples_looked = false;
// Belongs to the latest enumeration and is null before the first; both ways of opening an example
// look their file up in it.
t_hashtab* s_examples = nullptr;

long file_filter(t_fourcc type, const char* name, short) { return examples_filter(type, gensym(name), 0); }
long folder_filter(const char* name, short) { return examples_filter(0, gensym(name), 1); }
} // namespace

// Nonzero means leave the entry out. For files, "a.kelpat" gives 0 and "a.txt" gives 1; for
// folders, "lib" gives 1 and other names not starting with a dot give 0. A null name is treated as
// empty.
KEL_API long examples_filter(t_fourcc, t_symbol* name, long isfolder) {
    const char* n = name ? name->s_name : "";
    if (n[0] == '.') return 1;
    if (isfolder) return strcmp(n, "lib") == 0;
    return !(strstr(n, ".kelpat") || strstr(n, ".kelhelp") || strstr(n, ".bkld"));
}
// The owner is the menu command that enumerates the examples (its items send "example").
KEL_API void examples_enumerate(t_object* menu, t_object* owner) {
    if (!s_examples_looked) {
        s_examplesfolder = path_examplesfolder();
        s_examples_looked = true;
    }
    if (s_examplesfolder == 0) return;
    // A fresh table replaces the old one, so item numbers from an earlier menu are not mixed with
    // the new ones.
    if (s_examples) object_free(s_examples);
    s_examples = hashtab_new(0);
    jmenu_enumerate_path_ext((t_jmenu*)menu, (t_jcommand*)owner, s_examplesfolder, 3, file_filter, folder_filter, 1, s_examples, 0,
                             nullptr);
}
KEL_API void examples_openfile(const char* name, short path) {
    t_object* o = onecopy_fileload(name, path);
    if (!ispatcher(o)) return;
    if (t_object* view = jpatcher_get_firstview((t_jpatcher*)o)) object_attr_setlong(view, sym("listwindow"), 0);
}
KEL_API void examples_fromcmd(t_atom_long item) {
    if (!s_examples) return;
    t_fourcc type = 0;
    t_symbol* name = nullptr;
    short path = 0;
    // Zero from the look-up means found; an unknown item opens nothing.
    if (jmenu_enumerate_getfile(s_examples, item, &type, &name, &path, nullptr) == 0 && name)
        examples_openfile(name->s_name, path);
}
KEL_API void examples_fromname(t_symbol* name) {
    if (!s_examples || !name) return;
    t_fourcc type = 0;
    short path = 0;
    if (jmenu_enumerate_getfilebyname(s_examples, name, &type, &path, nullptr) == 0) examples_openfile(name->s_name, path);
}

// ================= hooks with a fixed answer =================
KEL_API void kel_defaultgen(void) {}
KEL_API void* kelupdatechecker_new(t_object*) { return nullptr; }
KEL_API void kelupdatechecker_startcheck(void) {}
KEL_API void sparkle_checkforupdates(void) {}
KEL_API long kel_cef_isavailable(void) { return 0; }
KEL_API long kel_cef_shutdown(void) { return 0; }
// Writes nothing, so the buffer keeps what the caller put there.
KEL_API void cweb_getproxyurlfromfile(char*, long) {}

// The proxy preference reads the address from its file.
static const bool g_prefs_hook_set = [] {
    // The initialiser runs for this assignment during static initialisation; the bool only gives
    // it a place to run.
    prefs_hooks()->proxy_url = cweb_getproxyurlfromfile;
    return true;
}();
