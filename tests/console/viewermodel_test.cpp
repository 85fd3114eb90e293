// The console viewer's model over real console rows: filters, lines, time stamps.
#include "console/kel_viewerbox.h"
#include "console/kel_viewermodel.h"
#include "kernel/kel_obex.h"
#include "tests/console/console_fixture.h"

#include <string>
#include <vector>

namespace {

// Four console rows are ready for each test, with index and kind running together from 0 to 3:
// "alpha 35" from a1, "beta 7" from b1, "gamma" from no object, "Delta/x" from a2. The tests rely
// on this order when they name a row by its index, so adding or moving a post here changes what
// they check.
struct ViewerModel : keltest::ConsoleTest {
    void SetUp() override {
        ConsoleTest::SetUp();
        t_class* alpha = keltest::plain_class("vm_alpha");
        t_class* beta = keltest::plain_class("vm_beta");
        p1 = static_cast<t_object*>(object_alloc(beta));
        p2 = static_cast<t_object*>(object_alloc(beta));
        a1 = static_cast<t_object*>(object_alloc(alpha));
        a2 = static_cast<t_object*>(object_alloc(alpha));
        b1 = static_cast<t_object*>(object_alloc(beta));
        // The "#P" entry ties an object to its patcher: a1 lies in p1, a2 and b1 in p2. The
        // patcher filters are checked against these ties.
        object_obex_store(a1, gensym("#P"), p1);
        object_obex_store(a2, gensym("#P"), p2);
        object_obex_store(b1, gensym("#P"), p2);
        console_poststring(a1, 0, 7, "alpha 35");
        console_poststring(b1, 1, 7, "beta 7");
        console_poststring(nullptr, 2, 7, "gamma");
        console_poststring(a2, 3, 7, "Delta/x");
        // Posts are flushed before a test builds its model, so that the first filterChanged finds
        // all four rows.
        kelwindow_flush();
    }
    void TearDown() override {
        ConsoleTest::TearDown();
        // The objects go before the patchers that their "#P" entries point to.
        for (t_object* o : {a1, a2, b1, p1, p2}) object_free(o);
    }
    // The texts come back in display order, so a comparison with this list checks the order of the
    // rows as well as which are shown.
    static std::vector<std::string> shown(kel::KelWindowEventViewerModel& m) {
        std::vector<std::string> v;
        for (t_postrow* r : m.rows) v.push_back(r->text);
        return v;
    }
    t_object *p1, *p2, *a1, *a2, *b1;
};

// An empty list or text, kind -1 and only 0 restrict nothing. Filters of different sorts must all
// pass: patcher p2 allows "beta 7" and "Delta/x", and class vm_alpha then leaves "Delta/x". The
// only patcher is the exception, as it counts as one more entry of the patcher list: only p1 with
// p2 listed shows the rows of both, and "gamma" stays hidden for having no object.
TEST_F(ViewerModel, FiltersCombineAsAndTheirEntriesAsOr) {
    struct Case {
        const char* text;
        long kind;
        int only;  // 0 none, 1 p1, 2 p2
        std::vector<int> patchers;
        std::vector<const char*> classes;
        std::vector<int> objects;  // 1 a1, 2 a2, 3 b1
        std::vector<std::string> expect;
    } cases[] = {
        {"", -1, 0, {}, {}, {}, {"alpha 35", "beta 7", "gamma", "Delta/x"}},
        {"ALPHA 3", -1, 0, {}, {}, {}, {"alpha 35"}},
        {"ALPHA", -1, 0, {}, {}, {}, {"alpha 35", "Delta/x"}},  // Delta/x by its name
        {"vm_beta", -1, 0, {}, {}, {}, {"beta 7"}},           // the name only
        {"/^[a-z]+ [0-9]+$/", -1, 0, {}, {}, {}, {"alpha 35", "beta 7"}},
        {"/", -1, 0, {}, {}, {}, {"Delta/x"}},                  // one slash: plain text
        {"//", -1, 0, {}, {}, {}, {}},                          // two slashes: plain text
        {"/x/", -1, 0, {}, {}, {}, {"Delta/x"}},
        {"/(/", -1, 0, {}, {}, {}, {}},                         // a broken pattern shows nothing
        {"", 1, 0, {}, {}, {}, {"beta 7"}},
        {"", -1, 2, {}, {}, {}, {"beta 7", "Delta/x"}},          // no object: hidden
        {"", -1, 1, {2}, {}, {}, {"alpha 35", "beta 7", "Delta/x"}},
        {"", -1, 0, {1}, {}, {}, {"alpha 35"}},
        {"", -1, 0, {}, {"vm_alpha"}, {}, {"alpha 35", "Delta/x"}},
        {"", -1, 0, {}, {"vm_alpha", "vm_beta"}, {}, {"alpha 35", "beta 7", "Delta/x"}},
        {"", -1, 0, {2}, {"vm_alpha"}, {}, {"Delta/x"}},
        {"", -1, 0, {}, {}, {3, 1}, {"alpha 35", "beta 7"}},
        {"", 3, 0, {}, {"vm_alpha"}, {1}, {}},
        {"35", 0, 1, {}, {"vm_alpha"}, {1}, {"alpha 35"}},
    };
    // Slot 0 is null so that the numbers in the cases can start at 1 and 0 can mean no patcher.
    t_object* patchers[] = {nullptr, p1, p2};
    t_object* objects[] = {nullptr, a1, a2, b1};
    for (const Case& c : cases) {
        // A new model for each case keeps one case's filters out of the next.
        kel::KelWindowEventViewerModel m(kelwindow_get(), nullptr);
        m.kindfilter = c.kind;
        m.onlypatcher = patchers[c.only];
        for (int p : c.patchers) m.patcherfilter.push_back(patchers[p]);
        for (const char* k : c.classes) m.classfilter.push_back(gensym(k));
        for (int o : c.objects) m.objectfilter.push_back(objects[o]);
        m.setTextFilter(c.text);
        // The kind, patcher, class and object filters were written straight into the model's
        // fields, so the rows are built from them here.
        m.filterChanged();
        EXPECT_EQ(shown(m), c.expect) << "text '" << c.text << "' kind " << c.kind << " only " << c.only;
    }
}

TEST_F(ViewerModel, NewRowsAreFilteredIncrementallyAndClearingListsKeepsTextAndKind) {
    kel::KelWindowEventViewerModel m(kelwindow_get(), nullptr);
    m.setTextFilter("a");
    m.kindfilter = 0;
    m.classfilter.push_back(gensym("vm_beta"));
    m.filterChanged();
    // Text "a" and kind 0 would let "alpha 35" through; the class vm_beta is what empties the
    // list.
    EXPECT_TRUE(shown(m).empty());
    m.clearFilterList();
    m.filterChanged();
    // Only the class entry was dropped. "beta 7", "gamma" and "Delta/x" also contain an "a", but
    // their kinds 1 to 3 still fail the kind filter.
    EXPECT_EQ(shown(m), std::vector<std::string>{"alpha 35"});
    console_poststring(a1, 0, 7, "and another");
    console_poststring(a1, 1, 7, "an error");
    kelwindow_flush();
    // Only the rows from m.seen up to the new count are filtered, and those that pass are added
    // after the ones already shown. "an error" has the letter "a" but is of kind 1, so one of the
    // two new rows is added.
    m.applyFilter(m.seen, kelwindow_rowcount());
    EXPECT_EQ(shown(m), (std::vector<std::string>{"alpha 35", "and another"}));
    int n = 0;
    m.getNumRows(n);
    EXPECT_EQ(m.getCachedNumRows(), 2);
}

TEST_F(ViewerModel, LinesFollowLineFeedsAndWrapping) {
    // The fixture's rows are cleared so that the indices below start at this test's own posts.
    kelwindow_clear();
    console_poststring(nullptr, 0, 7, "one\ntwo\nthree");
    console_poststring(nullptr, 0, 7, std::string(200, 'w').c_str());
    console_poststring(a1, 0, 7, "short");
    kelwindow_flush();
    kel::KelWindowEventViewerModel m(kelwindow_get(), nullptr);
    m.filterChanged();
    // The stand-in font: 12 high, glyphs 6 wide; 500 - 15 = 485 pixels for a row.
    EXPECT_EQ(m.getLinesForRow(0), 3);
    EXPECT_EQ(m.getLinesForRow(1), 3);  // 1200 pixels at 485 a line
    EXPECT_EQ(m.getLinesForRow(2), 1);
    // An index past the last row gives no lines instead of failing.
    EXPECT_EQ(m.getLinesForRow(3), 0);
    std::string name, text;
    float prefix = 0;
    m.getDataForRow(2, name, prefix, text);
    EXPECT_EQ(name, "vm_alpha");
    // The name's 8 letters and 3 more glyph widths make 11 * 6 = 66 pixels.
    EXPECT_FLOAT_EQ(prefix, (8 + 3) * 6.f);
    m.setDestinationWidth(100);
    // 100 - 15 leaves 85 pixels, and 200 letters at 14 a line fill 14 lines and part of a
    // fifteenth.
    EXPECT_EQ(m.getLinesForRow(1), 15);  // 85 pixels: 14 glyphs a line
    m.showtimes = true;
    // showtimes is a bare field, so the model has to be told that the room for text changed before
    // line counts are asked for again.
    m.widthChanged();
    EXPECT_EQ(m.getLinesForRow(0), 3);
    EXPECT_GT(m.getLinesForRow(1), 15);  // the time stamp takes room too
}

TEST_F(ViewerModel, TimeStampsReadInMinutes) {
    struct { double seconds; const char* text; } cases[] = {
        {0, "< 30 s"}, {29.9, "< 30 s"}, {30, "< 1 min"}, {59, "< 1 min"}, {90, "1 min"},
        {120, "2 mins"}, {299, "4 mins"}, {300, "5 mins"}, {301, ">5 mins"},
    };
    // The cases are in seconds and timeStampText takes milliseconds. Minutes are cut, not rounded
    // (299 s reads "4 mins"), and 300 s is the last age with an exact count.
    for (auto& c : cases) EXPECT_EQ(kel::KelWindowEventViewerModel::timeStampText(c.seconds * 1000), c.text) << c.seconds;
    kel::KelWindowEventViewerModel m(kelwindow_get(), nullptr);
    m.filterChanged();
    // The row is made 90 seconds older, which reads "1 min" until 120 seconds, so a slow run has
    // half a minute to spare.
    kelwindow_row(0)->time -= 90000;
    EXPECT_EQ(m.getTimeStampForRow(0), "1 min");
    EXPECT_EQ(m.getTimeStampForRow(99), "");
}

TEST_F(ViewerModel, ARowAtAFreedRowsAddressIsMeasuredAfresh) {
    kel::KelWindowEventViewerModel m(kelwindow_get(), nullptr);
    m.filterChanged();
    t_postrow* r = kelwindow_row(0);
    // The width is copied out as a number, because the cached entry for this row is measured again
    // below.
    float before = m.cacheFor(r)->prefixwidth;
    // The same row record now holding another name and badge, as a reused address would.
    r->refname = gensym("a much longer name");
    r->badge = 12;
    m.filterChanged();
    // The row pointer is the same as before, so a cache that went by address alone would still
    // give the old width.
    EXPECT_GT(m.cacheFor(r)->prefixwidth, before);
}

TEST_F(ViewerModel, TheViewerBoxColoursRowsByKind) {
    t_kelviewerbox* box = kelviewerbox_new(nullptr);
    ASSERT_NE(box, nullptr);
    kel::KelWindowEventViewerModel* m = kel::kelviewerbox_model(box);
    ASSERT_EQ(m->rows.size(), 4u);
    // Expected colours are read from the box's own attributes, so the test holds whatever the
    // defaults are. The call fills in av, and the atoms are freed here once their values are
    // copied.
    auto get = [&](const char* attr) {
        long ac = 0;
        t_atom* av = nullptr;
        object_attr_getvalueof(box, gensym(attr), &ac, &av);
        std::vector<double> v;
        for (long i = 0; i < ac; ++i) v.push_back(atom_getfloat(av + i));
        sysmem_freeptr(av);
        return v;
    };
    // Red, green, blue, alpha is the order in which the colour attributes list their values.
    auto rgba = [](const t_jrgba& c) { return std::vector<double>{c.red, c.green, c.blue, c.alpha}; };
    t_jrgba c{};
    m->getTextRowColor(1, c);  // the error row
    EXPECT_EQ(rgba(c), get("errortext"));
    m->getBackgroundRowColor(1, c);
    EXPECT_EQ(rgba(c), get("errorbg2"));
    m->getBackgroundRowColor(0, c);
    EXPECT_EQ(rgba(c), get("bgcolor"));
    m->getTextRowColor(2, c);
    EXPECT_EQ(rgba(c), get("warntext"));
    m->getTextRowColor(3, c);
    EXPECT_EQ(rgba(c), get("bugtext"));
    m->getObjectTextColor(0, true, c);
    EXPECT_EQ(rgba(c), get("hilitetext"));
    m->getObjectTextColor(2, true, c);  // no object: not hilited
    EXPECT_EQ(rgba(c), get("warntext"));
    // New console rows reach the box's model through the console's "add".
    console_poststring(a1, 0, 7, "late");
    kelwindow_flush();
    // The test calls neither filterChanged nor applyFilter here; the flush alone brings the row
    // into the box's model.
    EXPECT_EQ(m->rows.size(), 5u);
    object_method(box, gensym("showonlyerrors"), reinterpret_cast<void*>(1));
    // Of the five rows only "beta 7" is of kind 1. The assertion stops the test before rows[0] is
    // read from an empty list.
    ASSERT_EQ(m->rows.size(), 1u);
    EXPECT_STREQ(m->rows[0]->text, "beta 7");
    object_free(reinterpret_cast<t_object*>(box));
}

} // namespace
