// Recoloured copies of SVG icons: the single-colour mode and exact-colour maps, checked on
// the shapes and by pixel probes of the drawn copies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "data/dictionary.h"
#include "ui/widgets/look/kel_lookandfeel.h"

namespace {

// Builds small SVG icons in memory, runs them through DrawableRemapper and checks the recoloured
// copy in two ways: by the fills of its shapes and by pixels of the copy drawn on a 40 by 20
// image. Markup becomes a drawable, the remapper gets a raw pointer to it plus a single colour or
// a table of exact colours, and createRemappedCopy hands back a separate drawable that the test
// owns. The source stays with the test and has to outlive the calls that copy it.
std::unique_ptr<juce::Drawable> svg(const std::string& body) {
    std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\" viewBox=\"0 0 40 20\">" +
                       body + "</svg>";
    std::unique_ptr<juce::XmlElement> xml = juce::parseXML(juce::String(text));
    // Markup that does not parse gives null, which the tests catch with ASSERT_NE before they use
    // the icon.
    return xml ? juce::Drawable::createFromSVG(*xml) : nullptr;
}

// Two squares side by side: left at (5, 10), right at (25, 10).
const char* kTwoSquares =
    "<rect x=\"0\" y=\"0\" width=\"10\" height=\"20\" fill=\"#ff0000\"/>"
    "<g><rect x=\"20\" y=\"0\" width=\"10\" height=\"20\" fill=\"#0000ff\"/></g>";

// The image starts cleared, so a pixel nothing was drawn on has alpha 0. Its size equals the SVG's
// viewBox, so one SVG unit is one pixel and a probe at (25, 10) lands inside the square spanning x
// 20 to 30.
juce::Image draw(const juce::Drawable& d) {
    juce::Image img(juce::Image::ARGB, 40, 20, true);
    juce::Graphics g(img);
    d.draw(g, 1.0f);
    return img;
}

// Collects shapes depth first in child order, entering groups by recursion. For kTwoSquares that
// puts the red square at index 0 and the blue one, nested in its group, at index 1. The drawable
// passed in is not itself collected.
std::vector<const juce::DrawableShape*> shapes(const juce::Drawable& d) {
    std::vector<const juce::DrawableShape*> out;
    for (int i = 0; i < d.getNumChildComponents(); ++i) {
        juce::Component* c = d.getChildComponent(i);
        // DrawableShape is also a Drawable, so this cast has to come first; the other branch would
        // descend into the shape without collecting it.
        if (auto* s = dynamic_cast<const juce::DrawableShape*>(c))
            out.push_back(s);
        else if (auto* inner = dynamic_cast<const juce::Drawable*>(c))
            for (auto* s2 : shapes(*inner)) out.push_back(s2);
    }
    return out;
}

TEST(DrawableRemapper, SingleColourRecoloursEveryVisibleFlatColour) {
    std::unique_ptr<juce::Drawable> icon = svg(kTwoSquares);
    ASSERT_NE(icon, nullptr);
    DrawableRemapper r(icon.get());
    r.setSingleMapColor(juce::Colour(0xff00ff00));
    std::unique_ptr<juce::Drawable> copy = r.createRemappedCopy();
    juce::Image img = draw(*copy);
    EXPECT_EQ(img.getPixelAt(5, 10).getARGB(), 0xff00ff00u);
    EXPECT_EQ(img.getPixelAt(25, 10).getARGB(), 0xff00ff00u);   // inside a group too
    // x 15 lies in the gap between the squares, so recolouring must not paint where the icon had
    // nothing.
    EXPECT_EQ(img.getPixelAt(15, 10).getAlpha(), 0);
    // the source stays as it was
    EXPECT_EQ(draw(*icon).getPixelAt(5, 10).getARGB(), 0xffff0000u);
}

TEST(DrawableRemapper, TransparentFillKeepsItsColourInSingleMode) {
    std::unique_ptr<juce::Drawable> icon =
        svg("<rect x=\"2\" y=\"2\" width=\"16\" height=\"16\" fill=\"none\" stroke=\"#ff0000\" stroke-width=\"2\"/>");
    ASSERT_NE(icon, nullptr);
    DrawableRemapper r(icon.get());
    r.setSingleMapColor(juce::Colour(0xff0000ff));
    std::unique_ptr<juce::Drawable> copy = r.createRemappedCopy();
    std::vector<const juce::DrawableShape*> s = shapes(*copy);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(s[0]->getFill().isInvisible());   // the fill stays transparent
    EXPECT_EQ(s[0]->getStrokeFill().colour, juce::Colour(0xff0000ff));
    // The stroke is 2 wide and centred on x = 2, so it covers x 1 to 3: the probe at (2, 10) hits
    // it, while (10, 10) is in the hollow middle.
    juce::Image img = draw(*copy);
    EXPECT_EQ(img.getPixelAt(2, 10).getBlue(), 255);
    EXPECT_EQ(img.getPixelAt(10, 10).getAlpha(), 0);
}

TEST(DrawableRemapper, ExactColourMap) {
    std::unique_ptr<juce::Drawable> icon = svg(kTwoSquares);
    ASSERT_NE(icon, nullptr);
    DrawableRemapper r(icon.get());
    // The two entries for opaque red share one key, so yellow replaces cyan. The third key has the
    // blue square's RGB but alpha 0x80, and since the match includes alpha, the opaque blue square
    // keeps its colour.
    r.setMapColor(juce::Colour(0xffff0000), juce::Colour(0xff00ffff));
    r.setMapColor(juce::Colour(0xffff0000), juce::Colour(0xffffff00));   // the last one holds
    r.setMapColor(juce::Colour(0x800000ff), juce::Colour(0xff000000));   // differs only in alpha
    juce::Image img = draw(*r.createRemappedCopy());
    EXPECT_EQ(img.getPixelAt(5, 10).getARGB(), 0xffffff00u);
    EXPECT_EQ(img.getPixelAt(25, 10).getARGB(), 0xff0000ffu);
    // Clearing empties the table, so a new copy from the same remapper shows the source's red
    // again.
    r.clear();
    img = draw(*r.createRemappedCopy());
    EXPECT_EQ(img.getPixelAt(5, 10).getARGB(), 0xffff0000u);
}

TEST(DrawableRemapper, TransparentColoursCanBeMapped) {
    std::unique_ptr<juce::Drawable> icon = svg(kTwoSquares);
    ASSERT_NE(icon, nullptr);
    // The shape belongs to the non-const icon, and const is added merely by the helper, so casting
    // it away to change the fill is allowed.
    auto* first = const_cast<juce::DrawableShape*>(shapes(*icon)[0]);
    // With alpha 0 this fill draws nothing, so the opaque green probed below can come from the map
    // alone. An exact entry thus reaches a transparent colour that the single-colour mode leaves
    // as it is.
    first->setFill(juce::FillType(juce::Colour(0x00ff0000)));
    DrawableRemapper r(icon.get());
    r.setMapColor(juce::Colour(0x00ff0000), juce::Colour(0xff00ff00));
    EXPECT_EQ(draw(*r.createRemappedCopy()).getPixelAt(5, 10).getARGB(), 0xff00ff00u);
}

// A mapped colour takes whatever fill its description gives, a gradient too, laid over a
// 100 by 100 square; a colour described as a colour stays a flat colour.
TEST(DrawableRemapper, AMappedColourTakesTheGradientItsDescriptionGives) {
    std::unique_ptr<juce::Drawable> icon = svg(kTwoSquares);
    ASSERT_NE(icon, nullptr);
    t_dictionary* d = dictionary_new();
    dictionary_appendsym(d, gensym("type"), gensym("gradient"));
    t_atom a[4];
    // Each pass writes one end of the gradient as four floats, red, green, blue and alpha: color1
    // is opaque green and color2 opaque blue.
    for (auto [key, r, g, b] : {std::tuple{"color1", 0.0, 1.0, 0.0}, std::tuple{"color2", 0.0, 0.0, 1.0}}) {
        atom_setfloat(a, r), atom_setfloat(a + 1, g), atom_setfloat(a + 2, b), atom_setfloat(a + 3, 1.0);
        dictionary_appendatoms(d, gensym(key), 4, a);
    }
    // The end points are relative: (0, 0) to (0, 1) runs from top to bottom, and y = 1 becomes 100
    // in the finished gradient, as checked below.
    atom_setfloat(a, 0.0), atom_setfloat(a + 1, 0.0);
    dictionary_appendatoms(d, gensym("pt1"), 2, a);
    atom_setfloat(a, 0.0), atom_setfloat(a + 1, 1.0);
    dictionary_appendatoms(d, gensym("pt2"), 2, a);
    DrawableRemapper r(icon.get());
    r.setMapDictionary(juce::Colour(0xffff0000), d, 16, 16);   // the table owns it now
    r.setMapColor(juce::Colour(0xff0000ff), juce::Colour(0xffffff00));
    std::unique_ptr<juce::Drawable> copy = r.createRemappedCopy();
    std::vector<const juce::DrawableShape*> s = shapes(*copy);
    ASSERT_EQ(s.size(), 2u);
    ASSERT_TRUE(s[0]->getFill().isGradient()) << "the red square keeps its own colour";
    const juce::ColourGradient& grad = *s[0]->getFill().gradient;
    EXPECT_EQ(grad.getColourAtPosition(0.0), juce::Colour(0xff00ff00));
    EXPECT_EQ(grad.getColourAtPosition(1.0), juce::Colour(0xff0000ff));
    EXPECT_FLOAT_EQ(grad.point1.y, 0.0f);
    EXPECT_FLOAT_EQ(grad.point2.y, 100.0f);
    EXPECT_TRUE(s[1]->getFill().isColour());
    EXPECT_EQ(s[1]->getFill().colour, juce::Colour(0xffffff00));
    // Drawn: the top of the red square is green now, well above the gradient's middle.
    juce::Image img = draw(*copy);
    // Row 2 is about 2 percent of the way along a 100-unit gradient, so green is still close to
    // 250. Red is 0 at both ends, so any red here would be the old fill.
    EXPECT_GT(img.getPixelAt(5, 2).getGreen(), 200);
    EXPECT_EQ(img.getPixelAt(5, 2).getRed(), 0);
}

TEST(DrawableRemapper, GradientsComeBackUnchanged) {
    std::unique_ptr<juce::Drawable> icon = svg(
        "<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\"><stop offset=\"0\" stop-color=\"#ff0000\"/>"
        "<stop offset=\"1\" stop-color=\"#0000ff\"/></linearGradient></defs>"
        "<rect x=\"0\" y=\"0\" width=\"40\" height=\"20\" fill=\"url(#g)\"/>");
    ASSERT_NE(icon, nullptr);
    DrawableRemapper r(icon.get());
    // Both modes are set, and the map even names the gradient's first stop colour, so neither way
    // may touch a gradient's stops.
    r.setSingleMapColor(juce::Colour(0xff00ff00));
    r.setMapColor(juce::Colour(0xffff0000), juce::Colour(0xff00ff00));
    juce::Image before = draw(*icon), after = draw(*r.createRemappedCopy());
    for (int x : {1, 20, 38}) EXPECT_EQ(after.getPixelAt(x, 10).getARGB(), before.getPixelAt(x, 10).getARGB()) << x;
    // Guards the comparison above: two blank images would also be equal, so the left end has to be
    // visibly red.
    EXPECT_GT(after.getPixelAt(1, 10).getRed(), 200);
}

TEST(DrawableRemapper, NoDrawableGivesNoCopy) {
    DrawableRemapper r(nullptr);
    EXPECT_EQ(r.createRemappedCopy(), nullptr);
    std::unique_ptr<juce::Drawable> icon = svg(kTwoSquares);
    // A remapper built without a source can be given one later, and copies work from then on.
    r.setDrawable(icon.get());
    EXPECT_NE(r.createRemappedCopy(), nullptr);
}

} // namespace
