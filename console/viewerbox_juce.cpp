// The viewer box on screen: each view that shows the box gets its own event viewer,
// held by the box's place in that view.
#include "console/kel_eventviewer.h"
#include "console/kel_viewerbox.h"
#include "kernel/kel_obex.h"

#include <cstdlib>
#include <map>
#include <memory>

namespace kel {
namespace {

// With KEL_TEST_CONSOLE_ROWS naming a file, the stand-alone console writes its viewer's
// rows there (kind, name, text, lines; a tab between) whenever they change, for tests of
// whole runs.
class RowsDump : public juce::Timer {
public:
    RowsDump(EventViewerModel* m, const char* path) : model(m), file(juce::String::fromUTF8(path)) { startTimer(100); }
    void timerCallback() override {
        auto* k = static_cast<KelWindowEventViewerModel*>(model);
        juce::String text;
        for (size_t i = 0; i < k->rows.size(); ++i) {
            t_postrow* r = k->rows[i];
            text << int(r->kind) << "\t" << (r->refname ? r->refname->s_name : "") << "\t"
                 << juce::String::fromUTF8(r->text ? r->text : "") << "\t" << k->getLinesForRow(int(i)) << "\n";
        }
        if (text != last) {
            last = text;
            file.replaceWithText(text, false, false, "\n");
        }
    }
    EventViewerModel* model;
    juce::File file;
    juce::String last;
};

struct Shown {
    std::unique_ptr<EventViewerComponent> viewer;
    std::unique_ptr<juce::Timer> dump;
};
std::map<std::pair<t_kelviewerbox*, t_object*>, Shown>& shown() {
    static std::map<std::pair<t_kelviewerbox*, t_object*>, Shown> m;
    return m;
}

} // namespace

std::unique_ptr<juce::Timer> rows_dump(EventViewerModel* model) {
    const char* path = std::getenv("KEL_TEST_CONSOLE_ROWS");
    if (!path || !*path) return nullptr;
    return std::make_unique<RowsDump>(model, path);
}

EventViewerComponent* kelviewerbox_component(t_kelviewerbox* x) {
    for (auto& [key, s] : shown())
        if (key.first == x) return s.viewer.get();
    return nullptr;
}

} // namespace kel

using namespace kel;

void kelviewerbox_juce_newview(t_kelviewerbox* x, t_object* view) {
    Shown& s = shown()[{x, view}];
    if (!s.viewer) s.viewer = std::make_unique<EventViewerComponent>(kelviewerbox_model(x));
    kelviewerbox_setselection(x, s.viewer.get());
    static t_symbol* const setcontained = gensym("setcontainedcomponent");
    if (zgetfn(view, setcontained)) object_method(view, setcontained, x, (juce::Component*)s.viewer.get());
    if (!s.dump) s.dump = rows_dump(kelviewerbox_model(x));
}

void kelviewerbox_juce_freeview(t_kelviewerbox* x, t_object* view) {
    auto it = shown().find({x, view});
    if (it == shown().end()) return;
    if (kelviewerbox_selection(x) == it->second.viewer.get()) kelviewerbox_setselection(x, nullptr);
    shown().erase(it);
    // Another view still showing the box keeps the selection.
    if (!kelviewerbox_selection(x))
        if (EventViewerComponent* other = kelviewerbox_component(x)) kelviewerbox_setselection(x, other);
}
