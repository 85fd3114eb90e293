// The controls toolbar items make by class name: the common component base, the drop-down
// menu, the zoom menu, the patcher's title, and the output meter with its gain slider.
#include "ui/windows/kel_toolbar_juce.h"
#include "ui/view/kel_uievent.h"

#include "sched/kel_itm.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "media/dsp/kel_dsp.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/bars/kel_messagebar_juce.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/look/kel_lookandfeel.h"
#include "prefs/kel_translation.h"
#include "ui/windows/kel_windows_juce.h"

#include <cmath>

namespace kel::windows {

namespace {
t_symbol* sym(const char* s) { return gensym(s); }
// Grey is the fallback handed to the look and feel for the named colour.
juce::Colour theme(const char* name) { return KelLookAndFeel::themeColour(name, juce::Colours::grey); }
// The system face with "Regular" in its name swapped, at a size.
juce::Font system_face(const char* style, float size) {
    juce::Font f(size);
    f.setTypefaceStyle(style);
    return f;
}
} // namespace

// ---- the base ----

ToolbarControlComponent::ToolbarControlComponent(PatcherToolbarItemComponent* i, t_object* o, t_jcontrol* c)
    : item(i), owner(o), control(c) {}

// Values are held to 0 to 127, and an unchanged value costs no repaint. Code that must redraw for
// another reason has to call repaint itself.
void ToolbarControlComponent::setValue(int v) {
    v = juce::jlimit(0, 127, v);
    if (v == value) return;
    value = v;
    repaint();
}

// True for a right click or a click with the control key. The meter and the transport button
// return without acting on such a click.
bool ToolbarControlComponent::checkEditClick(const juce::MouseEvent& e) { return e.mods.isPopupMenu() || e.mods.isCtrlDown(); }

// A control without an item counts as inactive and so gets the inactive colours below.
bool ToolbarControlComponent::isToolbarActive() const { return item && item->getToolbar()->isWindowActive(); }

// In an inactive window, or when the control is disabled, both colours come back the same, so
// paint code can use either without testing the state itself.
void ToolbarControlComponent::getEnabledColors(juce::Colour& on, juce::Colour& off) const {
    if (isToolbarActive() && isEnabled()) {
        on = theme("toolbar_enabled_on");
        off = theme("toolbar_enabled_off");
    } else {
        on = off = theme("toolbar_disabled_inactive");
    }
}
void ToolbarControlComponent::getDisabledColor(juce::Colour& c) const {
    c = theme(isToolbarActive() ? "toolbar_disabled_active" : "toolbar_disabled_inactive");
}
void ToolbarControlComponent::getBackgroundColor(juce::Colour& c) const {
    c = theme(isToolbarActive() ? "toolbar_background_active" : "toolbar_background_inactive");
}
// The control covers its item and receives the hover in its place, so enter and exit are passed
// on, with the position converted to the item's coordinates.
void ToolbarControlComponent::mouseEnter(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (item) item->mouseEnter(e.getEventRelativeTo(item));
}
void ToolbarControlComponent::mouseExit(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (item) item->mouseExit(e.getEventRelativeTo(item));
}
// Asked of the toolbar at each call rather than stored, since another view can become active.
// Callers must allow for null.
t_object* ToolbarControlComponent::activeView() const { return item ? item->getToolbar()->activeView() : nullptr; }

// ---- the drop-down menu ----

void BasicMenu::addMenuItem(const char* text, double v) {
    MenuItem m;
    m.text = juce::String::fromUTF8(text ? text : "");
    m.value = v;
    // A text of exactly "-" makes a separator. It still takes a place in items, so indexes and
    // menu ids keep counting across it.
    m.isSeparator = m.text == "-";
    items.push_back(m);
}

// Values are compared exactly, so a caller must arrive at the same double that was stored. The
// first match wins, and a miss leaves the selection as it was.
bool BasicMenu::setSelectedItemByValue(double v) {
    for (size_t i = 0; i < items.size(); ++i)
        if (!items[i].isSeparator && items[i].value == v) {
            selectedIndex = (long long)i;
            if (component) component->repaint();
            return true;
        }
    return false;
}

// A value outside the list is shown as plain text with no item ticked. A zoom of 1.1, for
// instance, is not in the zoom table, so selectedIndex becomes -1 and "110%" is drawn from
// fallbackText.
void BasicMenu::setSelectedItemByValueWithText(double v, const juce::String& text) {
    if (setSelectedItemByValue(v)) return;
    selectedIndex = -1;
    fallbackText = text;
    if (component) component->repaint();
}

double BasicMenu::getSelectedValue() const {
    // Zero stands for no selection, so it can't be told apart from an item whose value is 0.
    return selectedIndex >= 0 && selectedIndex < (long long)items.size() ? items[(size_t)selectedIndex].value : 0;
}

// The fallback text is kept, so shownText returns it until an item is selected again.
void BasicMenu::clearMenu() {
    items.clear();
    selectedIndex = -1;
}

juce::String BasicMenu::shownText() const {
    return selectedIndex >= 0 && selectedIndex < (long long)items.size() ? items[(size_t)selectedIndex].text : fallbackText;
}

void BasicMenu::paintMenu(juce::Graphics& g, juce::Colour colour) {
    if (!component) return;
    juce::Font font(13.0f, juce::Font::bold);
    g.setFont(font);
    g.setColour(colour);
    juce::String text = shownText();
    int w = component->getWidth(), h = component->getHeight();
    g.drawText(text, (int)textX, 0, w - 12, h, juce::Justification::centredLeft, useEllipses);
    // Kept for mouseDownMenu, which lines the popup up with the drawn text.
    textHeight = font.getHeight();
    float tw = font.getStringWidthFloat(text);
    // In mode 1 the arrow follows the text at a distance of 8 pixels; otherwise it sits 8 pixels
    // in from the right edge.
    float x = arrowMode == 1 ? (float)textX + tw + 8 : (float)w - 8;
    // This is the arrow's tip, a little below the middle of the text. With a component height of
    // 24 and a text height of 13 it is 9.1 + 5.5 = 14.6, and the flat top lies 5 pixels higher.
    float y = textHeight * 0.7f + (h * 0.5f - textHeight * 0.5f);
    juce::Path arrow;
    arrow.addTriangle(x - 3, y - 5, x + 3, y - 5, x, y);
    g.fillPath(arrow);
}

void BasicMenu::choose(int result) {
    // The popup reports 0 when it is dismissed without a choice, so that and anything past the
    // list leave the selection alone.
    if (result < 1 || result > (int)items.size()) return;
    if (owner && view) object_attach_byptr(owner, view);
    // Must be set before itemSelected, which reads the chosen value back through getSelectedValue.
    selectedIndex = result - 1;
    if (component) component->repaint();
    itemSelected();
}

void BasicMenu::mouseDownMenu(const juce::MouseEvent& e) {
    if (!component || e.mods.isPopupMenu() || e.mods.isCtrlDown()) return;
    juce::PopupMenu menu;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].isSeparator) menu.addSeparator();
        else menu.addItem((int)i + 1, items[i].text, true, (long long)i == selectedIndex);
    }
    juce::Rectangle<int> s = component->getScreenBounds();
    // The target is a strip as high as the text and centred in the component. For a component at y
    // 100 with height 24 and a text height of 13, it starts at 100 + 12 - 6 = 106.
    juce::Rectangle<int> target(s.getX() + 10, s.getY() + s.getHeight() / 2 - (int)(textHeight / 2), s.getWidth() - 10,
                                (int)textHeight);
    // The popup answers later, when the toolbar may have been rebuilt. The pointer turns null if
    // the component is deleted; in ToolbarMenuComponent the menu and the component are one object,
    // so it guards the captured this as well.
    juce::Component::SafePointer<juce::Component> alive(component);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea(target), [this, alive](int r) {
        if (alive) choose(r);
    });
}

ToolbarMenuComponent::ToolbarMenuComponent(PatcherToolbarItemComponent* i, t_object* o, t_jcontrol* c)
    : ToolbarControlComponent(i, o, c) {
    // The menu half needs its own links to the component, the owner and the view. Both bases have
    // an owner, hence the qualified name. The view is the one active at construction and isn't
    // updated here later.
    component = this;
    BasicMenu::owner = o;
    view = activeView();
}

void ToolbarMenuComponent::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // Ends the item's hover state before the popup opens and takes over the mouse.
    mouseExit(e);
    mouseDownMenu(e);
}

void ToolbarMenuComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    juce::Colour on, off;
    getEnabledColors(on, off);
    paintMenu(g, off);
}

// ---- the zoom menu ----

ToolbarViewZoomMenuComponent::ToolbarViewZoomMenuComponent(PatcherToolbarItemComponent* i, t_object* o, t_jcontrol* c)
    : ToolbarMenuComponent(i, o, c) {
    int count = 0, *table = nullptr;
    // The table is a shared static array, so it is read and not freed. The view argument isn't
    // used by the function, so a null view does no harm here.
    patcherview_get_zoomtable(view, &count, &table);
    for (int k = 0; k < count; ++k) {
        char text[32];
        snprintf(text, sizeof text, "%d%%", table[k]);
        // Percentages become factors, so 150 is stored as 1.5. The exact comparison in
        // setSelectedItemByValue relies on the view reporting the same double.
        addMenuItem(text, table[k] / 100.0);
    }
    // A starting choice of 100%; zoom_createcomponent sets the real zoom right after construction.
    setSelectedItemByValue(1.0);
}

// Adding 0.5 before the cast rounds to the nearest percent: 0.667 gives 67.2 and shows "67%". The
// text is used only when the factor isn't in the table.
void ToolbarViewZoomMenuComponent::setZoomFactor(double z) {
    char text[32];
    snprintf(text, sizeof text, "%d%%", (int)(100 * z + 0.5));
    setSelectedItemByValueWithText(z, juce::String(text));
}

// The zoom goes to the object the view's window names as its "assoc", if there is one, and to the
// view itself otherwise. By now choose has already updated the label.
void ToolbarViewZoomMenuComponent::itemSelected() {
    t_object* v = activeView();
    t_object* wind = nullptr;
    if (v && zgetfn(v, sym("getwind"))) object_method(v, sym("getwind"), &wind);
    t_object* assoc = wind && object_attr_get(wind, sym("assoc")) ? (t_object*)object_attr_getobj(wind, sym("assoc")) : nullptr;
    patcherview_set_zoomfactor(assoc ? assoc : v, getSelectedValue());
}

namespace {

// Shared by the zoom menu and title classes. The header must come first. The component is
// borrowed: it is made by createcomponent and handed to the caller, and control_free doesn't
// delete it.
struct t_controlobject {
    t_object ob;
    PatcherToolbarItemComponent* item;
    t_jcontrol* control;
    juce::Component* component;
    t_object* observed;   // the view (zoom menu) or the patcher (title) it listens to
    double zoom;
};

t_class* s_zoom_class = nullptr;
t_class* s_title_class = nullptr;

void* control_new(t_class* c, PatcherToolbarItemComponent* item, t_jcontrol* control) {
    // Refusing a null item here is what lets item_view and the component makers use x->item
    // without a test.
    if (!item) return nullptr;
    auto* x = (t_controlobject*)object_alloc(c);
    if (!x) return nullptr;
    x->item = item;
    x->control = control;
    x->component = nullptr;
    x->observed = nullptr;
    x->zoom = 1.0;
    return x;
}
// Moves the object's attention from one sender to another, detaching from the old one first.
// Passing the same object again does nothing, so it is not attached twice, and passing null just
// stops listening.
void control_observe(t_controlobject* x, t_object* o) {
    if (o == x->observed) return;
    if (x->observed) object_detach_byptr(x, x->observed);
    x->observed = o;
    if (o) object_attach_byptr_register(x, o, sym("nobox"));
}
// Both the zoom menu and the title hear of the window or tab that comes to the front.
void control_free(t_controlobject* x) {
    // Undoes both attachments: the one to the observed object and the one to the application
    // object, made when the control was created.
    control_observe(x, nullptr);
    if (t_object* app = interface_appobject()) object_detach_byptr(x, app);
}
// True only if a window is really in front. When activewindow becomes empty, the controls go on
// following the view they had.
bool front_changed(void* sender, t_symbol* name) {
    return sender == interface_appobject() && name == sym("activewindow") &&
           object_attr_get((t_object*)sender, sym("activewindow")) && object_attr_getobj((t_object*)sender, sym("activewindow"));
}
t_object* item_view(t_controlobject* x) { return x->item->getToolbar()->activeView(); }

// The zoom menu follows its view's zoom, and the view of the window that comes to the front.
void zoom_read(t_controlobject* x) {
    // With nothing observed, the last known zoom is kept. The cast below also yields null for a
    // control that has no component yet, so this can run before createcomponent.
    if (x->observed) x->zoom = patcherview_get_zoomfactor(x->observed);
    if (auto* c = dynamic_cast<ToolbarViewZoomMenuComponent*>(x->component)) c->setZoomFactor(x->zoom);
}
void* zoom_new(PatcherToolbarItemComponent* item, t_jcontrol* control) {
    auto* x = (t_controlobject*)control_new(s_zoom_class, item, control);
    if (!x) return nullptr;
    control_observe(x, item_view(x));
    // The zoom is read before a component exists and kept in the object, and zoom_createcomponent
    // applies it.
    if (x->observed) x->zoom = patcherview_get_zoomfactor(x->observed);
    if (t_object* app = interface_appobject()) object_attach_byptr(x, app);
    return x;
}
void* zoom_createcomponent(t_controlobject* x, juce::Component** out) {
    auto* c = new ToolbarViewZoomMenuComponent(x->item, (t_object*)x, x->control);
    x->component = c;
    // Replaces the 100% chosen by the constructor with the zoom read from the view.
    c->setZoomFactor(x->zoom);
    if (out) *out = c;
    return nullptr;
}
// For attr_modified the data is the attribute object, which is asked for its name. Null comes back
// when there is no data or it can't answer, and null matches none of the names tested.
t_symbol* attr_name(void* data) {
    return data && zgetfn((t_object*)data, sym("getname")) ? (t_symbol*)object_method(data, sym("getname")) : nullptr;
}
void* zoom_notify(t_controlobject* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    if (msg != sym("attr_modified")) return nullptr;
    t_symbol* name = attr_name(data);
    if (sender == x->observed && name == sym("zoomfactor")) zoom_read(x);
    else if (front_changed(sender, name)) {
        // The new view must be observed first, because zoom_read takes the factor from
        // x->observed.
        control_observe(x, item_view(x));
        zoom_read(x);
    }
    return nullptr;
}

// The title repaints when the view's title changes: the view recomputes it from the patcher's
// title, its file name and its lock state, and a save under another name changes only the name.
// A tab brought to the front shows another view's title.
void* toolbartitle_new(PatcherToolbarItemComponent* item, t_jcontrol* control) {
    // The view is not observed yet; title_createcomponent does that once there is a component to
    // repaint.
    auto* x = (t_controlobject*)control_new(s_title_class, item, control);
    if (x)
        if (t_object* app = interface_appobject()) object_attach_byptr(x, app);
    return x;
}
void toolbartitle_free(t_controlobject* x) { control_free(x); }
void* title_createcomponent(t_controlobject* x, juce::Component** out) {
    auto* c = new ToolbarTitleComponent(x->item, (t_object*)x, x->control);
    x->component = c;
    if (out) *out = c;
    control_observe(x, item_view(x));
    return nullptr;
}
void* title_notify(t_controlobject* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    // Without a component there is nothing to repaint, and the title is not stored here: paint
    // fetches it from the view each time.
    if (msg != sym("attr_modified") || !x->component) return nullptr;
    t_symbol* name = attr_name(data);
    if (front_changed(sender, name)) {
        control_observe(x, item_view(x));
        x->component->repaint();
    } else if (sender == x->observed && name == sym("title")) {
        x->component->repaint();
    }
    return nullptr;
}

} // namespace

// ---- the title ----

void ToolbarTitleComponent::split(const juce::String& title, juce::String& head, juce::String& last) {
    // Splits at the last space, which stays with the head, so that the head's measured width
    // includes the gap. "Song [locked]" has it at index 4 and gives "Song " and "[locked]". A
    // title without a space is all head.
    int space = title.lastIndexOfChar(' ');
    head = space < 0 ? title : title.substring(0, space + 1);
    last = space < 0 ? juce::String() : title.substring(space + 1);
}

ToolbarTitleComponent::ToolbarTitleComponent(PatcherToolbarItemComponent* item, t_object* owner, t_jcontrol* control)
    : ToolbarControlComponent(item, owner, control) {
    // The desktop keeps a plain pointer to its listeners, so the destructor has to take this one
    // out again.
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

ToolbarTitleComponent::~ToolbarTitleComponent() { juce::Desktop::getInstance().removeFocusChangeListener(this); }

bool ToolbarTitleComponent::viewHasFocus() const {
    t_object* v = activeView();
    return v && zgetfn(v, sym("hasfocus")) && object_method(v, sym("hasfocus"));
}

// Called for every focus change in the application, so it compares with the state last painted and
// repaints only on a difference.
void ToolbarTitleComponent::globalFocusChanged(juce::Component*) {
    KEL_UI_EVENT(Focus);
    if (viewHasFocus() != paintedFocused) repaint();
}

void ToolbarTitleComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    juce::Font light = system_face("Light", 16.0f), bold = system_face("Bold", 16.0f);
    juce::Colour on, off;
    getEnabledColors(on, off);
    t_object* v = activeView();
    // Records what is being drawn, which is the other half of the test in globalFocusChanged.
    bool focus = paintedFocused = viewHasFocus();
    g.setColour(focus ? on : off);
    t_symbol* t = v && object_attr_get(v, sym("title")) ? object_attr_getsym(v, sym("title")) : nullptr;
    juce::String title = t ? juce::String::fromUTF8(t->s_name) : juce::String(), head, last;
    split(title, head, last);
    g.setFont(bold);
    g.drawText(head, 4, 0, getWidth() - 4, getHeight(), juce::Justification::centredLeft, true);
    // Where the head ends, including its 4 pixel margin; the last word starts here.
    int w = juce::roundToInt(bold.getStringWidthFloat(head)) + 4;
    // The last word is drawn only if more than 5 pixels remain. In a component 200 wide the head
    // must end before 195.
    if (w < getWidth() - 5 && last.isNotEmpty()) {
        g.setFont(light);
        g.drawText(last, w, 0, getWidth() - w, getHeight(), juce::Justification::centredLeft, true);
    }
}

// ---- the output meter and gain ----

namespace {

// The object makes and frees mixerGlobal, gainControl and audioMeter itself. The mixerOwner
// belongs to the patcher and is only borrowed. As in the other control structs, the header stays
// first.
struct t_meterslider {
    t_object ob;
    PatcherToolbarItemComponent* item;
    t_jcontrol* control;
    ToolbarMeterSliderComponent* component;
    t_object* mixerOwner;
    t_object* mixerGlobal;
    t_object* gainControl;
    t_object* audioMeter;
};
t_class* s_meter_class = nullptr;

void* meter_new(PatcherToolbarItemComponent* item, t_jcontrol* control) {
    if (!item) return nullptr;
    auto* x = (t_meterslider*)object_alloc(s_meter_class);
    if (!x) return nullptr;
    x->item = item;
    x->control = control;
    x->component = nullptr;
    x->mixerOwner = x->mixerGlobal = x->gainControl = x->audioMeter = nullptr;
    return x;
}

// The mixer objects are made by class name; a class that is not there leaves the meter idle.
void toolbarmeterslider_setupmixerobjects(t_meterslider* x) {
    // May be called again and again: each part is made only while it is missing, so a later call
    // picks up where an earlier one had to stop.
    if (!x->mixerOwner) {
        t_object* v = x->item->getToolbar()->activeView();
        x->mixerOwner = patcherview_getmixerpatcherowner(v);
        // A patcher gets its owner when a meter first asks; the owner comes on the main
        // thread's queue and a later look-up finds it.
        if (!x->mixerOwner && v)
            if (t_jpatcher* p = patcherview_get_patcher(v)) object_method(p, gensym("makemixerpatcherowner"));
    }
    // Everything below is named after the owner, so nothing is made until there is one. The
    // meter's timer keeps trying.
    if (!x->mixerOwner) return;
    t_symbol* u = object_attr_get(x->mixerOwner, sym("uniquename")) ? object_attr_getsym(x->mixerOwner, sym("uniquename")) : nullptr;
    t_symbol* n = u ? u : sym("");
    if (!x->mixerGlobal) x->mixerGlobal = (t_object*)object_new(sym("nobox"), sym("mixer_global"));
    if (!x->gainControl && x->mixerGlobal) {
        char name[512];
        // The control's name is built from the owner's unique name: "u12" would give
        // "u12.OutputGain".
        snprintf(name, sizeof name, "%s.OutputGain", n->s_name);
        t_atom a;
        atom_setsym(&a, gensym(name));
        x->gainControl = (t_object*)object_new_typed(sym("nobox"), sym("mixer_gaincontrol"), 1, &a);
        if (x->gainControl) {
            // Tells the global mixer object which owner and output the new gain control serves,
            // ending with the control's own name.
            t_atom av[5];
            atom_setsym(av, n);
            atom_setsym(av + 1, sym("audiooutput"));
            atom_setsym(av + 2, sym("Output"));
            atom_setsym(av + 3, sym("gaincontrol"));
            atom_setsym(av + 4, gensym(name));
            object_method_typed(x->mixerGlobal, sym("patcher"), 5, av, nullptr);
            // From here on a change of gain made anywhere reaches meter_notify and moves the knob.
            object_attach_byptr_register(x, x->gainControl, sym("nobox"));
        }
    }
    if (!x->audioMeter) {
        x->audioMeter = (t_object*)object_new(sym("nobox"), sym("mixer_audiometer"));
        if (x->audioMeter) {
            // The meter is tied to the same owner and output as the gain control, but directly,
            // without going through the global object.
            t_atom av[3];
            atom_setsym(av, n);
            atom_setsym(av + 1, sym("audiooutput"));
            atom_setsym(av + 2, sym("Output"));
            object_method_typed(x->audioMeter, sym("patcher"), 3, av, nullptr);
        }
    }
}

// Reads as 0 while there is no gain control, which puts the slider at the bottom.
double meter_getgain(t_meterslider* x) {
    return x->gainControl && object_attr_get(x->gainControl, sym("gain")) ? object_attr_getfloat(x->gainControl, sym("gain")) : 0;
}
void meter_setgain(t_meterslider* x, double g) {
    if (x->gainControl) object_attr_setfloat(x->gainControl, sym("gain"), g);
}
void meter_updateslider(t_meterslider* x) {
    // The set-up comes first, because the gain read on the next line needs the gain control it may
    // have just made.
    toolbarmeterslider_setupmixerobjects(x);
    if (x->component) x->component->setValue(ToolbarMeterSliderComponent::positionForGain(meter_getgain(x)));
}

void meter_free(t_meterslider* x) {
    if (x->gainControl) {
        // Detached before it is freed, so that its going sends no message to an object that is
        // itself being torn down.
        object_detach_byptr(x, x->gainControl);
        object_free(x->gainControl);
    }
    if (x->audioMeter) object_free(x->audioMeter);
    if (x->mixerGlobal) object_free(x->mixerGlobal);
}
void* meter_createcomponent(t_meterslider* x, juce::Component** out) {
    x->component = new ToolbarMeterSliderComponent(x->item, (t_object*)x, x->control);
    if (out) *out = x->component;
    return nullptr;
}
void* meter_notify(t_meterslider* x, t_symbol*, t_symbol* msg, void*, void* data) {
    // The sender isn't checked, as the gain control is the one object attached to in this code.
    if (msg == sym("attr_modified") && attr_name(data) == sym("gain")) meter_updateslider(x);
    return nullptr;
}

} // namespace

// The timer is made but not started; enablementChanged starts it.
ToolbarMeterSliderComponent::ToolbarMeterSliderComponent(PatcherToolbarItemComponent* i, t_object* o, t_jcontrol* c)
    : ToolbarControlComponent(i, o, c), meterObject(o), timer([this] { timerCallback(); }) {}

// The inverse of gainForPosition, with 100 as unity: a gain of 1 gives 100 whatever the power.
// Zero and negative gains give 0, which also keeps a negative base out of pow. The result can pass
// 127, and setValue limits it.
int ToolbarMeterSliderComponent::positionForGain(double gain) {
    return gain > 0 ? (int)(std::pow(gain, 1.0 / kGainMidiPower) * 100) : 0;
}
double ToolbarMeterSliderComponent::gainForPosition(int p) { return std::pow(p / 100.0, kGainMidiPower); }

// Puts a level on the slider's scale, so the meter and the knob agree: 0 dB gives exactly 100.
// Anything above 0 dB gets 4 more, so even a slight overshoot shows as about 104 and stands clear
// of the unity mark.
int ToolbarMeterSliderComponent::levelForDecibels(double db) {
    double amplitude = std::pow(10.0, db * 0.05);
    double level = std::pow(amplitude, 1.0 / kGainMidiPower) * 100 + (db > 0 ? 4 : 0);
    return juce::jlimit(0, 127, (int)level);
}

int ToolbarMeterSliderComponent::positionForY(int y, int height) {
    // The knob's travel leaves 8 pixels free at each end. At a height of 143 the travel is 127: y
    // 8 gives 127, y 71 gives 64 and y 135 gives 0. Positions outside the travel count as its
    // nearest end.
    double h = height - 16;
    // A component 16 pixels high or less has no travel, and the division below would fail.
    if (h <= 0) return 0;
    int d = y < 8 ? 0 : std::min(y, height - 8) - 8;
    return juce::jlimit(0, 127, (int)((h - d) / h * 127));
}

void ToolbarMeterSliderComponent::track(const juce::MouseEvent& e) {
    if (checkEditClick(e) || !isEnabled()) return;
    // A double click or a click with the alt key asks for unity gain, wherever the pointer is.
    pressAt(e.y, e.getNumberOfClicks() == 2 || e.mods.isAltDown());
}

void ToolbarMeterSliderComponent::pressAt(int y, bool unity) {
    auto* x = (t_meterslider*)meterObject;
    // Position 100 is unity gain. The value is set directly, without the change test in setValue,
    // so the repaint at the end is needed.
    value = unity ? 100 : positionForY(y, getHeight());
    // Without a gain control nothing is heard; the slider shows the gain there is.
    if (x && x->gainControl) meter_setgain(x, gainForPosition(value));
    else if (x) meter_updateslider(x);
    repaint();
}

// Needs a meterObject, since the object is used without a test; both callers here check for one
// first.
void ToolbarMeterSliderComponent::updateGainSliderPosition() { meter_updateslider((t_meterslider*)meterObject); }
bool ToolbarMeterSliderComponent::hasMixerOwner() const {
    return meterObject && ((t_meterslider*)meterObject)->mixerOwner;
}

// A disabled meter runs no timer. Enabling it first sets up the mixer objects and the knob, then
// starts looking at the short interval until timerCallback finds there is nothing to show.
void ToolbarMeterSliderComponent::enablementChanged() {
    if (isEnabled() && meterObject) {
        updateGainSliderPosition();
        lookMs = 33;
        timer.start(lookMs, true);
    } else {
        timer.stop();
    }
    repaint();
}

void ToolbarMeterSliderComponent::timerCallback() {
    KEL_UI_EVENT(Async);
    auto* x = (t_meterslider*)meterObject;
    if (!x) return;
    // The mixer owner may come after the item: the knob shows once it is there.
    if (!x->mixerOwner) {
        updateGainSliderPosition();
        // Needed even if the value did not change: paint leaves the knob out while there is no
        // mixer owner, and setValue doesn't repaint for an equal value.
        if (x->mixerOwner) repaint();
    }
    if (x->audioMeter) {
        // -200 dB stands for silence. A channel that the meter doesn't report keeps it, so a
        // single value lights the left bar alone.
        double db[2] = {-200, -200};
        long ac = 0;
        t_atom* av = nullptr;
        if (object_attr_getvalueof(x->audioMeter, sym("peakvalue"), &ac, &av) == 0)
            for (long k = 0; k < std::min(ac, 2L); ++k) db[k] = atom_getfloat(av + k);
        if (av) sysmem_freeptr(av);
        bool changed = false;
        for (int k = 0; k < 2; ++k) {
            // Compared as whole levels, so changes too small to see cause no repaint.
            int l = levelForDecibels(db[k]);
            if (l != levels[k]) levels[k] = l, changed = true;
        }
        if (changed) repaint();
    }
    // With the audio off and nothing lit a look twice a second finds the start of audio
    // soon enough, and an idle window is not woken thirty times a second.
    double want = !sys_getdspstate() && levels[0] == 0 && levels[1] == 0 ? 500.0 : 33.0;
    // The timer is started again only when the interval changes; at a steady rate it is left to
    // run.
    if (want != lookMs) {
        lookMs = want;
        timer.start(lookMs, true);
    }
}

void ToolbarMeterSliderComponent::drawMeter(juce::Graphics& g, int x, int level, int h, juce::Colour base, juce::Colour bright) {
    if (h <= 3) return;
    // The row of unity gain, at position 100 of 127. With h = 100 this is 100 - 78 = 22.
    int y100 = h - h * 100 / 127;
    // The top edge of the lit part. With h = 100 and a level of 50 it is 100 - 39 = 61, so the
    // first lit row starts at 64. A level of 0 gives 100, which no row reaches.
    int lit = h - (int)((double)h / 127 * level);
    juce::Colour background;
    getBackgroundColor(background);
    for (int top = 0; top + 4 <= h; top += 4) {
        // Below unity each 4 pixel row is a 1 pixel gap and a 3 pixel block in the base colour.
        // From unity up the rows are solid and bright, so levels over unity stand out.
        bool below = top > y100;
        if (below) {
            g.setColour(background);
            g.fillRect(x, top, 7, 1);
        }
        if (top >= lit) {
            g.setColour(top <= y100 ? bright : base);
            g.fillRect(x, below ? top + 1 : top, 7, below ? 3 : 4);
        }
    }
}

void ToolbarMeterSliderComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    // Rounded down to whole 4 pixel rows, so 103 becomes 100 and the bars end where the last row
    // does.
    int h = getHeight() / 4 * 4;
    // Two bars of 7 pixels with 4 between them: at a width of 40 they start at 11 and 22.
    int lx = (int)(getWidth() * 0.5 - 2 - 7), rx = (int)(getWidth() * 0.5 + 2);
    juce::Colour disabled;
    getDisabledColor(disabled);
    g.setColour(disabled);
    g.fillRect(lx, 0, 7, h);
    g.fillRect(rx, 0, 7, h);
    auto* x = (t_meterslider*)meterObject;
    // The local colour is used if either the mixer owner is exclusive to its patcher or the
    // top-level patcher isolates its audio.
    bool local = false;
    if (x && x->mixerOwner && object_attr_get(x->mixerOwner, sym("exclusivepatcher")))
        local = object_attr_getlong(x->mixerOwner, sym("exclusivepatcher")) != 0;
    if (t_object* v = activeView())
        if (t_jpatcher* p = patcherview_get_patcher(v)) {
            t_object* top = (t_object*)jpatcher_get_toppatcher(p);
            if (top && object_attr_get(top, sym("isolateaudio")) && object_attr_getlong(top, sym("isolateaudio"))) local = true;
        }
    juce::Colour base = KelLookAndFeel::themeColour(local ? "local_audiocolor" : "audiocolor", juce::Colours::green);
    juce::Colour bright = base.brighter(0.65f);
    // A disabled meter keeps its shape and levels but is drawn in darker greys.
    if (!isEnabled()) {
        base = base.withSaturation(0).darker(0.4f);
        bright = bright.withSaturation(0).darker(0.4f);
    }
    drawMeter(g, lx, levels[0], h, base, bright);
    drawMeter(g, rx, levels[1], h, base, bright);
    // Without a mixer owner there is no gain to set, so the knob is left out.
    if (!x || !x->mixerOwner) return;
    // The inverse of positionForY: at a height of 143 a value of 64 gives 63 + 8 = 71.
    int ky = (int)((getHeight() - 16) / 127.0 * (127 - value) + 8), kx = (int)(getWidth() * 0.5);
    g.setColour(juce::Colours::black.withAlpha(0.2f));
    // The shadow lies 2 pixels right of and below the knob and is drawn first, so the knob covers
    // most of it.
    g.fillEllipse((float)kx - 3, (float)ky - 3, 10, 10);
    juce::Colour on, off;
    getEnabledColors(on, off);
    g.setColour(off);
    g.fillEllipse((float)kx - 5, (float)ky - 5, 10, 10);
}

// ---- the transport button ----

namespace {

// Beats travel from the clock to the qelem to a repaint. The transport is held by a reference
// taken in the constructor and given back on free.
struct t_transport {
    t_object ob;
    PatcherToolbarItemComponent* item;
    t_jcontrol* control;
    ToolbarTransportComponent* component;
    t_itm* transport;
    t_clock* clock;
    t_qelem* qelem;
};
t_class* s_transport_class = nullptr;

void transport_repaint(t_transport* x) {
    if (x->component) x->component->repaint();
}
// Repaints on every beat while the transport runs.
void transport_tick(t_transport* x) {
    // Clock functions can run on the scheduler thread, where components must not be touched, so
    // the repaint is left to the qelem on the main thread. This comes before the state test, so
    // the tick after a stop still redraws the button.
    qelem_set(x->qelem);
    if (!x->transport || !itm_getstate(x->transport)) return;
    double ticks = 0;
    // The length of one beat is worked out again on each tick, so a new tempo or time signature
    // takes effect at the next beat. At 120 quarter-note beats a minute the delay is 500 ms.
    itm_barbeatunitstoticks(x->transport, 0, 1, &ticks, 0, 0);
    // At least 1 ms, so an odd result can't make the clock fire without pause.
    clock_fdelay(x->clock, std::max(1.0, itm_tickstoms(x->transport, ticks)));
}
void* toolbartransport_new(PatcherToolbarItemComponent* item, t_jcontrol* control) {
    if (!item) return nullptr;
    auto* x = (t_transport*)object_alloc(s_transport_class);
    if (!x) return nullptr;
    x->item = item;
    x->control = control;
    x->component = nullptr;
    x->clock = clock_new(x, (method)transport_tick);
    x->qelem = qelem_new(x, (method)transport_repaint);
    t_object* v = item->getToolbar()->activeView();
    t_jpatcher* p = v ? patcherview_get_patcher(v) : nullptr;
    // May be null when there is no view or patcher. Every use below tests for it, and the button
    // then shows a stopped transport.
    x->transport = p ? itm_getfromarg((t_object*)p, sym("")) : nullptr;
    if (x->transport) {
        itm_reference(x->transport);
        object_attach_byptr(x, x->transport);
    }
    return x;
}
void toolbartransport_free(t_transport* x) {
    // The clock goes first, because its function sets the qelem.
    if (x->clock) clock_free(x->clock);
    if (x->qelem) qelem_free(x->qelem);
    if (x->transport) {
        object_detach_byptr(x, x->transport);
        itm_dereference(x->transport);
    }
}
// Gives the state both through the pointer, which the component's query reads, and as the return
// value. Without a transport it is 0, as for the two queries below.
void* transport_getstate(t_transport* x, long* out) {
    long s = x->transport ? itm_getstate(x->transport) : 0;
    if (out) *out = s;
    return (void*)(intptr_t)s;
}
void* transport_getnum(t_transport* x, long* out) {
    long num = 0, den = 0;
    if (x->transport) itm_gettimesignature(x->transport, &num, &den);
    if (out) *out = num;
    return (void*)(intptr_t)num;
}
void* transport_getbeat(t_transport* x, long* out) {
    long bars = 0, beats = 0;
    double units = 0;
    if (x->transport) itm_tickstobarbeatunits(x->transport, &bars, &beats, &units, 1, itm_getticks(x->transport));
    if (out) *out = beats;
    return (void*)(intptr_t)beats;
}
void* transport_setstate(t_transport* x, long on) {
    if (!x->transport) return nullptr;
    // Resuming and pausing keep the position, so a second click carries on from where the first
    // one stopped.
    if (on) itm_resume(x->transport);
    else itm_pause(x->transport);
    return nullptr;
}
void* transport_notify(t_transport* x, t_symbol*, t_symbol* msg, void* sender, void*) {
    // Starts the chain of ticks. No message is needed for a stop, because transport_tick sees the
    // state and doesn't set the clock again.
    if (sender == x->transport && msg == sym("start")) clock_fdelay(x->clock, 0);
    return nullptr;
}
void* transport_createcomponent(t_transport* x, juce::Component** out) {
    x->component = new ToolbarTransportComponent(x->item, (t_object*)x, x->control);
    if (out) *out = x->component;
    // A transport already running when the button appears sends no start message, so the ticks are
    // started here.
    if (x->transport && itm_getstate(x->transport)) clock_fdelay(x->clock, 0);
    return nullptr;
}

} // namespace

long ToolbarTransportComponent::query(const char* what) const {
    // Stays 0 if there is no owner or the method writes nothing.
    long v = 0;
    if (owner) object_method(owner, sym(what), &v);
    return v;
}

void ToolbarTransportComponent::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (checkEditClick(e) || e.mods.isAltDown()) return;
    // Asks for the opposite of the present state. The answer goes through transport_setstate, and
    // the next paint reads the state afresh.
    if (owner) object_method(owner, sym("setstate"), (void*)(intptr_t)(query("getstate") ? 0 : 1));
    repaint();
}

void ToolbarTransportComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    juce::Colour on, off, disabled, background;
    getEnabledColors(on, off);
    getDisabledColor(disabled);
    getBackgroundColor(background);
    bool running = query("getstate") != 0;
    long num = query("getnum"), beat = query("getbeat");
    juce::Point<float> c(getWidth() * 0.5f, getHeight() * 0.5f);
    juce::Path ring;
    ring.addCentredArc(c.x, c.y, 9.5f, 9.5f, 0, 0, juce::MathConstants<float>::twoPi, true);
    g.setColour(disabled);
    g.strokePath(ring, juce::PathStrokeType(3.5f));
    if (running && num > 0) {
        // Beats count from 1 and angles run clockwise from the top. In a bar of 4 a step is a
        // quarter turn, so beat 2 lights the arc from the right-hand side to the bottom.
        float step = juce::MathConstants<float>::twoPi / (float)num;
        juce::Path arc;
        arc.addCentredArc(c.x, c.y, 9.5f, 9.5f, 0, (beat - 1) * step, beat * step, true);
        g.setColour(off);
        g.strokePath(arc, juce::PathStrokeType(3.5f));
    }
    // Lines in the background colour cut the ring into one piece for each beat. They must come
    // after the ring and the arc to cut both.
    if (num > 0) {
        g.setColour(background);
        for (long i = 0; i < num; ++i) {
            float t = i * juce::MathConstants<float>::twoPi / (float)num;
            g.drawLine(c.x, c.y, c.x + 24 * std::sin(t), c.y - 24 * std::cos(t), 1.5f);
        }
    }
    // The corner of the 19 pixel square around the ring, from which both symbols are measured.
    float x0 = getWidth() / 2.0f - 9.5f, y0 = getHeight() / 2.0f - 9.5f;
    g.setColour(off);
    // The symbol shows what a click will do: two bars to pause while running, a triangle to play
    // while stopped.
    if (running) {
        g.fillRect(x0 + 5.5f, y0 + 5.5f, 2.5f, 8.0f);
        g.fillRect(x0 + 11.0f, y0 + 5.5f, 2.5f, 8.0f);
    } else {
        juce::Path play;
        play.addTriangle(x0 + 7, y0 + 5.5f, x0 + 14, y0 + 9.5f, x0 + 7, y0 + 13.5f);
        g.fillPath(play);
    }
}

// ---- the snapshot autosave check box ----

namespace {
struct t_autosave {
    t_object ob;
    PatcherToolbarItemComponent* item;
    t_jcontrol* control;
    ToolbarAutosavesnapshotComponent* component;
    t_object* view;    // the item's view, heard for a change of its owner
    t_object* owner;   // the view's owner, which keeps the state
};
t_class* s_autosave_class = nullptr;

// Copies the owner's state to the check box, or clears it when there is no owner to ask.
void autosave_update(t_autosave* x) {
    if (!x->component || !x->component->checkBox) return;
    long on = x->owner && zgetfn(x->owner, sym("getautosavesnapshotstate"))
                  ? (long)(intptr_t)object_method(x->owner, sym("getautosavesnapshotstate"))
                  : 0;
    // Without a notification, because buttonClicked would otherwise send the state straight back
    // to the owner.
    x->component->checkBox->setToggleState(on != 0, juce::dontSendNotification);
}
// Reads the owner from the view again, letting go of the previous one first, and then refreshes
// the check box.
void autosave_takeowner(t_autosave* x) {
    if (x->owner) object_detach_byptr(x, x->owner);
    x->owner = x->view && object_attr_get(x->view, sym("owner")) ? (t_object*)object_attr_getobj(x->view, sym("owner")) : nullptr;
    if (x->owner) object_attach_byptr_register(x, x->owner, sym("nobox"));
    autosave_update(x);
}
void* autosave_new(PatcherToolbarItemComponent* item, t_jcontrol* control) {
    if (!item) return nullptr;
    auto* x = (t_autosave*)object_alloc(s_autosave_class);
    if (!x) return nullptr;
    x->item = item;
    x->control = control;
    x->component = nullptr;
    x->view = nullptr;
    x->owner = nullptr;
    return x;
}
void autosave_free(t_autosave* x) {
    // Neither object belongs to this one, so both are only detached.
    if (x->owner) object_detach_byptr(x, x->owner);
    if (x->view) object_detach_byptr(x, x->view);
}
void* autosave_createcomponent(t_autosave* x, juce::Component** out) {
    x->component = new ToolbarAutosavesnapshotComponent(x->item, (t_object*)x, x->control);
    if (out) *out = x->component;
    x->view = x->item->getToolbar()->activeView();
    if (x->view) object_attach_byptr_register(x, x->view, sym("nobox"));
    // Must follow the setting of x->component and x->view: the owner is read from the view, and
    // the refresh does nothing without a component.
    autosave_takeowner(x);
    return nullptr;
}
void* autosave_notify(t_autosave* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    if (msg == sym("free")) {
        // Either going leaves nothing to ask.
        if (sender == x->owner) x->owner = nullptr;
        if (sender == x->view) {
            // The view has gone but its owner may live on, so that attachment has to be undone
            // before the pointer is cleared.
            if (x->owner) object_detach_byptr(x, x->owner);
            x->view = x->owner = nullptr;
        }
        autosave_update(x);
    } else if (sender == x->view && msg == sym("attr_modified") && attr_name(data) == sym("owner")) {
        autosave_takeowner(x);
    } else if (sender == x->owner && msg == sym("updateautosavesnapshotstate")) {
        autosave_update(x);
    }
    return nullptr;
}
void* autosave_setstate(t_autosave* x, long on) {
    // The check box isn't touched here. The owner's updateautosavesnapshotstate message brings the
    // resulting state back.
    if (x->owner && zgetfn(x->owner, sym("setautosavesnapshotstate")))
        object_method(x->owner, sym("setautosavesnapshotstate"), (void*)(intptr_t)(on ? 1 : 0));
    return nullptr;
}
} // namespace

ToolbarAutosavesnapshotComponent::ToolbarAutosavesnapshotComponent(PatcherToolbarItemComponent* i, t_object* o, t_jcontrol* c)
    : ToolbarControlComponent(i, o, c) {
    checkBox = std::make_unique<kel::widgets::CheckBoxToggleButton>(juce::String::fromUTF8(str_tr("Autosave Snapshot")));
    checkBox->colourName = sym("kelwindow_posttext");
    checkBox->font = system_face("Light", 14.0f);
    checkBox->setWantsKeyboardFocus(false);
    // The button changes its own state before it tells its listeners, so buttonClicked reads the
    // new state.
    checkBox->setClickingTogglesState(true);
    checkBox->setTriggeredOnMouseDown(true);
    checkBox->addListener(this);
    // Has to follow the setting of the font, on which the text's width depends.
    checkBox->changeWidthToFitText();
    addAndMakeVisible(checkBox.get());
}
// The listener is removed while both objects are still whole.
ToolbarAutosavesnapshotComponent::~ToolbarAutosavesnapshotComponent() { checkBox->removeListener(this); }
void ToolbarAutosavesnapshotComponent::resized() {
    KEL_UI_EVENT(Async);
    checkBox->setBounds(getLocalBounds().reduced(2));
}
void ToolbarAutosavesnapshotComponent::buttonClicked(juce::Button*) {
    KEL_UI_EVENT(Mouse);
    // The owner is this control's own object, so the call arrives at autosave_setstate, which
    // passes it on to the view's owner.
    if (owner) object_method(owner, sym("setstate"), (void*)(intptr_t)(checkBox->getToggleState() ? 1 : 0));
}

// ---- the classes ----

namespace {
// The A_CANT type marks the constructor and methods as callable from C code with plain pointers
// and not by typed messages. That is how constructors here can take an item and a control.
t_class* make_control_class(const char* name, method nw, method fr, long size, std::initializer_list<std::pair<const char*, method>> methods) {
    t_class* c = class_new(name, nw, fr, size, nullptr, A_CANT, 0);
    for (const auto& [sel, m] : methods) class_addmethod(c, m, sel, A_CANT, 0);
    class_register(sym("nobox"), c);
    return c;
}
} // namespace

void viewzoommenu_initclass() {
    // Each of these functions tests its static pointer, so calling one again doesn't register its
    // class twice.
    if (!s_zoom_class)
        s_zoom_class = make_control_class("viewzoommenu", (method)zoom_new, (method)control_free, (long)sizeof(t_controlobject),
                                          {{"notify", (method)zoom_notify}, {"createcomponent", (method)zoom_createcomponent}});
}
void toolbartitle_initclass() {
    if (!s_title_class)
        s_title_class = make_control_class("toolbartitle", (method)toolbartitle_new, (method)toolbartitle_free,
                                           (long)sizeof(t_controlobject),
                                           {{"notify", (method)title_notify}, {"createcomponent", (method)title_createcomponent}});
}
void toolbarmeterslider_initclass() {
    if (!s_meter_class)
        s_meter_class = make_control_class("toolbarmeterslider", (method)meter_new, (method)meter_free, (long)sizeof(t_meterslider),
                                           {{"notify", (method)meter_notify}, {"createcomponent", (method)meter_createcomponent}});
}
void toolbartransport_initclass() {
    if (!s_transport_class)
        s_transport_class = make_control_class(
            "toolbartransport", (method)toolbartransport_new, (method)toolbartransport_free, (long)sizeof(t_transport),
            {{"notify", (method)transport_notify}, {"createcomponent", (method)transport_createcomponent},
             {"getstate", (method)transport_getstate}, {"getnum", (method)transport_getnum},
             {"getbeat", (method)transport_getbeat}, {"setstate", (method)transport_setstate}});
}

void toolbarautosavesnapshot_initclass() {
    if (!s_autosave_class)
        s_autosave_class = make_control_class(
            "toolbarautosavesnapshot", (method)autosave_new, (method)autosave_free, (long)sizeof(t_autosave),
            {{"createcomponent", (method)autosave_createcomponent}, {"notify", (method)autosave_notify},
             {"setstate", (method)autosave_setstate}});
}

// Has to run before a toolbar item makes a control by class name.
void toolbarcontrols_initclasses() {
    viewzoommenu_initclass();
    toolbartitle_initclass();
    toolbarmeterslider_initclass();
    toolbartransport_initclass();
    toolbarautosavesnapshot_initclass();
}

} // namespace kel::windows

// The zoom steps a view offers, in percent.
KEL_API void patcherview_get_zoomtable(t_object*, int* count, int** table) {
    // The array is static, so the pointer stays valid after the return and the caller must not
    // free it. The count below has to match the number of steps.
    static int steps[] = {25, 50, 75, 100, 125, 150, 200, 300, 400};
    if (count) *count = 9;
    if (table) *table = steps;
}

// The object a top-level patcher keeps as the owner of its mixer patcher, or null.
KEL_API t_object* patcherview_getmixerpatcherowner(t_object* v) {
    // Each step allows for null, so a missing view or patcher simply gives null, as does a
    // top-level patcher with no owner stored.
    t_jpatcher* p = v ? patcherview_get_patcher(v) : nullptr;
    t_object* top = p ? (t_object*)jpatcher_get_toppatcher(p) : nullptr;
    t_object* owner = nullptr;
    if (top) object_obex_lookup(top, gensym("##mixerpatcherowner##"), &owner);
    return owner;
}
