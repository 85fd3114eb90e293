// The patcher toolbars: items built from the interface's toolbar definitions, their
// painting in the toolbar colours, clicks, the pin, the sliding of unpinned toolbars
// and the menu that adds and removes items.
#include "graphics/jgraphics_juce.h"
#include "ui/view/kel_uievent.h"
#include "ui/windows/kel_toolbar_juce.h"

#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "patcher/kel_controller.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/look/kel_lookandfeel.h"
#include "prefs/kel_translation.h"
#include "ui/windows/kel_windows_juce.h"
#include "ui/widgets/interface/kel_ui_hooks.h"

#include <cmath>

namespace kel::windows {

namespace {

// gensym returns one shared symbol for equal text, so names made here can be compared by pointer,
// as getToolbarItemComponent and showEditMenu do.
t_symbol* sym(const char* s) { return gensym(s); }
juce::Colour theme(const char* name, juce::Colour fallback = juce::Colours::grey) {
    return KelLookAndFeel::themeColour(name, fallback);
}
// Callers probe with this before object_method, because a view need not implement the optional
// messages. A null object counts as not answering.
bool answers(t_object* o, const char* sel) { return o && zgetfn(o, sym(sel)); }
// The window comes back through the out argument, so w stays null when there is no view or it does
// not know getwind.
t_object* window_of(t_object* view) {
    t_object* w = nullptr;
    if (answers(view, "getwind")) object_method(view, sym("getwind"), &w);
    return w;
}
// The toolkit drawing of a named command colour: its on and off colours.
bool command_colours(t_jcommand* c, juce::Colour& on, juce::Colour& off) {
    // On failure on and off are left untouched. onColour and offColour rely on this: they preset
    // the theme colour and let a command colour replace it.
    if (!c || !c->color || !c->color->s_name[0]) return false;
    t_jrgba a{}, b{};
    if (jcolor_getcolor(c->color, &a, &b) != 0) return false;
    on = juce_color_from_jrgba(&a);
    off = juce_color_from_jrgba(&b);
    return true;
}
juce::String sym_text(t_symbol* s) { return s && s->s_name[0] ? juce::String::fromUTF8(s->s_name) : juce::String(); }

} // namespace

// ---- the factory ----

int toolbar_item_id_for_name(t_symbol* name, int index) {
    // A missing name is read as empty text, which matches none of the special names, so the item
    // still gets an id from its index.
    const char* n = name ? name->s_name : "";
    if (!std::strcmp(n, "-")) return kToolbarSeparatorId;
    if (!std::strcmp(n, " ")) return kToolbarSpacerId;
    if (!std::strcmp(n, "--")) return kToolbarFlexibleSpacerId;
    if (!std::strcmp(n, ":")) return kToolbarFactorySpacerId;
    // Ids are the index plus one, and special names use up an index too. With a separator at index
    // 3, the item at index 4 has id 5, which createItem turns back into items[4].
    return index + 1;
}

// Finds which toolbar definition fills one side of the frame. The id may name a group, which has a
// toolbar for each side, or a single toolbar, which then serves the bottom side while the other
// three get null and stay empty.
t_symbol* PatcherToolbarItemFactory::definitionName(t_symbol* toolbarId, int position) {
    if (!toolbarId || !toolbarId->s_name[0]) return nullptr;
    if (t_jtoolbargroup* g = jtoolbargroup_lookup(toolbarId)) {
        switch (position) {
            case PatcherToolbarComponent::bottom: return g->toolbar;
            case PatcherToolbarComponent::top: return g->toptoolbar;
            case PatcherToolbarComponent::left: return g->lefttoolbar;
            case PatcherToolbarComponent::right: return g->righttoolbar;
            default: return nullptr;
        }
    }
    return position == PatcherToolbarComponent::bottom ? toolbarId : nullptr;
}

// Collects the definition's items in order. The factory stores bare pointers and never frees them,
// so the definition has to outlive the toolbar built from it.
PatcherToolbarItemFactory::PatcherToolbarItemFactory(PatcherToolbarComponent* t, t_symbol* toolbarId, int pos)
    : toolbar(t), toolbarName(definitionName(toolbarId, pos)), position(pos) {
    // The callback is a plain function without captures, so the factory itself travels through the
    // void pointer. With no definition the list stays empty.
    if (t_jtoolbar* def = toolbarName ? jtoolbar_lookup(toolbarName) : nullptr)
        jtoolbar_funall(def, [](t_jtoolbaritem* item, void* arg) {
            static_cast<PatcherToolbarItemFactory*>(arg)->items.push_back(item);
        }, this);
}

// Reports the ids this toolbar can hold. Positive ids go in as they are met, while the special
// kinds are noted first and then added once each, however often the definition repeats them.
void PatcherToolbarItemFactory::getAllToolbarItemIds(juce::Array<int>& ids) {
    bool kinds[4] = {};
    const int special[4] = {kToolbarSeparatorId, kToolbarSpacerId, kToolbarFlexibleSpacerId, kToolbarFactorySpacerId};
    for (size_t i = 0; i < items.size(); ++i) {
        int id = toolbar_item_id_for_name(items[i]->name, (int)i);
        if (id > 0) ids.add(id);
        for (int k = 0; k < 4; ++k) kinds[k] |= id == special[k];
    }
    for (int k = 0; k < 4; ++k)
        if (kinds[k]) ids.add(special[k]);
    if (position == PatcherToolbarComponent::left || position == PatcherToolbarComponent::right) ids.add(kToolbarMarginId);
}

// Gives the starting layout in definition order, repeated spacers and separators included.
// Vertical bars get a margin at both ends, but an empty definition adds nothing at all, not even
// the margins.
void PatcherToolbarItemFactory::getDefaultItemSet(juce::Array<int>& ids) {
    if (items.empty()) return;
    bool vertical = position == PatcherToolbarComponent::left || position == PatcherToolbarComponent::right;
    if (vertical) ids.add(kToolbarMarginId);
    for (size_t i = 0; i < items.size(); ++i) ids.add(toolbar_item_id_for_name(items[i]->name, (int)i));
    if (vertical) ids.add(kToolbarMarginId);
}

// Ids from 1 to the item count map to items[id - 1]; the factory spacer and the margin have
// classes of their own. Other ids, separators and plain spacers among them, give null. The toolbar
// owns what is returned.
juce::ToolbarItemComponent* PatcherToolbarItemFactory::createItem(int id) {
    if (id >= 1 && id <= (int)items.size()) return new PatcherToolbarItemComponent(toolbar, id, items[(size_t)id - 1]);
    if (id == kToolbarFactorySpacerId) return new Spacer();
    if (id == kToolbarMarginId) return new MarginComponent(toolbar);
    return nullptr;
}

// Brings all items in line with the active view: enabled state, toggle state and an open caption.
// It runs after clicks, on resizing and when the window's activity changes, so it must stay cheap
// and repeatable.
void PatcherToolbarItemFactory::updateToolbar() {
    t_object* view = toolbar->activeView();
    bool active = toolbar->isWindowActive();
    for (int i = 0; i < toolbar->getNumItems(); ++i) {
        auto* c = dynamic_cast<PatcherToolbarItemComponent*>(toolbar->getItemComponent(i));
        // Spacers, separators and margins fail the cast and are passed over.
        if (!c || !c->getItem()) continue;
        // The defaults stand if the status call leaves a value unset: not toggled, but enabled.
        long state = 0, enabled = 1;
        jtoolbaritem_getstatus(c->getItem(), view, &state, &enabled);
        // Three things must agree: the item's own status, an active window and an item that can
        // operate. In an inactive window the whole bar is therefore disabled.
        c->setEnabled(enabled && active && c->canOperate());
        c->setState(state);
        c->updateCaption(view);
        // The view draws part of such an item in paintButtonArea, and that picture may change
        // while state and enablement stay the same, so it is repainted on each update.
        if (c->getItem()->command && (c->getItem()->command->flags & 0x4000)) c->repaint();
    }
}

PatcherToolbarItemFactory::MarginComponent::MarginComponent(PatcherToolbarComponent* t)
    : juce::ToolbarItemComponent(kToolbarMarginId, "margin", false), toolbar(t) {}
// The margin is as long as the bar is thick, which makes it a square that can neither grow nor
// shrink.
bool PatcherToolbarItemFactory::MarginComponent::getToolbarItemSizes(int depth, bool, int& preferred, int& min, int& max) {
    preferred = min = max = depth;
    return true;
}

PatcherToolbarItemFactory::Spacer::Spacer() : juce::ToolbarItemComponent(kToolbarFactorySpacerId, "", false) {}
bool PatcherToolbarItemFactory::Spacer::getToolbarItemSizes(int depth, bool, int& preferred, int& min, int& max) {
    // A quarter of the thickness, shrinking to 4 at the least. A depth of 40 gives 10 with a
    // minimum of 4; a depth of 12 gives 3, and std::min keeps the minimum at 3 so that it never
    // passes the preferred size.
    preferred = max = juce::roundToInt(depth * 0.25);
    min = std::min(preferred, 4);
    return true;
}

// ---- icons ----

std::unique_ptr<juce::Drawable> toolbar_load_icon(t_symbol* name) {
    // Null means no icon, which the painting accepts by drawing nothing. The name is tried as an
    // absolute path, then through the file search, then in the icons folder.
    if (!name || !name->s_name[0]) return nullptr;
    juce::String given = juce::String::fromUTF8(name->s_name);
    if (juce::File::isAbsolutePath(given)) {
        juce::File f(given);
        return f.existsAsFile() ? juce::Drawable::createFromSVGFile(f) : nullptr;
    }
    char file[MAX_PATH_CHARS];
    // The search works on a writable copy, since the text of a symbol is shared by everything that
    // uses that name.
    strncpy_zero(file, name->s_name, MAX_PATH_CHARS);
    short vol = 0;
    t_fourcc type = 0;
    char full[MAX_PATH_CHARS] = {};
    // Zero means found; vol and file then name the place, and full receives the absolute path.
    if (locatefile_extended(file, &vol, &type, nullptr, 0) == 0) {
        path_toabsolutesystempath(vol, file, full);
    } else {
        // Kel's own icons lie in the interfaces folder.
        short folder = 0;
        // Without an interfaces folder there is nowhere left to look, and the item stays without
        // an icon.
        if (path_sysnameinpath("interfaces", &folder) != 0 || !folder) return nullptr;
        char dir[MAX_PATH_CHARS] = {};
        path_toabsolutesystempath(folder, "", dir);
        juce::File f = juce::File(juce::String::fromUTF8(dir)).getChildFile("icons").getChildFile(name->s_name);
        if (!f.existsAsFile()) return nullptr;
        return juce::Drawable::createFromSVGFile(f);
    }
    juce::File f(juce::String::fromUTF8(full));
    return f.existsAsFile() ? juce::Drawable::createFromSVGFile(f) : nullptr;
}

// ---- items ----

PatcherToolbarItemComponent::PatcherToolbarItemComponent(PatcherToolbarComponent* t, int id, t_jtoolbaritem* it)
    : juce::ToolbarItemComponent(id, "", true), item(it), toolbar(t), longPressTimer([this] { longPress(); }) {
    // Without a definition item the component stays blank, and clicked does nothing for it.
    if (!item) return;
    // Exactly one of the three kinds is set up: a command, a menu or a hosted control. The later
    // methods test command, item->menu and control to tell them apart.
    if (item->kind == JTOOLBARITEM_COMMAND && item->command) {
        command = item->command;
        icon = toolbar_load_icon(command->icon);
        downIcon = toolbar_load_icon(command->downicon);
        hidesCaptionOnClick = (command->flags & 0x40) != 0;
    } else if (item->kind == JTOOLBARITEM_MENU && item->menu) {
        icon = toolbar_load_icon(item->menu->icon);
        downIcon = toolbar_load_icon(item->menu->downicon);
        hidesCaptionOnClick = true;
        // A menu opens on the press, unless a click runs it and holding opens the menu.
        setTriggeredOnMouseDown(!(item->menu->flags & 4));
    } else if (item->kind == JTOOLBARITEM_CONTROL && item->control) {
        control = item->control;
        // A class that is not there leaves the item empty and inactive.
        controlObject = (t_object*)object_new(sym("nobox"), control->classname, this, control);
        // The control object makes its component and hands it over through the pointer.
        // ownedControl deletes it later; controlComponent is the plain pointer used for layout and
        // enabling.
        juce::Component* made = nullptr;
        if (controlObject) object_method(controlObject, sym("createcomponent"), &made);
        if (made) {
            controlComponent = made;
            ownedControl.reset(made);
            addAndMakeVisible(made);
        }
    }
}

PatcherToolbarItemComponent::~PatcherToolbarItemComponent() {
    // The caption is closed first, so that it does not outlive the item it describes.
    hideCaption();
    // The component goes before the object that made it.
    if (ownedControl) removeChildComponent(ownedControl.get());
    ownedControl.reset();
    controlComponent = nullptr;
    if (controlObject) object_free(controlObject);
}

bool PatcherToolbarItemComponent::getToolbarItemSizes(int, bool, int& preferred, int& min, int& max) {
    if (control) {
        // A control without a length gets 29, and without a minlength it cannot shrink. A length
        // of 120 with a minlength of 60 gives a preferred size of 120 and a minimum of 60; the
        // lower bound of 1 catches negative values.
        preferred = max = (int)std::max<t_atom_long>(1, control->length ? control->length : 29);
        min = (int)std::max<t_atom_long>(1, control->minlength ? control->minlength : preferred);
    } else {
        // The first item is a little longer than the others, 34 against 29; all buttons may be
        // fitted between 27 and 37.
        preferred = getItemId() == 1 ? 34 : 29;
        min = 27;
        max = 37;
    }
    // The view can leave an item out.
    t_object* view = toolbar->activeView();
    // Returning false makes the JUCE toolbar hide the item and close the gap, while the item
    // itself stays in the toolbar. Asking here means that a change in the view's answer shows at
    // the next layout.
    if (view && item && answers(view, "toolbarcommandvisible") &&
        !object_method(view, sym("toolbarcommandvisible"), item->name, (void*)1))
        return false;
    return true;
}

void PatcherToolbarItemComponent::resized() {
    KEL_UI_EVENT(Async);
    juce::ToolbarItemComponent::resized();
    if (controlComponent) controlComponent->setBounds(getLocalBounds());
}

void PatcherToolbarItemComponent::enablementChanged() {
    // The hosted control is disabled along with its item, so that it does not take input in an
    // inactive window.
    if (controlComponent) controlComponent->setEnabled(isEnabled());
    repaint();
}

juce::Colour PatcherToolbarItemComponent::onColour() const {
    // The theme colour is the preset; a command with a colour name of its own overrides it.
    // offColour works the same way with the other half of the pair.
    juce::Colour on = theme("toolbar_enabled_on"), off;
    if (command_colours(command, on, off)) return on;
    return on;
}
juce::Colour PatcherToolbarItemComponent::offColour() const {
    juce::Colour on, off = theme("toolbar_enabled_off");
    if (command_colours(command, on, off)) return off;
    return off;
}

// Builds the icon as it looks right now, as a recoloured copy that the caller owns. An item
// without a normal icon draws nothing, even if it has a down icon.
std::unique_ptr<juce::Drawable> PatcherToolbarItemComponent::paintedIcon() const {
    if (!icon) return nullptr;
    bool toggled = getToggleState();
    const juce::Drawable* source = toggled && downIcon ? downIcon.get() : icon.get();
    // Being on is shown in one of two ways: by the down icon in the off colour or, where there is
    // none, by the normal icon in the on colour.
    bool toggledLook = toggled && !downIcon;
    bool active = toolbar->isWindowActive();
    juce::Colour background = theme(active ? "toolbar_background_active" : "toolbar_background_inactive");
    // Disabled wins over toggled, so an item that is on but disabled shows the disabled colour.
    juce::Colour fore = !isEnabled() ? theme(active ? "toolbar_disabled_active" : "toolbar_disabled_inactive")
                        : toggledLook ? onColour()
                                      : offColour();
    // The icons are drawn in black on white; black takes the foreground, white the background.
    DrawableRemapper remap(source);
    remap.setMapColor(juce::Colours::black, fore);
    remap.setMapColor(juce::Colours::white, background);
    return remap.createRemappedCopy();
}

void PatcherToolbarItemComponent::paintButtonArea(juce::Graphics& g, int w, int h, bool, bool) {
    KEL_UI_EVENT(Paint);
    std::unique_ptr<juce::Drawable> d = paintedIcon();
    if (!d) return;
    juce::Rectangle<float> square((w - iconSize) * 0.5f, (h - iconSize) * 0.5f, iconSize, iconSize);
    // The glow needs the flag 0x80 and an enabled item that is on and has no down icon, which is
    // the case where the icon itself takes the on colour.
    bool glow = command && (command->flags & 0x80) && isEnabled() && getToggleState() && !downIcon;
    if (glow) {
        juce::GlowEffect effect;
        effect.setGlowProperties(3.9f, onColour().withAlpha(0.2f));
        float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        juce::Image img(juce::Image::ARGB, juce::jmax(1, juce::roundToInt(w * scale)), juce::jmax(1, juce::roundToInt(h * scale)), true);
        {
            // The inner scope ends the drawing context before the effect reads the image.
            juce::Graphics ig(img);
            ig.addTransform(juce::AffineTransform::scale(scale));
            d->drawWithin(ig, square, juce::RectanglePlacement::centred, 1.0f);
        }
        effect.applyEffect(img, g, scale, 1.0f);
    }
    // The icon goes over the glow, so that it stays sharp.
    d->drawWithin(g, square, juce::RectanglePlacement::centred, 1.0f);
    if (command && (command->flags & 0x100)) {
        // A small triangle on the lower edge, pointing down, sized by the room around a height of
        // 16. At a height of 32, s is 4: the tip lies at y 32 and the base at y 28, 4 to each side
        // of the middle.
        float s = (h - 16) * 0.25f;
        juce::Path p;
        p.addTriangle(w * 0.5f, (float)h, w * 0.5f - s, h - s, w * 0.5f + s, h - s);
        bool active = toolbar->isWindowActive();
        g.setColour(!isEnabled() ? theme(active ? "toolbar_disabled_active" : "toolbar_disabled_inactive") : offColour());
        g.fillPath(p);
    }
    // The view paints over the icon of such a command.
    if (command && (command->flags & 0x4000)) {
        t_object* view = toolbar->activeView();
        if (view && answers(view, "paintovericon"))
            object_method(view, sym("paintovericon"), item->name, (void*)(intptr_t)toolbar->isWindowActive(),
                          (void*)(intptr_t)isEnabled(), &g, (void*)(intptr_t)w, (void*)(intptr_t)h);
    }
}

// Picks the text by falling back: the caption for the current state, then the normal caption, then
// the label. A command that is on but has no downcaption therefore shows its normal caption. Empty
// text means no caption at all, not even the key.
juce::String PatcherToolbarItemComponent::getCaption() const {
    if (!item) return {};
    juce::String text;
    bool on = getToggleState();
    t_symbol* name = item->name;
    if (item->kind == JTOOLBARITEM_COMMAND && command) {
        text = sym_text(on ? command->downcaption : command->caption);
        if (text.isEmpty()) text = sym_text(command->caption);
        if (text.isEmpty()) text = sym_text(command->label);
    } else if (item->kind == JTOOLBARITEM_MENU && item->menu) {
        text = sym_text(on ? item->menu->downcaption : item->menu->caption);
        if (text.isEmpty()) text = sym_text(item->menu->caption);
        if (text.isEmpty()) text = sym_text(item->menu->label);
    } else if (control) {
        text = sym_text(control->label);
    }
    if (text.isEmpty()) return {};
    // The key that runs it follows in brackets with thin spaces.
    if (t_symbol* key = interface_lookupinsertobj(name); key && key->s_name[0])
        text << "  (" << juce::String::charToString((juce::juce_wchar)0x2009) << juce::String::fromUTF8(key->s_name)
             << juce::String::charToString((juce::juce_wchar)0x2009) << ")";
    return text;
}

void PatcherToolbarItemComponent::updateCaption(t_object* view) {
    // There is work here only while a caption is open; updateToolbar calls this for all items, and
    // most of the time none shows.
    if (!caption) return;
    juce::String text = getCaption();
    // The view may name another object that knows a better text. The attribute is tested before it
    // is read, and if the owner gives no answer the item's own caption stands.
    if (view && object_attr_get(view, sym("captionowner")))
        if (t_object* owner = (t_object*)object_attr_getobj(view, sym("captionowner")); owner && answers(owner, "caption")) {
            char* answer = nullptr;
            object_method(owner, sym("caption"), item ? item->name : nullptr, (void*)(intptr_t)getToggleState(), &answer);
            if (answer) text = juce::String::fromUTF8(answer);
        }
    caption->setText(text);
}

void PatcherToolbarItemComponent::mouseEnter(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    juce::ToolbarItemComponent::mouseEnter(e);
    // The clue appears even for items that are disabled or in an inactive window; the conditions
    // below hold back only the caption.
    if (command) jcommand_showclue(command, getCaption().toRawUTF8());
    PatcherFrameComponent* frame = toolbar->getFrame();
    // No caption while the bar or window is moving, because it is placed from screen positions
    // that would be out of date at once.
    if (!hasCaption() || !isEnabled() || !toolbar->isWindowActive() || is_animating(toolbar) ||
        (frame && frame->isAnimatingWindow()))
        return;
    juce::Colour text = theme("kelwindow_posttext", juce::Colours::black);
    // The caption text takes the colour the icon has at this moment, by the same rule as
    // paintedIcon. Controls may name a theme colour, with the general caption colour as fallback.
    if (command) text = getToggleState() && !downIcon ? onColour() : offColour();
    else if (control && control->color && control->color->s_name[0]) text = theme(control->color->s_name, text);
    juce::Rectangle<int> bounds = frame ? frame->getScreenBounds() : getScreenBounds();
    // Moving along the bar keeps captions flowing: with the last one left at 1000 ms, entering the
    // next item at 1200 sets now, while entering at 1300 does not.
    bool now = frameclock().now() - toolbar->lastCaptionExitTime < 250;
    showCaption(getCaption(), getScreenBounds(), toolbar->getPosition(), bounds, text, theme("toolbar_background_active"),
                toolbar->captionWouldBeOverTabs(), now);
}

void PatcherToolbarItemComponent::mouseExit(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    juce::ToolbarItemComponent::mouseExit(e);
    if (command) ui_clue_clear();
    // Noted before hideCaption, and only when a caption was open, so that passing over items
    // without captions does not count as reading along the bar.
    if (caption) toolbar->lastCaptionExitTime = frameclock().now();
    hideCaption();
}

void PatcherToolbarItemComponent::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    mouseDownScreenPosition = e.getScreenPosition();
    mouseDownPosition = e.getPosition();
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown()) return;   // the editor listener's
    longPressPending = longPressFired = false;
    // Only a menu item that also runs on a click needs the hold timer. Holding for 600 ms leads to
    // longPress; an earlier release stops the timer in mouseUp and counts as a click.
    if (item && item->menu && (item->menu->flags & 4) && isEnabled()) {
        longPressPending = true;
        longPressTimer.start(600);
    }
    juce::ToolbarItemComponent::mouseDown(e);
}

void PatcherToolbarItemComponent::mouseUp(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    hideCaption();
    // Once the hold has opened the menu, the release is kept from the base class, or it would run
    // the item's click action as well.
    bool swallow = longPressFired && longPressPending;
    longPressTimer.stop();
    if (!swallow) juce::ToolbarItemComponent::mouseUp(e);
    longPressPending = false;
}

void PatcherToolbarItemComponent::longPress() {
    longPressFired = true;
    // The timer may fire when no hold is being waited for; then no menu is opened.
    if (!longPressPending) return;
    t_object* view = toolbar->activeView();
    juce::Point<int> p = getScreenBounds().getBottomLeft();
    // The argument 1 asks for the menu; clicked passes 0 for the same item to run its action.
    jtoolbaritem_processclick(item, window_of(view), view, 1, p.x, p.y);
}

void PatcherToolbarItemComponent::visibilityChanged() {
    juce::ToolbarItemComponent::visibilityChanged();
    // An item can vanish under the mouse, for example when the layout leaves it out, and then its
    // caption has to go too.
    hideCaption();
}

// Sends the click one of three ways: to the drawer's own view, to the item's action or to its
// menu. Afterwards the bar is refreshed, since the action may have changed toggle and enabled
// states.
void PatcherToolbarItemComponent::clicked() {
    KEL_UI_EVENT(Command);
    // menuShowing is set while popupMenu runs, so a second click arriving in that time does not
    // open the menu again.
    if (menuShowing || !item) return;
    t_object* view = toolbar->activeView();
    juce::Point<int> p = getScreenBounds().getBottomLeft();
    if (hidesCaptionOnClick) hideCaption();
    // The command may rebuild the toolbar and delete this very item, so members are touched
    // afterwards only if the pointer still holds.
    juce::Component::SafePointer<juce::Component> alive(this);
    PatcherFrameComponent* frame = toolbar->getFrame();
    // A frame whose parent is something other than a resizable window sits inside another frame's
    // drawer. A frame without a parent does not count.
    bool inDrawer = frame && frame->getParentComponent() && !dynamic_cast<juce::ResizableWindow*>(frame->getParentComponent());
    if (inDrawer && item->command) {
        // A side-bar view's toolbar in the drawer: its commands go to that view (as its
        // enabling asks it), not to the view of the window around the drawer.
        t_jcommand* c = item->command;
        jmenuitem_process_for(c, jmenuitem_fromid(c->id), c->id, window_of(view), view);
    } else if (!item->menu || (item->menu->flags & 4)) {
        jtoolbaritem_processclick(item, window_of(view), view, 0, p.x, p.y);
    } else {
        popupMenu(view);
    }
    if (alive) toolbar->updateToolbar();
}

void PatcherToolbarItemComponent::popupMenu(t_object* view) {
    // The flag goes up before the first update and comes down before the last, so that both
    // updates see the right value.
    menuShowing = true;
    toolbar->updateToolbar();
    juce::Rectangle<int> r = getScreenBounds();
    // Under a top bar the menu hangs from the item's lower edge; for the other sides it is placed
    // at the upper left corner.
    juce::Point<int> p = toolbar->getPosition() == PatcherToolbarComponent::top ? r.getBottomLeft() : r.getTopLeft();
    // The menu's entries are brought up to date for this view before it opens.
    jmenu_update(item->menu, view);
    jtoolbaritem_processclick(item, window_of(view), view, 1, p.x, p.y);
    menuShowing = false;
    toolbar->updateToolbar();
}

// ---- the pin ----

PatcherToolbarPinComponent::PatcherToolbarPinComponent(PatcherToolbarComponent* t) : toolbar(t) {
    // Clicking the pin must not take the keyboard away from the patcher.
    setWantsKeyboardFocus(false);
}

void PatcherToolbarPinComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    PatcherFrameComponent* frame = toolbar->getFrame();
    // The pin shows only in the pinnable mode and while the mouse is over the bar. setMouseInside
    // therefore repaints it when the mouse comes or goes.
    if (!frame || frame->getToolbarMode() != PatcherToolbarComponent::pinnable || !toolbar->isMouseInside()) return;
    float w = (float)getWidth(), h = (float)getHeight();
    juce::Path p;
    // The point faces away from the canvas.
    switch (toolbar->getPosition()) {
        case PatcherToolbarComponent::bottom: p.addTriangle(0, 0, w, 0, w * 0.5f, h); break;
        case PatcherToolbarComponent::top: p.addTriangle(0, h, w, h, w * 0.5f, 0); break;
        case PatcherToolbarComponent::left: p.addTriangle(w, 0, w, h, 0, h * 0.5f); break;
        case PatcherToolbarComponent::right: p.addTriangle(0, 0, 0, h, w, h * 0.5f); break;
    }
    g.setColour(isMouseOver() ? theme("yellowpin", juce::Colours::yellow)
                              : theme("toolbar_background_active").brighter(0.25f));
    g.fillPath(p);
}

void PatcherToolbarPinComponent::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    PatcherFrameComponent* frame = toolbar->getFrame();
    if (!frame || frame->getToolbarMode() != PatcherToolbarComponent::pinnable) return;
    // The open caption names the action about to be done, and would be wrong once the pin state
    // has changed.
    hideCaption();
    // With Alt, all four bars take the opposite of this bar's state, not of their own. If this one
    // is pinned, all end up unpinned, and those already unpinned stay as they are.
    if (e.mods.isAltDown()) toolbar->setAllToolbarsPinned(!toolbar->isPinned());
    else toolbar->setToolbarPinned(!toolbar->isPinned(), true);
    repaint();
}

void PatcherToolbarPinComponent::mouseEnter(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    PatcherFrameComponent* frame = toolbar->getFrame();
    if (!frame || frame->getToolbarMode() != PatcherToolbarComponent::pinnable) return;
    showCaption(juce::String::fromUTF8(str_tr(toolbar->isPinned() ? "Unpin toolbar" : "Pin toolbar")), getScreenBounds(),
                toolbar->getPosition(), frame->getScreenBounds(), theme("yellowpin", juce::Colours::yellow),
                theme("toolbar_background_active"), toolbar->captionWouldBeOverTabs(), false);
    repaint();
}

void PatcherToolbarPinComponent::mouseExit(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    repaint();
    hideCaption();
}

// ---- the toolbar ----

namespace {
// -1 leaves the decision to the real window, 0 forces inactive and any positive value forces
// active.
int s_window_active_override = -1;
}
// Tests without a window manager say whether the window counts as active.
void toolbar_set_window_active_override(int v) { s_window_active_override = v; }

// Builds the items, then the two mouse listeners, and takes the pin state last, because
// setToolbarPinned ignores a bar without items.
PatcherToolbarComponent::PatcherToolbarComponent(PatcherFrameComponent* f, Position p)
    : frame(f), toolbarId(sym("")), position(p) {
    setVertical(!isHorizontalBar());
    // Only the thickness is set, the frame gives the length. Sizing can already reach resized and
    // so init while toolbarId is empty; that yields no items, and toolbarChanged below builds
    // again with the right name.
    setBounds(0, 0, isHorizontalBar() ? 0 : thickness, isHorizontalBar() ? thickness : 0);
    setMouseClickGrabsKeyboardFocus(true);
    setWantsKeyboardFocus(false);
    setInterceptsMouseClicks(true, true);
    setStyle(juce::Toolbar::iconsOnly);
    toolbarChanged();
    patcherMouseListener = std::make_unique<PatcherToolbarPatcherComponentMouseListener>(this);
    editorMouseListener = std::make_unique<PatcherToolbarEditorMouseListener>(this);
    addMouseListener(editorMouseListener.get(), true);
    // The frame is not notified, since this takes over the patcher's stored state and is no change
    // made by the user.
    setToolbarPinned(getPatcherToolbarPinnedAttribute(), false);
}

// The listeners are detached first. patcherMouseListener asks this toolbar for the frame in its
// own destructor, so both must still be there.
PatcherToolbarComponent::~PatcherToolbarComponent() {
    removeMouseListener(editorMouseListener.get());
    patcherMouseListener.reset();
    clear();
    pin.reset();
    factory.reset();
}

t_object* PatcherToolbarComponent::activeView() const { return frame ? frame->getActivePatcherview() : nullptr; }
t_object* PatcherToolbarComponent::activePatcher() const {
    t_object* v = activeView();
    return v ? (t_object*)patcherview_get_patcher(v) : nullptr;
}

// Rebuilds the bar from nothing, for a new view or after items were added or removed. Dropping the
// factory is what lets init run again, and the pin state is left alone.
void PatcherToolbarComponent::toolbarChanged() {
    clear();
    factory.reset();
    t_object* v = activeView();
    // A non-null view implies a frame, as activeView returns null without one.
    toolbarId = v ? frame->getToolbarIdForLayout() : sym("");
    init();
}

void PatcherToolbarComponent::init() {
    // init runs once for each factory; resized also calls it, for a bar that has none yet.
    if (factory) return;
    // The member is set before the items are added, because addDefaultItems ends in resized, which
    // would call init again if it found no factory.
    factory = std::make_unique<PatcherToolbarItemFactory>(this, toolbarId, position);
    addDefaultItems(*factory);
    // An empty bar gets no pin, so there is nothing to grab on a side without a toolbar.
    if (hasItems()) {
        pin = std::make_unique<PatcherToolbarPinComponent>(this);
        addAndMakeVisible(pin.get());
        pin->toFront(false);
    } else {
        pin.reset();
    }
    for (int i = 0; i < getNumItems(); ++i)
        if (juce::ToolbarItemComponent* c = getItemComponent(i)) {
            c->setMouseClickGrabsKeyboardFocus(true);
            c->setWantsKeyboardFocus(false);
        }
    updateToolbar();
    // Comes last, as the pin's place depends on where the items lie.
    positionPin();
}

void PatcherToolbarComponent::updateToolbar() {
    if (factory) factory->updateToolbar();
}

void PatcherToolbarComponent::setToolbarPinned(bool value, bool notify) {
    // No change means no notification, and a bar without items never changes its state.
    if (value == pinned || !hasItems()) return;
    // A running slide was aimed at bounds for the old state.
    if (frame) frame->cancelCurrentWindowAnimation();
    // Both flags move together: pinning counts as shown, and unpinning puts the bar away at once
    // instead of leaving it slid in.
    pinned = dynamicShown = value;
    if (notify && frame) frame->notifyToolbarPinChanged(this);
}

void PatcherToolbarComponent::setAllToolbarsPinned(bool value) {
    if (!frame) return;
    for (int p = 0; p < 4; ++p)
        if (PatcherToolbarComponent* t = frame->getPatcherToolbarComponent(p)) t->setToolbarPinned(value, true);
}

t_symbol* PatcherToolbarComponent::getPinnedPatcherAttributeName() const {
    // In the order of the position values: bottom 0, top 1, left 2, right 3.
    static const char* names[] = {"bottomtoolbarpinned", "toptoolbarpinned", "lefttoolbarpinned", "righttoolbarpinned"};
    return position >= 0 && position <= 3 ? sym(names[position]) : sym("");
}

bool PatcherToolbarComponent::getPatcherToolbarPinnedLastSave(t_object* patcher, int pos) {
    // The bits follow another order than the positions, so this table translates: bottom 8, top 2,
    // left 1, right 4. A mask of 10 (8 + 2) means that bottom and top were unpinned.
    static const int bits[] = {8, 2, 1, 4};
    // Without a patcher, or for an unknown position, the bar counts as pinned.
    if (pos < 0 || pos > 3 || !patcher) return true;
    long mask = object_attr_get(patcher, sym("toolbars_unpinned_last_save")) ? object_attr_getlong(patcher, sym("toolbars_unpinned_last_save")) : 0;
    return !(mask & bits[pos]);
}

bool PatcherToolbarComponent::getPatcherToolbarPinnedAttribute() const {
    t_object* p = activePatcher();
    if (!p) return true;
    t_symbol* name = getPinnedPatcherAttributeName();
    // The attribute has three states: 1 is pinned, 2 is unpinned, and anything else, a missing
    // attribute included, leaves it to the state of the last save.
    long v = object_attr_get(p, name) ? object_attr_getlong(p, name) : 0;
    if (v == 1) return true;
    if (v == 2) return false;
    return getPatcherToolbarPinnedLastSave(p, position);
}

// Tells whether the bar has a fixed place in the layout. A bar that is only slid in does not
// count, so dynamicShown plays no part. Without a frame the bar is treated as always shown.
bool PatcherToolbarComponent::shouldToolbarBeShowing() const {
    int mode = frame ? frame->getToolbarMode() : alwaysShown;
    return mode == noToolbars ? false : mode == alwaysShown ? true : pinned;
}

PatcherToolbarItemComponent* PatcherToolbarComponent::getToolbarItemComponent(t_symbol* name) const {
    for (int i = 0; i < getNumItems(); ++i)
        if (auto* c = dynamic_cast<PatcherToolbarItemComponent*>(getItemComponent(i)))
            if (c->getItem() && c->getItem()->name == name) return c;
    return nullptr;
}

bool PatcherToolbarComponent::isWindowActive() const {
    if (s_window_active_override >= 0) return s_window_active_override != 0;
    auto* top = dynamic_cast<juce::TopLevelWindow*>(getTopLevelComponent());
    if (!top) return false;
    // Floating windows count as active at all times, otherwise their toolbars would be grey
    // whenever another window is in front.
    return top->isActiveWindow() || jwind_isactivenonfloatingwindow(top) || jwind_isfloating(top);
}

bool PatcherToolbarComponent::captionWouldBeOverTabs() const {
    // Something besides the message bar must lie in the top bars. With a message bar of 20, a
    // total of 45 gives true and a total of 20 gives false.
    return position == top && frame && frame->getHeightOfAllTopBars() > frame->getMessageBarHeightForLayout();
}

// Works out where the bar belongs for the current dynamicShown; the size stays and only the place
// moves. For a bar 30 thick, shown gives d 30 and e 0, hidden gives d 0 and e 30. Hidden at the
// bottom of an area ending at 600 it starts at 600, just outside; shown it starts at 570.
juce::Rectangle<int> PatcherToolbarComponent::getBoundsForDynamicLayout() const {
    juce::Rectangle<int> r = frame ? frame->getBoundsForPatcherAndVisibleBars() : juce::Rectangle<int>();
    int size = isHorizontalBar() ? getHeight() : getWidth();
    int d = dynamicShown ? size : 0, e = size - d;
    switch (position) {
        case bottom: return {r.getX(), r.getBottom() - d, r.getWidth(), getHeight()};
        // The hidden top bar moves up further, by the height of the other bars that hide with it,
        // so that they do not end up stacked on each other.
        case top: return {r.getX(), r.getY() - e - (dynamicShown || !frame ? 0 : frame->getHeightOfTopBarsThatShouldHideWithTheTopPatcherToolbar()), r.getWidth(), getHeight()};
        case left: return {r.getX() - e, r.getY(), getWidth(), r.getHeight()};
        case right: return {r.getRight() - d, r.getY(), getWidth(), r.getHeight()};
    }
    return {};
}

void PatcherToolbarComponent::showDynamicToolbar(bool animate) {
    if (dynamicShown || !isVisible() || !isWindowActive()) return;
    // Set before the bounds are asked for, since getBoundsForDynamicLayout reads it to find the
    // end of the slide. hideDynamicToolbar depends on the same order.
    dynamicShown = true;
    // A slid-in bar lies over the patcher instead of taking room from it, so it has to come to the
    // front, but still below the menu bar.
    toFront(false);
    if (frame) frame->keepMenuBarInFront();
    animate_bounds(this, getBoundsForDynamicLayout(), animate ? 250 : 0, 3, 0);
}

void PatcherToolbarComponent::hideDynamicToolbar(bool animate) {
    int mode = frame ? frame->getToolbarMode() : alwaysShown;
    // Pinned and always shown bars refuse to hide, and so does a bar while lockCount is not zero.
    // Callers can therefore ask freely without checking the mode.
    if (!dynamicShown || !(mode == noToolbars || (mode == pinnable && !pinned)) || lockCount != 0) return;
    dynamicShown = false;
    animate_bounds(this, getBoundsForDynamicLayout(), animate ? 250 : 0, 3, 0);
}

// Tells whether a screen point should bring an unpinned bar in or keep it in. If activationMargin
// were 8, a hidden bottom bar at 600 would react from 592 on; once shown, the zone covers the
// whole bar and 8 beyond it.
bool PatcherToolbarComponent::isScreenPositionInActivationArea(juce::Point<int> screen) const {
    if (!frame || frame->getToolbarMode() != pinnable || pinned) return false;
    juce::Rectangle<int> area = getBoundsForDynamicLayout().expanded(activationMargin);
    // A hidden top bar lies higher by the bars that hide with it, so the zone must be longer by as
    // much to reach the visible edge again. With the edge at 100, size 30, 20 of other bars and a
    // margin of 8, it runs from 42 to 108 before the cut.
    if (position == top)
        area.setHeight(area.getHeight() + (dynamicShown ? frame->getHeightOfAllTopBars()
                                                        : frame->getHeightOfTopBarsThatShouldHideWithTheTopPatcherToolbar()));
    area = area.getIntersection(frame->getBoundsForPatcherAndVisibleBars().expanded(activationMargin));
    // The bounds are in the frame's coordinates, so the screen point is converted first.
    return area.contains(frame->getLocalPoint(nullptr, screen));
}

void PatcherToolbarComponent::activateIfMouseEventIsInRange(const juce::MouseEvent& e) {
    activateForMousePosition(e.getScreenPosition(), e.mods.isLeftButtonDown());
}

void PatcherToolbarComponent::activateForMousePosition(juce::Point<int> screen, bool leftButtonDown) {
    PatcherToolbarPatcherComponentMouseListener& l = *patcherMouseListener;
    // Recorded before the early return, because timerCallback judges by the latest position and
    // not by the one that started the timer.
    l.lastMouse = screen;
    if (pinned || !frame || frame->isAnimatingWindow() || is_animating(this)) return;
    if (isScreenPositionInActivationArea(screen)) {
        // Coming back onto a shown bar cancels a hide that is waiting. Showing waits 150 ms and
        // does not start during a drag with the left button, so dragging to the edge does not call
        // the bar up.
        if (dynamicShown) l.timer.stop();
        else if (!leftButtonDown && !l.timer.isRunning()) {
            l.pendingShow = true;
            l.timer.start(150);
        }
    } else if (dynamicShown && !hasKeyboardFocus(true) && !frame->anyTopBarsHaveFocus() && !l.timer.isRunning()) {
        l.pendingShow = false;
        l.timer.start(400);
    }
}

void PatcherToolbarComponent::setMouseInside(bool inside) {
    if (inside == mouseInside) return;
    mouseInside = inside;
    repaint();
    // The pin is drawn only while the mouse is inside, so it needs a repaint of its own.
    if (pin) pin->repaint();
}

// Puts a slid-in bar away when it is hidden, its window is inactive or the patcher is inside a
// transaction. During a transaction the items are not asked for their status, and the bar is only
// told to hide.
void PatcherToolbarComponent::updateTimer() {
    t_object* p = activePatcher();
    bool transaction = p && jpatchercontroller_insidetransaction(jpatcher_get_controller((t_jpatcher*)p)) > 0;
    if (isVisible() && isWindowActive() && !transaction) return;
    if (!transaction) updateToolbar();
    hideDynamicToolbar(true);
}

// Finds a place near the middle where the pin does not cover an icon. With a length of 300 the
// middle is 150; a button from 140 to 169 covers it, and as its start is nearer (10 against 19)
// the result is 140. On a tie the end is taken.
int PatcherToolbarComponent::findMidpointSpaceBetweenIcons() const {
    int length = isHorizontalBar() ? getWidth() : getHeight(), mid = length / 2;
    for (int i = 0; i < getNumItems(); ++i) {
        juce::ToolbarItemComponent* c = getItemComponent(i);
        if (!c || !c->isVisible()) continue;
        int start = isHorizontalBar() ? c->getX() : c->getY(), size = isHorizontalBar() ? c->getWidth() : c->getHeight();
        if (mid < start || mid >= start + size) continue;
        // A flexible spacer has room at the exact middle; a fixed spacer is narrow, so the pin
        // goes to its own centre.
        if (getItemId(i) == kToolbarFlexibleSpacerId) return mid;
        if (getItemId(i) == kToolbarFactorySpacerId || getItemId(i) == kToolbarSpacerId) return start + size / 2;
        return mid - start < start + size - mid ? start : start + size;
    }
    // No visible item covers the middle, so it is free.
    return mid;
}

void PatcherToolbarComponent::positionPin() {
    if (!pin) return;
    // The pin is 14 long and 7 deep; taking off half its length centres it on the gap. It sits on
    // the edge of the bar that faces the canvas.
    int m = findMidpointSpaceBetweenIcons() - 7;
    switch (position) {
        case bottom: pin->setBounds(m, 0, 14, 7); break;
        case top: pin->setBounds(m, getHeight() - 7, 14, 7); break;
        case left: pin->setBounds(getWidth() - 7, m, 7, 14); break;
        case right: pin->setBounds(0, m, 7, 14); break;
    }
    pin->toFront(false);
}

void PatcherToolbarComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    bool active = isWindowActive();
    // Painting is where a change of window activity is noticed. updateTimer puts a slid-in bar
    // away when the window has gone inactive, but returns early when it became active, so
    // updateToolbar is still needed to enable the items again.
    if (active != lastWindowActive) {
        lastWindowActive = active;
        updateTimer();
        updateToolbar();
    }
    g.fillAll(theme(active ? "toolbar_background_active" : "toolbar_background_inactive"));
}

void PatcherToolbarComponent::resized() {
    KEL_UI_EVENT(Async);
    if (!factory) init();
    updateToolbar();
    juce::Toolbar::resized();
    // After the base class has laid out the items, as positionPin reads their bounds.
    positionPin();
}

void PatcherToolbarComponent::moved() { KEL_UI_EVENT(Async); positionPin(); }

// Lists the items the user can put back: those for which the view answers yes to the argument 0
// and no to 1. The second question is the one getToolbarItemSizes asks to leave an item out.
void PatcherToolbarComponent::getItemsToAdd(std::vector<t_jtoolbaritem*>& out) const {
    t_object* view = activeView();
    if (!factory || !view || !answers(view, "toolbarcommandvisible")) return;
    for (t_jtoolbaritem* it : factory->items)
        if (object_method(view, sym("toolbarcommandvisible"), it->name, (void*)0) &&
            !object_method(view, sym("toolbarcommandvisible"), it->name, (void*)1))
            out.push_back(it);
}

void PatcherToolbarComponent::showEditMenu(juce::Point<int> screen, PatcherToolbarItemComponent* clicked) {
    t_object* view = activeView();
    // A view with an owner gets no menu, unless that owner is a roviowner.
    if (view && object_attr_get(view, sym("owner")))
        if (t_object* owner = (t_object*)object_attr_getobj(view, sym("owner")); owner && object_classname(owner) != sym("roviowner"))
            return;
    // Items in the permanent group cannot be removed. On such an item, or on empty space, the menu
    // offers only additions.
    t_jtoolbaritem* removable = clicked && clicked->getItem() && !jcommandgroup_contains(sym("permanent"), clicked->getItem()->name)
                                    ? clicked->getItem()
                                    : nullptr;
    std::vector<t_jtoolbaritem*> add;
    getItemsToAdd(add);
    if (!removable && add.empty()) return;
    juce::PopupMenu menu;
    char text[512];
    t_symbol* label = nullptr;
    if (removable) {
        jtoolbaritem_getlabel(removable, &label);
        sprintf_tr(text, "Remove %s from Toolbar", label ? label->s_name : "");
        // Removal has the fixed id 5000 and additions count from 1, so the callback can tell them
        // apart; 0 is what JUCE reports when the menu is dismissed.
        menu.addItem(5000, juce::String::fromUTF8(text));
        if (!add.empty()) menu.addSeparator();
    }
    for (size_t i = 0; i < add.size(); ++i) {
        jtoolbaritem_getlabel(add[i], &label);
        sprintf_tr(text, "Add %s", label ? label->s_name : "");
        menu.addItem((int)i + 1, juce::String::fromUTF8(text));
    }
    juce::Rectangle<int> me = getScreenBounds(), target;
    // The menu is anchored at the edge of the bar that faces the canvas, level with the mouse
    // along the bar.
    switch (position) {
        case bottom: target = {screen.x, me.getY(), 1, 1}; break;
        case top: target = {screen.x, me.getBottom(), 1, 1}; break;
        case left: target = {me.getRight(), screen.y, 50, 1}; break;
        case right: target = {me.getX() - 2, screen.y, 1, 1}; break;
    }
    juce::Component::SafePointer<PatcherToolbarComponent> self(this);
    t_symbol* removeName = removable ? removable->name : nullptr;
    // The menu returns at once and answers later, when the toolbar may be gone or show another
    // patcher. So the callback holds a safe pointer, copies of the list and the name, and looks up
    // the patcher afresh.
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea(target), [self, add, removeName](int r) {
        if (!self || r <= 0) return;
        t_object* p = self->activePatcher();
        if (!p) return;
        if (r == 5000 && removeName) object_method(p, sym("excludetoolbaritem"), removeName);
        else if (r >= 1 && r <= (int)add.size()) object_method(p, sym("includetoolbaritem"), add[(size_t)r - 1]->name);
        // The patcher stores the choice; rebuilding the bar then makes it visible.
        self->toolbarChanged();
    });
}

void PatcherToolbarEditorMouseListener::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (!e.mods.isPopupMenu() && !e.mods.isCtrlDown()) return;
    // The listener also hears clicks on nested components. A click on a hosted control is traced
    // back to its item; any other component leaves item null, and then only additions are offered.
    auto* item = dynamic_cast<PatcherToolbarItemComponent*>(e.eventComponent);
    if (!item)
        if (auto* c = dynamic_cast<ToolbarControlComponent*>(e.eventComponent)) item = c->item;
    toolbar->showEditMenu(e.getScreenPosition(), item);
}

// ---- the mouse over the frame ----

PatcherToolbarPatcherComponentMouseListener::PatcherToolbarPatcherComponentMouseListener(PatcherToolbarComponent* t)
    : toolbar(t), timer([this] { timerCallback(); }) {
    if (PatcherFrameComponent* f = t->getFrame()) {
        // With nested children included, so that movement over the patcher and the bars in the
        // frame is heard as well.
        f->addMouseListener(this, true);
        f->addComponentListener(this);
    }
}

PatcherToolbarPatcherComponentMouseListener::~PatcherToolbarPatcherComponentMouseListener() {
    // Reaches the frame through the toolbar, so the listener must be destroyed before either of
    // them.
    if (PatcherFrameComponent* f = toolbar->getFrame()) {
        f->removeMouseListener(this);
        f->removeComponentListener(this);
    }
}

void PatcherToolbarPatcherComponentMouseListener::mouseMove(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    toolbar->activateIfMouseEventIsInRange(e);
    toolbar->setMouseInside(toolbar->getScreenBounds().contains(e.getScreenPosition()));
}
void PatcherToolbarPatcherComponentMouseListener::mouseEnter(const juce::MouseEvent& e) { KEL_UI_EVENT(Mouse); mouseMove(e); }
void PatcherToolbarPatcherComponentMouseListener::mouseExit(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // Leaving the frame itself always counts as outside, even if the last point still lies within
    // the bar's bounds, as it can at the edge of the window.
    toolbar->setMouseInside(toolbar->getScreenBounds().contains(e.getScreenPosition()) &&
                            e.eventComponent != toolbar->getFrame());
}

void PatcherToolbarPatcherComponentMouseListener::componentMovedOrResized(juce::Component&, bool, bool resized) {
    KEL_UI_EVENT(Async);
    PatcherFrameComponent* f = toolbar->getFrame();
    // A person resizing the window puts a slid-in toolbar away.
    if (resized && f && !f->isAnimatingWindow() && f->getToolbarMode() == PatcherToolbarComponent::pinnable)
        toolbar->hideDynamicToolbar(true);
}

void PatcherToolbarPatcherComponentMouseListener::timerCallback() {
    KEL_UI_EVENT(Async);
    // Stopping first makes this a single shot and lets activateForMousePosition start the next
    // wait, which it refuses while the timer runs.
    timer.stop();
    // A hide needs no new look at the mouse: had it returned to the bar, activateForMousePosition
    // would have stopped the timer.
    if (!pendingShow) {
        toolbar->hideDynamicToolbar(true);
        return;
    }
    // The mouse is checked again after the wait, so just brushing past the edge does not slide the
    // bar in.
    if (toolbar->isScreenPositionInActivationArea(lastMouse)) toolbar->showDynamicToolbar(true);
}

} // namespace kel::windows
