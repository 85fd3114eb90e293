// The toolkit side of document windows: the top-level window behind a window object,
// the constrainer that keeps the canvas inside its limits, the frame that holds the
// menu bar and the view's canvas, and the window record of a view.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/view/kel_uievent.h"

#include "patcher/jpatcher.h"
#include "ui/widgets/bars/kel_messagebar_juce.h"
#include "ui/widgets/menus/kel_menubar_juce.h"
#include "ui/widgets/bars/kel_findbar_juce.h"
#include "ui/windows/kel_drawer_juce.h"
#include "ui/windows/kel_framebars_juce.h"
#include "ui/windows/kel_tabs_juce.h"
#include "ui/windows/kel_windows.h"

#include <memory>
#include <vector>

namespace kel::windows {

// True once the toolkit has opened the display (any toolkit window needs it).
bool toolkit_display_open();

class PatcherFrameComponent;
class FavoriteSaveComponent;
class PatcherToolbarComponent;
class PatcherToolbarItemComponent;

// Limits interactive resizing so that the canvas inside the frame keeps its limits.
class PatcherBoundsConstrainer : public juce::ComponentBoundsConstrainer {
public:
    void setFrame(PatcherFrameComponent* f);
    void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                     const juce::Rectangle<int>& limits, bool top, bool left, bool bottom, bool right) override;

private:
    juce::Component::SafePointer<juce::Component> frame;
};

// Cascade slot counts, one per place, shared by all windows.
extern signed char s_wind_canons[6];
// Raised while a window sets its title; the menu layer leaves the menus alone meanwhile.
extern bool g_kel_inside_titleset;

// Frame insets of a native window (all 0 without a window manager).
juce::BorderSize<int> frame_insets(const juce::Component& c);

// Set once the first window of Kel's is made: until then nothing of Kel's is on the desktop,
// and asking the toolkit's desktop would make it (a display connection and a theme probe).
extern bool g_kelwindows_made;

class KelTopLevelWindow : public juce::DocumentWindow, private juce::AsyncUpdater {
public:
    KelTopLevelWindow(t_object* wind, t_object* owner);
    ~KelTopLevelWindow() override;

    void makeVisible();
    void makeInvisible();
    void updateComponent();
    void updateTitle();
    void updateDirty();
    void setProxyIcon();
    void updateBackgroundColor();
    juce::Colour getOwnerBackgroundColor() const;
    bool isFullScreen() const;
    void setReallyFullScreen(bool on);
    void moveIfOffDisplay();
    bool externalEditorEnabled() const;
    void recreateDesktopWindow();
    int getDesktopWindowStyleFlags() const override;
    void setBatchMode(bool on);
    void setName(const juce::String& name) override;

    t_object* windowObject() const { return wind; }
    t_object* ownerObject() const { return owner; }
    int cascadeSlot() const { return slot; }
    int recreations() const { return recreated; }

    // Style state the window object reads and sets.
    bool floating = false, titleBarHidden = false, hasZoom = true, hasClose = true, hasMinimise = true,
         hud = false, editedShown = false, closing = false;
    PatcherBoundsConstrainer constrainer;


private:
    void paint(juce::Graphics& g) override;
    void resized() override;
    void moved() override;
    void placeChanged();
    void broughtToFront() override;
    void activeWindowStatusChanged() override;
    void closeButtonPressed() override;
    bool keyPressed(const juce::KeyPress& key) override;
    juce::BorderSize<int> getBorderThickness() override { return {}; }
    void handleAsyncUpdate() override;
    void focusGained(FocusChangeType) override { KEL_UI_EVENT(Focus);}
    void focusLost(FocusChangeType) override { KEL_UI_EVENT(Focus);}
    void fullScreenChanged();
    void releaseSlot();
    void becameActive(bool active);

    t_object* wind;
    t_object* owner;
    int slot = 127;
    bool batch = false, recreatePending = false;
    int recreated = 0;
};

// The content of a patcher window: the menu bar at the top; below it the focus container
// with the canvas (or the tabs), the four toolbars round it and the bars that slide out
// under the top toolbar; the drawer at the right. The canvas comes from the view and is
// not owned.
// The frame is where toolkit drags of its boxes and cells start (a colour from a well to a
// colour cell); without a container above them those drags never began.
class PatcherFrameComponent : public juce::Component,
                              public juce::DragAndDropContainer,
                              private juce::ComponentListener,
                              public kel::widgets::MessageBarComponentListener {
public:
    PatcherFrameComponent(t_object* view, juce::Component* canvas);
    ~PatcherFrameComponent() override;

    juce::Rectangle<int> getBoundsForPatcherComponentBounds(const juce::Rectangle<int>& r) const;
    juce::Rectangle<int> getPatcherComponentBoundsForWindowBounds(const juce::Rectangle<int>& r) const;
    juce::Rectangle<int> getBoundsForPatcherAndVisibleBars() const;
    void adjustPatcherRectForSave(t_rect* r) const;
    int getHeightOfAllTopBars() const;
    // The drawer (drawer_juce.cpp): the content shown beside the canvas, 0 wide while closed.
    void openDrawer(juce::Component* content);
    void closeDrawer();
    int getDrawerWidth() const;
    FrameDrawer* getFrameDrawer() const { return drawerPart.get(); }
    // The sliding bars and the click screen (framebars_juce.cpp).
    void setFindVisible(bool show, bool selectAllVisible);
    bool isFindVisible() const;
    bool isFormatPaletteVisible() const;
    bool anyTopBarsHaveFocus() const;
    kel::widgets::FindComponent* getFindComponent() const { return findComponent.get(); }
    PatcherFrameBarContainerComponent* getFindBarContainer() const { return findBarContainer.get(); }
    PatcherFrameBarContainerComponent* getFormatBarContainer() const { return formatBarContainer.get(); }
    PatcherFrameBarContainerComponent* getMessageBarContainer() const { return messageBarContainer.get(); }
    // Holds the canvas (or the tabs), the toolbars and the bars' containers.
    PatcherFrameComponentFocusContainer* getFocusContainer() const { return focusContainer.get(); }
    // The desktop's kiosk-mode component holds the frame: no top or side toolbars, no drawer.
    bool isInKioskMode() const;
    void addClickScreen(t_object* client, juce::BorderSize<int> border);
    void removeClickScreen();
    PatcherFrameClickScreenComponent* getClickScreen() const;
    t_object* getView() const { return view; }
    juce::Component* getPatcherComponent() const { return patcherComponent.getComponent(); }
    kel::menus::MenuBarHost& menuBar() { return menubar; }
    int menuBarHeight() const;
    // Shows the patcher's first obtrusive error in the message bar, or hides the bar.
    void updateObtrusiveErrors();
    kel::widgets::MessageBarComponent& getMessageBar() { return messageBar; }
    // Tabs (tabs_juce.cpp): shown while the patcher has tab records, in the canvas's place.
    void updateTabs();
    PatcherTabbedComponent* getTabbedComponent() const { return tabbedComponent.get(); }
    t_object* getActivePatcherview() const;
    juce::Component* getActivePatcherComponent() const;
    // What the frame lays out below its bars: the tab component, else the canvas.
    juce::Component* getContentComponent() const;

    void messageBarClicked(kel::widgets::MessageBarComponent*) override;
    void messageBarClearButtonClicked(kel::widgets::MessageBarComponent*) override;
    void messageBarLinkButtonClicked(kel::widgets::MessageBarComponent*, juce::Button* b) override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // ---- the toolbars (toolbarframe_juce.cpp) ----
    void setToolbarMode(int mode, bool animate);
    int getToolbarMode() const { return toolbarMode; }
    void invalidateToolbar();
    void toolbarChanged();
    void updateToolbarTimers();
    PatcherToolbarComponent* getPatcherToolbarComponent(int position) const;
    PatcherToolbarItemComponent* getToolbarItemForCommand(t_symbol* name) const;
    // The snippet save bar (favoritesave_juce.cpp): made on the first request, kept with the frame.
    void showFavoriteSave(t_object* owner);
    FavoriteSaveComponent* getFavoriteSave() const { return favoriteSave.get(); }
    void notifyToolbarPinChanged(PatcherToolbarComponent* t);
    void cancelCurrentWindowAnimation();
    bool isAnimatingWindow() const { return animatingWindow; }
    // The toolbar set the view asks for; a patcher without one of its own gets the editor's.
    t_symbol* getToolbarIdForLayout() const;
    int getHeightOfTopBarsThatShouldHideWithTheTopPatcherToolbar() const;
    int getHeightOfTopBarsThatCurrentlyConsumePatcherSpace() const;
    int getMessageBarHeightForLayout() const;
    void keepMenuBarInFront();
    int getToolbarHeightForLayout(const PatcherToolbarComponent* t) const;
    int getToolbarWidthForLayout(const PatcherToolbarComponent* t) const;

private:
    void componentMovedOrResized(juce::Component& c, bool moved, bool resized) override;
    void parentHierarchyChanged() override;
    // Toolbar room on each side of the canvas, and the canvas's place between them.
    juce::BorderSize<int> toolbarInsets() const;
    juce::Rectangle<int> canvasBoundsForLayout() const;
    void createToolbars();
    void layoutToolbars(juce::Rectangle<int> content, int bars);
    void updateWindowBounds();
    juce::Rectangle<int> getMonitorRectReducedByWindowBorders() const;
    void windowAnimationEnded();
    t_object* view;
    juce::Component::SafePointer<juce::Component> patcherComponent;
    kel::menus::MenuBarHost menubar;
    kel::widgets::MessageBarComponent messageBar;
    std::unique_ptr<PatcherTabbedComponent> tabbedComponent;
    std::unique_ptr<FrameDrawer> drawerPart;
    std::unique_ptr<kel::widgets::FindComponent> findComponent;
    std::unique_ptr<PatcherFrameComponentFocusContainer> focusContainer;
    std::unique_ptr<PatcherFrameBarContainerComponent> formatBarContainer, findBarContainer, messageBarContainer;
    std::unique_ptr<PatcherFrameClickScreenComponent> clickScreen;
    juce::BorderSize<int> clickScreenBorder;
    void makeTopBars();
    void updateTopBarPositions();
    void layoutClickScreen();
    int drawerSpace() const;
    int layoutDrawer(int contentTop);
    std::unique_ptr<PatcherToolbarComponent> bottomToolbar, topToolbar, leftToolbar, rightToolbar;
    std::unique_ptr<juce::Component> menuBackdrop;   // hides a slid-out toolbar under the menu bar
    int toolbarMode = 1;
    bool animatingWindow = false, allToolbarsTransition = false, lastKioskState = false;
    int laidOutWidth = 0;   // the frame's width at the last layout
    juce::Component* transitioning = nullptr;
    juce::Rectangle<int> contentTargetScreenBounds;
    // Last, so it goes first: the bar listens to the frame.
    std::unique_ptr<FavoriteSaveComponent> favoriteSave;
};

// The window side of one view.
struct ViewWindow {
    t_object* view = nullptr;
    t_jpatcher* patcher = nullptr;
    t_object* wind = nullptr;
    std::unique_ptr<PatcherFrameComponent> frame;
    juce::Component::SafePointer<juce::Component> canvas;
    bool visible = false, active = false, freeing = false, skipactivation = false, windowmsg = false;
    long presentation = 0;
    t_symbol* titleoverride = nullptr;
    std::vector<t_object*> temps;
    t_object* drawercontroller = nullptr;
    t_object* drawerowner = nullptr;   // the view whose drawer last showed this one
};

// Starts the window side of a view whose canvas is given; makes the window object
// when wantWindow is set. Detach before the canvas goes.
ViewWindow* viewwindow_attach(t_object* view, t_jpatcher* p, juce::Component* canvas, bool wantWindow);
ViewWindow* viewwindow_of(t_object* view);
void viewwindow_detach(t_object* view);

// The window object comes first in the front-to-back order of windows.
void windoworder_tofront(t_object* wind);

// The toolkit window of a window object, or null.
KelTopLevelWindow* toplevel_of(t_object* wind);

// Brings a top-level window to the front: asked of the window manager, and with none (a
// bare display, which leaves the request unanswered) Kel's other windows restacked below
// it; windows that float stay above a window that does not.
void raise_window(juce::Component& window, bool activate = true);

} // namespace kel::windows

// The frame's messages on the view class: the click screen.
KEL_API void patcherview_framebars_addmethods(t_class* c);
// The frame of a view (its own), or null.
KEL_API kel::windows::PatcherFrameComponent* patcherview_getpatcherframe(t_object* v);
// Whether a toolkit top-level window is the application's active non-floating window
// object, and whether it floats (0 for windows that are not window objects').
KEL_API long jwind_isactivenonfloatingwindow(juce::Component* window);
KEL_API long jwind_isfloating(juce::Component* window);
// The zoom steps a view offers (percent), and the owner of its top patcher's mixer patcher.
KEL_API void patcherview_get_zoomtable(t_object* v, int* count, int** table);
KEL_API t_object* patcherview_getmixerpatcherowner(t_object* v);
// The frame's toolbar by one-bit code (1 left, 2 top, 4 right, 8 bottom), or null.
KEL_API kel::windows::PatcherToolbarComponent* patcherview_getpatchertoolbarcomponent(t_object* v, long which);
KEL_API void patcherview_unlockunpinnedtoolbar(t_object* v, long which);
// The view's toolbar messages ("invalidatetoolbar", "refreshtoolbars", the item bounds).
void patcherview_toolbar_addmethods(t_class* c);
// Writes the patcher's mask of unpinned toolbars.
KEL_API void patcherview_update_jpatcher_toolbars_unpinned_last_save_attr(t_object* v);
