// The tabs of a patcher window and the frame's share of them: the tabbed component in
// place of the canvas while the patcher has tab records, rebuilt from the records, the
// view of the current tab activated, the "?" tab's documentation menu, the bar's context
// menu, and "showtab".
#include "ui/windows/kel_tabs_juce.h"
#include "patcher/kel_patcher_hooks.h"
#include "ui/view/kel_uievent.h"

#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/interaction/kel_popupmenu.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/look/kel_lookandfeel.h"
#include "prefs/kel_translation.h"
#include "ui/windows/kel_windows_juce.h"

#include <algorithm>
#include <string>

namespace kel::windows {

namespace {

// Keeps the tabs of a patcher window in step with the patcher's tab records. The frame's
// updateTabs makes or drops the tabbed component, whose own updateTabs matches records to TabData
// objects, which pair a record with a view and its canvas. A change of the current tab runs from
// the button bar through showTabContent, which swaps the canvas, to activateCurrentTabPatcherview,
// which tells the view and points the window's commands at it. The menu functions share a static
// row table: tabmenu_popup fills it and tabmenu_result turns a chosen id back into a command, so
// the first has to run before the second.
t_symbol* sym(const char* s) { return gensym(s); }

// The tabbed components now alive, added in their constructor and removed in their destructor.
// PatcherTabbedComponent::holding searches this list to find the one that shows a given view.
std::vector<PatcherTabbedComponent*>& live() {
    static std::vector<PatcherTabbedComponent*> v;
    return v;
}

// Asks the view for its canvas through an out pointer. A null view, or one without the method,
// gives null.
juce::Component* canvas_of(t_object* view) {
    juce::Component* c = nullptr;
    if (view && zgetfn(view, sym("patchercomponent"))) object_method(view, sym("patchercomponent"), &c);
    return c;
}

t_object* holder_of(t_object* view) {
    t_object* h = nullptr;
    if (view && zgetfn(view, sym("getholder"))) object_method(view, sym("getholder"), &h);
    return h;
}

// The window may be gone while a tab still remembers it, hence the object_valid test before its
// attributes are read.
t_object* command_target(t_object* wind) {
    return wind && object_valid(wind) && object_attr_get(wind, sym("commandtarget"))
               ? (t_object*)object_attr_getobj(wind, sym("commandtarget"))
               : nullptr;
}

t_object* record_patcher(t_object* record) {
    return record && object_attr_get(record, sym("tabpatcher")) ? (t_object*)object_attr_getobj(record, sym("tabpatcher"))
                                                                 : nullptr;
}

} // namespace

// ---- one tab ----

TabData::TabData(t_object* main, t_object* rec) : mainView(main), record(rec) {
    t_object* own = (t_object*)patcherview_get_patcher(main);
    t_object* tabpatcher = record_patcher(rec);
    // The record of the window's own patcher reuses the main view instead of making a second one.
    // The destructor tells the two cases apart by the same comparison.
    if (tabpatcher && tabpatcher == own) {
        tabView = main;
    } else if (tabpatcher) {
        t_atom a[3];
        atom_setobj(a, tabpatcher);
        // A symbol in second place asks for a view without a window of its own; the holder follows
        // as the third atom.
        atom_setsym(a + 1, sym("jwind"));
        holder = holder_of(main);
        atom_setobj(a + 2, holder);
        tabView = (t_object*)object_new_typed(sym("nobox"), sym("patcherview"), 3, a);
        if (tabView) object_method(tabView, sym("vis"));
    }
    // A record without a patcher has no view and so a null component here. Its tab still exists,
    // but dataFor finds nothing for it.
    tabComponent = canvas_of(tabView);
}

TabData::~TabData() {
    if (tabView && tabView != mainView) {
        // The window's commands go back to its own view, never to a freed one.
        if (command_target(holder) == tabView) object_attr_setobj(holder, sym("commandtarget"), mainView);
        // Only views made by this object get here; the main view belongs to the window.
        object_free(tabView);
    }
    tabView = nullptr;
}

// ---- the buttons and the bar's mouse ----

PatcherTabBarButton::PatcherTabBarButton(PatcherTabbedComponent& o, const juce::String& name, juce::TabbedButtonBar& bar)
    : juce::TabBarButton(name, bar), owner(o), documentation(name == "?") {
    // The documentation tab opens its menu on the press, not on the release.
    if (documentation) setTriggeredOnMouseDown(true);
}

void PatcherTabBarButton::clicked(const juce::ModifierKeys& mods) {
    KEL_UI_EVENT(Command);
    // The base class would make the clicked tab current. The "?" tab skips that, so the page
    // behind its menu stays as it is.
    if (documentation) owner.showSeeAlsoMenu(this, getButtonText());
    else juce::TabBarButton::clicked(mods);
}

TabbedButtonBarMouseListener::TabbedButtonBarMouseListener(PatcherTabbedComponent& o, juce::TabbedButtonBar& b)
    : owner(o), bar(b) {
    // false leaves out events from the bar's child components.
    bar.addMouseListener(this, false);
}
TabbedButtonBarMouseListener::~TabbedButtonBarMouseListener() { bar.removeMouseListener(this); }

void TabbedButtonBarMouseListener::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // Presses on the bar itself, not on its buttons.
    if (e.eventComponent != &bar || !e.mods.isPopupMenu()) return;
    owner.showBarMenu(e.getScreenPosition());
}

// ---- Kel's tab bar ----

PatcherTabbedComponent::ButtonBar::ButtonBar(PatcherTabbedComponent& o)
    : juce::TabbedButtonBar(juce::TabbedButtonBar::TabsAtTop), owner(o) {}

PatcherTabbedComponent::ButtonBar::~ButtonBar() = default;

void PatcherTabbedComponent::ButtonBar::currentTabChanged(int index, const juce::String& name) {
    KEL_UI_EVENT(Command);
    // Takes the place of the base component's own page switching, so showing and activating a page
    // both start here.
    owner.showTabContent(index, name);
}

void PatcherTabbedComponent::ButtonBar::popupMenuClickOnTab(int index, const juce::String& name) {
    KEL_UI_EVENT(Mouse);
    owner.popupMenuClickOnTab(index, name);
}

juce::TabBarButton* PatcherTabbedComponent::ButtonBar::createTabButton(const juce::String& name, int index) {
    return owner.createTabButton(name, index);
}

void PatcherTabbedComponent::ButtonBar::resized() {
    KEL_UI_EVENT(Async);
    juce::TabbedButtonBar::resized();
    // Repeated after each layout, since the toolkit may have made a new overflow button. Setting
    // onClick again merely replaces the handler.
    hookExtrasButton();
}

juce::Button* PatcherTabbedComponent::ButtonBar::getExtrasButton() const {
    // The toolkit gives no access to its overflow button, so it is recognised as the one child
    // that is a button but not a tab button.
    for (juce::Component* c : getChildren())
        if (auto* b = dynamic_cast<juce::Button*>(c); b && !dynamic_cast<juce::TabBarButton*>(c)) return b;
    return nullptr;
}

// The toolkit makes the overflow button when it lays the tabs out; its press is Kel's.
void PatcherTabbedComponent::ButtonBar::hookExtrasButton() {
    if (juce::Button* b = getExtrasButton()) {
        // The handler belongs to the button, so it holds the bar weakly and does nothing once the
        // bar is gone.
        juce::Component::SafePointer<ButtonBar> self(this);
        b->onClick = [self] {
            if (self) self->showExtraItemsMenu();
        };
    }
}

void PatcherTabbedComponent::ButtonBar::showExtraItemsMenu() {
    juce::Button* extras = getExtrasButton();
    t_jpopupmenu* menu = jpopupmenu_create();
    jpopupmenu_setstandardstyle(menu, 1, 0, 0);
    for (int i = 0; i < getNumTabs(); ++i) {
        juce::TabBarButton* b = getTabButton(i);
        // Tabs that did not fit have been made invisible by the layout; those are the ones to
        // list.
        if (!b || b->isVisible()) continue;
        juce::String name = getTabNames()[i];
        if (name != "?") {
            // Tab ids start at 1000 to stay clear of the documentation rows, whose ids from
            // add_row end at 200. Tab 3 gets id 1003, and choosing it selects index 1003 - 1000 =
            // 3.
            jpopupmenu_additem(menu, 1000 + i, name.toRawUTF8(), nullptr, i == getCurrentTabIndex() ? 1 : 0, 0, nullptr);
            continue;
        }
        t_jpopupmenu* docs = jpopupmenu_create();
        jpopupmenu_setstandardstyle(docs, 1, 0, 24);
        object_method(owner.mainView, sym("tabmenu"), (void*)"?", docs);
        jpopupmenu_addseparator(menu);
        jpopupmenu_addsubmenu(menu, str_tr("Documentation"), docs, 0);
        jpopupmenu_destroy(docs);
    }
    juce::Rectangle<int> r = extras ? extras->getScreenBounds() : getScreenBounds();
    juce::Component::SafePointer<ButtonBar> self(this);
    int result = jpopupmenu_popup_belowrect(menu, t_rect{(double)r.getX(), (double)r.getY(), (double)r.getWidth(),
                                                         (double)r.getHeight()}, 0);
    // The menu can run for a while and the bar may be deleted meanwhile, so self is tested before
    // a member is used. A result of 0 matches neither branch.
    if (self && result >= 1000) setCurrentTabIndex(result - 1000, true);
    else if (self && result > 0) object_method(owner.mainView, sym("tabmenu_result"), (void*)"?", menu, (void*)(intptr_t)result);
    jpopupmenu_destroy(menu);
}

// ---- the tabbed component ----

PatcherTabbedComponent::PatcherTabbedComponent(t_object* view)
    : juce::TabbedComponent(juce::TabbedButtonBar::TabsAtTop), mainView(view) {
    // Kel's bar takes the toolkit's place.
    removeChildComponent(tabs.get());
    // The base class reaches its bar through tabs, so calls such as addTab and getTabbedButtonBar
    // now work on this one.
    tabs = std::make_unique<ButtonBar>(*this);
    addAndMakeVisible(tabs.get());
    setOutline(0);
    holder = holder_of(view);
    // Made after the bar is replaced: the listener registers itself with the bar it is given, and
    // keeps a reference to it.
    barMouseListener = std::make_unique<TabbedButtonBarMouseListener>(*this, getTabbedButtonBar());
    getTabbedButtonBar().setInterceptsMouseClicks(true, true);
    juce::Desktop::getInstance().addFocusChangeListener(this);
    live().push_back(this);
}

PatcherTabbedComponent::~PatcherTabbedComponent() {
    live().erase(std::remove(live().begin(), live().end(), this), live().end());
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    // The listener's destructor unregisters from the bar, so it has to go while the bar still
    // exists.
    barMouseListener.reset();
    // Clearing the tabs can call back into showTabContent, which looks things up in tabData, so
    // the data is cleared after the tabs.
    clearTabs();
    tabData.clear();
}

PatcherTabbedComponent* PatcherTabbedComponent::holding(t_object* view) {
    for (PatcherTabbedComponent* t : live())
        if (t->getIndexForPatcherview(view) >= 0) return t;
    return nullptr;
}

TabData* PatcherTabbedComponent::dataFor(juce::Component* content) const {
    // Tabs without a view have no content; without this test a null would match the first TabData
    // whose component is null.
    if (!content) return nullptr;
    for (const auto& d : tabData)
        if (d->tabComponent.getComponent() == content) return d.get();
    return nullptr;
}

t_object* PatcherTabbedComponent::getCurrentTabPatcherview() const { return getPatcherviewForTab(getCurrentTabIndex()); }

int PatcherTabbedComponent::getIndexForPatcherview(t_object* view) const {
    for (int i = 0; i < getNumTabs(); ++i)
        if (view && getPatcherviewForTab(i) == view) return i;
    return -1;
}

t_object* PatcherTabbedComponent::getPatcherviewForTab(int index) const {
    if (index < 0 || index >= getNumTabs()) return nullptr;
    // Goes by the content component and not by position in tabData, because the order of tabData
    // need not follow the order of the tabs once records move.
    TabData* d = dataFor(getTabContentComponent(index));
    return d ? d->tabView : nullptr;
}

void PatcherTabbedComponent::addPatchertabIfNeededElseUpdateName(t_object* record) {
    t_symbol* name = object_attr_get(record, sym("tabname")) ? object_attr_getsym(record, sym("tabname")) : nullptr;
    TabData* d = nullptr;
    for (const auto& each : tabData)
        if (each->record == record) d = each.get();
    if (d) {
        // The record is still in use, so its existing view is kept and survives the clean-up in
        // deletePendingFreeOnAllTabData.
        d->pendingFree = false;
    } else {
        tabData.push_back(std::make_unique<TabData>(mainView, record));
        d = tabData.back().get();
    }
    // The final false leaves the canvas's ownership with its view; the tabbed component must not
    // delete it.
    addTab(juce::String::fromUTF8(name ? name->s_name : ""), juce::Colours::white, d->tabComponent.getComponent(), false);
    resized();
}

void PatcherTabbedComponent::deletePendingFreeOnAllTabData() {
    // Runs from the end, so that erasing an element does not shift those still to be visited.
    for (size_t i = tabData.size(); i-- > 0;)
        if (tabData[i]->pendingFree) tabData.erase(tabData.begin() + (long)i);
}

void PatcherTabbedComponent::updateTabs() {
    t_jpatcher* p = patcherview_get_patcher(mainView);
    if (!p) return;
    t_object** records = nullptr;
    long n = jpatcher_gettabs(p, &records);
    std::vector<t_object*> list(records, records + n);   // the list may change while tabs are made
    // Read before clearTabs, which loses the current index.
    t_object* was = getCurrentTabPatcherview();
    // Every entry is marked first and unmarked if its record turns up again; what stays marked has
    // lost its record. With entries A, B, C and records A, C, D, B is freed, D is made, and A and
    // C keep their views.
    for (auto& d : tabData) d->pendingFree = true;
    clearTabs();
    for (t_object* r : list) addPatchertabIfNeededElseUpdateName(r);
    deletePendingFreeOnAllTabData();
    // The view in was may have been freed just above. The lookup only compares its address, and
    // gives -1 if no tab has it.
    int index = was ? getIndexForPatcherview(was) : -1;
    // Falls back to the first tab: an index of -1 becomes 0.
    if (getNumTabs() > 0) setCurrentTabIndex(std::max(0, index), true);
}

void PatcherTabbedComponent::showTabContent(int index, const juce::String& name) {
    juce::Component* c = index >= 0 && index < getNumTabs() ? getTabContentComponent(index) : nullptr;
    if (c != shownContent.getComponent()) {
        // The old content may already have been moved to another parent, which then decides on its
        // visibility.
        if (juce::Component* old = shownContent.getComponent(); old && old->getParentComponent() == this) {
            old->setVisible(false);
            removeChildComponent(old);
        }
        shownContent = c;
        if (c) {
            // A parent first, so that the content is shown with one.
            addChildComponent(c);
            // A component without a look of its own takes its parent's, and the parent has just
            // changed.
            c->sendLookAndFeelChange();
            c->setVisible(true);
            c->toFront(false);
        }
        repaint();
    }
    // Runs even if the content is the same, so the page gets its bounds before its view is
    // activated.
    resized();
    currentTabChanged(index, name);
}

void PatcherTabbedComponent::currentTabChanged(int, const juce::String&) { KEL_UI_EVENT(Command); activateCurrentTabPatcherview(); }

void PatcherTabbedComponent::activateCurrentTabPatcherview() {
    int index = getCurrentTabIndex();
    TabData* d = index >= 0 ? dataFor(getTabContentComponent(index)) : nullptr;
    // With no current tab, or one without data, the main view is activated instead. A tab whose
    // data has a null view activates nothing.
    t_object* view = d ? d->tabView : mainView;
    if (view) {
        object_method(view, sym("activate"), (void*)1);
        // A tab's own view has no window: the window's menu commands and keys go to it
        // while its page is shown (the main view takes them back through its activation).
        if (view != mainView && command_target(holder)) object_attr_setobj(holder, sym("commandtarget"), view);
        if (t_object* app = (t_object*)sym("kel")->s_thing; app && holder && object_attr_get(app, sym("activewindow")))
            object_attr_setobj(app, sym("activewindow"), holder);
        if (mainView) object_notify(mainView, sym("activeviewchanged"), view);
    }
    // Gives the keyboard back to the component that last had it on this page, as noted by
    // globalFocusChanged. One that is not showing cannot take the focus and is skipped.
    if (d)
        if (juce::Component* f = d->lastFocus.getComponent(); f && f->isShowing()) f->grabKeyboardFocus();
}

void PatcherTabbedComponent::globalFocusChanged(juce::Component* focused) {
    KEL_UI_EVENT(Focus);
    juce::Component* content = shownContent.getComponent();
    // The desktop reports focus changes from the whole application; only those inside the shown
    // page count. Losing the focus (null) keeps the last entry, which is what allows it to be
    // restored.
    if (!focused || !content || !(content == focused || content->isParentOf(focused))) return;
    if (TabData* d = dataFor(content)) d->lastFocus = focused;
}

juce::TabBarButton* PatcherTabbedComponent::createTabButton(const juce::String& name, int) {
    return new PatcherTabBarButton(*this, name, getTabbedButtonBar());
}

// With the application's look, the bar's background is Kel's bar painter, over the bar only.
void PatcherTabbedComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    // A component that runs under a look other than the default one gets no bar background here.
    if (&getLookAndFeel() != &juce::LookAndFeel::getDefaultLookAndFeel()) return;
    auto* own = dynamic_cast<KelLookAndFeel*>(&getLookAndFeel());
    KelLookAndFeel* look = own ? own : &kel_lookandfeel();
    juce::Rectangle<int> bar = getTabbedButtonBar().getBounds();
    juce::Graphics::ScopedSaveState keep(g);
    // The clip is given in this component's coordinates, so it has to come before setOrigin moves
    // them to the bar's corner.
    g.reduceClipRegion(bar);
    g.setOrigin(bar.getPosition());
    look->paintBarBackground(g, bar.getWidth(), bar.getHeight());
}

void PatcherTabbedComponent::showSeeAlsoMenu(juce::Button* button, const juce::String& name) {
    // Refuses a second menu while one is still open.
    if (menuBusy || !button) return;
    menuBusy = true;
    t_jpopupmenu* menu = jpopupmenu_create();
    jpopupmenu_setstandardstyle(menu, 1, 0, 24);
    // Keeps the characters alive: text.c_str() is passed both before and after the menu runs.
    std::string text = name.toStdString();
    object_method(mainView, sym("tabmenu"), (void*)text.c_str(), menu);
    juce::Rectangle<int> r = button->getScreenBounds();
    int result = jpopupmenu_popup_belowrect(menu, t_rect{(double)r.getX(), (double)r.getY(), (double)r.getWidth(),
                                                         (double)r.getHeight()}, 0);
    if (result != 0) object_method(mainView, sym("tabmenu_result"), (void*)text.c_str(), menu, (void*)(intptr_t)result);
    jpopupmenu_destroy(menu);
    menuBusy = false;
}

void PatcherTabbedComponent::showBarMenu(juce::Point<int> screen) {
    t_jpatcher* p = patcherview_get_patcher(mainView);
    if (!p) return;
    long shown = object_attr_getlong(p, sym("showrootpatcherontab"));
    t_jpopupmenu* menu = jpopupmenu_create();
    jpopupmenu_setstandardstyle(menu, 1, 0, 0);
    jpopupmenu_additem(menu, 1, str_tr("Show Root Patcher on Tab"), nullptr, shown ? 1 : 0, 0, nullptr);
    int result = jpopupmenu_popup_centered(menu, t_pt{(double)screen.x, (double)screen.y}, 0);
    jpopupmenu_destroy(menu);
    // The only item has id 1; any other result leaves the setting alone.
    if (result != 1) return;
    t_atom a;
    atom_setlong(&a, shown ? 0 : 1);
    // One undoable change through the controller; the tab list follows through "tabschanged".
    if (t_object* c = jpatcher_get_controller(p)) jpatchercontroller_setpatcherattr(c, sym("showrootpatcherontab"), 1, &a);
    else object_attr_setvalueof(p, sym("showrootpatcherontab"), 1, &a);
}

// ---- the frame's share ----

juce::Component* PatcherFrameComponent::getContentComponent() const {
    if (tabbedComponent) return tabbedComponent.get();
    return patcherComponent.getComponent();
}

t_object* PatcherFrameComponent::getActivePatcherview() const {
    // The current tab may have no view, and then the window's own view is the active one.
    if (tabbedComponent)
        if (t_object* v = tabbedComponent->getCurrentTabPatcherview()) return v;
    return view;
}

juce::Component* PatcherFrameComponent::getActivePatcherComponent() const { return canvas_of(getActivePatcherview()); }

void PatcherFrameComponent::updateTabs() {
    t_jpatcher* p = view ? patcherview_get_patcher(view) : nullptr;
    if (!p) return;
    bool any = jpatcher_gettabs(p, nullptr) > 0;
    juce::Component* canvas = patcherComponent.getComponent();
    if (!any && tabbedComponent) {
        tabbedComponent->removeComponentListener(this);
        // Takes the canvas out of the page before the component is destroyed.
        tabbedComponent->clearTabs();
        // The position is read before the removal, so that the canvas returns to the same place
        // among its siblings.
        int at = focusContainer->getIndexOfChildComponent(tabbedComponent.get());
        focusContainer->removeChildComponent(tabbedComponent.get());
        tabbedComponent.reset();
        // showTabContent hides the content it removes, so the canvas has to be made visible again.
        if (canvas) focusContainer->addChildComponent(canvas, at), canvas->setVisible(true);
        resized();
    } else if (any && !tabbedComponent) {
        tabbedComponent = std::make_unique<PatcherTabbedComponent>(view);
        tabbedComponent->setTabBarDepth(PatcherTabbedComponent::tabBarDepth);
        tabbedComponent->addComponentListener(this);
        // The tabbed component takes the canvas's place among the children; -1 appends it when
        // there is no canvas. The canvas itself moves over later, when its page is first shown.
        int at = canvas ? focusContainer->getIndexOfChildComponent(canvas) : -1;
        focusContainer->addChildComponent(tabbedComponent.get(), at);
        tabbedComponent->setVisible(true);
        resized();
    }
    // A component made just above has no tabs until this call, and an existing one is matched to
    // the records again.
    if (tabbedComponent) tabbedComponent->updateTabs();
}

} // namespace kel::windows

using namespace kel::windows;

KEL_API long patcherview_showtab(t_object* v) {
    t_object* wind = nullptr;
    if (v && zgetfn(v, gensym("getwind"))) object_method(v, gensym("getwind"), &wind);
    // A tab's own view shares the window of the view whose tabs show it.
    PatcherTabbedComponent* t = PatcherTabbedComponent::holding(v);
    if (!wind && t) wind = t->getHolder();
    if (!wind) return -1;
    t_object* root = t ? t->getMainView() : v;
    // The window is shown and raised before the tab is looked up, so a view without a tab still
    // gets its window in front although the result is -1.
    patcherview_dovisible(root, 1);
    if (zgetfn(wind, gensym("bringtofront"))) object_method(wind, gensym("bringtofront"));
    int index = t ? t->getIndexForPatcherview(v) : -1;
    if (!t || index < 0) return -1;
    // true sends the change message, which is what swaps the page and activates the view.
    t->setCurrentTabIndex(index, true);
    return 0;
}

KEL_API t_object* patcherview_currenttabpatcherview(t_object* v) {
    PatcherFrameComponent* f = patcherview_getpatcherframe(v);
    return f ? f->getActivePatcherview() : v;
}

namespace {

// What one menu row stands for. A row without a command is a separator or a header, and one
// without data is a command that takes no argument.
struct TabRow {
    t_object* data = nullptr;
    t_jcommand* command = nullptr;
};
constexpr int kTabRows = 200;
// Shared by all tab menus, so the rows are those of the menu filled last.
TabRow s_rows[kTabRows];
int s_rowcount = 0;

// Rows past the table's end are left out of the menu.
int add_row(t_object* data, t_jcommand* c) {
    // An id is the row's index plus one, which leaves 0 free to mean that there is no room;
    // tabmenu_popup then adds no item.
    if (s_rowcount >= kTabRows) return 0;
    s_rows[s_rowcount] = TabRow{data, c};
    return ++s_rowcount;
}

std::string entry_text(t_object* o) {
    auto attr = [&](const char* n) -> t_symbol* {
        return object_attr_get(o, gensym(n)) ? object_attr_getsym(o, gensym(n)) : nullptr;
    };
    t_symbol* title = attr("title");
    t_symbol* display = attr("displayname");
    // A non-empty display name is preferred to the name.
    t_symbol* name = display && display->s_name[0] ? display : attr("name");
    const char* shown = name ? name->s_name : "";
    if (!title || !title->s_name[0]) return shown;
    t_symbol* kind = attr("kind");
    // Objects show both texts: name "metro" with title "Ticks" gives " metro - Ticks". Other kinds
    // show the title alone, and an entry without a title shows only its name.
    if (kind == gensym("object")) {
        char buf[1024];
        std::snprintf(buf, sizeof buf, " %s - %s", shown, title->s_name);
        return buf;
    }
    return title->s_name;
}

} // namespace

KEL_API void tabmenu_popup(t_object* view, void*, void* popup) {
    auto* menu = (t_jpopupmenu*)popup;
    t_jmenu* m = jmenu_lookup(gensym("tab_actionmenu"));
    // Reset before the early return, so that ids of an earlier menu no longer match a row if this
    // one stays empty.
    s_rowcount = 0;
    if (!menu || !m || !m->items) return;
    long n = (long)linklist_getsize(m->items);
    for (long i = 0; i < n; ++i) {
        auto* it = (t_jmenuitem*)linklist_getindex(m->items, i);
        if (!it) continue;
        if (it->kind == JMENUITEM_SEPARATOR) {
            jpopupmenu_addseparator(menu);
            // A separator uses up a row as well: with an item at id 1 and a separator after it,
            // the next item gets id 3.
            add_row(nullptr, nullptr);
            continue;
        }
        t_jcommand* c = it->command;
        if (!c) continue;
        // Without an enumeration message the command is a single item, which carries no object.
        if (!c->enummsg || !c->enummsg->s_name[0]) {
            if (int id = add_row(nullptr, c)) jpopupmenu_additem(menu, id, symbol_tr(c->label)->s_name, nullptr, 0, 0, nullptr);
            continue;
        }
        t_linklist* list = nullptr;
        t_symbol* header = nullptr;
        // The view fills in the list and an optional header. If it does not know the message both
        // stay null, and the command adds nothing to the menu.
        if (view && zgetfn(view, c->enummsg)) object_method(view, c->enummsg, &list, &header);
        if (header && header->s_name[0]) {
            jpopupmenu_addheader(menu, header->s_name);
            add_row(nullptr, nullptr);
        }
        long k = list ? (long)linklist_getsize(list) : 0;
        for (long j = 0; j < k; ++j)
            if (auto* o = (t_object*)linklist_getindex(list, j))
                if (int id = add_row(o, c)) jpopupmenu_additem(menu, id, entry_text(o).c_str(), nullptr, 0, 0, nullptr);
    }
}

KEL_API void tabmenu_result(t_object* view, void*, void*, long id) {
    // Ids run from 1 to s_rowcount, so 0 and ids of other menu items, such as tabs from 1000 up,
    // are turned away.
    if (!view || id < 1 || id > s_rowcount) return;
    const TabRow& r = s_rows[id - 1];
    if (!r.command) return;
    // An enumerated row sends its object as the single argument; a plain command is sent with
    // none.
    if (r.data) {
        t_atom a;
        atom_setobj(&a, r.data);
        object_method_typed(view, r.command->message, 1, &a, nullptr);
    } else {
        object_method_typed(view, r.command->message, 0, nullptr, nullptr);
    }
}

// The patcher shows a view in its window's tab through its hooks.
static const bool s_patcher_hooks_set = [] {
    // Runs during static initialisation, so no set-up call is needed; the constant exists only to
    // make that happen.
    patcher_hooks()->show_in_tab = patcherview_showtab;
    return true;
}();
