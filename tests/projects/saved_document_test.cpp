// Patcher documents saved as the application writes them, the projects' dependency cache
// with them: byte-identical round trips of the fixtures, by name in a folder and of a
// subpatcher inside its parent.
#include "tests/patcher/patcher_env.h"

#include "files/kel_path.h"

#include <unistd.h>

using namespace kptest;

namespace {

// One fixture and what its load must show. The lines in console are required but not exhaustive:
// the test looks for each one and lets other lines pass, except those containing "ignored".
struct RoundTrip {
    const char* fixture;
    bool canonical;                        // the fixture is in the form Kel writes
    std::vector<const char*> console;      // console lines loading it must give
};

class SavedDocument : public ::testing::Test {
protected:
    void SetUp() override {
        init();
        received().clear();
    }
};

} // namespace

// Saves each fixture twice, the second time from a patcher rebuilt out of the first save's text,
// and compares the two texts. A fixture that isn't canonical, such as duplicate_ids.kelpat, may
// change in the first save, but that result must then come back unchanged.
TEST_F(SavedDocument, LoadSaveLoadSaveIsByteIdentical) {
    const RoundTrip cases[] = {
        {"flat.kelpat", true, {}},
        {"subpatcher.kelpat", true, {}},
        {"placeholder.kelpat", true, {"nosuchui: no such object", "nosuchobject: no such object"}},
        {"duplicate_ids.kelpat", false, {}},
        {"bad_ports.kelpat", false,
         {"patchcord outlet out of range: deleting patchcord", "patchcord inlet out of range: deleting patchcord",
          "patchcord source obj-99 not found: deleting patchcord"}},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::string original = read_file(fixture_path(c.fixture));
        ASSERT_FALSE(original.empty());
        // Declared outside the two blocks so the texts outlive them; each load gets a Capture of
        // its own, and the first patcher is freed before the second is made.
        std::string first, second;
        {
            Capture cap;
            t_jpatcher* p = jpatcher_load(fixture_path(c.fixture).c_str(), 0);
            ASSERT_NE(p, nullptr) << cap.all();
            for (const char* line : c.console) EXPECT_TRUE(cap.has(line)) << line << "\n" << cap.all();
            EXPECT_FALSE(cap.has("ignored")) << cap.all();
            first = save_text(p);
            object_free(p);
        }
        {
            Capture cap;
            t_jpatcher* p = load_string(first, c.fixture);
            ASSERT_NE(p, nullptr) << cap.all();
            second = save_text(p);
            object_free(p);
        }
        // Two empty texts would compare equal below, so an empty save has to fail here.
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first, second);
        if (c.canonical) {
            EXPECT_EQ(original, first);
        }
    }
}

TEST_F(SavedDocument, FilesAreFoundByNameInAFolder) {
    short folder = path_new_fromposix(temp_dir().c_str());
    ASSERT_NE(folder, 0);
    t_jpatcher* p = jpatcher_load(fixture_path("flat.kelpat").c_str(), 0);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(jpatcher_saveto(p, nullptr, "infolder.kelpat", folder, 0), 0);
    // A patcher saved on its own takes the bare file name, without the folder.
    EXPECT_STREQ(jpatcher_get_filename(p)->s_name, "infolder.kelpat");
    std::string first = read_file(temp_dir() + "/infolder.kelpat");
    object_free(p);
    EXPECT_EQ(first, read_file(fixture_path("flat.kelpat")));
    p = jpatcher_load("infolder.kelpat", folder);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(jpatcher_get_count(p), 5);
    object_free(p);
    unlink((temp_dir() + "/infolder.kelpat").c_str());
    // A folder id nobody made names no file.
    Capture cap;
    EXPECT_EQ(jpatcher_load("infolder.kelpat", 32000), nullptr);
    EXPECT_TRUE(cap.has("patcher file infolder.kelpat: no such file")) << cap.all();
}

TEST_F(SavedDocument, SavingASubpatcherKeepsItInItsParent) {
    t_jpatcher* p = jpatcher_load(fixture_path("subpatcher.kelpat").c_str(), 0);
    ASSERT_NE(p, nullptr);
    t_jpatcher* sub = nullptr;
    // The loop has no break, so with several subpatchers the last one would be used. sub is
    // borrowed from its box: the test frees p and never sub.
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b))
        if (jpatcher_is_patcher(jbox_get_object(b))) sub = (t_jpatcher*)jbox_get_object(b);
    ASSERT_NE(sub, nullptr);
    std::string path = temp_dir() + "/sub-alone.kelpat";
    ASSERT_EQ(jpatcher_saveto(sub, nullptr, path.c_str(), 0, 0), 0);
    // Unlike a top-level patcher, the subpatcher takes no file name from being saved.
    EXPECT_STREQ(jpatcher_get_filename(sub)->s_name, "");
    // The file holds the subpatcher as a patcher of its own.
    t_jpatcher* alone = jpatcher_load(path.c_str(), 0);
    ASSERT_NE(alone, nullptr);
    // Compared while p is still alive, since sub is reached through it.
    EXPECT_EQ(jpatcher_get_count(alone), jpatcher_get_count(sub));
    object_free(alone);
    // The parent still saves it inside itself.
    EXPECT_EQ(save_text(p), read_file(fixture_path("subpatcher.kelpat")));
    object_free(p);
    unlink(path.c_str());
}
