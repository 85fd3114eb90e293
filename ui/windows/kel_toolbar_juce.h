// The patcher window's toolbars: one per edge, their items (command buttons, menu
// buttons and controls made by object classes), the caption bubble shown over an item,
// the pin that pins or unpins a toolbar, and the sliding of an unpinned toolbar.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/view/kel_uievent.h"

#include "ui/widgets/interface/kel_interface.h"
#include "ui/windows/kel_frameclock_juce.h"

#include <memory>
#include <vector>

namespace kel::windows {

class PatcherFrameComponent;
class PatcherToolbarComponent;
class PatcherToolbarItemComponent;

// ---- caption bubbles ----

class ToolbarCaptionComponent;

// Owns at most one bubble.
class ToolbarCaptionContainer {
public:
    virtual ~ToolbarCaptionContainer();
    virtual void hideCaption();
    // Replaces the bubble by a new one and shows it now or after the normal delay.
    void showCaption(const juce::String& text, juce::Rectangle<int> itemScreenBounds, int position,
                     juce::Rectangle<int> boundsRect, juce::Colour textColour, juce::Colour background, bool sideLines,
                     bool now);
    ToolbarCaptionComponent* getCaption() const { return caption.get(); }

protected:
    std::unique_ptr<ToolbarCaptionComponent> caption;
};

class ToolbarCaptionComponent : public juce::Component {
public:
    static constexpr int height = 26;
    static constexpr double showDelay = 500, checkInterval = 250;
    ToolbarCaptionComponent(ToolbarCaptionContainer* container, const juce::String& text,
                            juce::Rectangle<int> itemScreenBounds, int position, juce::Rectangle<int> boundsRect,
                            juce::Colour textColour, juce::Colour background, bool sideLines);
    ~ToolbarCaptionComponent() override;
    void show(bool now);
    void setText(const juce::String& t);
    const juce::String& getText() const { return text; }
    // Where a bubble of that width goes: beside the item by position, then moved inside the rectangle.
    static juce::Rectangle<int> place(int width, juce::Rectangle<int> item, int position, juce::Rectangle<int> bounds);
    void paint(juce::Graphics& g) override;

private:
    void tick();
    void appear();
    ToolbarCaptionContainer* container;
    juce::String text;
    juce::Font font;
    juce::Rectangle<int> itemScreenBounds;
    int position;
    juce::Colour textColour, backgroundColour;
    bool sideLines;
    ClockTimer timer;
};

// ---- items ----

// The ids of the factory's own items and of the toolbar's separators and spacers.
enum { kToolbarSeparatorId = -1, kToolbarSpacerId = -2, kToolbarFlexibleSpacerId = -3, kToolbarFactorySpacerId = -100,
       kToolbarMarginId = -101 };
// The item id a definition's name stands for: its index + 1, or one of the ids above.
int toolbar_item_id_for_name(t_symbol* name, int index);

class PatcherToolbarItemFactory : public juce::ToolbarItemFactory {
public:
    PatcherToolbarItemFactory(PatcherToolbarComponent* toolbar, t_symbol* toolbarId, int position);
    void getAllToolbarItemIds(juce::Array<int>& ids) override;
    void getDefaultItemSet(juce::Array<int>& ids) override;
    juce::ToolbarItemComponent* createItem(int itemId) override;
    // The definition this factory reads for a toolbar id and position, or null.
    static t_symbol* definitionName(t_symbol* toolbarId, int position);
    // Refreshes each item's enabled state, toggle state and caption.
    void updateToolbar();

    class MarginComponent : public juce::ToolbarItemComponent {
    public:
        explicit MarginComponent(PatcherToolbarComponent* t);
        bool getToolbarItemSizes(int depth, bool vertical, int& preferred, int& min, int& max) override;
        void paintButtonArea(juce::Graphics&, int, int, bool, bool) override { KEL_UI_EVENT(Paint);}
        void contentAreaChanged(const juce::Rectangle<int>&) override {}
        PatcherToolbarComponent* toolbar;
    };
    class Spacer : public juce::ToolbarItemComponent {
    public:
        Spacer();
        bool getToolbarItemSizes(int depth, bool vertical, int& preferred, int& min, int& max) override;
        void paintButtonArea(juce::Graphics&, int, int, bool, bool) override { KEL_UI_EVENT(Paint);}
        void contentAreaChanged(const juce::Rectangle<int>&) override {}
    };

    PatcherToolbarComponent* toolbar;
    t_symbol* toolbarName;
    int position;
    std::vector<t_jtoolbaritem*> items;
};

class ToolbarControlComponent;

class PatcherToolbarItemComponent : public juce::ToolbarItemComponent, public ToolbarCaptionContainer {
public:
    PatcherToolbarItemComponent(PatcherToolbarComponent* toolbar, int id, t_jtoolbaritem* item);
    ~PatcherToolbarItemComponent() override;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void enablementChanged() override;
    void resized() override;
    void clicked() override;
    bool getToolbarItemSizes(int depth, bool vertical, int& preferred, int& min, int& max) override;
    void paintButtonArea(juce::Graphics& g, int w, int h, bool over, bool down) override;
    void contentAreaChanged(const juce::Rectangle<int>&) override {}
    juce::String getTooltip() override { return {}; }

    juce::String getCaption() const;
    bool hasCaption() const { return item && getCaption().isNotEmpty(); }
    void updateCaption(t_object* view);
    void setState(long state) { setToggleState(state != 0, juce::dontSendNotification); }
    t_jtoolbaritem* getItem() const { return item; }
    // A control whose class is not there leaves its item inactive.
    bool canOperate() const { return !control || controlComponent; }
    PatcherToolbarComponent* getToolbar() const { return toolbar; }
    juce::Component* getControlComponent() const { return controlComponent; }
    t_object* getControlObject() const { return controlObject; }
    // The colours an enabled item draws its icon in ("on" and "off").
    juce::Colour onColour() const;
    juce::Colour offColour() const;
    // The icon as it is painted now: recoloured by state; null without an icon.
    std::unique_ptr<juce::Drawable> paintedIcon() const;

    float iconSize = 16.0f;

private:
    void popupMenu(t_object* view);
    void longPress();
    t_jtoolbaritem* item;
    PatcherToolbarComponent* toolbar;
    t_jcommand* command = nullptr;
    std::unique_ptr<juce::Drawable> icon, downIcon;
    juce::Point<int> mouseDownScreenPosition, mouseDownPosition;
    bool hidesCaptionOnClick = false, longPressPending = false, longPressFired = false, menuShowing = false;
    juce::Component* controlComponent = nullptr;
    std::unique_ptr<juce::Component> ownedControl;
    t_jcontrol* control = nullptr;
    t_object* controlObject = nullptr;
    ClockTimer longPressTimer;
};

// Loads an icon file by name: on the search path, else among Kel's own toolbar icons.
std::unique_ptr<juce::Drawable> toolbar_load_icon(t_symbol* name);

class PatcherToolbarPinComponent : public juce::Component, public ToolbarCaptionContainer {
public:
    explicit PatcherToolbarPinComponent(PatcherToolbarComponent* t);
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics& g) override;
    PatcherToolbarComponent* toolbar;
};

// Watches the mouse anywhere in the frame for an unpinned toolbar's edge.
class PatcherToolbarPatcherComponentMouseListener : public juce::MouseListener, public juce::ComponentListener {
public:
    explicit PatcherToolbarPatcherComponentMouseListener(PatcherToolbarComponent* t);
    ~PatcherToolbarPatcherComponentMouseListener() override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void componentMovedOrResized(juce::Component&, bool moved, bool resized) override;
    void timerCallback();
    PatcherToolbarComponent* toolbar;
    bool pendingShow = false;
    juce::Point<int> lastMouse;   // where the mouse was last seen over the frame
    ClockTimer timer;
};

class PatcherToolbarEditorMouseListener : public juce::MouseListener {
public:
    explicit PatcherToolbarEditorMouseListener(PatcherToolbarComponent* t) : toolbar(t) {}
    void mouseDown(const juce::MouseEvent& e) override;
    PatcherToolbarComponent* toolbar;
};

class PatcherToolbarComponent : public juce::Toolbar {
public:
    enum Position { bottom = 0, top = 1, left = 2, right = 3 };
    enum PatcherToolbarMode { noToolbars = 0, alwaysShown = 1, pinnable = 2 };
    static constexpr int thickness = 34;

    PatcherToolbarComponent(PatcherFrameComponent* frame, Position position);
    ~PatcherToolbarComponent() override;

    void toolbarChanged();
    void init();
    void updateToolbar();
    void setToolbarPinned(bool pinned, bool notify);
    void setAllToolbarsPinned(bool pinned);
    t_symbol* getPinnedPatcherAttributeName() const;
    bool getPatcherToolbarPinnedAttribute() const;
    static bool getPatcherToolbarPinnedLastSave(t_object* patcher, int position);
    bool shouldToolbarBeShowing() const;
    void showDynamicToolbar(bool animate);
    void hideDynamicToolbar(bool animate);
    void lockDynamicToolbar(bool lock) { lockCount += lock ? 1 : -1; }
    void updateTimer();
    PatcherToolbarItemComponent* getToolbarItemComponent(t_symbol* name) const;
    bool isWindowActive() const;
    bool captionWouldBeOverTabs() const;
    juce::Rectangle<int> getBoundsForDynamicLayout() const;
    bool isScreenPositionInActivationArea(juce::Point<int> screen) const;
    void activateIfMouseEventIsInRange(const juce::MouseEvent& e);
    // The same for the mouse at a screen point.
    void activateForMousePosition(juce::Point<int> screen, bool leftButtonDown);
    void getItemsToAdd(std::vector<t_jtoolbaritem*>& out) const;
    void showEditMenu(juce::Point<int> screenPosition, PatcherToolbarItemComponent* clicked);
    void positionPin();
    int findMidpointSpaceBetweenIcons() const;
    void setMouseInside(bool inside);

    bool isHorizontalBar() const { return position == bottom || position == top; }
    bool hasItems() const { return factory && !factory->items.empty(); }
    bool isPinned() const { return pinned; }
    bool isDynamicShown() const { return dynamicShown; }
    bool isMouseInside() const { return mouseInside; }
    Position getPosition() const { return position; }
    PatcherFrameComponent* getFrame() const { return frame; }
    PatcherToolbarPinComponent* getPin() const { return pin.get(); }
    PatcherToolbarItemFactory* getFactory() const { return factory.get(); }
    t_symbol* getToolbarId() const { return toolbarId; }
    t_object* activeView() const;
    t_object* activePatcher() const;

    void mouseDown(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse);}
    void paint(juce::Graphics& g) override;
    void resized() override;
    void moved() override;

    int activationMargin = 4;
    double lastCaptionExitTime = -1e9;

private:
    PatcherFrameComponent* frame;
    t_symbol* toolbarId;
    Position position;
    std::unique_ptr<PatcherToolbarItemFactory> factory;
    bool pinned = true, dynamicShown = true, mouseInside = false, lastWindowActive = false;
    int lockCount = 0;
    std::unique_ptr<PatcherToolbarPinComponent> pin;
    std::unique_ptr<PatcherToolbarPatcherComponentMouseListener> patcherMouseListener;
    std::unique_ptr<PatcherToolbarEditorMouseListener> editorMouseListener;
};

// ---- controls ----

class ToolbarControlComponent : public juce::Component {
public:
    ToolbarControlComponent(PatcherToolbarItemComponent* item, t_object* owner, t_jcontrol* control);
    virtual void setValue(int v);
    int getValue() const { return value; }
    static bool checkEditClick(const juce::MouseEvent& e);
    bool isToolbarActive() const;
    void getEnabledColors(juce::Colour& on, juce::Colour& off) const;
    void getDisabledColor(juce::Colour& c) const;
    void getBackgroundColor(juce::Colour& c) const;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void enablementChanged() override { repaint(); }
    t_object* activeView() const;
    PatcherToolbarItemComponent* item;
    t_object* owner;
    t_jcontrol* control;

protected:
    int value = 0;
};

struct MenuItem {
    juce::String text;
    double value = 0;
    bool isSeparator = false;
};

class BasicMenu {
public:
    virtual ~BasicMenu() = default;
    virtual void itemSelected() {}
    void addMenuItem(const char* text, double value);
    bool setSelectedItemByValue(double v);
    void setSelectedItemByValueWithText(double v, const juce::String& text);
    double getSelectedValue() const;
    void clearMenu();
    void paintMenu(juce::Graphics& g, juce::Colour colour);
    void mouseDownMenu(const juce::MouseEvent& e);
    // The choice of a pop-up's entry (its 1-based id); 0 chooses nothing.
    void choose(int result);
    juce::String shownText() const;

    std::vector<MenuItem> items;
    float textHeight = 0;
    juce::Component* component = nullptr;
    t_object* owner = nullptr;
    t_object* view = nullptr;
    long long selectedIndex = -1;
    juce::String fallbackText;
    int arrowMode = 1;
    long long textX = 8;
    bool useEllipses = false;
};

class ToolbarMenuComponent : public ToolbarControlComponent, public BasicMenu {
public:
    ToolbarMenuComponent(PatcherToolbarItemComponent* item, t_object* owner, t_jcontrol* control);
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
};

class ToolbarViewZoomMenuComponent : public ToolbarMenuComponent {
public:
    ToolbarViewZoomMenuComponent(PatcherToolbarItemComponent* item, t_object* owner, t_jcontrol* control);
    void setZoomFactor(double z);
    void itemSelected() override;
};

class ToolbarTitleComponent : public ToolbarControlComponent, private juce::FocusChangeListener {
public:
    ToolbarTitleComponent(PatcherToolbarItemComponent* item, t_object* owner, t_jcontrol* control);
    ~ToolbarTitleComponent() override;
    void mouseDown(const juce::MouseEvent& e) override { KEL_UI_EVENT(Mouse); checkEditClick(e); }
    void paint(juce::Graphics& g) override;
    // The title's head (up to its last space, bold) and last word (light).
    static void split(const juce::String& title, juce::String& head, juce::String& last);
    juce::Colour colour;   // kept for look changes; painting reads the toolbar's colours

private:
    // The title is brighter while its view has the focus: a focus that moves repaints it.
    void globalFocusChanged(juce::Component*) override;
    bool viewHasFocus() const;
    bool paintedFocused = false;
};

// Play and pause of the patcher's transport, with the current beat on a ring.
class ToolbarTransportComponent : public ToolbarControlComponent {
public:
    using ToolbarControlComponent::ToolbarControlComponent;
    void mouseMove(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse);}
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse);}
    void mouseUp(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse);}
    void paint(juce::Graphics& g) override;
    // The control object's answer to "getstate", "getnum" or "getbeat".
    long query(const char* what) const;
};

} // namespace kel::windows
namespace kel::widgets {
class CheckBoxToggleButton;
}
namespace kel::windows {

// The snapshot autosave check box of the snapshots window's toolbar: it shows the state
// the view's owner gives and hands a click's new state to its control object.
class ToolbarAutosavesnapshotComponent : public ToolbarControlComponent, public juce::Button::Listener {
public:
    ToolbarAutosavesnapshotComponent(PatcherToolbarItemComponent* item, t_object* owner, t_jcontrol* control);
    ~ToolbarAutosavesnapshotComponent() override;
    void resized() override;
    void buttonClicked(juce::Button*) override;
    std::unique_ptr<kel::widgets::CheckBoxToggleButton> checkBox;
};

class ToolbarMeterSliderComponent : public ToolbarControlComponent {
public:
    static constexpr double kGainMidiPower = 4.816783015053441;
    ToolbarMeterSliderComponent(PatcherToolbarItemComponent* item, t_object* owner, t_jcontrol* control);
    void mouseMove(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse);}
    void mouseDown(const juce::MouseEvent& e) override { KEL_UI_EVENT(Mouse); track(e); }
    void mouseDrag(const juce::MouseEvent& e) override { KEL_UI_EVENT(Mouse); track(e); }
    void mouseUp(const juce::MouseEvent& e) override { KEL_UI_EVENT(Mouse); track(e); }
    void enablementChanged() override;
    void paint(juce::Graphics& g) override;
    void timerCallback();
    static int positionForGain(double gain);
    static double gainForPosition(int position);
    // A peak in decibels as a meter level (0 to 127).
    static int levelForDecibels(double db);
    // The slider position a press at y sets on a control of that height.
    static int positionForY(int y, int height);
    // A press at y (or one that asks for unity gain) sets the slider and writes the gain.
    void pressAt(int y, bool unity);
    // Reads the gain from the mixer's gain control into the slider.
    void updateGainSliderPosition();
    bool hasMixerOwner() const;
    int levels[2] = {0, 0};
    t_object* meterObject;

private:
    void track(const juce::MouseEvent& e);
    void drawMeter(juce::Graphics& g, int x, int level, int h, juce::Colour base, juce::Colour bright);
    ClockTimer timer;
    double lookMs = 33;   // 33 ms while the meter can show something
};

// Tests without a window manager say whether toolbar windows count as active (-1: ask the window).
void toolbar_set_window_active_override(int v);

// The control classes a toolbar item makes by name.
void toolbarcontrols_initclasses();
void viewzoommenu_initclass();
void toolbartitle_initclass();
void toolbarmeterslider_initclass();
void toolbartransport_initclass();
void toolbarautosavesnapshot_initclass();
// The caption class other code shows bubbles through.
void caption_initclass();

// A new copy of text with every find replaced (ignoring case when asked); the caller frees it.
char* stringutils_substitute(const char* text, const char* find, const char* replacement, long ignoreCase);

} // namespace kel::windows
