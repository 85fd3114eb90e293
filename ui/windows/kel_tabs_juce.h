// The tabs of a patcher window: one tab per tab record of the window's patcher, each
// showing the canvas of a patcher view (the window's own view for the root patcher's
// tab). A "?" tab is a button that opens the documentation menu. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/view/kel_uievent.h"

#include "kernel/kel.h"

#include <memory>
#include <vector>

namespace kel::windows {

class PatcherTabbedComponent;

// One tab: its record, the view it shows (the main view or one made for it, owned) and
// what last had the keyboard focus inside it.
struct TabData {
    TabData(t_object* mainView, t_object* record);
    ~TabData();
    TabData(const TabData&) = delete;
    TabData& operator=(const TabData&) = delete;

    t_object* mainView;
    t_object* record;
    t_object* tabView = nullptr;
    t_object* holder = nullptr;   // the window whose commands the tab's view may take
    juce::Component::SafePointer<juce::Component> tabComponent;
    juce::Component::SafePointer<juce::Component> lastFocus;
    bool pendingFree = false;
};

class PatcherTabBarButton : public juce::TabBarButton {
public:
    PatcherTabBarButton(PatcherTabbedComponent& owner, const juce::String& name, juce::TabbedButtonBar& bar);
    bool isDocumentation() const { return documentation; }
    void clicked(const juce::ModifierKeys& mods) override;

private:
    PatcherTabbedComponent& owner;
    bool documentation;
};

class TabbedButtonBarMouseListener : public juce::MouseListener {
public:
    TabbedButtonBarMouseListener(PatcherTabbedComponent& owner, juce::TabbedButtonBar& bar);
    ~TabbedButtonBarMouseListener() override;
    void mouseDown(const juce::MouseEvent& e) override;

private:
    PatcherTabbedComponent& owner;
    juce::TabbedButtonBar& bar;
};

class PatcherTabbedComponent : public juce::TabbedComponent, public juce::FocusChangeListener {
public:
    static constexpr int tabBarDepth = 26;

    // Kel's own tab bar in place of the toolkit's: it tells its owner of the current tab,
    // of pop-up clicks and of new buttons, and its overflow button opens Kel's own menu of
    // the tabs that do not fit (the toolkit keeps its own menu private).
    class ButtonBar : public juce::TabbedButtonBar {
    public:
        explicit ButtonBar(PatcherTabbedComponent& owner);
        ~ButtonBar() override;
        void currentTabChanged(int index, const juce::String& name) override;
        void popupMenuClickOnTab(int index, const juce::String& name) override;
        juce::TabBarButton* createTabButton(const juce::String& name, int index) override;
        void resized() override;
        // The menu of the tabs whose buttons are hidden; a "?" tab comes as the
        // "Documentation" submenu the main view fills.
        void showExtraItemsMenu();
        // The overflow button, while the tabs do not all fit.
        juce::Button* getExtrasButton() const;

    private:
        void hookExtrasButton();
        PatcherTabbedComponent& owner;
    };

    explicit PatcherTabbedComponent(t_object* mainView);
    ~PatcherTabbedComponent() override;

    void updateTabs();
    t_object* getCurrentTabPatcherview() const;
    int getIndexForPatcherview(t_object* view) const;
    t_object* getPatcherviewForTab(int index) const;
    void activateCurrentTabPatcherview();
    void addPatchertabIfNeededElseUpdateName(t_object* record);
    void deletePendingFreeOnAllTabData();
    void showSeeAlsoMenu(juce::Button* button, const juce::String& name);
    // The bar's own context menu: "Show Root Patcher on Tab".
    void showBarMenu(juce::Point<int> screen);

    t_object* getMainView() const { return mainView; }
    t_object* getHolder() const { return holder; }
    bool isMenuBusy() const { return menuBusy; }
    // The tabbed component whose tabs show the view, or null.
    static PatcherTabbedComponent* holding(t_object* view);

    void paint(juce::Graphics& g) override;
    void currentTabChanged(int index, const juce::String& name) override;
    void popupMenuClickOnTab(int, const juce::String&) override { KEL_UI_EVENT(Mouse);}   // a tab's own pop-up click does nothing
    juce::TabBarButton* createTabButton(const juce::String& name, int index) override;
    void globalFocusChanged(juce::Component* focused) override;

    // The content of the current tab, shown in the component.
    juce::Component* getShownContent() const { return shownContent.getComponent(); }

private:
    TabData* dataFor(juce::Component* content) const;
    // The bar's current tab changed: its content is shown in place of the last one's.
    void showTabContent(int index, const juce::String& name);
    juce::Component::SafePointer<juce::Component> shownContent;

    t_object* mainView;
    t_object* holder = nullptr;
    std::vector<std::unique_ptr<TabData>> tabData;
    std::unique_ptr<TabbedButtonBarMouseListener> barMouseListener;
    bool menuBusy = false;
};

} // namespace kel::windows

// The tab action menu of a view: the "tab_actionmenu" entries put into a pop-up menu
// (a t_jpopupmenu), and the chosen row carried out (its command's message to the view,
// with the row's object when it has one).
KEL_API void tabmenu_popup(t_object* view, void* unused, void* popup);
KEL_API void tabmenu_result(t_object* view, void* unused1, void* unused2, long id);
// The view of the current tab of the view's window, or the view itself.
KEL_API t_object* patcherview_currenttabpatcherview(t_object* v);
