// Two preferences of presses on boxes: "selecttextonclick_patching", with which the first
// plain click on an editable box of an unlocked patcher starts editing its text at the
// release (otherwise only a click on a box already selected would), and
// "helpinlockedpatchers", with which Option keeps a context click on a locked box from
// asking its object "boxcontextmenu", so the object hears the press itself.
#include "ui/view/view_impl.h"

#include "prefs/kel_prefs_options.h"

namespace kelview {

bool PatcherComponent::firstClickEditsText(const juce::MouseEvent& e, BoxComponent* bc) const {
    if (!g_kel_selecttextonclick_patching || !bc || isLocked() || !isRetypable(bc->box)) return false;
    if (e.mods.isShiftDown() || e.mods.isCtrlDown() || e.mods.isAltDown() || e.mods.isCommandDown() || e.mods.isPopupMenu())
        return false;
    // A box of a group is edited only once it is picked out of its group.
    return !jboxgroup_boxisgrouped(bc->box) || getGroupIndividualSelection() == bc;
}

// At the release of a click that neither moved nor copied the box, with no key held.
void PatcherComponent::editTextAfterFirstClick(const juce::MouseEvent& e, const Gesture& g) {
    if (!g.editTextOnRelease || g.moved || g.optionDuplicated || !g.box || isLocked()) return;
    if (e.mods.isAnyModifierKeyDown() || !isRetypable(g.box->box) || editBox == g.box->box) return;
    beginEditBox(g.box->box, false);
}

bool PatcherComponent::lockedContextClickTaken(const juce::MouseEvent& e, BoxComponent* bc) {
    if (!bc || !lockedAtMouseDown || !e.mods.isPopupMenu()) return false;
    if (g_kel_helpinlocked && e.mods.isAltDown()) return false;
    return bc->sendMouseMessage(e, gensym("boxcontextmenu")) != 0;
}

} // namespace kelview
