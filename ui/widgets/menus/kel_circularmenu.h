// The circular button at a box's left edge and the menu it opens (built from the
// interface's "modifymenu"), and the inlet menu of a box (from "boxinletmenu"). Both
// offer commands and entries the patcher view fills in for the box, and answer a
// choice with the command's message and four atoms: index, item text, box, data.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

#include "kernel/kel.h"

namespace kelcircular {

// Item identifiers of both menus.
inline int plainItemId(int entry) { return entry << 16; }
inline int enumItemId(int entry, int index) { return (entry << 16) | index | 0x40000000; }
inline int entryIdOf(int result) { return (result >> 16) & ~0x4000; }
inline int indexOf(int result) { return result & 0xFFFF; }
inline bool isEnumerated(int id) { return (id & 0x40000000) != 0; }

// Whether a canvas point lies on the button of a box with that canvas rectangle and margin.
bool pointOverButton(juce::Rectangle<double> box, double margin, double px, double py);

// The pop-up the menus build; the presenter shows it as one of the drawing layer's pop-up menus.
struct MenuEntry {
    enum Kind { Item, Header, Separator, Submenu } kind = Item;
    int id = 0;
    juce::String text;
    bool checked = false, disabled = false;
    juce::Image icon;
    const juce::Drawable* drawable = nullptr;
    juce::Colour headerColour;   // submenus: their header's colour (transparent: none)
    std::vector<MenuEntry> items;   // submenus
};
struct Popup {
    int style = 1;
    juce::Colour headerColour;
    std::vector<MenuEntry> items;
    void addItem(int id, const juce::String& text, bool checked, bool disabled, juce::Image icon = {},
                 const juce::Drawable* d = nullptr);
    void addHeader(const juce::String& text);
    void addSeparator();
    // The entry of that identifier anywhere in the menu, or null.
    const MenuEntry* find(int id) const;
    int countItems() const;
};

// Reports the item under the pointer: text, identifier, three flags, its component.
using TrackFn = std::function<void(const juce::String& text, int id, bool, bool, bool flag3, juce::Component*)>;
// Shows a pop-up modally at a screen point (centred on it, or above it) and answers the
// chosen identifier (0 or less for none). Tests replace it with a scripted chooser.
using Presenter = std::function<int(const Popup&, juce::Point<int> screen, bool above, const TrackFn& track)>;
Presenter& presenter();

} // namespace kelcircular

// What the menus need of a box's component (the canvas's box components are one).
class CircularMenuBoxSide {
public:
    virtual ~CircularMenuBoxSide() {}
    virtual t_object* getBox() = 0;
    virtual juce::Rectangle<double> getBoundsCanvasRelative() = 0;
    virtual double getMargin() = 0;
    virtual juce::Point<double> eventToCanvas(const juce::MouseEvent& e) = 0;
    virtual juce::Point<int> canvasToScreen(juce::Point<double> p) = 0;
    virtual void endEdit() {}
};

class PostCircularMenu {
public:
    // The whole cycle: select the box, build, pop up, answer, let go.
    static void show(CircularMenuBoxSide* box, t_object* view);
    static void paintLogoCircle(juce::Graphics& g, float offset, float size, bool state1, bool state2);
    static bool isPointOverButton(CircularMenuBoxSide* box, const juce::MouseEvent& e);
    // The inlet is kept in the view's extension under "inletmenu_inlet" while the menu is built and answered.
    static void showInletMenu(CircularMenuBoxSide* box, t_object* view, long inlet, long);

    PostCircularMenu(CircularMenuBoxSide* box, t_object* view);
    ~PostCircularMenu();
    // Builds the pop-up from "modifymenu"; false when it has no items (nothing to show).
    bool build();
    void track(const juce::String& text, int id, bool f1, bool f2, bool f3, juce::Component* c);
    void endTracking();
    void popupAction(int result, bool searchAll);
    const kelcircular::Popup& getPopup() const { return popup_; }

private:
    struct Enumeration;
    bool addEnumeration(t_object* command, int entry, kelcircular::Popup& into, bool submenu);
    t_object* commandOfEntry(int entry) const;
    t_object* targetOf(struct _jcommand* c) const;
    CircularMenuBoxSide* boxside_;
    t_object* box_;
    t_object* view_;
    t_object* menu_;
    kelcircular::Popup popup_;
    std::vector<std::pair<int, t_object*>> entries_;   // entry id -> its command
    std::vector<std::pair<t_symbol*, void*>> data_;    // command message -> its enumeration data
    int tracked_ = 0;
    t_object* trackedCommand_ = nullptr;
    juce::Component* trackedComponent_ = nullptr;
};
