// The colour theme editor (see kel_coloreditor.h).
#include "ui/widgets/interface/kel_coloreditor.h"

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "kernel/kel_typedcalls.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_patcher_hooks.h"
#include "prefs/kel_style.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

extern "C" {
// The text dialog lives with the toolkit; without it nothing can be named and nothing is saved.
__attribute__((weak)) long jdialog_showtext(const char* prompt, const char* text, long unused, char** out);
}

namespace {

// Interned symbols are unique per text, so the maps and comparisons below can work on pointers
// instead of comparing strings.
t_symbol* sym(const char* s) { return gensym(s); }

// Holds nothing but the object header. The colours live in the colour table and in the global
// style, so the accessors below ignore their object argument and find the value through the
// attribute's name.
struct t_coloreditor {
    t_object ob;
};

t_class* s_class = nullptr;
// The one editor: coloreditor_new makes it at its first successful call and returns the same
// pointer from then on.
t_object* s_instance = nullptr;
// Filled by add_theme_attrs. The off accessors need it because the colour table knows a colour by
// its own id and keeps the off value inside that record, so "NAME_off" is not an id that can be
// looked up there.
std::unordered_map<t_symbol*, t_symbol*> s_offmap;   // "NAME_off" -> NAME

// The getters all answer through here: the array is set up first, and an allocation error goes
// back to the caller before any value is written. The order is red, green, blue, alpha, the same
// as read_rgba expects.
t_kel_err put_rgba(long* ac, t_atom** av, const t_jrgba& c) {
    char alloc = 0;
    if (t_kel_err e = atom_alloc_array(4, ac, av, &alloc)) return e;
    const double v[4] = {c.red, c.green, c.blue, c.alpha};
    return atom_setdouble_array(4, *av, 4, v);
}

// Takes the first four atoms and ignores further ones. With fewer than four, or no array, it
// returns false and leaves c untouched, so a setter can refuse the value before changing a colour.
bool read_rgba(long ac, t_atom* av, t_jrgba& c) {
    if (ac < 4 || !av) return false;
    c = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    return true;
}

t_kel_err on_get(t_object*, t_attr* a, long* ac, t_atom** av) {
    t_jrgba on, off;
    if (jcolor_getcolor(a->name, &on, &off) != KEL_ERR_NONE) return KEL_ERR_GENERIC;
    return put_rgba(ac, av, on);
}

// The current pair is read first so that the off value can be handed back unchanged. For a colour
// flagged as having no off value, jcolor_getcolor leaves off unwritten, and jcolor_setcolor
// ignores it under the same flag, so that content is not stored.
t_kel_err on_set(t_object*, t_attr* a, long ac, t_atom* av) {
    t_jrgba on, off, c;
    if (!read_rgba(ac, av, c) || jcolor_getcolor(a->name, &on, &off) != KEL_ERR_NONE) return KEL_ERR_GENERIC;
    jcolor_setcolor(a->name, &c, &off);
    return KEL_ERR_NONE;
}

t_symbol* off_colour(t_attr* a) {
    auto it = s_offmap.find(a->name);
    return it == s_offmap.end() ? nullptr : it->second;
}

t_kel_err off_get(t_object*, t_attr* a, long* ac, t_atom** av) {
    t_symbol* name = off_colour(a);
    t_jrgba on, off;
    if (!name || jcolor_getcolor(name, &on, &off) != KEL_ERR_NONE) return KEL_ERR_GENERIC;
    return put_rgba(ac, av, off);
}

// Mirror of on_set: the attribute's name is mapped back to the colour's id, then the on value just
// read is passed back together with the new off value.
t_kel_err off_set(t_object*, t_attr* a, long ac, t_atom* av) {
    t_symbol* name = off_colour(a);
    t_jrgba on, off, c;
    if (!name || !read_rgba(ac, av, c) || jcolor_getcolor(name, &on, &off) != KEL_ERR_NONE) return KEL_ERR_GENERIC;
    jcolor_setcolor(name, &on, &c);
    return KEL_ERR_NONE;
}

// A missing global style, an unknown name or a value of fewer than four atoms reads as opaque
// black rather than as an error, so the attribute still has something to show. The array from
// style_getvalueof is released on both paths.
t_kel_err style_get(t_object*, t_attr* a, long* ac, t_atom** av) {
    t_style* g = style_getglobal();
    long n = 0;
    t_atom* got = nullptr;
    if (!g || style_getvalueof(g, a->name, a->name, sym("default"), &n, &got, nullptr) != KEL_ERR_NONE || n < 4) {
        if (got) sysmem_freeptr(got);
        return put_rgba(ac, av, {0, 0, 0, 1});
    }
    t_jrgba c{atom_getfloat(got), atom_getfloat(got + 1), atom_getfloat(got + 2), atom_getfloat(got + 3)};
    sysmem_freeptr(got);
    return put_rgba(ac, av, c);
}

// Boxes read the global style's colours as they paint, and nothing tells them of a change:
// every box a window shows is painted again.
void redraw_shown_boxes() {
    const t_patcher_hooks* h = patcher_hooks();
    // The window layer fills in these hooks. Without them there are no windows to walk, and the
    // change needs no repaint.
    if (!h->window_count || !h->window_at) return;
    for (long i = 0, n = h->window_count(); i < n; ++i) {
        t_object* w = h->window_at(i);
        // Goes from the window to its view and from the view to its patcher. Each attribute is
        // looked up before it is read, because a window need not have an associated view, nor a
        // view a patcher.
        t_object* view = w && object_attr_get(w, sym("assoc")) ? (t_object*)object_attr_getobj(w, sym("assoc")) : nullptr;
        t_object* shown = view && object_attr_get(view, sym("patcher")) ? (t_object*)object_attr_getobj(view, sym("patcher"))
                                                                       : nullptr;
        if (!shown || !jpatcher_is_patcher(shown)) continue;
        for (t_jbox* b = jpatcher_get_firstobject((t_jpatcher*)shown); b; b = jbox_get_nextobject(b)) jbox_redraw(b);
    }
}

// Unlike a theme colour, which the colour table announces to its listeners, a style colour needs
// an explicit repaint. It follows only when the style accepted the value.
t_kel_err style_set(t_object*, t_attr* a, long ac, t_atom* av) {
    t_style* g = style_getglobal();
    if (!g || ac < 4) return KEL_ERR_GENERIC;
    t_kel_err err = style_setvalueof(g, a->name, sym("default"), ac, av);
    if (err == KEL_ERR_NONE) redraw_shown_boxes();
    return err;
}

std::string rgba_text(const t_jrgba& c) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.4f %.4f %.4f %.4f", c.red, c.green, c.blue, c.alpha);
    return buf;
}

void add_colour_attr(t_class* c, const char* name, method get, method set, const std::string& label,
                     const char* category, const t_jrgba& dflt) {
    // The attribute must be on the class before the following calls, since they find it by name to
    // attach style, label, category and default to it.
    class_addattr(c, attribute_new(name, sym("atom"), 0, get, set));
    class_attr_addattr_parse(c, name, "style", sym("symbol"), 0, "rgba");
    class_attr_addattr_format(c, name, "label", sym("symbol"), 0, "s", gensym_tr(label.c_str()));
    if (category && *category) {
        // The quotes keep a translated category of several words together as one symbol when the
        // text is parsed. The label needs none, as it is passed as a ready symbol.
        std::string quoted = std::string("\"") + str_tr(category) + "\"";
        class_attr_addattr_parse(c, name, "category", sym("symbol"), 0, quoted.c_str());
    }
    class_attr_addattr_parse(c, name, "default", sym("float64"), 0, rgba_text(dflt).c_str());
}

// Gives each colour in the table one attribute, and a second one when its off value counts
// separately. A colour "x" labelled "X" yields "x" with label "X" and "x_off" with label "X
// (off)"; without a label the id is shown instead.
void add_theme_attrs(t_class* c) {
    long count = 0;
    t_symbol** names = nullptr;
    jcolor_getnames(&count, &names);
    for (long i = 0; i < count; ++i) {
        t_jcolor* j = jcolor_lookup(names[i]);
        if (!j) continue;
        std::string label = j->label && *j->label ? j->label : names[i]->s_name;
        add_colour_attr(c, names[i]->s_name, (method)on_get, (method)on_set, label, j->category, j->on);
        if (j->flags & 1) continue;   // no separate off colour
        std::string off = std::string(names[i]->s_name) + "_off";
        s_offmap[sym(off.c_str())] = names[i];
        add_colour_attr(c, off.c_str(), (method)off_get, (method)off_set, label + " (off)", j->category, j->off);
    }
    // jcolor_getnames allocates the array for its caller. The symbols in it are interned and stay.
    if (names) sysmem_freeptr(names);
}

// Adds what the theme attributes do not cover. It has to run after add_theme_attrs: a key the
// class already has is skipped, so a name found in both places keeps the theme accessors.
void add_style_attrs(t_class* c) {
    t_dictionary* d = dictionary_new();
    style_defaultcolors_appendtodictionary(d);
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(d, &n, &keys);
    for (long i = 0; i < n; ++i) {
        const char* key = keys[i]->s_name;
        if (std::strstr(key, "bgfillcolor_") || class_attr_get(c, keys[i])) continue;
        long ac = 0;
        t_atom* av = nullptr;
        t_jrgba dflt{0, 0, 0, 1};
        if (dictionary_getatoms(d, keys[i], &ac, &av) == KEL_ERR_NONE && ac >= 4)
            dflt = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
        add_colour_attr(c, key, (method)style_get, (method)style_set, key, "Style", dflt);
    }
    if (keys) dictionary_freekeys(d, n, keys);
    object_free(d);
}

// A name typed or sent stays inside its folder.
bool plain_name(const char* name) {
    // Refuses a null or empty name, a slash, and two dots in a row wherever they stand, so "a..b"
    // is turned down as well as "../a". What passes still has to satisfy path_namesafe.
    return name && *name && !std::strchr(name, '/') && !std::strstr(name, "..") && path_namesafe(name);
}

void* coloreditor_title(t_object*) { return gensym_tr("Interface Colors"); }

void* coloreditor_customize(t_object*, t_object* inspector) {
    if (inspector) object_attr_setlong(inspector, sym("name_width"), 260);
    return nullptr;
}

void* coloreditor_toolbarid(t_object*) { return sym("coloreditorwindow"); }

// Asks for a name, then writes the value of each readable attribute into a dictionary in the save
// folder. Theme and style colours are collected alike, since both are attributes of the editor,
// and apply_colour_file later sets them by the same names.
void coloreditor_savecolors(t_object* x) {
    short path = coloreditor_getsavepath();
    if (!path) return;
    char full[MAX_PATH_CHARS] = "";
    path_toabsolutesystempath(path, "", full);
    cpost("path is %s\n", full);
    char* answer = nullptr;
    // The dialog is a weak symbol, so its address is tested before the call. A build without it, a
    // failed dialog or no answer ends the save without writing anything.
    if (!jdialog_showtext || !jdialog_showtext("Color Filename", "untitled", 0, &answer) || !answer) return;
    std::string name = answer;
    sysmem_freeptr(answer);
    if (!plain_name(name.c_str())) {
        object_error(x, "a colour file name must not hold \"/\" or \"..\": %s", name.c_str());
        return;
    }
    char filename[512];
    // The suffix is added here: "untitled" is written as "untitled.kelcolors", which is what
    // colour_file_filter looks for.
    std::snprintf(filename, sizeof filename, "%s.kelcolors", name.c_str());
    t_dictionary* d = dictionary_new();
    long n = 0;
    t_symbol** names = nullptr;
    object_attr_getnames(x, &n, &names);
    for (long i = 0; i < n; ++i) {
        long ac = 0;
        t_atom* av = nullptr;
        if (object_attr_getvalueof(x, names[i], &ac, &av) == KEL_ERR_NONE && ac > 0) dictionary_appendatoms(d, names[i], ac, av);
        if (av) sysmem_freeptr(av);
    }
    if (names) sysmem_freeptr(names);
    if (dictionary_write(d, filename, path) != KEL_ERR_NONE) object_error(x, "could not write %s", filename);
    object_free(d);
    jmenu_command_invalidate(sym("loadcolorfile"), nullptr, nullptr);
}

// Links a menu entry's id to its file. Each call of coloreditor_listcolorfiles replaces it, so
// coloreditor_loadlisted can resolve ids of the latest listing only.
t_hashtab* s_listed = nullptr;   // the files the menu lists now

// Looks in the "interfaces" folder first and in the save folder second, so a file of the same name
// in the first one wins. The caller owns the returned dictionary and must free it; null means
// neither folder gave one.
t_dictionary* read_colour_file(const char* filename) {
    t_dictionary* d = nullptr;
    short interfaces = 0;
    if (path_sysnameinpath("interfaces", &interfaces) == 0 && interfaces &&
        dictionary_read(filename, interfaces, &d) == KEL_ERR_NONE && d)
        return d;
    if (d) object_free(d);
    d = nullptr;
    short save = coloreditor_getsavepath();
    if (save && dictionary_read(filename, save, &d) == KEL_ERR_NONE && d) return d;
    if (d) object_free(d);
    return nullptr;
}

// Each entry naming a colour of the editor sets it; the others are ignored.
void apply_colour_file(t_object* x, t_dictionary* d) {
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys(d, &n, &keys);
    for (long i = 0; i < n; ++i) {
        if (!object_attr_get(x, keys[i])) continue;   // no such colour here: ignored
        long ac = 0;
        t_atom* av = nullptr;
        // Goes through the attribute's setter, so theme colours are announced and style colours
        // repainted as if edited by hand. An entry with fewer than four values is refused there
        // and leaves its colour as it was.
        if (dictionary_getatoms(d, keys[i], &ac, &av) == KEL_ERR_NONE) object_attr_setvalueof(x, keys[i], ac, av);
    }
    if (keys) dictionary_freekeys(d, n, keys);
}

// The name is used as given, with its suffix, since none is added here. A file found in neither
// folder leaves the colours unchanged without a message.
void coloreditor_loadcolorfile(t_object* x, t_symbol* name) {
    if (!name || !plain_name(name->s_name)) {
        object_error(x, "a colour file name must not hold \"/\" or \"..\": %s", name ? name->s_name : "");
        return;
    }
    t_dictionary* d = read_colour_file(name->s_name);
    if (!d) return;
    apply_colour_file(x, d);
    object_free(d);
}

// Returns 0 for a name that holds the suffix and 1 for others or null: "warm.kelcolors" gives 0,
// "warm.txt" gives 1.
long colour_file_filter(t_fourcc, const char* name, short) { return name && std::strstr(name, ".kelcolors") ? 0 : 1; }

}   // namespace

KEL_API void coloreditor_listcolorfiles(t_object*, t_jmenu* menu, t_jcommand* command) {
    // -1 means not looked up yet and 0 means looked up and absent, so the search is made once. The
    // save folder is asked for at each call instead.
    static short interfaces = -1;
    if (interfaces < 0 && path_sysnameinpath("interfaces", &interfaces) != 0) interfaces = 0;
    short save = coloreditor_getsavepath();
    // The old listing is dropped before the menu is checked. A call without a menu therefore
    // leaves an empty table, and ids of the former listing no longer resolve.
    if (s_listed) object_free(s_listed);
    s_listed = hashtab_new(0);
    if (!menu) return;
    if (interfaces > 0) jmenu_enumerate_path(menu, command, interfaces, 2, colour_file_filter, 0, s_listed, "colors");
    if (save) jmenu_enumerate_path(menu, command, save, 2 | 8, colour_file_filter, 0, s_listed, "colors");
}

// Loads the file behind a listed entry, making the editor first if need be, since the colours are
// set through its attributes. Returns 0 once the file is applied and -1 for an unknown id, no
// editor or an unreadable file.
KEL_API long coloreditor_loadlisted(t_atom_long id) {
    t_symbol* name = nullptr;
    short folder = 0;
    if (!s_listed || jmenu_enumerate_getfile(s_listed, id, nullptr, &name, &folder, nullptr) != 0 || !name) return -1;
    t_object* x = coloreditor_new();
    t_dictionary* d = nullptr;
    if (!x || dictionary_read(name->s_name, folder, &d) != KEL_ERR_NONE || !d) {
        if (d) object_free(d);
        return -1;
    }
    apply_colour_file(x, d);
    object_free(d);
    return 0;
}

// Asked each time: the preferences folder may move (a test's private home).
KEL_API short coloreditor_getsavepath(void) {
    short prefs = 0, sub = 0;
    if (preferences_path("", 1, &prefs) != 0 || !prefs) return 0;
    if (preferences_subpath("customized-interfaces", prefs, 1, &sub) != 0 || !sub) return 0;
    return sub;
}

// Can be called repeatedly. It registers the methods but no colour attributes; those wait for
// coloreditor_new.
KEL_API void coloreditor_initclass(void) {
    if (s_class) return;
    t_class* c = class_new("coloreditor", nullptr, nullptr, sizeof(t_coloreditor), nullptr, 0);
    class_addmethod(c, (method)coloreditor_title, "inspector_title", A_CANT, 0);
    class_addmethod(c, (method)coloreditor_customize, "inspector_customize", A_CANT, 0);
    class_addmethod(c, (method)coloreditor_toolbarid, "inspector_toolbarid", A_CANT, 0);
    class_addmethod(c, (method)coloreditor_savecolors, "savecolors", 0);
    class_addmethod(c, (method)coloreditor_loadcolorfile, "loadcolorfile", A_SYM, 0);
    class_register(sym("nobox"), c);
    s_class = c;
}

KEL_API t_object* coloreditor_new(void) {
    if (s_instance) return s_instance;
    if (!s_class) coloreditor_initclass();
    // The attributes, one per theme and style colour, are made with the one instance: the
    // class has no constructor of its own, so nothing reads them before, and a run that never
    // edits its colours does not keep hundreds of attributes.
    static bool attrs = false;
    if (!attrs) {
        // Static and set once, so a later call that retries a failed allocation does not add the
        // attributes a second time.
        attrs = true;
        add_theme_attrs(s_class);
        add_style_attrs(s_class);
    }
    s_instance = (t_object*)object_alloc(s_class);
    if (!s_instance) return nullptr;
    object_register(sym("nobox"), sym("__coloreditor__"), s_instance);
    // Binding the object to the symbol lets a command whose target is "__coloreditor__" reach it,
    // as command targets are resolved through s_thing.
    sym("__coloreditor__")->s_thing = s_instance;
    return s_instance;
}
