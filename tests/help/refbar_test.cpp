// The reference list box with hand-made category dictionaries: rows and their texts,
// filtering by contents and by prefix, the reported selection, double-clicks by class
// name space and the striped rows.
#include "tests/help/docs_support.h"

#include "help/kel_refbar.h"
#include "kernel/kel_attr.h"
#include "ui/widgets/interaction/kel_interaction.h"

#include <gtest/gtest.h>

using namespace docstest;

namespace {

// Loads a patcher holding one refbar box, hands the box a dictionary of categories and reads the
// result back through a refbar model, the way a list on screen would ask for its sections and
// rows. Filters and attributes go to the box object x while the rows come from the model m made on
// it, so a change sent to x shows in m without making m again. The fixture keeps the patcher and
// the categories, since both must outlive the calls a test makes on them.
t_dictionary* entries(std::initializer_list<std::pair<const char*, const char*>> items) {
    t_dictionary* d = dictionary_new();
    for (auto& [name, digest] : items) {
        t_dictionary* e = dictionary_new();
        if (digest) dictionary_appendsym(e, gensym("digest"), gensym(digest));
        dictionary_appenddictionary(d, gensym(name), (t_object*)e);
    }
    return d;
}

// The order of appending counts: the expected texts list the rows in it, and the tests take
// section 0 to be Math and section 1 to be Timing.
t_dictionary* categories() {
    t_dictionary* d = dictionary_new();
    dictionary_appenddictionary(d, gensym("Math"),
                                (t_object*)entries({{"plus", "adds numbers"}, {"OBJARG_NAME", "x"}, {"minus", "TEXT HERE"}}));
    dictionary_appenddictionary(d, gensym("Timing"), (t_object*)entries({{"metro", "ticks"}, {"delay", "waits"}}));
    return d;
}

class Refbar : public ::testing::Test {
protected:
    void SetUp() override { env(); }
    void TearDown() override {
        // The patcher goes first, so the box is gone before the dictionary it was given. Either
        // pointer may be null here, after a failed load or when a test has already freed it.
        if (patcher) object_free(patcher);
        if (cats) object_free(cats);
    }
    // Returns null if the text doesn't load or box "r" is not a refbar. A second call overwrites
    // patcher and cats, so a test that calls it again must free both first.
    t_refbar* make(const char* ns) {
        std::string text = std::string(R"({"patcher":{"rect":[0,0,300,400],"boxes":[{"box":{"kelclass":"refbar","id":"r",)") +
                           "\"classnamespace\":\"" + ns + R"(","patching_rect":[0,0,250,300]}}],"lines":[]}})";
        patcher = kptest::load_string(text, "refbar");
        if (!patcher) return nullptr;
        t_refbar* x = refbar_of(jbox_get_object(jpatcher_getboxfromid(patcher, gensym("r"))));
        cats = categories();
        if (x) object_method(x, gensym("dictionary_categories"), cats);
        return x;
    }
    void filter(t_refbar* x, const char* how, const char* text) {
        t_atom a;
        atom_setsym(&a, gensym(text));
        object_method_typed(x, gensym(how), 1, &a, nullptr);
    }
    // Flattens the visible sections into one line, with a description in brackets after its name,
    // as in "Math: minus; Timing: metro(ticks);". A section whose header is hidden is skipped
    // whole, so a filter that matches nothing gives an empty text.
    std::string rows(refbar& m) {
        std::string s;
        for (int i = 0; i < m.getNumSections(); i++) {
            void* sec = m.getSectionAtIndex(i);
            if (!m.isSectionHeaderVisible(sec)) continue;
            s += (s.empty() ? "" : " ") + m.getSectionHeaderName(sec).toStdString() + ":";
            for (int r = 0; r < m.getNumRowsForSection(sec); r++) {
                juce::Image icon;
                juce::String name, description;
                m.getSectionItem(sec, r, icon, nullptr, name, description);
                s += " " + name.toStdString() + (description.isEmpty() ? "" : "(" + description.toStdString() + ")");
            }
            s += ";";
        }
        return s;
    }
    t_jpatcher* patcher = nullptr;
    t_dictionary* cats = nullptr;
};

TEST_F(Refbar, CategoriesRowsAndFilters) {
    t_refbar* x = make("box");
    ASSERT_NE(x, nullptr);
    refbar m(x);
    EXPECT_EQ(rows(m), "Math: plus(adds numbers) minus; Timing: metro(ticks) delay(waits);")
        << "OBJARG_NAME is no row and TEXT HERE no digest";
    // The array of keys is allocated by the call and freed here; the symbols in it are not. They
    // can be compared by pointer because gensym gives one symbol for one text.
    long n = 0;
    t_symbol** keys = nullptr;
    object_method(x, gensym("getcategories"), &n, &keys);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(keys[0], gensym("Math"));
    sysmem_freeptr(keys);
    struct Case {
        const char* how;
        const char* pattern;
        const char* rows;
    } cases[] = {
        {"perform_filter_contains", "tick", "Timing: metro(ticks);"},   // the digest alone matches
        {"perform_filter_startswith", "tick", ""},
        {"perform_filter_contains", "m", "Math: plus(adds numbers) minus; Timing: metro(ticks);"},
        {"perform_filter_startswith", "m", "Math: minus; Timing: metro(ticks);"},
        {"perform_filter_contains", "Plus", ""},                       // case counts
        {"perform_filter_contains", "", "Math: plus(adds numbers) minus; Timing: metro(ticks) delay(waits);"},
    };
    // The cases share one box, and a filter replaces the one before it instead of narrowing it:
    // "m" finds three rows straight after a case that left none. With contains, plus is among them
    // for the m in "adds numbers"; with startswith it drops out.
    for (const Case& c : cases) {
        filter(x, c.how, c.pattern);
        EXPECT_EQ(rows(m), c.rows) << c.how << " " << c.pattern;
    }
    EXPECT_EQ(m.getRowHeight(), 24);
    EXPECT_FALSE(m.getSelectionIsCircular());
}

TEST_F(Refbar, TheSelectedRowIsReportedThroughItsAttributes) {
    t_refbar* x = make("box");
    ASSERT_NE(x, nullptr);
    refbar m(x);
    filter(x, "perform_filter_contains", "e");   // Math: minus; Timing: metro delay
    // Both metro and delay have an e in their names, so row 1 of Timing is still delay under this
    // filter.
    m.selectedRowsChangedInSection(m.getSectionAtIndex(1), 1);
    EXPECT_EQ(object_attr_getsym(x, gensym("selectedname")), gensym("delay"));
    long ac = 0;
    t_atom* av = nullptr;
    // The value is a pair, category then entry. Starting from a zero count and a null pointer
    // leaves the allocation to the call, and the atoms are freed below.
    ASSERT_EQ(object_attr_getvalueof(x, gensym("selecteditem"), &ac, &av), 0);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getsym(av), gensym("Timing"));
    EXPECT_EQ(atom_getsym(av + 1), gensym("delay"));
    sysmem_freeptr(av);
}

TEST_F(Refbar, ADoubleClickOpensHelpOnlyInTheBoxNameSpace) {
    for (const char* ns : {"box", "docstest_ops"}) {
        t_refbar* x = make(ns);
        ASSERT_NE(x, nullptr);
        refbar m(x);
        kptest::Capture cap;
        juce::Component list;
        m.sectionItemDoubleClicked(m.getSectionAtIndex(0), 0, event(&list, {4, 4}, 2));
        // The message serves as proof that help was looked for: row 0 of Math is plus, which has
        // no help file. The capture is made anew in each pass, so the first pass's message can't
        // count for the second.
        EXPECT_EQ(cap.has("no help file found for plus"), std::string(ns) == "box") << ns << ": " << cap.all();
        // Freed within the loop because make() runs again, and set to null so that TearDown
        // doesn't free the last pair twice.
        object_free(patcher);
        patcher = nullptr;
        object_free(cats);
        cats = nullptr;
    }
}

TEST_F(Refbar, RowsAlternateTheTwoStripesAndTheSelectionHasItsColour) {
    t_refbar* x = make("box");
    ASSERT_NE(x, nullptr);
    refbar m(x);
    // The names odd and even go by the row index counted from 0, so the first row takes
    // refbar_stripe2.
    juce::Colour odd = jcolor_named("inspector_background"), even = jcolor_named("refbar_stripe2"),
                 selected = jcolor_named("inspector_selectedrow");
    ASSERT_NE(odd, even) << "the theme gives two stripes";
    struct Case {
        int row;
        bool selected;
        juce::Colour want;
    } cases[] = {{0, false, even}, {1, false, odd}, {0, true, selected}};
    // Row 0 is painted both unselected and selected, so the flag alone accounts for the change of
    // colour. The pixel read lies near the left edge, halfway down the 24-pixel row.
    for (const Case& c : cases) {
        juce::Image img(juce::Image::ARGB, 200, 24, true);
        juce::Graphics g(img);
        EXPECT_TRUE(m.paintSectionRowItem(m.getSectionAtIndex(0), c.row, g, 200, 24, c.selected));
        EXPECT_TRUE(viewtest::near(img.getPixelAt(4, 12), c.want, 4)) << c.row << " " << c.selected;
    }
}

} // namespace
