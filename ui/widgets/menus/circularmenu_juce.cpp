// The circular box menu and the inlet menu: building their pop-up from the interface's
// model menus and the patcher view's enumerations, previews while the pointer moves,
// and the choice sent as the command's message.
#include "ui/widgets/menus/kel_circularmenu.h"

#include "data/linklist.h"
#include "graphics/jgraphics.h"
#include "graphics/jgraphics_juce.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "ui/widgets/interaction/kel_popupmenu.h"
#include "ui/widgets/interface/kel_interface.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>

namespace kelcircular {

namespace {
constexpr int kNoItem = 0x4734A34F;   // what the toolkit reports over no item

// A null name and a failed colour lookup both give transparent black, so callers can test
// isTransparent() for "no such colour" instead of handling an error.
juce::Colour theme(t_symbol* name) {
    t_jrgba c{0, 0, 0, 0};
    if (!name || jcolor_getcolor(name, &c, nullptr) != KEL_ERR_NONE) return juce::Colours::transparentBlack;
    return juce::Colour::fromFloatRGBA((float)c.red, (float)c.green, (float)c.blue, (float)c.alpha);
}

// The colour is looked up under the command's message plus "_header". If the theme lacks that name
// the result is transparent, and make_popup then leaves the header in the menu's own colour.
juce::Colour header_colour(t_symbol* message) {
    char name[256];
    std::snprintf(name, sizeof name, "%s_header", message ? message->s_name : "");
    return theme(gensym(name));
}

// Depth first in menu order, and the first match wins. The kind is tested along with the id
// because headers, separators and submenus keep the default id 0. The pointer goes into the
// vectors searched, so it is good only until they change.
const MenuEntry* find_in(const std::vector<MenuEntry>& items, int id) {
    for (const MenuEntry& e : items) {
        if (e.kind == MenuEntry::Item && e.id == id) return &e;
        if (e.kind == MenuEntry::Submenu)
            if (const MenuEntry* f = find_in(e.items, id)) return f;
    }
    return nullptr;
}

// Submenus count for the items inside them, headers and separators for nothing, so a menu made up
// of headers alone counts 0 and the callers do not show it.
int count_in(const std::vector<MenuEntry>& items) {
    int n = 0;
    for (const MenuEntry& e : items) n += e.kind == MenuEntry::Item ? 1 : e.kind == MenuEntry::Submenu ? count_in(e.items) : 0;
    return n;
}

t_jrgba rgba_of(juce::Colour c) { return {c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha()}; }

// The drawing layer's pop-up for the menu's entries; submenus are kept until it is gone.
using OwnedPopup = std::unique_ptr<t_jpopupmenu, void (*)(t_jpopupmenu*)>;
OwnedPopup make_popup(int style, juce::Colour header) {
    OwnedPopup m(jpopupmenu_create(), jpopupmenu_destroy);
    jpopupmenu_setstandardstyle(m.get(), style, 0, 0);
    // A header colour the menu's background would hide leaves the header in the menu's own colour.
    juce::Colour background = theme(gensym("menu_background"));
    // With a background brightness of 0.25, a header at 0.5 differs by 0.25 and is used, while one
    // at 0.4 differs by 0.15 and is dropped.
    bool readable = std::abs(header.getPerceivedBrightness() - background.getPerceivedBrightness()) > 0.2f;
    if (!header.isTransparent() && readable) {
        t_jrgba c = rgba_of(header);
        jpopupmenu_setheadercolor(m.get(), &c);
    }
    return m;
}
// Recursive: each submenu is filled completely before it is attached to its parent. The same keep
// list is passed down through all levels, so it ends up owning every submenu of the tree.
void fill_popup(const std::vector<MenuEntry>& items, t_jpopupmenu* m, int style, std::vector<OwnedPopup>& keep) {
    for (const MenuEntry& e : items) {
        switch (e.kind) {
        case MenuEntry::Item:
            jpopupmenu_additemwithshortcut(m, e.id, e.text.toRawUTF8(), nullptr, e.checked, e.disabled,
                                           e.icon.isValid() ? &e.icon : nullptr, e.drawable, nullptr);
            break;
        case MenuEntry::Header: jpopupmenu_addheader(m, e.text.toRawUTF8()); break;
        case MenuEntry::Separator: jpopupmenu_addseparator(m); break;
        case MenuEntry::Submenu: {
            OwnedPopup sub = make_popup(style, e.headerColour);
            fill_popup(e.items, sub.get(), style, keep);
            // The parent is given only the raw pointer; ownership moves to keep on the next line.
            // Growing that vector moves the owners, not the pop-ups, so pointers already handed
            // over stay valid.
            jpopupmenu_addsubmenu(m, e.text.toRawUTF8(), sub.get(), 0);
            keep.push_back(std::move(sub));
            break;
        }
        }
    }
}

// The hover notice of the drawing layer's menus, handed to the menu's tracking.
void track_hover(void* data, const char* text, int id, long enabled, long ticked, long separator, juce::Component* c) {
    // data is the address of the TrackFn that the presenter installed for the time its menu is
    // open. A null text becomes an empty string, which PostCircularMenu::track takes as the
    // pointer having left the items.
    const TrackFn& track = *static_cast<const TrackFn*>(data);
    if (track) track(juce::String::fromUTF8(text ? text : ""), id, enabled != 0, ticked != 0, separator != 0, c);
}
} // namespace

bool pointOverButton(juce::Rectangle<double> box, double m, double px, double py) {
    const double h = box.getHeight();
    // The box itself (without its margin) must be 8 high: a 7-high box never shows the button.
    if (h - 2 * m < 8) return false;
    // The strip is 6 wide from the inner left edge, and a further tenth of the full height is
    // taken off at top and bottom. A box at y 0, 20 high with margin 2, answers from y 4 up to but
    // not including 16.
    return px >= box.getX() + m && px < box.getX() + m + 6 && py >= box.getY() + m + 0.1 * h &&
           py < box.getY() + h - m - 0.1 * h;
}

void Popup::addItem(int id, const juce::String& text, bool checked, bool disabled, juce::Image icon,
                    const juce::Drawable* d) {
    MenuEntry e;
    e.kind = MenuEntry::Item;
    e.id = id;
    e.text = text;
    e.checked = checked;
    e.disabled = disabled;
    e.icon = icon;
    // The drawable is a borrowed pointer, so it has to outlive the entry; the icon is a counted
    // image handle that the entry shares.
    e.drawable = d;
    items.push_back(std::move(e));
}

void Popup::addHeader(const juce::String& text) {
    MenuEntry e;
    e.kind = MenuEntry::Header;
    e.text = text;
    items.push_back(std::move(e));
}

void Popup::addSeparator() {
    MenuEntry e;
    e.kind = MenuEntry::Separator;
    items.push_back(std::move(e));
}

const MenuEntry* Popup::find(int id) const { return find_in(items, id); }
int Popup::countItems() const { return count_in(items); }

// Returned by reference to one static function object, so assigning to it replaces the presenter
// for both menus.
Presenter& presenter() {
    static Presenter p = [](const Popup& popup, juce::Point<int> screen, bool above, const TrackFn& track) {
        // Declared before the top pop-up so that it is destroyed after it: the submenus must still
        // exist while the menu that refers to them is taken down.
        std::vector<OwnedPopup> keep;
        OwnedPopup m = make_popup(popup.style, popup.headerColour);
        fill_popup(popup.items, m.get(), popup.style, keep);
        JPopupMenuCallback& hover = JPopupMenuCallback::instance();
        // The hover callback is a single shared slot. Its former contents are saved here and put
        // back once the menu closes, since the slot would otherwise go on pointing at a TrackFn
        // that lives only as long as this call.
        t_jpopupmenu_itemcallback oldFn = hover.fn;
        void* oldData = hover.data;
        jpopupmenu_setitemcallback(track_hover, const_cast<TrackFn*>(&track));
        int chosen = above ? jpopupmenu_popup_aboverect(m.get(), t_rect{(double)screen.x, (double)screen.y, 1, 1}, 0)
                           : jpopupmenu_popup_centered(m.get(), t_pt{(double)screen.x, (double)screen.y}, 0);
        jpopupmenu_setitemcallback(oldFn, oldData);
        return chosen;
    };
    return p;
}

} // namespace kelcircular

using namespace kelcircular;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

bool empty_symbol(t_symbol* s) { return !s || !s->s_name[0]; }

// What an enumerating method hands back.
struct Enumerated {
    // symbols, images, drawables and, where submenus are headed, data are parallel arrays with one
    // index. A non-zero keep tells release() to leave the symbol and image arrays alone.
    long count = 0;
    t_symbol** symbols = nullptr;
    t_jsurface** images = nullptr;
    void** drawables = nullptr;
    void* data = nullptr;
    long keep = 0;
};

void enumerate(t_object* view, t_jcommand* c, t_object* box, Enumerated& e) {
    // Without a view or a method for the message, e keeps its defaults, so the caller sees an
    // empty enumeration and not an error.
    if (!view || !zgetfn(view, c->enummsg)) return;
    object_method(view, c->enummsg, c->enummsg, box, &e.count, &e.symbols, &e.images, &e.drawables, &e.data, &e.keep);
    // Makes the count usable as a loop bound and a reserve size: negative counts and a missing
    // symbol array become 0.
    if (e.count < 0 || !e.symbols) e.count = 0;
}

void release(Enumerated& e) {
    // data is not dealt with here: addEnumeration hands it to data_, because popupAction still
    // needs it after the arrays are gone.
    if (e.keep) return;
    if (e.symbols) sysmem_freeptr(e.symbols);
    if (e.images) sysmem_freeptr(e.images);
}

// An item's text: a leading "!" ticks it.
juce::String item_text(t_symbol* s, bool& ticked) {
    // Only one "!" is removed: "!Grid" gives "Grid" ticked, and "!!Grid" gives "!Grid" ticked. A
    // null symbol gives an empty, unticked text.
    const char* t = s ? s->s_name : "";
    ticked = t[0] == '!';
    return juce::String::fromUTF8(ticked ? t + 1 : t);
}

// A model menu's entries in order: its items, each enumerating command once (the
// items it enumerated into the menu, or its placeholder, stand for it).
struct Entry {
    t_jmenuitem* item;   // null for an enumerating command
    t_jcommand* command;
};
std::vector<Entry> entries_of(t_jmenu* m) {
    std::vector<Entry> out;
    std::vector<t_jcommand*> seen;
    long n = m && m->items ? (long)linklist_getsize(m->items) : 0;
    for (long pos = 0; pos < n; ++pos) {
        auto* it = (t_jmenuitem*)linklist_getindex(m->items, pos);
        if (!it) continue;
        // A separator's command is ignored, so one that carries an enumerating command is still
        // listed as a separator.
        t_jcommand* c = it->kind == JMENUITEM_SEPARATOR ? nullptr : it->command;
        if (c && !empty_symbol(c->enummsg)) {
            // Only enumerating commands are reduced to their first place; a plain command that
            // occurs twice in the model is listed twice.
            if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
            seen.push_back(c);
            out.push_back({nullptr, c});
            continue;
        }
        out.push_back({it, c});
    }
    return out;
}

} // namespace

PostCircularMenu::PostCircularMenu(CircularMenuBoxSide* box, t_object* view)
    : boxside_(box), box_(box ? box->getBox() : nullptr), view_(view) {
    // The default model menu. showInletMenu puts its own in place of it after construction and
    // does not call build().
    menu_ = (t_object*)jmenu_lookup(sym("modifymenu"));
}

PostCircularMenu::~PostCircularMenu() {
    // Enumeration data is held for the object's whole life because popupAction passes it to the
    // command; it is released only after the choice has been answered.
    for (auto& [message, data] : data_)
        if (data) sysmem_freeptr(data);
}

// The application object for commands aimed at "kel", else the patcher view.
t_object* PostCircularMenu::targetOf(t_jcommand* c) const {
    static t_symbol* const kel = sym("kel");
    // s_thing is read at each call, so the object bound to the symbol at that moment is used. The
    // result can be null, which popupAction checks.
    return c && c->target == kel ? (t_object*)kel->s_thing : view_;
}

t_object* PostCircularMenu::commandOfEntry(int entry) const {
    for (auto& [id, command] : entries_)
        if (id == entry) return command;
    return nullptr;
}

// Adds the symbols of one enumeration: "-" separators, nested submenus between
// "##pushsubmenu##" and "##popsubmenu##" (headed by the data symbol there), items otherwise.
bool PostCircularMenu::addEnumeration(t_object* command, int entry, Popup& into, bool) {
    auto* c = (t_jcommand*)command;
    Enumerated e;
    enumerate(view_, c, box_, e);
    static t_symbol* const push = sym("##pushsubmenu##");
    static t_symbol* const pop = sym("##popsubmenu##");
    std::vector<std::vector<MenuEntry>*> stack{&into.items};
    std::vector<MenuEntry> open;   // submenus being filled, innermost last
    // stack holds pointers into the elements of open, so open must not reallocate while it is
    // being filled. Each symbol opens at most one submenu, so room for count + 1 is enough.
    open.reserve((size_t)e.count + 1);
    for (long i = 0; i < e.count; ++i) {
        t_symbol* s = e.symbols[i];
        std::vector<MenuEntry>& here = *stack.back();
        if (s == push) {
            MenuEntry sub;
            sub.kind = MenuEntry::Submenu;
            // At a push marker the data array is read as symbols, at the same index as the marker
            // itself.
            t_symbol* head = e.data ? ((t_symbol**)e.data)[i] : nullptr;
            sub.text = juce::String::fromUTF8(head ? head->s_name : "");
            sub.headerColour = header_colour(c->message);
            open.push_back(std::move(sub));
            stack.push_back(&open.back().items);
        } else if (s == pop) {
            // A pop with nothing open is skipped, so the stack keeps its bottom element, the menu
            // being filled.
            if (open.empty()) continue;
            MenuEntry sub = std::move(open.back());
            open.pop_back();
            stack.pop_back();
            // The finished submenu joins its parent only now, after stack has been popped back to
            // it. An empty one is dropped, so no submenu opens onto nothing.
            if (!sub.items.empty()) stack.back()->push_back(std::move(sub));
        } else if (s && std::strcmp(s->s_name, "-") == 0) {
            MenuEntry sep;
            sep.kind = MenuEntry::Separator;
            here.push_back(std::move(sep));
        } else {
            MenuEntry it;
            it.kind = MenuEntry::Item;
            // The index counts markers and separators too, so it matches the view's own arrays: in
            // "A", "-", "B" the last has index 2. With entry 100 its id is 0x40640002, from which
            // entryIdOf gives 100 and indexOf gives 2. The index must fit in 16 bits or it would
            // run into the entry.
            it.id = enumItemId(entry, (int)i);
            it.text = item_text(s, it.checked);
            if (e.images && e.images[i])
                if (juce::Image* img = jgraphics_image_from_surface(e.images[i])) it.icon = *img;
            it.drawable = e.drawables ? (const juce::Drawable*)e.drawables[i] : nullptr;
            here.push_back(std::move(it));
        }
    }
    // Submenus never closed are closed at the end, as if popped.
    while (!open.empty()) {
        MenuEntry sub = std::move(open.back());
        open.pop_back();
        stack.pop_back();
        if (!sub.items.empty()) stack.back()->push_back(std::move(sub));
    }
    // Only after the loop, which reads the symbols and images by index.
    release(e);
    // Filed under the command's message, which is how popupAction finds it again; a null is
    // recorded as well.
    data_.push_back({c->message, e.data});
    return true;
}

bool PostCircularMenu::build() {
    if (!menu_ || !box_) return false;
    popup_ = Popup();
    popup_.style = 1;
    popup_.headerColour = theme(sym("patcher_circle_fill"));
    static t_symbol* const getmenuclassname = sym("getmenuclassname");
    t_symbol* cls = nullptr;
    if (zgetfn(box_, getmenuclassname))
        cls = (t_symbol*)object_method(box_, getmenuclassname);
    if (!cls) {
        // The object a box holds names the menu ("loadbang", not the object box's "newobj").
        t_object* held = class_is_ui(object_class(box_)) ? jbox_get_object((t_jbox*)box_) : nullptr;
        cls = object_classname(held ? held : box_);
    }
    popup_.addHeader(juce::String::fromUTF8(cls ? cls->s_name : ""));
    // Stored before any entry is built, so the view can find the box under "menu" while its
    // methods fill in the menu.
    if (view_) object_obex_storeflags(view_, sym("menu"), box_, OBJ_FLAG_REF);
    t_jmenu* menu = (t_jmenu*)menu_;
    int nextId = 100;
    long position = 0;
    for (const Entry& e : entries_of(menu)) {
        // Counts separators and skipped entries too, so the number in the console message is the
        // place in the list from entries_of.
        const long index = position++;
        if (e.item && e.item->kind == JMENUITEM_SEPARATOR) {
            popup_.addSeparator();
            continue;
        }
        t_jcommand* c = e.command;
        if (!c) {
            cpost("item without a command index %d\n", (int)index);
            continue;
        }
        // Enumerations have no item of their own, so no model id: they are numbered here.
        int entry = e.item ? (int)e.item->id : 0;
        // The first entry without a model id gets 100, the next 101, and so on.
        if (entry == 0) entry = nextId++;
        // Writes the number into the model item itself, so a later build finds a non-zero id there
        // and keeps it.
        if (e.item && (c->flags & (8 | 0x2000)) && e.item->id == 0) e.item->id = entry;
        entries_.push_back({entry, (t_object*)c});
        if (empty_symbol(c->enummsg)) {
            static t_symbol* const getname = sym("getname");
            // Any name left from the previous command is removed before the enable query, so the
            // lookup further down can only find one stored since. Without this, one command's name
            // could show up on the next.
            if (view_) object_obex_chuck(view_, getname);
            long enabled = jcommand_getenable(c, view_);
            // A command nobody answers yet is shown disabled, never as an item that does nothing.
            if (enabled == -1 && !zgetfn(targetOf(c), c->message)) enabled = 0;
            // Such a command becomes a section title: it has no item, so it cannot be chosen.
            if (c->flags & 0x200) {
                popup_.addHeader(juce::String::fromUTF8(c->label ? c->label->s_name : ""));
                continue;
            }
            t_symbol* name = nullptr;
            if (view_) object_obex_lookupsym(view_, getname, &name);
            // A name stored by the view wins over the command's fixed label.
            t_symbol* text = !empty_symbol(name) ? name : c->label;
            // The low 16 bits of a plain id are 0, so the command receives index 0 when chosen.
            // Only an enable state of exactly 0 greys the item; -1 with a method to answer it
            // stays selectable.
            popup_.addItem(plainItemId(entry), juce::String::fromUTF8(text ? text->s_name : ""), c->checked != 0,
                           enabled == 0);
        } else if (c->flags & 0x2000) {
            // Here the view adds its entries to popup_ directly. It gets the id of index 0 and can
            // put each item's own index in the low 16 bits, which lets popupAction decode the
            // choice like any other.
            if (view_ && zgetfn(view_, c->enummsg))
                object_method(view_, c->enummsg, box_, (void*)(t_atom_long)((entry << 16) | 0x40000000), &popup_);
        } else if (c->flags & 8) {
            // Collected in a pop-up of its own first, then moved into a submenu named by the
            // command's label, which is added only if something was enumerated.
            Popup sub;
            addEnumeration((t_object*)c, entry, sub, true);
            MenuEntry m;
            m.kind = MenuEntry::Submenu;
            m.text = juce::String::fromUTF8(c->label ? c->label->s_name : "");
            m.items = std::move(sub.items);
            if (!m.items.empty()) popup_.items.push_back(std::move(m));
        } else {
            addEnumeration((t_object*)c, entry, popup_, false);
        }
    }
    return popup_.countItems() > 0;
}

void PostCircularMenu::track(const juce::String& text, int id, bool f1, bool f2, bool f3, juce::Component* comp) {
    static t_symbol* const enumitemtrack = sym("enumitemtrack");
    // The fifth flag marks a separator. kNoItem must be ruled out here because its bits include
    // 0x40000000, so isEnumerated would accept it.
    if (text.isNotEmpty() && id != 0 && id != kNoItem && !f3) {
        // Only enumerated items are previewed; a plain command's item sends the view nothing.
        if (!isEnumerated(id)) return;
        t_jcommand* c = (t_jcommand*)commandOfEntry(entryIdOf(id));
        if (!c) return;
        if (view_ && zgetfn(view_, enumitemtrack))
            object_method(view_, enumitemtrack, c->message, box_, (void*)text.toRawUTF8(),
                          (void*)(t_atom_long)indexOf(id), (void*)(t_atom_long)f1, (void*)(t_atom_long)f2, comp);
        // Remembered so that endTracking can tell the view which command's preview to end, and
        // with which component.
        tracked_ = id;
        trackedCommand_ = (t_object*)c;
        trackedComponent_ = comp;
        return;
    }
    endTracking();
}

void PostCircularMenu::endTracking() {
    static t_symbol* const enumitemtrack = sym("enumitemtrack");
    // Lets callers end tracking without checking: the pointer may have left the items already, in
    // which case the view is not told twice.
    if (!tracked_) return;
    auto* c = (t_jcommand*)trackedCommand_;
    // The same message as for a preview, but with a null text and zero index and flags, is what
    // tells the view that the hover is over.
    if (c && view_ && zgetfn(view_, enumitemtrack))
        object_method(view_, enumitemtrack, c->message, box_, nullptr, nullptr, nullptr, nullptr, trackedComponent_);
    tracked_ = 0;
    trackedCommand_ = nullptr;
    trackedComponent_ = nullptr;
}

void PostCircularMenu::popupAction(int result, bool) {
    const int entry = entryIdOf(result);
    t_jcommand* c = (t_jcommand*)commandOfEntry(entry);
    // The entry is needed only for its text, as shown in the menu and so without the tick mark
    // "!". If it is not found, the command still goes out with an empty text.
    const MenuEntry* chosen = popup_.find(result);
    if (!c) {
        cpost("no menu item found %d %d\n", entry, result);
        return;
    }
    juce::String text = chosen ? chosen->text : juce::String();
    void* data = nullptr;
    // The loop runs to the end, so if two enumerations share a message the later one's data is
    // sent. A command that recorded none sends null.
    for (auto& [message, d] : data_)
        if (message == c->message) data = d;
    t_atom av[4];
    // For a result of 0x40640002 the command receives index 2, the position in the view's
    // enumeration.
    atom_setlong(av, indexOf(result));
    atom_setsym(av + 1, gensym(text.toRawUTF8()));
    atom_setobj(av + 2, box_);
    atom_setobj(av + 3, data);
    t_object* to = targetOf(c);
    if (!to) return;
    t_atom rv;
    object_method_typed(to, c->message, 4, av, &rv);
}

void PostCircularMenu::show(CircularMenuBoxSide* boxside, t_object* view) {
    if (!boxside) return;
    // Text editing ends first, before the selection changes and before the menu is built from the
    // box.
    boxside->endEdit();
    t_object* box = boxside->getBox();
    if (view && box) {
        t_atom a;
        atom_setobj(&a, box);
        object_attr_setvalueof(view, sym("selectedboxes"), 1, &a);
    }
    PostCircularMenu m(boxside, view);
    if (!m.build()) return;
    juce::Rectangle<double> r = boxside->getBoundsCanvasRelative();
    // The middle of the left edge: a box at y 100, 20 high, opens its menu centred on y 110.
    juce::Point<int> at = boxside->canvasToScreen({r.getX(), r.getY() + r.getHeight() / 2});
    // Captures m by reference, which holds because the presenter returns only when the menu has
    // closed, while m is still in scope.
    TrackFn track = [&m](const juce::String& t, int id, bool a, bool b, bool c, juce::Component* comp) {
        m.track(t, id, a, b, c, comp);
    };
    int result = presenter()(m.getPopup(), at, false, track);
    // The preview is withdrawn before the choice is sent, so the command does not run on a view
    // that is still previewing.
    m.endTracking();
    if (result > 0) m.popupAction(result, false);
}

void PostCircularMenu::paintLogoCircle(juce::Graphics& g, float offset, float size, bool state1, bool state2) {
    g.setColour(theme(sym("patcher_circle_fill")));
    g.fillEllipse(offset, offset, size, size);
    juce::Colour outline = theme(sym("patcher_circle_outline"));
    if (state1 || state2) outline = outline.darker(0.7f);
    juce::Path p;
    // A triangle pointing right, in fractions of the circle. With offset 2 and size 20 its left
    // corners are (9, 7) and (9, 17) and its tip is (17, 12).
    p.addTriangle(offset + 0.35f * size, offset + 0.25f * size, offset + 0.75f * size, offset + 0.5f * size,
                  offset + 0.35f * size, offset + 0.75f * size);
    g.setColour(outline);
    g.fillPath(p);
}

bool PostCircularMenu::isPointOverButton(CircularMenuBoxSide* box, const juce::MouseEvent& e) {
    if (!box) return false;
    // The event is converted first because the box's bounds are in canvas coordinates.
    juce::Point<double> p = box->eventToCanvas(e);
    return pointOverButton(box->getBoundsCanvasRelative(), box->getMargin(), p.x, p.y);
}

void PostCircularMenu::showInletMenu(CircularMenuBoxSide* boxside, t_object* view, long inlet, long) {
    if (!boxside) return;
    t_jmenu* menu = jmenu_lookup(sym("boxinletmenu"));
    if (!menu) return;
    // The view's entries fill in, and answer, for the inlet pressed.
    if (view) object_obex_storelong(view, sym("inletmenu_inlet"), inlet);
    PostCircularMenu m(boxside, view);
    m.menu_ = (t_object*)menu;
    m.popup_ = Popup();
    long position = 0;
    for (const Entry& e : entries_of(menu)) {
        // Ids follow the list position, skipped entries included: if the second of three entries
        // is skipped, the others get 500 and 502.
        const int entry = 500 + (int)position++;
        t_jcommand* c = e.command;
        // This menu is made of enumerations alone; separators and plain commands in the model are
        // passed over.
        if (!c || empty_symbol(c->enummsg)) continue;
        m.entries_.push_back({entry, (t_object*)c});
        m.popup_.addHeader(juce::String::fromUTF8(c->label ? c->label->s_name : ""));
        // Must follow addHeader directly, since it colours whichever entry is last.
        m.popup_.items.back().headerColour = header_colour(c->message);
        // Taken after the header is added, so an unchanged size means that the enumeration added
        // nothing and the last entry is the header to remove.
        const size_t before = m.popup_.items.size();
        m.addEnumeration((t_object*)c, entry, m.popup_, false);
        // A section with nothing in it shows no header of its own.
        if (m.popup_.items.size() == before) m.popup_.items.pop_back();
    }
    if (m.popup_.countItems() == 0) return;
    juce::Rectangle<double> r = boxside->getBoundsCanvasRelative();
    juce::Point<int> at = boxside->canvasToScreen({r.getX(), r.getY()});
    // The tracking function is a temporary that lasts until this whole statement ends, and so for
    // as long as the menu is open.
    int result = presenter()(m.popup_, at, true, [&m](const juce::String& t, int id, bool a, bool b, bool c,
                                                      juce::Component* comp) { m.track(t, id, a, b, c, comp); });
    m.endTracking();
    if (result > 0) m.popupAction(result, true);
}
