// The thumbnail grid: its columns by width and item size, the empty height, the loader over
// a controller double (an unsplittable path skipped, a freed controller stops it), a cached
// item replaced while a grid shows it stays valid, crop and fit of a landscape image, and
// selection by modifier keys.
#include "browser/kel_photogrid2_juce.h"
#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "graphics/jgraphics_juce.h"
#include "tests/app/xdisplay.h"
#include "tests/browser/browser_fixture.h"
#include "tests/patcher/patcher_env.h"
#include "files/kel_path.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/interface/kel_interface.h"
#include <fstream>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using kel::browser::PhotoGrid2Component;

namespace {

using V = std::vector<std::string>;

// made is a C++ object inside memory from object_alloc, which runs no constructors, so the fixture
// constructs and destroys it by hand. results and heard point at fixture members.
struct t_gctl {
    t_object ob;
    std::vector<std::pair<std::string, std::string>>* results;   // file name, folder
    std::vector<std::string>* heard;
    // Every entry handed out is kept here and freed in TearDown, so the grid gets borrowed
    // dictionaries that stay valid for the whole test.
    std::vector<t_dictionary*> made;
};
// Reads the fixture's vector at each call, so a test may fill results after SetUp and before
// refresh.
void gctl_count(t_gctl* c, long* n) { *n = (long)c->results->size(); }
// The file name is at the top level and the folder one level down, under "metadata". The index is
// used unchecked, so callers must stay below results_count.
void* gctl_nth(t_gctl* c, void* i) {
    const auto& r = (*c->results)[(size_t)(intptr_t)i];
    t_dictionary* d = dictionary_new();
    dictionary_appendsym(d, gensym("filename"), gensym(r.first.c_str()));
    t_dictionary* meta = dictionary_new();
    dictionary_appendsym(meta, gensym("path"), gensym(r.second.c_str()));
    dictionary_appenddictionary(d, gensym("metadata"), (t_object*)meta);
    c->made.push_back(d);
    return d;
}
// Notes the row as a number; -1 stands for no selection.
void gctl_selected(t_gctl* c, void* i) { c->heard->push_back("itemselected " + std::to_string((intptr_t)i)); }
t_class* gctl_class() {
    static t_class* k = [] {
        t_class* c = class_new("photogrid2test_controller", nullptr, nullptr, sizeof(t_gctl), nullptr, 0);
        class_addmethod(c, (method)gctl_count, "results_count", A_CANT, 0);
        class_addmethod(c, (method)gctl_nth, "getnthresult", A_CANT, 0);
        class_addmethod(c, (method)gctl_selected, "results_itemselected", A_CANT, 0);
        class_register(gensym("nobox"), c);
        return c;
    }();
    return k;
}

// Each test gets its own temporary folder, one controller double and a patcher with two grids that
// both name that controller. Tests set results, refresh a grid, then drive the loader by hand.
class ThumbnailGrid : public keltest::BrowserTest {
protected:
    std::vector<std::pair<std::string, std::string>> results;
    std::vector<std::string> heard;
    t_gctl* ctl = nullptr;
    t_jpatcher* patcher = nullptr;
    std::string dir;

    void SetUp() override {
        BrowserTest::SetUp();
        kptest::init();
        photogrid2_initclass();
        // mkdtemp writes the real name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/photogrid2test-XXXXXX";
        dir = mkdtemp(tmpl);
        ctl = (t_gctl*)object_alloc(gctl_class());
        ctl->results = &results;
        ctl->heard = &heard;
        // Placement new is needed before the first push_back, because object_alloc returns memory
        // in which no vector has been constructed.
        new (&ctl->made) std::vector<t_dictionary*>();
        // Binds the controller to its name before the patcher loads, since the boxes refer to it
        // by controllername.
        gensym("photogrid2test_ctl")->s_thing = (t_object*)ctl;
        patcher = kptest::load_string(R"({"patcher":{"rect":[0,0,400,400],"boxes":[
{"box":{"kelclass":"photogrid","id":"obj-1","patching_rect":[0,0,200,200],"controllername":"photogrid2test_ctl"}},
{"box":{"kelclass":"photogrid","id":"obj-2","patching_rect":[0,0,200,200],"controllername":"photogrid2test_ctl"}}],"lines":[]}})");
        ASSERT_NE(patcher, nullptr);
    }
    // The patcher goes first because its grids refer to the controller. The entries are freed
    // next, then the vector is destroyed, and the memory holding it is released last.
    void TearDown() override {
        if (patcher) object_free(patcher);
        gensym("photogrid2test_ctl")->s_thing = nullptr;
        if (ctl) {
            for (t_dictionary* d : ctl->made) object_free(d);
            ctl->made.~vector();
            object_free(ctl);
        }
        std::filesystem::remove_all(dir);
    }
    // Ids are compared as pointers, which works because gensym returns the same symbol for equal
    // strings.
    t_photogrid* grid(const char* id) {
        for (t_jbox* b = jpatcher_get_firstobject(patcher); b; b = jbox_get_nextobject(b))
            if (jbox_get_id(b) == gensym(id)) return (t_photogrid*)jbox_get_object(b);
        return nullptr;
    }
    // The component belongs to the grid and may be null, which the callers check. At the default
    // width of 200 there are two columns of 100 pixels.
    PhotoGrid2Component* show(t_photogrid* x, int width = 200) {
        object_method(x, gensym("newpatcherview"), nullptr);
        if (x->component) x->component->setSize(width, 200);
        return x->component;
    }
    // The loader run to its end, as the queue would.
    void load_all(t_photogrid* x) {
        // The test is <=, so the loader is also called when loadindex equals resultcount, one step
        // past the last result. A call that does not move the index ends the loop, as does the
        // limit of 100 calls.
        for (int k = 0; k < 100 && x->loadindex <= x->resultcount; ++k) {
            long before = x->loadindex;
            photogrid2_load(x);
            if (x->loadindex == before) break;
        }
    }
    // Writes a real 20 by 10 PNG. FileOutputStream adds to the end of an existing file, so a name
    // should be written once per folder; the file is closed when out leaves scope.
    void touch(const std::string& name) {
        juce::Image img(juce::Image::RGB, 20, 10, true);
        juce::FileOutputStream out{juce::File(dir + "/" + name)};
        juce::PNGImageFormat().writeImageToStream(img, out);
    }
};

// 400 / 80 gives 5 columns, and an item size of 0 counts as 80, so 480 gives 6. 400 / 300 would
// leave one column but two is the least. At a width of 100 even items of 20 give two.
TEST_F(ThumbnailGrid, ColumnsFollowTheWidthAndTheItemSize) {
    struct Case {
        int width;
        long itemsize;
        int columns;
    } const cases[] = {{100, 80, 2}, {100, 20, 2}, {101, 80, 2}, {400, 80, 5}, {400, 0, 5}, {400, 100, 4}, {480, 0, 6}, {400, 300, 2}};
    for (const Case& c : cases) EXPECT_EQ(PhotoGrid2Component::columnsFor(c.width, c.itemsize), c.columns) << c.width << " " << c.itemsize;
    t_photogrid* x = grid("obj-1");
    ASSERT_NE(show(x), nullptr);
    EXPECT_EQ(x->component->content().getHeight(), 100) << "no results: 100 pixels";
}

TEST_F(ThumbnailGrid, TheLoaderSkipsAnUnsplittablePathAndEndsWithRefreshed) {
    touch("a.png");
    touch("c.png");
    // The middle result has neither name nor folder. It counts in resultcount but makes no item,
    // hence 3 results and 2 items.
    results = {{"a.png", dir}, {"", ""}, {"c.png", dir}};
    t_photogrid* x = grid("obj-1");
    ASSERT_NE(show(x), nullptr);
    object_method(x, gensym("refresh"));
    EXPECT_EQ(x->resultcount, 3);
    // Refreshing drops the selection and tells the controller so exactly once, before anything is
    // loaded.
    EXPECT_EQ(heard, (V{"itemselected -1"}));
    load_all(x);
    auto& c = x->component->content();
    ASSERT_EQ(c.count(), 2);
    EXPECT_EQ(c.itemAt(0)->name, "a.png");
    EXPECT_EQ(c.itemAt(1)->name, "c.png");
    // c.png is result 2 but item 1: items are numbered by their place in the grid, without gaps
    // for skipped results.
    EXPECT_EQ(c.itemAt(1)->item, 1);
    // Width 200 in two columns makes cells of 100, so the second item starts at x 100 in the first
    // row.
    EXPECT_EQ(c.itemAt(1)->getBounds(), juce::Rectangle<int>(100, 0, 100, 100));
    // Refreshing again makes as many items, not more.
    object_method(x, gensym("refresh"));
    load_all(x);
    EXPECT_EQ(c.count(), 2);
}

TEST_F(ThumbnailGrid, AFreedControllerStopsTheLoader) {
    touch("a.png");
    // Three results, one of them loaded before the controller goes, leave two that a loader still
    // running would add.
    results = {{"a.png", dir}, {"a.png", dir}, {"a.png", dir}};
    t_photogrid* x = grid("obj-1");
    ASSERT_NE(show(x), nullptr);
    object_method(x, gensym("refresh"));
    photogrid2_load(x);
    // Sends the notice without freeing the controller, which TearDown still needs in order to free
    // the entries.
    object_notify(ctl, gensym("free"), nullptr);
    EXPECT_EQ(x->controller, nullptr);
    load_all(x);
    EXPECT_EQ(x->component->content().count(), 1) << "nothing loaded after the controller went";
}

// Both grids load the same file name, which is the cache key, so the second load puts a new item
// in the first one's place. The first grid must therefore hold its item itself and not rely on the
// cache.
TEST_F(ThumbnailGrid, AnItemReplacedInTheCacheStaysValidInTheGridShowingIt) {
    touch("shared.png");
    results = {{"shared.png", dir}};
    t_photogrid* a = grid("obj-1");
    t_photogrid* b = grid("obj-2");
    ASSERT_NE(show(a), nullptr);
    ASSERT_NE(show(b), nullptr);
    object_method(a, gensym("refresh"));
    load_all(a);
    ASSERT_EQ(a->component->content().count(), 1);
    // A bare pointer, which keeps nothing alive: the checks below hold only if grid a still shares
    // ownership of the item.
    kel::browser::Photo2Component* first = a->component->content().itemAt(0);
    object_method(b, gensym("refresh"));
    load_all(b);
    ASSERT_EQ(b->component->content().count(), 1);
    EXPECT_NE(b->component->content().itemAt(0), first) << "the second grid got an item of its own";
    EXPECT_EQ(kel::browser::photo2_cache_find(gensym("shared.png")).get(), b->component->content().itemAt(0));
    // The first grid's item, replaced in the cache, is still whole.
    EXPECT_EQ(first->name, "shared.png");
    EXPECT_EQ(first->getParentComponent(), &a->component->content());
    // Painting reads far more of the item than its name and parent do, so an item destroyed by the
    // replacement would show up here.
    first->createComponentSnapshot(first->getLocalBounds(), true, 1.0f);
}

// Shut-down empties the cache; a grid still showing an item keeps it whole, and a later
// grid fills a new cache.
TEST_F(ThumbnailGrid, ShutDownEmptiesTheCacheAndShownItemsStayWhole) {
    touch("kept.png");
    results = {{"kept.png", dir}};
    t_photogrid* a = grid("obj-1");
    ASSERT_NE(show(a), nullptr);
    object_method(a, gensym("refresh"));
    load_all(a);
    ASSERT_EQ(a->component->content().count(), 1);
    // At least 1 rather than exactly 1, because the cache is shared by the whole process and may
    // hold items from other tests. After the shut-down it is empty, so the last check can ask for
    // exactly 1.
    ASSERT_GE(kel::browser::photo2_cache_size(), 1);
    photogrid2_shutdown();
    EXPECT_EQ(kel::browser::photo2_cache_size(), 0);
    EXPECT_EQ(kel::browser::photo2_cache_find(gensym("kept.png")), nullptr);
    kel::browser::Photo2Component* shown = a->component->content().itemAt(0);
    EXPECT_EQ(shown->name, "kept.png");
    // Drawn after the cache let go of it, so the grid's own share is all that keeps the item
    // alive.
    shown->createComponentSnapshot(shown->getLocalBounds(), true, 1.0f);
    photogrid2_shutdown();   // twice is harmless
    // The other grid is used so that the item still shown in the first plays no part in refilling
    // the cache.
    t_photogrid* b = grid("obj-2");
    ASSERT_NE(show(b), nullptr);
    object_method(b, gensym("refresh"));
    load_all(b);
    EXPECT_EQ(kel::browser::photo2_cache_size(), 1);
}

// A drawing is drawn with its black in the results' light row colour; an item with no
// picture shows the no-picture drawing in the middle of its cell, the same way.
TEST_F(ThumbnailGrid, DrawingsAndMissingPicturesDrawInTheRowColour) {
    juce::ScopedJuceInitialiser_GUI gui;
    t_photogrid* x = grid("obj-1");
    ASSERT_NE(x, nullptr);
    x->kind = gensym("imagefile");
    // The black square covers the whole 80 by 80 drawing, so every pixel of the cell should take
    // the row colour. The stream is a temporary and closes at the end of the statement, so the
    // file is complete before it is read.
    std::ofstream(dir + "/shape.svg") << R"(<svg xmlns="http://www.w3.org/2000/svg" width="80" height="80">)"
                                      << R"(<rect x="0" y="0" width="80" height="80" fill="#000000"/></svg>)";
    // The ending says PNG but the content is not one, so the file is found and fails at decoding,
    // unlike gone.svg below, which does not exist.
    std::ofstream(dir + "/broken.png") << "not a picture";
    const short folder = path_new_fromposix(dir.c_str());
    ASSERT_NE(folder, 0);
    // The icon folder of the source tree goes on the search path so that the no-picture drawing
    // can be found. It is taken off again at the end.
    const short icons = path_new_fromposix((std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/resources/interfaces/icons").c_str());
    ASSERT_NE(icons, 0);
    if (!path_getcache()) path_buildcache();
    path_addpath(icons, 0, 0);
    // The shipped interface definition gives the colour.
    static bool shipped = [] {
        // Runs once per process because of the static. The application path is set for
        // interface_init alone and cleared straight after, so later code does not see it.
        path_setapppath_posix(KEL_TEST_SOURCE_DIR_VALUE);
        interface_init();
        path_setapppath_posix(nullptr);
        return true;
    }();
    (void)shipped;
    // Looked up after interface_init, since the colour's name comes from the definition loaded
    // there.
    const juce::Colour row = jcolor_named("patcherbrowser_results_lightrowbg");
    // Each channel may differ by up to 11 to allow for rounding in drawing. The alpha test comes
    // first in importance: an unpainted, transparent pixel never counts as the row colour.
    auto is_row = [&](juce::Colour c) {
        return c.getAlpha() > 200 && std::abs(c.getRed() - row.getRed()) < 12 && std::abs(c.getGreen() - row.getGreen()) < 12 &&
               std::abs(c.getBlue() - row.getBlue()) < 12;
    };
    // The right and lower bounds are exclusive, so 16 to 64 covers 48 pixels each way.
    auto count = [&](const juce::Image& img, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int yy = y0; yy < y1; ++yy)
            for (int xx = x0; xx < x1; ++xx) n += is_row(img.getPixelAt(xx, yy)) ? 1 : 0;
        return n;
    };
    kel::browser::Photo2Component svg(x, "shape.svg", folder);
    svg.setSize(80, 80);
    juce::Image drawn = svg.createComponentSnapshot(svg.getLocalBounds(), true, 1.0f);
    // is_row asks for an alpha above 200, so a more transparent row colour would make the checks
    // below fail for the wrong reason. This names the cause.
    ASSERT_GT(row.getAlpha(), 200) << row.toDisplayString(true);
    // The centre and a point near the corner together show that the drawing fills the cell and is
    // not a small icon in the middle.
    EXPECT_TRUE(is_row(drawn.getPixelAt(40, 40))) << drawn.getPixelAt(40, 40).toDisplayString(true);
    EXPECT_TRUE(is_row(drawn.getPixelAt(2, 2)));
    EXPECT_FALSE(svg.noImage);

    kel::browser::Photo2Component none(x, "broken.png", folder);
    none.setSize(80, 80);
    juce::Image missing = none.createComponentSnapshot(none.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE(none.noImage);
    // The middle square has 48 * 48 = 2304 pixels; 40 of them are enough for a drawing made of
    // thin lines. The strips 15 pixels deep above and to the left must stay free, which shows it
    // is centred.
    EXPECT_GT(count(missing, 16, 16, 64, 64), 40) << "the no-picture drawing in the middle";
    EXPECT_EQ(count(missing, 0, 0, 80, 15), 0) << "nothing above it";
    EXPECT_EQ(count(missing, 0, 0, 15, 80), 0) << "nothing left of it";

    kel::browser::Photo2Component bad(x, "gone.svg", folder);
    bad.setSize(80, 80);
    bad.createComponentSnapshot(bad.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE(bad.noImage) << "a drawing that does not load has no picture";
    // The drawing cache and the search path outlast this test, so both are put back for the ones
    // that follow.
    jsvg_uncache_drawable("no.svg");
    path_removepath(icons);
}

// A 200 by 100 picture goes into an 80 by 80 cell. Cropping takes a square of side 100, starting
// at (200 - 100) / 2 = 50 when centred and at 0 otherwise. Fitting scales by 80 / 200 = 0.4, which
// gives 80 by 40 at the top of the cell.
TEST_F(ThumbnailGrid, ALandscapeImageIsCroppedToItsCentreOrFittedToTheWidth) {
    struct Case {
        bool fit, centred;
        juce::Rectangle<float> from, to;
    } const cases[] = {
        {false, true, {50, 0, 100, 100}, {0, 0, 80, 80}},
        {false, false, {0, 0, 100, 100}, {0, 0, 80, 80}},
        {true, true, {0, 0, 200, 100}, {0, 0, 80, 40}},
    };
    for (const Case& c : cases) {
        const kel::browser::Placement p = kel::browser::photo2_place(200, 100, 80, 80, c.fit, c.centred);
        EXPECT_EQ(p.from, c.from) << c.fit << c.centred;
        EXPECT_EQ(p.to, c.to) << c.fit << c.centred;
    }
    // A small source is drawn at its own size; larger in one direction it shrinks to that one.
    EXPECT_EQ(kel::browser::photo2_place(40, 20, 80, 80, true, true).to, juce::Rectangle<float>(0, 0, 40, 20));
    // The height decides here: 80 / 160 = 0.5, so the width of 40 becomes 20 although it would
    // have fitted.
    EXPECT_EQ(kel::browser::photo2_place(40, 160, 80, 80, true, true).to, juce::Rectangle<float>(0, 0, 20, 80));
}

TEST_F(ThumbnailGrid, SelectionFollowsTheModifierKeys) {
    touch("a.png");
    results = {{"a.png", dir}, {"a.png", dir}, {"a.png", dir}, {"a.png", dir}, {"a.png", dir}};
    t_photogrid* x = grid("obj-1");
    ASSERT_NE(show(x), nullptr);
    auto& c = x->component->content();
    // Items are added directly, without the loader, so the five results play no part in their
    // making. Their indices run from 0 to 4.
    for (int i = 0; i < 5; ++i) c.addItem(std::make_shared<kel::browser::Photo2Component>(x, "p.png", 0));
    const juce::ModifierKeys none, shift(juce::ModifierKeys::shiftModifier), cmd(juce::ModifierKeys::commandModifier);
    // Each step starts from the selection the last one left. Shift extends from 1 to 3, command
    // takes 2 out again, and a popup or plain click on 3, already selected, keeps {1, 3}. A plain
    // click on 0 replaces it, and 9, past the last item, empties it.
    struct Step {
        int item;
        juce::ModifierKeys mods;
        bool popup;
        std::set<int> want;
    } const steps[] = {
        {1, none, false, {1}}, {3, shift, false, {1, 2, 3}}, {2, cmd, false, {1, 3}}, {3, none, true, {1, 3}},
        {3, none, false, {1, 3}}, {0, none, false, {0}}, {9, none, false, {}},
    };
    for (const Step& s : steps) {
        c.selectByModifiers(s.item, s.mods, s.popup);
        EXPECT_EQ(c.selection(), s.want) << s.item;
    }
    // The setting changes on a grid in use: shift no longer extends from item 1, so the click on 3
    // replaces it.
    c.multiSelect = false;
    c.selectByModifiers(1, none, false);
    c.selectByModifiers(3, shift, false);
    EXPECT_EQ(c.selection(), (std::set<int>{3})) << "without multiple selection a click selects one";
    // "selected" clips to the items and sends nothing.
    heard.clear();
    // With five items, 4, 2 and 99 leave 2 and 4. The expected set is ordered, so the order of the
    // atoms does not matter.
    t_atom av[3];
    atom_setlong(av, 4);
    atom_setlong(av + 1, 2);
    atom_setlong(av + 2, 99);
    object_attr_setvalueof(x, gensym("selected"), 3, av);
    EXPECT_EQ(c.selection(), (std::set<int>{2, 4}));
    EXPECT_TRUE(heard.empty());
}

// The image supplier double: a plain white picture for every item; it notes previews.
struct t_supplier {
    // heard points at a list in the test, which has to outlive the supplier.
    t_object ob;
    std::vector<std::string>* heard;
};
// Plain white makes the later checks simple: any loss of brightness must come from what the grid
// draws on top.
void supplier_supply(t_supplier*, void*, void*, void*, t_jsurface** out) {
    juce::Image img(juce::Image::ARGB, 60, 60, true);
    img.clear(img.getBounds(), juce::Colours::white);
    *out = jgraphics_image_surface_create_from_juce_image(&img);
}
// Notes the item and the flag and nothing else; a click on the first item's button gives
// "playpreview 0 1".
void supplier_play(t_supplier* x, void*, void* item, void*, void*, void* flag) {
    x->heard->push_back("playpreview " + std::to_string((intptr_t)item) + " " + std::to_string((intptr_t)flag));
}
// Has nothing to report, but is registered below so that the message finds a method.
void supplier_dims(t_supplier*, void*, void*) {}
t_supplier* supplier_new(std::vector<std::string>* heard) {
    static t_class* c = [] {
        t_class* k = class_new("photogrid2test_supplier", nullptr, nullptr, sizeof(t_supplier), nullptr, 0);
        class_addmethod(k, (method)supplier_supply, "supplyimage", A_CANT, 0);
        class_addmethod(k, (method)supplier_play, "playpreview", A_CANT, 0);
        class_addmethod(k, (method)supplier_dims, "imagedimensions", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto* s = (t_supplier*)object_alloc(c);
    s->heard = heard;
    return s;
}

// On a virtual display: the pointer over an item fades a dark veil in, over the play button
// that button shows brighter, a click on it asks the supplier to play, and leaving fades out.
TEST_F(ThumbnailGrid, HoverFadesInAndThePlayButtonPlaysThePreview) {
    KEL_NEEDS_DISPLAY("ThumbnailGrid.HoverFadesInAndThePlayButtonPlaysThePreview");
    // JUCE takes a process for a standalone application when createInstance is set, so it gets a
    // function, though one that creates no application. It is set before the initialiser below
    // starts the GUI.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI gui;
    t_photogrid* x = grid("obj-1");
    std::vector<std::string> played;
    t_supplier* sup = supplier_new(&played);
    // Supplier and play button are set before the component is made and the items added, so the
    // items have both from the start.
    x->imagesupplier = (t_object*)sup;
    x->playpreview = 1;
    ASSERT_NE(show(x), nullptr);
    auto& c = x->component->content();
    c.addItem(std::make_shared<kel::browser::Photo2Component>(x, "one.png", 0));
    c.addItem(std::make_shared<kel::browser::Photo2Component>(x, "two.png", 0));
    juce::DocumentWindow w{"KelThumbnailTest", juce::Colours::black, 0};
    w.setUsingNativeTitleBar(true);
    // The window only borrows the component, which belongs to the grid; it is handed back before
    // the test ends.
    w.setContentNonOwned(x->component, false);
    w.setBounds(100, 100, 200, 200);
    w.setVisible(true);
    ASSERT_TRUE(xdisplay::pump_until([&] { return x->component->isShowing(); }));
    xdisplay::pump(300);
    kel::browser::Photo2Component* item = c.itemAt(0);
    // Pointer positions and pixels of the root window screenshot are both in screen coordinates,
    // so one conversion from the item serves both.
    auto screen = [&](int px, int py) { return item->localPointToGlobal(juce::Point<int>(px, py)); };
    auto shot = [&](const char* name) {
        const std::string png = kptest::temp_dir() + "/" + name + ".png";
        xdisplay::run({"import", "-window", "root", png});
        return juce::ImageFileFormat::loadFrom(juce::File(png));
    };
    // Moves the real pointer of the display; the pump afterwards gives JUCE time to receive the
    // motion and start fading.
    auto move = [&](juce::Point<int> p) {
        xdisplay::run({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y)});
        xdisplay::pump(500);
    };
    juce::Image before = shot("thumb-before");
    ASSERT_TRUE(before.isValid());
    // Items are 100 by 100 here, so (80, 80) is on the picture but clear of the button, which ends
    // 44 pixels down.
    const juce::Point<int> corner = screen(80, 80);
    EXPECT_GT(before.getPixelAt(corner.x, corner.y).getBrightness(), 0.9f) << "the white picture";
    move(screen(80, 80));
    // The veil stops at an opacity of 0.4. The small allowance covers rounding when the value is
    // reached in steps.
    ASSERT_TRUE(xdisplay::pump_until([&] { return item->opacity >= 0.4f - 1e-4f; }, 3000)) << item->opacity;
    juce::Image hovered = shot("thumb-hovered");
    // A black veil of 0.4 over white would leave a brightness of 0.6, so 0.8 leaves room on both
    // sides between veiled and plain white.
    const float veiled = hovered.getPixelAt(corner.x, corner.y).getBrightness();
    EXPECT_LT(veiled, 0.8f) << "the veil darkens the picture";
    // The button's ring, brighter than the veil, 20 to 44 down the middle.
    const juce::Point<int> ring = screen(50, 20);   // the ring's top, its stroke centred on y 20
    EXPECT_GT(hovered.getPixelAt(ring.x, ring.y).getBrightness(), veiled + 0.05f);
    // The ring runs from 20 to 44, so its middle is at (20 + 44) / 2 = 32.
    move(screen(50, 32));
    EXPECT_TRUE(item->pointerOverButton);
    xdisplay::run({"xdotool", "click", "1"});
    // The click comes back through the window's event loop, so the test has to pump until the
    // supplier has heard it.
    ASSERT_TRUE(xdisplay::pump_until([&] { return !played.empty(); }, 3000));
    EXPECT_EQ(played, (V{"playpreview 0 1"}));
    EXPECT_TRUE(item->playing);
    EXPECT_EQ(c.selection(), std::set<int>{}) << "a click on the button selects nothing";
    // The window is 200 by 200 and the item sits at its top left, so (300, 300) lies outside the
    // window and the pointer leaves the item for good.
    move(screen(300, 300));
    ASSERT_TRUE(xdisplay::pump_until([&] { return item->opacity <= 0; }, 3000)) << item->opacity;
    // Takes the component out while both exist: the window is destroyed at the end of this scope,
    // the grid and its component later, in TearDown.
    w.setContentNonOwned(nullptr, false);
    // The grid outlives the supplier, so its pointer is cleared before the supplier is freed.
    x->imagesupplier = nullptr;
    object_free(sup);
}

} // namespace
