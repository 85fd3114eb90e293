// The windowed run's set-up: the window classes, the patcher view whose windows they
// are, and the new-patcher command.
#include "ui/widgets/bars/kel_toolbaritems_juce.h"
#include "ui/windows/kel_favoritesave_juce.h"
#include "ui/windows/kel_windows_juce.h"

#include "patcher/kel_boxservices.h"
#include "ui/windows/kel_windows.h"
#include "ui/view/kel_patcherview.h"
#include "ui/windows/kel_toolbar_juce.h"

namespace {

// ctrl+N: a person starts a patcher.
void* kel_newpatcher(t_object*, t_symbol*, long, t_atom*) {
    jpatcher_newdefault();
    return nullptr;
}

// File > New From Clipboard: the copied boxes in a new untitled patcher window.
void* kel_newfromclipboard(t_object*, t_symbol*, long, t_atom*) {
    if (t_object* clip = (t_object*)object_new_typed(gensym("nobox"), gensym("clipboard"), 0, nullptr)) {
        object_method(clip, gensym("newfrom"));
        object_free(clip);
    }
    return nullptr;
}
void* kel_cascade(t_object*, t_symbol*, long, t_atom*) {
    jwind_arrange(JWIND_ARRANGE_CASCADE);
    return nullptr;
}
void* kel_tilehorizontally(t_object*, t_symbol*, long, t_atom*) {
    jwind_arrange(JWIND_ARRANGE_TILEHORIZONTALLY);
    return nullptr;
}
void* kel_tilevertically(t_object*, t_symbol*, long, t_atom*) {
    jwind_arrange(JWIND_ARRANGE_TILEVERTICALLY);
    return nullptr;
}
void* kel_restoreall(t_object*, t_symbol*, long, t_atom*) {
    jwind_restoreall();
    return nullptr;
}

} // namespace

// The application's window commands: answered in every run, a headless one too, where
// there is no window to arrange and a new patcher has none.
KEL_API void kel_windows_install_commands(void) {
    static bool done = false;
    if (done) return;
    // The application object's class, once the application has made it.
    t_class* c = class_findbyname(gensym("nobox"), gensym("kel"));
    if (!c) return;
    done = true;
    class_addmethod(c, (method)kel_newpatcher, "newpatcher", A_GIMME, 0);
    // "newjpatcher" is the same command under its older name.
    class_addmethod(c, (method)kel_newpatcher, "newjpatcher", A_GIMME, 0);
    class_addmethod(c, (method)kel_newfromclipboard, "newfromclipboard", A_GIMME, 0);
    class_addmethod(c, (method)kel_cascade, "cascade", A_GIMME, 0);
    class_addmethod(c, (method)kel_tilehorizontally, "tilehorizontally", A_GIMME, 0);
    class_addmethod(c, (method)kel_tilevertically, "tilevertically", A_GIMME, 0);
    class_addmethod(c, (method)kel_restoreall, "restoreall", A_GIMME, 0);
}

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
    toolbarsearchbar_initclass();
    toolbaraudiopower_initclass();
    toolbarsnapshotmenu_initclass();
    kel_windows_install_editorhost();
    favoritesave_initclass();
    kel_windows_install_commands();
}
