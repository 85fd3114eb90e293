// The colour selector, offscreen, CPU time of the painting thread, median:
//   selector_drag_repaint_ms  one drag step in a 300 by 420 swatches selector that moves
//                             the hue: the colour field and the hue strip painted again.
//   colorpopup_open_ms        wall time of a click on a colour well to its colour pop-up
//                             shown (its 19 boxes made, the panel on the screen), median.
#include <juce_gui_basics/juce_gui_basics.h>
#include "app/kel_patcherclasses.h"
#include "app/kel_patcherclasses_juce.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "ui/widgets/colour/kel_colourselector.h"
#include "kernel/kel.h"
#include "kernel/kel_obex.h"
#include "objects/kel_objects.h"
#include "ui/widgets/controls/kel_svgcolor.h"
#include "patcher/jpatchline_paint.h"
#include "ui/view/view_impl.h"
#include "patcher/kel_textfield.h"
#include "ui/widgets/popups/kel_textfield_juce.h"

namespace {
double colorpopup_open_ms() {
    mess_init();
    obex_init();
    kel_patcherclasses_init();
    obj2_init();
    jpatchline_paint_init();
    kel_patcherclasses_toolkit_init();
    textfield_installdrawing();
    textfield_initclass();
    patcherview_initclass();
    svgcolor_initclass();
    std::string text = "{\"patcher\":{\"rect\":[100,100,400,300],\"locked\":1,\"boxes\":[{\"box\":{\"kelclass\":"
                       "\"colorwell\",\"id\":\"w\",\"patching_rect\":[40,40,40,20],\"color\":[0.2,0.4,0.6,1]}}],\"lines\":[]}}";
    t_jpatcher* p = jpatcher_load_text(text.data(), text.size(), "bench");
    if (!p) return -1;
    t_object* view = kelview::makeView(p);
    juce::Component* canvas = kelview::componentOf(view);
    canvas->setBounds(100, 100, 400, 300);
    canvas->addToDesktop(0);   // the patcher's window, as a click finds it
    canvas->setVisible(true);
    t_object* well = jbox_get_object(jpatcher_getboxfromid(p, gensym("w")));
    std::vector<double> ms;
    for (int i = 0; i < 30; ++i) {
        auto t0 = kelbench::clock::now();
        object_method(well, gensym("showpopup"));   // what the release of a click sends
        ms.push_back(kelbench::seconds_since(t0) * 1000);
        if (!object_attr_getobj(well, gensym("popup"))) return -1;
        object_method(well, gensym("showpopup"));   // closes it again
    }
    object_free(view);
    object_free(p);
    return kelbench::median(ms);
}
} // namespace

int main() {
    // The palette's first use reads the preferences folder: a private one.
    char tmpl[] = "/tmp/kelcolourbench-XXXXXX";
    std::string home = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    // The toolkit opens its X display for desktop windows only in a stand-alone program.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    {
        juce::ScopedJuceInitialiser_GUI gui;
        kelcolour::ColourSelectorWithSwatches s(31, 4, 7);
        juce::Image image(juce::Image::ARGB, 300, 420, true);
        std::vector<double> ms;
        for (int i = 0; i < 200; ++i) {
            double t0 = kelbench::thread_seconds();
            s.setHue((float)(i % 100) / 100.0f);   // what a drag step in the hue strip does
            juce::Graphics g(image);
            s.getColourSpace()->paintEntireComponent(g, false);
            s.getHueStrip()->paintEntireComponent(g, false);
            ms.push_back((kelbench::thread_seconds() - t0) * 1000);
        }
        kelbench::report("selector_drag_repaint_ms", kelbench::median(ms), "ms");
        kelbench::report("colorpopup_open_ms", colorpopup_open_ms(), "ms");
    }
    std::filesystem::remove_all(home);
    return 0;
}
