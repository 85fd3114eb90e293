// Rich text: one layout pass of a 10,000-character markup text holding 200 links into a
// markup component 600 pixels wide (parse, runs, text layout), and one hit test of the
// pointer against the links of that text. With a display: a local page loaded by a web
// view box, from "read" to the page's address going out, kel-webview running.
#include "bench_util.h"
#include "app/kel_patcherclasses.h"
#include "app/kel_patcherclasses_juce.h"
#include "help/kel_docs.h"
#include "files/kel_path.h"
#include "help/kel_lesson.h"
#include "help/kel_web.h"
#include "objects/kel_objects.h"
#include "patcher/jpatchline_paint.h"
#include "patcher/kel_boxservices.h"
#include "ui/view/kel_patcherview.h"
#include "patcher/kel_textfield.h"
#include "ui/widgets/popups/kel_textfield_juce.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The median time from "read" to the page's address reaching the box, over pages loaded in
// turn; -1 when no page loaded.
// The patcher interface, its views and the documentation classes, once.
void views_init() {
    // Both the lesson and the web figure call this, in either order; the flag makes the second
    // call return at once, so no class is registered twice.
    static bool done = false;
    if (done) return;
    done = true;
    mess_init();
    obex_init();
    kel_patcherclasses_init();
    obj2_init();
    internals_initclass();
    jpatchline_paint_init();
    kel_patcherclasses_toolkit_init();
    textfield_installdrawing();
    textfield_initclass();
    patcherview_initclass();
    patcherview_initjuce();
    docs_initclasses();
}

// The median time to paint one page (six rows of 100 pixels, 320 wide) of a lesson list of
// 200 lessons with covers; -1 when the lessons could not be made.
double lessonlist_page_ms() {
    views_init();
    char folder[] = "/tmp/kel-bench-lessons-XXXXXX";
    if (!mkdtemp(folder)) return -1;
    juce::Image cover(juce::Image::RGB, 260, 200, true);
    cover.clear(cover.getBounds(), juce::Colours::teal);
    {
        // The inner scope closes the stream, which writes out its buffer, before any lesson that
        // names the cover is read.
        juce::FileOutputStream out(juce::File(std::string(folder) + "/cover.png"));
        juce::PNGImageFormat().writeImageToStream(cover, out);
    }
    for (int i = 0; i < 200; i++)
        std::ofstream(std::string(folder) + "/l" + std::to_string(i) + ".kellesson")
            << "{\"metadata\":{\"title\":\"Lesson " << i << "\",\"id\":\"l" << i << "\",\"sequence\":" << i
            << ",\"estimated_time\":10,\"description\":\"What this lesson teaches, in a sentence or two\"},"
               "\"files\":{\"coverimage\":\"cover.png\"}}";
    short id = 0;
    char file[MAX_PATH_CHARS];
    if (path_frompathname(folder, &id, file) != 0) return -1;
    // The call is made for its effect on the lesson data, so the object it returns is freed at
    // once. The browser made next must then list the 200 lessons written above.
    object_free(lessonbrowser_findlessons_in({id}));
    t_object* browser = lessonbrowser_new(nullptr);
    if (browser) object_method(browser, gensym("makepatcherview"), nullptr);
    t_object* list = browser ? lessonbrowser_listbox(browser) : nullptr;
    long rows = 0;
    if (list) object_method(list, gensym("getitemcount"), &rows);
    // rows starts at 0, so a browser or list that could not be made ends here too, as does a list
    // with any count other than 200.
    if (rows != 200) return -1;
    std::vector<double> ms;
    for (int r = 0; r < 40; r++) {
        auto t0 = kelbench::clock::now();
        // One sample is the wall time of six rows together, not of one row. Row 2 alone gets its
        // own number as the last argument, the others get -1, and keep() stops the painted results
        // from being optimised away.
        for (int row = 0; row < 6; row++) kelbench::keep(lessonlist_paintrow(list, row, 320, 100, row == 2 ? 2 : -1));
        ms.push_back(kelbench::seconds_since(t0) * 1000);
    }
    // The browser goes before the shared lesson data is cleaned up. The error code makes the
    // folder's removal report a failure instead of throwing, so the figure is still returned.
    object_free(browser);
    lessonbrowser_cleanup();
    std::error_code e;
    std::filesystem::remove_all(folder, e);
    return kelbench::median(ms);
}

double local_page_ms() {
    views_init();
    char folder[] = "/tmp/kel-bench-web-XXXXXX";
    if (!mkdtemp(folder)) return -1;
    std::vector<std::string> pages;
    // Two pages are needed because arrival is detected by the newest history entry. Reading the
    // same page twice would find its address already in front, and the wait would end at once with
    // a time near zero.
    for (const char* n : {"a", "b"}) {
        pages.push_back(std::string("file://") + folder + "/" + n + ".html");
        std::ofstream(std::string(folder) + "/" + n + ".html") << "<html><head><title>" << n
                                                               << "</title></head><body><p>page</p></body></html>";
    }
    const char* text = R"({"patcher":{"rect":[0,0,400,300],"locked":1,"boxes":[
        {"box":{"kelclass":"jweb","id":"obj-1","patching_rect":[0,0,400,300]}}],"lines":[]}})";
    t_jpatcher* p = jpatcher_load_text(text, (long)std::strlen(text), "webbench");
    if (!p) return -1;
    auto* web = (t_jweb*)jbox_get_object(jpatcher_get_firstobject(p));
    t_object* view = kelview::makeView(p);
    juce::Component* canvas = kelview::componentOf(view);
    juce::DocumentWindow window("webbench", juce::Colours::white, 0);
    window.setContentNonOwned(canvas, false);
    window.setBounds(0, 0, 400, 300);
    window.setVisible(true);
    // The newest entry is at the front of the history. A missing or empty list gives "", which
    // equals neither page address, so the wait simply goes on.
    auto front = [&]() -> const char* {
        return web->history.list && !web->history.list->empty() ? web->history.list->front()->url->s_name : "";
    };
    // The page's address can only arrive while messages are dispatched, so the wait runs the
    // message loop in slices of 1 ms, which also limits how finely a load is timed. The last
    // comparison tells an arrival from a timeout.
    auto until = [&](const std::string& page, double seconds) {
        auto t0 = kelbench::clock::now();
        while (front() != page && kelbench::seconds_since(t0) < seconds)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        return front() == page;
    };
    std::vector<double> ms;
    // Even turns load page a and odd turns page b, so 21 loads give at most 20 figures.
    for (int i = 0; i < 21; i++) {
        const std::string& page = pages[(size_t)i % 2];
        t_atom a;
        atom_setsym(&a, gensym(page.c_str()));
        auto t0 = kelbench::clock::now();
        object_method_typed(web, gensym("read"), 1, &a, nullptr);
        // A page that takes over 10 seconds ends the run, but the times already taken still give a
        // median; -1 is returned only when there are none.
        if (!until(page, 10)) break;
        if (i > 0) ms.push_back(kelbench::seconds_since(t0) * 1000);   // the first starts the engine
    }
    // The window shows the canvas without owning it, so it lets go of it while the view still
    // exists; the view is then freed before its patcher.
    window.clearContentComponent();
    object_free(view);
    object_free(p);
    for (const char* n : {"a", "b"}) unlink((std::string(folder) + "/" + n + ".html").c_str());
    rmdir(folder);
    return ms.empty() ? -1 : kelbench::median(ms);
}

} // namespace

int main() {
    // Without an application object the first X error would end the program.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI toolkit;
    obex_init();
    layout_initclass();

    std::string text;
    int links = 0;
    const char* words[] = {"the", "signal", "passes", "through", "each", "<b>stage</b>", "of", "the", "chain"};
    // Every twelfth step adds a link in place of a word, and markup counts towards the 10,000
    // characters. That yields about 94 links, so the loop after this one appends the remaining 106
    // or so in a run at the end, 24 characters each.
    for (int i = 0; text.size() < 10000; i++) {
        if (i % 12 == 11 && links < 200) {
            text += "<a href=\"object target" + std::to_string(links) + "\">target" + std::to_string(links) + "</a> ";
            links++;
        } else {
            text += std::string(words[i % 9]) + " ";
        }
    }
    while (links < 200) text += "<a href=\"more\">more</a> ", links++;

    MarkupComponent c(nullptr, false);
    c.setSize(600, 400);
    t_jrgba ink{0, 0, 0, 1}, blue{0, 0, 1, 1};
    std::vector<double> ms;
    // The same text is rendered into the same component 30 times, each pass timed whole. The first
    // pass is counted too; the median, the 16th of the sorted times, keeps a slow start out of the
    // figure.
    for (int i = 0; i < 30; i++) {
        auto t0 = kelbench::clock::now();
        layout_render(&c, text.c_str(), nullptr, gensym("DejaVu Sans"), 12, &ink, &blue, 0, 1, 0);
        ms.push_back(kelbench::seconds_since(t0) * 1000);
    }
    std::sort(ms.begin(), ms.end());
    kelbench::report("markup_layout_10k_ms", ms[ms.size() / 2], "ms");

    // Points over the whole laid-out text, most of them on plain words.
    HypertextComponent* h = c.getLayout();
    // The height is at least 1 because it becomes the divisor of the remainder below, where 0
    // would be a division by zero.
    float height = std::max(1.0f, h->getTextLayout().getHeight());
    std::vector<juce::Point<float>> points;
    // The steps 37 and 53 scatter the points in a fixed pattern, the same in every run: i = 17
    // gives x = 629 % 600 = 29.
    for (int i = 0; i < 1000; i++) points.push_back({(float)((i * 37) % 600), (float)((i * 53) % (int)height)});
    long hits = 0;
    auto t0 = kelbench::clock::now();
    const int rounds = 20;
    for (int r = 0; r < rounds; r++)
        for (const auto& p : points) hits += h->linkAt(p) != nullptr;
    // One test is too short to time alone, so 20 rounds of 1000 points are timed together and the
    // total is divided by 20,000.
    double us = kelbench::seconds_since(t0) * 1e6 / (rounds * (double)points.size());
    kelbench::keep(hits);
    kelbench::report("hypertext_hittest_us", us, "us");
    double lessons = lessonlist_page_ms();
    if (lessons >= 0) kelbench::report("lessonlist_paint_ms", lessons, "ms");
    else std::fprintf(stderr, "lessonlist_paint_ms: the lessons could not be made\n");
    if (std::getenv("DISPLAY")) {
        double page = local_page_ms();
        if (page >= 0) kelbench::report("webview_local_page_ms", page, "ms");
        else std::fprintf(stderr, "webview_local_page_ms: no page loaded (is kel-webview built?)\n");
    } else std::fprintf(stderr, "webview_local_page_ms: needs a display\n");
    // The exit code depends on the hit test alone: with no hit, its figure would cover misses
    // only. A lesson or web figure that could not be taken just prints a message.
    return hits > 0 ? 0 : 1;
}
