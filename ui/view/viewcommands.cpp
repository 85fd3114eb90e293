// The enabling rules of cut, copy, paste, clear and duplicate on a patcher view.
#include "ui/view/kel_viewcommands.h"

#include <cstring>

namespace kelview {

namespace {
t_symbol* sym(const char* s) { return gensym(s); }

long copyRule(t_symbol* name, const CommandState& s) {
    if (s.textEditorFocused) return 0;
    if (s.editingBox) return s.editCanCutOrCopy ? 1 : 0;
    // copycompressed and dup get a null box command, so a focused box disables them even while
    // other boxes are selected.
    t_symbol* boxCommand = name == sym("copy") ? sym("bcopy") : name == sym("cut") ? sym("bcut") : nullptr;
    long handled = 0;
    long r = focusedBoxEnable(s, boxCommand, &handled);
    if (handled) return r;
    return s.selectedBoxes > 0 ? 1 : 0;
}

long pasteRule(const CommandState& s) {
    if (s.textEditorFocused) return 0;
    // Patcher JSON rules text out: ClipText alone enables paste while typing, ClipText together
    // with ClipPatcherJson gives 0.
    if (s.editingBox) return (s.clipTypes & ClipText) && !(s.clipTypes & ClipPatcherJson) ? 1 : 0;
    long handled = 0;
    long r = focusedBoxEnable(s, sym("bpaste"), &handled);
    if (handled) return r;
    return (s.clipTypes & (ClipPatcherOld | ClipPatcherJson)) ? 1 : 0;
}

long clearRule(const CommandState& s) {
    if (s.tracing) return 0;
    if (s.editingBox) return 1;
    long handled = 0;
    long r = focusedBoxEnable(s, sym("bclear"), &handled);
    if (handled) return r;
    return s.selectedBoxes > 0 || s.selectedLines > 0 ? 1 : 0;
}
} // namespace

// Sets handled to 1 when the answer is final and the caller must skip its selection or clipboard
// test. A focused box settles it either way; without one, a locked view settles it as 0, and an
// unlocked view leaves it to the caller.
long focusedBoxEnable(const CommandState& s, t_symbol* boxCommand, long* handled) {
    if (s.focusedBox) {
        *handled = 1;
        if (!boxCommand) return 0;
        // The box's own menuitem_enable takes precedence; without it, having a method named after
        // the command is enough.
        if (zgetfn(s.focusedBox, sym("menuitem_enable")))
            return (long)(t_atom_long)object_method(s.focusedBox, sym("menuitem_enable"), boxCommand);
        return zgetfn(s.focusedBox, boxCommand) ? 1 : 0;
    }
    *handled = s.locked ? 1 : 0;
    return 0;
}

// Returns 0 for a known command that is disabled, -1 for a null or unlisted name.
long commandEnabled(t_symbol* name, const CommandState& s) {
    if (!name) return -1;
    if (name == sym("copy") || name == sym("copycompressed")) return copyRule(name, s);
    if (name == sym("cut")) return s.tracing ? 0 : copyRule(name, s);
    // Tested before copyRule, which would make dup depend on editCanCutOrCopy during typing.
    if (name == sym("dup")) return s.editingBox ? 1 : copyRule(name, s);
    if (name == sym("paste") || name == sym("contextualpaste")) return pasteRule(s);
    if (name == sym("clr")) return clearRule(s);
    if (name == sym("transform_object")) return s.hasCanvas && s.selectedBoxes > 0 && s.selectionOneClass ? 1 : 0;
    return -1;
}

} // namespace kelview

long patcherview_always_enable(t_object*, t_symbol*) { return 1; }
long patcherview_donothing_enabler(t_object*, t_symbol*) { return 0; }
