// The classes of rich text and reference, registered with the patcher interface.
#include "help/kel_docs.h"

#include "help/kel_clue.h"

#include "kernel/kel_class_lazy.h"
#include "kernel/kel_hooks.h"
#include "kernel/kel_loader.h"
#include "kernel/kel_refpage.h"
#include "help/kel_lesson.h"
#include "help/kel_refpages.h"
#include "help/kel_tours.h"
#include "help/kel_web.h"
#include "ui/widgets/interface/kel_ui_hooks.h"

// The help's classes are made the first time anything needs one (a headless run rarely
// does); the application's messages that open them are there from the start.
KEL_API void docs_initclasses(void) {
    // Each record ties class names in one name space to the function that makes them. A function
    // that makes classes in both "box" and "nobox" is recorded once for each, so it can be reached
    // by either route and has to cope with a second call.
    class_lazy_record("nobox", {"layout"}, layout_initclass);
    class_lazy_record("box", {"markup"}, markup_initclass);
    class_lazy_record("box", {"panel"}, panel_initclass);
    class_lazy_record("box", {"refbar"}, refbar_initclass);
    class_lazy_record("nobox", {"refbarwindow"}, refbarwindow_initclass);
    class_lazy_record("nobox", {"helpover"}, helpover_initclass);
    // The bubble and its painted body come from one function. Whichever name is asked for first
    // registers both, and helpover_initclass returns at once if it is called again.
    class_lazy_record("box", {"helpoverui"}, helpover_initclass);
    class_lazy_record("box", {"jweb"}, jweb_initclass);
    class_lazy_record("nobox", {"jweb_history"}, jweb_initclass);
    class_lazy_record("nobox", {"lesson", "headmaster"}, lesson_initclass);
    class_lazy_record("nobox", {"lessondesc", "lessonwindow"}, lessonwindow_initclass);
    class_lazy_record("box", {"lessondescui", "scrubber"}, lessonwindow_initclass);
    class_lazy_record("box", {"lessonlevelbar", "lessontopicmenu", "lessonlist"}, lessonbrowser_initclass);
    class_lazy_record("nobox", {"lessonbrowser", "lessonbrowserglobal"}, lessonbrowser_initclass);
    class_lazy_record("box", {"tourguide", "tourmask", "tourbutton", "tourpatcher", "tourlistener"}, tourguide_initclass);
    class_lazy_record("nobox", {"tourholder"}, tourguide_initclass);
    jweb_installappmethods();
    lesson_installappmethods();
    tourguide_installappmethods();
    kel_hooks()->refpage_shutdown = docs_refpage_shutdown;
    kel_refpage_setreader(refpage_classinfo);
    // What the windows ask of the help: the clue window's texts and the lessons.
    jclue_installhooks();
    // A reference, so that the assignments below change the shared hook table and not a copy.
    auto& ui = ui_hooks()->help;
    ui.lessons_openfirst = lessonbrowser_openfirst;
    ui.lessons_drawerview = lessonbrowser_new;
}

// Adds methods to the application's class once, with the caller's flag as memory. The flag is set
// only after the class has been found, so a call made too early does nothing and can be repeated
// later.
void docs_addappmethods(bool* done, std::initializer_list<t_docs_appmethod> methods) {
    if (*done) return;
    t_class* app = class_findbyname(gensym("nobox"), gensym("kel"));
    if (!app) return;
    for (const t_docs_appmethod& m : methods) class_addmethod(app, m.fn, m.name, m.type, 0);
    *done = true;
}

namespace {
t_object* (*s_classinfo)(t_symbol*, t_symbol*) = nullptr;
}

KEL_API void docs_setclassinfohook(t_object* (*fn)(t_symbol* name_space, t_symbol* name)) { s_classinfo = fn; }

KEL_API t_dictionary* docs_classinfo(t_symbol* name_space, t_symbol* name) {
    if (!name || !name->s_name[0]) return nullptr;
    // An installed hook replaces the standard lookup entirely: when it returns null, the standard
    // one is not tried.
    t_object* o = s_classinfo ? s_classinfo(name_space, name) : object_refpage_get_class_info_fromclassname_ex(name_space, name);
    // Callers treat the result as a dictionary, so an object of another class is turned into null
    // here.
    return o && object_classname(o) == gensym("dictionary") ? (t_dictionary*)o : nullptr;
}

// Builds a patcher from a line of attributes such as "@defrect 0 0 1000 1000". Null, or text that
// does not parse, leaves the dictionary empty, and a patcher is still asked for.
KEL_API t_object* docs_makepatcher(const char* attributes) {
    long ac = 0;
    t_atom* av = nullptr;
    t_dictionary* d = dictionary_new();
    if (!d) return nullptr;
    if (atom_setparse(&ac, &av, attributes ? attributes : "") == KEL_ERR_NONE) attr_args_dictionary(d, (short)ac, av);
    if (av) sysmem_freeptr(av);
    t_atom a;
    atom_setobj(&a, d);
    auto* p = (t_object*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a);
    // The dictionary belongs to this function and is released whether or not the patcher could be
    // made. The patcher belongs to the caller.
    object_free(d);
    return p;
}
