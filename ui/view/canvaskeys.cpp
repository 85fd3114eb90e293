// Keyboard editing of an unlocked canvas: arrow keys nudge boxes, Delete removes the
// selection, Return types into the selected box; each key press one undo step on the
// patcher's controller.
#include "ui/view/view_impl.h"
#include "ui/view/overlays.h"

#include "graphics/jgraphics_juce.h"
#include "objects/kel_objects.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"
#include "prefs/kel_prefs.h"
#include "data/atomarray.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/interaction/kel_interaction.h"

#include <algorithm>

namespace kelview {

// Shift inverts the grid setting instead of only turning it off, so with snapping off it turns
// grid steps on. With snapping on and a 15 by 15 grid, Right gives dx 15 and dy 0, and Shift-Right
// gives dx 1. An axis whose grid size is zero or less steps by 1. For a key that is no arrow both
// offsets are zeroed and the result is false.
bool nudgeOffset(int keyCode, bool shift, bool gridsnap, double gridX, double gridY, double& dx, double& dy) {
    bool grid = gridsnap != shift;
    double sx = grid && gridX > 0 ? gridX : 1, sy = grid && gridY > 0 ? gridY : 1;
    dx = dy = 0;
    if (keyCode == juce::KeyPress::upKey) dy = -sy;
    else if (keyCode == juce::KeyPress::downKey) dy = sy;
    else if (keyCode == juce::KeyPress::leftKey) dx = -sx;
    else if (keyCode == juce::KeyPress::rightKey) dx = sx;
    else return false;
    return true;
}

namespace {
// Packs the boxes into atoms, the count and array form in which the controller takes its objects;
// the order is kept.
std::vector<t_atom> atomsOf(const std::vector<t_jbox*>& boxes) {
    std::vector<t_atom> atoms(boxes.size());
    for (size_t i = 0; i < boxes.size(); i++) atom_setobj(&atoms[i], boxes[i]);
    return atoms;
}
} // namespace

// Moves the boxes through the controller, so that the move can be undone. The view is set on the
// controller before the transaction and cleared after it; an early return added in between would
// leave both open. Without a controller, with no boxes or in a locked patcher nothing happens and
// the result is false.
bool PatcherComponent::nudgeBoxes(const std::vector<t_jbox*>& boxes, double dx, double dy) {
    t_object* ctl = jpatcher_get_controller(patcher);
    if (!ctl || boxes.empty() || isLocked()) return false;
    std::vector<t_atom> atoms = atomsOf(boxes);
    jpatchercontroller_setpatcherview(ctl, view);
    jpatchercontroller_begintransaction_localized(ctl, gensym(boxes.size() == 1 ? "movebox" : "moveboxes"));
    // A box has one rectangle for patching and another for presentation; only that of the current
    // mode is moved.
    jpatchercontroller_moveboxes(ctl, (long)atoms.size(), atoms.data(),
                                 gensym(isPresentation() ? "presentation_rect" : "patching_rect"), dx, dy);
    // The sizing listener is told while the transaction is still open.
    getSizingListener().nudged(boxes);
    jpatchercontroller_endtransaction(ctl);
    jpatchercontroller_setpatcherview(ctl, nullptr);
    return true;
}

// Same bracket of view and transaction as nudgeBoxes, with all the boxes removed in one call and
// so in one undo step.
bool PatcherComponent::deleteBoxes(const std::vector<t_jbox*>& boxes) {
    t_object* ctl = jpatcher_get_controller(patcher);
    if (!ctl || boxes.empty() || isLocked()) return false;
    if (editor) return false;   // keys belong to the text being typed
    std::vector<t_atom> atoms = atomsOf(boxes);
    jpatchercontroller_setpatcherview(ctl, view);
    jpatchercontroller_begintransaction_localized(ctl, gensym("clear"));
    jpatchercontroller_removeobjects(ctl, (long)atoms.size(), atoms.data());
    jpatchercontroller_endtransaction(ctl);
    jpatchercontroller_setpatcherview(ctl, nullptr);
    return true;
}

// True means the key was used, and the caller then offers it to nobody else but still reports it
// down. Shift is let through because it changes the nudge step and the letter typed; Command,
// Option and Control are turned away here.
bool PatcherComponent::editKeyPressed(const juce::KeyPress& k) {
    juce::ModifierKeys m = k.getModifiers();
    if (isLocked() || editor || m.isCommandDown() || m.isAltDown() || m.isCtrlDown()) return false;
    int code = k.getKeyCode();
    // Escape is used only while the inspector button is up. Otherwise it drops through every later
    // test unused, and keyPressedFromContentComponent can still end a find with it.
    if (code == juce::KeyPress::escapeKey && inspectorButton) {
        freeInspectorButtonIfSafe();
        inspectorButtonDismissedAt = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
        return true;
    }
    if (code == juce::KeyPress::tabKey && !m.isShiftDown()) {
        // Tab leaves both selections empty and the keys with the canvas.
        deselectAllBoxes();
        deselectAllLines();
        // A component can take the keyboard focus only while it is on the screen.
        if (isShowing()) getContentComponent()->grabKeyboardFocus();
        return true;
    }
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) {
        // With nothing selected the key is left unused, so the key delegate may still have it.
        if (selectedBoxes.isEmpty() && selectedLineList().empty()) return false;
        deleteSelection();
        return true;
    }
    // The boxes are copied out because the selection is cleared below before the edit begins.
    std::vector<t_jbox*> boxes;
    for (BoxComponent* bc : selectedBoxes) boxes.push_back(bc->box);
    if (boxes.empty()) return keyCommandPressed(k);
    // The grid sizes start at 0, which nudgeOffset turns into steps of 1 if the patcher gives
    // none.
    double gx = 0, gy = 0, dx = 0, dy = 0;
    jpatcher_get_gridsize(patcher, &gx, &gy);
    if (nudgeOffset(code, m.isShiftDown(), asView(view)->gridsnap != 0, gx, gy, dx, dy)) {
        nudgeBoxes(boxes, dx, dy);
        return true;
    }
    // Return types into the one selected box; with "autoboxedit_patching" any typed
    // character does, and is the first one typed.
    juce::juce_wchar typed = k.getTextCharacter();
    // The test against the space character keeps control characters from starting an edit.
    bool startsEdit = code == juce::KeyPress::returnKey ||
                      (code != juce::KeyPress::escapeKey && typed >= ' ' && preferences_getlong("autoboxedit_patching"));
    // Two boxes, a selected cord or a box that can't be retyped send the character on to the key
    // commands instead.
    if (startsEdit && boxes.size() == 1 && selectedLineList().empty() && isRetypable(boxes[0])) {
        deselectAllBoxes();
        beginEditBox(boxes[0], false);
        // The edit may not have opened, so the editor is tested before the character goes in.
        // Return only opens it and adds nothing to the text.
        if (editor && code != juce::KeyPress::returnKey) editor->insertTextAtCaret(juce::String::charToString(typed));
        return true;
    }
    return keyCommandPressed(k);
}

namespace {

// Keys reported down to the kernel and not yet up, in the order they went down; shared by
// every canvas so that a key held across windows is reported once.
std::vector<juce::KeyPress>& keysDown() {
    static std::vector<juce::KeyPress> s_current_keys_down;
    return s_current_keys_down;
}

// Kel's flags of a key press whose Super and caps-lock bits were read (kel_keypress_with_system_keys).
long kernelModifiers(const juce::KeyPress& k, bool repeat = false) {
    return kel_modifiers_from_juce_modifier_keys(k.getModifiers(), repeat);
}

void reportUp(const juce::KeyPress& key) {
    // The list holds presses as the toolkit gave them, so the system keys are read again here, at
    // the release.
    juce::KeyPress k = kel_keypress_with_system_keys(key);
    kel_unicodekeyup(kel_character_from_juce_keypress(k), k.getKeyCode(), kernelModifiers(k),
                     kel_keycode_from_juce_keycode(k.getKeyCode()));
}

// The cords that arrive at (incoming) or leave the box, sorted left to right.
void sortCords(t_jpatcher* p, std::vector<t_jpatchline*>& cords) {
    std::vector<t_atom> atoms(cords.size());
    for (size_t i = 0; i < cords.size(); i++) atom_setobj(&atoms[i], cords[i]);
    // The sort reorders the atoms in place, and the loop after it copies the new order back into
    // the cords.
    jpatcher_sortlines(p, (long)atoms.size(), atoms.data());
    for (size_t i = 0; i < cords.size(); i++) cords[i] = (t_jpatchline*)atom_getobj(&atoms[i]);
}
std::vector<t_jpatchline*> sortedCords(t_jpatcher* p, t_jbox* b, bool incoming) {
    std::vector<t_jpatchline*> cords = cordsAt(p, b, incoming);
    sortCords(p, cords);
    return cords;
}

// 1 to 4 for up, down, left and right, also the direction passed to jpatcher_findnextbox; 0 means
// no arrow, so callers can test the result as a condition.
int arrowDirection(int code) {
    if (code == juce::KeyPress::upKey) return 1;
    if (code == juce::KeyPress::downKey) return 2;
    if (code == juce::KeyPress::leftKey) return 3;
    if (code == juce::KeyPress::rightKey) return 4;
    return 0;
}

// The search starts at the parent, so a canvas doesn't find itself and an outermost one gives
// false.
bool nestedCanvas(const juce::Component& c) { return c.findParentComponentOfClass<PatcherComponent>() != nullptr; }

} // namespace

long PatcherComponent::keysReportedDown() { return (long)keysDown().size(); }

// A null cord just empties both selections.
void PatcherComponent::selectOnlyLine(t_jpatchline* l) {
    deselectAllBoxes();
    deselectAllLines();
    if (l) selectLine(patchlineComponentFromLine(l), true);
}

// A null box, or one without a component on this canvas, leaves nothing selected.
void PatcherComponent::selectOnlyBox(t_jbox* b) {
    deselectAllLines();
    deselectAllBoxes();
    if (BoxComponent* bc = b ? boxComponentFromBox(b) : nullptr) selectBox(bc, true);
}

// Command-arrows: the nearest box that way becomes the only selected box.
bool PatcherComponent::commandArrowPressed(const juce::KeyPress& k) {
    int dir = arrowDirection(k.getKeyCode());
    if (!dir) return false;
    t_jbox* next = nullptr;
    // With no selection the walk starts at the patcher's first object; with several boxes it
    // starts from the first selected one.
    if (selectedBoxes.isEmpty()) next = jpatcher_get_firstobject(patcher);
    else jpatcher_findnextbox(patcher, view, selectedBoxes[0]->box, dir, 0, nullptr, &next);
    // If no box lies that way, the selection stays as it was and the key counts as unused.
    if (!next || !boxComponentFromBox(next)) return false;
    selectOnlyBox(next);
    if (BoxComponent* bc = boxComponentFromBox(next)) scrollViewportToShow(bc->boxRect(), true);
    return true;
}

// Option-arrows walk between a box and its cords.
bool PatcherComponent::optionArrowPressed(const juce::KeyPress& k) {
    int dir = arrowDirection(k.getKeyCode());
    if (!dir || isPresentation()) return false;
    // A copy, taken before the selection is changed below.
    std::vector<t_jpatchline*> lines = selectedLineList();
    if (selectedBoxes.size() == 1) {
        if (dir == 1 || dir == 2) {
            // Up takes the cords that arrive at the box and Down those that leave it; the first
            // after sorting is the leftmost. A box without such cords is deselected.
            std::vector<t_jpatchline*> cords = sortedCords(patcher, selectedBoxes[0]->box, dir == 1);
            if (cords.empty()) {
                deselectAllBoxes();
                return true;
            }
            selectOnlyLine(cords.front());
        }
        // Left and Right do nothing from a box but still count as used.
        return true;
    }
    if (lines.size() != 1) return false;
    t_jpatchline* l = lines[0];
    if (dir == 1 || dir == 2) {
        // Box 1 is the end the cord leaves and box 2 the end it arrives at, so Up goes to the
        // source and Down to the destination.
        selectOnlyBox(dir == 1 ? jpatchline_get_box1(l) : jpatchline_get_box2(l));
        return true;
    }
    // Left and Right step through the cords of the cord's two ends.
    std::vector<t_jpatchline*> around = sortedCords(patcher, jpatchline_get_box1(l), false);
    // The cord itself is found from both ends, hence the check for duplicates. If the source sends
    // A and L and the destination receives L and B, the list holds A, L and B; sorted in that
    // order, Left from L selects A and Right selects B. At either end of the list the selection
    // stays.
    for (t_jpatchline* c : sortedCords(patcher, jpatchline_get_box2(l), true))
        if (std::find(around.begin(), around.end(), c) == around.end()) around.push_back(c);
    sortCords(patcher, around);
    auto at = std::find(around.begin(), around.end(), l);
    if (at == around.end()) return true;
    if (dir == 3 && at != around.begin()) selectOnlyLine(*(at - 1));
    if (dir == 4 && at + 1 != around.end()) selectOnlyLine(*(at + 1));
    return true;
}

// A letter bound to a command of the "patcher" key commands runs the view's method of
// that command at the mouse (on the grid when snapping); the other case is tried when the
// letter has none.
bool PatcherComponent::keyCommandPressed(const juce::KeyPress& k) {
    juce::juce_wchar ch = k.getTextCharacter();
    t_object* app = (t_object*)gensym("kel")->s_thing;
    static t_symbol* const lookup = gensym("lookupcommand");
    if (ch <= ' ' || !app || !object_valid(app) || !zgetfn(app, lookup)) return false;
    auto& down = keysDown();
    // This works because a press joins the list only after this method has returned; called the
    // other way round, every first press would look like a repeat.
    if (std::any_of(down.begin(), down.end(), [&](const juce::KeyPress& d) { return d.getKeyCode() == k.getKeyCode(); }))
        return false;   // a repeat
    // Gives the command's record only if it has at least three atoms and the third is a symbol
    // that isn't empty, so the code below may read av[2] unchecked. The result starts as the
    // number 0, which reads as no record if the lookup sets nothing.
    auto recordFor = [&](juce::juce_wchar c) -> t_atomarray* {
        t_atom args[2], rv;
        atom_setsym(args, gensym("patcher"));
        atom_setsym(args + 1, gensym(juce::String::charToString(c).toRawUTF8()));
        atom_setlong(&rv, 0);
        object_method_typed(app, lookup, 2, args, &rv);
        auto* a = atom_gettype(&rv) == A_OBJ ? (t_atomarray*)atom_getobj(&rv) : nullptr;
        long ac = 0;
        t_atom* av = nullptr;
        if (!a || atomarray_getatoms(a, &ac, &av) != 0 || ac < 3 || atom_gettype(av + 2) != A_SYM ||
            !*atom_getsym(av + 2)->s_name)
            return nullptr;
        return a;
    };
    t_atomarray* record = recordFor(ch);
    // A character without case, such as a digit, is simply looked up again unchanged.
    if (!record) record = recordFor(juce::CharacterFunctions::isUpperCase(ch) ? juce::CharacterFunctions::toLowerCase(ch)
                                                                              : juce::CharacterFunctions::toUpperCase(ch));
    long ac = 0;
    t_atom* av = nullptr;
    if (!record || atomarray_getatoms(record, &ac, &av) != 0) return false;
    t_symbol* selector = atom_getsym(av + 2);
    // A letter bound to "nothing", or a command not enabled for the patcher's class namespace,
    // leaves the key unused.
    if (selector == gensym("nothing") || !interface_keycommand_enabled((t_object*)record, patcher->classnamespace)) return false;
    juce::Point<int> at = getContentComponent()->getMouseXYRelative();
    double x = 0, y = 0;
    componentPositionToCanvas(getContentComponent(), at.x, at.y, x, y);
    if (asView(view)->gridsnap) jpatcher_snappointtogrid(patcher, &x, &y);
    std::vector<t_atom> args;
    // The method gets the record's first atom, whatever follows the selector, then x and y. A
    // record of a, b, sel and 5 sends sel with a, 5, x and y; the second atom is left out.
    args.push_back(av[0]);
    for (long i = 3; i < ac; i++) args.push_back(av[i]);
    args.emplace_back();
    atom_setfloat(&args.back(), x);
    args.emplace_back();
    atom_setfloat(&args.back(), y);
    object_method_typed(view, selector, (long)args.size(), args.data(), nullptr);
    return true;
}

void PatcherComponent::reportKeyDown(const juce::KeyPress& k, long flags) {
    if (nestedCanvas(*this)) return;   // the outer canvas reports it, once per window
    auto& down = keysDown();
    // Presses are matched by key code alone, so a modifier pressed or let go while the key is held
    // doesn't make it a new press.
    auto same = std::find_if(down.begin(), down.end(), [&](const juce::KeyPress& d) { return d.getKeyCode() == k.getKeyCode(); });
    // The toolkit repeats a held key without telling: a key already down is not reported again.
    if (same != down.end()) return;
    const juce::KeyPress kk = kel_keypress_with_system_keys(k);
    kel_unicodekeydown_flags(kel_character_from_juce_keypress(kk), k.getKeyCode(), kernelModifiers(kk),
                             kel_keycode_from_juce_keycode(k.getKeyCode()), flags);
    // The entry stays until keyStateChangedFromContentComponent sees the key up; only keys in this
    // list get a key-up report.
    down.push_back(k);
}

// The method is called through a cast pointer, so the order of arguments is the contract: view,
// key code, modifiers, character. A nonzero answer means the object used the key; a null target or
// one without the method counts as not used.
bool PatcherComponent::sendKeyMessageToObject(t_object* target, const juce::KeyPress& key, t_symbol* selector, bool repeat) {
    method m = target ? zgetfn(target, selector) : nullptr;
    if (!m) return false;
    const juce::KeyPress k = kel_keypress_with_system_keys(key);
    return ((long (*)(t_object*, t_object*, long, long, long))m)(target, view, kel_keycode_from_juce_keycode(k.getKeyCode()),
                                                                 kernelModifiers(k, repeat), kel_character_from_juce_keypress(k)) != 0;
}

bool PatcherComponent::keyPressedFromContentComponent(const juce::KeyPress& k) {
    // In mapping mode the mapping alone decides: the key is neither used for editing nor reported
    // down here.
    if (view && asView(view)->ismappingenabled) return mappingKeyPressed(k);
    juce::ModifierKeys m = k.getModifiers();
    // While the mouse is pressed only h and z (either case) edit; the rest go on as in a locked canvas.
    juce::juce_wchar lower = juce::CharacterFunctions::toLowerCase(k.getTextCharacter());
    bool pressing = gesture.active && lower != 'h' && lower != 'z';
    if (!isLocked() && !pressing) {
        // Command keys end here whether used or not; they reach neither the key delegate nor the
        // kernel by this path.
        if (m.isCommandDown()) return commandArrowPressed(k);
        bool used = (m.isAltDown() && optionArrowPressed(k)) || editKeyPressed(k);
        if (used) {
            // A key used for editing is still reported, which also puts it in the list that tells
            // repeats from first presses.
            reportKeyDown(k);
            return true;
        }
    }
    // The key delegate, then the key objects.
    bool used = false;
    // The delegate is asked first, but the key is reported down whatever it answers.
    if (t_object* delegate = view ? asView(view)->keydelegate : nullptr) used = sendKeyMessageToObject(delegate, k, gensym("key"));
    reportKeyDown(k);
    if (used) return true;
    // Escape that nobody used ends a find, yet still returns false so that the toolkit can pass it
    // on.
    if (k.getKeyCode() == juce::KeyPress::escapeKey && view && zgetfn(view, gensym("finddoneclicked")))
        object_method(view, gensym("finddoneclicked"));
    return false;
}

void PatcherComponent::focusGained(FocusChangeType) {
    KEL_UI_EVENT(Focus);
    // The content component is the one that handles keys, so the canvas hands the focus on to it.
    if (getContentComponent()->isShowing()) getContentComponent()->grabKeyboardFocus();
}

void PatcherComponent::lookAndFeelChanged() {
    KEL_UI_EVENT(Async);
    static t_symbol* const update = gensym("updatelookandfeel");
    if (view && zgetfn(view, update)) object_method(view, update);
}

void PatcherComponent::visibilityChanged() {
    KEL_UI_EVENT(Async);
    // Showing also depends on the parents and the window, so a canvas that is itself visible can
    // still get past this line.
    if (isShowing()) return;
    // Nothing is near a mouse that cannot reach the canvas; its pictures wait for the next showing.
    updateMouseNearParameters(0, nullptr, 0);
    freeCachedImages();
}

void PatcherComponent::parentHierarchyChanged() {
    KEL_UI_EVENT(Async);
    // Being taken out of a window ends the showing without changing the canvas's own visibility,
    // so the same cleanup is run from here.
    visibilityChanged();
}

// Gives back the pictures' memory but keeps the layers and the cached image objects, which are
// filled again when next drawn.
void PatcherComponent::freeCachedImages() {
    for (auto& [b, bc] : boxComponentTable) {
        for (auto& [name, layer] : bc->layers) layer->releaseSurface();
        if (juce::CachedComponentImage* image = bc->getCachedComponentImage()) image->releaseResources();
    }
}

juce::Colour PatcherComponent::getAssistanceBackgroundColor() const {
    // The pale yellow stands if the named colour leaves it unset.
    juce::Colour c(255, 255, 224);
    jcolor_getjucecolor(gensym("toolbar_background_active"), &c);
    return c;
}

juce::Colour PatcherComponent::getCurrentBackgroundColour() const {
    t_jrgba bg{1, 1, 1, 1};
    if (!patcher) return juce::Colours::white;
    // A locked patcher and one being edited have separate background colours. A failed read gives
    // white, and the result is made opaque whatever alpha was stored.
    long err = isLocked() ? jpatcher_get_bgcolor(patcher, &bg) : jpatcher_get_editing_bgcolor(patcher, &bg);
    if (err != 0) bg = t_jrgba{1, 1, 1, 1};
    return juce_color_from_jrgba(&bg).withAlpha(1.0f);
}

juce::Colour PatcherComponent::getAssistanceTextColor() const {
    juce::Colour c = juce::Colours::black;
    jcolor_getjucecolor(gensym("kelwindow_posttext"), &c);
    return c;
}

// Finds releases by asking which of the listed keys are still down. It walks from the newest to
// the oldest, so erasing an entry doesn't shift those still to be visited.
bool PatcherComponent::keyStateChangedFromContentComponent() {
    auto& down = keysDown();
    for (size_t i = down.size(); i-- > 0;) {
        // A copy, because the delegate is given the key after its entry has been erased.
        const juce::KeyPress k = down[i];
        if (juce::KeyPress::isKeyCurrentlyDown(k.getKeyCode()) || k.isCurrentlyDown()) continue;
        reportUp(k);
        down.erase(down.begin() + (long)i);
        if (t_object* delegate = view ? asView(view)->keydelegate : nullptr) sendKeyMessageToObject(delegate, k, gensym("keyup"));
    }
    return false;
}

} // namespace kelview
