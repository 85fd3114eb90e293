// Pictures and exports of a view: the PNG export renders at the resolution's zoom (twice
// the pixels at 144 dpi) and shows the boxes where they are, the view's zoom is back
// afterwards, an empty patcher or a cancelled panel writes nothing; file drags reach the
// view's owner; new boxes are placed where asked, being typed into, one undo step each.
#include "tests/ui/view/view_fixture.h"

#include "files/kel_fileformat.h"
#include "patcher/kel_controller.h"
#include "tests/support/post_capture.h"
#include "ui/view/kel_viewimages.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace viewtest;
namespace fs = std::filesystem;

namespace {

// Adds to the canvas fixture a directory on disk for the exported files and a slot for the file
// dialog hook that a test replaces. The directory is made after the base SetUp and removed before
// the base TearDown, so it exists for as long as the view does.
class ViewImages : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        // The process id keeps test programs that run at the same time out of each other's files.
        dir = fs::temp_directory_path() / ("kel_viewimages_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        // Done here rather than at the end of a test, so the hook is put back even when a failed
        // ASSERT leaves the test early.
        fileutils_setdialoghook(previousHook);
        fs::remove_all(dir);
        CanvasTest::TearDown();
    }
    std::string file(const char* name) const { return (dir / name).string(); }
    // Exports to a file and reads it back, so the checks see what reached the disk. The empty
    // rectangle asks for the whole patcher, and the image is invalid when no file was written.
    juce::Image exported(const char* name, long dpi) {
        patcherview_doexportimage(view, gensym(file(name).c_str()), dpi, t_rect{0, 0, 0, 0});
        return juce::ImageFileFormat::loadFrom(juce::File(file(name)));
    }
    // A count of 0 with no list measures all the boxes. This is the area that an export without a
    // rectangle is compared with.
    t_rect span() {
        t_rect r{0, 0, 0, 0};
        jpatcher_boxspan(patcher, view, 0, nullptr, &r);
        return r;
    }
    // Dark pixels (box frames and text) in a rectangle of the picture.
    static int dark(const juce::Image& im, int x, int y, int w, int h) {
        // The loops stop at the picture's right and bottom edges, so a rectangle may reach past
        // those. x and y themselves must not be negative.
        int n = 0;
        for (int j = y; j < y + h && j < im.getHeight(); j++)
            for (int i = x; i < x + w && i < im.getWidth(); i++) n += im.getPixelAt(i, j).getBrightness() < 0.5f;
        return n;
    }
    fs::path dir;
    // Filled by the test that installs a hook, and read in TearDown.
    t_kel_dialog_fn previousHook = nullptr;
};

// The dialog hook is a plain function with no pointer for the caller's data, so the answer it
// gives and the request it saw pass through these variables.
std::string s_dialogAnswer;
t_fourcc s_dialogType = 0;
std::string s_dialogName;
// Plays the user in the file panel. It first records the offered type and the suggested name, then
// returns 1 for a cancelled panel or 0 for a chosen file.
long answer_dialog(const t_kel_dialog_request* req, char* name, short* path, t_fourcc* type) {
    s_dialogType = req->types && req->numtypes > 0 ? req->types[0] : 0;
    s_dialogName = name ? name : "";
    if (s_dialogAnswer.empty()) return 1;
    char file[MAX_PATH_CHARS] = "";
    // Splits the full path of the answer into the folder's path number and the bare file name, the
    // two forms in which the caller expects them.
    if (path_frompotentialpathname(s_dialogAnswer.c_str(), path, file) != 0) return 1;
    std::snprintf(name, MAX_FILENAME_CHARS, "%s", file);
    // Hands back the first type that was offered, as if the user had left the choice of format
    // alone.
    if (type) *type = s_dialogType;
    return 0;
}

// The bytes of the file's "pHYs" chunk: pixels per metre in x.
long pixelsPerMetre(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = bytes.find("pHYs");
    // Four bytes of chunk name and four bytes of number must both fit in the file. Otherwise the
    // answer is -1, which matches none of the expected resolutions.
    if (at == std::string::npos || at + 8 > bytes.size()) return -1;
    const unsigned char* p = (const unsigned char*)bytes.data() + at + 4;
    // PNG stores its numbers with the highest byte first. 72 dpi is about 2835 pixels per metre,
    // stored as 0, 0, 11, 19, and 11 * 256 + 19 gives 2835 again.
    return ((long)p[0] << 24) | ((long)p[1] << 16) | ((long)p[2] << 8) | (long)p[3];
}

TEST_F(ViewImages, ExportRendersAtTheResolutionsZoomAndKeepsTheViewsZoom) {
    show(fixture_text(true), 400, 300);
    t_rect all = span();
    ASSERT_GT(all.width, 0);
    // 1.5 is none of the zooms that the exports use, so an export that failed to restore the
    // view's zoom would be noticed.
    patcherview_set_zoomfactor(view, 1.5);
    struct Case {
        long dpi;
        int zoom;
    } cases[] = {{72, 1}, {144, 2}, {300, 4}, {100, 1}};
    // The zoom is a whole number near dpi / 72: 300 / 72 is about 4.2 and gives 4, and 100 / 72 is
    // about 1.4 and gives 1. The file still records the resolution that was asked for, not the one
    // the zoom amounts to.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        std::string name = "dpi" + std::to_string(c.dpi) + ".png";
        juce::Image im = exported(name.c_str(), c.dpi);
        ASSERT_TRUE(im.isValid());
        EXPECT_NEAR(im.getWidth(), all.width * c.zoom, 1.0);
        EXPECT_NEAR(im.getHeight(), all.height * c.zoom, 1.0);
        EXPECT_DOUBLE_EQ(patcherview_get_zoomfactor(view), 1.5) << "the view's zoom is back";
        // The resolution is recorded in the file.
        EXPECT_NEAR(pixelsPerMetre(file(name.c_str())), c.dpi / 0.0254, 1.0);
    }
    // The pixels: "loadbang" (obj-1) is drawn where it sits in the span, at twice the size at 144 dpi.
    juce::Image one = juce::ImageFileFormat::loadFrom(juce::File(file("dpi72.png")));
    juce::Image two = juce::ImageFileFormat::loadFrom(juce::File(file("dpi144.png")));
    t_rect b = rect("obj-1");
    // The picture's origin is the top left of the span, so the box's position in the patcher is
    // shifted by that corner.
    int x = (int)(b.x - all.x), y = (int)(b.y - all.y), w = (int)b.width, h = (int)b.height;
    int at1 = dark(one, x, y, w, h), at2 = dark(two, 2 * x, 2 * y, 2 * w, 2 * h);
    EXPECT_GT(at1, 20) << "the box is in the picture";
    // Twice the size means up to four times the pixels. Asking for more than double leaves room
    // for thin lines and smoothed edges, which do not grow so evenly.
    EXPECT_GT(at2, at1 * 2) << "and twice as large at 144 dpi";
    // Outside every box the picture is the patcher's background.
    EXPECT_GT(one.getPixelAt(one.getWidth() - 2, 1).getBrightness(), 0.8f);
}

TEST_F(ViewImages, ZoomedImageOfAnAreaAndBoxImages) {
    show(fixture_text(true), 400, 300);
    t_rect area{0, 0, 100, 50};
    // The surface belongs to the caller, which destroys it after use. At zoom 1 an area of 100 by
    // 50 gives one pixel per unit.
    t_jsurface* s = (t_jsurface*)object_method(view, gensym("getimage"), &area);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 100);
    jgraphics_surface_destroy(s);
    // Passed by address like the area, because object_method() hands its arguments on as pointers.
    // A zoom of 2 turns 100 by 50 units into 200 by 100 pixels.
    double zoom = 2;
    s = (t_jsurface*)object_method(view, gensym("getzoomedimage"), &area, &zoom);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 200);
    EXPECT_EQ(jgraphics_image_surface_get_height(s), 100);
    jgraphics_surface_destroy(s);
    EXPECT_DOUBLE_EQ(patcherview_get_zoomfactor(view), 1);
    // A box at four times its size, taken without the selection, which comes back after.
    t_rect r = rect("obj-1");
    kelview::BoxComponent* bc = canvas()->boxComponentFromBox(box("obj-1"));
    canvas()->selectBox(bc, true);
    // A scroll position away from the origin makes a missing restore visible. It is read back on
    // the next line because the viewport may limit what was asked for.
    canvas()->getViewport()->setViewPosition(3, 4);
    juce::Point<int> scroll = canvas()->getViewport()->getViewPosition();
    s = (t_jsurface*)object_method(view, gensym("getboximage"), box("obj-1"), &r);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(s), (long)std::lround(r.width * 4));
    EXPECT_EQ(jgraphics_image_surface_get_height(s), (long)std::lround(r.height * 4));
    jgraphics_surface_destroy(s);
    EXPECT_TRUE(canvas()->isBoxSelected(bc));
    EXPECT_EQ(canvas()->getViewport()->getViewPosition(), scroll);
    EXPECT_DOUBLE_EQ(patcherview_get_zoomfactor(view), 1);
    // A box of another patcher has no place in this view, so asking for its picture must give null
    // and still leave the zoom at 1.
    t_jpatcher* other = kptest::load_string(fixture_text(), "elsewhere");
    ASSERT_NE(other, nullptr);
    canvas()->getViewport()->setViewPosition(0, 0);
    EXPECT_EQ(object_method(view, gensym("getboximage"), jpatcher_get_firstobject(other), &r), nullptr);
    object_free(other);
    EXPECT_DOUBLE_EQ(patcherview_get_zoomfactor(view), 1);
}

TEST_F(ViewImages, AnEmptyPatcherOrACancelledPanelWritesNothing) {
    show(R"({"patcher":{"boxes":[],"lines":[]}})", 300, 200);
    {
        // Lives in its own block so that it collects the messages of this one export and stops
        // before the next part.
        keltest::PostCapture posts;
        patcherview_doexportimage(view, gensym(file("empty.png").c_str()), 72, t_rect{0, 0, 0, 0});
        EXPECT_TRUE(posts.contains("export image: nothing to do since patcher is empty"));
    }
    EXPECT_FALSE(fs::exists(file("empty.png")));
    show(fixture_text(true), 300, 200);
    previousHook = fileutils_setdialoghook(answer_dialog);
    // With no answer set, answer_dialog() returns 1, which stands for a cancelled panel. It still
    // records what it was asked, and the next two checks read that.
    s_dialogAnswer.clear();
    patcherview_doexportimage(view, gensym(""), 144, t_rect{0, 0, 0, 0});
    EXPECT_EQ(s_dialogType, KEL_FOURCC_S("PNG "));
    // The name suggested in the panel must already end in the extension, whatever the patcher is
    // called.
    EXPECT_EQ(s_dialogName.substr(s_dialogName.size() - 4), ".png");
    EXPECT_TRUE(fs::is_empty(dir)) << "cancelled: nothing written";
    // Through the panel: the chosen file.
    s_dialogAnswer = file("chosen.png");
    patcherview_doexportimage(view, gensym(""), 144, t_rect{0, 0, 0, 0});
    juce::Image im = juce::ImageFileFormat::loadFrom(juce::File(file("chosen.png")));
    ASSERT_TRUE(im.isValid());
    // At 144 dpi the picture is twice the span, so the resolution survives the way through the
    // panel.
    EXPECT_NEAR(im.getWidth(), span().width * 2, 1.0);
}

TEST_F(ViewImages, TheExportMessageTakesTheFileTheResolutionAndTheArea) {
    show(fixture_text(true), 400, 300);
    // As the application sends it: file, dpi, then the area x, y, width, height.
    t_atom args[6];
    // The message carries everything in one flat list of six atoms, so their order is the
    // interface: the file first, the resolution second, then the four numbers of the area.
    atom_setsym(args, gensym(file("message.png").c_str()));
    atom_setlong(args + 1, 144);
    const double area[4] = {10, 20, 100, 40};
    for (int k = 0; k < 4; k++) atom_setfloat(args + 2 + k, area[k]);
    typedmess(view, gensym("exportimage"), 6, args);
    juce::Image im = juce::ImageFileFormat::loadFrom(juce::File(file("message.png")));
    ASSERT_TRUE(im.isValid());
    // The area of 100 by 40 units at 144 dpi gives 200 by 80 pixels. The size follows the area
    // passed in and not the span of the boxes.
    EXPECT_EQ(im.getWidth(), 200);
    EXPECT_EQ(im.getHeight(), 80);
}

TEST_F(ViewImages, TheSelectionOrTheGivenBoxesAreExported) {
    show(fixture_text(false), 400, 300);
    canvas()->selectBox(canvas()->boxComponentFromBox(box("obj-1")), true);
    // With no boxes listed, the one selected box sets the size: the surface is as wide as "obj-1",
    // not as the whole patcher.
    t_jsurface* s = patcherview_getexportimagesurface_ex(view, 72, 0, nullptr, 0, 0, t_rect{0, 0, 0, 0});
    ASSERT_NE(s, nullptr);
    EXPECT_NEAR(jgraphics_image_surface_get_width(s), rect("obj-1").width, 1.0);
    jgraphics_surface_destroy(s);
    t_atom two[2];
    atom_setobj(two, box("obj-1"));
    atom_setobj(two + 1, box("obj-2"));
    t_rect both{0, 0, 0, 0};
    jpatcher_boxspan(patcher, view, 2, two, &both);
    // "obj-1" is still selected here, yet the surface has the width of both listed boxes, so a
    // given list goes before the selection.
    s = patcherview_getexportimagesurface_ex(view, 144, 2, two, 1, 0, t_rect{0, 0, 0, 0});
    ASSERT_NE(s, nullptr);
    EXPECT_NEAR(jgraphics_image_surface_get_width(s), both.width * 2, 1.0);
    jgraphics_surface_destroy(s);
}

// An owner that takes file drops and records what reaches it.
struct Owner {
    t_object ob;
};
t_class* s_owner = nullptr;
std::vector<std::string> s_heard;
// Writes each drop down as one line of text, with the number of files, the first file and the
// point, so that a single comparison checks all that arrived.
long owner_drop(Owner*, t_object* view, long argc, t_atom* argv, t_pt pt) {
    s_heard.push_back("dropfiles " + std::to_string(argc) + " " + (argc ? atom_getsym(argv)->s_name : "") + " " +
                      std::to_string((int)pt.x) + "," + std::to_string((int)pt.y) + (view ? "" : " noview"));
    // An unusual result, so the test can tell the owner's own answer, passed back through the
    // view, from a plain 0 or 1.
    return 7;
}

TEST_F(ViewImages, FileDragsGoToTheViewsOwner) {
    show(fixture_text(), 300, 200);
    t_atom files[1];
    atom_setsym(files, gensym("/tmp/a.wav"));
    t_pt pt{12, 34};
    auto ask = [&](const char* what) {
        // The point is a struct passed by value, which object_method() cannot carry, so the method
        // is called through its real signature. -99 marks a message that the view lacks and cannot
        // be mistaken for a refusal, which is 0.
        method m = zgetfn(view, gensym(what));
        return m ? (long)((long (*)(t_object*, t_pt, long, t_atom*))m)(view, pt, 1, files) : -99;
    };
    EXPECT_EQ(ask("isinterestedinfiledrag"), 0) << "no owner";
    EXPECT_EQ(ask("dropfiles"), 0);
    if (!s_owner) {
        s_owner = class_new("viewimages_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_addmethod(s_owner, (method)owner_drop, "dropfiles", A_CANT, 0);
        class_register(gensym("nobox"), s_owner);
    }
    t_object* owner = (t_object*)object_alloc(s_owner);
    object_attr_setobj(view, gensym("owner"), owner);
    // The same question gave 0 without an owner. Having a "dropfiles" method is enough for a yes,
    // although this owner has no "isinterestedinfiledrag" of its own.
    EXPECT_EQ(ask("isinterestedinfiledrag"), 1) << "an owner with dropfiles";
    EXPECT_EQ(ask("dragenter"), 0) << "the owner has no dragenter";
    EXPECT_EQ(ask("dropfiles"), 7);
    // One line in all: neither the drop made before there was an owner nor the question about
    // interest reached owner_drop().
    ASSERT_EQ(s_heard.size(), 1u);
    EXPECT_EQ(s_heard[0], "dropfiles 1 /tmp/a.wav 12,34");
    // The view lets go of the owner before it is freed, so it is not left with a pointer to a dead
    // object.
    object_attr_setobj(view, gensym("owner"), nullptr);
    object_free(owner);
}

TEST_F(ViewImages, ANewObjectBoxGoesWhereAskedBeingTypedIntoInOneUndoStep) {
    show(fixture_text(), 400, 300);
    t_object* ctl = jpatcher_get_controller(patcher);
    long before = jpatcher_get_count(patcher);
    // The point (0, 0) stands for the middle of what is visible. The row (0, 10) shows that a
    // single zero is an ordinary coordinate: the box lands at x 0.
    struct Case {
        double x, y;
        bool centre;
    } cases[] = {{0, 0, true}, {0, 10, false}, {120, 200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        t_jbox* b = (t_jbox*)patcherview_newobjectbox(view, c.x, c.y);
        ASSERT_NE(b, nullptr);
        t_rect r{};
        jbox_get_patching_rect(b, &r);
        double ex = c.x, ey = c.y;
        if (c.centre) {
            // Worked out from the visible rectangle at that moment, so the expectation holds
            // whatever the scroll position is.
            t_rect v = canvas()->getVisibleCanvasRect();
            ex = v.x + v.width / 2;
            ey = v.y + v.height / 2;
        }
        EXPECT_NEAR(r.x, ex, 0.01);
        EXPECT_NEAR(r.y, ey, 0.01);
        EXPECT_EQ(canvas()->editBox, b) << "being typed into";
        EXPECT_EQ(jpatcher_get_count(patcher), before + 1);
        // Left empty it goes; the insertion was one undo step of its own.
        canvas()->endEditBox();
        // The count is back where it began, so every row starts from the same number of boxes.
        EXPECT_EQ(jpatcher_get_count(patcher), before);
    }
    // With text: the editor starts with it, and the insertion undoes in one step.
    t_atom text;
    atom_setsym(&text, gensym("+ 5"));
    // The text comes as an atom list of length 1. The point is away from the origin, so the box is
    // placed there directly.
    t_jbox* b = (t_jbox*)patcherview_inserttextobj_autocomplete(view, 1, &text, t_pt{50, 220}, 0);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(canvas()->editor, nullptr);
    EXPECT_EQ(canvas()->editor->getText(), "+ 5");
    // endEditBox() removes a box whose text was left empty, as the loop above shows. With editBox
    // cleared beforehand, the new box stays in the patcher, and the undo that follows has an
    // insertion to take back.
    canvas()->editor->setText("", false);
    canvas()->editBox = nullptr;   // leave the box: undo takes it
    canvas()->endEditBox();
    EXPECT_EQ(jpatcher_get_count(patcher), before + 1);
    ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
    EXPECT_EQ(jpatcher_get_count(patcher), before);
}

} // namespace

// A picture of the patcher shows neither the selection nor anything of the cord layer's
// kept picture, and leaves the selection and that picture as they were.
TEST_F(ViewImages, APictureLeavesOutTheSelectionAndKeepsTheCordLayersPicture) {
    show(fixture_text(false), 400, 300);
    // Painting first gives the cord layer its kept picture, whose survival is checked at the end,
    // and fills "picture" with the view as it looks without a selection.
    paint();
    t_rect area{20, 20, 140, 200};
    juce::Image plain = canvas()->createPatcherSnapshot(area, false);
    ASSERT_TRUE(plain.isValid());
    // A juce::Image shares its pixels when assigned, so a true copy is needed to hold the first
    // state while paint() makes the next one.
    juce::Image screen = picture.createCopy();
    kelview::BoxComponent* bc = canvas()->boxComponentFromBox(box("obj-2"));
    canvas()->selectBox(bc, true);
    ASSERT_TRUE(canvas()->isBoxSelected(bc));
    // On screen the selection shows around the box.
    paint();
    // Proves that the selection does change the screen. Without this, a snapshot with no trace of
    // the selection would say nothing.
    int shown = 0;
    for (int y = 0; y < screen.getHeight(); y++)
        for (int x = 0; x < screen.getWidth(); x++) shown += !near(screen.getPixelAt(x, y), picture.getPixelAt(x, y), 8);
    EXPECT_GT(shown, 100) << "no selection on screen";
    t_rect r = rect("obj-2");
    juce::Image selected = canvas()->createPatcherSnapshot(area, false);
    // The comparison below walks both images with the bounds of the first, so their sizes have to
    // match.
    ASSERT_EQ(selected.getBounds(), plain.getBounds());
    int differ = 0;
    // Pixels are compared exactly here, unlike the screen check above with its tolerance of 8,
    // since both snapshots draw the same content.
    for (int y = 0; y < plain.getHeight(); y++)
        for (int x = 0; x < plain.getWidth(); x++) differ += plain.getPixelAt(x, y) != selected.getPixelAt(x, y);
    EXPECT_EQ(differ, 0) << "the selection is in the picture";
    EXPECT_TRUE(canvas()->isBoxSelected(bc));
    EXPECT_NE(canvas()->patchlineLayer.getCachedComponentImage(), nullptr) << "the cord layer lost its picture";
    // The flag that marks a snapshot under way has to be cleared again once the picture is taken.
    EXPECT_FALSE(canvas()->snapshotting);
    // The cords are in the picture: the cord from obj-1 to obj-2 crosses the gap between them.
    t_rect a = rect("obj-1");
    int cord = 0;
    // Looks at the strip between the two boxes, from 4 units below "obj-1" to 4 units above
    // "obj-2", so that their frames are not counted. It is 40 pixels wide from the left edge of
    // "obj-1", and the area's corner is subtracted to get picture coordinates.
    for (int y = (int)(a.y + a.height + 4 - area.y); y < (int)(r.y - 4 - area.y); y++)
        for (int x = 0; x < 40; x++) cord += plain.getPixelAt((int)(a.x - area.x) + x, y).getBrightness() < 0.7f;
    EXPECT_GT(cord, 10) << "no cord in the picture";
}
