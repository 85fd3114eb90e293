// Parameter colours: the host palette of 42 named colours, the current colours that
// may replace them at run time, and the registrations that tie a class's colour
// attribute to a palette colour through its named default or a style.
#include "params/params_impl.h"
#include "prefs/kel_prefs_hooks.h"

#include "data/hashtab.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_style.h"
#include "ui/inspector/kel_inspector.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// Answers colour questions by name or index from a fixed palette with a run-time layer over it. A
// name is looked up first in the table of current colours bound to the symbol
// "rovi_current_colors", then in the palette. Registrations are remembered by class and attribute:
// registering applies the colour at once, and a later colour change applies the remembered ones
// again inside one defaults transaction. The current colours and the registrations hang on a
// single global object, built by param_global_init when first needed and taken down by
// param_global_release. Palette functions are also handed to the preferences hooks during static
// initialisation.
struct Entry {
    long index;
    const char* name;
    int r, g, b;
    // Stays empty until rovi_default_color_rgbastring first formats the palette. Four numbers such
    // as "0.709804" take 8 characters each, so with 3 spaces the text is 35 characters long and
    // fits.
    char text[64];
};

// The palette, as k of k/255; every alpha is 1.
Entry s_colors[] = {
    {0, "surface_bg", 135, 135, 135, ""},        {1, "control_bg", 165, 165, 165, ""},
    {2, "control_text_bg", 195, 195, 195, ""},   {3, "control_fg", 0, 0, 0, ""},
    {4, "control_fg_on", 0, 0, 0, ""},          {5, "control_fg_off", 0, 0, 0, ""},
    {6, "control_selection", 255, 181, 50, ""},  {7, "control_zombie", 195, 195, 195, ""},
    {8, "value_arc", 109, 215, 255, ""},         {9, "value_bar", 109, 215, 255, ""},
    {10, "active_automation", 255, 88, 76, ""},  {11, "inactive_automation", 200, 200, 200, ""},
    {12, "macro_assigned", 0, 218, 72, ""},      {13, "contrast_frame", 80, 80, 80, ""},
    {14, "key_assignment", 255, 100, 0, ""},     {15, "midi_assignment", 64, 52, 239, ""},
    {16, "macro_assignment", 0, 218, 72, ""},    {17, "assignment_text_bg", 165, 165, 165, ""},
    {18, "control_fg_zombie", 105, 105, 105, ""}, {19, "value_arc_zombie", 195, 195, 195, ""},
    {20, "numbox_triangle", 109, 215, 255, ""},  {21, "macro_title", 165, 165, 165, ""},
    {22, "selection", 199, 237, 255, ""},        {23, "led_bg", 90, 90, 90, ""},
    {24, "meter_bg", 40, 40, 40, ""},            {25, "surface_frame", 90, 90, 90, ""},
    {26, "control_fg_off_zombie", 90, 90, 90, ""}, {27, "control_fg_on_zombie", 90, 90, 90, ""},
    {28, "focus_frame", 80, 80, 80, ""},         {29, "dial_triangle", 40, 40, 40, ""},
    {30, "dial_fg", 40, 40, 40, ""},             {31, "dial_needle", 40, 40, 40, ""},
    {32, "dial_fg_zombie", 105, 105, 105, ""},   {33, "dial_needle_zombie", 105, 105, 105, ""},
    {34, "control_text_zombie", 90, 90, 90, ""}, {35, "control_text_selection", 0, 0, 0, ""},
    {36, "control_fill_handle", 165, 165, 165, ""}, {37, "lcd_bg", 40, 40, 40, ""},
    {38, "lcd_frame", 80, 80, 80, ""},           {39, "lcd_control_fg", 255, 181, 50, ""},
    {40, "lcd_control_fg_alt", 109, 215, 255, ""}, {41, "lcd_control_fg_zombie", 140, 140, 140, ""},
    {-1, nullptr, 0, 0, 0, ""},
};
// Must equal the number of named rows. Index lookups use the index as the position in s_colors, so
// a row's index field has to match its place; name scans stop at the null name instead.
constexpr long kCount = 42;

// Row 6, with 255, 181 and 50, becomes about 1.0, 0.709804 and 0.196078.
t_jrgba rgba_of(const Entry& e) { return {e.r / 255.0, e.g / 255.0, e.b / 255.0, 1.0}; }

const Entry* entry_named(t_symbol* name) {
    if (!name) return nullptr;
    for (const Entry* e = s_colors; e->name; ++e)
        if (std::strcmp(e->name, name->s_name) == 0) return e;
    return nullptr;
}

// Of flags, bit 0 alone is read here: set, the colour goes to the override style; clear, it goes
// to the defaults object.
struct Registration {
    t_symbol* classname;
    t_symbol* attrname;
    t_symbol* colorname;
    long flags;
};

struct Colors {
    // Keyed by symbol pointer, which works because gensym gives one symbol per name. It holds the
    // same values as the object's hashtab, which outside code can reach through its bound symbol.
    std::unordered_map<t_symbol*, std::array<double, 4>> current;
    std::unordered_map<t_symbol*, Registration> registrations;   // keyed by defaults_sym(class, attr)
};

struct t_param_global {
    t_object ob;
    t_hashtab* current;   // colour name -> the colour's record (bound to "rovi_current_colors")
    Colors* colors;
    t_object* defaults;
    t_object* styleoverride;
};

t_class* s_global_class = nullptr;
t_param_global* s_global = nullptr;

t_symbol* sym(const char* s) { return gensym(s); }

// The current-colours record handed to other code: four doubles per name.
struct ColorRecord {
    t_object ob;
    double rgba[4];
};
t_class* s_record_class = nullptr;

// Pushes one registration's colour to its target. A name that no lookup knows falls back to opaque
// black on the style path.
void update_target(t_param_global* x, t_symbol* key, const Registration& r) {
    t_jrgba c;
    if (object_parameter_color_get(nullptr, r.colorname, &c) != 0) c = {0, 0, 0, 1};
    if (r.flags & 1) {
        // The style is made at the first registration that needs it and shared by later ones, so
        // its absence is a normal state.
        if (!x->styleoverride) {
            t_style* s = style_new(sym("param_global_style"));
            if (!s) return;
            x->styleoverride = (t_object*)s;
            object_attr_setsym(x->styleoverride, sym("parentstyle"), sym("global"));
        }
        t_atom av[4];
        atom_setfloat(av, c.red);
        atom_setfloat(av + 1, c.green);
        atom_setfloat(av + 2, c.blue);
        atom_setfloat(av + 3, c.alpha);
        style_setvalueof((t_style*)x->styleoverride, r.attrname, sym("default"), 4, av);
        object_attr_setinherited(x->styleoverride, r.attrname, 0, 0);
        return;
    }
    // The named default is initialised first and the current colour, if there is one, is written
    // over it. In the other order the initialisation would come last.
    object_method(x->defaults, sym("initnameddefault"), r.classname, r.attrname);
    auto it = x->colors->current.find(r.colorname);
    if (it == x->colors->current.end()) return;
    double v[4] = {it->second[0], it->second[1], it->second[2], it->second[3]};
    object_attr_setdouble_array(x->defaults, key, 4, v);
}

void store_current(t_param_global* x, t_symbol* name, const t_jrgba& c) {
    x->colors->current[name] = {c.red, c.green, c.blue, c.alpha};
    t_object* rec = nullptr;
    // An existing record is rewritten in place, so a name keeps the same record object through
    // later colour changes.
    if (hashtab_lookup(x->current, name, &rec) != KEL_ERR_NONE || !rec) {
        rec = (t_object*)object_alloc(s_record_class);
        if (!rec) return;
        hashtab_store(x->current, name, rec);
    }
    auto* r = (ColorRecord*)rec;
    r->rgba[0] = c.red;
    r->rgba[1] = c.green;
    r->rgba[2] = c.blue;
    r->rgba[3] = c.alpha;
}

void* m_colors_changed(t_param_global* x, t_dictionary* d) {
    param_global_colors_changed((t_object*)x, d);
    return nullptr;
}
void* m_index_to_colorname(t_param_global* x, long index) { return param_global_index_to_colorname((t_object*)x, index); }
void* m_colorname_to_index(t_param_global* x, t_symbol* name) {
    return (void*)(intptr_t)param_global_colorname_to_index((t_object*)x, name);
}
void* m_getdefaults(t_param_global* x) { return x->defaults; }
void* m_getstyleoverride(t_param_global* x) { return x->styleoverride; }

} // namespace

KEL_API long rovi_default_color_count(void) { return kCount; }

// Out of range gives the empty symbol, while param_global_index_to_colorname gives null for the
// same index.
KEL_API t_symbol* rovi_default_color_symbol(long index) {
    return index >= 0 && index < kCount ? gensym(s_colors[index].name) : gensym("");
}

KEL_API const char* rovi_default_color_rgbastring(long index) {
    if (index < 0 || index >= kCount) return "";
    // Written once, at the first asking from any thread: a run that asks for none formats none.
    static std::once_flag written;
    // Formats the whole table in one go, so later calls just read it. The returned pointer refers
    // to static storage and is not the caller's to free.
    std::call_once(written, [] {
        for (Entry* e = s_colors; e->name; ++e) object_parameter_rovi_default_color_create(e);
    });
    return s_colors[index].text;
}

KEL_API t_jrgba rovi_default_color_rgba(long index) {
    return index >= 0 && index < kCount ? rgba_of(s_colors[index]) : t_jrgba{0, 0, 0, 0};
}

void object_parameter_rovi_default_color_create(void* entry) {
    auto* e = (Entry*)entry;
    if (!e || !e->name) return;
    t_jrgba c = rgba_of(*e);
    // The "C" form of the numbers, whatever the process locale.
    std::snprintf(e->text, sizeof e->text, "%0.6f %0.6f %0.6f %0.6f", c.red, c.green, c.blue, c.alpha);
    // In a locale with a decimal comma snprintf writes "0,709804", which becomes "0.709804". The
    // format has no commas of its own, so nothing else is changed.
    for (char* p = e->text; *p; ++p)
        if (*p == ',') *p = '.';
}

t_object* param_global_new(void) {
    defaults_getinstance();
    // Makes the object a singleton: a second construction returns the first. s_global_class must
    // already exist, which is why callers come through param_global_init.
    if (s_global) return (t_object*)s_global;
    auto* x = (t_param_global*)object_alloc(s_global_class);
    if (!x) return nullptr;
    x->current = hashtab_new(0);
    x->colors = new Colors();
    sym("rovi_current_colors")->s_thing = (t_object*)x->current;
    x->defaults = (t_object*)object_new(sym("nobox"), sym("defaults"));
    x->styleoverride = nullptr;
    s_global = x;
    sym("param_global_instance")->s_thing = (t_object*)x;
    return (t_object*)x;
}

void param_global_free(t_object*) {}

// Classes are registered once, the record class before any object that could store a colour. Later
// calls fall through to param_global_new and get the existing object.
t_object* param_global_init(void) {
    if (!s_global_class) {
        s_record_class = class_new("param_global_color", nullptr, nullptr, sizeof(ColorRecord), nullptr, 0);
        class_register(sym("nobox"), s_record_class);
        t_class* c = class_new("param_global", (method)param_global_new, (method)param_global_free, sizeof(t_param_global),
                               nullptr, 0);
        class_addmethod(c, (method)m_colors_changed, "colors_changed", A_CANT, 0);
        class_addmethod(c, (method)m_index_to_colorname, "index_to_colorname", A_CANT, 0);
        class_addmethod(c, (method)m_colorname_to_index, "colorname_to_index", A_CANT, 0);
        class_addmethod(c, (method)m_getdefaults, "getdefaults", A_CANT, 0);
        class_addmethod(c, (method)m_getstyleoverride, "getstyleoverride", A_CANT, 0);
        class_register(sym("nobox"), c);
        s_global_class = c;
    }
    return param_global_new();
}

// Takes down the tables, clears the two symbol bindings, and frees the object last. The classes
// stay registered, so a later call that needs the global can build a new one.
void param_global_release(void) {
    t_param_global* x = s_global;
    if (!x) return;
    // Records first, then the table, which does not own them.
    long n = 0;
    t_symbol** keys = nullptr;
    if (hashtab_getkeys(x->current, &n, &keys) == KEL_ERR_NONE) {
        for (long i = 0; i < n; ++i) {
            t_object* rec = nullptr;
            if (hashtab_lookup(x->current, keys[i], &rec) == KEL_ERR_NONE && rec) object_free(rec);
        }
        if (keys) sysmem_freeptr(keys);
    }
    hashtab_chuck(x->current);
    x->current = nullptr;
    delete x->colors;
    x->colors = nullptr;
    if (sym("rovi_current_colors")->s_thing) sym("rovi_current_colors")->s_thing = nullptr;
    if (sym("param_global_instance")->s_thing == (t_object*)x) sym("param_global_instance")->s_thing = nullptr;
    s_global = nullptr;
    object_free((t_object*)x);
}

void param_global_colors_changed(t_object* g, t_dictionary* d) {
    auto* x = (t_param_global*)g;
    // Ignores any object but the current global, so a stale pointer from before a release changes
    // nothing.
    if (!x || x != s_global || !d || !x->current) return;
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(d, &n, &keys);
    const t_jrgba black = {0, 0, 0, 1};
    for (long i = 0; i < n; ++i) {
        t_jrgba c = black;
        // Entries that do not read as a colour are skipped, and names absent from the dictionary
        // keep the colour they had. The values are copied, so the caller may free the dictionary
        // afterwards.
        if (dictionary_getdefjrgba(d, keys[i], &c, &black) == KEL_ERR_NONE) store_current(x, keys[i], c);
    }
    if (keys) dictionary_freekeys(d, n, keys);
    if (x->colors->registrations.empty()) return;
    // All targets are updated between begin and end, so the loop must use continue, not return, to
    // pass over an entry.
    defaults_update_transaction_begin(x->defaults);
    for (auto& [key, r] : x->colors->registrations) {
        if (!entry_named(r.colorname)) continue;
        if (!x->colors->current.count(r.colorname)) {
            post("missing colorname in ColorsChanged(): %s\n", r.colorname->s_name);
            continue;
        }
        update_target(x, key, r);
    }
    defaults_update_transaction_end(x->defaults);
}

t_symbol* param_global_index_to_colorname(t_object*, long index) {
    return index >= 0 && index < kCount ? gensym(s_colors[index].name) : nullptr;
}

long param_global_colorname_to_index(t_object*, t_symbol* name) {
    const Entry* e = entry_named(name);
    return e ? e->index : -1;
}

// Sends the palette through the same colors_changed path as a run-time change. Any current colour
// under a palette name is therefore reset; current colours under other names remain.
KEL_API long param_global_initializecolors(void) {
    t_object* g = s_global ? (t_object*)s_global : param_global_init();
    if (!g) return 0;
    t_dictionary* d = dictionary_new();
    for (long i = 0; i < kCount; ++i) {
        t_jrgba c = rgba_of(s_colors[i]);
        dictionary_appendjrgba(d, gensym(s_colors[i].name), &c);
    }
    object_method(g, sym("colors_changed"), d);
    object_free(d);
    return 0;
}

KEL_API long class_parameter_register_default_color(t_class* c, t_symbol* attrname, t_symbol* colorname) {
    return class_parameter_register_default_color_flags(c, attrname, colorname, 0);
}

long class_parameter_register_default_color_flags(t_class* c, t_symbol* attrname, t_symbol* colorname, long flags) {
    auto* x = (t_param_global*)(s_global ? (t_object*)s_global : param_global_init());
    if (!x || !c || !attrname || !colorname) return 0;
    t_symbol* classname = class_nameget(c);
    t_symbol* key = defaults_sym(classname, attrname);
    Registration r{classname, attrname, colorname, flags};
    // A second registration for the same class and attribute has the same key and replaces the
    // first. It is stored as well as applied, so later colour changes reach it.
    x->colors->registrations[key] = r;
    update_target(x, key, r);
    return 0;
}

KEL_API long object_parameter_color_get(t_object*, t_symbol* name, t_jrgba* color) {
    if (!color) return -1;
    // Uses the symbol binding rather than s_global, so before the global exists this is simply
    // null and the palette answers.
    if (auto* current = (t_hashtab*)sym("rovi_current_colors")->s_thing; current && name) {
        t_object* rec = nullptr;
        if (hashtab_lookup(current, name, &rec) == KEL_ERR_NONE && rec) {
            auto* r = (ColorRecord*)rec;
            *color = {r->rgba[0], r->rgba[1], r->rgba[2], r->rgba[3]};
            return 0;
        }
    }
    // Alpha is set before the name is checked: an unknown name returns -1 with alpha at 1 and the
    // other three components untouched.
    color->alpha = 1.0;
    if (!s_global) param_global_init();
    const Entry* e = entry_named(name);
    if (!e) return -1;
    *color = rgba_of(*e);
    return 0;
}

// The colour pop-up's palettes include the parameters' named colours.
static const bool g_prefs_hooks_set = [] {
    // Both hooks read the fixed palette, so the pop-up shows default colours, not current ones,
    // and needs no global object.
    prefs_hooks()->palette_count = rovi_default_color_count;
    prefs_hooks()->palette_colour = rovi_default_color_rgba;
    return true;
}();
