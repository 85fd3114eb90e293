// Reference and rich-text boxes: the "markup" box, the reference list box ("refbar"), the
// reference window ("refbarwindow"), the help bubble ("helpover") and the "panel" box that
// frames tool windows' panes; the rich text they show is the interface's
// (ui/widgets/richtext/kel_richtext.h).
#pragma once

#include "graphics/jgraphics.h"
#include "data/dictionary.h"
#include "data/hashtab.h"
#include "kernel/kel.h"
#include "ui/widgets/richtext/kel_richtext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

// ---- the classes ----

KEL_API void markup_initclass(void);
KEL_API void panel_initclass(void);
KEL_API void refbar_initclass(void);
KEL_API void refbarwindow_initclass(void);
KEL_API void helpover_initclass(void);
// Every class of this folder.
KEL_API void docs_initclasses(void);
// Step of the kernel's shut-down: the reference windows drop their pages and history.
KEL_API void docs_refpage_shutdown(void);

// A message the help gives the application object ("kel"): "openweb", "openlesson", ...
struct t_docs_appmethod {
    const char* name;
    method fn;
    short type;
};
// Adds them to the application's class once *done is false, setting it; nothing while that
// class is not made yet (a later call adds them).
void docs_addappmethods(bool* done, std::initializer_list<t_docs_appmethod> methods);

// The markup box's own parts code reaches.
KEL_API void markup_layout(t_object* x);
KEL_API MarkupComponent* markup_component(t_object* x);
KEL_API const char* markup_text(t_object* x);

// The file-name form of an operator name ("+" gives "plus").
KEL_API t_symbol* map_objectname_to_filename(t_symbol* name);
KEL_API t_symbol* vorm_class_info_get_domain(t_dictionary* info);
// The help bubble's size rule: (lines + 1) × line height + 32.
KEL_API double helpover_bubbleheight(long lines, double lineheight);

// The reference information of a name in a class name space: the kernel's (it keeps
// none), or what a hook answers (tests give hand-made documents).
KEL_API t_dictionary* docs_classinfo(t_symbol* name_space, t_symbol* name);
KEL_API void docs_setclassinfohook(t_object* (*fn)(t_symbol* name_space, t_symbol* name));

// The reference window's parts and history, for the drawer and tests.
KEL_API void refbarwindow_parts(t_object* w, t_object** patcher, t_object** list, t_object** details, t_object** panel,
                                t_object** header);
KEL_API long refbarwindow_history(t_object* w, long forward, long index, t_symbol** name, t_symbol** page);
KEL_API t_symbol* refbarwindow_objectname(t_object* w);

// The help bubble's patcher and its body, for tests.
KEL_API t_object* helpover_patcher(t_object* helpover);
KEL_API t_object* helpover_body(t_object* helpover);

// The toolkit components a box keeps, one for each patcher view that shows it; the last
// one made is the box's current component.
template <class C> struct t_viewcomponents {
    std::vector<std::pair<t_object*, std::unique_ptr<C>>> list;
    C* put(t_object* view, std::unique_ptr<C> c) {
        remove(view);
        list.emplace_back(view, std::move(c));
        return list.back().second.get();
    }
    // The view's box goes: so does its component. Answers the current component then.
    C* remove(t_object* view) {
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->first == view) {
                list.erase(it);
                break;
            }
        return list.empty() ? nullptr : list.back().second.get();
    }
};

// A patcher made in code from attribute text ("@defrect … @noedit 1 …"), or null.
KEL_API t_object* docs_makepatcher(const char* attributes);
