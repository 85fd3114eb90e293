// The chooser box, CPU time of the calling thread, medians:
//   chooser_populate_10k_ms  filling a chooser from a folder of 10,000 files;
//   chooser_scroll_frame_ms  its list of 10,000 rows scrolled one page down inside a patcher
//                            view, with the paint that follows (the rows paint themselves);
//   querylist_filter_13k_ms  a "querylist" box of 13,000 entries in a patcher view, one
//                            "perform_filter_contains" or "perform_filter_startswith" message
//                            as a front end sends it, through the list's refresh.
#include <juce_gui_basics/juce_gui_basics.h>
#include "app/kel_patcherclasses.h"
#include "app/kel_patcherclasses_juce.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "browser/kel_chooser.h"
#include "browser/kel_querylist.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_boxservices.h"
#include "ui/view/view_impl.h"
#include "ui/widgets/dataview/kel_dataviewcomponent.h"

namespace fs = std::filesystem;

namespace {

// A thousand entries in each of the thirteen categories.
long thousand_each(t_symbol* category, std::vector<std::pair<t_symbol*, t_symbol*>>& out) {
    char name[96];
    for (int i = 0; i < 1000; ++i) {
        std::snprintf(name, sizeof name, "%s.entry%03d", category->s_name, i);
        out.push_back({gensym(name), gensym(name)});
    }
    return 0;
}

// One filter message each, in turn, over the box in its view; 0 when the list never narrowed.
int querylist_figure() {
    kel::querylist::reset_for_tests();
    kel::querylist::set_source_for_tests(thousand_each);
    const char* text = R"({"patcher":{"rect":[0,0,400,600],"boxes":[
{"box":{"kelclass":"querylist","id":"obj-1","patching_rect":[0,0,300,600]}}],"lines":[]}})";
    t_jpatcher* p = jpatcher_load_text(text, std::strlen(text), "bench");
    t_jbox* b = p ? jpatcher_get_firstobject(p) : nullptr;
    auto* x = b ? (t_querylist*)jbox_get_object(b) : nullptr;
    t_object* pv = x ? kelview::makeView(p) : nullptr;
    if (!pv || !x->component) return 1;
    kelview::componentOf(pv)->setBounds(0, 0, 400, 600);
    struct Step {
        const char* selector;
        const char* text;
        long objects;   // the passing count of "objects" after it
    };
    const Step steps[] = {{"perform_filter_contains", "entry5", 100},  {"perform_filter_startswith", "objects.entry9", 100},
                          {"perform_filter_contains", "", 1000},       {"perform_filter_startswith", "midi", 0},
                          {"perform_filter_contains", "entry0", 100},  {"perform_filter_startswith", "", 1000}};
    std::vector<double> times;
    for (int run = 0; run < 20; ++run)
        for (const Step& s : steps) {
            t_atom a;
            atom_setsym(&a, gensym(s.text));
            const double t0 = kelbench::thread_seconds();
            object_method_typed(x, gensym(s.selector), 1, &a, nullptr);
            times.push_back((kelbench::thread_seconds() - t0) * 1000.0);
            if (kel::querylist::category_count(gensym("objects")) != s.objects) {
                std::fprintf(stderr, "browser: %s \"%s\" left %ld objects, not %ld\n", s.selector, s.text,
                             kel::querylist::category_count(gensym("objects")), s.objects);
                return 1;
            }
        }
    kelbench::report("querylist_filter_13k_ms", kelbench::median(times), "ms");
    object_free(pv);
    object_free(p);
    kel::querylist::reset_for_tests();
    kel::querylist::set_source_for_tests(nullptr);
    return 0;
}

} // namespace

int main() {
    juce::ScopedJuceInitialiser_GUI gui;
    char tmpl[] = "/tmp/kelbench-chooser-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) return 1;
    const std::string dir = made;
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    mess_init();
    obex_init();
    kel_patcherclasses_init();
    path_init();
    fileformat_init();
    kel::dataview::installDataViewComponent();
    kel_patcherclasses_toolkit_init();
    patcherview_initclass();
    chooser_initclass();
    fs::create_directories(dir + "/files");
    for (int i = 0; i < 10000; ++i) std::ofstream(dir + "/files/file" + std::to_string(i) + ".wav") << "x";
    const char* text = R"({"patcher":{"rect":[0,0,400,400],"boxes":[
{"box":{"kelclass":"chooser","id":"obj-1","patching_rect":[0,0,300,800]}}],"lines":[]}})";
    t_jpatcher* p = jpatcher_load_text(text, std::strlen(text), "bench");
    t_jbox* b = p ? jpatcher_get_firstobject(p) : nullptr;
    auto* x = b ? (t_chooser*)jbox_get_object(b) : nullptr;
    if (!x) return 1;
    object_attr_setsym(x, gensym("prefix"), gensym((dir + "/files").c_str()));
    std::vector<double> times;
    for (int run = 0; run < 7; ++run) {
        const double t0 = kelbench::thread_seconds();
        const long n = chooser_populate(x);
        times.push_back((kelbench::thread_seconds() - t0) * 1000.0);
        if (n != 10000) {
            std::fprintf(stderr, "browser: %ld items, not 10000\n", n);
            return 1;
        }
    }
    kelbench::report("chooser_populate_10k_ms", kelbench::median(times), "ms");

    // A patcher view shows the box: the table lends the rows its drawing context there.
    t_object* pv = kelview::makeView(p);
    juce::Component* c = pv ? kelview::componentOf(pv) : nullptr;
    if (!c || kel::dataview::views(x->dv).empty()) return 1;
    c->setBounds(0, 0, 300, 800);
    auto* view = dynamic_cast<DataViewComponent*>(kel::dataview::views(x->dv).at(0));
    if (!view) return 1;
    view->setBounds(0, 0, 300, 800);
    view->handleNotification(x->dv, gensym("update"), nullptr);
    HierarchicalTableListBox* list = view->getListBox();
    juce::Image image(juce::Image::ARGB, 300, 800, true);
    times.clear();
    x->rowheight = 0;   // set again by the rows' own painting
    juce::ScrollBar& bar = list->getVerticalScrollBar();
    for (int i = 0; i < 60; ++i) {
        const double t0 = kelbench::thread_seconds();
        bar.setCurrentRangeStart(bar.getCurrentRangeStart() + bar.getCurrentRangeSize());
        {
            juce::Graphics g(image);
            view->paintEntireComponent(g, false);
        }
        times.push_back((kelbench::thread_seconds() - t0) * 1000.0);
    }
    if (bar.getCurrentRangeStart() <= 0) {
        std::fprintf(stderr, "browser: the list did not scroll\n");
        return 1;
    }
    // The rows painted themselves: the chooser's row height is what it was last painted at.
    if (x->rowheight <= 0) {
        std::fprintf(stderr, "browser: the rows did not paint themselves\n");
        return 1;
    }
    kelbench::report("chooser_scroll_frame_ms", kelbench::median(times), "ms");
    object_free(pv);
    object_free(p);
    fs::remove_all(dir);
    return querylist_figure();
}
