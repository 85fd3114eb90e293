// The pop-over holder "jpopupholder": the kernel object a patcher view is given as its
// host by class name, and the floating panel that shows the view's component.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "kernel/kel.h"
#include "ui/widgets/popups/kel_popupholder.h"

class JPopupHolderComponent;
class WindowFollower;

typedef struct _jpopupholder {
    t_object ob;
    t_object* view;
    JPopupHolderComponent* component;
    char autodismiss;
} t_jpopupholder;

class JPopupHolderComponent : public juce::Component, private juce::Timer {
public:
    explicit JPopupHolderComponent(t_object* view);
    ~JPopupHolderComponent() override;

    void show(bool modal);
    void hide();
    void setContentRect(const t_rect& r);
    juce::Rectangle<int> contentBounds() const;
    void positionNearToolbarButton();
    void adjustBoundsToKeepOnScreen();
    void makeFollower();
    void dropFollower();
    juce::Component* followedWindow() const;
    void setBorderThickness(float t);
    void setClickScreenBlocks(bool on);
    void setFollowEdges(int e);
    juce::Component* getClickScreen() const { return clickScreen.get(); }
    kelpopup::Border border() const;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent&) override;
    void paint(juce::Graphics& g) override;
    void focusGained(FocusChangeType) override;
    void focusLost(FocusChangeType) override;
    void focusOfChildComponentChanged(FocusChangeType) override;
    void resized() override;
    void inputAttemptWhenModal() override;
    // Escape dismisses the panel as a click outside it does.
    bool keyPressed(const juce::KeyPress& key) override;

    t_jpopupholder* owner = nullptr;
    t_object* hostedView = nullptr;
    t_object* ownerView = nullptr;
    juce::Component::SafePointer<juce::Component> patcherComponent, contentComponent;
    bool dismissing = false;
    juce::Point<int> dragStart;
    t_symbol* toolbarCommand = nullptr;
    bool drawArrow = false;
    juce::Point<int> arrowTip;
    int arrowSide = 0;
    int arrowSize = 16;
    bool followOwnerView = false, ignoreKeyPresses = false, positionInsideToolbar = false, wantsFocus = false;
    bool modal = false, canDragBackground = false, clickScreenBlocksMouse = false;
    juce::Colour borderColour = juce::Colours::darkgrey;
    float borderThickness = 3, cornerSize = 10;
    int toolbarOffset = 0, animationTime = 0, animationGrowPos = 0, followEdges = 5;

private:
    void timerCallback() override;
    // Off the desktop, the window beneath told to paint the area the panel covered.
    void leaveDesktop(juce::Component* beneath);
    juce::Component* ownerTopWindow() const;
    juce::Path arrowPath(juce::Rectangle<float> content, float r, juce::Point<float> tip) const;

    std::unique_ptr<WindowFollower> follower;
    // The window the panel stands over, as it was shown: told to paint the area when the panel
    // goes, even once the panel no longer follows it (freed with its patcher).
    juce::Component::SafePointer<juce::Component> beneathWhenShown;
    std::unique_ptr<juce::Component> clickScreen;
    kelpopup::IRect buttonRect;
    juce::Rectangle<int> finalBounds;
    double animationStart = 0;
    bool hiding = false;
};

KEL_API void jpopupholder_initclass(void);
// Stores the panel's bounds as the hosted patcher's "defrect".
void jpopupholder_storerect(t_jpopupholder* x);
// The panel of a holder object (null for anything else).
JPopupHolderComponent* jpopupholder_component(t_object* x);
