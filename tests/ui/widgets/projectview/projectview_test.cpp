// The project view box painted into images: header and item rows with their heights,
// faded implicit rows, the frame of a marked row, the large "+" of an empty model, sorting
// by the model's "sortmode"; and the project window's layout of view, divider and details.
#include "tests/ui/view/view_fixture.h"

#include "help/kel_docs.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "projects/kel_project.h"
#include "projects/kel_projectview.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/projectview/kel_projectviewbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

juce::Colour named(const char* name) {
    juce::Colour c;
    jcolor_getjucecolor(gensym(name), &c);
    return c;
}

class ProjectViewBox : public viewtest::CanvasTest {
protected:
    t_object* box = nullptr;
    t_project* proj = nullptr;
    juce::Image img;
    int width = 0, height = 0;

    void SetUp() override {
        CanvasTest::SetUp();
        viewtest::load_shipped_interface();
        docs_initclasses();
        projectview_initclass();
        project_init();
        show(R"({ "patcher" : { "rect" : [ 0.0, 0.0, 400.0, 600.0 ], "boxes" : [ ], "lines" : [ ] } })", 400, 600);
    }
    void TearDown() override {
        if (box) object_method(box, gensym("size"), 24.0);
        CanvasTest::TearDown();
        if (proj) object_free(proj);
    }
    void make(t_object* model, int w, int h) {
        box = newobject_sprintf(patcher, "@kelclass projectview @patching_rect 0. 0. %d. %d.", w, h);
        ASSERT_NE(box, nullptr);
        if (model) {
            t_atom a;
            atom_setobj(&a, model);
            object_attr_setvalueof(box, gensym("model"), 1, &a);
        }
        width = w, height = h;
        ASSERT_NE(comp(), nullptr);
    }
    // The box's component at the box's size (the canvas places it when it lays out).
    juce::Component* comp() {
        juce::Component* c = projectview_component(box);
        if (c && (c->getWidth() != width || c->getHeight() != height)) c->setBounds(0, 0, width, height);
        return c;
    }
    // The tree places its rows on a message of its own.
    void settle() {
        comp();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(60);
    }
    juce::Image shot() {
        settle();
        img = comp()->createComponentSnapshot(comp()->getLocalBounds(), true, 1.0f);
        picture = img;
        return img;
    }
    juce::TreeView* tree() {
        for (auto* ch : comp()->getChildren())
            if (auto* t = dynamic_cast<juce::TreeView*>(ch)) return t;
        return nullptr;
    }
    // The rows' tops and heights, in order.
    std::vector<std::pair<int, int>> rows() {
        std::vector<std::pair<int, int>> out;
        settle();
        juce::TreeView* t = tree();
        for (int i = 0; i < t->getNumRowsInTree(); ++i) {
            out.push_back({t->getItemOnRow(i)->getItemPosition(false).getY(), 0});
        }
        // A row is as high as the distance to the next one (the last: to the tree's end).
        int end = t->getViewport()->getViewedComponent()->getHeight();
        for (size_t i = 0; i < out.size(); ++i) out[i].second = (i + 1 < out.size() ? out[i + 1].first : end) - out[i].first;
        return out;
    }
    // Pixels of a row's text area that differ from its background at mid-left.
    int ink(int y, int h, int x0 = 32, int x1 = 290) {
        juce::Colour bg = img.getPixelAt(x1 + 5, y + h / 2);
        int n = 0;
        for (int yy = y + 2; yy < y + h - 2; ++yy)
            for (int xx = x0; xx < x1; ++xx)
                if (!viewtest::near(img.getPixelAt(xx, yy), bg, 40)) ++n;
        return n;
    }
    // How far the ink of a row's upper half lies right of its lower half's, in pixels: an
    // italic face leans right.
    double lean(int y, int h) {
        juce::Colour bg = img.getPixelAt(295, y + h / 2);
        double sum[2] = {0, 0};
        int n[2] = {0, 0};
        for (int yy = y + 2; yy < y + h - 2; ++yy)
            for (int xx = 32; xx < 290; ++xx)
                if (!viewtest::near(img.getPixelAt(xx, yy), bg, 40)) {
                    const int half = yy < y + h / 2 ? 0 : 1;
                    sum[half] += xx;
                    ++n[half];
                }
        return n[0] && n[1] ? sum[0] / n[0] - sum[1] / n[1] : 0;
    }
    int strongest(int y, int h) {
        juce::Colour bg = img.getPixelAt(295, y + h / 2);
        int best = 0;
        for (int yy = y + 2; yy < y + h - 2; ++yy)
            for (int xx = 32; xx < 290; ++xx) {
                juce::Colour c = img.getPixelAt(xx, yy);
                int d = std::abs(c.getRed() - bg.getRed()) + std::abs(c.getGreen() - bg.getGreen()) + std::abs(c.getBlue() - bg.getBlue());
                best = std::max(best, d);
            }
        return best;
    }
    t_project* project_with(std::vector<const char*> names) {
        proj = project_new(gensym("Shown"), PROJECT_NOFOLDER, 1);
        for (const char* n : names) {
            t_projectitem* s = project_create_dataspec(proj, n, "patcher", 1, 0, 0, 0);
            project_add_dataspec(proj, s);
        }
        return proj;
    }
};

TEST_F(ProjectViewBox, DemoModelRowsAndTheirHeights) {
    make(nullptr, 300, 500);
    auto r = rows();
    ASSERT_EQ(r.size(), 19u);   // 4 headers, 15 items
    // Header rows 24 high; item rows the shared height.
    EXPECT_EQ(r[0], std::make_pair(0, 24));
    EXPECT_EQ(r[1], std::make_pair(24, 24));
    EXPECT_EQ(r[4], std::make_pair(96, 24));   // the second header
    shot();
    EXPECT_TRUE(viewtest::near(img.getPixelAt(200, 12), named("inspector_header_background"), 12));
    EXPECT_TRUE(viewtest::near(img.getPixelAt(200, 0), named("inspector_headerline"), 12));
    // Its title is drawn right of the triangle; the triangle is white.
    EXPECT_GT(ink(0, 24, 29, 120), 20);
    EXPECT_TRUE(viewtest::near(img.getPixelAt(13, 10), juce::Colours::white, 40));

    // "size" 30: item rows 30 high in every project view, headers stay 24.
    object_method(box, gensym("size"), 30.0);
    r = rows();
    EXPECT_EQ(r[0].second, 24);
    EXPECT_EQ(r[1], std::make_pair(24, 30));
    EXPECT_EQ(r[4], std::make_pair(114, 24));
    EXPECT_DOUBLE_EQ(projectview_rowheight(), 30.0);
    object_method(box, gensym("size"), 24.0);
}

TEST_F(ProjectViewBox, ImplicitRowsAreLongerAndFaded) {
    make(nullptr, 300, 500);
    shot();
    save("projectview_demo");
    // Row 1 "toplevel.kelpat (implicit)" against row 3 "utility.kelpat" (explicit).
    int implicit = ink(24, 24), expl = ink(72, 24);
    EXPECT_GT(implicit, expl);
    EXPECT_LT(strongest(24, 24), strongest(72, 24));
}

// "Create Local Revision" from the demonstration model's menu: the model refreshes the box
// and the row is drawn bold; "Use Global Revision" draws it as before.
TEST_F(ProjectViewBox, ALocalRevisionDrawsItsRowBold) {
    make(nullptr, 300, 500);
    t_object* model = (t_object*)object_attr_getobj(box, gensym("model"));
    ASSERT_NE(model, nullptr);
    void* code = object_method(model, gensym("getcategoryreference"), (void*)2);
    const int top = 240;   // "manipulator.js", the first row under "CODE"
    shot();
    const int plain = ink(top, 24);
    const double slanted = lean(top, 24);
    ASSERT_GT(plain, 50);
    object_method(model, gensym("contextualmenuresult"), code, (void*)0, (void*)3);
    shot();
    save("projectview_localrevision");
    const int bold = ink(top, 24);
    EXPECT_GT(bold, plain + plain / 10) << "plain " << plain << ", local revision " << bold;
    // A row without a local revision is italic, one with it upright.
    EXPECT_GT(slanted, lean(top, 24) + 1.0) << "italic " << slanted << ", upright " << lean(top, 24);
    object_method(model, gensym("contextualmenuresult"), code, (void*)0, (void*)3);
    shot();
    EXPECT_EQ(ink(top, 24), plain);
}

TEST_F(ProjectViewBox, MarkedRowsAreFramedAndEmptyModelsShowThePlus) {
    project_with({"one.kelpat", "two.kelpat"});
    make((t_object*)proj, 300, 200);
    project_getitem(proj, 0, 1)->mark = 1;
    shot();
    // Row 2 (second item) is framed in dark red, row 1 is not.
    EXPECT_TRUE(viewtest::near(img.getPixelAt(150, 48), juce::Colours::darkred, 30));
    EXPECT_TRUE(viewtest::near(img.getPixelAt(0, 60), juce::Colours::darkred, 30));
    EXPECT_FALSE(viewtest::near(img.getPixelAt(150, 24), juce::Colours::darkred, 30));

    // Without items: no rows, and the "+" when 21 pixels high or more.
    project_deleteitem(proj, 0, 1);
    project_deleteitem(proj, 0, 0);
    object_method(box, gensym("refresh"));
    EXPECT_EQ(tree()->getNumRowsInTree(), 0);
    juce::Colour plus = named("toolbar_enabled_off");
    auto plus_pixels = [&](int h) {
        width = 300, height = h;
        shot();
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 300; ++x)
                if (viewtest::near(img.getPixelAt(x, y), plus, 10) && !viewtest::near(img.getPixelAt(x, y), named("inspector_background"), 10)) ++n;
        return n;
    };
    EXPECT_GT(plus_pixels(200), 200);
    EXPECT_GT(plus_pixels(21), 0);
    EXPECT_EQ(plus_pixels(20), 0);
}

// Item rows show their file kind's icon at (12, 4): a picture of the "fileicons" folder.
TEST_F(ProjectViewBox, ItemRowsShowTheirKindsIcon) {
    juce::File icons = juce::File::createTempFile("pvicons").getChildFile("interfaces").getChildFile("fileicons");
    ASSERT_TRUE(icons.createDirectory().wasOk());
    juce::Image green(juce::Image::ARGB, 8, 8, true);
    green.clear(green.getBounds(), juce::Colours::lime);
    {
        juce::FileOutputStream out(icons.getChildFile("patcher_icon.png"));
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(green, out));
    }
    const short interfaces = path_new_fromposix(icons.getParentDirectory().getFullPathName().toRawUTF8());
    ASSERT_NE(interfaces, 0);
    path_addpath(interfaces, 0, 0);
    project_with({"one.kelpat", "two.kelpat"});
    make((t_object*)proj, 300, 200);
    shot();
    save("projectview_icons");
    for (int top : {24, 48}) {
        EXPECT_TRUE(viewtest::near(img.getPixelAt(12, top + 4), juce::Colours::lime, 10)) << "row at " << top;
        EXPECT_TRUE(viewtest::near(img.getPixelAt(19, top + 11), juce::Colours::lime, 10)) << "row at " << top;
        EXPECT_FALSE(viewtest::near(img.getPixelAt(11, top + 4), juce::Colours::lime, 60)) << "left of the icon";
        EXPECT_FALSE(viewtest::near(img.getPixelAt(12, top + 12), juce::Colours::lime, 60)) << "below the icon";
    }
    EXPECT_FALSE(viewtest::near(img.getPixelAt(12, 4), juce::Colours::lime, 60)) << "a header has no icon";
    path_removepath(interfaces);
    icons.getParentDirectory().getParentDirectory().deleteRecursively();
}

TEST_F(ProjectViewBox, SortModeOrdersTheRows) {
    project_with({"b.kelpat", "A.kelpat", "c.kelpat"});
    make((t_object*)proj, 300, 200);
    struct Case {
        long mode;
        std::vector<std::string> order;
    } cases[] = {{0, {"b.kelpat", "A.kelpat", "c.kelpat"}}, {1, {"A.kelpat", "b.kelpat", "c.kelpat"}}, {2, {"c.kelpat", "b.kelpat", "A.kelpat"}}};
    for (const Case& c : cases) {
        object_attr_setlong(proj, gensym("sortmode"), c.mode);
        object_method(box, gensym("refresh"));
        std::vector<std::string> got;
        auto* header = tree()->getItemOnRow(0);
        ASSERT_NE(header, nullptr);
        for (int i = 0; i < header->getNumSubItems(); ++i) {
            // Select each row: the box's selection names the model's index.
            header->getSubItem(i)->setSelected(true, true);
            void* cat = nullptr;
            long index = -1;
            object_method(box, gensym("getselection"), &cat, &index);
            t_projectitem* s = project_getitem(proj, 0, index);
            got.push_back(s ? s->name : "?");
        }
        EXPECT_EQ(got, c.order) << "sortmode " << c.mode;
    }
}

TEST_F(ProjectViewBox, WindowLayoutWithAndWithoutDetails) {
    project_with({"one.kelpat"});
    t_object* view = newobject_sprintf(patcher, "@kelclass projectview @patching_rect 0. 0. 10. 10.");
    t_object* divider = newobject_sprintf(patcher, "@kelclass panel @patching_rect 0. 0. 10. 10.");
    t_object* details = newobject_sprintf(patcher, "@kelclass markup @patching_rect 0. 0. 10. 10.");
    ASSERT_TRUE(view && divider && details);
    proj->view = view;
    proj->otherwindows[0] = divider;
    proj->otherwindows[1] = details;
    proj->viewrect[2] = 300;
    proj->viewrect[3] = 500;
    auto rect = [](t_object* b) {
        t_rect r{};
        jbox_get_patching_rect((t_jbox*)b, &r);
        return std::vector<double>{r.x, r.y, r.width, r.height};
    };
    proj->detailsvisible = 1;
    project_resized(proj);
    EXPECT_EQ(rect(view), (std::vector<double>{0, 0, 300, 380}));
    EXPECT_EQ(rect(divider), (std::vector<double>{0, 382, 301, 1}));
    EXPECT_EQ(rect(details), (std::vector<double>{0, 383, 301, 119}));
    EXPECT_EQ(object_attr_getchar(details, gensym("hidden")), 0);
    // The details toggle: the view takes the whole height, the pane hides.
    t_atom rv;
    object_handlecommand(proj, gensym("showitemdetails"), 0, nullptr, &rv);
    EXPECT_EQ(rect(view), (std::vector<double>{0, 0, 300, 500}));
    EXPECT_EQ(object_attr_getchar(details, gensym("hidden")), 1);
    EXPECT_EQ(object_attr_getchar(divider, gensym("hidden")), 1);
    proj->view = nullptr;
    proj->otherwindows[0] = proj->otherwindows[1] = nullptr;
}

} // namespace
