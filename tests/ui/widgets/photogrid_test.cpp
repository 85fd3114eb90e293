// The photo grid over a source double: its columns and content height for a frame width,
// regenerating replaces the photos, a source that paints its cells opens no file, an item
// found nowhere stays empty while an image file loads, a press selects and outlines a
// photo and tells the owner, and the tooltip keeps inside its area.
#if defined(JUCE_STANDALONE_APPLICATION)
#include <gtest/gtest.h>

#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "ui/widgets/lists/kel_photogrid_juce.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using kel::widgets::PhotoGridComponent;

namespace {

// The source double, asked through messages for its photos. The object header comes first so that
// a pointer to the struct can be cast to t_object*. The items vector is borrowed from the test and
// has to outlive the source.
struct t_source {
    t_object ob;
    long count;
    std::vector<std::string>* items;
    long painted;
};
// The count travels back in a pointer-sized return value, widened first so that no bits are lost.
void* source_count(t_source* x) { return (void*)(intptr_t)x->count; }
// The index arrives packed in a pointer and is not checked, so it must stay below the count.
// gensym gives a lasting symbol, so the text does not depend on the vector's string afterwards.
void* source_item(t_source* x, void* i) { return gensym((*x->items)[(size_t)(intptr_t)i].c_str()); }
long source_manages(t_source*) { return 1; }
// It draws nothing and counts only calls with a real area, so whatever shows up in a snapshot
// comes from the cell itself.
void* source_paint(t_source* x, t_object*, long, long, double w, double h) {
    if (w > 0 && h > 0) ++x->painted;
    return nullptr;
}
t_class* source_class(bool manages) {
    const char* name = manages ? "photogridtest_painter" : "photogridtest_source";
    // Several tests of one process ask for these classes: a class already registered is found by
    // name and used again.
    if (t_class* c = class_findbyname(gensym("nobox"), gensym(name))) return c;
    t_class* c = class_new(name, nullptr, nullptr, sizeof(t_source), nullptr, 0);
    class_addmethod(c, (method)source_count, "getnumitems", A_CANT, 0);
    class_addmethod(c, (method)source_item, "getitem_source", A_CANT, 0);
    // Only the painter class answers these two messages. Without them the grid treats the items as
    // image files to open.
    if (manages) {
        class_addmethod(c, (method)source_manages, "photomanagecontent", A_CANT, 0);
        class_addmethod(c, (method)source_paint, "paintphoto", A_CANT, 0);
    }
    class_register(gensym("nobox"), c);
    return c;
}
// The count is taken from the vector here, so items added to it later are not reported.
t_source* source_new(bool manages, std::vector<std::string>* items) {
    auto* s = (t_source*)object_alloc(source_class(manages));
    s->items = items;
    s->count = (long)items->size();
    s->painted = 0;
    return s;
}

struct t_owner {
    t_object ob;
    std::vector<std::string>* heard;
};
// Notes the photo's index, then 1 for a press or 0 for a release: pressing photo 1 gives "mouse 1
// 1".
void owner_mouse(t_owner* x, void* i, void* down) {
    x->heard->push_back("mouse " + std::to_string((intptr_t)i) + " " + std::to_string((intptr_t)down));
}
t_owner* owner_new(std::vector<std::string>* heard) {
    // The static initialiser runs once, so the class is registered a single time however many
    // owners are made.
    static t_class* c = [] {
        t_class* k = class_new("photogridtest_owner", nullptr, nullptr, sizeof(t_owner), nullptr, 0);
        class_addmethod(k, (method)owner_mouse, "mouse", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto* o = (t_owner*)object_alloc(c);
    o->heard = heard;
    return o;
}

juce::MouseEvent at(juce::Component* c) {
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {5, 5}, {}, 0, 0, 0, 0, 0, c, c,
                            juce::Time::getCurrentTime(), {5, 5}, juce::Time::getCurrentTime(), 1, false);
}

} // namespace

TEST(PhotoGrid, ColumnsAndContentHeightFollowTheFrameWidth) {
    struct Case {
        // The expected columns fit the width divided by 80, rounded down, and at least 2: 240
        // gives 3, while 159 gives 1 and is raised to 2.
        int width, columns;
    } const cases[] = {{100, 2}, {101, 2}, {159, 2}, {160, 2}, {240, 3}, {400, 5}, {480, 6}, {0, 2}};
    for (const Case& c : cases) EXPECT_EQ(PhotoGridComponent::columnsFor(c.width), c.columns) << c.width;
    EXPECT_EQ(PhotoGridComponent::contentHeightFor(200, 5), 300) << "3 rows of 100";
    // With no photos the height stays at the minimum of 100.
    EXPECT_EQ(PhotoGridComponent::contentHeightFor(200, 0), 100);
    EXPECT_EQ(PhotoGridComponent::contentHeightFor(480, 6), 100) << "one row of 80 is still 100";
    // 13 photos in 6 columns take 3 rows, each 480 / 6 = 80 high: 240.
    EXPECT_EQ(PhotoGridComponent::contentHeightFor(480, 13), 240);
}

TEST(PhotoGrid, RegeneratingReplacesThePhotosAndLaysThemOut) {
    std::vector<std::string> items = {"nowhere1.png", "nowhere2.png", "nowhere3.png", "nowhere4.png", "nowhere5.png"};
    t_source* src = source_new(false, &items);
    PhotoGridComponent grid(nullptr, (t_object*)src, nullptr);
    grid.setSize(200, 150);
    EXPECT_EQ(grid.content().getNumPhotos(), 5);
    grid.regenerateContent();
    EXPECT_EQ(grid.content().getNumPhotos(), 5) << "not twice as many";
    EXPECT_EQ(grid.content().getHeight(), 300);
    // Two columns of 100: index 4 falls in row 2, column 0, and index 3 in row 1, column 1.
    EXPECT_EQ(grid.content().getPhoto(4)->getBounds(), juce::Rectangle<int>(0, 200, 100, 100));
    EXPECT_EQ(grid.content().getPhoto(3)->getBounds(), juce::Rectangle<int>(100, 100, 100, 100));
    // Found nowhere: the cell stays empty.
    EXPECT_TRUE(grid.content().getPhoto(0)->getFileName().isEmpty());
    EXPECT_FALSE(grid.content().getPhoto(0)->hasImage());
    object_free(src);
}

TEST(PhotoGrid, AnImageFileLoadsAndASourceThatPaintsOpensNoFile) {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // literal.
    char tmpl[] = "/tmp/photogridtest-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string file = dir + "/wide.png";
    {
        // The inner scope closes the stream, so the PNG is fully written before the grid opens it.
        juce::Image img(juce::Image::RGB, 40, 20, true);
        img.clear(img.getBounds(), juce::Colours::red);
        // The braces matter: with parentheses this line would declare a function named out.
        juce::FileOutputStream out{juce::File(file)};
        juce::PNGImageFormat().writeImageToStream(img, out);
    }
    std::vector<std::string> items = {file};
    t_source* src = source_new(false, &items);
    PhotoGridComponent grid(nullptr, (t_object*)src, nullptr);
    grid.setSize(200, 200);
    kel::widgets::PhotoComponent* p = grid.content().getPhoto(0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->hasImage());
    EXPECT_EQ(p->imageWidth(), 40);
    EXPECT_EQ(p->imageHeight(), 20);
    EXPECT_EQ(p->getFileName(), "wide.png");
    juce::Image shot = p->createComponentSnapshot(p->getLocalBounds(), true, 1.0f);
    EXPECT_GT(shot.getPixelAt(50, 50).getRed(), 200) << "the image drawn over the cell";

    // The painter gets the same existing file, so an empty file name below means it was not
    // opened, not that it was missing.
    t_source* painter = source_new(true, &items);
    PhotoGridComponent managed(nullptr, (t_object*)painter, nullptr);
    managed.setSize(200, 200);
    ASSERT_EQ(managed.content().getNumPhotos(), 1);
    EXPECT_TRUE(managed.content().getPhoto(0)->getFileName().isEmpty()) << "no file is opened";
    EXPECT_FALSE(managed.content().getPhoto(0)->hasImage());
    managed.content().getPhoto(0)->createComponentSnapshot({0, 0, 100, 100}, true, 1.0f);
    EXPECT_EQ(painter->painted, 1) << "the source paints the cell";
    object_free(src);
    object_free(painter);
    std::filesystem::remove_all(dir);
}

TEST(PhotoGrid, APressSelectsOutlinesAndTellsTheOwner) {
    std::vector<std::string> items = {"a", "b", "c"}, heard;
    t_source* painter = source_new(true, &items);
    t_owner* owner = owner_new(&heard);
    PhotoGridComponent grid((t_object*)owner, (t_object*)painter, nullptr);
    grid.setSize(200, 200);
    auto& content = grid.content();
    // Calls the photo's handlers directly, so neither a display nor a message loop is needed.
    auto press = [&](int i) {
        content.getPhoto(i)->mouseDown(at(content.getPhoto(i)));
        content.getPhoto(i)->mouseUp(at(content.getPhoto(i)));
    };
    auto outlined = [&](int i) {
        juce::Image img = content.getPhoto(i)->createComponentSnapshot({0, 0, 100, 100}, true, 1.0f);
        // The point lies on the left edge, halfway down. The source paints nothing there, so an
        // opaque pixel is the outline.
        return img.getPixelAt(1, 50).getAlpha() > 50;
    };
    EXPECT_EQ(content.getSelected(), -1);
    press(1);
    EXPECT_EQ(content.getSelected(), 1);
    EXPECT_TRUE(outlined(1));
    EXPECT_FALSE(outlined(0));
    press(2);
    EXPECT_TRUE(outlined(2));
    EXPECT_FALSE(outlined(1)) << "the outline moved";
    EXPECT_EQ(heard, (std::vector<std::string>{"mouse 1 1", "mouse 1 0", "mouse 2 1", "mouse 2 0"}));
    object_free(owner);
    object_free(painter);
}

TEST(PhotoGrid, TheTooltipSitsBelowThePhotoInsideItsArea) {
    // The tooltip is centred under the photo with a gap of 10, then kept inside the area. First
    // case: the centre is 140, less half of 40 gives x 120, and the bottom 180 plus 10 gives y
    // 190. Second: 40 - 100 = -60 becomes 0. Third: 1050 is moved up to 1000 - 20 = 980. Fourth:
    // the width 2000 is cut to the area's 500, which leaves x at 0.
    struct Case {
        juce::Rectangle<int> photo;
        juce::Point<int> size;
        juce::Rectangle<int> area, want;
    } const cases[] = {
        {{100, 100, 80, 80}, {40, 20}, {0, 0, 1000, 1000}, {120, 190, 40, 20}},
        {{0, 100, 80, 80}, {200, 20}, {0, 0, 1000, 1000}, {0, 190, 200, 20}},      // clamped left
        {{100, 960, 80, 80}, {40, 20}, {0, 0, 1000, 1000}, {120, 980, 40, 20}},   // clamped up
        {{100, 100, 80, 80}, {2000, 20}, {0, 0, 500, 500}, {0, 190, 500, 20}},     // narrowed
    };
    for (const Case& c : cases)
        EXPECT_EQ(kel::widgets::PhotoComponent::tooltipBounds(c.photo, c.size, c.area), c.want) << c.photo.toString();
}

#endif
