// The picture slots on the test control: a name holding ".svg" anywhere loads as SVG, a
// missing file posts "can't find", "usepicture" 0 frees every slot, remapped repaints
// leave no copies behind, "fileusage" reports what is loaded and "updatepath" reloads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kernel/kel_binbuf.h"
#include "tests/externals/roviwidgets/rovi_fixture.h"
#include "tests/support/post_capture.h"

namespace fs = std::filesystem;

namespace {

using rovitest::RoviTest;

// A plain green square that fills its whole area, so a pixel from the middle shows whether the
// file's own colour was used.
const char* kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" viewBox="0 0 20 20">
<rect x="0" y="0" width="20" height="20" fill="#00ff00"/></svg>)";

// The files are written to a folder of the test's own before the control is made. Each test then
// names two of them, the first for slot 0 and the second for slot 1.
class Pictures : public RoviTest {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("rovipictures-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "ring.svg") << kSvg;
        // A picture in PNG form whose name holds ".svg" before its own extension.
        std::ofstream(dir / "knob.svg.png") << "\x89PNG\r\n\x1a\n not really";
        // A small real bitmap, written by the drawing layer.
        t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 8, 8);
        t_jgraphics* g = jgraphics_create(s);
        jgraphics_rectangle(g, 0, 0, 8, 8);
        jgraphics_set_source_rgba(g, 0, 0, 1, 1);
        jgraphics_fill(g);
        // The drawing context is finished with before the surface is written out, and the surface
        // is released only after that.
        jgraphics_destroy(g);
        jgraphics_image_surface_writepng(s, (dir / "blue.png").c_str(), 0, 72);
        jgraphics_surface_destroy(s);
        ASSERT_NE(make("\"parameter_mmin\":0.0,\"parameter_mmax\":1.0"), nullptr);
    }
    void TearDown() override {
        // The base class tears down first, so the files are still there while it does.
        RoviTest::TearDown();
        fs::remove_all(dir);
    }
    std::string file(const char* name) const { return (dir / name).string(); }
    // Both names go in with one attribute call, so the two slots are always replaced together.
    void pictures(const std::string& off, const std::string& on) {
        t_atom a[2];
        atom_setsym(a, gensym(off.c_str()));
        atom_setsym(a + 1, gensym(on.c_str()));
        object_attr_setvalueof(x, gensym("pictures"), 2, a);
    }
    // Refers to the control's own picture state and not to a copy: reads after a message see its
    // effect, and tests can set fields directly.
    t_rovipictures& pics() { return control()->pics; }
    fs::path dir;
};

TEST_F(Pictures, ANameHoldingSvgLoadsAsSvgAndAMissingFileIsNamed) {
    object_attr_setlong(x, gensym("usepicture"), 1);
    keltest::PostCapture posts;
    pictures(file("knob.svg.png"), file("ring.svg"));
    EXPECT_EQ(is_svg(x, &pics(), 0), 1);
    EXPECT_EQ(pics().slots[0].is_svg, 1) << "tried as an SVG";
    EXPECT_EQ(pics().slots[0].surface, nullptr);
    EXPECT_EQ(pics().slots[0].svg, nullptr) << "not an SVG inside: the slot stays empty";
    EXPECT_NE(pics().slots[1].svg, nullptr);
    EXPECT_TRUE(posts.texts(POST_KIND_ERROR).empty()) << "a file found but not readable is silent here";
    pictures("nowhere.png", "<none>");
    EXPECT_EQ(posts.texts(POST_KIND_ERROR), (std::vector<std::string>{"can't find nowhere.png"}));
    EXPECT_EQ(pics().slots[0].surface, nullptr);
    EXPECT_EQ(pics().slots[1].svg, nullptr) << "\"<none>\" loads nothing";
}

TEST_F(Pictures, UsepictureOffFreesEverySlotAndOnLoadsThemAgain) {
    // SVGs are counted against this starting number, so any that were already alive do not matter.
    // The bitmap in slot 0 is not an SVG, which is why naming both files adds only 1.
    long before = jsvg_live_count();
    object_attr_setlong(x, gensym("usepicture"), 1);
    pictures(file("blue.png"), file("ring.svg"));
    EXPECT_NE(pics().slots[0].surface, nullptr);
    EXPECT_EQ(jsvg_live_count(), before + 1);
    object_attr_setlong(x, gensym("usepicture"), 0);
    EXPECT_EQ(pics().slots[0].surface, nullptr);
    EXPECT_EQ(pics().slots[1].svg, nullptr);
    EXPECT_EQ(jsvg_live_count(), before);
    // The names outlive the freed pictures, so switching back on loads both again without naming
    // them.
    object_attr_setlong(x, gensym("usepicture"), 1);
    EXPECT_NE(pics().slots[0].surface, nullptr);
    EXPECT_NE(pics().slots[1].svg, nullptr);
    // With pictures off, naming files loads nothing.
    object_attr_setlong(x, gensym("usepicture"), 0);
    pictures(file("blue.png"), file("ring.svg"));
    EXPECT_EQ(pics().slots[0].surface, nullptr);
    EXPECT_EQ(jsvg_live_count(), before);
}

TEST_F(Pictures, RemappedRepaintsLeaveNoCopiesAndTakeTheTextColour) {
    object_attr_setlong(x, gensym("usepicture"), 1);
    pictures("<none>", file("ring.svg"));
    ASSERT_NE(pics().slots[1].svg, nullptr);
    pics().remapsvgcolors = 1;
    control()->textcolor = t_jrgba{1, 0, 0, 1};
    // Taken after slot 1 has loaded, so the picture itself is included. A copy left behind at each
    // paint would raise the count by 5.
    long live = jsvg_live_count();
    // At 22 by 22 the inset of one pixel on each side leaves 20 by 20, the picture's own size, and
    // (11, 11) falls in its middle.
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 22, 22);
    t_jgraphics* g = jgraphics_create(s);
    for (int i = 0; i < 5; i++) object_method(x, gensym("paintpicture"), g, 22.0, 22.0);
    EXPECT_EQ(jsvg_live_count(), live) << "every remapped copy is destroyed once drawn";
    t_jrgba c{};
    jgraphics_image_surface_get_pixel(s, 11, 11, &c);
    EXPECT_GT(c.red, 0.8) << "drawn in the text colour, not the file's green";
    EXPECT_LT(c.green, 0.2);
    // Without remapping the file's own colour; inset by one pixel (the corner stays clear).
    pics().remapsvgcolors = 0;
    // Wipes the red of the earlier paints, so both the green and the clear corner come from the
    // next paint alone.
    jgraphics_image_surface_clear(s, 0, 0, 22, 22);
    object_method(x, gensym("paintpicture"), g, 22.0, 22.0);
    jgraphics_image_surface_get_pixel(s, 11, 11, &c);
    EXPECT_GT(c.green, 0.8);
    jgraphics_image_surface_get_pixel(s, 0, 0, &c);
    EXPECT_LT(c.alpha, 0.1);
    jgraphics_destroy(g);
    jgraphics_surface_destroy(s);
}

TEST_F(Pictures, FileUsageReportsLoadedPicturesAndUpdatepathReloads) {
    object_attr_setlong(x, gensym("usepicture"), 1);
    pictures(file("blue.png"), file("missing.svg"));
    t_binbuf* b = binbuf_new();
    object_method(x, gensym("fileusage"), b);
    // One "#CX addfile 0 NAME PATH" for the loaded bitmap, none for the missing SVG.
    ASSERT_EQ(binbuf_countatoms(b), 6);
    // The six atoms are the five words and the semicolon that ends the message; index 1 is the
    // selector and index 3 the name.
    EXPECT_EQ(atom_getsym(b->b_atoms + 1), gensym("addfile"));
    EXPECT_NE(std::string(atom_getsym(b->b_atoms + 3)->s_name).find("blue.png"), std::string::npos);
    // The buffer belongs to the test, which created it; the control only fills it.
    freeobject((t_object*)b);
    object_attr_setlong(x, gensym("usepicture"), 0);
    b = binbuf_new();
    // A new buffer is needed here, or the earlier entry would be counted as well.
    object_method(x, gensym("fileusage"), b);
    EXPECT_EQ(binbuf_countatoms(b), 0) << "pictures off: nothing used";
    freeobject((t_object*)b);

    // A stale path: "updatepath" finds the file elsewhere and loads every picture again.
    object_attr_setlong(x, gensym("usepicture"), 1);
    pictures(file("blue.png"), file("ring.svg"));
    short right = pics().paths[1];
    // Moves the stored path away from the true one, so the check below passes only if the file is
    // looked up again.
    pics().paths[1] = (short)(right + 1000);
    jsvg_destroy(pics().slots[1].svg);
    // The slot has to be cleared once its SVG is destroyed, or the reload would find a pointer to
    // freed memory. It also means that a picture found there afterwards was newly loaded.
    pics().slots[1].svg = nullptr;
    object_method(x, gensym("updatepath"));
    EXPECT_EQ(pics().paths[1], right);
    EXPECT_NE(pics().slots[1].svg, nullptr);
}

} // namespace
