// Rich text: one layout pass of a 10,000-character markup text holding 200 links into a
// markup component 600 pixels wide (parse, runs, text layout), and one hit test of the
// pointer against the links of that text.
#include "bench_util.h"
#include "help/kel_docs.h"

#include <algorithm>
#include <string>
#include <vector>

int main() {
    juce::ScopedJuceInitialiser_GUI toolkit;
    obex_init();
    layout_initclass();

    std::string text;
    int links = 0;
    const char* words[] = {"the", "signal", "passes", "through", "each", "<b>stage</b>", "of", "the", "chain"};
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
    for (int i = 0; i < 30; i++) {
        auto t0 = kelbench::clock::now();
        layout_render(&c, text.c_str(), nullptr, gensym("DejaVu Sans"), 12, &ink, &blue, 0, 1, 0);
        ms.push_back(kelbench::seconds_since(t0) * 1000);
    }
    std::sort(ms.begin(), ms.end());
    kelbench::report("markup_layout_10k_ms", ms[ms.size() / 2], "ms");

    // Points over the whole laid-out text, most of them on plain words.
    HypertextComponent* h = c.getLayout();
    float height = std::max(1.0f, h->getTextLayout().getHeight());
    std::vector<juce::Point<float>> points;
    for (int i = 0; i < 1000; i++) points.push_back({(float)((i * 37) % 600), (float)((i * 53) % (int)height)});
    long hits = 0;
    auto t0 = kelbench::clock::now();
    const int rounds = 20;
    for (int r = 0; r < rounds; r++)
        for (const auto& p : points) hits += h->linkAt(p) != nullptr;
    double us = kelbench::seconds_since(t0) * 1e6 / (rounds * (double)points.size());
    kelbench::keep(hits);
    kelbench::report("hypertext_hittest_us", us, "us");
    return hits > 0 ? 0 : 1;
}
