// The bridge between Kel's font and colour panels and the objects that use them.
#include "ui/platform/kel_panels.h"

#include "kernel/kel_attr.h"
#include "prefs/kel_prefs.h"
#include "sched/kel_qelem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <string>

extern "C" {
// The inspector's font panel object, once it exists.
__attribute__((weak)) t_object* fontpanel_getinstance(void);
// Weak symbols have a null address in a program that does not define them, so the address itself
// is tested before a call.
__attribute__((weak)) void fontpanel_refresh(void);
}

namespace {

const char kFallbackFont[] = "DejaVu Sans";
const size_t kNameMax = 1023;

// A font as the panel holds it. hascolor tells a colour that was really given from the opaque
// black default, which is not reported.
struct Font {
    std::string name;
    double size = 12;
    bool hascolor = false;
    t_jrgba color = {0, 0, 0, 1};
};

bool g_font_prepared = false;
bool g_font_shown = false;   // a panel exists once it has been shown
bool g_font_visible = false;
// False until the first setselection; until then picks from the panel are dropped, because there
// is no selection to change.
bool g_have_selection = false;
bool g_fixedonly = false;
Font g_selected;

bool g_color_ready = false;
t_object* g_receiver = nullptr;
// Set while a colour is on its way into the panel or out to the receiver. A setcolor or
// colorchanged that arrives meanwhile returns at once, which stops the two sides from sending a
// colour round in circles.
bool g_echo_guard = false;

t_panel_hooks g_hooks = {nullptr, nullptr, nullptr, nullptr};
// Kept apart from the members, because hooks given with null members still replace Kel's own
// panels and then show nothing.
bool g_hooks_given = false;

// The panels given, else Kel's own on screen (none without a display).
const t_panel_hooks& hooks() {
    if (g_hooks_given) return g_hooks;
    static t_panel_hooks onscreen = {nullptr, nullptr, nullptr, nullptr};
    // Null members are not kept as the final answer: a call made before there is a display asks
    // again next time. Once fontshow is set the answer stays.
    if (!onscreen.fontshow) onscreen = kel_panels_onscreen();
    return onscreen;
}

// At most kNameMax bytes, cut before a UTF-8 continuation byte.
std::string clip_name(const std::string& s) {
    if (s.size() <= kNameMax) return s;
    // Example: with a two-byte character at bytes 1022 and 1023, byte 1023 is a continuation byte,
    // so n steps back to 1022 and the character is dropped whole instead of being cut in half.
    size_t n = kNameMax;
    while (n > 0 && ((unsigned char)s[n] & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

// The colour is told only when it is what changed: a picked font keeps the targets' colours.
void report(const Font& f, bool color) {
    // The object is looked up by name for each report, so it may come and go between reports; with
    // none bound, or one no longer valid, the report is dropped.
    auto* kel = (t_object*)gensym("kel")->s_thing;
    if (!kel || !object_valid(kel)) return;
    std::string name = clip_name(juce::String::fromUTF8(f.name.c_str()).toStdString());
    object_attr_setsym(kel, gensym("fontpanelfontname"), gensym(name.c_str()));
    object_attr_setfloat(kel, gensym("fontpanelfontsize"), f.size);
    if (color && f.hascolor) {
        double c[4] = {f.color.red, f.color.green, f.color.blue, f.color.alpha};
        object_attr_setdouble_array(kel, gensym("fontpanelfontcolor"), 4, c);
    }
}

// The panel shows the kept font again, then the font panel object shows its targets' font.
void* refresh_later(t_object*, t_symbol*, long, t_atom*) {
    // Reads the selection when it runs, not when it was queued, so a font accepted in between is
    // the one shown.
    if (hooks().fontselect) hooks().fontselect(g_selected.name.c_str(), g_selected.size);
    if (fontpanel_getinstance && fontpanel_refresh && fontpanel_getinstance()) fontpanel_refresh();
    return nullptr;
}

// The common end of both panel reports. With fixed width demanded, a proportional candidate is
// refused and the kept font is reported in its place; otherwise the candidate becomes the
// selection first and is then reported.
void accept(const Font& candidate, bool color) {
    if (!g_have_selection) return;
    bool setback = false;
    if (g_fixedonly && !cocoa_utils_fontisfixedpitch(candidate.name.c_str())) setback = true;
    else g_selected = candidate;
    report(g_selected, color);
    // The panel still shows the refused font: put the kept one back once this change is over.
    if (setback) defer_low(nullptr, (method)refresh_later, nullptr, 0, nullptr);
}

} // namespace

KEL_API long cocoa_utils_fontexists(const char* name) {
    if (!name || !*name) return 0;
    // The list is read once, at the first call with a name, and serves for the rest of the run.
    // Names are compared without regard to case.
    static const juce::StringArray names = juce::Font::findAllTypefaceNames();
    return names.contains(juce::String::fromUTF8(name), true) ? 1 : 0;
}

KEL_API long cocoa_utils_fontisfixedpitch(const char* name) {
    if (!cocoa_utils_fontexists(name)) return 0;
    juce::Font f(juce::String::fromUTF8(name), 12.0f, juce::Font::plain);
    // Eight narrow and eight wide letters are measured at size 12 and may differ by less than one
    // percent of the wide width. Widths of 57.6 and 57.6 answer 1; 26 and 90 differ by 64, far
    // above 0.9, and answer 0.
    float narrow = f.getStringWidthFloat("iiiiiiii"), wide = f.getStringWidthFloat("WWWWWWWW");
    return narrow > 0 && std::fabs(narrow - wide) < 0.01f * wide ? 1 : 0;
}

KEL_API void cocoa_utils_fontpanel_init(void) { g_font_prepared = true; }

KEL_API void cocoa_utils_fontpanel_show(long show) {
    cocoa_utils_fontpanel_init();
    g_font_shown = true;
    g_font_visible = show != 0;
    if (hooks().fontshow) hooks().fontshow(show != 0);
}

KEL_API long cocoa_utils_fontpanel_isvisible(void) {
    // Before the first show the answer is 0 without asking for hooks, so a mere query does not
    // bring up the toolkit's side.
    if (!g_font_shown) return 0;
    // Kel's own panel can also be closed by the user.
    if (!g_hooks_given && hooks().fontshow) return kel_fontpanel_visible();
    // With given hooks, or with nothing on screen, the last request is the only thing known.
    return g_font_visible ? 1 : 0;
}

KEL_API long cocoa_utils_fontpanel_setselection(const char* name, const t_jrgba* color, long fixedonly, long,
                                                double size) {
    cocoa_utils_fontpanel_init();
    // A null name becomes an empty one, which never counts as installed and so takes the default
    // font's path.
    std::string chosen = name ? name : "";
    if (!cocoa_utils_fontexists(chosen.c_str())) {
        t_symbol* def = preferences_getdefaultfontname();
        chosen = def && cocoa_utils_fontexists(def->s_name) ? def->s_name : kFallbackFont;
    }
    Font f;
    f.name = chosen;
    f.size = size;
    if (color) {
        f.hascolor = true;
        f.color = *color;
    }
    // The selection is replaced as a whole: without a colour, the one from the previous selection
    // is forgotten too.
    g_selected = f;
    g_have_selection = true;
    g_fixedonly = fixedonly != 0;
    if (hooks().fontselect) hooks().fontselect(f.name.c_str(), f.size);
    // Answers the flag exactly as it came, so 5 gives 5, although only zero or non-zero is kept.
    return fixedonly;
}

KEL_API void cocoa_utils_fontpanel_changefont(const char* name, double size) {
    if (!g_have_selection || !name) return;
    Font f = g_selected;   // the colour stays the font's own
    f.name = name;
    f.size = size;
    accept(f, false);
}

KEL_API void cocoa_utils_fontpanel_changeattributes(const t_jrgba* color) {
    if (!g_have_selection) return;
    // Works on a copy, so that a refusal in accept leaves the kept font and its colour untouched.
    Font f = g_selected;
    if (color) {
        f.hascolor = true;
        f.color = *color;
    }
    accept(f, true);
}

// The text belongs to the kept selection: copy it if it must outlast the next selection or
// accepted pick. Null before the first selection.
KEL_API const char* cocoa_utils_fontpanel_selectedname(void) { return g_have_selection ? g_selected.name.c_str() : nullptr; }
KEL_API double cocoa_utils_fontpanel_selectedsize(void) { return g_have_selection ? g_selected.size : 0; }

KEL_API void cocoa_utils_colorpanel_init(t_object* receiver) {
    g_color_ready = true;
    // Kept as a bare pointer and messaged by colorchanged and closing, so a receiver that goes
    // away must be replaced here first, with null for none.
    g_receiver = receiver;
}

KEL_API void cocoa_utils_colorpanel_show(const t_jrgba* color, long showopacity) {
    if (!g_color_ready) return;
    g_echo_guard = true;
    if (hooks().colorshow && color) hooks().colorshow(color, showopacity);
    g_echo_guard = false;
}

KEL_API void cocoa_utils_colorpanel_setcolor(const t_jrgba* color) {
    if (!g_color_ready || g_echo_guard || !color) return;
    g_echo_guard = true;
    if (hooks().colorset) hooks().colorset(color);
    g_echo_guard = false;
}

KEL_API void cocoa_utils_colorpanel_colorchanged(const t_jrgba* color) {
    if (g_echo_guard || !g_receiver || !color) return;
    // The receiver is handed the address of this local copy, which is good only during the call.
    t_jrgba c = *color;
    g_echo_guard = true;
    object_method(g_receiver, gensym("colorchanged"), &c);
    g_echo_guard = false;
}

KEL_API void cocoa_utils_colorpanel_closing(void) {
    if (g_receiver) object_method(g_receiver, gensym("panelclosing"));
}

KEL_API void cocoa_utils_setpanelhooks(const t_panel_hooks* given) {
    // The members are copied, so the caller's struct need not live on.
    g_hooks = given ? *given : t_panel_hooks{nullptr, nullptr, nullptr, nullptr};
    g_hooks_given = given != nullptr;
}
