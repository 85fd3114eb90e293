// Table view painting, offscreen, CPU time of the painting thread, medians:
//   paint_scrolled_100k_ms  a full paint of a 1280 by 800 view of 100,000 rows of five
//                           columns, scrolled to row 50,000;
//   scroll_frame_10k_ms     one wheel step of a 10,000-row view: the scroll, the list's
//                           layout of its rows and the paint that follows;
//   scroll_frame_cells_10k_ms  the same where every visible cell holds a component (a text
//                           cell, a check box and a slider a row).
#include <juce_gui_basics/juce_gui_basics.h>
#include "app/kel_patcherclasses.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_util.h"
#include "kernel/kel.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "ui/widgets/dataview/kel_dataviewcomponent.h"

namespace {

using kelbench::median;
double threadSeconds() { return kelbench::thread_seconds(); }

struct Client {
    t_object ob;
};

void* client_getcelltext(Client*, t_symbol* col, void* row, char* buf, long n) {
    std::snprintf(buf, (size_t)n, "%ld %s", (long)(intptr_t)row, col->s_name);
    return nullptr;
}

// The cell kinds by column: text, check box, slider.
void* client_comp(Client*, t_symbol* col, void*, long* kind, long* flags, void**) {
    *kind = col == gensym("text") ? 2 : col == gensym("check") ? 1 : col == gensym("slider") ? 3 : 0;
    *flags = 0;
    return nullptr;
}
void* client_getcellvalue(Client*, t_symbol*, void* row, long* ac, t_atom* av) {
    if (*ac < 1) return nullptr;
    atom_setlong(av, (long)(intptr_t)row % 2);
    *ac = 1;
    return nullptr;
}

t_class* client_class() {
    static t_class* c = [] {
        t_class* k = class_new("bench_dataview_client", nullptr, nullptr, (long)sizeof(Client), nullptr, 0);
        class_addmethod(k, (method)(void (*)(void))client_getcelltext, "getcelltext", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))client_comp, "comp", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))client_getcellvalue, "getcellvalue", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

struct Table {
    t_jdataview* dv;
    DataViewComponent* view;
};

Table make_table(Client* client, long rows, bool cells = false) {
    t_jdataview* dv = jdataview_new();
    jdataview_setclient(dv, (t_object*)client);
    if (cells) {
        for (const char* n : {"text", "check", "slider"}) {
            t_jcolumn* c = jdataview_addcolumn(dv, gensym(n), nullptr);
            jcolumn_setwidth(c, 300);
            jcolumn_setrowcomponentmsg(c, gensym("comp"));
        }
    } else {
        for (const char* n : {"name", "kind", "size", "date", "path"})
            jcolumn_setwidth(jdataview_addcolumn(dv, gensym(n), nullptr), 200);
    }
    for (long i = 1; i <= rows; ++i) jdataview_addrow(dv, (void*)(intptr_t)i);
    jdataview_patchervis(dv, nullptr, nullptr);
    auto* view = dynamic_cast<DataViewComponent*>(kel::dataview::views(dv).at(0));
    view->setBounds(0, 0, 1280, 800);
    view->handleNotification(dv, gensym("update"), nullptr);
    return {dv, view};
}

double paint_ms(juce::Component* c, juce::Image& image) {
    const double t0 = threadSeconds();
    {
        juce::Graphics g(image);
        c->paintEntireComponent(g, false);
    }
    return (threadSeconds() - t0) * 1000.0;
}

// One wheel notch and the paint after it, 60 times; the median reported. False when the
// wheel did not scroll.
bool scroll_frames(Table& t, juce::Image& image, const char* name) {
    HierarchicalTableListBox* list = t.view->getListBox();
    paint_ms(t.view, image);
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = -0.15f;  // one notch down
    wheel.isSmooth = false;
    const juce::Point<float> at(400.0f, 400.0f);
    const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0, 0, 0, 0, 0, list, list,
                             juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 0, false);
    std::vector<double> times;
    const double startedAt = list->getVerticalScrollBar().getCurrentRangeStart();
    for (int i = 0; i < 60; ++i) {
        const double t0 = threadSeconds();
        list->mouseWheelMove(e, wheel);
        {
            juce::Graphics g(image);
            t.view->paintEntireComponent(g, false);
        }
        times.push_back((threadSeconds() - t0) * 1000.0);
    }
    if (list->getVerticalScrollBar().getCurrentRangeStart() <= startedAt) {
        std::fprintf(stderr, "dataview_paint: the wheel did not scroll (%d)\n", (int)list->getVerticalScrollBar().isVisible());
        return false;
    }
    // The cells table must really hold its components where it was scrolled to.
    if (t_jcolumn* check = jdataview_getnamedcolumn(t.dv, gensym("check"))) {
        const int row = list->getRowContainingPosition(10, list->getHeaderComponent()->getHeight() + 30);
        juce::Component* c = list->getSectionCellComponent(jdataview_getnthsection(t.dv, 0), (int)jcolumn_getid(check), row);
        if (!c) {
            std::fprintf(stderr, "dataview_paint: no check box in row %d\n", row);
            return false;
        }
    }
    kelbench::report(name, median(times), "ms");
    return true;
}

} // namespace

int main() {
    juce::ScopedJuceInitialiser_GUI gui;
    mess_init();
    obex_init();
    kel_patcherclasses_init();
    kel::dataview::installDataViewComponent();
    auto* client = (Client*)object_alloc(client_class());
    juce::Image image(juce::Image::ARGB, 1280, 800, true);

    Table big = make_table(client, 100000);
    HierarchicalTableListBox* lb = big.view->getListBox();
    lb->scrollToEnsureRowIsOnscreen(50000 + lb->getNumRowsOnScreen() / 2);
    paint_ms(big.view, image);  // warm: row components made, glyphs cached
    std::vector<double> times;
    for (int i = 0; i < 30; ++i) times.push_back(paint_ms(big.view, image));
    kelbench::report("paint_scrolled_100k_ms", median(times), "ms");
    object_free(big.dv);

    for (bool cells : {false, true}) {
        Table small = make_table(client, 10000, cells);
        if (!scroll_frames(small, image, cells ? "scroll_frame_cells_10k_ms" : "scroll_frame_10k_ms")) return 1;
        object_free(small.dv);
    }
    object_free(client);
    return 0;
}
