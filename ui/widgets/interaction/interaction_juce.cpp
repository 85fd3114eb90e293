// Kel's modifier flags, key codes and characters against the toolkit's, the pointer,
// cursors, displays and named colours.
#include "ui/widgets/interaction/kel_interaction.h"
#include "patcher/kel_patcher_hooks.h"

#include "ui/platform/x11keys.h"
#include "graphics/jgraphics_juce.h"
#include "patcher/jpatcher.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interface/kel_interface.h"

#include <cmath>
#include <cstdlib>

namespace {

using MK = juce::ModifierKeys;

// Kel's bit against the toolkit's, for the keys and buttons that map one to one.
struct ModPair {
    long kel;
    int juce;
};
// Read in both directions. The names cross over: the toolkit's Ctrl is Kel's command, and Super is
// Kel's control.
const ModPair kModifierTable[] = {
    {KEL_MOD_COMMAND, MK::ctrlModifier},   // the toolkit's command modifier on Linux
    {KEL_MOD_SHIFT, MK::shiftModifier},
    {KEL_MOD_CONTROL, KEL_JUCE_SUPER_MODIFIER},
    {KEL_MOD_OPTION, MK::altModifier},
    {KEL_MOD_LEFTBUTTON, MK::leftButtonModifier},
    {KEL_MOD_RIGHTBUTTON, MK::rightButtonModifier},
    {KEL_MOD_MIDDLEBUTTON, MK::middleButtonModifier},
    {KEL_MOD_CAPSLOCK, KEL_JUCE_CAPSLOCK_MODIFIER},
};

// One key in both numberings; keyTable is searched from the front and the first match wins.
struct KeyPair {
    long kel;
    int juce;
};

// The special keys; built on first use because the toolkit's key constants are
// variables of its own.
const std::vector<KeyPair>& keyTable() {
    static const std::vector<KeyPair> table = [] {
        using K = juce::KeyPress;
        std::vector<KeyPair> t = {
            {KEL_KEY_SPACE, K::spaceKey},        {KEL_KEY_ESCAPE, K::escapeKey},
            {KEL_KEY_RETURN, K::returnKey},      {KEL_KEY_TAB, K::tabKey},
            {KEL_KEY_DELETE, K::deleteKey},      {KEL_KEY_BACKSPACE, K::backspaceKey},
            {KEL_KEY_INSERT, K::insertKey},      {KEL_KEY_UP, K::upKey},
            {KEL_KEY_DOWN, K::downKey},          {KEL_KEY_LEFT, K::leftKey},
            {KEL_KEY_RIGHT, K::rightKey},        {KEL_KEY_PAGEUP, K::pageUpKey},
            {KEL_KEY_PAGEDOWN, K::pageDownKey},  {KEL_KEY_HOME, K::homeKey},
            {KEL_KEY_END, K::endKey},
        };
        const int fkeys[] = {K::F1Key,  K::F2Key,  K::F3Key,  K::F4Key,  K::F5Key,  K::F6Key,  K::F7Key,  K::F8Key,
                             K::F9Key,  K::F10Key, K::F11Key, K::F12Key, K::F13Key, K::F14Key, K::F15Key, K::F16Key};
        // Kel's codes run downward from F1, so F5 is KEL_KEY_F1 - 4. The order of fkeys must
        // follow that.
        for (int i = 0; i < 16; ++i) t.push_back({KEL_KEY_F1 - i, fkeys[i]});
        const int pad[] = {K::numberPad0, K::numberPad1, K::numberPad2, K::numberPad3, K::numberPad4,
                           K::numberPad5, K::numberPad6, K::numberPad7, K::numberPad8, K::numberPad9};
        // Downward again: pad key 3 is KEL_KEY_NUMPAD0 - 3.
        for (int i = 0; i < 10; ++i) t.push_back({KEL_KEY_NUMPAD0 - i, pad[i]});
        t.insert(t.end(), {
            {KEL_KEY_NUMPADADD, K::numberPadAdd},
            {KEL_KEY_NUMPADSUBTRACT, K::numberPadSubtract},
            {KEL_KEY_NUMPADMULTIPLY, K::numberPadMultiply},
            {KEL_KEY_NUMPADDIVIDE, K::numberPadDivide},
            {KEL_KEY_NUMPADSEPARATOR, K::numberPadSeparator},
            {KEL_KEY_NUMPADDECIMALPOINT, K::numberPadDecimalPoint},
            {KEL_KEY_NUMPADEQUALS, K::numberPadEquals},
            {KEL_KEY_NUMPADDELETE, K::numberPadDelete},
            {KEL_KEY_PLAY, K::playKey},
            {KEL_KEY_STOP, K::stopKey},
            {KEL_KEY_FASTFORWARD, K::fastForwardKey},
            {KEL_KEY_REWIND, K::rewindKey},
        });
        return t;
    }();
    return table;
}

// Keys whose Kel character is a control character rather than the toolkit's text.
long controlCharacterOf(int keycode) {
    using K = juce::KeyPress;
    // Returns -1 for other keys, which tells kel_character_from_juce_keypress to use the key's
    // text. The values returned here must match the cases in
    // juce_textcharacter_from_kel_character.
    if (keycode == K::upKey) return 30;
    if (keycode == K::downKey) return 31;
    if (keycode == K::leftKey) return 28;
    if (keycode == K::rightKey) return 29;
    if (keycode == K::deleteKey) return 127;
    if (keycode == K::homeKey) return 1;
    if (keycode == K::endKey) return 4;
    if (keycode == K::pageUpKey) return 11;
    if (keycode == K::pageDownKey) return 12;
    // F1 to F12 share the character 16, so they can be told apart by key code alone. F13 to F16
    // are not in this list and fall through to -1.
    const int fkeys[] = {K::F1Key, K::F2Key, K::F3Key, K::F4Key, K::F5Key,  K::F6Key,
                         K::F7Key, K::F8Key, K::F9Key, K::F10Key, K::F11Key, K::F12Key};
    for (int f : fkeys)
        if (keycode == f) return 16;
    return -1;
}

// Asks the target for a component, which it writes through the last pointer. The result stays null
// when there is no target or nothing is written, so callers must check it.
juce::Component* componentAnswer(t_object* target, const char* selector, t_object* box) {
    juce::Component* c = nullptr;
    if (!target) return nullptr;
    if (box)
        object_method(target, gensym(selector), box, &c);
    else
        object_method(target, gensym(selector), &c);
    return c;
}

// Sets a cursor on a box in a view, on the box in every view of its patcher, or on a
// view's content.
void jmouse_dosetcursor(t_object* view, t_object* box, const juce::MouseCursor& cursor) {
    if (box && view) {
        if (juce::Component* c = componentAnswer(view, "boxcomponent", box)) c->setMouseCursor(cursor);
    } else if (box) {
        t_jpatcher* p = jbox_get_patcher((t_jbox*)box);
        // Walks the views by index until the patcher has no more; a box without a patcher is
        // skipped.
        for (long i = 0; p; ++i) {
            t_object* v = jpatcher_getnthview(p, i);
            if (!v) break;
            if (juce::Component* c = componentAnswer(v, "boxcomponent", box)) c->setMouseCursor(cursor);
        }
    } else if (view) {
        if (juce::Component* c = componentAnswer(view, "patchercontentcomponent", nullptr)) {
            c->setMouseCursor(cursor);
            // Shows the new cursor at once rather than at the next mouse movement.
            juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
        }
    }
}

// Halves go up for negative values as well: -1.5 gives -1.
long roundHalfUp(double v) { return (long)std::floor(v + 0.5); }

t_rect rectOf(juce::Rectangle<int> r) { return t_rect{(double)r.getX(), (double)r.getY(), (double)r.getWidth(), (double)r.getHeight()}; }

// The display holding the point, or else the one whose centre is nearest; null when there are no
// displays. With two 1920 by 1080 displays side by side, (1000, -50) lies on neither and goes to
// the left one, whose centre (960, 540) is closer than (2880, 540). The pointer leads into the
// toolkit's own list, so it should be used at once and not kept.
const juce::Displays::Display* displayFor(double x, double y) {
    const juce::Displays& ds = juce::Desktop::getInstance().getDisplays();
    if (ds.displays.isEmpty()) return nullptr;
    const juce::Displays::Display* best = nullptr;
    double bestdist = 0;
    for (const juce::Displays::Display& d : ds.displays) {
        // Right and bottom edges do not count as inside, so x 1920 belongs to the right-hand
        // display of such a pair.
        if (d.totalArea.toDouble().contains(x, y)) return &d;
        juce::Point<double> c = d.totalArea.toDouble().getCentre();
        double dist = c.getDistanceFrom({x, y});
        if (!best || dist < bestdist) best = &d, bestdist = dist;
    }
    return best;
}

juce::Colour colourFrom(const t_jrgba& c) {
    // Each channel times 255, truncated, its low 8 bits kept.
    auto byte = [](double v) { return (juce::uint8)((long)(v * 255.0) & 0xff); };
    return juce::Colour(byte(c.red), byte(c.green), byte(c.blue), (float)c.alpha);
}

} // namespace

// ---- modifiers ----

KEL_API long kel_modifiers_from_juce_modifier_keys(juce::ModifierKeys mods, long repeat) {
    // Super with the left button gives control, left button and pop-up; the right button alone
    // gives right button and pop-up. Super and Caps Lock count if they are in mods, which is why
    // callers here first pass it through kel_juce_modifiers_with_system_keys.
    int raw = mods.getRawFlags();
    long out = 0;
    for (const ModPair& p : kModifierTable)
        if (raw & p.juce) out |= p.kel;
    // A pop-up click: Kel's control key (Super) held or the right button down.
    if (raw & (KEL_JUCE_SUPER_MODIFIER | MK::rightButtonModifier)) out |= KEL_MOD_POPUP;
    if (repeat) out |= KEL_MOD_REPEAT;
    return out;
}

// Not an exact inverse of the function above. Caps Lock is dropped, and pop-up sets both the right
// button and Super, so a plain right click converted to Kel's flags and back also has Super set.
KEL_API juce::ModifierKeys juce_modifiers_from_kel_modifiers(long flags) {
    int raw = 0;
    for (const ModPair& p : kModifierTable)
        if ((flags & p.kel) && p.kel != KEL_MOD_CAPSLOCK) raw |= p.juce;
    if (flags & KEL_MOD_POPUP) raw |= MK::rightButtonModifier | KEL_JUCE_SUPER_MODIFIER;
    return juce::ModifierKeys(raw);
}

juce::ModifierKeys kel_juce_modifiers_with_system_keys(juce::ModifierKeys mods) {
    // Both bits are cleared before being read from X11, so a stale one in mods cannot survive; the
    // other keys and buttons are kept.
    int raw = mods.getRawFlags() & ~(KEL_JUCE_SUPER_MODIFIER | KEL_JUCE_CAPSLOCK_MODIFIER);
    unsigned x = kel_x11_modifiers();
    if (x & KEL_X11_SUPER) raw |= KEL_JUCE_SUPER_MODIFIER;
    if (x & KEL_X11_CAPSLOCK) raw |= KEL_JUCE_CAPSLOCK_MODIFIER;
    return juce::ModifierKeys(raw);
}

KEL_API long jkeyboard_getcurrentmodifiers(void) {
    // Reads the keys as they are now, not as they were at the last event handled.
    juce::ModifierKeys now = juce::ModifierKeys::getCurrentModifiersRealtime();
    return kel_modifiers_from_juce_modifier_keys(kel_juce_modifiers_with_system_keys(now), 0);
}

KEL_API long kel_modifiers_from_mouse_event(const juce::MouseEvent& e) {
    return kel_modifiers_from_juce_modifier_keys(kel_juce_modifiers_with_system_keys(e.mods), 0);
}

// Key code and text are unchanged. The added Super bit is what lets
// kel_character_from_juce_keypress make a control character from it.
juce::KeyPress kel_keypress_with_system_keys(const juce::KeyPress& k) {
    return juce::KeyPress(k.getKeyCode(), kel_juce_modifiers_with_system_keys(k.getModifiers()), k.getTextCharacter());
}

// ---- keys ----

KEL_API long kel_keycode_from_juce_keycode(long keycode) {
    // The table goes first, so special keys are settled before the letter rule. Capital letters
    // then become small ones ('A', 65, gives 97), and any other code passes unchanged.
    for (const KeyPair& p : keyTable())
        if (p.juce == keycode) return p.kel;
    if (keycode >= 'A' && keycode <= 'Z') return keycode + ('a' - 'A');
    return keycode;
}

KEL_API long juce_keycode_from_kel_keycode(long keycode) {
    // Negative codes alone are looked up; others, and negative ones missing from the table, come
    // back as they are. Small letters are not turned back into capitals.
    if (keycode < 0)
        for (const KeyPair& p : keyTable())
            if (p.kel == keycode) return p.juce;
    return keycode;
}

// Starts from the fixed control character or the key's text, then lets Ctrl or Super override it.
// With Alt held as well, the override is skipped and the first result stands.
KEL_API long kel_character_from_juce_keypress(const juce::KeyPress& key) {
    long c = controlCharacterOf(key.getKeyCode());
    if (c < 0) c = (long)key.getTextCharacter();
    juce::ModifierKeys m = key.getModifiers();
    // The Ctrl key (Kel's command bit) and Super (Kel's control bit) both make control
    // characters, as Ctrl does everywhere else on Linux.
    bool control = m.isCtrlDown() || m.testFlags(KEL_JUCE_SUPER_MODIFIER);
    if (control && !m.isAltDown()) {
        long k = key.getKeyCode();
        if (k >= 'a' && k <= 'z') k -= 'a' - 'A';
        // Codes 64 to 95 map to 0 to 31: Ctrl+C, raised to 67 if it came as a small c, gives 3,
        // and Ctrl+[ (91) gives 27. Codes outside that range keep their character.
        if (k >= 64 && k <= 95) c = k - 64;
    }
    return c;
}

KEL_API long juce_textcharacter_from_kel_character(long character) {
    switch (character) {
    // These are the values controlCharacterOf can give; they stand for keys that type nothing, so
    // their text is 0. A change to either list needs the same change in the other.
    case 1: case 4: case 11: case 12: case 16: case 28: case 29: case 30: case 31: case 127: return 0;
    default: return character;
    }
}

// ---- cursors ----

KEL_API juce::MouseCursor::StandardCursorType kel_standard_cursor(long code) {
    // Codes out of range become the normal cursor, so the cast below stays within the known
    // cursors. It relies on both lists keeping the same order, with the toolkit's numbers one
    // ahead.
    if (code < KEL_CURSOR_NONE || code > KEL_CURSOR_BOTTOMRIGHTCORNER) return juce::MouseCursor::NormalCursor;
    return (juce::MouseCursor::StandardCursorType)(code + 1);
}

KEL_API void jmouse_setcursor(t_object* view, t_object* box, long code) {
    jmouse_dosetcursor(view, box, juce::MouseCursor(kel_standard_cursor(code)));
}

KEL_API void jmouse_setcursor_surface(t_object* view, t_object* box, t_jsurface* surface, int xhot, int yhot) {
    juce::Image* image = jgraphics_image_from_surface(surface);
    // Without a usable image the present cursor stays.
    if (!image || !image->isValid()) return;
    jmouse_dosetcursor(view, box, juce::MouseCursor(*image, xhot, yhot));
}

// ---- pointer ----

bool kel_view_canvas_to_screen(t_object* view, double x, double y, int* sx, int* sy) {
    // On false, sx and sy are left unwritten, so a caller must test the result before using them.
    // Both pointers must be valid.
    if (!view || !zgetfn(view, gensym("canvastoscreen"))) return false;
    // A patcher view's method takes the point by value, which a message cannot carry:
    // its own routine answers instead.
    if (object_classname(view) == gensym("patcherview")) {
        long lx = 0, ly = 0;
        patcherview_canvastoscreen(view, x, y, &lx, &ly);
        *sx = int(lx);
        *sy = int(ly);
        return true;
    }
    // Other views convert the point in place through the two pointers, in doubles, and the result
    // is rounded here.
    double px = x, py = y;
    object_method(view, gensym("canvastoscreen"), &px, &py);
    *sx = (int)roundHalfUp(px);
    *sy = (int)roundHalfUp(py);
    return true;
}

// Either pointer may be null when one coordinate is enough.
KEL_API void jmouse_getposition_global(int* x, int* y) {
    juce::Point<int> p = juce::Desktop::getMousePosition();
    if (x) *x = p.x;
    if (y) *y = p.y;
}

KEL_API void jmouse_setposition_global(int x, int y) { juce::Desktop::setMousePosition({x, y}); }

// The pointer of "kel"'s messages: only a run with a display and the toolkit has one.
extern "C" void kel_setmouse_with_display(long x, long y) {
    // Asks for the message manager without creating one, as the ordinary accessor would do in a
    // run that has no toolkit.
    if (std::getenv("DISPLAY") && juce::MessageManager::getInstanceWithoutCreating())
        jmouse_setposition_global((int)x, (int)y);
}

KEL_API void jmouse_setposition_view(t_object* view, double x, double y) {
    int sx = 0, sy = 0;
    // A view that cannot convert the point leaves the pointer where it is.
    if (kel_view_canvas_to_screen(view, x, y, &sx, &sy)) jmouse_setposition_global(sx, sy);
}

KEL_API void jmouse_setposition_box(t_object* view, t_object* box, double x, double y) {
    if (!view || !box) return;
    t_rect r{};
    jbox_get_rect_for_view((t_jbox*)box, view, &r);
    // x and y count from the box's top left corner: with the box at (100, 40) in this view, (5, 5)
    // becomes the canvas point (105, 45).
    jmouse_setposition_view(view, r.x + x, r.y + y);
}

// ---- displays ----

KEL_API long jmonitor_getnumdisplays(void) { return juce::Desktop::getInstance().getDisplays().displays.size(); }

// Nonzero workarea gives the area left free by panels and taskbars, zero the whole display. A bad
// index gives an all-zero rectangle.
KEL_API void jmonitor_getdisplayrect(long workarea, long index, t_rect* r) {
    if (!r) return;
    *r = t_rect{};
    const auto& ds = juce::Desktop::getInstance().getDisplays().displays;
    if (index < 0 || index >= ds.size()) return;
    *r = rectOf(workarea ? ds.getReference((int)index).userArea : ds.getReference((int)index).totalArea);
}

// The smallest rectangle around all displays, which may cover ground that none of them shows: 1920
// by 1080 at x 0 beside 1280 by 1024 at x 1920 gives 3200 by 1080, with a strip 56 high under the
// second. Without displays the result is empty.
KEL_API void jmonitor_getdisplayrect_foralldisplays(long workarea, t_rect* r) {
    if (!r) return;
    juce::Rectangle<int> all;
    bool first = true;
    for (const auto& d : juce::Desktop::getInstance().getDisplays().displays) {
        juce::Rectangle<int> a = workarea ? d.userArea : d.totalArea;
        all = first ? a : all.getUnion(a);
        first = false;
    }
    *r = rectOf(all);
}

KEL_API void jmonitor_getdisplayrect_forpoint(long workarea, t_rect* r, double x, double y) {
    if (!r) return;
    *r = t_rect{};
    // A point off every display takes the nearest one, so the rectangle stays zero only when there
    // are no displays.
    if (const juce::Displays::Display* d = displayFor(x, y)) *r = rectOf(workarea ? d->userArea : d->totalArea);
}

KEL_API double jmonitor_getdisplayscalefactor(long index) {
    const auto& ds = juce::Desktop::getInstance().getDisplays().displays;
    // A scale of 1 is the neutral answer, so callers can multiply or divide without a check.
    if (index < 0 || index >= ds.size()) return 1;
    return ds.getReference((int)index).scale;
}

KEL_API double jmonitor_getdisplayscalefactor_forpoint(double x, double y) {
    const juce::Displays::Display* d = displayFor(x, y);
    return d ? d->scale : 1;
}

// ---- named colours ----

KEL_API void jcolor_getjucecolor(t_symbol* name, juce::Colour* colour) {
    t_jcolor* c = name ? jcolor_lookup(name) : nullptr;
    // An unknown name leaves the colour as it was, so a caller can put a default there first.
    if (c && colour) *colour = colourFrom(c->on);
}

KEL_API void jcolor_getjucecolors(t_symbol* name, juce::Colour* first, juce::Colour* second) {
    t_jcolor* c = name ? jcolor_lookup(name) : nullptr;
    if (!c) return;
    if (first) *first = colourFrom(c->on);
    // A colour flagged as having no off state leaves second untouched, although first has been
    // set.
    if (second && !(c->flags & JCOLOR_FLAG_NOOFF)) *second = colourFrom(c->off);
}

// The patcher reaches the keys, the cursor and the pointer through its hooks.
static const bool s_patcher_hooks_set = [] {
    t_patcher_hooks* h = patcher_hooks();
    h->current_modifiers = jkeyboard_getcurrentmodifiers;
    h->set_cursor = jmouse_setcursor;
    h->pointer_position = jmouse_getposition_global;
    return true;
}();
