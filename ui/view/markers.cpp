// Two markers the view puts on its canvas: the pulsing target where a palette's object will
// land ("showtarget"), and the screen that greys a disabled patcher out and takes every click
// so nothing under it is edited ("disableui").
#include "ui/view/overlays.h"

namespace kelview {

void PatcherComponent::showTarget(int x, int y) {
    paletteTarget.reset();
    paletteTarget = std::make_unique<PaletteTargetComponent>(*this, x, y);
}

void PatcherComponent::hideTarget() { paletteTarget.reset(); }

void PatcherComponent::setPatcherDisabled(bool disabled) {
    disableScreen.reset();
    if (disabled) disableScreen = std::make_unique<PatcherComponentDisableScreen>(*this);
}

namespace {

void* view_showtarget(View* v, t_atom_long show, t_atom_long x, t_atom_long y) {
    if (!v->canvas) return nullptr;
    if (show) v->canvas->showTarget((int)x, (int)y);
    else v->canvas->hideTarget();
    return nullptr;
}

void* view_disableui(View* v, t_atom_long disable, t_atom_long) {
    if (v->canvas) v->canvas->setPatcherDisabled(disable != 0);
    return nullptr;
}

} // namespace

void patcherview_markers_addmethods(t_class* c) {
    class_addmethod(c, (method)(void (*)(void))view_showtarget, "showtarget", A_CANT, 0);
    class_addmethod(c, (method)(void (*)(void))view_disableui, "disableui", A_CANT, 0);
}

} // namespace kelview
