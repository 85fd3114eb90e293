// The project view box over a project of 2,000 patcher items sorted by name, medians:
//   projectview_regenerate_2k_ms  the rows made again ("refresh"), sorted;
//   projectview_paint_ms          a full paint of a 1280 by 800 view scrolled to row 1,000.
#include <juce_gui_basics/juce_gui_basics.h>
#include "app/kel_patcherclasses.h"

#include <cstdio>
#include <vector>

#include "bench_util.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "projects/kel_project.h"
#include "ui/widgets/projectview/kel_projectviewbox.h"

int main() {
    juce::ScopedJuceInitialiser_GUI gui;
    mess_init();
    obex_init();
    kel_patcherclasses_init();
    path_init();
    fileformat_init();
    project_init();
    projectview_initclass();

    t_project* x = project_new(gensym("Bench"), PROJECT_NOFOLDER, 1);
    if (!x) return 1;
    // Names out of order, so that sorting has work to do.
    for (long i = 0; i < 2000; ++i) {
        char name[64];
        // 7919 shares no factor with 2000, so the 2000 names are all different: i = 1 gives
        // item1919, i = 2 gives item1838. The zero padding makes order by name the same as order
        // by number.
        std::snprintf(name, sizeof name, "item%04ld.kelpat", (i * 7919) % 2000);
        // On a result of 0 the project keeps the item; on any other it still belongs to this loop,
        // which frees it.
        if (t_projectitem* s = project_create_dataspec(x, name, "patcher", 1, 0, 0, 0))
            if (project_add_dataspec(x, s) != 0) project_free_dataspec(x, s);
    }
    object_attr_setlong(x, gensym("sortmode"), 1);
    t_jpatcher* p = (t_jpatcher*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr);
    t_object* box = p ? newobject_sprintf(p, "@kelclass projectview @patching_rect 0. 0. 1280. 800.") : nullptr;
    if (!box) return 1;
    t_atom a;
    atom_setobj(&a, x);
    // The box gets its project before it is told of a view and before its component is asked for
    // below.
    object_attr_setvalueof(box, gensym("model"), 1, &a);
    object_method(box, gensym("newpatcherview"), nullptr);
    juce::Component* c = projectview_component(box);
    if (!c) return 1;
    c->setBounds(0, 0, 1280, 800);

    std::vector<double> regen;
    for (int i = 0; i < 20; ++i) {
        auto t0 = kelbench::clock::now();
        object_method(box, gensym("refresh"));
        regen.push_back(kelbench::seconds_since(t0) * 1000);
    }
    kelbench::report("projectview_regenerate_2k_ms", kelbench::median(regen), "ms");

    // Runs the message loop for 100 ms, so that updates posted by the refreshes are carried out
    // before the rows are counted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    juce::TreeView* tree = nullptr;
    // Looks at direct children only. The cast's result is assigned inside the test, so `tree` is
    // null after the loop if no child is a tree view.
    for (auto* ch : c->getChildren())
        if ((tree = dynamic_cast<juce::TreeView*>(ch))) break;
    // Row numbers start at 0, so row 1000 needs at least 1001 rows; with fewer, getItemOnRow would
    // return null below.
    if (!tree || tree->getNumRowsInTree() < 1001) return 1;
    // With false the position is relative to the tree's whole content and not to the visible part,
    // which is what setViewPosition takes.
    tree->getViewport()->setViewPosition(0, tree->getItemOnRow(1000)->getItemPosition(false).getY());
    // The message loop runs again so that work the scroll has posted is done before painting is
    // timed.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    juce::Image image(juce::Image::ARGB, 1280, 800, true);
    std::vector<double> paint;
    for (int i = 0; i < 30; ++i) {
        // A new context for each paint starts with a full clip and default state, and is made
        // before the clock is read.
        juce::Graphics g(image);
        double t0 = kelbench::thread_seconds();
        c->paintEntireComponent(g, false);
        paint.push_back((kelbench::thread_seconds() - t0) * 1000);
    }
    kelbench::report("projectview_paint_ms", kelbench::median(paint), "ms");
    // The patcher and its box go first, because the box has the project as its model.
    object_free(p);
    object_free(x);
    return 0;
}
