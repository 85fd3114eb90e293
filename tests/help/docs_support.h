// What the help's tests share: the rich-text tests' recording hypertext component and
// pinned font, the kernel with the help's classes, and a listener for frees.
#pragma once

#include "help/kel_docs.h"
#include "tests/ui/widgets/richtext/richtext_support.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "graphics/jgraphics_juce.h"
#include "ui/widgets/interface/kel_interface.h"
#include "tests/ui/view/view_fixture.h"

#include <string>
#include <vector>

namespace docstest {

using richtexttest::RecordingHypertext;
using richtexttest::Run;
using richtexttest::event;
using richtexttest::pinned;

// The kernel, the views, the rich-text classes and the interface colours of the source tree.
inline void env() {
    viewtest::view_env();
    docs_initclasses();
    richtexttest::colours();
}

// Hears the "free" an object sends its attached clients: a freed object's memory may be
// taken by another object, so asking whether the pointer is valid cannot tell.
struct FreeListener {
    t_object ob;
    int frees;
};
inline void freelistener_notify(FreeListener* x, t_symbol*, t_symbol* msg, void*, void*) {
    if (msg == gensym("free")) x->frees++;
}
inline FreeListener* free_listener(t_object* watched) {
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("docstest_freelistener", nullptr, nullptr, sizeof(FreeListener), nullptr, 0, 0);
        class_addmethod(c, (method)freelistener_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    auto* l = (FreeListener*)object_alloc(c);
    l->frees = 0;
    object_attach_byptr_register(l, watched, gensym("nobox"));
    return l;
}

} // namespace docstest
