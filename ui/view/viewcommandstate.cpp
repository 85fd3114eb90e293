// The view's answers to the menus' "updatecommand" (the enabling rules over what its
// canvas is doing now) and to the toolbars' "toolbarcommandvisible".
#include "ui/view/view_impl.h"

#include "patcher/jpatcher.h"
#include "sched/kel_systemclip.h"
#include "ui/view/kel_viewcommands.h"
#include "ui/widgets/interface/kel_interface.h"

#include <string>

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

long view_toolbarcommandvisible(t_object* view, t_symbol* command, long applyDefaults) {
    return patcherview_toolbarcommandvisible(view, command, applyDefaults);
}

} // namespace

void patcherview_command_addmethods(t_class* c) {
    class_addmethod(c, (method)view_updatecommand, "updatecommand", A_CANT, 0);
    class_addmethod(c, (method)view_toolbarcommandvisible, "toolbarcommandvisible", A_CANT, 0);
}

} // namespace kelview

KEL_API long patcherview_toolbarcommandvisible(t_object* view, t_symbol* command, long applyDefaults) {
    using kelview::asView;
    if (!kelview::isView(view) || !command) return 0;
    t_object* owner = asView(view)->owner;
    if (owner && zgetfn(owner, gensym("toolbarcommandvisible")))
        return (long)(t_atom_long)object_method(owner, gensym("toolbarcommandvisible"), command, (void*)(intptr_t)applyDefaults);
    t_jpatcher* p = asView(view)->patcher;
    if (!p) return 0;
    auto in = [command](const char* group) { return jcommandgroup_contains(gensym(group), command) != 0; };
    bool readonly = p->abstraction && !jpatcher_get_editedabstraction(p);
    bool vorm = jpatcher_is_vorm_patcher(p) != 0, zurn = jpatcher_is_zurn_patcher(p) != 0;
    bool project = object_attr_get((t_object*)p, gensym("project")) && object_attr_getobj((t_object*)p, gensym("project"));
    // Plug-in devices say themselves whether the patcher lives in one.
    bool rovi = zgetfn((t_object*)p, gensym("isinrovi")) && object_method((t_object*)p, gensym("isinrovi"));
    bool hidden = in("patchereditor_hidden") || (readonly && in("readonlypatcher_hidden")) ||
                  (vorm && in("vormeditor_hidden")) || (zurn && in("zurnpatcher_hidden"));
    if (hidden) {
        std::string vormGroup = std::string("vormeditor_") + (p->classnamespace ? p->classnamespace->s_name : "");
        hidden = !((readonly && in("readonlypatcher")) || (project && in("projecteditor")) || (rovi && in("rovieditor")) ||
                   (vorm && in(vormGroup.c_str())) || (zurn && in("zurnpatcher")));
    }
    if (!applyDefaults) return hidden ? 0 : 1;
    if (!hidden && in("default_excluded") && !(vorm && zurn)) hidden = true;
    // Then the patcher's own changes.
    if (hidden) return jpatcher_toolbaritem_added(p, command) ? 1 : 0;
    return jpatcher_toolbaritem_excluded(p, command) ? 0 : 1;
}
