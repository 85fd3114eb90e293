// Registration of the built-in classes in their fixed order, the legacy constructors
// of the factory's table, and the application hooks: keys, named tables, shortcuts.
#include <cstdio>
#include <mutex>
#include <vector>

#include "kernel/kel_class_lazy.h"
#include "objects/kel_objects.h"
#include "objects/objects_impl.h"

// Initialisers of the classes of other source files. Weak ones are classes not built
// yet: their place in the order stays, and they are skipped.
KEL_BEGIN_C
void active_initclass(void);
void error_initclass(void);
void expr_initclass(void);
void freebang_initclass(void);
void gate_initclass(void);
void grab_initclass(void);
void ifthen_initclass(void);
void key_initclass(void);
void keyup_initclass(void);
void pcontrol_initclass(void);
void thispatcher_initclass(void);
void toolfile_initclass(void);
void switch_initclass(void);
void random_initclass(void);
void swap_initclass(void);
void floatbox_initclass(void);
void opened_initclass(void);
void setclock_initclass(void);
KEL_END_C
#define KEL_WEAK_INIT(name) KEL_EXTERN_C __attribute__((weak)) void name(void);
KEL_WEAK_INIT(follow_initclass)
KEL_WEAK_INIT(bendin_initclass)
KEL_WEAK_INIT(bendout_initclass)
KEL_WEAK_INIT(ctlin_initclass)
KEL_WEAK_INIT(ctlout_initclass)
KEL_WEAK_INIT(midiformat_initclass)
KEL_WEAK_INIT(midiin_initclass)
KEL_WEAK_INIT(notein_initclass)
KEL_WEAK_INIT(noteout_initclass)
KEL_WEAK_INIT(midiparse_initclass)
KEL_WEAK_INIT(midiout_initclass)
KEL_WEAK_INIT(pgmin_initclass)
KEL_WEAK_INIT(pgmout_initclass)
KEL_WEAK_INIT(polyin_initclass)
KEL_WEAK_INIT(polyout_initclass)
KEL_WEAK_INIT(rtin_initclass)
KEL_WEAK_INIT(sysexin_initclass)
KEL_WEAK_INIT(touchin_initclass)
KEL_WEAK_INIT(touchout_initclass)
KEL_WEAK_INIT(stripnote_initclass)
KEL_WEAK_INIT(midicuelog_initclass)
KEL_WEAK_INIT(midiin_fanouts_init)
#undef KEL_WEAK_INIT

namespace {

#define S(text) KSYM(text)

using t_init = void (*)(void);

std::once_flag g_internals_once;
std::once_flag g_legacy_once;

void* g_keyouts[4] = {nullptr, nullptr, nullptr, nullptr};
void* g_keyupouts[4] = {nullptr, nullptr, nullptr, nullptr};

struct Shortcut {
    t_atom key;
    t_symbol* text;
};
std::mutex g_shortcut_lock;
std::vector<Shortcut>* g_shortcuts = nullptr;

} // namespace

namespace {

// How a built-in class of the fixed order is made.
enum Made {
    NOW,     // at start: its maker also fills a table someone reads without naming the
             // class (the legacy constructors, the key outlets), or it is a kernel or file class
    GROUP,   // with the operators and the other classes of the group, in the fixed order,
             // at the first box or listing naming any of them: they keep their order
    ALONE,   // by itself at its first naming (the MIDI boxes: most runs hold none)
};
struct Builtin {
    t_init make;
    Made made;
    const char* names[3];
};
const Builtin g_order[] = {
    {loadbang_initclass, GROUP, {"loadbang"}},    {send_initclass, GROUP, {"send", "s"}},
    {receive_initclass, GROUP, {"receive", "r"}}, {value_initclass, GROUP, {"value", "v"}},
    {print_initclass, GROUP, {"print"}},          {through_initclass, NOW, {}},
    {absval_initclass, GROUP, {"abs"}},           {accum_initclass, GROUP, {"accum"}},
    {active_initclass, GROUP, {"active"}},        {bag_initclass, GROUP, {"bag"}},
    {bangbang_initclass, GROUP, {"bangbang", "b"}}, {change_initclass, GROUP, {"change"}},
    {closebang_initclass, GROUP, {"closebang"}},  {error_initclass, GROUP, {"error"}},
    {expr_initclass, GROUP, {"expr"}},            {follow_initclass, GROUP, {"follow"}},
    {freebang_initclass, GROUP, {"freebang"}},    {gate_initclass, GROUP, {"gate"}},
    {grab_initclass, GROUP, {"grab"}},            {ifthen_initclass, GROUP, {"if"}},
    {integer_initclass, GROUP, {"int", "i"}},     {key_initclass, NOW, {}},
    {keyup_initclass, NOW, {}},                   {bendin_initclass, ALONE, {"bendin"}},
    {bendout_initclass, ALONE, {"bendout"}},      {ctlin_initclass, ALONE, {"ctlin"}},
    {ctlout_initclass, ALONE, {"ctlout"}},        {midiformat_initclass, ALONE, {"midiformat"}},
    {midiin_initclass, ALONE, {"midiin"}},        {notein_initclass, ALONE, {"notein"}},
    {noteout_initclass, ALONE, {"noteout"}},      {midiparse_initclass, ALONE, {"midiparse"}},
    {midiout_initclass, ALONE, {"midiout"}},      {pgmin_initclass, ALONE, {"pgmin"}},
    {pgmout_initclass, ALONE, {"pgmout"}},        {polyin_initclass, ALONE, {"polyin"}},
    {polyout_initclass, ALONE, {"polyout"}},      {rtin_initclass, ALONE, {"rtin"}},
    {sysexin_initclass, ALONE, {"sysexin"}},      {touchin_initclass, ALONE, {"touchin"}},
    {touchout_initclass, ALONE, {"touchout"}},    {pack_initclass, GROUP, {"pack", "list"}},
    {pcontrol_initclass, GROUP, {"pcontrol"}},    {pvar_initclass, GROUP, {"pvar"}},
    {unpack_initclass, GROUP, {"unpack"}},        {trigger_initclass, GROUP, {"trigger", "t"}},
    {thispatcher_initclass, GROUP, {"thispatcher"}}, {toolfile_initclass, NOW, {}},
    {switch_initclass, GROUP, {"switch"}},        {stripnote_initclass, NOW, {}},
    {random_initclass, GROUP, {"random"}},        {midicuelog_initclass, NOW, {}},
};
static_assert(sizeof g_order / sizeof g_order[0] == 52, "every built-in initialiser has its place");

long name_count(const Builtin& b) {
    long n = 0;
    while (n < 3 && b.names[n]) ++n;
    return n;
}

void make_group() {
    obj2_makeclasses();
    for (const Builtin& b : g_order)
        if (b.make && b.made == GROUP) b.make();
}

} // namespace

void internals_initclass(void) {
    std::call_once(g_internals_once, [] {
        // The MIDI input fan-outs stay: anyone may join them by name.
        if (midiin_fanouts_init) midiin_fanouts_init();
        // The operators' names make the whole group too (a later record of a name wins).
        obj2_recordmaker(make_group);
        for (const Builtin& b : g_order) {
            if (!b.make) continue;
            if (b.made == NOW) b.make();
            else class_lazy_record("box", b.names, name_count(b), b.made == GROUP ? make_group : b.make);
        }
        // Made the first time a box or a listing names it.
        class_lazy_record("box", {"route", "routepass", "messfilt"}, route_initclass);
        // Classes outside the fixed list, made with it so that boxes can name them.
        swap_initclass();
        floatbox_initclass();
        opened_initclass();
        setclock_initclass();
        // The interface's boxes, unless the toolkit recorded its painting makers of them.
        if (class_lazy_state(gensym("box"), gensym("button")) < 0) class_lazy_record("box", {"button"}, button_initclass);
        if (class_lazy_state(gensym("box"), gensym("toggle")) < 0) class_lazy_record("box", {"toggle"}, toggle_initclass);
        if (class_lazy_state(gensym("box"), gensym("number")) < 0) class_lazy_record("box", {"number", "flonum"}, number_initclass);
        objects_legacy_init();
    });
}

// ---- legacy constructors ----

void* vtable_new(t_symbol*, long ac, t_atom* av) { return newload(S("table"), ac, av); }
// "picture" of old patchers: the nobox class of that name when one is loaded, made without arguments.
void* qpicture_new(t_symbol*, long, t_atom*) {
    return class_findbyname(S("nobox"), S("picture")) ? object_new(S("nobox"), S("picture")) : nullptr;
}

void objects_legacy_init(void) {
    std::call_once(g_legacy_once, [] {
        classfactory_get();
        classfactory_addmess((method)unpack_new, "unpack", A_GIMME, 0);
        classfactory_addmess((method)select_new, "select", A_GIMME, 0);
        classfactory_addmess((method)select_new, "sel", A_GIMME, 0);
        classfactory_addmess((method)vtable_new, "vtable", A_GIMME, 0);
        classfactory_addmess((method)qpicture_new, "picture", A_GIMME, 0);
    });
}

// ---- keys ----

void** kel_keyoutlets(void) { return g_keyouts; }
void** kel_keyupoutlets(void) { return g_keyupouts; }

void kel_unicode_keynotify(t_symbol* s, long character, long keycode, long modifiers, long indepcode) {
    void* notifier = S("##eventnotifier##")->s_thing;
    if (!notifier || !object_valid(notifier)) return;
    long values[4] = {character, keycode, modifiers, indepcode};
    object_notify(notifier, s, values);
}

void kel_dounicodekey(void* charout, void* codeout, void* modout, void* indepout, long character, long keycode,
                      long modifiers, long indepcode) {
    if (modifiers & 512) return;
    if (indepout) outlet_int(indepout, indepcode);
    if (modout) {
        long m = 0;
        if (modifiers & 1) m |= 256;
        if (modifiers & 2) m |= 512;
        if (modifiers & 256) m |= 1024;
        if (modifiers & 8) m |= 2048;
        if (modifiers & 4) m |= 4096;
        outlet_int(modout, m);
    }
    if (codeout && keycode != -1) outlet_int(codeout, keycode);
    if (charout && character != 0) outlet_int(charout, character);
}

static bool any_outlet(void* const* o) { return o[0] || o[1] || o[2] || o[3]; }

long kel_unicodekeydown_flags(long character, long keycode, long modifiers, long indepcode, long flags) {
    kel_unicode_keynotify(S("key"), character, keycode, modifiers, indepcode);
    if (flags & 1) return 1;
    if (!any_outlet(g_keyouts)) return 0;
    kel_dounicodekey(g_keyouts[0], g_keyouts[1], g_keyouts[2], g_keyouts[3], character, keycode, modifiers,
                     indepcode);
    return 1;
}
long kel_unicodekeydown(long character, long keycode, long modifiers, long indepcode) {
    return kel_unicodekeydown_flags(character, keycode, modifiers, indepcode, 0);
}
long kel_unicodekeyup_flags(long character, long keycode, long modifiers, long indepcode) {
    kel_unicode_keynotify(S("keyup"), character, keycode, modifiers, indepcode);
    if (!any_outlet(g_keyupouts)) return 0;
    kel_dounicodekey(g_keyupouts[0], g_keyupouts[1], g_keyupouts[2], g_keyupouts[3], character, keycode, modifiers,
                     indepcode);
    return 1;
}
long kel_unicodekeyup(long character, long keycode, long modifiers, long indepcode) {
    return kel_unicodekeyup_flags(character, keycode, modifiers, indepcode);
}

// ---- named tables ----

static t_object* tabledata_of(t_symbol* s) {
    if (!s) return nullptr;
    void* o = s->s_thing;
    if (!o || !object_valid(o) || object_classname(o) != S("tabledata")) return nullptr;
    return static_cast<t_object*>(o);
}

long table_get(t_symbol* s, long*** hp, long* sizep) {
    t_object* t = tabledata_of(s);
    if (!t) return -1;
    object_method(t, S("gettabhandle"), hp);
    object_method(t, S("getsize"), sizep);
    return 0;
}

long table_dirty(t_symbol* s) {
    t_object* t = tabledata_of(s);
    if (!t) return -1;
    object_notify(t, S("modified"), nullptr);
    return 0;
}

// Handles of the oldest table format are not turned into tables.
void* tabfromhandle(void*, ...) { return nullptr; }

// ---- shortcuts ----

void shortcut_addentry(t_atom* key, long ac, t_atom* av) {
    if (!key) return;
    char text[KEL_ATOMS_TOTEXT_MAX];
    atoms_totext(text, ac, av);
    text[1023] = 0;   // the entry's text is at most 1,023 characters
    std::lock_guard<std::mutex> g(g_shortcut_lock);
    if (!g_shortcuts) g_shortcuts = new std::vector<Shortcut>;
    g_shortcuts->push_back(Shortcut{*key, gensym(text)});
}

long shortcut_count(void) {
    std::lock_guard<std::mutex> g(g_shortcut_lock);
    return g_shortcuts ? (long)g_shortcuts->size() : 0;
}

t_symbol* shortcut_text(long index, t_atom* key) {
    std::lock_guard<std::mutex> g(g_shortcut_lock);
    if (!g_shortcuts || index < 0 || index >= (long)g_shortcuts->size()) return nullptr;
    if (key) *key = (*g_shortcuts)[index].key;
    return (*g_shortcuts)[index].text;
}

void appbuilder_register(void) {}
void appbuilder_keyword(void) {}
