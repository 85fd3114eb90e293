// Keyboard editing of an unlocked canvas: arrow keys nudge boxes, Delete removes them,
// each key press one undo step on the patcher's controller.
#include "ui/view/view_impl.h"

#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"

namespace kelview {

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
std::vector<t_atom> atomsOf(const std::vector<t_jbox*>& boxes) {
    std::vector<t_atom> atoms(boxes.size());
    for (size_t i = 0; i < boxes.size(); i++) atom_setobj(&atoms[i], boxes[i]);
    return atoms;
}
} // namespace

bool PatcherComponent::nudgeBoxes(const std::vector<t_jbox*>& boxes, double dx, double dy) {
    t_object* ctl = jpatcher_get_controller(patcher);
    if (!ctl || boxes.empty() || isLocked()) return false;
    std::vector<t_atom> atoms = atomsOf(boxes);
    jpatchercontroller_setpatcherview(ctl, view);
    jpatchercontroller_begintransaction_localized(ctl, gensym(boxes.size() == 1 ? "movebox" : "moveboxes"));
    jpatchercontroller_moveboxes(ctl, (long)atoms.size(), atoms.data(),
                                 gensym(isPresentation() ? "presentation_rect" : "patching_rect"), dx, dy);
    jpatchercontroller_endtransaction(ctl);
    jpatchercontroller_setpatcherview(ctl, nullptr);
    return true;
}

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

bool PatcherComponent::editKeyPressed(const juce::KeyPress& k) {
    juce::ModifierKeys m = k.getModifiers();
    if (isLocked() || editor || m.isCommandDown() || m.isAltDown() || m.isCtrlDown()) return false;
    std::vector<t_jbox*> boxes;
    for (BoxComponent* bc : selectedBoxes) boxes.push_back(bc->box);
    bool del = k.getKeyCode() == juce::KeyPress::deleteKey || k.getKeyCode() == juce::KeyPress::backspaceKey;
    if (del && !selectedLines.isEmpty()) return deleteSelectedLines(boxes);
    if (boxes.empty()) return false;
    double gx = 0, gy = 0, dx = 0, dy = 0;
    jpatcher_get_gridsize(patcher, &gx, &gy);
    if (nudgeOffset(k.getKeyCode(), m.isShiftDown(), asView(view)->gridsnap != 0, gx, gy, dx, dy)) {
        nudgeBoxes(boxes, dx, dy);
        return true;
    }
    if (k.getKeyCode() == juce::KeyPress::deleteKey || k.getKeyCode() == juce::KeyPress::backspaceKey) {
        deleteBoxes(boxes);
        return true;
    }
    return false;
}

} // namespace kelview
