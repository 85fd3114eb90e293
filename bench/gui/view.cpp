// Canvas painting of a patcher of 300 boxes and 300 cords on a canvas of 1920 by 1080,
// CPU time of the painting thread, medians:
//   paint_300_boxes_canvas_ms       a full repaint, warm: the boxes' layers and the cord
//                                   layer's picture are kept from the repaint before;
//   paint_300_boxes_canvas_cold_ms  a full repaint after a scroll of one pixel, the view
//                                   1920 by 960 (so that it scrolls) and scrolled 40 or 41
//                                   pixels down, its edge cutting the top row of cords: the
//                                   cord layer's picture is dropped and made again at its
//                                   new size, as every scroll that moves cords across an
//                                   edge does; the boxes' layers and what each cord keeps
//                                   of its own drawing, which a scroll keeps, are kept;
//   paint_one_box_moved_ms          the repaint after one box moved (only what it uncovers
//                                   and covers);
//   paint_grid_dots_canvas_ms       a full repaint of an empty editing canvas of 1920 by
//   paint_grid_lines_canvas_ms      1080 showing its grid of 15-unit cells, dots or lines,
//                                   into an opaque picture as a window's surface is;
//   find_10k_boxes_ms               the find bar's search ("+ 7" in box texts and class
//                                   names) over 10,000 boxes in ten nested subpatchers.
#include <juce_gui_basics/juce_gui_basics.h>
#include "app/kel_patcherclasses.h"
#include "app/kel_patcherclasses_juce.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "objects/kel_objects.h"
#include "patcher/jpatchline_paint.h"
#include "ui/view/view_impl.h"
#include "patcher/kel_textfield.h"
#include "ui/widgets/popups/kel_textfield_juce.h"

namespace {

using kelbench::median;
double threadSeconds() { return kelbench::thread_seconds(); }

std::string patcher_text() {
    // 20 columns by 15 rows of object boxes; each box feeds the one below it and the next column's.
    std::string boxes, lines;
    int n = 0;
    for (int row = 0; row < 15; row++)
        for (int col = 0; col < 20; col++, n++) {
            char buf[256];
            std::snprintf(buf, sizeof buf,
                          "%s{\"box\":{\"kelclass\":\"newobj\",\"text\":\"+ %d\",\"id\":\"obj-%d\",\"patching_rect\":[%d,%d,60,22]}}",
                          n ? "," : "", n, n, 10 + col * 95, 10 + row * 70);
            boxes += buf;
        }
    int cords = 0;
    for (int i = 0; i < 300 && cords < 300; i++) {
        int targets[2] = {i + 20, (i % 20) < 19 ? i + 21 : -1};
        for (int t : targets) {
            if (t < 0 || t >= 300 || cords >= 300) continue;
            char buf[160];
            std::snprintf(buf, sizeof buf, "%s{\"patchline\":{\"source\":[\"obj-%d\",0],\"destination\":[\"obj-%d\",%d]}}",
                          cords ? "," : "", i, t, t == i + 20 ? 0 : 1);
            lines += buf;
            cords++;
        }
    }
    return "{\"patcher\":{\"rect\":[0,0,1920,1080],\"boxes\":[" + boxes + "],\"lines\":[" + lines + "]}}";
}

// Ten levels of 999 "+" boxes, each level but the last holding the next in a "p" box.
std::string nested_text(int level) {
    std::string boxes;
    for (int i = 0; i < 999; i++) {
        char buf[200];
        std::snprintf(buf, sizeof buf, "%s{\"box\":{\"kelclass\":\"newobj\",\"text\":\"+ %d\",\"id\":\"obj-%d\",\"patching_rect\":[%d,%d,60,22]}}",
                      i ? "," : "", i, i, 10 + (i % 30) * 70, 10 + (i / 30) * 30);
        boxes += buf;
    }
    std::string inner = level < 9 ? nested_text(level + 1) : "{\"boxes\":[],\"lines\":[]}";
    boxes += ",{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p level\",\"id\":\"obj-sub\",\"patching_rect\":[10,1100,60,22],\"patcher\":" +
             inner + "}}";
    return "{\"boxes\":[" + boxes + "],\"lines\":[]}";
}

// A full repaint of an empty editing canvas of 1920 by 1080 with its grid of 15-unit cells
// (the tile made at the warm-up), as dots or as lines.
double paint_grid_ms(bool lines) {
    const char text[] = "{\"patcher\":{\"rect\":[0,0,1920,1080],\"gridsize\":[15,15],\"locked\":0,\"boxes\":[],\"lines\":[]}}";
    t_jpatcher* p = jpatcher_load_text(text, sizeof text - 1, "grid");
    if (!p) return -1;
    t_object* view = kelview::makeView(p);
    object_attr_setlong(view, gensym("grid"), lines ? 1 : 0);
    juce::Component* c = kelview::componentOf(view);
    c->setBounds(0, 0, 1920, 1080);
    // Into an opaque image, as a window's surface on this system is.
    juce::Image image(juce::Image::RGB, 1920, 1080, true);
    std::vector<double> ms;
    for (int i = 0; i < 16; i++) {
        juce::Graphics g(image);
        const double t0 = threadSeconds();
        c->paintEntireComponent(g, false);
        if (i > 0) ms.push_back((threadSeconds() - t0) * 1000);
    }
    object_free(view);
    object_free(p);
    return median(ms);
}

double find_10k_boxes_ms() {
    std::string text = "{\"patcher\":" + nested_text(0) + "}";
    t_jpatcher* p = jpatcher_load_text(text.data(), text.size(), "bench");
    if (!p) return -1;
    std::vector<double> runs;
    long total = 0;
    for (int i = 0; i < 15; i++) {
        long n = 0, ns = 0;
        t_atom *boxes = nullptr, *subs = nullptr;
        const double t0 = threadSeconds();
        jpatcher_find(p, "+ 7", 0x7, &n, &boxes, &ns, &subs);
        runs.push_back((threadSeconds() - t0) * 1000);
        total = ns == 9 ? n + ns : 0;   // every nested level searched
        if (boxes) sysmem_freeptr(boxes);
        if (subs) sysmem_freeptr(subs);
    }
    kelbench::keep(total);
    object_free(p);
    return total > 0 ? median(runs) : -1;
}

} // namespace

int main() {
    juce::ScopedJuceInitialiser_GUI gui;
    mess_init();
    obex_init();
    kel_patcherclasses_init();
    obj2_init();
    jpatchline_paint_init();
    kel_patcherclasses_toolkit_init();
    textfield_installdrawing();
    textfield_initclass();
    patcherview_initclass();
    std::string text = patcher_text();
    t_jpatcher* p = jpatcher_load_text(text.data(), text.size(), "bench");
    if (!p) {
        std::fprintf(stderr, "view: the patcher did not load\n");
        return 1;
    }
    t_object* view = kelview::makeView(p);
    juce::Component* c = kelview::componentOf(view);
    c->setBounds(0, 0, 1920, 1080);
    if (std::getenv("KEL_BENCH_NOCORDCACHE")) kelview::canvasOf(view)->patchlineLayer.setBufferLayerToImage(false);
    juce::Image image(juce::Image::ARGB, 1920, 1080, true);
    auto paint_area = [&](juce::Rectangle<int> area) {
        juce::Graphics g(image);
        g.reduceClipRegion(area);
        const double t0 = threadSeconds();
        c->paintEntireComponent(g, false);
        return (threadSeconds() - t0) * 1000;
    };
    // Warm-up: layers, glyph caches and the cord layer's picture are made.
    paint_area(c->getLocalBounds());
    std::vector<double> full, cold, moved;
    kelview::PatcherComponent* canvas = kelview::canvasOf(view);
    for (int i = 0; i < 15; i++) full.push_back(paint_area(c->getLocalBounds()));
    // This patcher fits 1920 by 1080: a lower view lets it scroll.
    c->setBounds(0, 0, 1920, 960);
    for (int i = 0; i < 16; i++) {
        canvas->viewport->setViewPosition(0, 40 + i % 2);
        const double ms = paint_area(c->getLocalBounds());
        if (i > 0) cold.push_back(ms);   // the first follows the resize
    }
    canvas->viewport->setViewPosition(0, 0);
    c->setBounds(0, 0, 1920, 1080);
    t_jbox* b = jpatcher_getboxfromid(p, gensym("obj-150"));
    for (int i = 0; i < 30; i++) {
        kelview::BoxComponent* bc = canvas->boxComponentFromBox(b);
        juce::Rectangle<int> before = c->getLocalArea(bc->getParentComponent(), bc->getBounds());
        t_rect r;
        jbox_get_patching_rect(b, &r);
        r.x += (i % 2) ? -5 : 5;
        jbox_set_patching_rect(b, &r);
        juce::Rectangle<int> after = c->getLocalArea(bc->getParentComponent(), bc->getBounds());
        // Its cords moved with it.
        juce::Rectangle<int> dirty = before.getUnion(after);
        for (auto& [l, lc] : canvas->patchlineComponentTable)
            if (jpatchline_get_box1(l) == b || jpatchline_get_box2(l) == b)
                dirty = dirty.getUnion(c->getLocalArea(lc->getParentComponent(), lc->getBounds()));
        moved.push_back(paint_area(dirty));
    }
    kelbench::report("paint_300_boxes_canvas_ms", median(full), "ms");
    kelbench::report("paint_300_boxes_canvas_cold_ms", median(cold), "ms");
    kelbench::report("paint_one_box_moved_ms", median(moved), "ms");
    kelbench::report("paint_grid_dots_canvas_ms", paint_grid_ms(false), "ms");
    kelbench::report("paint_grid_lines_canvas_ms", paint_grid_ms(true), "ms");
    kelbench::report("find_10k_boxes_ms", find_10k_boxes_ms(), "ms");
    object_free(view);
    object_free(p);
    return 0;
}
