// Reading the interface definition: the value readers, the section readers and the
// start-up call that loads "kelinterface.json".
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include <fcntl.h>
#include <unistd.h>

#include "data/atomarray.h"
#include "files/kel_path.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_style.h"
#include "ui/widgets/interface/interface_impl.h"
#include "ui/widgets/menus/kel_nativemenu.h"
#include "prefs/kel_translation.h"
#include "kernel/kel_saturate.h"

namespace kelui {

// Interned once and shared. The readers below return this symbol instead of null, so their callers
// can look at s_name[0] without a null check.
t_symbol* sym_empty() {
    static t_symbol* s = gensym("");
    return s;
}

// A null dictionary or key counts as an absent entry, so the readers built on this need no check
// of their own. The atom is meaningful only when the result is true.
static bool get_atom(t_dictionary* d, const char* key, t_atom* a) {
    return d && key && dictionary_getatom(d, gensym(key), a) == KEL_ERR_NONE;
}

// Text may be stored as a symbol or as a string object, and both count. Only the type is tested,
// so an entry whose text has no characters is still present.
bool dict_has_sym(t_dictionary* d, const char* key) {
    t_atom a;
    if (!get_atom(d, key, &a)) return false;
    return a.a_type == A_SYM || (a.a_type == A_OBJ && object_isstring(a.a_w.w_obj));
}

t_symbol* dict_sym(t_dictionary* d, const char* key) {
    t_atom a;
    if (!get_atom(d, key, &a)) return sym_empty();
    if (a.a_type == A_SYM && a.a_w.w_sym) return a.a_w.w_sym;
    if (a.a_type == A_OBJ && object_isstring(a.a_w.w_obj)) return gensym(string_getptr((t_string*)a.a_w.w_obj));
    return sym_empty();
}

// Unlike dict_sym this tells absence apart, by null. The characters belong to the symbol and are
// not the caller's to free.
const char* dict_text(t_dictionary* d, const char* key) {
    if (!dict_has_sym(d, key)) return nullptr;
    return dict_sym(d, key)->s_name;
}

// Leaves *out untouched when the entry is missing or is not a number, so callers store their
// default first and may ignore the result. A float goes through kel_saturate because a plain cast
// of an out-of-range double is undefined in C++.
static bool get_long(t_dictionary* d, const char* key, t_atom_long* out) {
    t_atom a;
    if (!get_atom(d, key, &a)) return false;
    if (a.a_type == A_LONG) *out = a.a_w.w_long;
    else if (a.a_type == A_FLOAT) *out = kel_saturate<t_atom_long>(a.a_w.w_float);
    else return false;
    return true;
}

// The same contract as get_long: *out keeps the caller's default on failure. Integers beyond 2^53
// may be rounded on the way to double.
static bool get_number(t_dictionary* d, const char* key, double* out) {
    t_atom a;
    if (!get_atom(d, key, &a)) return false;
    if (a.a_type == A_LONG) *out = (double)a.a_w.w_long;
    else if (a.a_type == A_FLOAT) *out = a.a_w.w_float;
    else return false;
    return true;
}

// "label" becomes "label_mac", the fallback name the jmenu_platform readers try.
static std::string mac_key(const char* key) { return std::string(key) + "_mac"; }

// An optional symbol: null when absent (records keep "none" as null).
static t_symbol* opt_sym(t_dictionary* d, const char* key, bool translate = false) {
    if (!dict_has_sym(d, key)) return nullptr;
    t_symbol* s = dict_sym(d, key);
    return translate ? symbol_tr(s) : s;
}

// Gives one byte, not a whole character: "Save" gives 83, and a UTF-8 name gives just its lead
// byte. The unsigned cast keeps bytes above 127 from turning negative. Null or no text gives 0.
static t_atom_long first_char(t_symbol* s) {
    if (!s || !s->s_name[0]) return 0;
    return (unsigned char)s->s_name[0];
}

// The dictionaries among the elements of an array member, in order.
template <typename F>
static void each_dictionary(t_dictionary* d, const char* key, F fn) {
    // An entry that is not an array is passed over silently, so a section may be left out of a
    // definition.
    if (!dictionary_entryisatomarray(d, gensym(key))) return;
    long ac = 0;
    t_atom* av = nullptr;
    // The atoms are not freed here, and fn must not change this entry while the loop walks them.
    if (dictionary_getatoms_ext(d, gensym(key), 0, &ac, &av) != KEL_ERR_NONE) return;
    for (long i = 0; i < ac; ++i)
        if (av[i].a_type == A_OBJ && object_classname_compare(av[i].a_w.w_obj, gensym("dictionary")))
            fn((t_dictionary*)av[i].a_w.w_obj);
}

} // namespace kelui

using namespace kelui;

// The "interface" dictionary of the last document that loaded, owned here.
// jmenu_interface_fromjsonfile frees the previous one when it puts a new one in; reading a bare
// dictionary through jmenu_interface_fromdictionary leaves it alone.
static t_dictionary* g_interface = nullptr;
// Interface definitions and colour themes carry the global style's default colours.
static t_styledefaults_fn g_style_from = style_defaultcolors_fromdictionary;
static t_styledefaults_fn g_style_to = style_defaultcolors_appendtodictionary;

// Either hook may be null, which makes the matching kelui_styledefaults function do nothing. The
// hooks are looked up at each call, so a change affects later readings and not those already done.
KEL_API void interface_setstyledefaultshooks(t_styledefaults_fn fromdictionary, t_styledefaults_fn todictionary) {
    g_style_from = fromdictionary;
    g_style_to = todictionary;
}

void kelui_styledefaults_from(t_dictionary* d) {
    if (g_style_from && d) g_style_from(d);
}
void kelui_styledefaults_to(t_dictionary* d) {
    if (g_style_to && d) g_style_to(d);
}

// ---------------------------------------------------------------- value readers

KEL_API t_symbol* jmenu_platform_getsym(t_dictionary* d, const char* key) {
    // The plain key wins and the "_mac" one is only a fallback: with both "label" and "label_mac"
    // present, "label" is returned.
    if (dict_has_sym(d, key)) return dict_sym(d, key);
    std::string mk = mac_key(key);
    if (dict_has_sym(d, mk.c_str())) return dict_sym(d, mk.c_str());
    return sym_empty();
}

// A stored 0 and a missing entry look the same to the caller. Code that must tell them apart uses
// get_long, as jtoolbar_fromdictionary does.
KEL_API t_atom_long jmenu_platform_getlong(t_dictionary* d, const char* key) {
    t_atom_long v = 0;
    if (get_long(d, key, &v)) return v;
    std::string mk = mac_key(key);
    if (get_long(d, mk.c_str(), &v)) return v;
    return 0;
}

// Returns 0 with the atoms of the first usable array, or -1. After a failed search the outputs are
// zeroed, but when an argument is null it returns before writing anything.
KEL_API long jmenu_platform_getatomarray(t_dictionary* d, const char* key, long* ac, t_atom** av) {
    if (!d || !key || !ac || !av) return -1;
    std::string runtime = std::string(key) + "_runtime";
    // The order is the precedence. For "commands" it tries "commands_runtime",
    // "commands_runtime_mac", "commands" and then "commands_mac".
    const std::string keys[] = {runtime, mac_key(runtime.c_str()), key, mac_key(key)};
    for (const auto& k : keys) {
        t_symbol* s = gensym(k.c_str());
        if (!dictionary_entryisatomarray(d, s)) continue;
        if (dictionary_getatoms_ext(d, s, 0, ac, av) == KEL_ERR_NONE) return 0;
    }
    *ac = 0;
    *av = nullptr;
    return -1;
}

// Rewrites the atoms in place, because the code that uses these lists looks for A_SYM and would
// skip string objects. A null array is accepted with any count.
KEL_API void jmenu_stringstosymbols(long ac, t_atom* av) {
    for (long i = 0; av && i < ac; ++i)
        if (av[i].a_type == A_OBJ && object_isstring(av[i].a_w.w_obj))
            atom_setsym(&av[i], gensym(string_getptr((t_string*)av[i].a_w.w_obj)));
}

// The last character of the text as a code point (a broken UTF-8 tail gives its last byte).
static int64_t last_code_point(const char* s, size_t n) {
    // The text must have at least one byte, or n - 1 wraps around. The loop then steps back over
    // at most three continuation bytes to find the lead byte.
    size_t start = n - 1;
    while (start > 0 && ((unsigned char)s[start] & 0xC0) == 0x80 && n - start < 4) --start;
    unsigned char lead = (unsigned char)s[start];
    size_t len = n - start;
    size_t want = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    // The lead byte must promise exactly the bytes that are there. A tail E2 82 has two bytes
    // where E2 asks for three, so the result is the last byte, 0x82.
    if (want == 0 || want != len) return (unsigned char)s[n - 1];
    if (want == 1) return lead;
    // The mask keeps the payload bits of the lead byte, and each further byte adds six. For C3 A9,
    // want is 2, the mask is 0x1F and leaves 3, and 3 << 6 | 0x29 gives 0xE9.
    int64_t cp = lead & (0x7F >> want);
    for (size_t i = start + 1; i < n; ++i) cp = (cp << 6) | ((unsigned char)s[i] & 0x3F);
    return cp;
}

// Works by searching the text, not by splitting it, so separators and the order of modifiers do
// not matter, but case does. The record is reset to JSHORTCUT_NONE first, so each early return
// after that leaves "no shortcut". "ctrl-shift-K" gives both modifiers and the key 75.
KEL_API void jmenu_parseshortcut(t_symbol* text, t_jshortcut* out) {
    if (!out) return;
    *out = t_jshortcut{0, JSHORTCUT_NONE, 0, 0, 0};
    if (!text || !text->s_name[0]) return;
    const char* s = text->s_name;
    size_t n = std::strlen(s);
    int16_t mods = 0;
    if (std::strstr(s, "shift")) mods |= JSHORTCUT_SHIFT;
    if (std::strstr(s, "alt") || std::strstr(s, "opt")) mods |= JSHORTCUT_OPTION;
    if (std::strstr(s, "ctrl")) mods |= JSHORTCUT_CONTROL;
    // Looks for a capital F, so the f in "shift" is not taken for a function key: "shift-F5" gives
    // fkey 5 with the shift modifier.
    const char* f = std::strchr(s, 'F');
    // A lone F at the end is an ordinary letter, so "alt-F" goes on to the character branch with
    // key 70.
    if (f && std::strlen(f) >= 2) {
        char* end = nullptr;
        long num = std::strtol(f + 1, &end, 10);
        // 0x7FFF is the largest value the 16-bit fkey holds. A number too long for strtol comes
        // back as LONG_MAX and is refused by the same test.
        if (end != f + 1 && num > 0 && num <= 0x7FFF) {
            out->kind = JSHORTCUT_FKEY;
            out->key = 16;
            out->fkey = (int16_t)num;
            out->modifiers = mods;
        }
        return;   // zero or no number: no shortcut
    }
    out->kind = JSHORTCUT_CHAR;
    out->modifiers = mods;
    // Tested before the last character is used, since "del" would otherwise become the key l.
    if (std::strstr(s, "del")) {
        out->key = 9;
        out->keycode = 23;
    } else {
        // A multi-byte last character is kept whole, so non-ASCII keys survive.
        out->key = last_code_point(s, n);
    }
}

// Null input or fewer than three atoms gives opaque black, and three atoms give alpha 1. Values
// are not clamped to the 0 to 1 range.
KEL_API void jcolor_atoms2color(long ac, const t_atom* av, t_jrgba* out) {
    if (!out) return;
    *out = t_jrgba{0, 0, 0, 1};
    if (!av || ac < 3) return;
    double v[4] = {0, 0, 0, 1};
    long n = ac >= 4 ? 4 : 3;
    for (long i = 0; i < n; ++i) {
        // The scale is chosen for each atom by its type. Floats are taken as they are and integers
        // are divided by 255, so 255 gives 1.0, but an integer 1 gives about 0.004 and not full
        // strength. Another type gives 0, for alpha too.
        if (av[i].a_type == A_FLOAT) v[i] = av[i].a_w.w_float;
        else if (av[i].a_type == A_LONG) v[i] = (double)av[i].a_w.w_long * 0.00392156862745098;
        else v[i] = 0;
    }
    *out = t_jrgba{v[0], v[1], v[2], v[3]};
}

// ---------------------------------------------------------------- section readers

KEL_API t_jcolor* jcolor_fromdictionary(t_dictionary* d) {
    // A colour is stored under its id, so an entry without one is dropped without a message.
    if (!d || !dict_has_sym(d, "id")) return nullptr;
    t_symbol* id = dict_sym(d, "id");
    if (!id->s_name[0]) return nullptr;
    t_jrgba on{0, 0, 0, 1}, off{0, 0, 0, 1};
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms_ext(d, gensym("oncolor"), 0, &ac, &av) == KEL_ERR_NONE) jcolor_atoms2color(ac, av, &on);
    t_atom_long flags = 0;
    get_long(d, "flags", &flags);
    bool hasoff = dictionary_getatoms_ext(d, gensym("offcolor"), 0, &ac, &av) == KEL_ERR_NONE;
    // A missing off colour is passed on as null and marked in the flags, which keeps it distinct
    // from an off colour that is really black.
    if (hasoff) jcolor_atoms2color(ac, av, &off);
    else flags |= JCOLOR_FLAG_NOOFF;
    return jcolor_new(id, &on, hasoff ? &off : nullptr, flags, dict_text(d, "label"), dict_text(d, "category"));
}

KEL_API t_jcommand* jcommand_fromdictionary(t_dictionary* d) {
    if (!d) return nullptr;
    t_symbol* message = dict_sym(d, "message");
    // The message is what identifies a command here; without it the entry is reported and the
    // caller goes on with the next one.
    if (!message->s_name[0]) {
        error("interface: a command without \"message\" is skipped");
        return nullptr;
    }
    t_symbol* enummsg = dict_sym(d, "enummsg");
    t_symbol* enumtarget = opt_sym(d, "enumtarget");
    // An enabling message needs an object to receive it, so the pair must be complete.
    // "enumtarget" alone is accepted.
    if (enummsg->s_name[0] && (!enumtarget || !enumtarget->s_name[0])) {
        error("interface: command %s: \"enummsg\" without \"enumtarget\" is skipped", message->s_name);
        return nullptr;
    }
    // An "enummsg" has no default receiver, but the command's own message does: the name "kel".
    t_symbol* target = dict_has_sym(d, "target") ? dict_sym(d, "target") : gensym("kel");
    // Attribute dictionaries are handed on as object atoms; other elements are skipped.
    long ac = 0;
    t_atom* av = nullptr;
    long nattrs = 0;
    t_atom* attrs = nullptr;
    if (dictionary_getatoms_ext(d, gensym("attributes"), 0, &ac, &av) == KEL_ERR_NONE && ac > 0) {
        // Room for all ac atoms, of which nattrs get filled. If the allocation fails the loop does
        // not run, and the command is made with no attributes.
        attrs = (t_atom*)sysmem_newptr(ac * (long)sizeof(t_atom));
        for (long i = 0; attrs && i < ac; ++i)
            if (av[i].a_type == A_OBJ && object_classname_compare(av[i].a_w.w_obj, gensym("dictionary")))
                attrs[nattrs++] = av[i];
    }
    // Absent icons and captions go in as null through opt_sym, while absent names such as
    // "cluename" go in as the sym_empty symbol. Labels and captions are translated; messages,
    // targets and shortcuts are not.
    t_jcommand* c = jcommand_new(message, symbol_tr(jmenu_platform_getsym(d, "label")), target, enumtarget, enummsg,
                                 dict_sym(d, "invmsg"), symbol_tr(jmenu_platform_getsym(d, "invlabel")),
                                 jmenu_platform_getsym(d, "shortcut"), jmenu_platform_getlong(d, "flags"),
                                 first_char(dict_sym(d, "navkey")), opt_sym(d, "icon"), opt_sym(d, "downicon"),
                                 opt_sym(d, "caption", true), opt_sym(d, "downcaption", true), dict_sym(d, "cluename"),
                                 dict_sym(d, "color"), nattrs, attrs);
    // The array lives only for the call above, so jcommand_new must not hold on to the pointer.
    // The dictionaries its atoms point to still belong to d.
    if (attrs) sysmem_freeptr(attrs);
    return c;
}

KEL_API t_jmenu* jmenu_fromdictionary(t_dictionary* d) {
    if (!d) return nullptr;
    t_atom_long flags = 0;
    get_long(d, "flags", &flags);
    long ac = 0;
    t_atom* av = nullptr;
    // The command names are turned into symbols before jmenu_new sees them. A menu without a
    // command list is still made, with a count of 0.
    if (jmenu_platform_getatomarray(d, "commands", &ac, &av) == 0) jmenu_stringstosymbols(ac, av);
    else ac = 0;
    return jmenu_new(dict_sym(d, "id"), symbol_tr(jmenu_platform_getsym(d, "label")), dict_sym(d, "enabler"),
                     opt_sym(d, "icon"), opt_sym(d, "downicon"), opt_sym(d, "caption", true),
                     opt_sym(d, "downcaption", true), opt_sym(d, "defaultcommand"), first_char(dict_sym(d, "navkey")),
                     flags, ac, av);
}

// The caller owns the new bar until it hands it to store_menubar. An id passed in wins over the
// dictionary's "id".
KEL_API t_jmenubar* jmenubar_fromdictionary(t_dictionary* d, t_symbol* id, const char* arraykey) {
    if (!d || !arraykey) return nullptr;
    auto* b = (t_jmenubar*)object_alloc(class_of("jmenubar"));
    if (!b) return nullptr;
    b->id = id ? id : dict_sym(d, "id");
    // A key that begins with an underscore sets the insert position to -1, any other key to 0.
    b->insertpos = arraykey[0] == '_' ? -1 : 0;
    b->menus = linklist_new();
    linklist_flags(b->menus, 1);   // the menus belong to the menu table
    long ac = 0;
    t_atom* av = nullptr;
    if (jmenu_platform_getatomarray(d, arraykey, &ac, &av) == 0) {
        jmenu_stringstosymbols(ac, av);
        // Menus are found by name in the menu table, so they must have been read before the bar. A
        // name with no menu yet is left out and is not looked up again later.
        for (long i = 0; i < ac; ++i)
            if (av[i].a_type == A_SYM)
                if (t_jmenu* m = jmenu_lookup(av[i].a_w.w_sym)) linklist_append(b->menus, m);
    }
    t_atom_long insertid = 0;
    get_long(d, "insertid", &insertid);   // read and not used
    (void)insertid;
    return b;
}

KEL_API t_jcontrol* jcontrol_fromdictionary(t_dictionary* d) {
    if (!d) return nullptr;
    t_symbol* id = dict_sym(d, "id");
    t_symbol* classname = dict_sym(d, "classname");
    // Both names are required, and this is checked before allocation so that a refused entry
    // leaves nothing to free.
    if (!id->s_name[0] || !classname->s_name[0]) return nullptr;
    auto* c = (t_jcontrol*)object_alloc(class_of("jcontrol"));
    if (!c) return nullptr;
    c->id = id;
    c->classname = classname;
    c->label = opt_sym(d, "label");
    c->updatemessage = dict_has_sym(d, "updatemessage") ? dict_sym(d, "updatemessage") : gensym("update");
    c->target = dict_has_sym(d, "target") ? dict_sym(d, "target") : gensym("owner");
    c->enabler = dict_sym(d, "enabler");
    c->extra = dict_sym(d, "extra");
    c->color = opt_sym(d, "color");
    // The defaults must be in place before the reads below, because get_long and get_number leave
    // a field alone when its entry is missing.
    c->length = 100;
    c->minlength = 100;
    get_long(d, "length", &c->length);
    get_long(d, "minlength", &c->minlength);
    c->initial = 0;
    c->min = 0;
    c->max = 1.0;
    get_number(d, "initial", &c->initial);
    get_number(d, "min", &c->min);
    get_number(d, "max", &c->max);
    c->flags = 0;
    get_long(d, "flags", &c->flags);
    // Storing is part of reading, so a caller may ignore the returned pointer, as the section loop
    // does. All fields are set by now.
    store_control(c);
    return c;
}

KEL_API t_jcommandgroup* jcommandgroup_fromdictionary(t_dictionary* d) {
    if (!d) return nullptr;
    t_symbol* id = dict_sym(d, "id");
    if (!id->s_name[0]) return nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    // A group without a command list is kept, with no commands; only a missing id refuses it.
    if (dictionary_getatoms_ext(d, gensym("commands"), 0, &ac, &av) != KEL_ERR_NONE) ac = 0;
    jmenu_stringstosymbols(ac, av);
    return jcommandgroup_new(id, ac, av);
}

KEL_API t_jtoolbar* jtoolbar_fromdictionary(t_dictionary* d) {
    if (!d) return nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    // A toolbar with no commands is not made at all, unlike a command group.
    if (jmenu_platform_getatomarray(d, "commands", &ac, &av) != 0 || ac == 0) return nullptr;
    jmenu_stringstosymbols(ac, av);
    t_jtoolbar* t = jtoolbar_new(dict_sym(d, "id"), ac, av);
    if (!t) return nullptr;
    t_atom_long flags = 0;
    // hasflags records that the definition gave flags, so an explicit 0 differs from none given.
    if (get_long(d, "flags", &flags)) {
        t->hasflags = 1;
        t->flags = flags;
    }
    return t;
}

KEL_API t_jtoolbargroup* jtoolbargroup_fromdictionary(t_dictionary* d) {
    if (!d) return nullptr;
    t_symbol* id = dict_sym(d, "id");
    if (!id->s_name[0]) return nullptr;
    auto* g = (t_jtoolbargroup*)object_alloc(class_of("toolbargroup"));
    if (!g) return nullptr;
    g->id = id;
    // Toolbars are kept by name and not looked up here, so a group may name one that does not
    // exist yet.
    g->toolbar = opt_sym(d, "toolbar");
    g->toptoolbar = opt_sym(d, "toptoolbar");
    g->lefttoolbar = opt_sym(d, "lefttoolbar");
    g->righttoolbar = opt_sym(d, "righttoolbar");
    store_toolbargroup(g);
    return g;
}

// ---------------------------------------------------------------- documents

KEL_API long jmenu_interface_fromdictionary(t_dictionary* d) {
    // The result is 0 on each path, null included, so it does not tell whether anything was read.
    if (!d) return 0;
    jmenu_init();
    // During the delayed reading itself the state is kLoading, and this call returns without
    // starting a second one.
    ensure_definition();   // another definition read first would be replaced by Kel's own
    each_dictionary(d, "colors", [](t_dictionary* e) { jcolor_fromdictionary(e); });
    if (dictionary_entryisdictionary(d, gensym("styledefaults"))) {
        t_object* sd = nullptr;
        if (dictionary_getdictionary(d, gensym("styledefaults"), &sd) == KEL_ERR_NONE)
            kelui_styledefaults_from((t_dictionary*)sd);
    }
    each_dictionary(d, "commands", [](t_dictionary* e) { jcommand_fromdictionary(e); });
    // Menus have to come before the menu bar below, which resolves its entries through
    // jmenu_lookup.
    each_dictionary(d, "menus", [](t_dictionary* e) { jmenu_fromdictionary(e); });
    if (dictionary_entryisdictionary(d, gensym("menubar"))) {
        t_object* mb = nullptr;
        // With no id passed, the bar takes the "id" of its own dictionary.
        if (dictionary_getdictionary(d, gensym("menubar"), &mb) == KEL_ERR_NONE)
            if (t_jmenubar* b = jmenubar_fromdictionary((t_dictionary*)mb, nullptr, "menus")) store_menubar(b);
    }
    each_dictionary(d, "controls", [](t_dictionary* e) { jcontrol_fromdictionary(e); });
    each_dictionary(d, "commandgroups", [](t_dictionary* e) { jcommandgroup_fromdictionary(e); });
    each_dictionary(d, "toolbars", [](t_dictionary* e) { jtoolbar_fromdictionary(e); });
    each_dictionary(d, "toolbargroups", [](t_dictionary* e) { jtoolbargroup_fromdictionary(e); });
    return 0;
}

// Returns 0 once the "interface" dictionary has been read and kept, the reader's error code if the
// file could not be read, and -1 otherwise.
KEL_API long jmenu_interface_fromjsonfile(const char* name, short path) {
    t_dictionary* top = nullptr;
    t_kel_err err = dictionary_read(name, path, &top);
    if (err != KEL_ERR_NONE || !top) {
        error("interface: %s: not a JSON dictionary", name ? name : "");
        return err != KEL_ERR_NONE ? (long)err : -1L;
    }
    long result = -1;
    t_object* iface = nullptr;
    if (dictionary_entryisdictionary(top, gensym("interface")) &&
        dictionary_getdictionary(top, gensym("interface"), &iface) == KEL_ERR_NONE && iface) {
        // Detached so the kept dictionary outlives the document.
        dictionary_chuckentry(top, gensym("interface"));
        jmenu_interface_fromdictionary((t_dictionary*)iface);
        // The old dictionary is freed only after the new one has been read. Pointers handed out
        // earlier by jmenu_interface_getdictionary end here.
        if (g_interface) object_free(g_interface);
        g_interface = (t_dictionary*)iface;
        result = 0;
    } else {
        error("interface: %s: no \"interface\" dictionary", name);
    }
    // Frees the rest of the document. The interface part survives because it was detached above.
    object_free(top);
    return result;
}

KEL_API long jmenu_interface_fromfile(const char* name, short path) {
    if (!name) return -1;
    char buf[512];
    // Copied into a writable buffer that serves both calls below; a name longer than 511 bytes is
    // cut.
    std::snprintf(buf, sizeof buf, "%s", name);
    t_fileinfo info{};
    if (path_fileinfo(buf, path, &info) != 0) return -1;
    // A file of another type is skipped and gives 0, so 0 does not prove that a definition was
    // loaded.
    if (info.type != KEL_FOURCC('T', 'E', 'X', 'T') && info.type != KEL_FOURCC('J', 'S', 'O', 'N')) return 0;
    return jmenu_interface_fromjsonfile(buf, path);
}

// The first call may trigger the delayed reading. The dictionary stays owned here, is valid until
// the next load, and is null if none has succeeded.
KEL_API t_dictionary* jmenu_interface_getdictionary(void) {
    ensure_definition();
    return g_interface;
}

namespace {

// A headless run reads the definition and the themes on the first use of the tables.
enum : int { kLoaded = 0, kWaiting = 1, kLoading = 2 };
// Starts as kLoaded so that ensure_definition does nothing until interface_init chooses to wait.
std::atomic<int> g_definition{kLoaded};
std::atomic<bool> g_ondemand{false};
short g_folder = 0;
void (*g_after_read)() = nullptr;   // the menu bar's start, asked for while the reading waited
// Recursive because the reading thread comes back through ensure_definition while it already holds
// the lock; a plain mutex would deadlock there.
std::recursive_mutex& definition_mutex() {
    static auto* m = new std::recursive_mutex();   // never destroyed: a late use may still ask
    return *m;
}

// The result of the file is not looked at, so the themes and the command ids are set even when no
// definition could be read.
void read_definition(short folder) {
    jmenu_interface_fromfile("kelinterface.json", folder);
    jcolor_initthemes(folder);
    jmenu_command_setid(gensym("quit"), 0x71756974);
    jmenu_command_setid(gensym("about"), 0x61626f75);
    jmenu_command_setid(gensym("preferences"), 0x70726566);
}

// Style defaults reach the global style as the file is read: such a file is read at once,
// since the style's readers do not ask the interface first.
// The file is read a block at a time into a small room, the end of each block kept for the
// next so that a key across two is found: no copy of the whole text, few pages touched.
bool carries_styledefaults(short folder, const char* file) {
    char full[4096];
    if (path_toabsolutesystempath(folder, file, full) != 0) return false;
    int fd = ::open(full, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    static const char key[] = "\"styledefaults\"";
    // The length without the closing zero: 13 letters and two quotes make 15.
    constexpr size_t kKey = sizeof key - 1;
    char buf[8192];
    size_t kept = 0;
    bool found = false;
    for (;;) {
        ssize_t n = ::read(fd, buf + kept, sizeof buf - kept);
        // A read interrupted by a signal is tried again; end of file and other errors both end the
        // search.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size_t have = kept + size_t(n);
        // A plain text search, so the quoted word counts wherever it stands in the file. A false
        // match only means the file is read at once.
        if (memmem(buf, have, key, kKey)) {
            found = true;
            break;
        }
        // Keeps 14 bytes, one less than the key: enough to complete a key cut between blocks, too
        // few to hold a whole one. The next read then has up to 8178 bytes of room.
        kept = std::min(have, kKey - 1);
        // After a short read the two ranges can overlap, as with 20 bytes, where bytes 6 to 19
        // move to 0. That rules out memcpy.
        std::memmove(buf, buf + have - kept, kept);
    }
    ::close(fd);
    return found;
}

bool may_wait(short folder) {
    // Checked first, so a run that did not ask for delay opens neither file.
    if (!g_ondemand.load()) return false;
    short themes = 0;
    if (carries_styledefaults(folder, "kelinterface.json")) return false;
    // With no themes folder there are no theme defaults to miss, so waiting is allowed.
    return path_getpath(folder, "themes", &themes) != 0 || !themes ||
           !carries_styledefaults(themes, "default.keltheme");
}

} // namespace

void kelui::ensure_definition() {
    // The usual path, with no lock. The acquire pairs with the release store at the end, so a
    // thread that sees kLoaded also sees the filled tables.
    if (g_definition.load(std::memory_order_acquire) == kLoaded) return;
    // Another thread waits here until the reading is done; the reading thread's own uses
    // of the tables come back in (kLoading) and go on.
    std::lock_guard<std::recursive_mutex> lock(definition_mutex());
    // Checked again under the lock: a thread that waited finds kLoaded, and the reading thread
    // coming back in finds kLoading. Both leave.
    if (g_definition.load(std::memory_order_relaxed) != kWaiting) return;
    // Must be set before the reading starts, or the uses of the tables inside it would start it
    // again without end.
    g_definition.store(kLoading, std::memory_order_relaxed);
    read_definition(g_folder);
    if (void (*fn)() = g_after_read) {
        // Cleared before the call so that it runs once. The function runs with the lock held and
        // the state still kLoading, so it can use the tables freely.
        g_after_read = nullptr;
        fn();
    }
    // Set last, so other threads get through only when both the reading and the waiting function
    // are done.
    g_definition.store(kLoaded, std::memory_order_release);
}

// Runs fn at once unless the reading is still waiting. There is one slot: a second call made while
// waiting replaces the first.
void kelui::when_definition_read(void (*fn)()) {
    {
        std::lock_guard<std::recursive_mutex> lock(definition_mutex());
        if (g_definition.load(std::memory_order_relaxed) == kWaiting) {
            g_after_read = fn;
            return;
        }
    }
    // Called after the lock is released, so fn does not hold up other threads that need the
    // definition.
    fn();
}

// Has to be called before interface_init, which is where the setting is consulted.
KEL_API void interface_ondemand(long on) { g_ondemand.store(on != 0); }
// Also gives 1 before interface_init has run, since the state starts as kLoaded.
KEL_API long interface_definitionread(void) { return g_definition.load() == kLoaded ? 1 : 0; }

KEL_API void interface_init(void) {
    interface_linkfunctions();
    sysmenu_init();
    short folder = 0;
    // Without the folder nothing is read and the state does not change, so later uses of the
    // tables do not try again.
    if (path_sysnameinpath("interfaces", &folder) != 0 || !folder) {
        cpost("no interfaces folder, you are in serious trouble!\n");
        return;
    }
    jmenu_init();
    kelui::ensure_definition();   // a definition read again replaces the tables in order
    if (may_wait(folder)) {
        // The box class is there from start-up, as when the themes are read.
        themecolor_initclass();
        std::lock_guard<std::recursive_mutex> lock(definition_mutex());
        // The folder is stored before kWaiting is published, because from then on any thread may
        // start the reading and needs it.
        g_folder = folder;
        g_definition.store(kWaiting, std::memory_order_release);
        return;
    }
    // Read at once, with the state left at kLoaded, so the ensure_definition calls made on the way
    // return immediately.
    read_definition(folder);
}
