// Without a resolver of its own the drawing interface names and finds files through
// the file layer: path ids, the search path and copies of files inside collectives.
#include "graphics_fixture.h"

#include <cstdlib>

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_safewrite.h"
#include "tests/support/post_capture.h"

#include <cerrno>

using namespace gfxtest;

namespace {
const char* kSvg = "<svg xmlns='http://www.w3.org/2000/svg' width='7' height='5'><rect width='7' height='5'/></svg>";

// The file layer reads its folders from the environment once: point them into the test folder.
void startFileLayer() {
    static bool started = [] {
        juce::File root = tempFolder().getChildFile("xdg");
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            juce::File d = root.getChildFile(v);
            d.createDirectory();
            setenv(v, d.getFullPathName().toRawUTF8(), 1);
        }
        path_init();
        fileformat_init();
        return true;
    }();
    (void)started;
}

// Takes the test's own resolver away for one test.
struct FileLayerOnly {
    FileLayerOnly() {
        startFileLayer();
        kelgfx::setPathResolver(nullptr);
        kelgfx::setFileLocator(nullptr);
    }
    ~FileLayerOnly() { installTestResolvers(); }
};
} // namespace

TEST(JGraphicsFiles, PathIdsAndTheSearchPath) {
    FileLayerOnly only;
    juce::File folder = tempFolder().getChildFile("layer");
    ASSERT_TRUE(folder.createDirectory().wasOk());
    const short id = path_new_fromposix(folder.getFullPathName().toRawUTF8());
    ASSERT_NE(id, 0);

    t_jsurface* s = jgraphics_image_surface_create(0, 6, 4);
    EXPECT_EQ(jgraphics_image_surface_writepng(s, "pic.png", id, 72), 0);
    EXPECT_TRUE(folder.getChildFile("pic.png").existsAsFile());
    jgraphics_surface_destroy(s);
    s = jgraphics_image_surface_create_from_file("pic.png", id);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 6);
    jgraphics_surface_destroy(s);
    EXPECT_EQ(jgraphics_image_surface_create_from_file("absent.png", id), nullptr);

    ASSERT_TRUE(folder.getChildFile("found.svg").replaceWithText(kSvg));
    t_jsvg* svg = jsvg_create_from_file("found.svg", id);
    ASSERT_NE(svg, nullptr);
    jsvg_destroy(svg);
    // Found by name along the search path.
    if (!path_getcache()) path_buildcache();
    path_addpath(id, 0, 0);
    auto* d = static_cast<juce::Drawable*>(jsvg_load_drawable("found.svg", nullptr));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->getWidth(), 7);
    jsvg_uncache_drawable("found.svg");
    path_removepath(id);
}

// The drawing layer gives the file kinds their icons: pictures of the "fileicons" folder,
// a known kind's kept and handed out as references.
// A picture written onto a full disk leaves the file that was there as it was.
TEST(JGraphicsFiles, APictureWrittenOnAFullDiskKeepsTheOldFile) {
    FileLayerOnly only;
    juce::File folder = tempFolder().getChildFile("fulldisk");
    ASSERT_TRUE(folder.createDirectory().wasOk());
    const short id = path_new_fromposix(folder.getFullPathName().toRawUTF8());
    ASSERT_NE(id, 0);
    ASSERT_TRUE(folder.getChildFile("pic.png").replaceWithText("the old picture"));
    t_jsurface* s = jgraphics_image_surface_create(0, 64, 64);
    keltest::PostCapture posts;
    kelfiles::safe_write_fail_after(20, ENOSPC);
    EXPECT_NE(jgraphics_image_surface_writepng(s, "pic.png", id, 72), 0);
    kelfiles::safe_write_fail_after(-1, 0);
    EXPECT_EQ(folder.getChildFile("pic.png").loadFileAsString(), "the old picture");
    EXPECT_TRUE(posts.contains(folder.getChildFile("pic.png").getFullPathName().toStdString() +
                               ": error writing file: No space left on device"))
        << ::testing::PrintToString(posts.texts());
    EXPECT_EQ(jgraphics_image_surface_writepng(s, "pic.png", id, 72), 0);
    EXPECT_GT(folder.getChildFile("pic.png").getSize(), 20);
    jgraphics_surface_destroy(s);
}

TEST(JGraphicsFiles, FileKindsTakeTheirIconsFromTheDrawingLayer) {
    FileLayerOnly only;
    juce::File icons = tempFolder().getChildFile("kinds").getChildFile("interfaces").getChildFile("fileicons");
    ASSERT_TRUE(icons.createDirectory().wasOk());
    const short id = path_new_fromposix(icons.getFullPathName().toRawUTF8());
    ASSERT_NE(id, 0);
    t_jsurface* s = jgraphics_image_surface_create(0, 9, 7);
    ASSERT_EQ(jgraphics_image_surface_writepng(s, "kvtestkind_icon.png", id, 72), 0);
    ASSERT_EQ(jgraphics_image_surface_writepng(s, "kvtestother_icon.png", id, 72), 0);
    jgraphics_surface_destroy(s);
    const short interfaces = path_new_fromposix(icons.getParentDirectory().getFullPathName().toRawUTF8());
    path_addpath(interfaces, 0, 0);
    jgraphics_init();
    filekind_add(gensym("kvtestkind"), gensym(".kvk"), gensym("Kvk "));
    auto* known = (t_jsurface*)filekind_nametoicon(gensym("kvtestkind"));
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(known), 9);
    EXPECT_EQ(jgraphics_image_surface_get_height(known), 7);
    auto* again = (t_jsurface*)filekind_nametoicon(gensym("kvtestkind"));
    EXPECT_EQ(again, known) << "kept, not loaded again";
    jgraphics_surface_destroy(again);
    jgraphics_surface_destroy(known);
    // A name of no kind gets its picture for the caller alone.
    auto* other = (t_jsurface*)filekind_nametoicon(gensym("kvtestother"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(other), 9);
    jgraphics_surface_destroy(other);
    EXPECT_EQ(filekind_nametoicon(gensym("kvtestnone")), nullptr);
    path_removepath(interfaces);
}
