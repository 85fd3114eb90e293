// The windowed run's set-up: the window classes, the patcher view whose windows they
// are, and the new-patcher command.
#include "ui/windows/kel_windows_juce.h"

#include "app/kel_app.h"
#include "ui/view/kel_patcherview.h"
#include "ui/windows/kel_toolbar_juce.h"

namespace {

// ctrl+N: a person starts a patcher.
void* kel_newpatcher(t_object*, t_symbol*, long, t_atom*) {
    jpatcher_newdefault();
    return nullptr;
}

} // namespace

KEL_API void kel_windows_install(void) {
    static bool done = false;
    if (done) return;
    done = true;
    jwind_initclass();
    jwind_installsources();
    jwind_installuihooks();
    patcherview_initclass();
    kel::windows::toolbarcontrols_initclasses();
    kel::windows::caption_initclass();
    kel_windows_install_editorhost();
    if (t_object* kel = kel_globalobject()) class_addmethod(object_class(kel), (method)kel_newpatcher, "newpatcher", A_GIMME, 0);
}
