// The global object "kel": its class, its attributes and its message table.
#include "app/kel_app.h"
#include "app/kel_appmsgs.h"
#include "app/kel_devicefiles.h"
#include "app/kel_supportinfo.h"
#include "app/kel_sysinfo.h"

#include "browser/kel_categories.h"
#include "browser/kel_keldb.h"
#include "browser/kel_objdata.h"
#include "data/kel_fontinfo.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_filewatcher.h"
#include "files/kel_pathextra.h"
#include "files/kel_toolfile.h"
#include "media/midi/kel_midi.h"
#include "media/midi/kel_midi_hooks.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_legacy.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_style.h"
#include "kernel/kel_loader.h"
#include "kernel/kel_post.h"
#include "kernel/kel_util.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "sched/kel_systime.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/interface/kel_ui_hooks.h"
#include "ui/widgets/menus/kel_menubarobj.h"
#include "ui/inspector/kel_inspector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

extern "C" {
__attribute__((weak)) void preferences_defaults(void);
__attribute__((weak)) void kelwindowcontroller_clearall(void);
// Later layers: the preference attributes of the class, the support information,
// and the name-and-password dialogs.
__attribute__((weak)) void preferences_kelclass(t_class* c);
__attribute__((weak)) void kel_initsupportinfo(void);
__attribute__((weak)) long jdialog_getnameandpassword(char* name, char* password);
__attribute__((weak)) long jdialog_getnameandpasswordandremember(char* name, char* password, char* remember);
// The dialog module's messages.
void* kel_testdialog(t_object* kel, t_symbol* prompt, t_symbol* text);
void* kel_testing_dialogsuppress(t_object* kel, t_atom_long on);
}

namespace {

struct t_kel {
    t_object ob;
    t_object* activewindow;
    t_object* activenonfloatingwindow;
    t_atom_long eventinterval;
    t_symbol* fontpanelfontname;
    float fontpanelfontsize;
    double mixerlatency;
    double mixerramptime;
    double fontpanelfontcolor[4];
    t_atom_long locked;
    char fontpanelfontface;
    char mixerparallel;
    char mixerasyncmode;
    char mixergbitmode;
    char openkelzip;
    char scrollbarmode;
    char quitting;
    char isruntime;
    char islib;
    t_symbol* kelurlproxy;
    t_symbol* pbs;
    char disablevirtualmidisources;
    char disablevirtualmididestinations;
};

t_class* s_kel_class = nullptr;
t_kel* s_kel = nullptr;

short s_debug = 0;
char s_notypeinfo = 0;
unsigned char s_lockcount = 0;
char s_savedoverdrive = 0;

t_symbol* sym(const char* s) { return gensym(s); }

// Replies go to whatever is bound to the receiver's name; nothing bound, nothing sent.
void reply(t_symbol* receiver, t_symbol* selector, long ac, t_atom* av) {
    if (!receiver || !receiver->s_thing || !object_valid(receiver->s_thing)) return;
    typedmess((t_object*)receiver->s_thing, selector, (short)ac, av);
}
void reply_int(t_symbol* r, t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    reply(r, sym("int"), 1, &a);
}
void reply_float(t_symbol* r, double v) {
    t_atom a;
    atom_setfloat(&a, v);
    reply(r, sym("float"), 1, &a);
}

// "quitnow": the quit sequence at once. Closing documents touches the user interface,
// so from another thread it goes to the main thread first.
void* kel_doquit(t_kel* x, t_symbol*, long, t_atom*) {
    if (systhread_ismainthread()) wind_quit();
    else defer(x, (method)kel_doquit, nullptr, 0, nullptr);
    return nullptr;
}
// "quit": the quit sequence later, from the low-priority queue.
void* kel_quitlow(t_kel* x, t_symbol*, long, t_atom*) {
    defer_low(x, (method)kel_doquit, nullptr, 0, nullptr);
    return nullptr;
}

void* kel_getversion(t_kel*, t_symbol* r) { reply_int(r, (short)kelversion()); return nullptr; }
void* kel_getsystem(t_kel*, t_symbol* r) { reply(r, sym("linux"), 0, nullptr); return nullptr; }
void* kel_getarch(t_kel*, t_symbol* r) { reply(r, sym("x64"), 0, nullptr); return nullptr; }
void* kel_getruntime(t_kel*, t_symbol* r) { reply_int(r, 1); return nullptr; }

void* kel_system(t_kel* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 2 || atom_gettype(av) != A_SYM || atom_gettype(av + 1) != A_SYM) return nullptr;
    t_symbol* platform = atom_getsym(av);
    // Patchers written elsewhere name their own platform; both words mean this one.
    if (platform != sym("linux") && platform != sym("macintosh")) return nullptr;
    typedmess(&x->ob, atom_getsym(av + 1), (short)(ac - 2), av + 2);
    return nullptr;
}
void* kel_runtime(t_kel* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 2 || atom_gettype(av) != A_LONG || atom_getlong(av) == 0 || atom_gettype(av + 1) != A_SYM) return nullptr;
    typedmess(&x->ob, atom_getsym(av + 1), (short)(ac - 2), av + 2);
    return nullptr;
}

void* kel_seteventinterval(t_kel* x, t_atom_long v) {
    object_attr_setlong(x, sym("eventinterval"), v);   // its setter refuses what is out of range
    kel_pump_seteventinterval((double)x->eventinterval);
    return nullptr;
}
void* kel_geteventinterval(t_kel* x, t_symbol* r) { reply_int(r, x->eventinterval); return nullptr; }
void* kel_setmaxdeferredpaintrects(t_kel*, t_atom_long n) {
    kel_set_maxdeferredpaintrects((long)n);
    return nullptr;
}
// An old patcher's font number and the font it stands for.
void* kel_fontinfo(t_kel*, t_atom_long number, t_symbol* name) {
    fontinfo_add(long(number), name);
    return nullptr;
}

void* kel_setslop(t_kel*, double v) {
    if (v >= 1) sched_setslop(v, nullptr);
    return nullptr;
}
void* kel_getslop(t_kel*, t_symbol* r) {
    double old = 0;
    sched_setslop(-1, &old);
    reply_float(r, old);
    return nullptr;
}
void* kel_setpollthrottle(t_kel* x, t_atom_long v) {
    if (v > 0) sched_setpollthrottle((long)v, nullptr);
    else object_error(&x->ob, "setpollthrottle: %lld refused: the value must be at least 1", (long long)v);
    return nullptr;
}
void* kel_getpollthrottle(t_kel*, t_symbol* r) {
    long old = 0;
    sched_setpollthrottle(-1, &old);
    reply_int(r, old);
    return nullptr;
}
void* kel_setqueuethrottle(t_kel* x, t_atom_long v) {
    if (v > 0) sched_setqueuethrottle((long)v, nullptr);
    else object_error(&x->ob, "setqueuethrottle: %lld refused: the value must be at least 1", (long long)v);
    return nullptr;
}
void* kel_getqueuethrottle(t_kel*, t_symbol* r) {
    long old = 0;
    sched_setqueuethrottle(-1, &old);
    reply_int(r, old);
    return nullptr;
}
void* kel_setsysqelemthrottle(t_kel*, t_atom_long v) {
    if (v > 0) sysqelem_setthrottle((long)v, nullptr);
    return nullptr;
}
void* kel_getsysqelemthrottle(t_kel*, t_symbol* r) {
    long old = 0;
    sysqelem_setthrottle(-1, &old);
    reply_int(r, old);
    return nullptr;
}
void* kel_interval(t_kel*, double v) {
    if (v >= 1 && v <= 20) systimer_setinterval(v);
    return nullptr;
}
void* kel_sendinterval(t_kel*, t_symbol* r) { reply_float(r, systimer_getinterval()); return nullptr; }
void* kel_set(t_kel*, double v) { systimer_settime(v); return nullptr; }

void* kel_sendattr(t_kel* x, t_symbol* attr, t_symbol* r) {
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(x, attr, &ac, &av) == 0 && ac > 0) reply(r, attr, ac, av);
    if (av) sysmem_freeptr(av);
    return nullptr;
}
void* kel_printsymvalue(t_kel*, t_symbol* s) {
    post("%s value %lx (%ld)", s->s_name, (unsigned long)(uintptr_t)s->s_thing, (long)(intptr_t)s->s_thing);
    return nullptr;
}
void* kel_symcount(t_kel*) {
    long long n = symtab_total();
    post("%lld symbols in memory", n);
    return nullptr;
}
void* kel_dbug(t_kel*, t_atom_long v) {
    // No debugger break: a break with nothing attached would end the process.
    s_debug = v ? 1 : 0;
    post(v ? "turning on debugging" : "turning off debugging");
    return nullptr;
}
void* kel_notypeinfo(t_kel*, t_atom_long v) { s_notypeinfo = v ? 1 : 0; return nullptr; }
// "kelinwmenu" 0: the console's command is left out of the Window menu of the bars built from now on.
void* kel_kelinwmenu(t_kel*, t_atom_long v) {
    menubar_setnostatusitem(v ? 0 : 1);
    return nullptr;
}
void* kel_usecontext(t_kel*, t_atom_long v) { utils_usecontext(v ? 1 : 0); return nullptr; }
void* kel_counter(t_kel*) { utils_report(); return nullptr; }
void* kel_reset(t_kel*) { utils_resetcount(); return nullptr; }
void* kel_debugrepaints(t_kel*, t_atom_long) { error("debugrepaints message is no longer supported!"); return nullptr; }
void* kel_coalescerepaintrectangles(t_kel*, t_atom_long) {
    error("coalescerepaintrectangles message is no longer supported!");
    return nullptr;
}
void* kel_triggerrepaintsfrommainthread(t_kel*, t_atom_long) {
    error("triggerrepaintsfrommainthread message is no longer supported!");
    return nullptr;
}
// Kept for old senders: accepted, no effect.
void* accept(t_kel*) { return nullptr; }

// Messages that the interface layer answers, once its handlers are installed after the
// start-up files ran, but that those files send (Kel's default key commands): kept until
// then and delivered in order by kel_deliver_kept.
const char* const kKeptUntilHandled[] = {"definecommand", "definecommandinstructions"};
std::vector<std::pair<t_symbol*, std::vector<t_atom>>>& kept() {
    static std::vector<std::pair<t_symbol*, std::vector<t_atom>>> list;
    return list;
}
void* keep(t_kel*, t_symbol* s, long ac, t_atom* av) {
    kept().emplace_back(s, std::vector<t_atom>(av, av + std::max(0L, ac)));
    return nullptr;
}
bool kept_until_handled(const char* name) {
    return std::any_of(std::begin(kKeptUntilHandled), std::end(kKeptUntilHandled),
                       [&](const char* k) { return !std::strcmp(k, name); });
}
void* kel_v2(t_kel*) { return nullptr; }
void* kel_int(t_kel*, t_atom_long) { return nullptr; }
void* kel_stop(t_kel*, t_atom_long) { return nullptr; }
void* kel_settime(t_kel*, t_atom_long) { return nullptr; }
void* kel_start(t_kel*) { return nullptr; }
void* kel_granularity(t_kel*, t_atom_long) { return nullptr; }
void* kel_modifiers(t_kel*, t_atom_long) { return nullptr; }
void* kel_enabledspstatus(t_kel*) { return nullptr; }
void* kel_setkelwindowsize(t_kel*, t_atom_long, t_atom_long, t_atom_long, t_atom_long) { return nullptr; }
void* kel_setfinderwindowsize(t_kel*, t_atom_long, t_atom_long, t_atom_long, t_atom_long) { return nullptr; }
void* kel_setcollwindowsize(t_kel*, t_atom_long, t_atom_long, t_atom_long, t_atom_long) { return nullptr; }
void* h_defaultgen(t_kel*) {
    kel_defaultgen();
    return nullptr;
}
void* h_checkforupdates(t_kel*) {
    sparkle_checkforupdates();
    return nullptr;
}
// The examples menu: filled from the examples folder, an item or a name opens its file.
void* h_listexamples(t_kel*, t_object* menu, t_object* command) {
    examples_enumerate(menu, command);
    return nullptr;
}
t_kel_err h_example(t_kel*, t_symbol*, long ac, t_atom* av, t_atom*) {
    if (ac > 0 && atom_gettype(av) == A_LONG) examples_fromcmd(atom_getlong(av));
    return 0;
}
void* h_examplebyname(t_kel*, t_symbol*, long ac, t_atom* av) {
    if (ac > 0 && atom_gettype(av) == A_SYM) examples_fromname(atom_getsym(av));
    return nullptr;
}
#define h_printthreads accept

// ---- cursor, menu bar, windows, box colours ----
// Pointer moves go to the interaction layer unless another layer installs its own.
extern "C" void kel_setmouse_with_display(long x, long y);
t_kel_shell_hooks s_hooks{.setmouse = kel_setmouse_with_display,
                          .showcursor = nullptr,
                          .showmenubar = nullptr,
                          .refreshall = nullptr,
                          // "updateclippings" and the other requests to enumerate a command's menus again.
                          .command_invalidate = [](t_symbol* command, t_object* owner) {
                              jmenu_command_invalidate(command, nullptr, owner);
                          },
                          .boxcolor_set = nullptr,
                          .boxcolor_get = nullptr,
                          .substitute_set = substitute_set};
char s_cursorhidden = 0;

void* kel_pupdate(t_kel*, t_atom_long x, t_atom_long y) {
    if (s_hooks.setmouse) s_hooks.setmouse((long)x, (long)y);
    return nullptr;
}
void* kel_movecursor(t_kel*, t_atom_long x, t_atom_long y) {
    movecursor((long)(((uint32_t)(x & 0xffff) << 16) | (uint32_t)(y & 0xffff)));
    return nullptr;
}
// Hides do not nest: one "showcursor" undoes any number of "hidecursor".
void* kel_hidecursor(t_kel*) {
    if (s_cursorhidden) return nullptr;
    s_cursorhidden = 1;
    if (s_hooks.showcursor) s_hooks.showcursor(0);
    return nullptr;
}
void* kel_showcursor(t_kel*) {
    if (!s_cursorhidden) return nullptr;
    s_cursorhidden = 0;
    if (s_hooks.showcursor) s_hooks.showcursor(1);
    return nullptr;
}
void* kel_hidemenubar(t_kel*) {
    if (s_hooks.showmenubar) s_hooks.showmenubar(0);
    return nullptr;
}
void* kel_showmenubar(t_kel*) {
    if (s_hooks.showmenubar) s_hooks.showmenubar(1);
    return nullptr;
}
void* refresh_deferred(t_kel*, t_symbol*, long, t_atom*) {
    if (s_hooks.refreshall) s_hooks.refreshall();
    return nullptr;
}
void* kel_refresh(t_kel* x) {
    defer(x, (method)refresh_deferred, nullptr, 0, nullptr);
    return nullptr;
}
void* kel_updateclippings(t_kel* x) {
    if (s_hooks.command_invalidate) s_hooks.command_invalidate(gensym("pastefrom"), &x->ob);
    return nullptr;
}
void* kel_boxcolor(t_kel*, t_atom_long index, t_atom_long r, t_atom_long g, t_atom_long b, t_atom_long save) {
    if (index < 1 || index > 15) return nullptr;
    const unsigned short rgb[3] = {(unsigned short)((r & 0xff) * 256), (unsigned short)((g & 0xff) * 256),
                                   (unsigned short)((b & 0xff) * 256)};
    if (s_hooks.boxcolor_set) s_hooks.boxcolor_set((long)index, rgb, save ? 1 : 0);
    return nullptr;
}
void* kel_getboxcolor(t_kel*, t_atom_long index, t_symbol* r) {
    if (index < 0 || index > 15 || !s_hooks.boxcolor_get) return nullptr;
    unsigned short rgb[3] = {0, 0, 0};
    if (s_hooks.boxcolor_get((long)index, rgb) != 0) return nullptr;
    t_atom av[3];
    for (int i = 0; i < 3; ++i) atom_setlong(av + i, rgb[i] >> 8);
    reply(r, sym("list"), 3, av);
    return nullptr;
}
void* kel_definesubstitution(t_kel*, t_symbol*, long ac, t_atom* av) {
    if (ac < 2 || atom_gettype(av) != A_SYM || !s_hooks.substitute_set) return nullptr;
    s_hooks.substitute_set(atom_getsym(av), ac - 1, av + 1);
    return nullptr;
}
void* kel_paths(t_kel*) {
    path_printpaths();
    return nullptr;
}

void* kel_setoverdrive(t_kel*, t_atom_long v) { sched_setoverdrive(v ? 1 : 0); return nullptr; }
void* kel_checkpreempt(t_kel*, t_symbol* r) { reply_int(r, sched_getoverdrive()); return nullptr; }
void* kel_lockoverdrive(t_kel* x, t_atom_long f) {
    long current = sched_getoverdrive() ? 1 : 0;
    if (s_lockcount == 0) s_savedoverdrive = (char)current;
    long v = (s_lockcount != 0 && current && f == 0) ? 1 : (f ? 1 : 0);
    ++s_lockcount;
    return kel_setoverdrive(x, v);
}
void* kel_unlockoverdrive(t_kel* x, t_atom_long f) {
    long current = sched_getoverdrive() ? 1 : 0;
    if (s_lockcount) --s_lockcount;
    long v = s_lockcount == 0 ? s_savedoverdrive : ((f && current) ? 0 : 1);
    return kel_setoverdrive(x, v);
}
void* h_takedump(t_kel*) { sched_takedump(); return nullptr; }
void* h_printqueue(t_kel*) { sched_printqueue(); return nullptr; }
void* kel_setmirrortoconsole(t_kel*, t_atom_long v) { kel_set_mirrortoconsole(v ? 1 : 0); return nullptr; }
void* kel_getmirrortoconsole(t_kel*, t_symbol* r) { reply_int(r, kel_get_mirrortoconsole()); return nullptr; }
void* kel_safemode(t_kel*, t_atom_long v) { kel_safemode_set(v); return nullptr; }
void* kel_addobjecttocategory(t_kel*, t_symbol* classname, t_symbol* category) {
    objdata_addobjecttocategory(classname, category);
    return nullptr;
}
void* kel_setbadgeforcategory(t_kel*, t_symbol* category, t_symbol* badge) {
    objdata_setcategorybadge(category, badge);
    return nullptr;
}
void* kel_clearkelwindow(t_kel*) {
    if (kelwindowcontroller_clearall) kelwindowcontroller_clearall();
    return nullptr;
}

void* kel_objectfile(t_kel*, t_symbol* object, t_symbol* file, t_symbol* help, t_symbol* flags) {
    nametab_add(object, file, (help && help != gensym("")) ? help : file, flags);
    return nullptr;
}
void* kel_fileformat(t_kel*, t_symbol*, long ac, t_atom* av) {
    if (ac < 2 || atom_gettype(av) != A_SYM || atom_gettype(av + 1) != A_SYM) return nullptr;
    long flags = ac > 2 ? (long)atom_getlong(av + 2) : 0;
    t_symbol* description = ac > 3 && atom_gettype(av + 3) == A_SYM ? atom_getsym(av + 3) : gensym("");
    t_symbol* kinds[16];
    long n = 0;
    // Kind names past the table's sixteen are dropped.
    for (long i = 4; i < ac && n < 16; ++i)
        if (atom_gettype(av + i) == A_SYM) kinds[n++] = atom_getsym(av + i);
    if (n == 0) kinds[n++] = gensym("");
    fileformat_addmulti(atom_getsym(av), atom_getsym(av + 1), flags, description, n, kinds);
    return nullptr;
}
void* kel_formats(t_kel*) {
    fileformat_printlist();
    return nullptr;
}
void send_list(t_symbol* r, long (*get)(long*, t_atom**)) {
    if (!r || !r->s_thing || !object_valid(r->s_thing)) return;
    long n = 0;
    t_atom* av = nullptr;
    if (get(&n, &av) != 0) return;
    for (long i = 0; i < n; ++i)
        if (atom_gettype(av + i) == A_SYM) reply(r, atom_getsym(av + i), 0, nullptr);
    if (av) sysmem_freeptr(av);
}
void* kel_sendrecentlist(t_kel*, t_symbol* r) {
    send_list(r, recent_getlist);
    return nullptr;
}
void* kel_sendrecentprojectlist(t_kel*, t_symbol* r) {
    send_list(r, recent_project_getlist);
    return nullptr;
}
void* kel_externs(t_kel*) {
    post("Installed external objects");
    long n = 0;
    t_symbol** names = nullptr;
    class_namespace_getclassnames(gensym("box"), &n, &names);
    for (long i = 0; i < n; ++i) {
        t_class* c = class_findbyname(gensym("box"), names[i]);
        short path = c ? class_getpath(c) : 0;
        if (path == 0) continue;   // built in
        std::string line;
        if (path < 0) {
            char folder[MAX_PATH_CHARS] = "";
            path_toposix(path, folder);
            line = folder;
            if (line.empty() || line.back() != '/') line += '/';
            line += names[i]->s_name;
        } else {
            line = std::string(names[i]->s_name) + " (installed from a collective)";
        }
        post(" %s", line.c_str());
    }
    if (names) sysmem_freeptr(names);
    return nullptr;
}
void* kel_clean(t_kel*) {
    wind_allclean();
    return nullptr;
}

void* kel_date(t_kel*, t_atom_long month, t_atom_long day, t_atom_long year) {
    t_datetime d{};
    d.year = (int32_t)year;
    d.month = (int32_t)month;
    d.day = (int32_t)day;
    post("%llx", (unsigned long long)systime_datetoseconds(&d));
    return nullptr;
}
// These messages set preferences, so the change is saved like one made in the
// preferences window. Without the preferences in this build they do nothing.
void* kel_setpreference(t_kel* x, t_symbol* s, long ac, t_atom* av) {
    if (ac > 0 && atom_gettype(av) == A_SYM && object_attr_get(x, s)) object_attr_setvalueof(x, s, 1, av);
    return nullptr;
}
void set_onoff(t_kel* x, const char* pref, t_atom_long v) {
    if (object_attr_get(x, sym(pref))) object_attr_setlong(x, sym(pref), v ? 1 : 0);
}
void reply_onoff(t_kel* x, const char* pref, t_symbol* r) {
    if (object_attr_get(x, sym(pref))) reply_int(r, object_attr_getlong(x, sym(pref)) ? 1 : 0);
}
void* kel_autoboxedit_patching(t_kel* x, t_atom_long v) {
    set_onoff(x, "autoboxedit_patching", v);
    return nullptr;
}
void* kel_selecttextonclick_patching(t_kel* x, t_atom_long v) {
    set_onoff(x, "selecttextonclick_patching", v);
    return nullptr;
}
void* kel_getautoboxedit_patching(t_kel* x, t_symbol* r) {
    reply_onoff(x, "autoboxedit_patching", r);
    return nullptr;
}
void* kel_getselecttextonclick_patching(t_kel* x, t_symbol* r) {
    reply_onoff(x, "selecttextonclick_patching", r);
    return nullptr;
}
void* kel_midi(t_kel*, t_symbol*, long ac, t_atom* av) {
    t_object* manager = (t_object*)gensym("#SM")->s_thing;
    if (ac < 1 || atom_gettype(av) != A_SYM || !manager || !object_valid(manager)) return nullptr;
    typedmess(manager, atom_getsym(av), (short)(ac - 1), av + 1);
    return nullptr;
}
// The global style's defaults: a name and its value, or all of them reset.
void* kel_setdefaultstylecolor(t_kel*, t_symbol*, long ac, t_atom* av) {
    if (ac >= 1 && atom_gettype(av) == A_SYM) style_setdefaultvalue(atom_getsym(av), ac - 1, av + 1);
    return nullptr;
}
void* kel_resetdefaultstyle(t_kel*, t_symbol*, long, t_atom*) {
    style_resetdefault();
    return nullptr;
}
// ---- the messages of the file, font-map and MIDI layers ----
void* kel_dumppathcache(t_kel*) {
    path_dumppathcache();
    return nullptr;
}
void* kel_sendapppath(t_kel*, t_symbol* r) {
    auto* o = r ? (t_object*)r->s_thing : nullptr;
    if (o && object_valid(o)) path_sendapppath(o);
    return nullptr;
}
void* kel_setsearchpath(t_kel* x, t_symbol* s, long ac, t_atom* av) {
    path_setsearchpath(x, s, ac, av);
    return nullptr;
}
void* kel_sethelppath(t_kel* x, t_symbol* name) {
    path_sethelppath(x, name);
    return nullptr;
}
void* kel_setactionpath(t_kel* x, t_symbol* name) {
    path_setactionpath(x, name);
    return nullptr;
}
void* kel_pathtest(t_kel* x, t_symbol* name, t_atom_long) {
    path_test(x, name);
    return nullptr;
}
void* kel_definesniffer(t_kel* x, t_symbol* s, long ac, t_atom* av) {
    fileformat_definesniffer(x, s, ac, av);
    return nullptr;
}
void* kel_fontmap(t_kel* x, t_symbol* name, t_symbol* to) {
    fontmap_add(x, name, to);
    return nullptr;
}
void* kel_genericfontmap(t_kel* x, t_symbol* name, t_symbol* to) {
    fontmap_addgeneric(x, name, to);
    return nullptr;
}
void* kel_savefontmap(t_kel* x, t_symbol* name, t_symbol* to) {
    fontmap_addsave(x, name, to);
    return nullptr;
}
void* kel_genericsavefontmap(t_kel* x, t_symbol* name, t_symbol* to) {
    fontmap_addsavegeneric(x, name, to);
    return nullptr;
}
void* kel_recentfile(t_kel* x, t_symbol* type, t_symbol* name, t_atom_long) {
    recent_recentfile(x, type, name);
    return nullptr;
}
void* kel_definekind(t_kel* x, t_symbol* s, long ac, t_atom* av) {
    filekind_define(x, s, ac, av);
    return nullptr;
}
void* kel_dumpkinds(t_kel*) {
    filekind_dump();
    return nullptr;
}
// Only while the MIDI layer is running: its port table.
void* kel_midilist(t_kel*) {
    auto* manager = (t_object*)gensym("#SM")->s_thing;
    if (manager && object_valid(manager)) sysmidi_listinfo();
    return nullptr;
}

// Messages the application answers whose work is the kernel's, the database's or none.
void* kel_within_freeobject(t_kel*) { return (void*)(intptr_t)within_freeobject(); }
void* kel_oblist(t_kel*, t_symbol* category, t_symbol* classname, t_symbol*) {
    finder_symaddclass(category, classname);
    return nullptr;
}
void* kel_findertest(t_kel*) {
    finder_test();
    return nullptr;
}
void* kel_dbreset(t_kel*) {
    keldb_reset();
    return nullptr;
}
void* kel_userdbreset(t_kel*) {
    keldb_user_singleton_drop();
    return nullptr;
}
void* kel_userdbpurge(t_kel*) {
    keldb_user_singleton_purge();
    return nullptr;
}
// Old border widths of new boxes: read, and nothing kept (boxes draw their own).
void* jnewobj_setborder(t_kel*, t_symbol*, long ac, t_atom* av) {
    for (long i = 0; i < ac && i < 2; ++i) (void)atom_getfloat(av + i);
    return nullptr;
}
// Accepted so that old scripts and menus that send them run on; they have no action here,
// and the commands of the four with a menu item are shown disabled.
void* fontinfo_makefile(t_kel*, t_symbol*) { return nullptr; }
void* fontinfo_makecode(t_kel*, t_symbol*) { return nullptr; }
void* defaults_listskinfiles(t_kel*) { return nullptr; }
void* kel_newtimeline(t_kel*, t_symbol*, long, t_atom*) { return nullptr; }
void* kel_showwelcomescreen(t_kel*, t_symbol*, long, t_atom*) { return nullptr; }
void* kel_debugpanel(t_kel*, t_symbol*, long, t_atom*) { return nullptr; }
// The File Preferences window on the application's own search-path slots.
KEL_EXTERN_C __attribute__((weak)) t_object* filepreferences_show(void);
void* kel_filepreferences(t_kel*, t_symbol*, long, t_atom*) {
    if (filepreferences_show) filepreferences_show();
    return nullptr;
}
void* kel_listfonts(t_kel*) { return nullptr; }

struct Message {
    const char* name;
    void* handler;
    short kinds[6];
    long nkinds;
};
#define h(fn) reinterpret_cast<void*>(fn)
#define nullptr_handler nullptr
const Message s_messages[] = {
#define HANDLERS
#include "app/kel_messages.inc"
};

void* kel_new() {
    t_kel* x = (t_kel*)object_alloc(s_kel_class);
    if (!x) return nullptr;
    x->eventinterval = 2;
    x->mixerlatency = 30.0;
    x->mixerramptime = 10.0;
    x->locked = 1;
    x->openkelzip = 1;
    x->scrollbarmode = 2;
    x->isruntime = 1;
    x->kelurlproxy = gensym("");
    x->pbs = gensym("production");
    return x;
}

// Windows set it as they become active: the object of the first atom.
t_kel_err kel_attr_setactivewindow(t_kel* x, void*, long ac, t_atom* av) {
    x->activewindow = ac > 0 && atom_gettype(av) == A_OBJ ? (t_object*)atom_getobj(av) : nullptr;
    return 0;
}

// Every way in (message, preference, attribute) goes through here, so no setting that
// stalls the main queue is ever applied, or saved.
t_kel_err kel_attr_seteventinterval(t_kel* x, void*, long ac, t_atom* av) {
    if (ac < 1 || !av) return KEL_ERR_GENERIC;
    long type = atom_gettype(av);
    double v = type == A_LONG ? (double)atom_getlong(av) : type == A_FLOAT ? atom_getfloat(av) : NAN;
    if (!(v >= KEL_EVENTINTERVAL_MIN && v <= KEL_EVENTINTERVAL_MAX)) {
        char text[64] = "";
        if (type == A_LONG) std::snprintf(text, sizeof text, "%lld", (long long)atom_getlong(av));
        else if (type == A_FLOAT) std::snprintf(text, sizeof text, "%g", atom_getfloat(av));
        else std::snprintf(text, sizeof text, "a value that is not a number");
        object_error(&x->ob, "seteventinterval: %s refused: the event interval is from %d to %d ms", text,
                     KEL_EVENTINTERVAL_MIN, KEL_EVENTINTERVAL_MAX);
        return KEL_ERR_GENERIC;
    }
    x->eventinterval = (t_atom_long)v;
    return KEL_ERR_NONE;
}

// ---- the placeholder of the matrix and video layer ----
// Bound to "plenko" and "plk" until the layer is loaded, which it does on the first
// message it can pass on.
struct t_plenkodummy {
    t_object ob;
    t_atom_long loaded;
};
t_class* s_plenkodummy_class = nullptr;

void* plenkodummy_new() {
    if (void* bound = gensym("plenko")->s_thing) return bound;
    auto* x = (t_plenkodummy*)object_alloc(s_plenkodummy_class);
    if (x) x->loaded = 0;
    return x;
}
void* plenkodummy_anything(t_plenkodummy* x, t_symbol* s, long ac, t_atom* av) {
    auto* plenko = (t_object*)gensym("plenko")->s_thing;
    if (x->loaded) {
        if (plenko && plenko != &x->ob && object_valid(plenko)) typedmess(plenko, s, (short)ac, av);
        return nullptr;
    }
    // Without the layer's bundle on the search path the message is dropped; the next one looks again.
    char name[MAX_PATH_CHARS] = "plk.matrix";
    short path = 0;
    t_fourcc type = 0, kind = KEL_FOURCC('i', 'L', 'a', 'X');
    if (locatefile_extended(name, &path, &type, &kind, 1) != 0) return nullptr;
    auto* layer = (t_object*)newinstance(gensym("plk.matrix"), 0, nullptr);
    if (!layer) {
        error("plenkodummy: could not initialize Plenko");
        return nullptr;
    }
    plenko = (t_object*)gensym("plenko")->s_thing;
    if (!plenko || plenko == &x->ob || !object_valid(plenko)) {
        error("plenkodummy: could not initialize Plenko");
    } else {
        typedmess(plenko, s, (short)ac, av);
        x->loaded = 1;
    }
    object_free(layer);
    return nullptr;
}

// The messages marked "undocumented" 0: they appear in the class's reference information.
bool is_documented(const char* name) {
    static const char* const names[] = {
        "debug", "size", "preempt", "checkpreempt", "pupdate", "quit", "clean", "interval", "sendinterval",
        "getversion", "hidemenubar", "showmenubar", "kelinwmenu", "paths", "externs", "dumppathcache", "refresh",
        "sendapppath", "seteventinterval", "geteventinterval", "setslop", "getslop", "setpollthrottle",
        "getpollthrottle", "setqueuethrottle", "getqueuethrottle", "setsysqelemthrottle", "getsysqelemthrottle",
        "objectfile", "definesubstitution", "fileformat", "midi", "system", "getsystem", "getarch", "runtime",
        "getruntime", "notypeinfo", "launchbrowser", "htmlref", "refreshrate", "getrefreshrate", "enablerefresh",
        "getenablerefresh", "setdefaultpatcherwidth", "getdefaultpatcherwidth", "setdefaultpatcherheight",
        "getdefaultpatcherheight", "hidecursor", "showcursor", "openfile", "closefile", "buildcollective",
        "enablepathcache", "getenablepathcache"};
    // Asked for each of the class's hundreds of messages: a set, not a walk of the list.
    static const std::unordered_set<std::string_view> set(std::begin(names), std::end(names));
    return set.count(name) != 0;
}

// The messages that carry no mark at all.
bool is_unmarked(const char* name) {
    static const char* const names[] = {
        "dspstatus", "sendtonamed", "copysupportinfotoclipboard", "testing_dialogsuppress", "addfiletosearchpath",
        "removefilefromsearchpath", "kelpat_to_kelsnip", "setcolor", "setdefaultstylecolor", "resetdefaultstyle",
        "savetheme", "loadtheme", "installvideoengine", "installglengine", "glengine", "defaultglcontext",
        "testschedulepurge", "setmaxdeferredpaintrects", "vstscan_getprogress", "vstscan_gettooltip"};
    // Asked for each of the class's hundreds of messages: a set, not a walk of the list.
    static const std::unordered_set<std::string_view> set(std::begin(names), std::end(names));
    return set.count(name) != 0;
}

void add_attr(t_class* c, const char* name, const char* type, long flags, long offset, const char* deflt,
              method setter = nullptr) {
    t_attr* a = attr_offset_new(name, gensym(type), flags, nullptr, setter, offset);
    class_addattr(c, a);
    class_attr_addattr_parse(c, name, "invisible", gensym("long"), 0, "1");
    if (deflt) class_attr_addattr_parse(c, name, "default", gensym(type), 0, deflt);
}

method table_handler(const Message& m) {
    return m.handler ? (method)m.handler : kept_until_handled(m.name) ? (method)keep : (method)accept;
}

// The table's messages are undocumented unless marked otherwise. The marks go by name, not
// by place in the table (Kel's table keeps its own order), and a record is marked as it is
// made, at its first asking: the record of a message whose table handler another layer has
// replaced since is made unmarked, as a handler added later is.
void mark_record(t_class*, t_method_object* rec) {
    static const std::unordered_map<t_symbol*, method>* const handlers = [] {
        auto* map = new std::unordered_map<t_symbol*, method>();   // for the process
        for (const Message& m : s_messages) (*map)[gensym(m.name)] = table_handler(m);   // the last entry wins
        return map;
    }();
    t_symbol* name = method_object_getname(rec);
    auto it = handlers->find(name);
    if (it == handlers->end() || it->second != method_object_getmethod(rec) || is_unmarked(name->s_name)) return;
    object_addattr_parse(rec, "undocumented", gensym("long"), 0, is_documented(name->s_name) ? "0" : "1");
}

void kel_initclass() {
    t_class* c = class_new("kel", (method)kel_new, nullptr, sizeof(t_kel), nullptr, A_CANT, 0);
    class_setmethodrecordhook(c, mark_record);
    for (const Message& m : s_messages) class_addmethod_kinds(c, table_handler(m), m.name, m.nkinds, m.kinds);
#define OFF(f) (long)offsetof(t_kel, f)
    add_attr(c, "activewindow", "object", 512, OFF(activewindow), nullptr, (method)kel_attr_setactivewindow);
    add_attr(c, "activenonfloatingwindow", "object", 512, OFF(activenonfloatingwindow), nullptr);
    add_attr(c, "fontpanelfontname", "symbol", 512, OFF(fontpanelfontname), "Arial");
    add_attr(c, "fontpanelfontsize", "float32", 512, OFF(fontpanelfontsize), "12");
    add_attr(c, "fontpanelfontface", "char", 512, OFF(fontpanelfontface), "0");
    t_attr* color = attr_offset_array_new("fontpanelfontcolor", gensym("float64"), 4, 512, nullptr, nullptr, 0,
                                          OFF(fontpanelfontcolor));
    class_addattr(c, color);
    class_attr_addattr_parse(c, "fontpanelfontcolor", "invisible", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "fontpanelfontcolor", "paint", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "fontpanelfontcolor", "default", gensym("float64"), 0, "0. 0. 0. 1.");
    add_attr(c, "quitting", "char", 512, OFF(quitting), "0");
    add_attr(c, "eventinterval", "long", 0, OFF(eventinterval), nullptr, (method)kel_attr_seteventinterval);
    add_attr(c, "mixerlatency", "float64", 0, OFF(mixerlatency), nullptr);
    add_attr(c, "mixerramptime", "float64", 0, OFF(mixerramptime), nullptr);
    add_attr(c, "mixerparallel", "char", 0, OFF(mixerparallel), nullptr);
    add_attr(c, "mixerasyncmode", "char", 0, OFF(mixerasyncmode), nullptr);
    add_attr(c, "mixergbitmode", "char", 0, OFF(mixergbitmode), nullptr);
    add_attr(c, "openkelzip", "char", 0, OFF(openkelzip), nullptr);
    add_attr(c, "scrollbarmode", "char", 0, OFF(scrollbarmode), nullptr);
    add_attr(c, "kelurlproxy", "symbol", 0, OFF(kelurlproxy), nullptr);
    add_attr(c, "isruntime", "char", 0, OFF(isruntime), nullptr);
    add_attr(c, "islib", "char", 0, OFF(islib), nullptr);
    add_attr(c, "locked", "long", 0, OFF(locked), nullptr);
    add_attr(c, "disablevirtualmidisources", "char", 0, OFF(disablevirtualmidisources), nullptr);
    add_attr(c, "disablevirtualmididestinations", "char", 0, OFF(disablevirtualmididestinations), nullptr);
#undef OFF
    if (preferences_kelclass) preferences_kelclass(c);
    class_register(gensym("nobox"), c);
    s_kel_class = c;
    // Components find the two dialogs by name.
    if (jdialog_getnameandpassword) gensym("name+password")->s_thing = (t_object*)(void*)jdialog_getnameandpassword;
    if (jdialog_getnameandpasswordandremember)
        gensym("name+password+remember")->s_thing = (t_object*)(void*)jdialog_getnameandpasswordandremember;

    t_class* p = class_new("plenkodummy", (method)plenkodummy_new, nullptr, sizeof(t_plenkodummy), nullptr, A_CANT, 0);
    class_addmethod(p, (method)plenkodummy_anything, "anything", A_GIMME, 0);
    class_register(gensym("nobox"), p);
    s_plenkodummy_class = p;
    if (kel_initsupportinfo) kel_initsupportinfo();
    vpatcher_install();
}

} // namespace

KEL_API long kel_debugflag(void) { return s_debug; }

KEL_API void m_obj_init(void) {
    if (s_kel) return;
    // The new-object receiver "#N": the kernel's typed dispatch keeps what it makes as the newest object.
    if (!qnew_getclass()) legacy_init();
    kel_initclass();
    s_kel = (t_kel*)kel_new();
    gensym("kel")->s_thing = (t_object*)s_kel;
    // The interface asks which of the object's messages still wait, and relaunches through the shell.
    ui_hooks()->app.waiting_messages = kel_waiting_messages;
    ui_hooks()->app.relaunch = cocoa_utils_relaunchkel;
    // The MIDI packet queue reports while "debug" is on.
    midi_hooks()->debugging = kel_debugflag;
    object_register(gensym("nobox"), symbol_unique(), s_kel);
    gensym("g_kel_newest")->s_thing = (t_object*)(void*)g_kel_newest;
    if (preferences_defaults) preferences_defaults();
    dll_initclass();
    // Whatever already holds "plenko" keeps it; "plk" names the same object.
    t_object* plenko = (t_object*)plenkodummy_new();
    gensym("plenko")->s_thing = plenko;
    gensym("plk")->s_thing = plenko;
}

KEL_API t_kel_shell_hooks* kel_shell_hooks(void) { return &s_hooks; }

KEL_API void movecursor(long packed) {
    auto bits = (uint32_t)packed;
    auto x = (int16_t)(bits >> 16), y = (int16_t)(bits & 0xffff);
    if (s_hooks.setmouse) s_hooks.setmouse(x, y);
}

KEL_API t_object* kel_globalobject(void) { return s_kel ? &s_kel->ob : nullptr; }

KEL_API void kel_deliver_kept(void) {
    if (!s_kel || !s_kel_class) return;
    std::vector<std::pair<t_symbol*, std::vector<t_atom>>> list;
    list.swap(kept());
    for (auto& [s, atoms] : list)
        if (class_method(s_kel_class, s) != (method)keep) typedmess(&s_kel->ob, s, (short)atoms.size(), atoms.data());
    // Messages whose handler is still missing stay kept.
    for (auto& k : list)
        if (class_method(s_kel_class, k.first) == (method)keep) kept().push_back(k);
}
KEL_API t_atom_long serialno(void) { return sched_serialno(); }

// Asked anew each time (the array holds until the next call): the other layers install
// their handlers on the class as they are linked, after the table made it.
KEL_API long kel_waiting_messages(const char*** names) {
    static std::vector<const char*> list;
    list.clear();
    for (const Message& m : s_messages)
        if (!m.handler && (!s_kel_class || class_method(s_kel_class, gensym(m.name)) == (method)accept ||
                           class_method(s_kel_class, gensym(m.name)) == (method)keep))
            list.push_back(m.name);
    if (names) *names = list.data();
    return (long)list.size();
}
