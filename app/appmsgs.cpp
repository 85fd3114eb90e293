// The global object's browser, reference, refresh, file, option, theme and
// diagnostic messages.
#include "app/kel_app.h"
#include "app/kel_appmsgs.h"
#include "console/kel_wiretap.h"

#include "data/atomarray.h"
#include "data/dictionary.h"
#include "data/hashtab.h"
#include "data/kel_fontinfo.h"
#include "graphics/jgraphics.h"
#include "files/kel_collective.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_loader.h"
#include "kernel/kel_post.h"
#include "kernel/kel_util.h"
#include "objects/kel_objects.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "sched/kel_systhread.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"
#include "files/kel_folderwalk.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Carries out messages sent to the global kel object. Getters hand their answer back by sending
// "int" or "float" to whatever object is bound to the symbol the caller names. Opening a browser
// page, a reference page or a file is split in two: an outer function packs the arguments and
// defers, and its "do" partner does the work. A plainly opened file stays bound to its name
// through s_thing, while one opened to the front is moved into s_fronttable, which kel_notify
// empties again as those objects are freed and kel_tinge searches. The functions at the end accept
// their messages and do nothing.
extern char** environ;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }
// Sends one atom, or no arguments when a is null, to the object bound to r. A null symbol, an
// unbound one or one bound to an object that is no longer valid drops the answer silently, so a
// caller never learns that nobody received it.
void reply(t_symbol* r, const char* selector, t_atom* a) {
    if (!r || !r->s_thing || !object_valid(r->s_thing)) return;
    typedmess((t_object*)r->s_thing, sym(selector), a ? 1 : 0, a);
}
void reply_int(t_symbol* r, t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    reply(r, "int", &a);
}
void reply_float(t_symbol* r, double v) {
    t_atom a;
    atom_setfloat(&a, v);
    reply(r, "float", &a);
}

// ---- browser ----
// A URL runs no program but the launcher, as its one argument; it may only name a
// web page or a mail address and hold no character that URLs do not allow.
bool url_acceptable(const char* url) {
    static const char* const schemes[] = {"http://", "https://", "mailto:"};
    bool scheme = false;
    for (const char* s : schemes)
        if (strncasecmp(url, s, strlen(s)) == 0) scheme = true;
    if (!scheme) return false;
    for (const unsigned char* p = (const unsigned char*)url; *p; ++p)
        if (*p <= ' ' || *p >= 0x7f || strchr("\"'`<>\\{}|^", *p)) return false;
    return true;
}

// Returns 0 on success, the spawn error number if the program could not be started, its exit code
// if it ended with one, and -1 if a signal ended it. The URL goes into argv directly, so no shell
// ever parses it.
long spawn_xdgopen(const char* url) {
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(url), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns its error number instead of setting errno, which is why rc itself is
    // handed back.
    int rc = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    if (rc != 0) return rc;
    int status = 0;
    // Waiting collects the child so that it does not stay behind as a zombie. A signal arriving
    // meanwhile breaks off waitpid with EINTR, and the loop then waits again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
// Null selects xdg-open. kel_setbrowserlauncher can change this at any time, so it is atomic.
std::atomic<t_kel_urllauncher> s_launcher{nullptr};

// The launcher can take its time: it runs beside the main thread and reports from there.
void launch_async(std::string url) {
    // Loaded once, so the pointer that is tested is also the one that is called, even if another
    // thread replaces the launcher in between.
    t_kel_urllauncher fn = s_launcher.load();
    if (fn) {   // a replaced launcher answers at once
        long err = fn(url.c_str());
        if (err) error("Kel could not launch URL. err = %ld", err);
        return;
    }
    // The thread is detached and outlives this call, so the lambda captures its own copy of the
    // string; a reference would dangle.
    std::thread([url] {
        long err = spawn_xdgopen(url.c_str());
        if (err) error("Kel could not launch URL. err = %ld", err);
    }).detach();
}

// ---- refresh and default patcher size ----
std::atomic<char> s_refreshenable{1};
// The last rate set and the period computed from it. kel_getrefreshrate compares the period to
// tell whether the rate still applies.
std::atomic<double> s_lastrate{0}, s_lastperiod{0};
std::atomic<short> s_defaultwidth{600}, s_defaultheight{400};

// ---- file commands ----
t_hashtab* s_fronttable = nullptr;

// Gives the live object behind a name, or null when the name is null, unbound or bound to
// something no longer valid. kel_closefile, kel_exportimage and kel_openfilefront all look up
// through it.
t_object* bound(t_symbol* name) {
    t_object* o = name ? (t_object*)name->s_thing : nullptr;
    return o && object_valid(o) ? o : nullptr;
}
// gensym gives one symbol per spelling, so comparing pointers compares the class names. A null
// object is simply not of the class.
bool is_class(t_object* o, const char* name) { return o && object_valid(o) && object_classname(o) == sym(name); }

// ---- options ----
t_symbol* s_pbs = nullptr;

// A theme is named by a file of the themes folder: no folder part, nothing that leaves it.
bool theme_name_acceptable(const char* name) {
    // The whole name is compared with "." and "..", so a name such as "a..b" is still accepted.
    // Without a slash, those two are the names that would lead out of the folder or stand for the
    // folder itself.
    return name[0] && !strchr(name, '/') && strcmp(name, "..") != 0 && strcmp(name, ".") != 0;
}
// A missing argument, one that is not a symbol and an empty symbol all fall back to the default
// theme.
const char* theme_name(long ac, t_atom* av) {
    if (ac > 0 && atom_gettype(av) == A_SYM && atom_getsym(av) != sym("")) return atom_getsym(av)->s_name;
    return "default.keltheme";
}
// Finds "themes" inside the "interfaces" folder and returns 0 if either step fails. The callers
// pass that 0 on without testing it.
short themes_folder() {
    short interfaces = 0, themes = 0;
    if (path_sysnameinpath("interfaces", &interfaces) != 0 || !interfaces) return 0;
    if (path_getpath(interfaces, "themes", &themes) != 0) return 0;
    return themes;
}
// Every top-level window gets "refresh", last to first, as the "refresh" message does.
void* refresh_windows(t_object*, t_symbol*, long, t_atom*) {
    if (kel_shell_hooks()->refreshall) kel_shell_hooks()->refreshall();
    return nullptr;
}

// ---- diagnostics ----
t_clock* s_benchclock = nullptr;
constexpr long kBenchSteps = 10240;
struct BenchRecord {
    t_atom_long size;
    double alloc_ms;
    double free_ms;
};
// Three fields of 8 bytes each, so the whole table takes 10240 * 24 = 245760 bytes.
static_assert(sizeof(BenchRecord) == 24, "a record of the benchmark table is 24 bytes");

} // namespace

extern "C" {
char g_kel_enablepathcache = 1;
char g_kel_use_slow_but_complete_searching = 0;
}

// ================= browser, reference, refresh, debugging =================
KEL_API void kel_setbrowserlauncher(t_kel_urllauncher fn) { s_launcher.store(fn); }

// Queues the request, so the URL is checked in kel_dolaunch_browser and not here; the caller gets
// null whatever becomes of it.
void* kel_launch_browser(t_object* kel, t_symbol* s, long ac, t_atom* av) {
    defer_medium(kel, (method)kel_dolaunch_browser, s, (short)ac, av);
    return nullptr;
}
void* kel_dolaunch_browser(t_object*, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || atom_gettype(av) != A_SYM) return nullptr;
    const char* url = atom_getsym(av)->s_name;
    if (!url_acceptable(url)) {
        error("launchbrowser: %s: only web and mail addresses are opened", url);
        return nullptr;
    }
    // The conversion to std::string copies the text here, giving the launch a string that does not
    // depend on the symbol.
    launch_async(url);
    return nullptr;
}

namespace {
// Builds the same message a patcher could send, so the fixed pages pass through the same deferral
// and URL check. The callers join the page to KEL_SITE_ADDRESS at compile time, which requires
// that macro to be a string literal.
void* open_page(t_object* kel, const char* page) {
    t_atom a;
    atom_setsym(&a, gensym(page));
    return kel_launch_browser(kel, gensym("launchbrowser"), 1, &a);
}
} // namespace
void* kel_doctesting(t_object* kel, t_symbol*, long, t_atom*) { return open_page(kel, KEL_SITE_ADDRESS "/testing"); }
void* kel_supportpage(t_object* kel, t_symbol*, long, t_atom*) { return open_page(kel, KEL_SITE_ADDRESS "/support"); }
void* kel_communitypage(t_object* kel, t_symbol*, long, t_atom*) { return open_page(kel, KEL_SITE_ADDRESS "/community"); }

void* kel_html_ref(t_object* kel, t_symbol* s, long ac, t_atom* av) {
    defer_medium(kel, (method)kel_dohtml_ref, s, (short)ac, av);
    return nullptr;
}
// Turns an object name into a file name ("foo" becomes "foo.kelref.xml"), searches for it and
// sends its full path back to kel as "showdoc". If any step fails, three lines are posted instead.
void* kel_dohtml_ref(t_object* kel, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || atom_gettype(av) != A_SYM) return nullptr;
    const char* name = atom_getsym(av)->s_name;
    char file[2048];
    snprintf(file, sizeof file, "%s.kelref.xml", name);
    short path = 0;
    t_fourcc type = 0;
    char full[MAX_PATH_CHARS] = "";
    // The order matters: the length is tested before the name reaches the path functions, because
    // the buffer holds 2048 characters and their limit is MAX_PATH_CHARS, and path_topathname
    // needs the path that the search fills in.
    if (strlen(file) >= MAX_PATH_CHARS || locatefile_extended(file, &path, &type, nullptr, 0) != 0 ||
        path_topathname(path, file, full) != 0) {
        post("Kel could not locate %s.kelref.xml", name);
        post("Please make sure that the xml object ");
        post("reference is in the Kel search path.");
        return nullptr;
    }
    t_atom a;
    atom_setsym(&a, gensym(full));
    typedmess(kel, sym("showdoc"), 1, &a);
    return nullptr;
}

void* kel_setrefreshrate(t_object*, double rate) {
    // Zero is ignored, as it has no period. A rate of 50 gives 1000 / 50 = 20 ms, and both the
    // qelem queue and the window drawing must receive it to stay in step.
    if (rate != 0) {
        s_lastrate = rate;
        s_lastperiod = 1000.0 / rate;
        sysqelem_setrefreshperiod(1000.0 / rate);
        jgraphics_setwindowrefreshperiod(1000.0 / rate);
    }
    return nullptr;
}
// Three cases are answered: a period of 0 gives 0, the period set by the last kel_setrefreshrate
// gives the stored rate, and a period set from elsewhere is converted, so 40 ms gives 25.
void* kel_getrefreshrate(t_object*, t_symbol* r) {
    double period = sysqelem_getrefreshperiod();
    // The rate that set the period is answered as given, not as 1000 / (1000 / rate).
    reply_float(r, period == 0 ? 0.0 : period == s_lastperiod.load() ? s_lastrate.load() : 1000.0 / period);
    return nullptr;
}
void* kel_setrefreshenable(t_object*, t_atom_long on) {
    s_refreshenable = on ? 1 : 0;
    return nullptr;
}
void* kel_getrefreshenable(t_object*, t_symbol* r) {
    reply_int(r, s_refreshenable.load());
    return nullptr;
}
namespace {
// A default size counts only above 100, taken as a signed 16-bit number.
void set_size(std::atomic<short>& size, t_atom_long v) {
    // The cast comes before the test: 65937 wraps to 401 and is stored, 40000 wraps to -25536 and
    // is ignored, and so is 100 itself. A refused value leaves the old size in place without a
    // message.
    if ((short)v > 100) size = (short)v;
}
} // namespace
void* kel_setdefaultpatcherwidth(t_object*, t_atom_long v) {
    set_size(s_defaultwidth, v);
    return nullptr;
}
void* kel_setdefaultpatcherheight(t_object*, t_atom_long v) {
    set_size(s_defaultheight, v);
    return nullptr;
}
void* kel_getdefaultpatcherwidth(t_object*, t_symbol* r) {
    reply_int(r, s_defaultwidth.load());
    return nullptr;
}
void* kel_getdefaultpatcherheight(t_object*, t_symbol* r) {
    reply_int(r, s_defaultheight.load());
    return nullptr;
}

// Class file properties come with the class's reference information.
extern "C" __attribute__((weak)) t_symbol* class_getproperty(t_class* c, t_symbol* property);
void* kel_printproperty(t_object*, t_symbol* classname, t_symbol* property) {
    t_class* c = class_findbyname(sym("box"), classname);
    // class_getproperty is declared weak, so its address is null when nothing in the program
    // defines it. It has to be tested before the call.
    if (!c || !class_getproperty) return nullptr;
    if (t_symbol* value = class_getproperty(c, property))
        post("property %s of %s is %s", property->s_name, classname->s_name, value->s_name);
    return nullptr;
}

// Linux names the tracing process in the TracerPid line, with 0 meaning none. The prefix is 10
// characters long and atol skips the blank after it, so "TracerPid: 0" gives 0 and "TracerPid:
// 4711" gives 1. If the file cannot be read, the answer is 0.
KEL_API long kel_debuggerattached(void) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("TracerPid:", 0) == 0) return atol(line.c_str() + 10) != 0;
    return 0;
}
// A trap with no debugger attached would end the program: a patcher cannot do that.
void* kel_debugbreak(t_object*) {
    if (kel_debuggerattached()) raise(SIGTRAP);
    else error("debugbreak: no debugger attached");
    return nullptr;
}
void* kel_crash(t_object*) {
    // Uses the same guard as kel_debugbreak: SIGTRAP stops in an attached debugger, but its
    // default action ends a process that has none.
    if (kel_debuggerattached()) raise(SIGTRAP);
    else error("crash: refused; Kel ends only when a debugger is attached");
    return nullptr;
}

// ================= file commands =================
void* kel_openfile(t_object* kel, t_symbol* name, t_symbol* file, t_atom_long path) {
    // The name travels as the message symbol and the file and path as two atoms, the layout that
    // kel_doopenfile unpacks. Change both together.
    t_atom av[2];
    atom_setsym(av, file);
    atom_setlong(av + 1, path);
    defer(kel, (method)kel_doopenfile, name, 2, av);
    return nullptr;
}
void* kel_doopenfile(t_object*, t_symbol* name, long ac, t_atom* av) {
    if (!name || ac < 2) return nullptr;
    // A bound name is refused, because storing the new object would lose the link to the old one.
    if (name->s_thing) {
        error("openfile: %s: symbol in use", name->s_name);
        return nullptr;
    }
    char file[2048];
    snprintf(file, sizeof file, "%s", atom_getsym(av)->s_name);
    short path = (short)atom_getlong(av + 1);
    // Path 0 means the folder is not known, so the file is searched for among the five listed
    // types. With any other path the search and the type test are skipped and the file goes
    // straight to fileload.
    if (path == 0) {
        const t_fourcc types[] = {KEL_FOURCC('k', 'e', 'l', 'b'), KEL_FOURCC('T', 'E', 'X', 'T'),
                                  KEL_FOURCC('J', 'S', 'O', 'N'), KEL_FOURCC('m', 'P', 'r', 'j'),
                                  KEL_FOURCC('m', 'Z', 'i', 'p')};
        t_fourcc type = 0;
        if (strlen(file) >= MAX_PATH_CHARS || locatefile_extended(file, &path, &type, types, 5) != 0) {
            error("openfile: %s: file not found", file);
            return nullptr;
        }
        // These two types are handed to dropload, which gives nothing back to bind, so the name
        // stays free.
        if (type == KEL_FOURCC('m', 'P', 'r', 'j') || type == KEL_FOURCC('m', 'Z', 'i', 'p')) {
            dropload(file, path);
            return nullptr;
        }
    }
    t_object* o = fileload(file, path);
    if (!o) return nullptr;
    object_method(o, sym("front"));
    // Bound last, so a failed load leaves the name unbound and usable for another try.
    name->s_thing = o;
    return nullptr;
}

void* kel_openfilefront(t_object* kel, t_symbol* name, t_symbol* file, t_atom_long path) {
    t_object* p = nullptr;
    // A name already in the table makes the existing object visible instead of loading the file a
    // second time.
    if (s_fronttable && hashtab_lookup(s_fronttable, name, &p) == 0 && p) {
        object_method(p, sym("vis"));
        return nullptr;
    }
    if (!s_fronttable) {
        s_fronttable = hashtab_new(0);
        // The table holds references and does not own its objects, so clearing it does not free
        // the patchers.
        hashtab_flags(s_fronttable, OBJ_FLAG_REF);
    }
    kel_openfile(kel, name, file, path);
    // The rest needs the open to have finished already. If the name is still unbound, because the
    // load failed or has not run yet, nothing is stored or attached.
    p = bound(name);
    if (!p) return nullptr;
    hashtab_store(s_fronttable, name, p);
    // The object carries its own table key in this attribute. kel_notify gets just the sender and
    // uses the attribute to find the entry to remove.
    object_addattr_parse(p, "openfrontname", sym("symbol"), ATTR_SET_OPAQUE_USER, nullptr);
    object_attr_setsym(p, sym("openfrontname"), name);
    // Only a registered object takes clients: an unregistered patcher is registered
    // first, so that attaching does not fail (and say so) on the way.
    t_symbol* ns = nullptr;
    t_symbol* registered = nullptr;
    if (object_findregisteredbyptr(&ns, &registered, p) != 0) object_register(sym("nobox"), symbol_unique(), p);
    // Attaching makes kel receive the object's notifications, among them the "free" that clears
    // the table entry.
    object_attach_byptr(kel, p);
    // From here on the name lives in the table and not in the symbol, so kel_closefile and
    // kel_exportimage no longer find this patcher by it, and kel_openfile may use the name again.
    name->s_thing = nullptr;
    return nullptr;
}

// Handles two unrelated kinds of news: the freeing of an object opened to the front, and the
// progress of a scan, which is mirrored in the "vstscan" attribute.
void* kel_notify(t_object* kel, t_symbol*, t_symbol* msg, void* sender, void* data) {
    if (msg == sym("free")) {
        // An object without "openfrontname" was not entered by kel_openfilefront, so its "free" is
        // ignored.
        if (!s_fronttable || !sender || !object_attr_get(sender, sym("openfrontname"))) return nullptr;
        t_symbol* name = object_attr_getsym(sender, sym("openfrontname"));
        t_object* p = nullptr;
        if (name && hashtab_lookup(s_fronttable, name, &p) == 0 && p) {
            // Without this a later kel_openfilefront with the same name would send "vis" to a
            // freed object instead of loading the file.
            hashtab_chuckkey(s_fronttable, name);
            object_detach_byptr(kel, p);
        }
    } else if (msg == sym("scanstatus") || msg == sym("scanstatus_complete")) {
        t_atom_long progress = -1;
        auto* d = (t_dictionary*)data;
        // A scan counts as running when a valid dictionary holds a "progress" of 0 or more. A
        // missing or negative value, or no dictionary at all, resets the attribute to the empty
        // symbol.
        bool inscan = d && object_valid(d) && object_classname(d) == sym("dictionary") &&
                      dictionary_getlong(d, sym("progress"), &progress) == 0 && progress >= 0;
        if (object_attr_get(kel, sym("vstscan"))) object_attr_setsym(kel, sym("vstscan"), sym(inscan ? "inscan" : ""));
    }
    return nullptr;
}

// The console's show service: reveals the first box's view and tinges the boxes.
extern "C" __attribute__((weak)) void object_show(long count, t_object** boxes, void* data);
extern "C" __attribute__((weak)) void object_show_ifvisible(long count, t_object** boxes, void* data);

// The first atom is the name given to kel_openfilefront and the others name boxes in that patcher.
// A patcher that was merely opened with kel_openfile is not in the table, so the message does
// nothing for it.
void* kel_tinge(t_object*, t_symbol* s, long ac, t_atom* av) {
    auto name_of = [](t_atom* a) { return atom_gettype(a) == A_SYM ? atom_getsym(a) : sym(""); };
    t_object* p = nullptr;
    if (ac < 2 || !s_fronttable || hashtab_lookup(s_fronttable, name_of(av), &p) != 0 || !p) return nullptr;
    // At most 256 boxes per message; further names are not looked at.
    t_object* boxes[256];
    long n = 0;
    // The slot index grows just when a box is found, so unknown names leave no gap and do not
    // count towards the 256.
    for (long i = 1; i < ac && n < 256; ++i)
        if (auto* b = (t_object*)object_method(p, sym("getnamedbox"), name_of(av + i))) boxes[n++] = b;
    if (n == 0) return nullptr;
    // Any selector other than "showtinge" takes the if-visible variant. Both services are weak
    // symbols and are tested before the call.
    if (s == sym("showtinge")) {
        if (object_show) object_show(n, boxes, nullptr);
    } else if (object_show_ifvisible) {
        object_show_ifvisible(n, boxes, nullptr);
    }
    return nullptr;
}

// Collects a name and optional file, dpi and rectangle, and passes them to the first view of the
// patcher bound to that name.
void* kel_exportimage(t_object*, t_symbol*, long ac, t_atom* av) {
    if (ac < 1) {
        error("exportimage: missing arguments\n");
        return nullptr;
    }
    t_symbol* name = atom_gettype(av) == A_SYM ? atom_getsym(av) : sym("");
    t_object* p = bound(name);
    if (!is_class(p, "jpatcher")) {
        error("exportimage: no patcher associated with %s", name->s_name);
        return nullptr;
    }
    t_object* view = jpatcher_get_firstview((t_jpatcher*)p);
    if (!view) {
        error("exportimage: no patcherview for patcher");
        return nullptr;
    }
    long i = 1;
    t_symbol* file = sym("");
    t_atom_long dpi = 0;
    double rect[4] = {0, 0, 0, 0};
    // Each optional argument is taken if its type fits, and i moves on just then. "p shot 144 0 0
    // 400 300" gives file shot, dpi 144 and that rectangle; "p 144" leaves the file empty and the
    // rectangle at zeros. Fewer than four remaining atoms also leave the rectangle at zeros.
    if (i < ac && atom_gettype(av + i) == A_SYM) file = atom_getsym(av + i++);
    if (i < ac && atom_gettype(av + i) == A_LONG) dpi = atom_getlong(av + i++);
    if (ac - i >= 4)
        for (double& v : rect) v = atom_getfloat(av + i++);
    t_atom args[6];
    // The view receives six atoms in this fixed order whatever was left out, so it sees an empty
    // symbol or zeros for missing arguments.
    atom_setsym(args, file);
    atom_setlong(args + 1, dpi);
    for (int k = 0; k < 4; ++k) atom_setfloat(args + 2 + k, rect[k]);
    if (object_getmethod(view, sym("exportimage"))) typedmess(view, sym("exportimage"), 6, args);
    return nullptr;
}

void* kel_closefile(t_object*, t_symbol* name) {
    t_object* p = bound(name);
    if (!is_class(p, "jpatcher")) {
        error("closefile: no patcher associated with %s", name->s_name);
        return nullptr;
    }
    object_method(p, sym("clean"));
    object_free(p);
    // Cleared so that the symbol does not keep pointing at the freed object and the name can be
    // opened again.
    name->s_thing = nullptr;
    return nullptr;
}

// ================= options, styles, themes =================
void* kel_shortcut(t_object*, t_symbol*, long ac, t_atom* av) {
    // The first atom is passed apart from the rest, so at least one more must follow; shorter
    // messages are ignored.
    if (ac >= 2) shortcut_addentry(av, ac - 1, av + 1);
    return nullptr;
}
void* kel_importfontscale(t_object*, double) { return nullptr; }
void* kel_getimportfontscale(t_object*, t_symbol* r) {
    reply_float(r, g_kel_importfontscale);
    return nullptr;
}
void* kel_enablepathcache(t_object*, t_atom_long) { return nullptr; }
void* kel_getenablepathcache(t_object*, t_symbol* r) {
    reply_int(r, g_kel_enablepathcache);
    return nullptr;
}
void* kel_useslowbutcompletesearching(t_object*, t_atom_long v) {
    // The global flag and the setting inside the file search are changed together so that they
    // agree.
    g_kel_use_slow_but_complete_searching = v ? 1 : 0;
    locatefile_setslowsearch(v ? 1 : 0);
    return nullptr;
}
void* kel_setdlgtofilepath(t_object*, t_atom_long v) {
    fileutils_setdlgtofilepath(v ? 1 : 0);
    return nullptr;
}
void* kel_getsetdlgtofilepath(t_object*, t_symbol* r) {
    reply_int(r, fileutils_getdlgtofilepath() ? 1 : 0);
    return nullptr;
}
void* kel_setdialogpath(t_object*, t_symbol* key, t_symbol* pathname) {
    // A key longer than four characters is ignored without a message.
    if (key && pathname && strlen(key->s_name) <= 4) fileutils_setdialogpath(key, pathname);
    return nullptr;
}
void* kel_dumpxpcolls(t_object*, t_atom_long v) {
    xpcoll_setdebug(v ? 1 : 0);
    return nullptr;
}
void* kel_disablecfmobjects(t_object*, t_atom_long v) {
    // The low byte alone is kept, so 256 stores 0 and 257 stores 1.
    g_kel_nocfmload = (char)(v & 0xff);
    return nullptr;
}
void* kel_test2floats(t_object*, double a, double b) {
    post("f1=%f, f2=%f", a, b);
    return nullptr;
}
void* kel_test3floats(t_object*, double a, double b, double c) {
    post("f1=%f, f2=%f, f3=%f", a, b, c);
    return nullptr;
}
void* kel_test4floats(t_object*, double a, double b, double c, double d) {
    post("f1=%f, f2=%f, f3=%f, f4=%f", a, b, c, d);
    return nullptr;
}
void* kel_test5floats(t_object*, double a, double b, double c, double d, double e) {
    post("f1=%f, f2=%f, f3=%f, f4=%f, f5=%f", a, b, c, d, e);
    return nullptr;
}
void* kel_setpbs(t_object*, t_symbol* mode) {
    // Any mode other than "development", a misspelt one included, selects "production", which is
    // also what kel_getpbs answers before a mode is set.
    s_pbs = mode == sym("development") ? sym("development") : sym("production");
    return nullptr;
}
t_symbol* kel_getpbs(t_object*) { return s_pbs ? s_pbs : sym("production"); }

void* kel_setcolor(t_object*, t_symbol*, long ac, t_atom* av) {
    // Exactly a colour name and four components are expected. A name that jcolor_lookup does not
    // know is ignored below, so this message changes existing colours but adds none.
    if (ac != 5 || atom_gettype(av) != A_SYM) return nullptr;
    t_jrgba c{atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3), atom_getfloat(av + 4)};
    if (jcolor_lookup(atom_getsym(av))) jcolor_setcolor(atom_getsym(av), &c, nullptr);
    return nullptr;
}
void* kel_savetheme(t_object*, t_symbol* s, long ac, t_atom* av) {
    const char* name = theme_name(ac, av);
    if (!theme_name_acceptable(name)) {
        // The selector is printed so that the text names the message that was actually sent.
        error("%s: %s: a theme is a file of the themes folder", s->s_name, name);
        return nullptr;
    }
    jcolor_savetheme(name, themes_folder(), 1);
    return nullptr;
}
void* kel_loadtheme(t_object* kel, t_symbol* s, long ac, t_atom* av) {
    const char* name = theme_name(ac, av);
    if (!theme_name_acceptable(name)) {
        error("%s: %s: a theme is a file of the themes folder", s->s_name, name);
        return nullptr;
    }
    jcolor_loadtheme(name, themes_folder(), 1);
    // Queued after the load so that the windows redraw with the new colours.
    defer(kel, (method)refresh_windows, nullptr, 0, nullptr);
    return nullptr;
}

// ================= diagnostics, tests, maintenance =================
t_symbol* kel_getpattr_separator(t_object*) { return sym("::"); }

t_kel_err kel_loadbangsuspend(t_object*, t_symbol*, long, t_atom*, t_atom* rv) {
    if (rv) atom_setlong(rv, 0);
    loadbang_suspend();
    return 0;
}
t_kel_err kel_loadbangresume(t_object*, t_symbol*, long, t_atom*, t_atom* rv) {
    if (rv) atom_setlong(rv, 0);
    loadbang_resume();
    return 0;
}

// Compares major versions and posts a warning if the file is newer. It returns 0 either way, so it
// never stops a file from opening.
long kel_checkpatcherversion(t_object*, long major, long, long) {
    long v = kelversion() & 0x0fff;
    // One hex digit holds each part: 0x853 reads as 8, 5 and 3. Opening a file with major 9 then
    // reports 8.5.3, while a file with major 8 passes silently whatever its minor version.
    long amajor = (v >> 8) & 0xf, aminor = (v >> 4) & 0xf, arev = v & 0xf;
    if (amajor >= major) return 0;
    post("You are opening a patcher or device created with Kel %ld in an older", major);
    post("version of the software (%ld.%ld.%ld). It's possible that everything", amajor, aminor, arev);
    post("will work just fine, but please be aware that some functionality");
    post("may not be backward-compatible. The newest version of the software");
    post("is available from " KEL_SITE_ADDRESS);
    return 0;
}

void* kel_settranslation(t_object*, t_symbol* name) {
    translation_set(name ? name : sym(""));
    return nullptr;
}
void* kel_mempagetest(t_object*) {
    sysmem_freeptr(sysmem_newptr(74));
    return nullptr;
}

// Times allocating and freeing blocks in four size ranges and prints the results to stderr. It
// runs directly with a null owner and from the clock with kel as owner.
void* kel_membench_cfn(t_object* owner) {
    const char* thread = systhread_ismainthread() ? "main" : systhread_istimerthread() ? "timer" : "unknown";
    const char* suffix = systhread_ismainthread() && sched_isinpoll() ? " (isinpoll)" : "";
    // Allocated before the timing starts, so recording a result does not itself allocate between
    // measurements.
    std::vector<BenchRecord> table(kBenchSteps);
    struct Phase {
        long modulo;
        long offset;
        const char* heading;
    };
    // A size is a random number modulo the first value plus the second. The four ranges are 0 to
    // 32750, 32752 to 65502, 1048576 to 2097151 and 20971521 to 22020096 bytes. Each heading is
    // used as a format and must take exactly the two strings.
    const Phase phases[] = {{32751, 0, "entering getbytes iteration in %s thread%s\n"},
                            {32751, 32752, "entering 1. > getbytes iteration in %s thread%s\n"},
                            {1048576, 1048576, "entering 2. > getbytes iteration in %s thread%s\n"},
                            {1048576, 20971521, "entering 3. > getbytes iteration in %s thread%s\n"}};
    for (int ph = 0; ph < 4; ++ph) {
        fprintf(stderr, phases[ph].heading, thread, suffix);
        for (long i = 0; i < kBenchSteps; ++i) {
            unsigned long r = (unsigned long)rerand();
            BenchRecord& rec = table[i];
            // The random number is unsigned, so the remainder cannot be negative and the size
            // stays within its range.
            rec.size = (t_atom_long)(r % (unsigned long)phases[ph].modulo) + phases[ph].offset;
            double t0 = systimer_gettime();
            void* block = sysmem_newptr((long)rec.size);
            rec.alloc_ms = systimer_gettime() - t0;
            t0 = systimer_gettime();
            sysmem_freeptr(block);
            rec.free_ms = systimer_gettime() - t0;
        }
        // The maxima start at -1 so that even a measured time of 0 ms replaces them and records a
        // size.
        double maxa = -1, maxf = -1, suma = 0, sumf = 0;
        t_atom_long maxasize = 0, maxfsize = 0;
        unsigned long long sumsize = 0;
        for (const BenchRecord& rec : table) {
            if (rec.alloc_ms > maxa) maxa = rec.alloc_ms, maxasize = rec.size;
            if (rec.free_ms > maxf) maxf = rec.free_ms, maxfsize = rec.size;
            suma += rec.alloc_ms;
            sumf += rec.free_ms;
            sumsize += (unsigned long long)rec.size;
        }
        const char* pool = "SYSMEM_ONLY_MALLOC_POOL enabled";
        // The first phase prints its average size in bytes, the others in MB, which is why the
        // format and the last size argument differ.
        if (ph == 0)
            fprintf(stderr,
                    "in %s thread%s; %s; size < SYSMEM_MAX_GETBYTES\n \t\t  max alloc time: %.3f ms for %ld bytes; avg "
                    "alloc time: %.3f ms (%lu bytes)\n \t\t  max delloc time: %.3f ms for %ld bytes; avg dealloc time: "
                    "%.3f ms\n",
                    thread, suffix, pool, maxa, (long)maxasize, suma / kBenchSteps,
                    (unsigned long)(sumsize / kBenchSteps), maxf, (long)maxfsize, sumf / kBenchSteps);
        else
            fprintf(stderr,
                    "in %s thread%s; %s; size > SYSMEM_MAX_GETBYTES\n \t\t  max alloc time: %.3f ms for %ld bytes; avg "
                    "alloc time: %.3f ms (%.4f MB)\n \t\t  max delloc time: %.3f ms for %ld bytes; avg dealloc time: "
                    "%.3f ms\n",
                    thread, suffix, pool, maxa, (long)maxasize, suma / kBenchSteps,
                    (double)sumsize / 1048576.0 / kBenchSteps, maxf, (long)maxfsize, sumf / kBenchSteps);
        table.assign(kBenchSteps, BenchRecord{});
    }
    // Just the clock's own run frees the clock. The direct run passes null and leaves it pending,
    // so the second run still takes place.
    if (owner && s_benchclock) {
        clock_free(s_benchclock);
        s_benchclock = nullptr;
    }
    return nullptr;
}
void* kel_membench(t_object* kel) {
    rand_setseed(0);
    (void)rerand();
    fprintf(stderr, sched_getoverdrive() ? "membench: overdrive is on\n" : "membench: overdrive is off\n");
    // Schedules one run through the clock in addition to the direct call below, so both threads
    // can be compared. A clock that is still pending is kept and not doubled.
    if (!s_benchclock) {
        s_benchclock = clock_new(kel, (method)kel_membench_cfn);
        clock_fdelay(s_benchclock, 0);
    }
    kel_membench_cfn(nullptr);
    return nullptr;
}

void* kel_addfiletosearchpath(t_object*, t_symbol* fullpath) {
    if (fullpath) path_addfile(fullpath->s_name);
    return nullptr;
}
void* kel_removefilefromsearchpath(t_object*, t_symbol* fullpath) {
    if (fullpath) path_removefile(fullpath->s_name);
    return nullptr;
}

KEL_API short kel_desktopfolder(void) { return path_desktopfolder(); }

// Converts one folder and calls itself for subfolders, mirroring them in dst. It returns -1 if the
// folder cannot be opened; for a subfolder that result is ignored and the others continue.
long kelsnip_folder(short src, short dst, kelfiles::FolderWalk& walk, int depth) {
    t_folderstate* f = path_openfolder(src);
    if (!f) return -1;
    t_fourcc type = 0;
    char name[MAX_PATH_CHARS];
    const t_fourcc json = KEL_FOURCC('J', 'S', 'O', 'N');
    while (path_foldernextfile(f, &type, name, 0)) {
        if (type == json) {
            char snip[512];
            char base[MAX_PATH_CHARS];
            // The suffix is stripped in a copy, because the original name is still needed to copy
            // the file.
            snprintf(base, sizeof base, "%s", name);
            fileformat_stripsuffix(base, &json, 1);
            // 503 characters of the name, 8 of ".kelsnip" and the final zero fill the 512 bytes
            // exactly, so a long name loses its tail and never its suffix.
            snprintf(snip, sizeof snip, "%.503s.kelsnip", base);
            if (path_copyfile(src, name, dst, snip) != 0) continue;
            // The copy is loaded from its new place and saved over itself, leaving the source file
            // untouched. An object that is not a patcher is freed without being saved.
            if (t_object* p = fileload(snip, dst)) {
                object_method(p, sym("vis"));
                if (is_class(p, "jpatcher")) jpatcher_saveto((t_jpatcher*)p, nullptr, snip, dst, 0);
                object_free(p);
            }
        } else if (type == KEL_FOURCC('f', 'o', 'l', 'd')) {
            short sub = 0, made = 0;
            // The walk is asked first, so a folder it refuses is not created in dst either. The
            // same walk object goes through the whole recursion and knows the folders entered so
            // far.
            if (walk.enter(src, name, depth + 1) && path_getpath(src, name, &sub) == 0 &&
                path_createfolder(dst, name, &made) == 0)
                kelsnip_folder(sub, made, walk, depth + 1);
        }
    }
    path_closefolder(f);
    return 0;
}
long kel_kelpat_to_kelsnip_iterate(short src, short dst) {
    kelfiles::FolderWalk walk("snippet conversion");
    walk.enter(dst, 0);   // the copy is never a folder to convert
    if (!walk.enter(src, 0)) return -1;
    return kelsnip_folder(src, dst, walk, 0);
}
void* kel_kelpat_to_kelsnip(t_object*, t_symbol*, long, t_atom*) {
    short src = 0;
    if (getfolder(&src) != 0) return nullptr;
    short desktop = kel_desktopfolder();
    char folder[MAX_PATH_CHARS] = "Converted Snippets";
    t_fileinfo info;
    // Tries names until one is not found on the desktop: if "Converted Snippets" and "Converted
    // Snippets 1" exist, the result goes to "Converted Snippets 2".
    for (int n = 1; path_fileinfo(folder, desktop, &info) == 0; ++n) snprintf(folder, sizeof folder, "%s %d", "Converted Snippets", n);
    short dst = 0;
    if (path_createfolder(desktop, folder, &dst) != 0) return nullptr;
    kel_kelpat_to_kelsnip_iterate(src, dst);
    return nullptr;
}

namespace {
void* purge_write(t_object* x, t_symbol*, long, t_atom*) {
    fprintf(stderr, "%s\n", string_getptr((t_string*)x));
    return nullptr;
}
} // namespace
// Schedules writes far in the future and then frees their targets, so the events are still pending
// when the strings go. One event is tried alone, then three, whose targets are freed in the order
// middle, last, first.
void* kel_test_schedule_purge(t_object*) {
    t_string* hello = string_new("hello");
    schedule_delay(hello, (method)purge_write, 1000000, nullptr, 0, nullptr);
    object_free(hello);
    t_string* both = string_new("hello again");
    t_string* a = string_new("hello");
    t_string* b = string_new("again");
    schedule_delay(both, (method)purge_write, 1000000, nullptr, 0, nullptr);
    schedule_delay(a, (method)purge_write, 2000000, nullptr, 0, nullptr);
    schedule_delay(b, (method)purge_write, 3000000, nullptr, 0, nullptr);
    object_free(a);
    object_free(b);
    object_free(both);
    return nullptr;
}

// The function is found through the s_thing of a specially named symbol, so the spelling must
// match that of whoever stores it. With none stored the progress is -1.
long kel_vstscan_getprogress(t_object*) {
    auto fn = (long (*)(long))(void*)gensym("##setplugpath_vstscan_percent##")->s_thing;
    return fn ? fn(0) : -1;
}
// Works like kel_vstscan_getprogress, but null stands for no text when no function is stored.
const char* kel_vstscan_gettooltip(t_object*) {
    auto fn = (const char* (*)(long))(void*)gensym("##setplugpath_vstscan_progressmsg##")->s_thing;
    return fn ? fn(0) : nullptr;
}

// ================= accepted, no effect =================
#define KEL_NOOP(fn) \
    void* fn(t_object*, t_symbol*, long, t_atom*) { return nullptr; }
// Each of these ignores its arguments and returns null, so a message routed to one is accepted
// quietly.
KEL_NOOP(kel_buildcollective)
KEL_NOOP(kel_editmenustatus)
KEL_NOOP(kel_enabledatabase)
KEL_NOOP(kel_getfloatkelwindow)
KEL_NOOP(kel_lowprioritycollectives)
KEL_NOOP(kel_newfilebrowser)
KEL_NOOP(kel_openrefbar)
KEL_NOOP(kel_packagebrowser)
KEL_NOOP(kel_portenforce)
KEL_NOOP(kel_refgen)
KEL_NOOP(kel_setdefaultscrollbarwidth)
KEL_NOOP(kel_setencrypt)
KEL_NOOP(kel_setfloatkelwindow)
KEL_NOOP(kel_setmempagealign)
KEL_NOOP(kel_setscrollmultiplier)
KEL_NOOP(kel_showdebugger)
KEL_NOOP(kel_showmatrixprobe)
KEL_NOOP(kel_showstylemap)
KEL_NOOP(kel_showwiretaps)
// Every cord lets its watchpoint go, as removing each by hand would.
void* kel_removeallwiretaps(t_object*, t_symbol*, long, t_atom*) {
    wiretap_removeall();
    return nullptr;
}
KEL_NOOP(kel_sortpatcherdictonsave)
KEL_NOOP(kel_updatepath)
KEL_NOOP(kel_userprefcfminstall)
