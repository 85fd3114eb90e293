// The code editor: a 10 MB script set into a JavaScript editor and painted once (the first
// screen), a key typed at line 100,000 of it, a find-next over it from its start to a word
// near its end (the search and selection, then the first paint there), and a 1 MB text of one
// line painted (the long-line limit). CPU time of the editing thread, medians of three.
#include <juce_gui_extra/juce_gui_extra.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_util.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "ui/widgets/editor/kel_jededitor.h"

namespace {
struct Owner {
    t_object ob;
    t_symbol* syntax;
    t_atom_long dirty;
};
t_object* owner_new() {
    static t_class* c = [] {
        t_class* k = class_new("editorbench_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_addattr(k, attr_offset_new("syntax", gensym("symbol"), 0, nullptr, nullptr, offsetof(Owner, syntax)));
        class_addattr(k, attr_offset_new("dirty", gensym("long"), 0, nullptr, nullptr, offsetof(Owner, dirty)));
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto* x = (Owner*)object_alloc(c);
    x->syntax = gensym(".js");
    return (t_object*)x;
}
void paint(juce::Component& c) {
    juce::Image im(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(im);
    c.paintEntireComponent(g, true);
}
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main() {
    juce::ScopedJuceInitialiser_GUI toolkit;
    obex_init();
    t_object* owner = owner_new();

    juce::String big;
    {
        std::string s;
        s.reserve(10 * 1024 * 1024 + 100);
        for (int i = 0; s.size() < 10u * 1024 * 1024; ++i)
            s += "function f" + std::to_string(i) + "(a, b) { return a + b * " + std::to_string(i) + "; } // n\n";
        s += "var needle = 1;\n";
        big = juce::String::fromUTF8(s.data(), (int)s.size());
    }

    std::vector<double> open, type, find, findPaint, findWarm;
    for (int run = 0; run < 3; ++run) {
        double t0 = kelbench::thread_seconds();
        kel::widgets::JedTextEditor ed(owner);
        ed.getAnnotations().setSize(800, 600);
        ed.setText(big, false, true);
        paint(ed.getAnnotations());
        open.push_back((kelbench::thread_seconds() - t0) * 1000);

        auto& editor = ed.getEditor();
        editor.moveCaretTo(juce::CodeDocument::Position(ed.getDocument(), 100000, 4), false);
        paint(ed.getAnnotations());
        for (int k = 0; k < 20; ++k) {
            double t1 = kelbench::thread_seconds();
            editor.keyPressed(juce::KeyPress('x', {}, 'x'));
            paint(ed.getAnnotations());
            type.push_back((kelbench::thread_seconds() - t1) * 1000);
        }

        // Find next as the text editor object does it: from the caret, without regard to case.
        editor.moveCaretTo(juce::CodeDocument::Position(ed.getDocument(), 0), false);
        double t2 = kelbench::thread_seconds();
        auto& doc = ed.getDocument();
        int at = kel::widgets::findIgnoreCase(doc, "NEEDLE", editor.getCaretPos().getPosition());
        editor.selectRegion(juce::CodeDocument::Position(doc, at), juce::CodeDocument::Position(doc, at + 6));
        find.push_back((kelbench::thread_seconds() - t2) * 1000);
        // The screen at the match: the toolkit colours every line before it once.
        double t3 = kelbench::thread_seconds();
        paint(ed.getAnnotations());
        findPaint.push_back((kelbench::thread_seconds() - t3) * 1000);
        // Again from the start, with the lines already coloured: the search and the move.
        editor.moveCaretTo(juce::CodeDocument::Position(doc, 0), false);
        double t4 = kelbench::thread_seconds();
        at = kel::widgets::findIgnoreCase(doc, "NEEDLE", 0);
        editor.selectRegion(juce::CodeDocument::Position(doc, at), juce::CodeDocument::Position(doc, at + 6));
        paint(ed.getAnnotations());
        findWarm.push_back((kelbench::thread_seconds() - t4) * 1000);
    }
    kelbench::report("open_10mb_first_paint_ms", median(open), "ms");
    kelbench::report("type_at_line_100k_ms", median(type), "ms");
    kelbench::report("find_next_10mb_ms", median(find), "ms");
    kelbench::report("find_next_10mb_first_paint_ms", median(findPaint), "ms");
    kelbench::report("find_next_10mb_warm_ms", median(findWarm), "ms");

    juce::String line = juce::String::repeatedString("abc = 1; ", 1024 * 1024 / 9);
    std::vector<double> longline;
    for (int run = 0; run < 3; ++run) {
        double t0 = kelbench::thread_seconds();
        kel::widgets::JedTextEditor ed(owner);
        ed.getAnnotations().setSize(800, 600);
        ed.setText(line, false, true);
        paint(ed.getAnnotations());
        longline.push_back((kelbench::thread_seconds() - t0) * 1000);
    }
    kelbench::report("open_1mb_single_line_ms", median(longline), "ms");
    object_free(owner);
    return 0;
}
