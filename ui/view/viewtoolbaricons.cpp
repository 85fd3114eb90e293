// What the view paints over the icons of some toolbar commands: the console's news badge,
// the package manager's update badge and the progress of the file index and the plug-in
// scan; and the command-update queue that refreshes the toolbars and menus once, later.
#include "ui/view/view_impl.h"

#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/view/kel_viewcommands.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/interface/kel_ui_hooks.h"
#include "prefs/kel_translation.h"
#include "ui/widgets/bars/kel_drawercontroller.h"
#include "ui/windows/kel_windows_juce.h"

extern "C" {
__attribute__((weak)) void jm_update(void);
}

namespace kelview {

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

juce::Colour named(const char* name) {
    juce::Colour c;
    jcolor_getjucecolor(sym(name), &c);
    return c;
}

// The plug-in scan shows its own words in the item's caption while it runs.
t_symbol* s_saved_plugin_caption = nullptr;

void pluginProgress(juce::Graphics& g, int w, int h) {
    t_object* kel = interface_appobject();
    t_jcommand* cmd = jcommand_lookup(sym("browser_plugin"));
    if (!kel || !cmd) return;
    long percent = (long)(t_atom_long)object_method(kel, sym("vstscan_getprogress"));
    if (percent < 0 || percent > 98) {
        if (s_saved_plugin_caption) cmd->caption = s_saved_plugin_caption;
        s_saved_plugin_caption = nullptr;
        return;
    }
    if (!s_saved_plugin_caption) s_saved_plugin_caption = cmd->caption ? cmd->caption : sym("");
    if (const char* text = (const char*)object_method(kel, sym("vstscan_gettooltip")); text) cmd->caption = gensym(text);
    patcherview_drawprogress(g, w, h, (double)percent, nullptr);
}

void* view_paintovericon(View* v, t_symbol* command, long enabled, long, juce::Graphics* g, long w, long h) {
    if (!enabled || !g || !command) return nullptr;
    int iw = (int)w, ih = (int)h;
    // Kel's toolbars bind the console button to "kelwindow" and the file browser's to
    // "showunibrowser": the news and the index progress show on those.
    if (command == sym("kelwindow") || command == sym("openkelwindowsidebar")) {
        unsigned char open = 0;
        if (v->consolehasnews && patcherview_sidebartab_enable((t_object*)v, command, gensym_tr("Kel"), 0, &open, 0) && !open)
            patcherview_drawbadge(*g, iw, ih, v->consolehaserrors ? "toolbar_badge" : "toolbar_enabled_off");
    } else if (command == sym("packagemanager")) {
        long (*hasupdates)(void) = ui_hooks()->projects.packages_hasupdates;
        if (hasupdates && hasupdates()) patcherview_drawbadge(*g, iw, ih, "toolbar_enabled_on");
    } else if (command == sym("showunibrowser") || command == sym("omnibrowser")) {
        long (*progress)(void) = ui_hooks()->browser.db_progress;
        long percent = progress ? progress() : -1;
        if (percent >= 0) patcherview_drawprogress(*g, iw, ih, (double)percent, nullptr);
    } else if (command == sym("browser_plugin")) {
        pluginProgress(*g, iw, ih);
    }
    return nullptr;
}

} // namespace

void patcherview_drawbadge(juce::Graphics& g, int width, int height, const char* colourName) {
    juce::Rectangle<float> circle(0.6f * (float)width, 0.1f * (float)height, 0.33f * (float)width, 0.33f * (float)width);
    g.setColour(named(colourName));
    g.fillEllipse(circle);
    g.setColour(named("toolbar_background_active"));
    g.drawEllipse(circle, 1.0f);
}

void patcherview_drawprogress(juce::Graphics& g, int width, int height, double percent, const char* colourName) {
    juce::Colour bar = colourName ? named(colourName) : juce::Colours::cyan;
    juce::Colour track = colourName ? bar.brighter(0.4f) : juce::Colours::skyblue;
    juce::Rectangle<float> r(0.1f * (float)width, 0.725f * (float)height, 0.8f * (float)width, 4.0f);
    g.setColour(track.withAlpha(0.8f));
    g.fillRoundedRectangle(r, 2.0f);
    g.setColour(bar.withAlpha(0.9f));
    g.fillRoundedRectangle(r.withWidth(r.getWidth() * (float)(percent / 100.0)), 2.0f);
}

void patcherview_consolenews(View* v, t_atom_long news) {
    if ((news != 0) == (v->consolehasnews != 0)) return;
    v->consolehasnews = news != 0;
    // Once errors were reported the badge keeps their colour.
    if (news && !v->consolehaserrors) v->consolehaserrors = news == -1;
    patcherview_setcommandupdate(v);
}

void patcherview_setcommandupdate(View* v) {
    if (v->commandupdate && !v->beingfreed) sysqelem_set(v->commandupdate);
}

// The toolbars redraw, then the menus ask their enablers.
void patcherview_docommandupdate(View* v) {
    t_object* top = patcherview_get_topview((t_object*)v);
    patcherview_framepatchernotify(top ? top : (t_object*)v, sym("updatetoolbar"));
    if (jm_update) jm_update();
}

void patcherview_paintovericon_addmethods(t_class* c) {
    class_addmethod(c, (method)view_paintovericon, "paintovericon", A_CANT, 0);
}

} // namespace kelview

// A side-bar tab is there only in a framed, resizable window; it counts as open while the drawer
// shows it, and otherwise its command is enabled (with needsSelection: by the selected boxes).
KEL_API long patcherview_sidebartab_enable(t_object* view, t_symbol* command, t_symbol* tabName, long needsSelection,
                                           unsigned char* isOpen, long setCheck) {
    if (!view) return 0;
    t_object* top = patcherview_get_topview(view);
    if (!top) top = view;
    kel::windows::PatcherFrameComponent* frame = patcherview_getpatcherframe(top);
    if (!frame) return 0;
    t_object* w = nullptr;
    object_method(view, gensym("getwind"), &w);
    if (!w || !object_attr_get(w, gensym("hasgrow")) || !object_attr_getlong(w, gensym("hasgrow"))) return 0;
    long answer = 1;
    if (needsSelection) {
        patcherview_updateselectioninfo(view);
        answer = (long)kelview::asView(view)->selectioninfo.boxcount;
    }
    t_object* drawer = frame->getDrawerWidth() > 0 ? patcherview_drawercontroller(top) : nullptr;
    if (drawer && tabName && object_attr_getsym(drawer, gensym("activeviewname")) == tabName) {
        if (setCheck && command) jmenu_command_setstate(command, answer);
        if (isOpen) *isOpen = 1;
        return 1;
    }
    if (setCheck && command) jmenu_command_setstate(command, 0);
    return answer;
}
