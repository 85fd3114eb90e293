// The placeholder box paints through the drawing layer: its outline, hatching and its
// class name when it fits, checked by pixel probes.
#include "tests/ui/widgets/textfield_fixture.h"
#include "app/kel_patcherclasses_juce.h"

#include "patcher/kel_boxservices.h"
#include "tests/ui/widgets/paint_surface.h"

#include <string>
#include <vector>

using namespace keltest;

namespace {

struct Surface : PaintSurface {
    using PaintSurface::PaintSurface;
    // Pixels of the rectangle that are a neutral dark grey (the placeholder's text).
    int grey_text(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                juce::Colour c = at(x, y);
                n += c.getAlpha() > 200 && std::abs(c.getRed() - c.getGreen()) < 8 && std::abs(c.getGreen() - c.getBlue()) < 8 &&
                     c.getRed() < 150;
            }
        return n;
    }
    // Pixels with the placeholder's hatching colour (red above green and blue).
    int hatched(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                juce::Colour c = at(x, y);
                n += c.getAlpha() > 0 && c.getRed() > c.getGreen() + 40;
            }
        return n;
    }
};

class BoxPaint : public TextFieldTest {
protected:
    void SetUp() override {
        TextFieldTest::SetUp();
        static bool once = [] {
            kel_patcherclasses_toolkit_init();
            return true;
        }();
        (void)once;
        view = add_view();
    }
    void paint(t_jbox* b, Surface& s) {
        patcherview_set_jgraphics((t_object*)view, s.g);
        object_method(b, gensym("paint"), view);
        patcherview_set_jgraphics((t_object*)view, nullptr);
    }
    t_jbox* placeholder(const char* cls, double w, double h) {
        std::string text = std::string("@kelclass ") + cls + " @patching_rect 0 0 " + std::to_string(w) + " " + std::to_string(h);
        return (t_jbox*)newobject_sprintf(patcher, "%s", text.c_str());
    }
    StandInView* view = nullptr;
};


} // namespace

TEST_F(BoxPaint, PlaceholderShowsOutlineHatchingAndItsClassWhenItFits) {
    struct Case {
        const char* cls;
        int w, h;
        bool text;
    };
    const Case cases[] = {
        {"nosuchui", 200, 60, true},
        {"nosuchui", 30, 12, false},   // too small for the text at 10 points
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        t_jbox* b = placeholder(c.cls, c.w, c.h);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(object_classname(b), gensym("juibogus"));
        Surface s(c.w, c.h);
        paint(b, s);
        // The outline: grey along the edges.
        juce::Colour edge = s.at(c.w / 2, 0);
        EXPECT_GT(edge.getAlpha(), 0);
        EXPECT_GT(s.hatched(0, 0, c.w, c.h), c.w * c.h / 10) << "the hatching is missing";
        if (c.text) {
            EXPECT_GT(s.grey_text(0, 0, c.w, c.h), 30) << "the class name is missing";
            // Left and top: the text starts in the left part of the box.
            EXPECT_GT(s.grey_text(0, 0, c.w / 2, c.h), s.grey_text(c.w / 2, 0, c.w, c.h));
        } else {
            EXPECT_EQ(s.grey_text(1, 1, c.w - 1, c.h - 1), 0) << "text drawn where it does not fit";
        }
        object_free(b);
    }
}

TEST_F(BoxPaint, PlaceholderWithAVeryLongClassNamePaintsSafely) {
    std::string name(400, 'k');
    t_jbox* b = placeholder(name.c_str(), 100, 40);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(object_classname(b), gensym("juibogus"));
    Surface s(100, 40);
    paint(b, s);
    EXPECT_GT(s.hatched(0, 0, 100, 40), 100);
    object_free(b);
}
