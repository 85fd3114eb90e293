// Pop-up menus over the toolkit's, their look, placement and the hover notice; also the
// menu of choices a drop shows.
#include "ui/widgets/interaction/kel_popupmenu.h"
#include "patcher/kel_patcher_hooks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/jgraphics_juce.h"
#include "ui/widgets/interface/kel_ui_hooks.h"
#include "patcher/jpatcher.h"
#include "ui/widgets/menus/kel_nativemenu.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "patcher/kel_jdrag.h"

namespace {

constexpr int kTextColour = juce::PopupMenu::textColourId;                      // 0x1000600
constexpr int kHeaderColour = juce::PopupMenu::headerTextColourId;              // 0x1000601
constexpr int kHighlightedText = juce::PopupMenu::highlightedTextColourId;      // 0x1000800
constexpr int kHighlightedBackground = juce::PopupMenu::highlightedBackgroundColourId;   // 0x1000900

// Asked first on each show while set; null, the starting value, means the menu itself is shown.
t_popupmenu_answer s_answer = nullptr;
t_jrgba s_itemcolor{0, 0, 0, 0};   // while a command menu is converted; alpha 0: none
// The menu being shown, so that the hover notice can give the highlighted item's id.
const juce::PopupMenu* s_showing = nullptr;
// An item is drawn again on every repaint while it stays highlighted, so its text is kept here to
// tell the notice once and not at each repaint.
juce::String s_lasthighlighted;   // told to the hover notice already

// Returns a font by value so that the jfont it was taken from can be destroyed here. An empty
// system font name falls back to DejaVu Sans, and a failed creation to the toolkit's default bold
// font.
juce::Font systemBold(double size) {
    t_symbol* name = systemfontsym();
    t_jfont* f = jfont_create(name && name->s_name[0] ? name->s_name : "DejaVu Sans", 0, 1, size);
    juce::Font font = f ? f->font : juce::Font((float)size, juce::Font::bold);
    jfont_destroy(f);
    return font;
}

// Halves go up for negative coordinates too, as on a display left of the main one: 2.5 gives 3 and
// -2.5 gives -2, where std::round would give -3.
long roundHalfUp(double v) { return (long)std::floor(v + 0.5); }

// Channels outside 0 to 1 are clamped before the conversion, so 1.2 counts as 1.
juce::Colour colourOf(const t_jrgba& c) {
    auto ch = [](double v) { return (float)juce::jlimit(0.0, 1.0, v); };
    return juce::Colour::fromFloatRGBA(ch(c.red), ch(c.green), ch(c.blue), ch(c.alpha));
}

// A null menu answers 0, the same as a dismissed one, so the popup functions that go through here
// may pass their menu on unchecked.
int showAt(t_jpopupmenu* m, juce::Rectangle<int> target, int id, int direction) {
    if (!m) return 0;
    return kel_popupmenu_show(*m, jpopupmenu_options(target, id, direction));
}

// The box's rectangle in a view, on the screen: both corners converted, so that a zoomed
// view's menu opens below the box as it shows, not over its lower part.
bool boxScreenRect(t_object* box, t_object* view, int offset, juce::Rectangle<int>& out) {
    // On any failure the function returns false before out is written, so a caller must not use
    // the rectangle then.
    if (!box || !view) return false;
    t_rect r{};
    if (jbox_get_rect_for_view((t_jbox*)box, view, &r) != KEL_ERR_NONE) return false;
    int sx = 0, sy = 0, ex = 0, ey = 0;
    // The offset is in canvas units and is added before the conversion, so it scales with the
    // view's zoom. Both corners get it, which leaves the width as it was.
    if (!kel_view_canvas_to_screen(view, r.x + offset, r.y, &sx, &sy)) return false;
    if (!kel_view_canvas_to_screen(view, r.x + offset + r.width, r.y + r.height, &ex, &ey)) return false;
    // The size is the difference of the converted corners, with a floor of 0: in a view at 200
    // percent, a box 50 wide gives 100 here.
    out = {sx, sy, std::max(0, ex - sx), std::max(0, ey - sy)};
    return true;
}

// The id of the item of the menu being shown whose text this is.
int idOfText(const juce::PopupMenu* menu, const juce::String& text, bool* found) {
    *found = false;
    if (!menu) return 0;
    // The true makes the iterator go into submenus as well. The first item with the text wins, so
    // items that share a text all report that first one's id.
    for (juce::PopupMenu::MenuItemIterator it(*menu, true); it.next();) {
        const juce::PopupMenu::Item& item = it.getItem();
        if (item.text == text) {
            *found = true;
            return item.itemID;
        }
    }
    // An item's id can be 0 too, so callers tell "no such item" by found and not by this value.
    return 0;
}

} // namespace

// ---- look ----

JPopupMenuLookAndFeel::JPopupMenuLookAndFeel() : font(KelLookAndFeel::getPopupMenuFont()) {}
JPopupMenuLookAndFeel::~JPopupMenuLookAndFeel() = default;

void JPopupMenuLookAndFeel::getIdealPopupMenuItemSize(const juce::String& text, bool separator, int standardHeight,
                                                      int& idealWidth, int& idealHeight) {
    // The base look measures first; the minimum can then raise its width but never lower it. With
    // a minimum of 120, an item of 80 becomes 120 and one of 150 stays 150. A minimum of 0 means
    // none.
    KelLookAndFeel::getIdealPopupMenuItemSize(text, separator, standardHeight, idealWidth, idealHeight);
    if (minimumItemWidth && idealWidth < minimumItemWidth) idealWidth = minimumItemWidth;
}

void JPopupMenuLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool separator,
                                              bool active, bool highlighted, bool ticked, bool hasSubMenu,
                                              const juce::String& text, const juce::String& shortcut,
                                              const juce::Drawable* icon, const juce::Colour* textColour) {
    KelLookAndFeel::drawPopupMenuItem(g, area, separator, active, highlighted, ticked, hasSubMenu, text, shortcut, icon,
                                      textColour);
    // The toolkit tells nobody which item is highlighted; its drawing does.
    if (highlighted && text != s_lasthighlighted) {
        // Drawing hands over a text and no id, so the id is looked up in the menu that
        // kel_popupmenu_show has recorded. With no menu recorded, found stays false and the notice
        // is not called.
        bool found = false;
        int id = idOfText(s_showing, text, &found);
        if (found) JPopupMenuCallback::instance().mouseOverMenuItem(text, id, active, ticked, separator, nullptr);
    }
    // Remembered even when the lookup failed, so that a text without an item is not searched for
    // again at every repaint.
    if (highlighted) s_lasthighlighted = text;
}

// ---- hover notice ----

JPopupMenuCallback& JPopupMenuCallback::instance() {
    static JPopupMenuCallback* one = new JPopupMenuCallback();   // never freed
    return *one;
}

void JPopupMenuCallback::mouseOverMenuItem(const juce::String& text, int id, bool enabled, bool ticked,
                                           bool separator, juce::Component* component) {
    // The text pointer belongs to the juce::String and holds for the duration of the call; a
    // callback that wants to keep the text must copy it.
    if (fn) fn(data, text.toRawUTF8(), id, enabled, ticked, separator, component);
}

// There is one callback for all menus: setting a new one replaces the last, and a null fn turns
// the notice off.
KEL_API void jpopupmenu_setitemcallback(t_jpopupmenu_itemcallback fn, void* data) {
    JPopupMenuCallback::instance().fn = fn;
    JPopupMenuCallback::instance().data = data;
}

// ---- content ----

KEL_API t_jpopupmenu* jpopupmenu_create(void) {
    auto* m = new t_jpopupmenu();
    // The menu owns its look, while setLookAndFeel only makes the toolkit part refer to it. The
    // style functions use m->look without a check, so it must exist from creation to
    // jpopupmenu_destroy.
    m->look = std::make_unique<JPopupMenuLookAndFeel>();
    m->setLookAndFeel(m->look.get());
    return m;
}

KEL_API void jpopupmenu_destroy(t_jpopupmenu* m) {
    if (!m) return;
    // The toolkit part lets go of the look before the look is deleted, so that it does not refer
    // to a dead object while it is cleared.
    m->setLookAndFeel(nullptr);
    m->look.reset();
    m->clear();
    delete m;
}

KEL_API void jpopupmenu_clear(t_jpopupmenu* m) {
    // Only the items go; the look with its font, colours and margins stays for the next filling.
    if (m) m->clear();
}

KEL_API void jpopupmenu_additemwithshortcut(t_jpopupmenu* m, int id, const char* text, const t_jrgba* textcolor,
                                            int checked, int disabled, const juce::Image* image,
                                            const juce::Drawable* drawable, const char* shortcut) {
    if (!m) return;
    juce::PopupMenu::Item item(juce::String::fromUTF8(text ? text : ""));
    item.itemID = id;
    item.isEnabled = !disabled;
    item.isTicked = checked != 0;
    // Without a colour of its own the item is drawn in the look's text colour.
    if (textcolor) item.colour = colourOf(*textcolor);
    // A valid image wins over the drawable. Image shares its pixels by reference count and the
    // drawable is copied, so the caller may release both after the call.
    if (image && image->isValid()) {
        auto d = std::make_unique<juce::DrawableImage>();
        d->setImage(*image);
        item.image = std::move(d);
    } else if (drawable) {
        item.image = drawable->createCopy();
    }
    juce::String keys = juce::String::fromUTF8(shortcut ? shortcut : "");
    // A null shortcut means no key, while an empty one asks for a derived key. Only the last
    // character counts: "" on an item "Copy" gives the command key with y.
    if (shortcut) {
        // An empty text takes the item text's last character.
        juce::String from = keys.isNotEmpty() ? keys : item.text;
        if (from.isNotEmpty()) {
            juce::juce_wchar c = from.getLastCharacter();
            // The key press serves to produce the label; nothing here binds the key to the item.
            juce::KeyPress press((int)c, juce::ModifierKeys::commandModifier, c);
            item.shortcutKeyDescription = "shortcut: " + press.getTextDescription();
        }
    }
    m->addItem(std::move(item));
}

KEL_API void jpopupmenu_additem(t_jpopupmenu* m, int id, const char* text, const t_jrgba* textcolor, int checked,
                                int disabled, t_jsurface* icon) {
    // A null icon passes on as a null image, which adds the item without a picture.
    juce::Image* image = icon ? jgraphics_image_from_surface(icon) : nullptr;
    jpopupmenu_additemwithshortcut(m, id, text, textcolor, checked, disabled, image, nullptr, nullptr);
}

KEL_API void jpopupmenu_addsubmenu(t_jpopupmenu* m, const char* text, t_jpopupmenu* sub, int disabled) {
    // The toolkit takes the submenu by value, so fill it before this call: items added to sub
    // afterwards do not appear in the parent.
    if (!m || !sub) return;
    m->addSubMenu(juce::String::fromUTF8(text ? text : ""), *sub, !disabled);
}

KEL_API void jpopupmenu_addseparator(t_jpopupmenu* m) {
    if (m) m->addSeparator();
}
// The binding table's own spelling, "seperator", which externals call by name.
KEL_API void jpopupmenu_addseperator(t_jpopupmenu* m) { jpopupmenu_addseparator(m); }

KEL_API void jpopupmenu_addheader(t_jpopupmenu* m, const char* text) {
    if (m) m->addSectionHeader(juce::String::fromUTF8(text ? text : ""));
}

KEL_API void jpopupmenu_addownerdrawitem(t_jpopupmenu* m, int id, t_object* owner) {
    if (!m || !owner) return;
    // The owner answers through the two out parameters. If c stays null no item is added. The
    // component must have its size by the time it is handed over, and a nonzero triggers makes a
    // click on it choose the item.
    juce::Component* c = nullptr;
    char triggers = 0;
    object_method(owner, gensym("createitemcomponent"), m, &c, &triggers);
    if (!c) return;
    // The owner keeps its component; the menu shows it at the size it has.
    m->addCustomItem(id, *c, c->getWidth(), c->getHeight(), triggers != 0);
}

// This is the menu itself and not a copy: changes through the pointer show in m, and the pointer
// ends with jpopupmenu_destroy.
KEL_API juce::PopupMenu* jpopupmenu_getjucemenu(t_jpopupmenu* m) { return m; }

// The copy takes the items but not the ownership of the look, which stays with m. Later changes to
// either list of items do not reach the other. A null menu gives an empty one.
KEL_API juce::PopupMenu jpopupmenu_copyjucemenu(t_jpopupmenu* m) { return m ? juce::PopupMenu(*m) : juce::PopupMenu(); }

// ---- style ----

KEL_API void jpopupmenu_setcolors(t_jpopupmenu* m, t_jrgba text, t_jrgba bg, t_jrgba htext, t_jrgba hbg) {
    if (!m) return;
    const std::pair<const t_jrgba*, int> entries[] = {
        {&text, kTextColour}, {&bg, kKelPopupBackgroundColourId}, {&htext, kHighlightedText}, {&hbg, kHighlightedBackground}};
    // An alpha of 0 means "leave this colour as it is", so a caller can set some of the four and
    // skip the rest.
    for (auto [c, id] : entries)
        if (c->alpha != 0) m->look->setColour(id, colourOf(*c));
}

KEL_API void jpopupmenu_setheadercolor(t_jpopupmenu* m, const t_jrgba* c) {
    // Unlike in jpopupmenu_setcolors, here a null pointer means "leave it", and a colour with
    // alpha 0 is applied.
    if (m && c) m->look->setColour(kHeaderColour, colourOf(*c));
}

KEL_API void jpopupmenu_setfont(t_jpopupmenu* m, t_jfont* f) {
    // The font is copied, so the caller may destroy f straight after, as jbox_popupcontextmenu
    // does.
    if (m && f) m->look->font = f->font;
}

KEL_API void jpopupmenu_setfixedwidth(t_jpopupmenu* m, int width) {
    // The width is a lower limit: items that need more keep their own width, and 0 removes the
    // limit.
    if (m) m->look->minimumItemWidth = width;
}

KEL_API void jpopupmenu_setstandardstyle(t_jpopupmenu* m, long style, int margin, double size) {
    if (!m) return;
    if (style == 1) {
        m->look->font = systemBold(size ? size : 10.5);
        // The colours start all zero, so an entry the lookup leaves untouched has alpha 0 and
        // jpopupmenu_setcolors passes over it.
        t_jrgba c[4] = {};
        // The order must match the parameters of jpopupmenu_setcolors: text, background,
        // highlighted text, highlighted background.
        const char* names[4] = {"menu_text", "menu_background", "menu_highlighted_text", "menu_highlighted_background"};
        for (int i = 0; i < 4; ++i) {
            t_jrgba off{};
            jcolor_getcolor(gensym(names[i]), &c[i], &off);
        }
        jpopupmenu_setcolors(m, c[0], c[1], c[2], c[3]);
    } else if (style == 2) {
        m->look->font = kelgfx::makeFont("Brenlow Sans Medium", false, false, (float)(size ? size : 9.5));
    } else {
        object_warn(nullptr, "no menu style %d defined", (int)style);
        // An unknown style leaves before menuStyle and the margin are touched, so the menu keeps
        // the look it had.
        return;
    }
    // Read again when the menu opens: jpopupmenu_popup_nearbox selects the default item at once
    // for style 2.
    m->look->menuStyle = (int)style;
    // A margin of 0 keeps both the item height and the left margin; any other value sets the two
    // together.
    if (margin) {
        m->look->itemHeightFactor = 1.4;
        m->look->leftMargin = margin;
    }
}

KEL_API int jpopupmenu_standardstyle_fontheight(long, double size) {
    t_symbol* name = systemfontsym();
    t_jfont* f = jfont_create(name && name->s_name[0] ? name->s_name : "DejaVu Sans", 0, 1, size ? size : 10.5);
    // The height is cut to whole points, not rounded, so 12.8 gives 12. It is 0 when no font could
    // be made.
    int h = f ? (int)f->font.getHeightInPoints() : 0;
    jfont_destroy(f);
    return h;
}

// ---- showing ----

juce::PopupMenu::Options jpopupmenu_options(juce::Rectangle<int> target, int id, int direction) {
    juce::PopupMenu::Options o = juce::PopupMenu::Options().withTargetScreenArea(target).withPreferredPopupDirection(
        juce::PopupMenu::Options::PopupDirection::downwards);
    (void)direction;   // centring is done by the callers, which know the menu's height
    // Ids start at 1 for this purpose, so 0 or less means no default item. The with... calls
    // return a changed copy, which is why the result is assigned back.
    if (id > 0) o = o.withItemThatMustBeVisible(id);
    return o;
}

// Measures the menu as one column: the widest item gives the width and the heights add up. Items
// of 80x20 and 120x20 and a separator of 50x8 with a border of 2 give 124x52. Items inside
// submenus are not counted, and a null menu gives 0x0.
juce::Point<int> jpopupmenu_idealsize(t_jpopupmenu* m) {
    if (!m) return {};
    int w = 0, h = 0;
    juce::LookAndFeel& lf = *m->look;
    for (juce::PopupMenu::MenuItemIterator it(*m); it.next();) {
        const juce::PopupMenu::Item& item = it.getItem();
        int iw = 0, ih = 0;
        // Custom items are asked for their own size, since the look knows nothing of their
        // content.
        if (item.customComponent) {
            item.customComponent->getIdealSize(iw, ih);
        } else {
            lf.getIdealPopupMenuItemSize(item.text, item.isSeparator, -1, iw, ih);
        }
        w = std::max(w, iw);
        h += ih;
    }
    int border = lf.getPopupMenuBorderSize();
    return {w + 2 * border, h + 2 * border};
}

void kel_popupmenu_setanswer(t_popupmenu_answer fn) { s_answer = fn; }

int kel_popupmenu_show(juce::PopupMenu& menu, const juce::PopupMenu::Options& options) {
    if (s_answer) {
        int a = s_answer(menu, options);
        // An answer of 0 counts as a dismissed menu; a negative one goes on to show the menu.
        if (a >= 0) return a;
    }
    // showMenu runs a modal loop in which another menu may be shown, so the outer menu is put back
    // afterwards for its own hover notices.
    const juce::PopupMenu* before = s_showing;
    s_showing = &menu;
    // Cleared so that the first highlighted item is announced even when it has the same text as
    // the last one of an earlier menu.
    s_lasthighlighted.clear();
    // A press that opens a menu may be released already while its release waits behind a
    // slow start: the menu, seeing the button still down, would take that release after its
    // quarter second of grace as a choice of the item under the pointer. It starts from the
    // buttons as they are; a press still held keeps choosing by release.
    const juce::ModifierKeys held = juce::ComponentPeer::getCurrentModifiersRealtime();
    // Only the mouse button bits are replaced; Shift, Ctrl and the other keys keep their recorded
    // state.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons().withFlags(
        held.getRawFlags() & juce::ModifierKeys::allMouseButtonModifiers);
    // Blocks until an item is chosen or the menu is dismissed, so the menu must live until this
    // returns.
    int chosen = menu.showMenu(options);
    s_showing = before;
    return chosen;
}

KEL_API int jpopupmenu_popup(t_jpopupmenu* m, t_pt pt, int id) {
    return showAt(m, {(int)roundHalfUp(pt.x), (int)roundHalfUp(pt.y), 1, 1}, id, JPOPUPMENU_DOWNWARDS);
}

KEL_API int jpopupmenu_popup_centered(t_jpopupmenu* m, t_pt pt, int id) {
    // The target is moved up by half the menu's height and the menu opens downwards from there: at
    // y 300 with a height of 120 it starts at about 240. A null menu measures 0x0 and is caught in
    // showAt.
    int h = jpopupmenu_idealsize(m).y;
    return showAt(m, {(int)roundHalfUp(pt.x), (int)roundHalfUp(pt.y) - h / 2, 1, 1}, id, JPOPUPMENU_CENTRED);
}

KEL_API int jpopupmenu_popup_belowrect(t_jpopupmenu* m, t_rect r, int id) {
    juce::Rectangle<int> t((int)roundHalfUp(r.x), (int)roundHalfUp(r.y), (int)roundHalfUp(r.width),
                           (int)roundHalfUp(r.height));
    return showAt(m, t, id, JPOPUPMENU_DOWNWARDS);
}

KEL_API int jpopupmenu_popup_aboverect(t_jpopupmenu* m, t_rect r, int id) {
    t_rect d{};
    // The work area of the display that holds the rectangle's corner, so that panels and docks are
    // left out.
    jmonitor_getdisplayrect_forpoint(1, &d, r.x, r.y);
    int x = (int)roundHalfUp(r.x), y = (int)roundHalfUp(r.y);
    // The target is stretched from the rectangle's top to the bottom of the work area, which
    // leaves no room below and sends the menu above it. With a work area from 0 to 1080 and y at
    // 700 the target is 380 high. The height is kept at 1 or more for a y beyond the bottom.
    int h = (int)(d.height - (y - d.y));
    return showAt(m, {x, y, (int)roundHalfUp(r.width), std::max(1, h)}, id, JPOPUPMENU_DOWNWARDS);
}

KEL_API int jpopupmenu_popup_nearbox(t_jpopupmenu* m, t_object* box, t_object* view, int id) {
    juce::Rectangle<int> t;
    // A box that cannot be placed on the screen answers 0, which the caller sees as a dismissed
    // menu.
    if (!m || !boxScreenRect(box, view, 0, t)) return 0;
    juce::PopupMenu::Options o = jpopupmenu_options(t, id, JPOPUPMENU_DOWNWARDS);
    if (m->look->menuStyle == 2 && id > 0) o = o.withInitiallySelectedItem(id);
    return kel_popupmenu_show(*m, o);
}

KEL_API int jpopupmenu_popup_abovebox(t_jpopupmenu* m, t_object* box, t_object* view, int offset, int id) {
    juce::Rectangle<int> t;
    if (!m || !boxScreenRect(box, view, offset, t)) return 0;
    // The box's top left corner is enough, as jpopupmenu_popup_aboverect makes the target's height
    // itself.
    return jpopupmenu_popup_aboverect(m, t_rect{(double)t.getX(), (double)t.getY(), 1, 1}, id);
}

KEL_API int jpopupmenu_popup_leftofpt(t_jpopupmenu* m, t_pt pt, int id, int compact) {
    if (!m) return 0;
    // The compact values go in before the menu is measured, so that the size below belongs to the
    // menu as it opens. They stay in the look for later shows.
    if (compact) {
        m->look->itemHeightFactor = 1.3;
        m->look->leftMargin = 5;
    }
    juce::Point<int> size = jpopupmenu_idealsize(m);
    int x = (int)roundHalfUp(pt.x), y = (int)roundHalfUp(pt.y);
    // The target's lower edge lies half a menu height above the point, so a menu opening below it
    // is centred on the point and ends at its left. For a point at 500, 300 and a menu of 200x100
    // the target is 300, 235, 100x15, and the menu covers y 250 to 350.
    return showAt(m, {x - size.x, y - size.y / 2 - 15, size.x / 2, 15}, id, JPOPUPMENU_DOWNWARDS);
}

// A show that is waiting for a choice returns 0 then.
KEL_API void jpopupmenu_closeall(void) { juce::PopupMenu::dismissAllActiveMenus(); }

// ---- command menus ----

KEL_API void jpopupmenu_addjmenuitem(t_jmenuitem* item, t_jpopupmenu* m) {
    if (!item || !m) return;
    if (item->kind == JMENUITEM_SEPARATOR) {
        jpopupmenu_addseparator(m);
        return;
    }
    // The text and check as the native menu shows them now; the record's own without one.
    char text[512];
    // Longer texts are cut at 511 bytes, and an item without a text gives an empty one.
    std::snprintf(text, sizeof text, "%s", item->text ? item->text->s_name : "");
    long checked = item->checked;
    bool header = item->command && (item->command->flags & JCOMMAND_FLAG_HEADER);
    t_jm* native = item->menu ? item->menu->native : nullptr;
    // Positions count from 1 and the native list from 0, hence the position - 1 below. A position
    // of 0 or past the end keeps the record's own text and check.
    if (native && item->position > 0 && item->position <= sysmenu_itemcount(native)) {
        sysmenu_gettext(native, item->position, text);
        short check = 0;
        sysmenu_getcheck(native, item->position, &check);
        checked = check;
        if (auto* n = (t_jm*)linklist_getindex(native->items, item->position - 1)) header = header || n->header;
    }
    // Either the command's flag or the native entry makes a header. It cannot be chosen, so the
    // id, check and enabled state are dropped.
    if (header) {
        jpopupmenu_addheader(m, text);
        return;
    }
    // The id is narrowed to a signed 16-bit value, so one above 32767 comes back negative from the
    // show: 40000 gives -25536.
    jpopupmenu_additem(m, (int)(int16_t)item->id, text, s_itemcolor.alpha != 0 ? &s_itemcolor : nullptr,
                       checked != 0, !item->enabled, nullptr);
}

KEL_API t_jpopupmenu* jpopupmenu_makefromjmenu(t_jmenu* menu, const t_jrgba* textcolor, const t_jrgba* headercolor) {
    t_jpopupmenu* m = jpopupmenu_create();
    // jpopupmenu_addjmenuitem has no colour parameter, so the colour reaches it through
    // s_itemcolor and must be set before the loop.
    if (textcolor)
        s_itemcolor = *textcolor;
    else
        s_itemcolor.alpha = 0;
    if (headercolor) jpopupmenu_setheadercolor(m, headercolor);
    if (menu && menu->items)
        for (long i = 0; i < linklist_getsize(menu->items); ++i)
            jpopupmenu_addjmenuitem((t_jmenuitem*)linklist_getindex(menu->items, i), m);
    // The caller owns the menu and ends it with jpopupmenu_destroy; a null source menu gives an
    // empty one.
    return m;
}

// ---- dark-style menus ----

DarkStylePopupMenu::DarkStylePopupMenu(double size, const t_jrgba* header)
    : lookandfeel(std::make_unique<JPopupMenuLookAndFeel>()) {
    // A colour the theme lacks keeps its own fallback: taking the one looked up before made
    // the highlighted item's text the colour of its background. Without highlight colours
    // the highlighted item shows the menu's colours the other way round.
    auto named = [](const char* name, juce::Colour fallback) {
        jcolor_getjucecolor(gensym(name), &fallback);
        return fallback;
    };
    // Background and text are looked up first because the header and highlight colours fall back
    // on them.
    const juce::Colour background = named("menu_background", juce::Colour(0xff333336));
    const juce::Colour text = named("menu_text", juce::Colour(0xffe0e0e0));
    lookandfeel->setColour(kKelPopupBackgroundColourId, background);
    lookandfeel->setColour(kTextColour, text);
    lookandfeel->setColour(kHeaderColour, header ? colourOf(*header) : named("menu_headertext", text));
    lookandfeel->setColour(kHighlightedBackground, named("menu_highlighted_background", text));
    lookandfeel->setColour(kHighlightedText, named("menu_highlighted_text", background));
    lookandfeel->font = systemBold(size ? size : 10.5);
    setLookAndFeel(lookandfeel.get());
}

DarkStylePopupMenu& DarkStylePopupMenu::operator=(const juce::PopupMenu& other) {
    juce::PopupMenu::operator=(other);
    // The base assignment also takes over the other menu's look, so this menu's own is attached
    // again.
    setLookAndFeel(lookandfeel.get());
    return *this;
}

// ---- the menu of choices of a drop ----

KEL_API long jdrag_choosefrommenu(t_jdrag*, long count, const char** texts, t_object** offerers, t_symbol** msgs, void** data,
                      long x, long y) {
    DarkStylePopupMenu menu(11);
    for (long i = 0; i < count; ++i) {
        // The icon starts transparent. It is filled for a colour drop whose attribute yields
        // exactly four values; the other choices keep the blank square.
        juce::Image icon(juce::Image::ARGB, 10, 10, true);
        if (msgs[i] == gensym("drag_applycolor") && offerers[i] && data[i]) {
            double rgba[4] = {0, 0, 0, 0};
            if (object_attr_getdouble_array(offerers[i], (t_symbol*)data[i], 4, rgba) == 4)
                juce::Graphics(icon).fillAll(juce_color_from_doubles(rgba[0], rgba[1], rgba[2], rgba[3]));
        }
        // Ids are the index plus 1, since 0 stands for a dismissed menu.
        menu.addItem((int)i + 1, juce::String::fromUTF8(texts[i]), true, false, icon);
    }
    // The window the drop is in takes the keys: the drag's picture had them, and when it goes
    // none of Kel's windows is active, which makes the toolkit close the menu at once. The
    // window is found by its place (the hidden picture may still cover the point on the display).
    juce::Desktop& desktop = juce::Desktop::getInstance();
    // The desktop keeps its windows from back to front, so counting down finds the topmost one
    // that is visible, takes keys and contains the point.
    for (int i = desktop.getNumComponents(); --i >= 0;) {
        juce::Component* c = desktop.getComponent(i);
        juce::ComponentPeer* peer = c ? c->getPeer() : nullptr;
        if (!peer || !c->isVisible() || (peer->getStyleFlags() & juce::ComponentPeer::windowIgnoresKeyPresses) ||
            !c->getScreenBounds().contains((int)x, (int)y))
            continue;
        if (!peer->isFocused()) peer->grabFocus();
        break;
    }
    juce::PopupMenu::Options o = juce::PopupMenu::Options().withTargetScreenArea({(int)x, (int)y, 0, 0});
    // Taking 1 off turns the id back into an index: the first choice gives 0, and a dismissed menu
    // gives -1.
    return kel_popupmenu_show(menu, o) - 1;
}

// ---- a box's context menu in a locked patcher ----

KEL_API long jbox_popupcontextmenu(t_jbox* b, t_object* view, long count, t_symbol** texts, t_symbol** shortcuts,
                                   const char* checks) {
    t_jpopupmenu* m = jpopupmenu_create();
    t_symbol* name = systemfontsym();
    if (t_jfont* f = jfont_create(name && name->s_name[0] ? name->s_name : "DejaVu Sans", 0, 0, 10.5)) {
        jpopupmenu_setfont(m, f);
        jfont_destroy(f);
    }
    // The parameter colours, else these defaults.
    struct Named {
        const char* name;
        t_jrgba fallback;
    } named[3] = {{"control_fg", {0, 0.019608, 0.078431, 1}},
                  {"control_text_bg", {0.909804, 0.909804, 0.909804, 1}},
                  {"selection", {0.976471, 0.823529, 0.054902, 1}}};
    t_jrgba c[3];
    for (int i = 0; i < 3; ++i) {
        // The hook may be unset, and it reports success with 0; in every other case the default
        // colour is used.
        long (*get)(t_object*, t_symbol*, t_jrgba*) = ui_hooks()->params.color_get;
        if (!get || get(nullptr, gensym(named[i].name), &c[i]) != 0) c[i] = named[i].fallback;
    }
    // The same text colour serves plain and highlighted items, with the selection colour behind
    // the highlighted one.
    jpopupmenu_setcolors(m, c[0], c[1], c[0], c[2]);
    // Ids follow the position in texts, separators included: for "Cut", "---", "Paste" the answers
    // are 1 and 3, and 0 means dismissed.
    for (long i = 0; i < count; ++i) {
        const char* text = texts[i] ? texts[i]->s_name : "";
        if (std::strcmp(text, "---") == 0) {
            jpopupmenu_addseparator(m);
            continue;
        }
        // An empty shortcut becomes null here, because jpopupmenu_additemwithshortcut would take
        // an empty one as a request for the item text's last character.
        const char* shortcut = shortcuts && shortcuts[i] && shortcuts[i]->s_name[0] ? shortcuts[i]->s_name : nullptr;
        jpopupmenu_additemwithshortcut(m, (int)i + 1, text, nullptr, checks && checks[i], 0, nullptr, nullptr, shortcut);
    }
    long chosen = jpopupmenu_popup_nearbox(m, (t_object*)b, view, 0);
    jpopupmenu_destroy(m);
    return chosen;
}

// The patcher shows its boxes' context menus and the choices of a drop through its hooks.
static const bool s_patcher_hooks_set = [] {
    // This runs while static objects are initialised, so patcher_hooks() has to work before main
    // starts.
    t_patcher_hooks* h = patcher_hooks();
    h->box_context_menu = jbox_popupcontextmenu;
    h->choose_drop_action = jdrag_choosefrommenu;
    return true;
}();
