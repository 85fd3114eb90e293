// What the rich-text tests share: a hypertext component that records the runs it is
// given, the kernel with the views and the layout engine, and a pinned font.
#pragma once

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "graphics/jgraphics_juce.h"
#include "tests/ui/view/view_fixture.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/richtext/kel_richtext.h"

#include <string>
#include <vector>

namespace richtexttest {

struct Run {
    std::string kind;   // "text", "link" or "clear"
    std::string text, href, title;
    bool bold = false, italic = false, underline = false;
    float size = 0;
    juce::Colour colour;
};

// Records every run and passes it on, so that the component lays out as usual.
class RecordingHypertext : public HypertextComponent {
public:
    using HypertextComponent::HypertextComponent;
    juce::String appendText(const juce::String& t, const juce::Font& f, juce::Colour c) override {
        runs.push_back(run("text", t, {}, {}, f, c));
        return HypertextComponent::appendText(t, f, c);
    }
    juce::String appendLink(const juce::String& t, const juce::String& href, const juce::String& title,
                            const juce::Font& f, juce::Colour c) override {
        runs.push_back(run("link", t, href, title, f, c));
        return HypertextComponent::appendLink(t, href, title, f, c);
    }
    void clear() override {
        Run r;
        r.kind = "clear";
        runs.push_back(r);
        HypertextComponent::clear();
    }
    std::vector<Run> runs;

private:
    static Run run(const char* kind, const juce::String& t, const juce::String& href, const juce::String& title,
                   const juce::Font& f, juce::Colour c) {
        Run r;
        r.kind = kind;
        r.text = t.toStdString();
        r.href = href.toStdString();
        r.title = title.toStdString();
        r.bold = f.isBold();
        r.italic = f.isItalic();
        r.underline = f.isUnderlined();
        r.size = f.getHeightInPoints();
        r.colour = c;
        return r;
    }
};

// The interface colours of the source tree, read once.
inline void colours() {
    static bool done = false;
    if (done) return;
    done = true;
    path_setapppath_posix(KEL_TEST_SOURCE_DIR_VALUE);
    fileformat_init();   // help patchers are known by their extension
    interface_init();
    path_setapppath_posix(nullptr);
}

// The kernel, the views, the layout engine and the interface colours.
inline void env() {
    viewtest::view_env();
    layout_initclass();
    colours();
}

inline juce::MouseEvent event(juce::Component* c, juce::Point<float> p, int clicks = 1) {
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p,
                            juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0, 0, 0, 0, 0, c, c,
                            juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), clicks, false);
}

inline juce::Font pinned(float points = 13, bool bold = false) {
    return kelgfx::makeFont("DejaVu Sans", false, bold, points);
}

} // namespace richtexttest
