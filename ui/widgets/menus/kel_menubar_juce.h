// The menu bar on screen: the toolkit model of the current bar (titles, menus built
// from the native menus before they open, choices delivered to the application's
// command processing), the bar component each document window shows at its top, and
// the key presses of the bar's commands. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/menus/kel_nativemenu.h"

namespace kel::menus {

class KelMenuModel;
class BarOverflow;

// Installs the toolkit side behind the native menus (start-up calls it through
// sysmenu_init).
void install_toolkit();

// A toolkit menu of a native menu. With a model and popup false, items whose command
// has a key press become command items (the key shows beside the text). Items without
// a command id get ids from the private spare range, counted from its start per build.
juce::PopupMenu build_menu(t_jm* menu, KelMenuModel* model, bool popup);

// The toolkit's view of a bar model (what every window's bar shows), or null.
juce::MenuBarModel* toolkit_model(t_jmmodel* model);

// The name the bar shows for the application menu.
juce::String application_menu_title();

// A command's key as the menus show it beside the item ("ctrl + shift + N"); empty for none.
juce::String shortcut_text(const t_jshortcut& s);

// Shows or hides the bar of every window (the application's "hidemenubar" and
// "showmenubar"); the windows lay themselves out again.
void show_bars(bool show);

// The look every window's bar draws with (and the menus that open from it): its titles'
// colours are TextButton::textColourOffId on buttonColourId, textColourOnId on
// buttonOnColourId for the open title, PopupMenu's for the menus.
juce::LookAndFeel& bar_look();

// The bar at the top of a document window: shows the current model and follows
// jm_setbar; the window's key presses reach the bar's commands.
class MenuBarHost : public juce::Component, private juce::KeyListener {
public:
    MenuBarHost();
    ~MenuBarHost() override;
    static constexpr int height = 24;
    // Listens for the bar's key presses on this top-level component (usually the window).
    void watchKeys(juce::Component* top);
    juce::MenuBarComponent& bar() { return menubar; }
    void resized() override;
    void showModel(t_jmmodel* model);
    // A bar that shows nothing (the frame of a view inside another window's drawer).
    bool suppressed = false;

private:
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    juce::MenuBarComponent menubar;
    std::unique_ptr<BarOverflow> overflow;   // the titles this bar has room for, the rest under its last
    juce::Component::SafePointer<juce::Component> watched;
};

// The command id a key press stands for in the model, 0 when none. super: the Super
// key is down (Kel's Control; the toolkit does not report it).
t_atom_long command_for_key(t_jmmodel* model, const juce::KeyPress& key, bool super);

} // namespace kel::menus
