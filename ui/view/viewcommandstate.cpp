// The view's answer to the menus' "updatecommand": the enabling rules over what its
// canvas is doing now.
#include "ui/view/view_impl.h"

#include "patcher/jpatcher.h"
#include "sched/kel_systemclip.h"
#include "ui/view/kel_viewcommands.h"

namespace kelview {

namespace {

long clipboardTypes() {
    t_object* clip = (t_object*)object_new_typed(gensym("nobox"), gensym("clipboard"), 0, nullptr);
    if (!clip) return 0;
    systemclip_beginpatchercontext();
    long types = (long)(t_atom_long)object_method(clip, gensym("datatypes"));
    systemclip_endpatchercontext();
    object_free(clip);
    return types;
}

CommandState stateOf(t_object* view) {
    CommandState s;
    PatcherComponent* c = canvasOf(view);
    s.hasCanvas = c != nullptr;
    s.locked = asView(view)->locked != 0;
    if (!c) return s;
    juce::Component* focused = juce::Component::getCurrentlyFocusedComponent();
    s.editingBox = c->editor != nullptr;
    if (c->editor) s.editCanCutOrCopy = !c->editor->getHighlightedRegion().isEmpty();
    s.textEditorFocused = focused && focused != c->editor.get() && dynamic_cast<juce::TextEditor*>(focused);
    s.selectedBoxes = c->selectedBoxes.size();
    s.selectionOneClass = s.selectedBoxes > 0;
    for (BoxComponent* bc : c->selectedBoxes)
        if (object_classname(jbox_get_object(bc->box)) != object_classname(jbox_get_object(c->selectedBoxes[0]->box)))
            s.selectionOneClass = false;
    s.clipTypes = clipboardTypes();
    return s;
}

// The menus pass an out word as well; the answer is the result.
long view_updatecommand(t_object* view, t_symbol* name, t_atom_long*) { return commandEnabled(name, stateOf(view)); }

} // namespace

void patcherview_command_addmethods(t_class* c) { class_addmethod(c, (method)view_updatecommand, "updatecommand", A_CANT, 0); }

} // namespace kelview
