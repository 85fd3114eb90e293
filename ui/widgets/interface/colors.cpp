// Named interface colours: the colour table (which announces every change to the
// objects attached to it), colour listeners that keep linked attributes current,
// theme files, and the "themecolor" patcher object.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/hashtab.h"
#include "prefs/kel_prefs_hooks.h"
#include "files/kel_path.h"
#include "patcher/jpatcher.h"
#include "ui/widgets/interface/interface_impl.h"

using namespace kelui;

void kelui_styledefaults_from(t_dictionary* d);
void kelui_styledefaults_to(t_dictionary* d);

namespace {

// The table that announces changes: a hash table object registered so objects attach to it.
t_hashtab* g_table = nullptr;
std::map<std::string, t_jcolor*>& colors() {
    // By id text, so listing is in id order; never destroyed: colours live until exit.
    static auto* m = new std::map<std::string, t_jcolor*>();
    // Runs at each access, so whoever first asks for a colour also gets the interface definition
    // read. The functions below rely on this and can be called without setting up the table first.
    ensure_definition();
    return *m;
}

// One theme file found by jcolor_initthemes. For "dark.keltheme" the name is "dark", while file
// keeps the full name and path the folder it was found in.
struct Theme {
    t_symbol* name;
    short path;
    std::string file;
};
std::vector<Theme>& themes() {
    static auto* t = new std::vector<Theme>();   // never destroyed: records live until exit
    ensure_definition();
    return *t;
}
t_symbol* g_current_theme = nullptr;

t_class* s_color_class = nullptr;
t_class* s_listener_class = nullptr;
t_class* s_themecolor_class = nullptr;

// Under this key a listener is stored in its owner's extension table. jcolor_linkcolor looks there
// first, so an object gets one listener however many attributes it links.
t_symbol* listener_key() {
    static t_symbol* s = gensym("_kel_colorlistener");
    return s;
}

// Frees the two texts, which are copies owned by the record. The id is an interned symbol and is
// left alone.
void color_free(t_jcolor* c) {
    if (c->label) sysmem_freeptr(c->label);
    if (c->category) sysmem_freeptr(c->category);
}

// The copy includes the terminating zero, so "ab" takes three bytes. Null stays null, which lets a
// colour be without label or category.
char* copy_text(const char* s) {
    if (!s) return nullptr;
    long n = (long)std::strlen(s) + 1;
    auto* p = (char*)sysmem_newptr(n);
    if (p) std::memcpy(p, s, n);
    return p;
}

// A colour change is told by a null message with the colour's id as data. Both notify methods
// below use the null message to tell it from other notifications of the table.
void announce(t_symbol* id) {
    if (g_table) object_notify(g_table, nullptr, id);
}

// ---- listeners ----

struct t_jcolorlistener {
    t_object ob;
    // The object whose attributes are kept current. Not owned: the listener is stored in this
    // object's table and goes away with it.
    t_object* owner;
    // Made with new in jcolor_linkcolor and deleted in listener_free, as object_alloc runs no C++
    // constructors for members.
    std::map<t_symbol*, std::vector<t_symbol*>>* links;   // colour id -> attribute names, each once
};

void set_color_attr(t_object* owner, t_symbol* attr, const t_jrgba& c) { object_attr_setcolor(owner, attr, &c); }

// Looks up which attributes hang on the changed colour and sets each to the on value. The data
// carries just the id, so the value is read from the table, which must already hold the new one
// when the change is announced.
void* listener_notify(t_jcolorlistener* x, t_symbol*, t_symbol* msg, void*, void* data) {
    if (msg || !data || !x->links) return nullptr;
    auto it = x->links->find((t_symbol*)data);
    if (it == x->links->end()) return nullptr;
    t_jrgba on;
    if (jcolor_getcolor(it->first, &on, nullptr) != KEL_ERR_NONE) return nullptr;
    for (t_symbol* attr : it->second) set_color_attr(x->owner, attr, on);
    return nullptr;
}

// Detaches before deleting the links, so the table cannot notify a listener whose map is gone.
void listener_free(t_jcolorlistener* x) {
    if (g_table) object_detach_byptr(x, g_table);
    delete x->links;
    x->links = nullptr;
}

// ---- themecolor ----

struct t_themecolor {
    t_object ob;
    // The colour this object follows, also writable as the "color" attribute. The empty symbol
    // means none was named; see has_name.
    t_symbol* color;
    void* left;
    void* right;
};

// Sends red, green, blue and alpha as one list. An unknown id sends nothing, so a misspelt name is
// silent instead of reporting black.
void send_color(t_themecolor* x, t_symbol* id) {
    t_jrgba on;
    if (!id || jcolor_getcolor(id, &on, nullptr) != KEL_ERR_NONE) return;
    t_atom av[4];
    atom_setfloat(&av[0], on.red);
    atom_setfloat(&av[1], on.green);
    atom_setfloat(&av[2], on.blue);
    atom_setfloat(&av[3], on.alpha);
    outlet_list(x->left, nullptr, 4, av);
}

// Accepts exactly four integers or floats, so "1 0 0 1" is opaque red while three numbers or a
// symbol among them are refused. out is written only on success.
bool four_numbers(long ac, t_atom* av, t_jrgba* out) {
    if (ac != 4) return false;
    for (long i = 0; i < 4; ++i)
        if (av[i].a_type != A_LONG && av[i].a_type != A_FLOAT) return false;
    *out = t_jrgba{atom_getfloat(&av[0]), atom_getfloat(&av[1]), atom_getfloat(&av[2]), atom_getfloat(&av[3])};
    return true;
}

bool has_name(t_themecolor* x) { return x->color && x->color->s_name[0]; }

void themecolor_bang(t_themecolor* x) {
    if (has_name(x)) send_color(x, x->color);
}
// The null off value leaves the off colour as it is. The change is announced by the table and
// comes back through themecolor_notify, which then sends the outputs.
void themecolor_list(t_themecolor* x, t_symbol*, long ac, t_atom* av) {
    t_jrgba c;
    if (has_name(x) && four_numbers(ac, av, &c)) jcolor_setcolor(x->color, &c, nullptr);
}
// Here the message's own name is the colour id, whatever colour the object follows. Alone it
// reports that colour, with four numbers it sets it, and with other arguments it does nothing.
void themecolor_anything(t_themecolor* x, t_symbol* s, long ac, t_atom* av) {
    t_jrgba c;
    if (ac == 0) send_color(x, s);
    else if (four_numbers(ac, av, &c)) jcolor_setcolor(s, &c, nullptr);
}
void* themecolor_notify(t_themecolor* x, t_symbol*, t_symbol* msg, void*, void* data) {
    if (msg) return nullptr;
    auto* id = (t_symbol*)data;
    // Without a colour name the object waits for this one id. It then sends a bang for that change
    // and no list, because there is no named colour to report.
    bool mine = has_name(x) ? id == x->color : id == gensym("toolbar_background_active");
    if (!mine) return nullptr;
    // The right outlet fires before the left, following the usual right-to-left order, so the bang
    // has been handled before the new colour list arrives.
    outlet_bang(x->right);
    if (has_name(x)) send_color(x, x->color);
    return nullptr;
}
// m is 1 for the inlet; otherwise a picks the outlet, 0 being the left one. The texts are limited
// to a 512-byte buffer, which the caller has to provide.
void themecolor_assist(t_themecolor*, void*, long m, long a, char* s) {
    if (m == 1) std::snprintf(s, 512, "list Sets Color, bang Reports Color");
    else if (a == 0) std::snprintf(s, 512, "(list) Color Value");
    else std::snprintf(s, 512, "bang When Color Changes");
}
void* themecolor_new(t_symbol*, long ac, t_atom* av) {
    // Attached before the themes are read, it would hear every colour they define.
    ensure_definition();
    auto* x = (t_themecolor*)object_alloc(s_themecolor_class);
    if (!x) return nullptr;
    x->color = gensym("");
    // A first argument beginning with "@" starts the attribute arguments and is not taken as a
    // name. Attributes are processed further down, so an "@color" given as well replaces the name
    // set here.
    if (ac > 0 && av[0].a_type == A_SYM && av[0].a_w.w_sym->s_name[0] != '@') x->color = av[0].a_w.w_sym;
    // Outlets are made from right to left, the last one created being the leftmost. Swapping these
    // two lines would swap the outlets on the box.
    x->right = bangout(x);
    x->left = outlet_new(x, nullptr);
    attr_args_process(x, (short)ac, av);
    // Attached last, once colour and outlets are set, since a notification uses all of them.
    if (g_table) object_attach_byptr(x, g_table);
    return x;
}
// Detaches from the table, which outlives the object and would otherwise go on notifying it.
void themecolor_free(t_themecolor* x) {
    if (g_table) object_detach_byptr(x, g_table);
}

} // namespace

// Called once from jmenu_init. The classes have to exist before a colour or listener is allocated,
// and the table before anything attaches to it or a change is announced.
void kelui_colors_register(void) {
    s_color_class = class_new("jcolor", nullptr, (method)color_free, sizeof(t_jcolor), nullptr, 0);
    class_register(gensym("nobox"), s_color_class);
    s_listener_class = class_new("jcolorlistener", nullptr, (method)listener_free, sizeof(t_jcolorlistener), nullptr, 0);
    class_addmethod(s_listener_class, (method)listener_notify, "notify", A_CANT, 0);
    class_register(gensym("nobox"), s_listener_class);
    g_table = hashtab_new(0);
    object_register(gensym("nobox"), gensym("_kel_colortable"), g_table);
}

KEL_API t_object* jcolor_gettable(void) {
    jmenu_init();
    ensure_definition();   // an object attached now hears changes, not the first reading
    return (t_object*)g_table;
}

// Creates a colour or redefines an existing one. A missing on value becomes opaque black, and a
// missing off value also sets the no-off flag, so getters and setters leave the off part alone. A
// null or empty id gives null.
KEL_API t_jcolor* jcolor_new(t_symbol* id, const t_jrgba* on, const t_jrgba* off, t_atom_long flags, const char* label,
                             const char* category) {
    jmenu_init();
    if (!id || !id->s_name[0]) return nullptr;
    // A colour defined again is changed in place, so pointers to it stay good.
    t_jcolor*& slot = colors()[id->s_name];
    t_jcolor* c = slot ? slot : (t_jcolor*)object_alloc(s_color_class);
    if (!c) {
        // Looking up the slot has already inserted an empty entry. It must go, because listing the
        // colours reads the id of every record in the map.
        colors().erase(id->s_name);
        return nullptr;
    }
    if (c->label) sysmem_freeptr(c->label);
    if (c->category) sysmem_freeptr(c->category);
    c->id = id;
    c->on = on ? *on : t_jrgba{0, 0, 0, 1};
    if (!off) flags |= JCOLOR_FLAG_NOOFF;
    c->off = off ? *off : t_jrgba{0, 0, 0, 1};
    c->flags = flags;
    c->label = copy_text(label);
    c->category = copy_text(category);
    slot = c;
    // Comes after the record is complete and in the map, since listeners respond by looking the
    // colour up. Attributes linked before the colour existed get their value at this point.
    announce(id);
    return c;
}

// Searches by the id's text, the key of the map. Null is returned for a null or unknown id.
KEL_API t_jcolor* jcolor_lookup(t_symbol* id) {
    if (!id) return nullptr;
    auto it = colors().find(id->s_name);
    return it == colors().end() ? nullptr : it->second;
}

// Either output may be null. For a colour without an off value, off is left untouched although the
// call succeeds, so a caller that needs one has to initialise it.
KEL_API t_kel_err jcolor_getcolor(t_symbol* id, t_jrgba* on, t_jrgba* off) {
    t_jcolor* c = jcolor_lookup(id);
    if (!c) return KEL_ERR_GENERIC;
    if (on) *on = c->on;
    if (off && !(c->flags & JCOLOR_FLAG_NOOFF)) *off = c->off;
    return KEL_ERR_NONE;
}

// A null on or off keeps that half. The change is announced even when the values are equal to the
// old ones, and an unknown id is ignored without an announcement.
KEL_API void jcolor_setcolor(t_symbol* id, const t_jrgba* on, const t_jrgba* off) {
    t_jcolor* c = jcolor_lookup(id);
    if (!c) return;
    if (on) c->on = *on;
    if (off && !(c->flags & JCOLOR_FLAG_NOOFF)) c->off = *off;
    announce(id);
}

// Ties an attribute to a colour: finds or makes the owner's listener, records the link, then sets
// the attribute to the present on value. Further changes arrive through listener_notify.
KEL_API t_kel_err jcolor_linkcolor(t_object* x, t_symbol* id, t_symbol* attrname) {
    jmenu_init();
    ensure_definition();
    if (!x || !id || !attrname) return KEL_ERR_NULLPTR;
    t_object* found = nullptr;
    t_jcolorlistener* l = nullptr;
    if (object_obex_lookup(x, listener_key(), &found) == KEL_ERR_NONE && found) l = (t_jcolorlistener*)found;
    if (!l) {
        l = (t_jcolorlistener*)object_alloc(s_listener_class);
        if (!l) return KEL_ERR_OUTOFMEM;
        l->owner = x;
        l->links = new std::map<t_symbol*, std::vector<t_symbol*>>();
        // The owner's table frees the listener with the owner.
        if (object_obex_store(x, listener_key(), &l->ob) != KEL_ERR_NONE) {
            object_free(l);
            error("jcolor_linkcolor: %s keeps no extension table", object_classname(x)->s_name);
            return KEL_ERR_GENERIC;
        }
        // Attached only after the owner's table has accepted the listener. From then on the
        // owner's end also ends the listener, whose free routine detaches it.
        object_attach_byptr(l, g_table);
    }
    auto& attrs = (*l->links)[id];
    // Linking the same pair again adds nothing, so an attribute is set once per change.
    if (std::find(attrs.begin(), attrs.end(), attrname) == attrs.end()) attrs.push_back(attrname);
    t_jrgba on;
    // The link stays even if the colour is not defined yet. When jcolor_new defines it, the
    // announcement reaches the listener and sets the attribute, so this counts as success.
    if (jcolor_getcolor(id, &on, nullptr) != KEL_ERR_NONE) return KEL_ERR_NONE;
    double v[4] = {on.red, on.green, on.blue, on.alpha};
    return object_attr_setdouble_array(x, attrname, 4, v);
}

// Lists the ids in text order. The caller frees the array with sysmem_freeptr; with no colours the
// count is 0 and the array null.
KEL_API void jcolor_getnames(long* count, t_symbol*** names) {
    if (!count || !names) return;
    *count = (long)colors().size();
    *names = *count ? (t_symbol**)sysmem_newptr(*count * (long)sizeof(t_symbol*)) : nullptr;
    long i = 0;
    for (auto& [k, c] : colors())
        if (*names) (*names)[i++] = c->id;
}

// ---------------------------------------------------------------- themes

KEL_API t_kel_err jcolor_loadtheme(const char* name, short path, long flags) {
    jmenu_init();
    ensure_definition();   // a theme loaded first would be overwritten by the default one
    t_dictionary* d = nullptr;
    t_kel_err err = dictionary_read(name, path, &d);
    if (err != KEL_ERR_NONE || !d) {
        error("theme %s: %s", name ? name : "", err == -ENOENT ? "file not found" : "not a JSON dictionary");
        return err != KEL_ERR_NONE ? err : (t_kel_err)KEL_ERR_GENERIC;
    }
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_entryisatomarray(d, gensym("colors")) &&
        dictionary_getatoms_ext(d, gensym("colors"), 0, &ac, &av) == KEL_ERR_NONE) {
        // Each dictionary in the array defines one colour, and other atoms are skipped. The table
        // is not emptied first, so colours the theme does not mention keep their values.
        for (long i = 0; i < ac; ++i)
            if (av[i].a_type == A_OBJ && object_classname_compare(av[i].a_w.w_obj, gensym("dictionary")))
                jcolor_fromdictionary((t_dictionary*)av[i].a_w.w_obj);
    } else if (dictionary_hasentry(d, gensym("colors"))) {
        error("theme %s: \"colors\" is not an array", name);
    }
    // The flag bit 2 asks for the style defaults too, the same bit that makes
    // jcolor_create_current_theme_dictionary write them.
    if ((flags & 2) && dictionary_entryisdictionary(d, gensym("styledefaults"))) {
        t_object* sd = nullptr;
        if (dictionary_getdictionary(d, gensym("styledefaults"), &sd) == KEL_ERR_NONE)
            kelui_styledefaults_from((t_dictionary*)sd);
    }
    object_free(d);
    return KEL_ERR_NONE;
}

// Stores a colour as four floats in the order red, green, blue, alpha.
static void append_color_atoms(t_dictionary* d, const char* key, const t_jrgba& c) {
    t_atom av[4];
    atom_setfloat(&av[0], c.red);
    atom_setfloat(&av[1], c.green);
    atom_setfloat(&av[2], c.blue);
    atom_setfloat(&av[3], c.alpha);
    dictionary_appendatoms(d, gensym(key), 4, av);
}

// Builds the form jcolor_loadtheme reads: a "colors" array with one dictionary per colour and, on
// request, "styledefaults". The caller owns the result. Null means that there are no colours or
// that allocation failed.
KEL_API t_dictionary* jcolor_create_current_theme_dictionary(long flags) {
    if (colors().empty()) return nullptr;
    t_dictionary* d = dictionary_new();
    if (!d) return nullptr;
    std::vector<t_atom> entries;
    for (auto& [k, c] : colors()) {
        t_dictionary* e = dictionary_new();
        if (!e) continue;
        dictionary_appendsym(e, gensym("id"), c->id);
        append_color_atoms(e, "oncolor", c->on);
        // Left out when the colour has no separate off value, so the saved entry does not present
        // the placeholder black as a real one.
        if (!(c->flags & JCOLOR_FLAG_NOOFF)) append_color_atoms(e, "offcolor", c->off);
        if (c->category) dictionary_appendstring(e, gensym("category"), c->category);
        if (c->label) dictionary_appendstring(e, gensym("label"), c->label);
        t_atom a;
        atom_setobj(&a, e);
        entries.push_back(a);
    }
    dictionary_appendatoms_flags(d, gensym("colors"), (long)entries.size(), entries.data(), 0);
    if (flags & 2) {
        t_dictionary* sd = dictionary_new();
        if (sd) {
            kelui_styledefaults_to(sd);
            dictionary_appenddictionary(d, gensym("styledefaults"), (t_object*)sd);
        }
    }
    return d;
}

// Writes the colours as they are in the table now, whichever theme is current. The name is used as
// given, without adding a suffix.
KEL_API t_kel_err jcolor_savetheme(const char* name, short path, long flags) {
    t_dictionary* d = jcolor_create_current_theme_dictionary(flags);
    if (!d) return KEL_ERR_GENERIC;
    t_kel_err err = dictionary_write(d, name, path);
    object_free(d);
    return err;
}

// Requires at least one character before the nine of the suffix. "dark.keltheme" has 13, so the
// comparison starts at index 4; ".keltheme" alone is refused, which keeps theme names from being
// empty.
static bool has_theme_suffix(const char* name) {
    static const char suffix[] = ".keltheme";
    size_t n = std::strlen(name), s = sizeof suffix - 1;
    return n > s && !std::strcmp(name + n - s, suffix);
}

KEL_API void jcolor_initthemes(short interfacespath) {
    jmenu_init();
    ensure_definition();
    themecolor_initclass();
    // Emptied first so that a second call lists the folder anew instead of adding its files twice.
    // With no themes folder the list stays empty and "default" remains the current name.
    themes().clear();
    g_current_theme = gensym("default");
    short folder = 0;
    if (path_getpath(interfacespath, "themes", &folder) != 0 || !folder) return;
    if (t_folderstate* f = path_openfolder(folder)) {
        char name[512];
        t_fourcc type = 0;
        // Only names ending in the suffix: backups such as "x.keltheme.bak" are not themes.
        while (path_foldernextfile(f, &type, name, 0))
            if (has_theme_suffix(name))
                themes().push_back(Theme{gensym(std::string(name, std::strlen(name) - 9).c_str()), folder, name});
        path_closefolder(f);
    }
    // Loaded at the end, with the bit that also takes in its style defaults. The other files are
    // merely listed.
    jcolor_loadtheme("default.keltheme", folder, 2);
}

KEL_API long jcolor_themecount(void) { return (long)themes().size(); }
// Indexes run from 0 to the count minus 1; outside that range the answer is null.
KEL_API t_symbol* jcolor_themename(long index) {
    return index >= 0 && index < (long)themes().size() ? themes()[index].name : nullptr;
}
KEL_API t_symbol* jcolor_getcurrenttheme(void) {
    // Reading the themes makes the default one current: the answer needs no reading.
    if (!interface_definitionread()) return gensym("default");
    return g_current_theme ? g_current_theme : gensym("default");
}
// A null name is ignored. The colours themselves do not change here.
KEL_API void jcolor_setcurrenttheme(t_symbol* name) {
    ensure_definition();
    // Only the name is stored; "loadtheme" loads a file.
    if (name && name != g_current_theme) g_current_theme = name;
}

// Can be called repeatedly. It must have run before a themecolor is made, because themecolor_new
// allocates from the class stored on the last line.
KEL_API void themecolor_initclass(void) {
    if (s_themecolor_class) return;
    jmenu_init();
    t_class* c = class_new("themecolor", (method)themecolor_new, (method)themecolor_free, sizeof(t_themecolor), nullptr,
                           A_GIMME, 0);
    class_addmethod(c, (method)themecolor_bang, "bang", 0);
    class_addmethod(c, (method)themecolor_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)themecolor_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)themecolor_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)themecolor_assist, "assist", A_CANT, 0);
    // Tied to the struct's field by its offset, with no accessors of its own, so setting the
    // attribute changes which colour the object follows but sends nothing.
    t_attr* a = attr_offset_new("color", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_themecolor, color));
    class_addattr(c, a);
    class_attr_addattr_parse(c, "color", "label", gensym("symbol"), 0, "\"Color Name\"");
    class_attr_addattr_parse(c, "color", "basic", gensym("long"), 0, "1");
    class_register(gensym("box"), c);
    s_themecolor_class = c;
}

// The preferences' "colortheme" is the colour table's current theme.
static const bool g_prefs_hooks_set = [] {
    // Runs while the program's statics are initialised. It stores function pointers and calls none
    // of them, so the colour table is not needed yet.
    t_prefs_hooks* h = prefs_hooks();
    h->theme_current = jcolor_getcurrenttheme;
    h->theme_set = jcolor_setcurrenttheme;
    h->theme_count = jcolor_themecount;
    h->theme_name = jcolor_themename;
    return true;
}();
