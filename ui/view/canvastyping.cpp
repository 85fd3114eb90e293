// Typing into boxes on the canvas: a double click on the empty unlocked canvas places an
// empty object box and opens its editor, a double click on an object box (or Return with
// it selected) types into its text; Return, leaving the editor or locking the canvas puts
// the text into the box through the patcher's controller, which makes the object it names
// and keeps the cords that still fit.
#include "ui/view/view_impl.h"
#include "ui/view/kel_viewimages.h"
#include "ui/view/kel_autocompletion.h"

#include "graphics/jgraphics.h"
#include "kernel/kel_post.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"

#include <cmath>
#include <cstdio>

namespace kelview {


bool isRetypable(t_jbox* b) { return b && object_classname((t_object*)b) == gensym("newobj"); }

void PatcherComponent::canvasDoubleClick(const juce::MouseEvent& e) {
    if (isLocked() || e.mods.isAnyModifierKeyDown()) return;
    showObjectPalette(e);
}

// The view places the box and types into it; on the grid when the view snaps to it.
void PatcherComponent::showObjectPalette(const juce::MouseEvent& e) {
    double x = 0, y = 0;
    componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
    if (view && asView(view)->gridsnap) jpatcher_snappointtogrid(patcher, &x, &y);
    patcherview_newobjectbox(view, x, y);
}

t_jbox* PatcherComponent::placeNewBox(double x, double y) {
    t_object* ctl = jpatcher_get_controller(patcher);
    if (!ctl) return nullptr;
    double gx = 0, gy = 0;
    if (view && asView(view)->gridsnap && jpatcher_get_gridsize(patcher, &gx, &gy) == 0 && gx > 0 && gy > 0) {
        x = std::round(x / gx) * gx;
        y = std::round(y / gy) * gy;
    }
    char text[200];
    std::snprintf(text, sizeof text, R"({"kelclass":"newobj","text":"","patching_rect":[%g,%g,100,22]})", x, y);
    t_dictionary* d = dictionary_fromjson(text);
    if (!d) return nullptr;
    jpatchercontroller_setpatcherview(ctl, view);
    t_jbox* b = jpatchercontroller_createobject(ctl, d, 0);
    jpatchercontroller_setpatcherview(ctl, nullptr);
    object_free(d);
    return b;
}

void PatcherComponent::beginEditBox(t_jbox* b, bool isNew) {
    if (editor) endEditBox();
    BoxComponent* bc = b ? boxComponentFromBox(b) : nullptr;
    if (!bc || g_msg_debug_intraceloop) return;
    // The box being typed is not selected meanwhile; what the typing makes is, afterwards.
    deselectAllBoxes();
    deselectAllLines();
    groupIndividualSelection = nullptr;
    if (!bc->beginEdit(nullptr) || !editor) return;
    editBoxIsNew = isNew;
    completion = makeAutoCompletion(bc, b, *editor.get());
}

void PatcherComponent::endEditBox(bool selectMade) {
    if (!editor || !editBox) return;
    t_jbox* b = editBox;
    bool isNew = editBoxIsNew;
    editBoxIsNew = false;
    juce::String typed = editor->getText().trim();
    if (auto* ac = dynamic_cast<AutoCompletionComponent*>(completion.get()); ac && ac->getActualText().isNotEmpty())
        typed = ac->getActualText();
    t_symbol* id = b->id;
    BoxComponent* bc = boxComponentFromBox(b);
    if (!bc) {
        setCurrentEditBox(nullptr);
        return;
    }
    // Entering the text may make a new box of this one: its id finds what it became.
    bc->endEdit();
    t_jbox* made = jpatcher_getboxfromid(patcher, id);
    if (typed.isEmpty()) {
        // A new box left empty goes; an emptied box keeps its object.
        if (isNew && made)
            if (t_object* ctl = jpatcher_get_controller(patcher)) {
                t_atom a;
                atom_setobj(&a, made);
                jpatchercontroller_setpatcherview(ctl, view);
                jpatchercontroller_removeobjects(ctl, 1, &a);
                jpatchercontroller_setpatcherview(ctl, nullptr);
            }
    } else if (selectMade && made && boxComponentFromBox(made)) {
        selectOnlyBox(made);
    }
    if (isShowing() && !isLocked()) getContentComponent()->grabKeyboardFocus();
}

} // namespace kelview
