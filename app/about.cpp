// The About window: a locked patcher built in code, owned by the one "sysabout" object.
#include "app/kel_supportinfo.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_classes.h"
#include "kernel/kel_loader.h"
#include "kernel/kel_util.h"
#include "patcher/jpatcher.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "prefs/kel_translation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstring>
#include <string>

#ifndef KEL_VERSION_TEXT
#define KEL_VERSION_TEXT "0.0.0"
#endif
#ifndef KEL_REVISION_TEXT
#define KEL_REVISION_TEXT "unknown"
#endif

namespace {

// The svgcolor box in sysabout_boxtexts repeats this size as the text "492. 444.", so change both
// together or the picture no longer fills the window.
const double kWidth = 492, kHeight = 444;

const char kCredits[] =
    "Kel is free software under the GNU General Public License, version 3 or later. "
    "It is built on JUCE, OpenSSL, SQLite, zlib, PCRE2, Expat, FreeType, FLAC, Ogg Vorbis, ALSA and JACK; "
    "thanks to everyone who made and maintains them.";

// The t_object has to stay the first field, because pointers are cast between t_object and
// t_sysabout. A null patcher means that no window exists at present.
struct t_sysabout {
    t_object ob;
    t_object* patcher;
    t_object* updater;   // never made here
};

t_class* g_about_class = nullptr;
t_sysabout* g_about = nullptr;
t_sysabout_display_fn g_display = nullptr;

const char* font_name() {
    t_symbol* s = systemfontsym();
    return s && *s->s_name ? s->s_name : "Arial";
}

// The first display's usable area, when there is a display.
bool display_area(double r[4]) {
    // An installed hook decides alone: 0 means it filled r, and a failure does not fall through to
    // the real monitor query.
    if (g_display) return g_display(r) == 0;
    if (!juce::MessageManager::getInstanceWithoutCreating()) return false;
    t_rect area{};
    jmonitor_getdisplayrect(1, 0, &area);
    // An empty rectangle counts as no display. r is still untouched here, so the caller's defaults
    // stay in force.
    if (area.width <= 0 || area.height <= 0) return false;
    r[0] = area.x;
    r[1] = area.y;
    r[2] = area.width;
    r[3] = area.height;
    return true;
}

// Clearing the pointer when the window is closed keeps sysabout_free from freeing the patcher
// twice and tells sysabout_show to build a new one. The sender test ignores news of any other
// object.
void* sysabout_notify(t_sysabout* x, t_symbol* s, t_symbol* msg, void* sender, void*) {
    if (msg == gensym("free") && sender == x->patcher) x->patcher = nullptr;
    return nullptr;
}

long sysabout_updatecommand(t_sysabout* x, t_object*, t_symbol* cmd, long* handled) {
    if (handled) *handled = 1;
    return object_commandenabled(x, cmd);
}

void sysabout_free(t_sysabout* x) {
    if (x->updater) object_free(x->updater);
    if (x->patcher) {
        // Detaching comes first, so that freeing the patcher does not notify an object that is
        // itself being torn down.
        object_detach_byptr(x, x->patcher);
        freeobject(x->patcher);
    }
    x->patcher = nullptr;
    // An object made directly through sysabout_new is not the shared one, and freeing it must
    // leave g_about alone.
    if (g_about == x) g_about = nullptr;
}

void sysabout_initclass() {
    if (g_about_class) return;
    // The class has no constructor: sysabout_new allocates the instances itself and sets the
    // fields.
    t_class* c = class_new("sysabout", nullptr, (method)sysabout_free, sizeof(t_sysabout), nullptr, 0, 0);
    class_addmethod(c, (method)sysabout_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)sysabout_updatecommand, "updatecommand", A_CANT, 0);
    class_register(gensym("nobox"), c);
    g_about_class = c;
}

// The text goes in as an argument to "%s", never as the format, so a percent sign in a font name
// or version stays literal.
void add_box(t_object* patcher, const std::string& text) { newobject_sprintf((t_jpatcher*)patcher, "%s", text.c_str()); }

} // namespace

KEL_API void sysabout_getversion(char* buffer) {
    // The caller's buffer must hold at least 512 bytes; a longer text is cut to fit, with its
    // closing zero.
    if (buffer) snprintf(buffer, 512, "Version %s (%s) (64-bit linux)", KEL_VERSION_TEXT, KEL_REVISION_TEXT);
}

// Centres the window and returns left, top, width and height, not right and bottom. A 1440 by 900
// display at 0, 0 gives 474, 228, 492, 444. On a display smaller than the window the offsets fall
// before its edge: a width of 400 gives left -46.
KEL_API void sysabout_rect(double left, double top, double width, double height, double rect[4]) {
    rect[0] = left + width * 0.5 - kWidth / 2;
    rect[1] = top + height * 0.5 - kHeight / 2;
    rect[2] = kWidth;
    rect[3] = kHeight;
}

void sysabout_setdisplayhook(t_sysabout_display_fn fn) { g_display = fn; }

// Returns the full number of texts even when out is null or max is smaller; only the copying stops
// at max. The caller owns each copy and releases it with sysmem_freeptr. An entry is null when its
// allocation failed.
KEL_API long sysabout_boxtexts(long max, char** out) {
    char version[512];
    sysabout_getversion(version);
    const char* f = font_name();
    // Wraps a text in quotes so that spaces do not split it into several atoms, and puts a
    // backslash before inner quotes and backslashes: a"b becomes "a\"b".
    auto quote = [](const std::string& s) {
        std::string q = "\"";
        for (char c : s) {
            if (c == '"' || c == '\\') q += '\\';
            q += c;
        }
        return q + "\"";
    };
    std::string fn = quote(f);
    // The order matters to sysabout_makepatcher, which takes index 1 as the copy button and
    // connects it once index 2, the message box, has been added.
    std::string texts[] = {
        "@kelclass comment @patching_rect 17 0 220 12 @fixwidth 1 @textcolor .8 .8 .8 1. @fontsize 11 "
        "@bgcolor 1. 1. 1. 0. @fontname " + fn + " @text " + quote(version),
        "@kelclass captionkey @varname about_tb @patching_rect 240. 0. 227. 20. "
        "@text \"Copy support information to clipboard\" @selectioncolor 0.55 0.55 0.55 1. @bgcolor 0. 0. 0. 0. "
        "@bgcolor 0. 0. 0. 0. @textcolor 0.8 0.8 0.8 1. @color 0.96 0.82 .15 1. @fontname " + fn,
        "@kelclass message @varname about_mm @patching_rect 301. 239. 180. 32. "
        "@text \";kel copysupportinfotoclipboard\" @hidden 1",
        "@kelclass comment @patching_rect 24 364 464 60 @fontname " + fn + " @fontsize 11 @textcolor .8 .8 .8 1. "
        "@text " + quote(kCredits),
        "@kelclass svgcolor @patching_rect 0. 0. 492. 444. @filename aboutbox.svg @draggable 0 @freesize 1",
    };
    long n = (long)(sizeof texts / sizeof texts[0]);
    if (out)
        for (long i = 0; i < n && i < max; ++i) {
            out[i] = (char*)sysmem_newptr((long)texts[i].size() + 1);
            if (out[i]) std::memcpy(out[i], texts[i].c_str(), texts[i].size() + 1);
        }
    return n;
}

// Expects x->patcher to be null, since the new patcher simply replaces the pointer. On failure it
// returns null and leaves the field as it was.
KEL_API t_object* sysabout_makepatcher(t_object* about) {
    auto* x = (t_sysabout*)about;
    if (!x) return nullptr;
    // These values stand when display_area finds no display, so a rectangle can be worked out
    // without one.
    double area[4] = {0, 0, 1440, 900};
    display_area(area);
    double r[4];
    sysabout_rect(area[0], area[1], area[2], area[3], r);
    char text[512];
    snprintf(text, sizeof text, "@defrect %.6f %.6f %.6f %.6f @presentation 0 @noedit 1 @toolbarid \"\"", r[0], r[1], r[2],
             r[3]);
    long ac = 0;
    t_atom* av = nullptr;
    t_dictionary* d = dictionary_new();
    if (atom_setparse(&ac, &av, text) == 0) attr_args_dictionary(d, (short)ac, av);
    if (av) sysmem_freeptr(av);
    t_atom a;
    atom_setobj(&a, d);
    auto* p = (t_object*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a);
    // Released before the null check, so the dictionary is freed whether or not the patcher was
    // made.
    object_free(d);
    if (!p) return nullptr;
    auto* jp = (t_jpatcher*)p;
    // The window opens where the default rectangle says: centred on the display.
    t_rect placed{r[0], r[1], r[2], r[3]};
    jpatcher_set_rect(jp, &placed);
    jpatcher_set_locked(jp, 1);
    jpatcher_set_title(jp, gensym_tr("About Kel 8"));
    jp->noedit = 1;
    // The flags are only gathered by the first three messages; "exec" applies them and so has to
    // come last.
    for (const char* w : {"flags nozoom", "flags nominimize", "flags nogrow", "exec"})
        if (object_getmethod(p, gensym("window"))) object_method_parse(p, gensym("window"), w, nullptr);
    // Told when the window's patcher is freed; registered under a unique name for that.
    object_attach_byptr_register(x, p, gensym("nobox"));
    // The count returned below is not limited to the 8 asked for, so this array and that argument
    // must both grow before there are more than eight texts.
    char* boxes[8] = {};
    long n = sysabout_boxtexts(8, boxes);
    // A box whose class is missing (the copy button's, the picture's: not built, or a bundle absent)
    // is left out, and the button's hidden cord with it, so opening the window posts no error.
    auto made = [](const char* text) {
        // Takes the class name up to the next blank: "@kelclass comment @patching_rect ..." gives
        // "comment". A text without the key passes as made, a null one does not.
        const char* key = "@kelclass ";
        if (!text || std::strncmp(text, key, std::strlen(key)) != 0) return text != nullptr;
        const char* name = text + std::strlen(key);
        std::string cls(name, std::strcspn(name, " "));
        // A bundle's class (the copy button's) is loaded on first need, as a patcher would.
        t_symbol *box = gensym("box"), *c = gensym(cls.c_str());
        // The class is looked up again after loading, because a load that reports success need not
        // have registered this name.
        return class_findbyname(box, c) != nullptr || (kel_loader_loadclass(box, c) == 0 && class_findbyname(box, c));
    };
    // Worked out before the loop, which frees boxes[1] before the cord is made at index 2.
    const bool button = made(n > 1 ? boxes[1] : nullptr);
    for (long i = 0; i < n; ++i) {
        if (made(boxes[i])) add_box(p, boxes[i]);
        if (i == 2 && button && object_getmethod(p, gensym("script"))) {
            // A hidden cord from the button to the message box.
            t_atom s[6];
            // The atoms spell "hidden connect about_tb 0 about_mm 0": first outlet to first inlet,
            // with the boxes found by the @varname given in their texts.
            atom_setsym(s, gensym("hidden"));
            atom_setsym(s + 1, gensym("connect"));
            atom_setsym(s + 2, gensym("about_tb"));
            atom_setlong(s + 3, 0);
            atom_setsym(s + 4, gensym("about_mm"));
            atom_setlong(s + 5, 0);
            object_method_typed(p, gensym("script"), 6, s, nullptr);
        }
        sysmem_freeptr(boxes[i]);
    }
    // Made by Kel, not edited by the person: closing it asks nothing.
    jpatcher_set_dirty(jp, 0);
    x->patcher = p;
    return p;
}

// Returns the object even when its patcher could not be made, and does not set g_about;
// sysabout_show does that.
KEL_API t_object* sysabout_new(void) {
    sysabout_initclass();
    auto* x = (t_sysabout*)object_alloc(g_about_class);
    if (!x) return nullptr;
    x->patcher = nullptr;
    x->updater = nullptr;
    sysabout_makepatcher(&x->ob);
    return &x->ob;
}

KEL_API t_object* sysabout_show(void) {
    sysabout_initclass();
    if (!g_about) g_about = (t_sysabout*)sysabout_new();
    if (!g_about) return nullptr;
    // Covers both a window closed since the last call and a patcher that failed to build earlier,
    // so each call tries again.
    if (!g_about->patcher) sysabout_makepatcher(&g_about->ob);
    if (g_about->patcher) {
        if (object_getmethod(g_about->patcher, gensym("vis"))) object_method(g_about->patcher, gensym("vis"));
        // Its boxes fit their texts as the window first shows: still nothing the person changed.
        jpatcher_set_dirty((t_jpatcher*)g_about->patcher, 0);
        t_object* view = object_getmethod(g_about->patcher, gensym("getfirstview"))
                             ? (t_object*)object_method(g_about->patcher, gensym("getfirstview"))
                             : nullptr;
        // Naming the object as the view's owner is skipped when the patcher gives no view.
        if (view) object_attr_setobj(view, gensym("owner"), &g_about->ob);
    }
    return &g_about->ob;
}

// The Kel menu's "About Kel": the one About window, built anew when it was closed.
KEL_API void* kel_about(t_object*, t_symbol*, long, t_atom*) {
    sysabout_show();
    return nullptr;
}

// Null before the first sysabout_show and after the window is closed. The pointer still belongs to
// the About object, so the caller must not free it.
KEL_API t_object* sysabout_patcher(void) { return g_about ? g_about->patcher : nullptr; }
