// The colour pop-up: a small locked patcher of colour boxes shown in a pop-over holder
// below its owner (a colour well), editing the owner's colour, or the two colours and the
// geometry of its gradient. Its rectangle and box places come from colorpopup_calc.cpp,
// its palettes from colorpalettes.cpp. One pop-up exists at a time.
#include "ui/widgets/controls/kel_colorwidgets.h"

#include "data/dictionary.h"
#include "graphics/jgraphics.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_typedcalls.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_style.h"
#include "patcher/kel_boxservices.h"
#include "prefs/kel_colorpalettes.h"
#include "prefs/kel_colorpopup.h"
#include "prefs/kel_prefs.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/interaction/kel_popupmenu.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// Bits of the third creation argument: 1 adds the caption lines, 8 the gradient controls, so 9
// gives both. popup_new masks off other bits.
enum { OPT_LEGEND = 1, OPT_GRADIENT = 8 };
const char* const kDown = "  \xe2\x96\xbe";   // "  ▾"

// One pop-up. The owner is borrowed, and the two are attached to each other until popup_free or
// the owner's own end. The patcher and its view exist from popup_show until release_patcher, or
// until the holder closes by itself.
struct t_colorpopup {
    t_object ob;
    t_object* owner;
    t_jpatcher* patcher;
    t_object* view;        // the holder's patcher view
    t_object* ownerview;
    // Maps a role name such as "hue" to its box. The boxes belong to the patcher, so the map has
    // to be emptied before the patcher goes. popup_new allocates the map and popup_free deletes
    // it.
    std::map<std::string, t_object*>* boxes;
    // The first is edited while filltype is 0, the other two when the owner has a gradient.
    t_jrgba colour, color1, color2;
    char filltype;
    char part;             // 0 colour 1, 1 colour 2, 2 the gradient settings
    long options;
    long offset;
    char updating;         // the pop-up pushes a colour: its echoes are not heard
    // Set while an edit made in the gradient demo is written to the owner, so that the owner's
    // "colorchanged" does not load the demo again in the middle of the edit.
    char fillupdating;
    // Set when the chooser stores a colour in a user palette; popup_free then saves the palettes.
    char palettes_changed;
};

t_class* s_class = nullptr;
// The pop-up on screen. popup_show frees the one found here before showing another, and popup_free
// clears it.
t_colorpopup* s_current = nullptr;

bool legend(const t_colorpopup* x) { return x->options & OPT_LEGEND; }
bool gradient_ok(const t_colorpopup* x) { return x->options & OPT_GRADIENT; }

// Gives null for a role that was not made, such as the gradient boxes without that option. Callers
// rely on this and test the result instead of the options.
t_object* box(const t_colorpopup* x, const char* role) {
    auto it = x->boxes->find(role);
    return it == x->boxes->end() ? nullptr : it->second;
}

t_jrgba theme(const char* id) { return kelcolorwidgets::theme_colour(id); }

// On failure, or with fewer than four values, the colour passed in is left as it was, so callers
// keep their earlier value. The atoms handed back by the attribute call are freed here either way.
bool get_rgba(t_object* o, const char* name, t_jrgba* c) {
    long ac = 0;
    t_atom* av = nullptr;
    bool ok = o && object_attr_getvalueof(o, sym(name), &ac, &av) == 0 && ac >= 4;
    if (ok) *c = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    sysmem_freeptr(av);
    return ok;
}
void set_rgba(t_object* o, const char* name, const t_jrgba& c) {
    t_atom a[4];
    atom_setfloat(a, c.red);
    atom_setfloat(a + 1, c.green);
    atom_setfloat(a + 2, c.blue);
    atom_setfloat(a + 3, c.alpha);
    if (o) object_attr_setvalueof(o, sym(name), 4, a);
}
// Gives null when the attribute cannot be read, is empty or does not begin with a symbol.
t_symbol* get_sym(t_object* o, const char* name) {
    long ac = 0;
    t_atom* av = nullptr;
    t_symbol* s = nullptr;
    if (o && object_attr_getvalueof(o, sym(name), &ac, &av) == 0 && ac >= 1 && av[0].a_type == A_SYM) s = av[0].a_w.w_sym;
    sysmem_freeptr(av);
    return s;
}

void set_text(t_object* comment, const char* text) {
    if (!comment) return;
    t_atom a;
    atom_setsym(&a, sym(text));
    object_method_typed(comment, sym("set"), 1, &a, nullptr);
}

void set_hidden(t_object* b, bool hidden) {
    if (b) object_attr_setchar(b, sym("hidden"), hidden ? 1 : 0);
}

// Takes a fresh copy of the owner's fill state. A colour the owner does not have keeps its last
// value, which is opaque black from popup_new at first.
void read_owner(t_colorpopup* x) {
    x->filltype = x->owner ? (char)object_attr_getchar(x->owner, sym("filltype")) : 0;
    get_rgba(x->owner, "color", &x->colour);
    if (gradient_ok(x)) {
        get_rgba(x->owner, "color1", &x->color1);
        get_rgba(x->owner, "color2", &x->color2);
    }
}

// The gradient settings have no colour of their own, so part 2 falls back to the first gradient
// colour: filltype 1 with part 2 gives color1.
t_jrgba edited(const t_colorpopup* x) {
    if (!x->filltype) return x->colour;
    return x->part == 1 ? x->color2 : x->color1;
}

// Mode 0 is sent when the pop-up is shown or another gradient colour is selected, mode 1 when the
// picker box is clicked. The colour is passed by address and lives only for the call.
void send_picker(t_colorpopup* x, long mode) {
    t_jrgba c = edited(x);
    if (x->owner) object_method(x->owner, sym("picker"), (void*)(t_atom_long)mode, &c);
}

// Works in two directions. From the slider it reads the slider's value, ignores alpha and rewrites
// just the text; otherwise it turns alpha into a percentage and sets both slider and text. The
// owner is not touched here: the slider's value travels to the chooser over a patch cord.
void updateopacity(t_colorpopup* x, bool fromslider, double alpha) {
    long percent = 0;
    t_object* slider = box(x, "opacity");
    if (fromslider && slider) {
        long ac = 0;
        t_atom* av = nullptr;
        if ((t_kel_err)(intptr_t)object_method(slider, sym("getvalueof"), &ac, &av) == KEL_ERR_NONE && ac >= 1) percent = (long)atom_getlong(av);
        sysmem_freeptr(av);
    } else {
        percent = kelcolorpopup::opacity_percent(alpha);
        t_atom a;
        atom_setlong(&a, percent);
        if (slider) object_method_typed(slider, sym("set"), 1, &a, nullptr);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%ld%%", percent);
    set_text(box(x, "opacityvalue"), text);
}

// Recolours an SVG button by mapping its black and its white to the two given colours.
void remap_button(t_object* button, const t_jrgba& black_to, const t_jrgba& white_to) {
    if (!button) return;
    object_method_typed(button, sym("clear"), 0, nullptr, nullptr);
    t_atom a[16];
    const t_jrgba src[2] = {{0, 0, 0, 1}, {1, 1, 1, 1}}, dst[2] = {black_to, white_to};
    for (int i = 0; i < 2; ++i) {
        const double v[8] = {src[i].red, src[i].green, src[i].blue, src[i].alpha, dst[i].red, dst[i].green, dst[i].blue, dst[i].alpha};
        // Two groups of eight floats, each a source colour followed by its replacement. For white,
        // i is 1, so its source fills atoms 8 to 11 and its replacement 12 to 15.
        for (int k = 0; k < 8; ++k) atom_setfloat(a + 8 * i + k, v[k]);
    }
    object_method_typed(button, sym("remap_off"), 16, a, nullptr);
}

t_symbol* transform_of(t_colorpopup* x) {
    t_symbol* t = get_sym(box(x, "variations"), "transform");
    // The fallback means the result is not null, so callers read s_name without a test.
    return t ? t : sym("mix with black");
}

} // namespace

// Pushes the colour being edited into the boxes, without writing to the owner. It does nothing
// during another push, or while the gradient settings are selected, when the colour boxes are
// hidden.
KEL_API void colorpopup_showeditedcolor(t_colorpopup* x) {
    if (x->updating || x->part == 2) return;
    t_jrgba c = edited(x);
    t_atom info[11];
    kelcolorwidgets::make_info(info, c, c, transform_of(x));
    // Raised before the first message goes out: the boxes may answer with "colorchosen" or
    // "coloredited", and popup_notify would otherwise write those to the owner as if the user had
    // picked them.
    x->updating = 1;
    for (const char* role : {"hue", "saturation", "variations"})
        if (t_object* b = box(x, role)) object_method_typed(b, sym("colorinfo"), 11, info, nullptr);
    updateopacity(x, false, c.alpha);
    if (t_object* chooser = box(x, "chooser")) {
        // The chooser takes alpha as a percentage, so 0.5 is sent as 50.
        object_method_float(chooser, sym("float"), c.alpha * 100.0, nullptr);
        object_method_typed(chooser, sym("colorinfo"), 11, info, nullptr);
    }
    x->updating = 0;
}

// Writes a new colour to the owner and keeps the local copy in step. Which attribute is written
// depends on the fill: "color" for a flat one, "color1" or "color2" for the selected part of a
// gradient. With the settings part selected, just the label and the opacity readout change.
KEL_API void colorpopup_updatecolor(t_colorpopup* x, const t_jrgba* c) {
    char label[256];
    std::snprintf(label, sizeof label, "%s %s", transform_of(x)->s_name, kDown);
    set_text(box(x, "variationlabel"), label);
    if (!x->filltype) {
        // The owner may report the change with "colorchanged" while the attribute is being set;
        // the flag makes popup_notify skip that report rather than read everything back.
        x->updating = 1;
        set_rgba(x->owner, "color", *c);
        x->colour = *c;
        if (x->owner) object_method(x->owner, sym("updatecolor"), (void*)c);
        x->updating = 0;
    } else if (x->part == 0 || x->part == 1) {
        (x->part == 0 ? x->color1 : x->color2) = *c;
        // The part being edited is the selected one, so its frame gets the active colour.
        remap_button(box(x, x->part == 0 ? "color1" : "color2"), *c, theme("toolbar_active_unique"));
        x->updating = 1;
        set_rgba(x->owner, x->part == 0 ? "color1" : "color2", *c);
        if (x->owner) object_method(x->owner, sym("updatecolor"), (void*)c);
        x->updating = 0;
    }
    updateopacity(x, false, c->alpha);
}

// Swaps the colour boxes out while the gradient settings are shown, and back in for the other
// parts. The boxes are then refilled, because pushes were skipped while the settings were
// selected.
KEL_API void colorpopup_updatepalette(t_colorpopup* x) {
    bool hide = gradient_ok(x) && x->filltype && x->part == 2;
    for (const char* role : {"hue", "saturation", "variationlabel", "variationarea", "variations", "hexlabel", "hexarea", "opacity",
                             "opacityvalue", "opacitylabel", "chooser", "palettelabel", "nextlabel", "prevlabel"})
        set_hidden(box(x, role), hide);
    colorpopup_showeditedcolor(x);
}

// Without the gradient option there is no toolbar and nothing happens. For a flat fill the three
// part buttons are hidden and the work ends there.
KEL_API void colorpopup_updatetoolbar(t_colorpopup* x) {
    if (!gradient_ok(x)) return;
    char label[128];
    std::snprintf(label, sizeof label, "%s %s", str_tr(x->filltype ? "Gradient" : "Color Fill"), kDown);
    set_text(box(x, "fillmodelabel"), label);
    const char* const buttons[3] = {"color1", "color2", "settings"};
    for (const char* b : buttons) set_hidden(box(x, b), !x->filltype);
    if (!x->filltype) return;
    t_jrgba on = theme("toolbar_active_unique"), off = theme("toolbar_enabled_off"), bg = theme("formatpalette_background");
    // On the two colour buttons black takes the gradient colour and white shows whether the part
    // is selected. The settings button has no colour to show, so there black carries the selection
    // and white blends into the background.
    remap_button(box(x, "color1"), x->color1, x->part == 0 ? on : off);
    remap_button(box(x, "color2"), x->color2, x->part == 1 ? on : off);
    remap_button(box(x, "settings"), x->part == 2 ? on : off, bg);
    for (const char* b : buttons)
        if (t_object* o = box(x, b)) jbox_redraw((t_jbox*)o);
}

namespace {
// Reads the angle and proportion from the demo box, not from the owner, so the demo must hold the
// new fill first. A proportion of 0.25 is written as "Blend Point: 25.0%".
void write_settings_labels(t_colorpopup* x) {
    t_object* demo = box(x, "filldemo");
    if (!demo) return;
    char text[128];
    std::snprintf(text, sizeof text, "Angle: %.1f%s", object_attr_getfloat(demo, sym("angle")), "\xc2\xb0");
    set_text(box(x, "anglelabel"), text);
    snprintf_tr(text, sizeof text, "Blend Point: %.1f%%", object_attr_getfloat(demo, sym("proportion")) * 100.0);
    set_text(box(x, "blendlabel"), text);
}
} // namespace

// Shows the gradient demo and its labels for part 2 of a gradient and hides them otherwise. When
// shown, the demo is loaded from the owner's current fill.
KEL_API void colorpopup_updatesettings(t_colorpopup* x) {
    if (!gradient_ok(x)) return;
    bool show = x->part == 2 && x->filltype;
    for (const char* role : {"filldemo", "anglelabel", "blendlabel"}) set_hidden(box(x, role), !show);
    if (!show || !x->owner) return;
    t_fillspec f{};
    object_method(x->owner, sym("get"), &f);
    // The fill travels to the demo as a dictionary, which is made and freed here. The labels come
    // last because they read the demo's new values.
    t_dictionary* d = dictionary_new();
    fillspec_setdictionary(&f, d);
    if (t_object* demo = box(x, "filldemo")) object_attr_setobj(demo, sym("bgcolor"), (t_object*)d);
    object_free(d);
    write_settings_labels(x);
}

namespace {

void show_palette(t_colorpopup* x) {
    long i = colorpopup_currentpalette();
    t_symbol* name = colorpopup_palettename(i);
    char label[512];
    // No space in the format: the arrow string brings its own two.
    std::snprintf(label, sizeof label, "%s%s", name ? name->s_name : "", kDown);
    set_text(box(x, "palettelabel"), label);
    t_dictionary* p = colorpopup_palette(i);
    // Without a palette the label has already changed, but the chooser keeps the colours it had.
    // The dictionary is not freed here.
    if (!p) return;
    t_atom a;
    atom_setobj(&a, p);
    if (t_object* chooser = box(x, "chooser")) object_method_typed(chooser, sym("palette"), 1, &a, nullptr);
}

t_object* make(t_colorpopup* x, const char* role, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Creates a box from attribute text, files it under its role and wires it up by class. The text is
// cut at 2047 bytes, so long captions count against that limit. Gives null, with no map entry,
// when the box cannot be made.
t_object* make(t_colorpopup* x, const char* role, const char* fmt, ...) {
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // The finished text goes in as an argument, not as the format, so a percent sign in a caption
    // stays a plain character.
    t_object* b = newobject_sprintf(x->patcher, "%s", text);
    if (!b) return nullptr;
    (*x->boxes)[role] = b;
    t_symbol* cls = object_classname(b);
    if (cls == sym("comment")) {
        jcolor_linkcolor(b, sym("toolbar_enabled_off"), sym("textcolor"));
        // A label lets its click through to the click area under it.
        object_attr_setchar(b, sym("ignoreclick"), 1);
    } else if (cls == sym("clickscreen")) {
        // A click area calls the pop-up directly through "clickscreen_mousedown" and
        // "clickscreen_mouseup", so it needs no attachment.
        object_attr_setobj(b, sym("listener"), (t_object*)x);
    } else {
        // The remaining boxes report through notifications, which arrive in popup_notify with the
        // box as sender.
        object_attach_byptr_register(x, b, sym("box"));
    }
    return b;
}

const kelcolorpopup::BoxPlace* place(const std::vector<kelcolorpopup::BoxPlace>& v, const char* role) {
    for (const auto& p : v)
        if (!std::strcmp(p.role, role)) return &p;
    return nullptr;
}


// Fills the new patcher. The layout is computed for the same options that decide which boxes are
// made here, so a role used below finds its place in it. Boxes that could not be made are passed
// over later, since lookups give null.
void make_boxes(t_colorpopup* x) {
    t_symbol* stylemap = get_sym(x->owner, "stylemapname");
    // The attribute line needs the legend option and an owner with a non-empty style name, which
    // also makes it sure that stylemap is not null further down.
    bool attrline = legend(x) && stylemap && *stylemap->s_name;
    auto places = kelcolorpopup::layout(legend(x), gradient_ok(x), attrline);
    const std::string font = kelcolorwidgets::quoted_word(systemfontname());
    char rect[128];
    // Returns one shared buffer that the next call overwrites, so a single make call can use it
    // just once. A role without a place gets a 1 by 1 rectangle at the origin.
    auto R = [&](const char* role) {
        const auto* p = place(places, role);
        t_rect r = p ? p->rect : t_rect{0, 0, 1, 1};
        std::snprintf(rect, sizeof rect, "%g %g %g %g", r.x, r.y, r.width, r.height);
        return rect;
    };
    // The text is quoted so that a label with spaces is parsed as one value.
    auto comment = [&](const char* role, const char* text, const char* more) {
        return make(x, role, "@kelclass comment @patching_rect %s @fontname %s @text %s %s", R(role), font.c_str(),
                    kelcolorwidgets::quoted_word(text).c_str(), more);
    };
    auto screen = [&](const char* role) { return make(x, role, "@kelclass clickscreen @patching_rect %s", R(role)); };
    char text[512];
    make(x, "hue", "@kelclass sw2 @patching_rect %s @brightness %.2f", R("hue"), 0.9);
    make(x, "saturation", "@kelclass sw3 @patching_rect %s @linewidth 1", R("saturation"));
    std::snprintf(text, sizeof text, "mix with black %s", kDown);
    screen("variationarea");
    comment("variationlabel", text, "@fontsize 12");
    make(x, "variations", "@kelclass sw4 @patching_rect %s @count 5 @max 0.6 @min 0.0", R("variations"));
    // At 12 points the system font cuts "opacity" short and breaks "100%" over two lines.
    comment("opacitylabel", "opacity", "@fontsize 10");
    // Without the stray "@ " an empty attribute name would follow the background colour.
    make(x, "opacity", "@kelclass slider @patching_rect %s @thickness 25 @size 101 @knobshape 3 @bgcolor 0 0 0 0 @knobcolor 0.6 0.6 0.6 1.",
         R("opacity"));
    // A first text only; popup_show replaces it with the real percentage before the pop-up becomes
    // visible.
    comment("opacityvalue", "1", "@fontsize 10");
    std::snprintf(text, sizeof text, "#%s", kDown);
    screen("hexarea");
    comment("hexlabel", text, "@fontsize 12");
    // Each click area is made before its label: the label, made later, lets the click through.
    make(x, "chooser", "@kelclass sw5 @patching_rect %s @rows 3 @columns 10", R("chooser"));
    screen("nextarea");
    comment("nextlabel", "\xe2\x96\xbc", "@fontsize 12");
    screen("prevarea");
    comment("prevlabel", "\xe2\x96\xb2", "@fontsize 12.5");
    screen("palettearea");
    comment("palettelabel", "menu", "@fontsize 12");
    if (t_object* picker = make(x, "picker", "@kelclass svgcolor @patching_rect %s @filename rainbow.svg @draggable 0 @togglemode 1",
                                R("picker"))) {
        t_atom a[8];
        const double v[8] = {0, 0, 0, 1, 0.5, 0.5, 0.5, 1};
        for (int k = 0; k < 8; ++k) atom_setfloat(a + k, v[k]);
        object_method_typed(picker, sym("on"), 8, a, nullptr);
    }
    if (legend(x)) {
        t_symbol* caption = get_sym(x->owner, "captiontext");
        comment("caption", caption ? caption->s_name : "", "@fontface 1 @fontsize 11 @textjustification 1");
        if (attrline) {
            t_symbol* attr = get_sym(x->owner, "colorattrname");
            const char* a = attr ? attr->s_name : "";
            // Symbols are unique per string, so comparing pointers compares names. An attribute
            // "bgcolor" styled by "color" reads "bgcolor (color)"; when both are the same the name
            // is written once.
            if (attr != stylemap) std::snprintf(text, sizeof text, "%s (%s)", a, stylemap->s_name);
            else std::snprintf(text, sizeof text, "%s", a);
            comment("attribute", text, "@fontface 1 @fontsize 11 @textjustification 1");
        }
    }
    if (gradient_ok(x)) {
        screen("fillmodearea");
        comment("fillmodelabel", "", "@fontface 1 @fontsize 11");
        make(x, "color1", "@kelclass svgcolor @patching_rect %s @filename cp_rect_fill_frame.svg @draggable 0", R("color1"));
        make(x, "color2", "@kelclass svgcolor @patching_rect %s @filename cp_rect_fill_frame.svg @draggable 0", R("color2"));
        if (t_object* s = make(x, "settings", "@kelclass svgcolor @patching_rect %s @filename pencil.svg @draggable 0", R("settings")))
            remap_button(s, theme("toolbar_enabled_off"), theme("formatpalette_background"));
        // The demo and its two labels start hidden; colorpopup_updatesettings reveals them when
        // the settings part is selected.
        make(x, "filldemo", "@kelclass filldemo @patching_rect %s @hidden 1 @editmode 1", R("filldemo"));
        comment("anglelabel", "", "@fontsize 11 @hidden 1");
        comment("blendlabel", "", "@fontsize 11 @hidden 1");
    }
    // Leaves a cord out when either box is missing.
    auto cord = [&](const char* from, long outlet, const char* to) {
        t_object *a = box(x, from), *b = box(x, to);
        if (a && b) jpatcher_connectobj(x->patcher, (t_jbox*)a, outlet, (t_jbox*)b, 0, 0, 0, 1);
    };
    // The cords let the boxes update one another without the pop-up: a chosen colour spreads from
    // the chooser, a new hue runs through saturation and variations back to the chooser, and
    // opacity goes to the chooser as well. The chooser's notification is then what brings the
    // result to the owner.
    for (const char* to : {"hue", "saturation", "variations"}) cord("chooser", 0, to);
    cord("chooser", 1, "opacity");
    cord("hue", 0, "saturation");
    cord("saturation", 0, "variations");
    cord("variations", 1, "chooser");
    cord("opacity", 0, "chooser");
}

// The fields are cleared before anything is freed, so a notification sent during the frees finds
// no view or patcher to act on. The boxes are detached while they still exist, then the view goes
// before the patcher it shows.
void release_patcher(t_colorpopup* x) {
    t_jpatcher* p = x->patcher;
    x->patcher = nullptr;
    t_object* view = x->view;
    if (view) object_detach_byptr(x, view);
    x->view = nullptr;
    for (auto& [role, b] : *x->boxes) object_detach_byptr(x, b);
    x->boxes->clear();
    if (view) object_free(view);
    if (p) object_free(p);
}

// Takes the owner object, then an optional offset and optional option bits. Without an owner no
// pop-up is made. Nothing is built on screen until "show".
void* popup_new(t_symbol*, long ac, t_atom* av) {
    if (!s_class || ac < 1 || av[0].a_type != A_OBJ || !av[0].a_w.w_obj) return nullptr;
    auto* x = (t_colorpopup*)object_alloc(s_class);
    if (!x) return nullptr;
    x->owner = av[0].a_w.w_obj;
    x->offset = ac > 1 ? (long)atom_getlong(av + 1) : 0;
    x->options = ac > 2 ? (long)atom_getlong(av + 2) & (OPT_LEGEND | OPT_GRADIENT) : 0;
    x->patcher = nullptr;
    x->view = x->ownerview = nullptr;
    x->boxes = new std::map<std::string, t_object*>();
    x->colour = x->color1 = x->color2 = {0, 0, 0, 1};
    x->part = 0;
    x->updating = x->fillupdating = x->palettes_changed = 0;
    colorpopup_initpalettes();
    if (!colorpopup_currentpalettename()) colorpopup_setcurrentpalette(colorpopup_currentpalette());
    // Comes after the defaults, because colours that cannot be read from the owner are left at
    // opaque black. This is also where filltype gets its first value.
    read_owner(x);
    // Attached both ways: the pop-up hears the owner change or go away, and the owner hears
    // "popuphiding".
    object_attach_byptr_register(x, x->owner, sym("nobox"));
    object_attach_byptr_register(x->owner, x, sym("nobox"));
    return x;
}

void popup_free(t_colorpopup* x) {
    if (x->palettes_changed) colorpopup_saveuserpalettes();
    // The owner and whoever watches the pop-up for it (a colour cell's proxy) hear this.
    object_notify(x, sym("popuphiding"), nullptr);
    if (x->owner) {
        object_detach_byptr(x, x->owner);
        object_detach_byptr(x->owner, x);
    }
    // Still needs the map to detach the boxes, so the map is deleted afterwards.
    release_patcher(x);
    x->ownerview = nullptr;
    delete x->boxes;
    x->boxes = nullptr;
    if (s_current == x) s_current = nullptr;
}

// The owner's top-left corner picks the display the pop-up has to fit on. The huge default area
// stands if the lookup writes nothing.
t_rect rect_for(t_colorpopup* x, const t_rect& owner) {
    t_rect area{0, 0, 1e6, 1e6};
    jmonitor_getdisplayrect_forpoint(1, &area, owner.x, owner.y);
    return kelcolorpopup::popup_rect(owner, x->offset, legend(x), gradient_ok(x), area);
}

// Builds the patcher, its holder view and the boxes, then makes them visible. A pop-up that
// already has a patcher is left alone, so a second "show" does nothing.
void* popup_show(t_colorpopup* x, t_object*, t_object* ownerview, t_rect* ownerrect) {
    if (!ownerrect || x->patcher) return nullptr;
    // Freeing the other pop-up runs popup_free, which tells its owner and clears s_current.
    if (s_current && s_current != x) object_free(s_current);
    x->ownerview = ownerview;
    t_rect r = rect_for(x, *ownerrect);
    t_jrgba bg = theme("formatpalette_background");
    const char* title = str_tr("Palette");
    char text[1024];
    // A title with a space is quoted to stay one value. The temporary string behind c_str() lives
    // until the end of this whole statement, so it is still valid while the text is formatted.
    std::snprintf(text, sizeof text,
                  "@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @toolbarvisible 0 @noedit 1", r.x,
                  r.y, r.width, r.height, std::strchr(title, ' ') ? kelcolorwidgets::quoted_word(title).c_str() : title, bg.red, bg.green, bg.blue, bg.alpha);
    long ac = 0;
    t_atom* av = nullptr;
    t_dictionary* d = dictionary_new();
    if (atom_setparse(&ac, &av, text) == KEL_ERR_NONE) attr_args_dictionary(d, (short)ac, av);
    if (av) sysmem_freeptr(av);
    // The pair is used again for the holder's attributes. Cleared here, a second parse that fails
    // without writing to it cannot lead to the first buffer being freed twice.
    av = nullptr;
    ac = 0;
    t_atom a;
    atom_setobj(&a, d);
    x->patcher = (t_jpatcher*)object_new_typed(sym("nobox"), sym("jpatcher"), 1, &a);
    object_free(d);
    if (!x->patcher) return nullptr;
    object_attr_setchar(x->patcher, sym("locked"), 1);
    object_attr_setchar(x->patcher, sym("enablehscroll"), 0);
    object_attr_setchar(x->patcher, sym("enablevscroll"), 0);

    t_dictionary* h = dictionary_new();
    if (atom_setparse(&ac, &av,
                      "@autodismiss 0 @followownerview 1 @borderthickness 0. @bordercolor 0.85 0.85 0.85 0.0 @animationtime 0 "
                      "@animationgrowpos 1 @bordercornersize 0. @candragbackground 0 ") == KEL_ERR_NONE)
        attr_args_dictionary(h, (short)ac, av);
    if (av) sysmem_freeptr(av);
    // The holder only names the owner view.
    if (ownerview) dictionary_appendobject_flags(h, sym("ownerview"), ownerview, OBJ_FLAG_REF);
    // The view is created from three things: the patcher to show, the kind of holder and the
    // holder's attributes.
    t_atom three[3];
    atom_setobj(three, x->patcher);
    atom_setsym(three + 1, sym("jpopupholder"));
    atom_setobj(three + 2, h);
    x->view = (t_object*)object_new_typed(sym("nobox"), sym("patcherview"), 3, three);
    object_free(h);
    if (x->view) object_attr_setobj(x->view, sym("owner"), (t_object*)x);

    // The boxes come first, since the calls after this find them by role. Everything is filled in
    // while the view is still hidden.
    make_boxes(x);
    show_palette(x);
    colorpopup_updatepalette(x);
    colorpopup_updatetoolbar(x);
    colorpopup_updatesettings(x);
    if (x->view) {
        // Attached before the view is shown, so that popup_notify hears when its "visible"
        // attribute later drops to 0.
        object_attach_byptr_register(x, x->view, sym("nobox"));
        patcherview_set_visible(x->view, 1);
    }
    send_picker(x, 0);
    s_current = x;
    return nullptr;
}

// Called with the owner's new rectangle to bring the pop-up along. The place is worked out as in
// popup_show, then given to the patcher and to the holder's window.
void* popup_updateviewrect(t_colorpopup* x, t_rect* ownerrect) {
    if (!ownerrect || !x->patcher || !x->view) return nullptr;
    t_rect r = rect_for(x, *ownerrect);
    jpatcher_set_defrect(x->patcher, &r);
    t_object* holder = nullptr;
    object_method(x->view, sym("getholder"), &holder);
    if (!holder) return nullptr;
    // The follower is made again at the new place, so it keeps the pop-up there.
    object_method(holder, sym("willsetwindowrect"));
    object_method(holder, sym("setrect"), &r);
    object_method(holder, sym("didsetwindowrect"));
    return nullptr;
}

void* popup_clickinscreen(t_colorpopup* x) {
    // Closes the pop-up; the object is gone when this returns, so the caller must not use it
    // again.
    object_free(x);
    return nullptr;
}

// For colours that come from outside the boxes, by picker or paste. The order matters: the first
// call stores the colour that the second one reads back through edited.
void apply_and_show(t_colorpopup* x, const t_jrgba& c) {
    colorpopup_updatecolor(x, &c);
    colorpopup_showeditedcolor(x);
}

// Brackets a drag or a slider move, so the owner can treat the changes between the two messages as
// one.
void colornotify(t_colorpopup* x, bool begin) {
    t_atom a;
    atom_setsym(&a, sym(begin ? "colorwell_begintransaction" : "colorwell_endtransaction"));
    if (x->owner) object_method_typed(x->owner, sym("colornotify"), 1, &a, nullptr);
}

// Refreshes hue and saturation alone. It serves colours coming from the variations box, which
// needs no echo and reaches the chooser over its cord.
void show_colour(t_colorpopup* x, const t_jrgba& c) {
    t_atom info[11];
    kelcolorwidgets::make_info(info, c, c, transform_of(x));
    x->updating = 1;
    for (const char* role : {"hue", "saturation"})
        if (t_object* b = box(x, role)) object_method_typed(b, sym("colorinfo"), 11, info, nullptr);
    x->updating = 0;
}

// The part is set first because the three updates read it to decide what to highlight, show and
// load.
void choose_part(t_colorpopup* x, char part) {
    x->part = part;
    colorpopup_updatetoolbar(x);
    colorpopup_updatepalette(x);
    colorpopup_updatesettings(x);
}

// Receives everything the owner, the view and the boxes report. The "free", owner and view cases
// are handled before the boxes are told apart by role. Some branches free the pop-up itself, so
// they must return without touching it again.
void* popup_notify(t_colorpopup* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    static t_symbol *const attr_modified = sym("attr_modified"), *const visible = sym("visible"), *const mouseup = sym("mouseup");
    if (msg == sym("free")) {
        if (sender == x->owner) {
            // Cleared first, so that popup_free does not send detach calls to an owner that is
            // already going.
            x->owner = nullptr;
            object_free(x);
        }
        return nullptr;
    }
    if (msg == attr_modified && sender == x->view && x->view) {
        t_symbol* name = (t_symbol*)object_method((t_object*)data, sym("getname"));
        if (name == visible && !object_attr_getlong(x->view, visible)) {
            // The holder frees its own patcher view: forget it before going.
            object_detach_byptr(x, x->view);
            x->view = nullptr;
            // With view and patcher both null, the release_patcher call inside popup_free has
            // nothing left to free.
            x->patcher = nullptr;
            for (auto& [role, b] : *x->boxes) object_detach_byptr(x, b);
            x->boxes->clear();
            object_free(x);
        }
        return nullptr;
    }
    if (msg == attr_modified && sender == x->owner) {
        t_symbol* name = (t_symbol*)object_method((t_object*)data, sym("getname"));
        // "pickercolor" is a colour coming back from the picker and is applied like an edit. A
        // change of "color" just refreshes the opacity readout.
        if (name == sym("pickercolor")) {
            t_jrgba c;
            if (get_rgba(x->owner, "pickercolor", &c)) apply_and_show(x, c);
        } else if (name == sym("color")) {
            updateopacity(x, false, edited(x).alpha);
        }
        return nullptr;
    }
    if (msg == sym("colorchanged") && sender == x->owner) {
        // Skips reports caused by the pop-up's own writes. Other changes, made elsewhere, are read
        // in again and shown.
        if (x->updating || x->fillupdating) return nullptr;
        read_owner(x);
        colorpopup_updatetoolbar(x);
        colorpopup_updatesettings(x);
        colorpopup_showeditedcolor(x);
        return nullptr;
    }
    // Tested before the sender, so a drag in any attached box opens and closes a transaction on
    // the owner.
    if (msg == sym("drag_start") || msg == sym("drag_end")) {
        colornotify(x, msg == sym("drag_start"));
        return nullptr;
    }
    t_object* from = (t_object*)sender;
    if (msg == mouseup) {
        // The picker box asks for the picker with mode 1. Selecting a gradient colour sends mode 0
        // afterwards, by which time edited already gives the newly selected colour.
        if (from == box(x, "picker")) send_picker(x, 1);
        else if (from == box(x, "color1") || from == box(x, "color2")) {
            choose_part(x, from == box(x, "color1") ? 0 : 1);
            send_picker(x, 0);
        } else if (from == box(x, "settings")) choose_part(x, 2);
        return nullptr;
    }
    if (msg == sym("fill_dictionary_changed") && from == box(x, "filldemo")) {
        x->fillupdating = 1;
        auto* d = (t_object*)object_attr_getobj(from, sym("bgcolor"));
        if (d && object_isdictionary(d) && x->owner) {
            // The demo's dictionary is turned back into a fill and handed to the owner. The
            // "updatecolor" that follows carries the first gradient colour, as edited gives for
            // part 2.
            t_fillspec f{};
            fillspec_fromdictionary((t_dictionary*)d, &f);
            object_method(x->owner, sym("set"), &f, (void*)1);
            t_jrgba c = edited(x);
            object_method(x->owner, sym("updatecolor"), &c);
        }
        write_settings_labels(x);
        x->fillupdating = 0;
        return nullptr;
    }
    if (from == box(x, "opacity")) {
        if (msg == sym("slider_mousedown") || msg == sym("slider_mouseup")) colornotify(x, msg == sym("slider_mousedown"));
        else if (msg == sym("modified")) updateopacity(x, true, 0);
        return nullptr;
    }
    if (from == box(x, "chooser")) {
        // Without the updating test, colours pushed into the chooser by colorpopup_showeditedcolor
        // would be written to the owner again.
        if ((msg == sym("colorchosen") || msg == sym("coloredited")) && !x->updating && data) {
            t_jrgba c;
            if (kelcolorwidgets::info_colour(11, (t_atom*)data, &c)) colorpopup_updatecolor(x, &c);
        } else if (msg == sym("colorstored")) {
            // Here data is a whole number carried in the pointer, not an address. The palettes are
            // marked for saving just when the store reports success, and the chooser is reloaded
            // either way.
            if (colorpopup_storecolorinuserpalette(from, (long)(t_atom_long)data)) x->palettes_changed = 1;
            show_palette(x);
        }
        return nullptr;
    }
    if (from == box(x, "variations") && msg == sym("coloredited") && data && !x->updating) {
        // The chooser hands the variation to the owner; the hue and the field follow it here.
        t_jrgba c;
        if (kelcolorwidgets::info_colour(11, (t_atom*)data, &c)) show_colour(x, c);
    }
    return nullptr;
}

// Turns the click area's place in the view into screen coordinates, which the pop-up menus need to
// open below it.
t_rect menu_rect(t_colorpopup* x, t_object* area, t_object* view) {
    t_rect r{};
    jbox_get_rect_for_view((t_jbox*)area, view, &r);
    long sx = 0, sy = 0;
    patcherview_canvas_to_screen(view, r.x, r.y, &sx, &sy);
    (void)x;
    return {(double)sx, (double)sy, r.width, r.height};
}

void copy_text(const char* text) {
    t_object* clip = (t_object*)object_new(sym("nobox"), sym("clipboard"));
    if (!clip) return;
    object_method(clip, sym("setdata"), (void*)(t_atom_long)std::strlen(text), (void*)1, (void*)text);
    object_free(clip);
}

// The handle starts empty and is filled by the clipboard. The string is built from the handle's
// size, not up to a zero byte, and is empty when there is no clipboard or no data.
std::string paste_text() {
    t_object* clip = (t_object*)object_new(sym("nobox"), sym("clipboard"));
    if (!clip) return {};
    t_handle h = sysmem_newhandle(0);
    object_method(clip, sym("getdata"), h, (void*)1);
    std::string s(*h ? *h : "", (size_t)sysmem_handlesize(h));
    sysmem_freehandle(h);
    object_free(clip);
    return s;
}

} // namespace

namespace kelcolorwidgets {
t_object* current_popup() { return (t_object*)s_current; }
// The class is compared before the cast, so another kind of object gives null instead of being
// read as a pop-up.
t_jpatcher* popup_patcher(t_object* p) { return p && object_class(p) == s_class ? ((t_colorpopup*)p)->patcher : nullptr; }
t_object* popup_box(t_object* p, const char* role) { return p && object_class(p) == s_class ? box((t_colorpopup*)p, role) : nullptr; }
} // namespace kelcolorwidgets

// Opens the menu below the given screen rectangle and carries out the choice: copy as hex, copy as
// four floats, or paste a colour.
KEL_API void colorpopup_hexmenu(t_colorpopup* x, t_rect at) {
    t_jpopupmenu* m = jpopupmenu_create();
    jpopupmenu_setstandardstyle(m, 1, 0, 0);
    char item[256];
    // Copied before the menu opens, so the value put on the clipboard is the one shown in the menu
    // item.
    t_jrgba c = edited(x);
    snprintf_tr(item, sizeof item, "Copy Hex Value (%s)", jgraphics_jrgba_tohexstring(&c, 0));
    jpopupmenu_additem(m, 1, item, nullptr, 0, 0, nullptr);
    char floats[128];
    std::snprintf(floats, sizeof floats, "%.3f %.3f %.3f %.3f", c.red, c.green, c.blue, c.alpha);
    snprintf_tr(item, sizeof item, "Copy Float Values (%s)", floats);
    jpopupmenu_additem(m, 2, item, nullptr, 0, 0, nullptr);
    jpopupmenu_addseparator(m);
    long types = jclipboard_datatypes();
    // Paste is enabled when bit 1 is set and bit 4 is not: types 1 enables it, 5 and 0 grey it
    // out.
    jpopupmenu_additem(m, 3, str_tr("Paste"), nullptr, 0, !((types & 1) && !(types & 4)), nullptr);
    int chosen = jpopupmenu_popup_belowrect(m, at, 0);
    jpopupmenu_destroy(m);
    if (chosen == 1) copy_text(jgraphics_jrgba_tohexstring(&c, 0));
    else if (chosen == 2) copy_text(floats);
    else if (chosen == 3) {
        t_jrgba pasted;
        // Text that cannot be read as a colour changes nothing.
        if (kelcolorpopup::parse_paste(paste_text().c_str(), &pasted)) apply_and_show(x, pasted);
    }
}

namespace {

// Lists the transforms the variations box offers and ticks the current one. The choice changes the
// box and its label; no colour is written to the owner here. The name array is freed at the end,
// after the chosen name has been used.
void variation_menu(t_colorpopup* x, t_rect at) {
    t_object* v = box(x, "variations");
    long n = 0;
    t_symbol** names = nullptr;
    if (v) object_method(v, sym("gettransforms"), &n, &names);
    t_symbol* current = transform_of(x);
    t_jpopupmenu* m = jpopupmenu_create();
    jpopupmenu_setstandardstyle(m, 1, 0, 0);
    // Item numbers start at 1, so the range test below can tell a choice from a menu closed
    // without one.
    for (long i = 0; i < n; ++i) jpopupmenu_additem(m, (int)i + 1, names[i]->s_name, nullptr, names[i] == current, 0, nullptr);
    int chosen = jpopupmenu_popup_belowrect(m, at, 0);
    jpopupmenu_destroy(m);
    if (chosen >= 1 && chosen <= n) {
        object_attr_setsym(v, sym("transform"), names[chosen - 1]);
        char label[256];
        std::snprintf(label, sizeof label, "%s %s", names[chosen - 1]->s_name, kDown);
        set_text(box(x, "variationlabel"), label);
    }
    sysmem_freeptr(names);
}

void fillmode_menu(t_colorpopup* x, t_rect at) {
    t_jpopupmenu* m = jpopupmenu_create();
    jpopupmenu_setstandardstyle(m, 1, 0, 0);
    jpopupmenu_additem(m, 1, str_tr("Color Fill"), nullptr, !x->filltype, 0, nullptr);
    jpopupmenu_additem(m, 2, str_tr("Gradient"), nullptr, x->filltype != 0, 0, nullptr);
    int chosen = jpopupmenu_popup_belowrect(m, at, 0);
    jpopupmenu_destroy(m);
    if (chosen < 1) return;
    // Item 1 is the flat fill and item 2 the gradient, so they become filltype 0 and 1.
    x->filltype = (char)(chosen - 1);
    if (x->owner) object_attr_setchar(x->owner, sym("filltype"), x->filltype);
    colorpopup_updatetoolbar(x);
    colorpopup_updatepalette(x);
    colorpopup_updatesettings(x);
    // Changing the fill type also changes which colour is being edited, so the owner is told the
    // one that now applies.
    t_jrgba c = edited(x);
    if (x->owner) object_method(x->owner, sym("updatecolor"), &c);
}

// Palettes take items 1 to n, import n + 1 and export n + 2: with five palettes, import is 6 and
// export 7. Export appears when the current palette is not read-only.
void palette_menu(t_colorpopup* x, t_rect at) {
    long n = 0;
    t_symbol** names = nullptr;
    colorpopup_getpalettenames(&n, &names);
    t_jpopupmenu* m = jpopupmenu_create();
    jpopupmenu_setstandardstyle(m, 1, 0, 0);
    long current = colorpopup_currentpalette();
    for (long i = 0; i < n; ++i) jpopupmenu_additem(m, (int)i + 1, names[i]->s_name, nullptr, i == current, 0, nullptr);
    jpopupmenu_addseparator(m);
    jpopupmenu_additem(m, (int)n + 1, str_tr("Import..."), nullptr, 0, 0, nullptr);
    bool writable = !colorpopup_currentpaletteisreadonly();
    if (writable) {
        char item[512];
        t_symbol* name = colorpopup_currentpalettename();
        snprintf_tr(item, sizeof item, "Export %s...", name ? name->s_name : "");
        jpopupmenu_additem(m, (int)n + 2, item, nullptr, 0, 0, nullptr);
    }
    // The names can go before the menu opens, since the code after it works from the item number.
    if (names) sysmem_freeptr(names);
    int chosen = jpopupmenu_popup_belowrect(m, at, 0);
    jpopupmenu_destroy(m);
    if (chosen >= 1 && chosen <= n) {
        colorpopup_setcurrentpalette(chosen - 1);
        show_palette(x);
    } else if (chosen == n + 1) {
        colorpopup_importpalette();
    } else if (writable && chosen == n + 2) {
        colorpopup_exportpalette();
    }
}

// Menus open on the press; the palette arrows wait for the release in popup_mouseup. An area with
// no menu falls through without effect.
void* popup_mousedown(t_colorpopup* x, t_object* area, t_object* view, t_pt, long) {
    if (!area || !view) return nullptr;
    t_rect at = menu_rect(x, area, view);
    if (area == box(x, "variationarea")) variation_menu(x, at);
    else if (area == box(x, "fillmodearea")) fillmode_menu(x, at);
    else if (area == box(x, "palettearea")) palette_menu(x, at);
    else if (area == box(x, "hexarea")) colorpopup_hexmenu(x, at);
    return nullptr;
}

void* popup_mouseup(t_colorpopup* x, t_object* area, t_object*, t_pt, long) {
    if (area && area == box(x, "nextarea")) colorpopup_nextpalette((t_object*)x);
    else if (area && area == box(x, "prevarea")) colorpopup_prevpalette((t_object*)x);
    return nullptr;
}

void* popup_setpalette(t_colorpopup* x) {
    show_palette(x);
    return nullptr;
}

} // namespace

// For callers that hold a plain object: the class name is checked before the cast, and null or any
// other object is ignored.
KEL_API void colorpopup_setpalette(t_object* popup) {
    if (popup && object_classname(popup) == sym("colorpopup")) show_palette((t_colorpopup*)popup);
}

// Runs once; later calls return at the first test. Until it has run, popup_new makes nothing,
// because it needs s_class.
KEL_API void colorpopup_initclass(void) {
    if (s_class) return;
    t_class* c = class_new("colorpopup", (method)popup_new, (method)popup_free, (long)sizeof(t_colorpopup), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)popup_show, "show", A_CANT, 0);
    class_addmethod(c, (method)popup_updateviewrect, "updateviewrect", A_CANT, 0);
    class_addmethod(c, (method)popup_clickinscreen, "clickinscreen", A_CANT, 0);
    class_addmethod(c, (method)popup_notify, "notify", A_CANT, 0);
    // These two names must match the selectors the click areas send to their listener, since the
    // methods are looked up by name and a missing one is silently passed over.
    class_addmethod(c, (method)popup_mousedown, "clickscreen_mousedown", A_CANT, 0);
    class_addmethod(c, (method)popup_mouseup, "clickscreen_mouseup", A_CANT, 0);
    class_addmethod(c, (method)popup_setpalette, "setpalette", A_CANT, 0);
    class_register(sym("nobox"), c);
    s_class = c;
    colorwidgets_initclass();
    colorpopup_initpalettes();
}
