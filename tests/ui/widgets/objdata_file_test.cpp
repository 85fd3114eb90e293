// The path layer's toolkit file helper: a file of a folder of the path layer becomes the
// toolkit file of its system path, and what the path layer cannot name gives none.
#if defined(JUCE_STANDALONE_APPLICATION)
#include "tests/ui/widgets/ui_fixture.h"

#include "media/audio/toolkit/kel_pathfile.h"

namespace {

TEST(ObjectCatalogueFiles, AFileOfAFolderBecomesItsToolkitFile) {
    keltest::ui_root();
    std::string dir = keltest::ui_test_dir();
    std::string full = keltest::write_file(dir, "synth plug.vst3", "x");
    short folder = keltest::folder_id(dir);
    ASSERT_NE(folder, 0);
    juce::File f = makeJuceFileFromFilenameAndPath("synth plug.vst3", folder);
    EXPECT_EQ(f.getFullPathName().toStdString(), full);
    EXPECT_TRUE(f.existsAsFile());
    // A file the folder lacks is still named there; the caller finds it missing.
    juce::File missing = makeJuceFileFromFilenameAndPath("gone.vst3", folder);
    EXPECT_EQ(missing.getFullPathName().toStdString(), dir + "/gone.vst3");
    EXPECT_FALSE(missing.exists());
    // No name, or a folder the path layer does not know: no file.
    EXPECT_EQ(makeJuceFileFromFilenameAndPath("", folder), juce::File());
    EXPECT_EQ(makeJuceFileFromFilenameAndPath(nullptr, folder), juce::File());
    EXPECT_EQ(makeJuceFileFromFilenameAndPath("synth plug.vst3", 31999), juce::File());
}

} // namespace
#endif
