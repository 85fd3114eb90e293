// Fuzz target: any bytes laid out as markup into a markup component, with a defined link
// element and a plain one: parsed or refused, with no crash, leak, write past the engine's
// 2,047-byte buffers or undefined behaviour; every run handed on stays within the bounds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "help/kel_docs.h"
#include "kernel/kel.h"

namespace {
void quiet(t_object*, long, long, const char*) {}

// Aborts on a run longer than a buffer holds, so the fuzzer reports it.
class Bounded : public HypertextComponent {
public:
    juce::String appendText(const juce::String& t, const juce::Font& f, juce::Colour c) override {
        check(t);
        return HypertextComponent::appendText(t, f, c);
    }
    juce::String appendLink(const juce::String& t, const juce::String& href, const juce::String& title,
                            const juce::Font& f, juce::Colour c) override {
        check(t);
        check(href);
        check(title);
        return HypertextComponent::appendLink(t, href, title, f, c);
    }

private:
    static void check(const juce::String& s) {
        if (s.getNumBytesAsUTF8() > 2047) std::abort();
    }
};

t_hashtab* g_elements = nullptr;

bool setup() {
    // Kept to the end, held where the leak checker sees it: its teardown at exit would run
    // after the statics it uses are gone.
    static juce::ScopedJuceInitialiser_GUI* const toolkit = new juce::ScopedJuceInitialiser_GUI();
    (void)toolkit;
    obex_init();
    kel_set_post_sink(quiet);
    layout_initclass();
    g_elements = hashtab_new(0);
    t_jrgba red{1, 0, 0, 1};
    hashtab_storeflags(g_elements, gensym("o"), (t_object*)element_new(gensym("o"), gensym("object %s"), 1, 0, 0, 1, nullptr),
                       OBJ_FLAG_MEMORY);
    hashtab_storeflags(g_elements, gensym("m"), (t_object*)element_new(gensym("m"), gensym("%s"), 0, 1, 1, 0, &red),
                       OBJ_FLAG_MEMORY);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = setup();
    (void)ready;
    std::string text(reinterpret_cast<const char*>(data), size);
    MarkupComponent c(nullptr, size % 2 == 0, new Bounded());
    c.setSize(300, 200);
    t_jrgba ink{0, 0, 0, 1}, blue{0, 0, 1, 1};
    layout_render(&c, text.c_str(), g_elements, gensym("DejaVu Sans"), (long)(size % 30), &ink, &blue, size % 3 == 0, 1,
                  (long)(size % 4));
    char* escaped = markup_escapedtext_util(text.c_str(), nullptr);
    if (escaped) sysmem_freeptr(escaped);
    return 0;
}
