// The check-box, slider and menu cells of the table view.
#include "ui/widgets/dataview/kel_cells.h"

#include <algorithm>
#include <cstring>

#include "data/dictionary.h"
#include "prefs/kel_style.h"
#include "ui/inspector/kel_inspector.h"
#include "ui/view/kel_uievent.h"
#include "ui/widgets/dataview/kel_dataview.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/interaction/kel_popupmenu.h"
#include "prefs/kel_translation.h"
#include "ui/widgets/menus/kel_translation_juce.h"

namespace {
t_symbol* S(const char* s) { return gensym(s); }

// A symbol shows as it is: a label holding spaces is one label, never quoted.
juce::String atomText(const t_atom* a) {
    // Only symbols take this way out; a null symbol falls through to the general conversion below.
    if (a && atom_gettype(a) == A_SYM && atom_getsym(a)) return juce::String::fromUTF8(atom_getsym(a)->s_name);
    long size = 0;
    char* text = nullptr;
    // atom_gettext allocates the text for an atom that is not a symbol. The JUCE string copies it,
    // so the buffer is freed here and nothing is left for the caller to release.
    atom_gettext(1, a, &size, &text, 0);
    juce::String s = juce::String::fromUTF8(text ? text : "");
    if (text) sysmem_freeptr(text);
    return s;
}

// The dark pop-up style with the inspector's header colour.
t_jrgba menuHeaderColour() {
    t_jrgba header{0, 0, 0, 1};
    jcolor_getcolor(S("inspector_menuheader"), &header, nullptr);
    return header;
}

// A font panel list's names, sorted.
std::vector<t_symbol*> sortedFonts(t_dictionary* d) {
    // A null dictionary or a failed key lookup leaves the list empty, and the callers take an
    // empty list to mean that the whole menu section is left out.
    std::vector<t_symbol*> v;
    long n = 0;
    t_symbol** keys = nullptr;
    if (d && dictionary_getkeys_ordered(d, &n, &keys) == KEL_ERR_NONE && keys) {
        // The pointers are copied out before the key array is given back; the symbols themselves
        // are interned and outlast it.
        v.assign(keys, keys + n);
        dictionary_freekeys(d, n, keys);
    }
    if (!v.empty()) symbolarray_sort((long)v.size(), v.data());
    return v;
}
} // namespace

// ---- the check box ----

CheckBoxCustomComponent::CheckBoxCustomComponent(DataViewComponent& v, long f, t_symbol* s)
    : DataTableComponent(v, f, s), toggle(std::make_unique<kel::widgets::CheckBoxToggleButton>(juce::String())) {
    toggle->colourName = S("kelwindow_posttext");
    toggle->font = v.getFont();
    toggle->addListener(this);
    // The button takes no keyboard focus, so Return reaches it through returnKeyPressed.
    toggle->setWantsKeyboardFocus(false);
    // JUCE flips the tick itself on a click; buttonStateChanged then compares the new tick with
    // storedValue to see whether there is something to write.
    toggle->setClickingTogglesState(true);
    toggle->setTriggeredOnMouseDown(true);
    addAndMakeVisible(toggle.get());
}

// The button goes before the cell's remaining members, since it holds this cell as its listener.
CheckBoxCustomComponent::~CheckBoxCustomComponent() { toggle.reset(); }

void CheckBoxCustomComponent::resized() {
    KEL_UI_EVENT(Paint); toggle->setBounds(getLocalBounds().reduced(2)); }

// A click is only noted here. The next buttonStateChanged reports it, after any new value has been
// written.
void CheckBoxCustomComponent::buttonClicked(juce::Button*) {
    KEL_UI_EVENT(Mouse);
    clicked = true;
}

void CheckBoxCustomComponent::setState() {
    // storedValue is set before the button, so a state change that follows finds no difference and
    // does not write the client's own value back. Any nonzero value shows as ticked: a stored 5
    // stays 5 until the user unticks it to 0, and ticking again writes 1.
    storedValue = (int)view.getSectionCellIntegerValue({section, row, columnId});
    toggle->setToggleState(storedValue != 0, juce::dontSendNotification);
}

bool CheckBoxCustomComponent::returnKeyPressed() {
    KEL_UI_EVENT(Key);
    // triggerClick is asynchronous in JUCE, so the flip and its write come after this method has
    // returned. They take the same path as a mouse click.
    toggle->triggerClick();
    return true;
}

// Every state change arrives here, hovering included: only a flip of the tick writes.
void CheckBoxCustomComponent::buttonStateChanged(juce::Button*) {
    juce::Component::SafePointer<CheckBoxCustomComponent> self(this);
    const bool on = toggle->getToggleState();
    if (on != (storedValue != 0)) {
        // Updated before the client is told, so that a nested state change sees the flip as
        // already handled.
        storedValue = on ? 1 : 0;
        const DataViewCell c{section, row, columnId};
        juce::Component::SafePointer<DataViewComponent> v(&view);
        view.notifyBeginChange(c);
        view.setSectionCellIntegerValue(c, storedValue);
        // The end notice goes out only if the view outlived the write.
        if (v) v->notifyEndChange(c);
    }
    if (self && clicked) {
        notifyClicked();
        // The click notice may delete this cell, so the flag is cleared only while the cell still
        // exists.
        if (self) clicked = false;
    }
}

// ---- the slider ----

SliderCustomComponent::SliderCustomComponent(DataViewComponent& v, long f, t_symbol* s)
    : DataTableComponent(v, f, s), slider(std::make_unique<juce::Slider>(juce::String())) {
    slider->setSliderStyle(juce::Slider::LinearHorizontal);
    slider->addListener(this);
    slider->setWantsKeyboardFocus(false);
    // Flag 0x1 leaves the bare slider without its number box.
    if (f & 0x1) slider->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    // Flag 0x2 limits the value to 0 to 1, and the interval of 0 means no stepping. Without the
    // flag the slider keeps JUCE's default range.
    if (f & 0x2) slider->setRange(0.0, 1.0, 0.0);
    addAndMakeVisible(slider.get());
}

SliderCustomComponent::~SliderCustomComponent() { slider.reset(); }

void SliderCustomComponent::resized() {
    KEL_UI_EVENT(Paint); slider->setBounds(getLocalBounds().reduced(2)); }

// A refresh shows the client's value without writing it back to the client.
void SliderCustomComponent::setState() {
    slider->setValue(view.getSectionCellDoubleValue({section, row, columnId}), juce::dontSendNotification);
}

void SliderCustomComponent::sliderValueChanged(juce::Slider*) {
    // Each change the slider reports is written at once, so one drag can write many values.
    view.setSectionCellDoubleValue({section, row, columnId}, slider->getValue());
}

// ---- the menu ----

MenuCustomComponent::MenuCustomComponent(DataViewComponent& v, long f, t_symbol* s) : DataTableComponent(v, f, s) {}

void MenuCustomComponent::setState() {
    // Only an index menu that the client does not paint itself keeps its choice here. The other
    // kinds read their value from the view when they draw or open.
    if ((flags & 0x1) && !(flags & 0x4)) index = (int)view.getSectionCellIntegerValue(cell());
}

juce::String MenuCustomComponent::shownText() {
    std::vector<t_atom> buf((size_t)maxEntries);
    if (flags & 0x1) {
        std::vector<char> enabled;
        long current = -1;
        const long n = view.getSectionCellMenu(cell(), buf.data(), maxEntries, enabled, current);
        // The index comes from setState, not from the menu's own current entry. An index outside
        // the menu, such as 3 in a menu of three, gives an empty text, and paint then draws the
        // arrows alone.
        return index >= 0 && index < n ? atomText(&buf[(size_t)index]) : juce::String();
    }
    // Without 0x1 the cell's value is itself the text to show, and only its first atom counts.
    const long n = view.getSectionCellValues(cell(), buf.data(), maxEntries);
    return n > 0 ? atomText(buf.data()) : juce::String();
}

void MenuCustomComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    if (flags & 0x4) {
        // With 0x4 the view paints the cell content, and only the base class's painting is added
        // on top.
        view.paintSectionCell(g, section, row, columnId, getWidth(), getHeight(), false);
        DataTableComponent::paint(g);
        return;
    }
    const juce::String text = shownText();
    if (text.isNotEmpty()) {
        const int indent = (int)view.getSectionCellIndent(cell());
        juce::Colour colour;
        long style = 0;
        view.getSectionCellTextColour(cell(), colour);
        view.getSectionCellTextStyle(cell(), style);
        // This replaces any alpha the client's colour had: full when enabled, half when disabled.
        colour = colour.withAlpha(isEnabled() ? 1.0f : 0.5f);
        // The arrows start 6 pixels after the indent and the text 14. With an indent of 12 in a
        // cell 200 wide, the arrows sit at 18 and the text at 26 with 174 left for it.
        view.drawTextInCell(g, colour, text.toRawUTF8(), indent + 14, getWidth() - (indent + 14), getHeight(), style,
                            false);
        drawArrows(g, indent + 6, 0);
    } else {
        drawArrows(g, 6, 0);
    }
    DataTableComponent::paint(g);
}

void MenuCustomComponent::resized() { KEL_UI_EVENT(Paint); }

void MenuCustomComponent::mouseDown(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    // A press while a menu is already up does not open a second one.
    if (!view.isMenuShowing()) popupMenu();
}

bool MenuCustomComponent::returnKeyPressed() {
    KEL_UI_EVENT(Key);
    popupMenu();
    return true;
}

int MenuCustomComponent::populateFontMenu(juce::PopupMenu& menu, t_symbol* current, int& currentIsRecent) {
    const bool clear = (flags & 0x20) != 0;
    // The ids are a contract with popupMenu: 1 shows the font panel, 2 clears when 0x20 is set,
    // recent fonts start at 3 with Clear and at 2 without it, favorites start at 1000, and 2000
    // adds a favorite. A change here needs the same change there.
    menu.addItem(1, String_tr("Show Fonts"), !(flags & 0x10), false);
    if (clear) menu.addItem(2, String_tr("Clear"));
    // The current font is added before the recent list is read, so that it can be found and ticked
    // in it.
    if (current && *current->s_name) fontpanel_addrecent(current);
    int ticked = -1;
    recentFonts = sortedFonts(fontpanel_getrecent(flags & 0x80));
    if (!recentFonts.empty()) {
        menu.addSeparator();
        menu.addSectionHeader(String_tr("Recently Used") + ":");
        for (size_t i = 0; i < recentFonts.size(); ++i) {
            const bool on = recentFonts[i] == current;
            menu.addItem((int)i + (clear ? 3 : 2), juce::String::fromUTF8(recentFonts[i]->s_name), true, on);
            if (on) {
                currentIsRecent = 1;
                // This is a row position, not an id: Show Fonts, the separator and the header come
                // first, and Clear adds one more. The second recent font is at row 4 without Clear
                // and at row 5 with it.
                ticked = (int)i + 3 + (clear ? 1 : 0);
            }
        }
    }
    favoriteFonts = sortedFonts(fontpanel_getfavorites());
    if (!favoriteFonts.empty()) {
        menu.addSeparator();
        menu.addSectionHeader(String_tr("Favorites") + ":");
        for (size_t i = 0; i < favoriteFonts.size(); ++i)
            menu.addItem(1000 + (int)i, juce::String::fromUTF8(favoriteFonts[i]->s_name));
    }
    // Adding is offered only for a named font that is not among the favorites yet.
    if (current && *current->s_name &&
        std::find(favoriteFonts.begin(), favoriteFonts.end(), current) == favoriteFonts.end()) {
        if (!favoriteFonts.empty()) menu.addSeparator();
        std::vector<char> text(std::strlen(current->s_name) + 1024);
        sprintf_tr(text.data(), "Add %s to Favorites", current->s_name);
        menu.addItem(2000, juce::String::fromUTF8(text.data()));
    }
    return ticked;
}

void MenuCustomComponent::popupMenu() {
    if (!isEnabled()) return;
    // A client's answer may rebuild the table: the view or this cell may go at any step.
    juce::Component::SafePointer<MenuCustomComponent> self(this);
    juce::Component::SafePointer<DataViewComponent> v(&view);
    const DataViewCell c = cell();
    // Fetched before the menu opens, because both building the style menu and handling its result
    // need it.
    t_object* context = jdataview_getcontext((t_jdataview*)view.getDataViewObject());
    const t_jrgba header = menuHeaderColour();
    DarkStylePopupMenu menu(0, &header);
    std::vector<t_atom> entries((size_t)maxEntries);
    t_symbol* current = nullptr;
    long count = 0;
    int alignRow = -1, extra = 0;
    if (flags & (0x2 | 0x40)) {
        // Font and style menus need the current symbol to tick it; an empty cell leaves it null.
        if (view.getSectionCellValues(c, entries.data(), maxEntries) > 0) current = atom_getsym(entries.data());
    }
    if (flags & 0x2) {
        alignRow = populateFontMenu(menu, current, extra);
    } else if (flags & 0x40) {
        long tickedRow = -1, section = 0;
        if (t_style_menu* m = style_getmenu(context, current, 0, &tickedRow, &section)) {
            for (long i = 0; i < m->count; ++i) {
                const t_style_menurow& r = m->rows[i];
                const juce::String text = juce::String::fromUTF8(r.text ? r.text->s_name : "");
                if (r.kind == 1)
                    menu.addSeparator();
                else if (r.kind == 2)
                    menu.addSectionHeader(text);
                else
                    menu.addItem((int)r.id, text, true, r.checked != 0);
            }
            style_menu_free(m);
        }
        alignRow = (int)tickedRow;
        extra = (int)section;
    } else {
        std::vector<char> enabled;
        long ticked = -1;
        count = view.getSectionCellMenu(c, entries.data(), maxEntries, enabled, ticked);
        // With fewer than two entries there is nothing to choose, so no menu opens and no change
        // is announced.
        if (count < 2) return;
        for (long i = 0; i < count; ++i) {
            const juce::String text = atomText(&entries[(size_t)i]);
            // A dash becomes a separator but still uses up its index. For A, -, B the items get
            // ids 1 and 3, and id 3 leads back to entry 2, which is B.
            if (text == "-")
                menu.addSeparator();
            else
                menu.addItem((int)i + 1, text, enabled.empty() || enabled[(size_t)i] != 0, i == ticked);
        }
        alignRow = (int)ticked;
    }
    juce::Rectangle<int> target = getScreenBounds();
    // With no ticked row the menu drops from the cell's bottom left corner; otherwise the target
    // is computed from the ticked row's position.
    if (alignRow == -1) {
        target = juce::Rectangle<int>(target.getX(), target.getBottom(), 1, 1);
    } else {
        const int fontHeight = (int)getLookAndFeel().getPopupMenuFont().getHeight();
        calculateScreenRect(target, alignRow, 0, fontHeight, extra, &menu.look());
    }
    view.setMenuShowing(true);
    const int id = kel_popupmenu_show(menu, juce::PopupMenu::Options().withTargetScreenArea(target));
    if (!v) return;
    v->setMenuShowing(false);
    // Id 0 means the menu was dismissed: the client hears of no change at all.
    if (id == 0) return;
    v->notifyBeginChange(c);
    t_atom value;
    bool store = true;
    if (flags & 0x1) {
        // Item ids are one above the index, as 0 is taken by dismissal.
        v->setSectionCellIntegerValue(c, id - 1);
        store = false;
    } else if (flags & 0x2) {
        const bool clear = (flags & 0x20) != 0;
        if (id == 1) {
            jdataview_updatefontpanelforclient((t_jdataview*)v->getDataViewObject(), 1);
            store = false;
        } else if (id == 2 && clear) {
            atom_setsym(&value, S(""));
        } else if (id == 2000) {
            if (current) fontpanel_addfavorite(current);
            store = false;
        } else if (id >= 1000) {
            const size_t i = (size_t)(id - 1000);
            // The font lists belong to the cell, so they are read only while it exists and only
            // within their bounds.
            store = self && i < favoriteFonts.size();
            if (store) atom_setsym(&value, favoriteFonts[i]);
        } else {
            // Undoes the id offset: with Clear present, id 4 is recent font 1.
            const size_t i = (size_t)(id - (clear ? 3 : 2));
            store = self && i < recentFonts.size();
            if (store) atom_setsym(&value, recentFonts[i]);
        }
    } else if (flags & 0x40) {
        t_symbol* style = nullptr;
        // A style is stored only if the call succeeded and also named one.
        store = style_handlemenu(context, id, &style) == KEL_ERR_NONE && style;
        if (store) atom_setsym(&value, style);
    } else {
        store = id >= 1 && id <= count;
        if (store) value = entries[(size_t)id - 1];
    }
    if (store) v->setSectionCellValues(c, 1, &value);
    // Sent even when nothing was stored, to close the begin notice above, but only if the view
    // survived the write.
    if (v) v->notifyEndChange(c);
    if (self) {
        // Reads the value back, so the cell shows what the client kept and not what was picked.
        setState();
        repaint();
    }
}
