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

// Two flags, because internals_initclass calls objects_legacy_init from inside its own call_once.
// Sharing one flag would re-enter a once_flag that is still running and deadlock. With its own
// flag the legacy table can also be filled first, and the later call then does nothing.
std::once_flag g_internals_once;
std::once_flag g_legacy_once;

// Slot order is fixed by how kel_unicodekeydown_flags passes them on: 0 character, 1 key code, 2
// modifiers, 3 independent code. A null slot is skipped when sending.
void* g_keyouts[4] = {nullptr, nullptr, nullptr, nullptr};
void* g_keyupouts[4] = {nullptr, nullptr, nullptr, nullptr};

// One entry, held by value: the key atom is copied in, and the text is an interned symbol, so
// nothing here points into the caller's memory.
struct Shortcut {
    t_atom key;
    t_symbol* text;
};
std::mutex g_shortcut_lock;
// Null until the first shortcut_addentry; readers must treat null as an empty list. Touch it only
// with g_shortcut_lock held.
std::vector<Shortcut>* g_shortcuts = nullptr;

} // namespace

// Safe to call repeatedly: the first call does the work, and a call from another thread meanwhile
// waits until it has finished.
void internals_initclass(void) {
    std::call_once(g_internals_once, [] {
        const t_init order[] = {
            loadbang_initclass, send_initclass,      receive_initclass,   value_initclass,
            print_initclass,    through_initclass,   absval_initclass,    accum_initclass,     active_initclass,
            bag_initclass,      bangbang_initclass,  change_initclass,    closebang_initclass, error_initclass,
            expr_initclass,     follow_initclass,    freebang_initclass,  gate_initclass,      grab_initclass,
            ifthen_initclass,   integer_initclass,   key_initclass,       keyup_initclass,     bendin_initclass,
            bendout_initclass,  ctlin_initclass,     ctlout_initclass,    midiformat_initclass, midiin_initclass,
            notein_initclass,   noteout_initclass,   midiparse_initclass, midiout_initclass,   pgmin_initclass,
            pgmout_initclass,   polyin_initclass,    polyout_initclass,   rtin_initclass,      sysexin_initclass,
            touchin_initclass,  touchout_initclass,  pack_initclass,      pcontrol_initclass,  pvar_initclass,
            unpack_initclass,   trigger_initclass,   thispatcher_initclass, toolfile_initclass,
            switch_initclass,   stripnote_initclass, random_initclass,    midicuelog_initclass,
        };
        // Counts entries, not classes that exist: a weak initialiser that was not linked still
        // fills its place as a null pointer. Adding or removing a built-in means changing this
        // number too.
        static_assert(sizeof order / sizeof order[0] == 52, "every built-in initialiser has its place");
        // Made the first time a box or a listing names it.
        class_lazy_record("box", {"route", "routepass", "messfilt"}, route_initclass);
        // The MIDI boxes too: most runs hold none. Each maker makes its one class only.
        const struct {
            t_init make;
            const char* name;
        } midi[] = {
            {bendin_initclass, "bendin"},   {bendout_initclass, "bendout"},   {ctlin_initclass, "ctlin"},
            {ctlout_initclass, "ctlout"},   {midiformat_initclass, "midiformat"}, {midiin_initclass, "midiin"},
            {notein_initclass, "notein"},   {noteout_initclass, "noteout"},   {midiparse_initclass, "midiparse"},
            {midiout_initclass, "midiout"}, {pgmin_initclass, "pgmin"},       {pgmout_initclass, "pgmout"},
            {polyin_initclass, "polyin"},   {polyout_initclass, "polyout"},   {rtin_initclass, "rtin"},
            {sysexin_initclass, "sysexin"}, {touchin_initclass, "touchin"},   {touchout_initclass, "touchout"},
        };
        // Tells whether an initialiser belongs to the table of MIDI makers, by comparing function
        // addresses. The pass over the fixed order uses it to leave those classes to be made on
        // demand.
        auto recorded = [&](t_init f) {
            for (const auto& m : midi)
                if (m.make == f) return true;
            return false;
        };
        // A weak symbol that is not linked has a null address, so it has to be tested before the
        // call.
        if (midiin_fanouts_init) midiin_fanouts_init();
        for (const auto& m : midi)
            if (m.make) class_lazy_record("box", {m.name}, m.make);
        // Two kinds of entry are passed over: null ones, and those in the MIDI table. For example
        // ctlin_initclass keeps its place in the order but does not run here, since it was only
        // recorded above; pack_initclass runs at once.
        for (t_init f : order)
            if (f && !recorded(f)) f();
        // Classes outside the fixed list, made with it so that boxes can name them.
        swap_initclass();
        floatbox_initclass();
        opened_initclass();
        setclock_initclass();
        // The interface's boxes, unless the toolkit recorded its painting makers of them.
        if (class_lazy_state(gensym("box"), gensym("button")) < 0) class_lazy_record("box", {"button"}, button_initclass);
        if (class_lazy_state(gensym("box"), gensym("toggle")) < 0) class_lazy_record("box", {"toggle"}, toggle_initclass);
        // One maker serves both names, and only "number" is looked up: if that is already
        // recorded, "flonum" is left alone as well.
        if (class_lazy_state(gensym("box"), gensym("number")) < 0) class_lazy_record("box", {"number", "flonum"}, number_initclass);
        objects_legacy_init();
    });
}

// ---- legacy constructors ----

void* vtable_new(t_symbol*, long ac, t_atom* av) { return newload(S("table"), ac, av); }
// "picture" of old patchers: the nobox class of that name when one is loaded, made without arguments.
void* qpicture_new(t_symbol*, long, t_atom*) {
    // The class is looked up first, so a missing "picture" class gives null without an attempt to
    // make the object. The arguments of the old box are dropped.
    return class_findbyname(S("nobox"), S("picture")) ? object_new(S("nobox"), S("picture")) : nullptr;
}

// Maps old box names to constructors, each taking its arguments as a list of atoms. "select" and
// "sel" lead to the same one.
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
    // The notifier is whatever object is bound to this symbol; with none bound, or one no longer
    // valid, the key event is dropped silently.
    void* notifier = S("##eventnotifier##")->s_thing;
    if (!notifier || !object_valid(notifier)) return;
    // Receivers get a pointer to this array in the order character, key code, modifiers,
    // independent code. It lives on the stack, so it can be read only during the notification.
    long values[4] = {character, keycode, modifiers, indepcode};
    object_notify(notifier, s, values);
}

void kel_dounicodekey(void* charout, void* codeout, void* modout, void* indepout, long character, long keycode,
                      long modifiers, long indepcode) {
    // 512 is KEL_MOD_REPEAT: a key held down sends nothing further to the outlets. Listeners of
    // kel_unicode_keynotify still hear of it, as they are told before this function is called.
    if (modifiers & 512) return;
    // Outlets fire from the last to the first, so the character comes out when the other three
    // values have already been delivered.
    if (indepout) outlet_int(indepout, indepcode);
    if (modout) {
        // Translates KEL_MOD_ flags into the values the modifier outlet sends: command 256, shift
        // 512, caps lock 1024, option 2048, control 4096. Command with shift arrives as 3 and
        // leaves as 256 + 512 = 768. Mouse-button bits are dropped. Note that 256 means caps lock
        // on the way in but command on the way out.
        long m = 0;
        if (modifiers & 1) m |= 256;
        if (modifiers & 2) m |= 512;
        if (modifiers & 256) m |= 1024;
        if (modifiers & 8) m |= 2048;
        if (modifiers & 4) m |= 4096;
        outlet_int(modout, m);
    }
    // A key code of -1 and a character of 0 count as "none" and are not sent; the modifiers and
    // the independent code go out regardless.
    if (codeout && keycode != -1) outlet_int(codeout, keycode);
    if (charout && character != 0) outlet_int(charout, character);
}

static bool any_outlet(void* const* o) { return o[0] || o[1] || o[2] || o[3]; }

// Notifies listeners first, whatever the outcome. Bit 1 of flags then ends the call with 1,
// bypassing the outlets. Otherwise the result is 0 when no key outlet is set, and 1 when one is,
// even if a repeat was filtered out.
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
// The counterpart for releases, with its own outlets and the message "keyup". A press may
// therefore return 1 and its release 0, when only the key outlets are set.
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
    // Any kind of object can be bound to a name, so the class is checked as well as validity.
    // Class names are symbols, and symbols are unique, so comparing pointers is enough.
    if (!s) return nullptr;
    void* o = s->s_thing;
    if (!o || !object_valid(o) || object_classname(o) != S("tabledata")) return nullptr;
    return static_cast<t_object*>(o);
}

// Returns 0 with both results requested from the table object, or -1 with *hp and *sizep untouched
// when the name holds no table.
long table_get(t_symbol* s, long*** hp, long* sizep) {
    t_object* t = tabledata_of(s);
    if (!t) return -1;
    object_method(t, S("gettabhandle"), hp);
    object_method(t, S("getsize"), sizep);
    return 0;
}

// Changes no data: it only sends "modified" to whatever listens to the table. Returns -1 when the
// name holds no table.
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
    // Taken only after the text has been built, so the lock covers just the list.
    std::lock_guard<std::mutex> g(g_shortcut_lock);
    if (!g_shortcuts) g_shortcuts = new std::vector<Shortcut>;
    // Entries are appended, never replaced: adding the same key twice gives two entries, and
    // earlier indices stay valid.
    g_shortcuts->push_back(Shortcut{*key, gensym(text)});
}

long shortcut_count(void) {
    std::lock_guard<std::mutex> g(g_shortcut_lock);
    return g_shortcuts ? (long)g_shortcuts->size() : 0;
}

// Valid indices run from 0 to shortcut_count() - 1; others give null and leave *key unwritten. The
// key is copied out under the lock, since a later addition may move the vector's storage. Pass
// null for key when only the text is wanted.
t_symbol* shortcut_text(long index, t_atom* key) {
    std::lock_guard<std::mutex> g(g_shortcut_lock);
    if (!g_shortcuts || index < 0 || index >= (long)g_shortcuts->size()) return nullptr;
    if (key) *key = (*g_shortcuts)[index].key;
    return (*g_shortcuts)[index].text;
}

void appbuilder_register(void) {}
void appbuilder_keyword(void) {}
