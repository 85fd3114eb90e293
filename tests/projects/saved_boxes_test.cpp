// Patcher files of the boxes saved as the application writes them, the projects'
// dependency cache with them: the control boxes, the text boxes and object boxes with and
// without colours of their own come back byte for byte.
#include "app/kel_patcherclasses.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_style.h"
#include "patcher/kel_textfield.h"
#include "tests/objects/box_files.h"
#include "tests/objects/harness.h"
#include "tests/patcher/patcher_env.h"
#include "tests/support/post_capture.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace objtest;
using namespace boxfiles;
using kptest::save_text;

namespace {

class SavedBoxes : public ObjectsTest {
protected:
    static void SetUpTestSuite() {
        ObjectsTest::SetUpTestSuite();
        textfield_initclass();
        kel_patcherclasses_init();
    }
    void TearDown() override {
        if (p) object_free(p);
        p = nullptr;
    }
    t_jpatcher* p = nullptr;
};

// The file: a load bang through a trigger into a flonum, a number (at most 10) and a button
// that flips a toggle; the flonum's value passes a subpatcher's inlet and outlet boxes.
TEST_F(SavedBoxes, APatcherFileOfEachBoxLoadsRunsAndSavesTheSameBytes) {
    std::string original = slurp(fixture("ctlboxes.kelpat"));
    ASSERT_FALSE(original.empty());
    keltest::PostCapture posts;
    p = jpatcher_load(fixture("ctlboxes.kelpat").c_str(), 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(shown(posts), std::vector<std::string>{});
    jpatcher_loadbang(p);
    EXPECT_EQ(shown(posts), (std::vector<std::string>{"f: 0.250000", "n: 10", "t: 5"}));
    // What the boxes hold themselves comes back as it was written.
    t_object* toggle = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-5")));
    EXPECT_EQ(object_attr_getlong(toggle, gensym("nonzero")), 5);
    std::string first = save_text(p);
    EXPECT_EQ(first, original);
    object_free(p);
    p = jpatcher_load_text(first.data(), first.size(), "again");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(save_text(p), first);
}

TEST_F(SavedBoxes, AFileOfTextBoxesLoadsRunsAndSavesTheSameBytes) {
    std::string path = fixture("textboxes.kelpat");
    std::string original = slurp(path);
    ASSERT_FALSE(original.empty());
    keltest::PostCapture posts;
    t_jpatcher* p = jpatcher_load(path.c_str(), 0);
    ASSERT_NE(p, nullptr);
    // The load bang reaches the message box "$1 $2 ..." whose cord goes to [print tb].
    jpatcher_loadbang(p);
    std::vector<std::string> printed;
    for (const auto& l : posts.lines())
        if (l.object && object_classname(l.object) == gensym("print")) printed.push_back(l.text);
    EXPECT_EQ(printed, (std::vector<std::string>{"0 0", "bang"}));
    std::string out = std::string(::testing::TempDir()) + "/textboxes-" + std::to_string(getpid()) + ".kelpat";
    ASSERT_EQ(jpatcher_saveto(p, nullptr, out.c_str(), 0, 0), 0);
    // The same bytes, but for the version of Kel that wrote them.
    auto unversioned = [](std::string t) {
        size_t at = t.find("\"appversion\"");
        size_t end = at == std::string::npos ? at : t.find("},", at);
        if (end != std::string::npos) t.erase(at, end + 2 - at);
        return t;
    };
    std::string saved = slurp(out);
    EXPECT_NE(saved.find("\"appversion\""), std::string::npos);
    EXPECT_EQ(unversioned(saved), unversioned(original));
    std::remove(out.c_str());
    object_free(p);
}

// An object box paints from its own "bgcolor" and "textcolor" where it holds them, else
// from its style's ("textcolor" reads the style's "textcolor_inverse", the bands' "color"
// its "accentcolor"); only the colours a box holds are written, so the file comes back as
// it was.
TEST_F(SavedBoxes, ObjectBoxesWithAndWithoutTheirOwnColoursSaveTheSameBytes) {
    std::string path = fixture("objectcolours.kelpat");
    std::string original = slurp(path);
    ASSERT_FALSE(original.empty());
    t_jpatcher* p = jpatcher_load(path.c_str(), 0);
    ASSERT_NE(p, nullptr);
    const std::string fill = style_colour("bgcolor"), ink = style_colour("textcolor_inverse"),
                      bands = style_colour("accentcolor");
    ASSERT_NE(fill, ink);
    struct Case {
        const char* id;
        std::string bgcolor, textcolor;
        bool ownfill, ownink;
    } cases[] = {
        {"obj-1", fill, ink, false, false},
        {"obj-2", "0.900 0.800 0.200 1.000", "0.100 0.100 0.500 1.000", true, true},
        {"obj-3", fill, "1.000 0.600 0.000 1.000", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        t_object* b = (t_object*)jpatcher_getboxfromid(p, gensym(c.id));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(colour_of(b, "bgcolor"), c.bgcolor);
        EXPECT_EQ(colour_of(b, "textcolor"), c.textcolor);
        EXPECT_EQ(colour_of(b, "color"), bands);
        EXPECT_EQ(object_attr_getinherited(b, gensym("bgcolor")), c.ownfill ? 0 : 1);
        EXPECT_EQ(object_attr_getinherited(b, gensym("textcolor")), c.ownink ? 0 : 1);
    }
    std::string out = std::string(::testing::TempDir()) + "/objectcolours-" + std::to_string(getpid()) + ".kelpat";
    ASSERT_EQ(jpatcher_saveto(p, nullptr, out.c_str(), 0, 0), 0);
    std::string saved = slurp(out);
    EXPECT_EQ(unversioned(saved), unversioned(original));
    std::remove(out.c_str());
    object_free(p);
}

} // namespace
