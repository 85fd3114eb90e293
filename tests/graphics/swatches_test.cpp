// The shared swatch palette on a private preferences folder: the defaults, reading files
// of every shape, the fallback file, and writing at shut-down only after a change.
#include "graphics/kel_swatches.h"

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Gives the preferences folder as a POSIX path for the std::filesystem and stream calls, or an
// empty string when either step fails.
std::string prefs() {
    short path = 0;
    char posix[MAX_PATH_CHARS] = "";
    if (preferences_path("", 1, &path) != 0 || path_toposix(path, posix) != 0) return "";
    return posix;
}

// The same folder as prefs(), in the numeric form that swatches_read and dictionary_read take.
short prefs_path() {
    short path = 0;
    preferences_path("", 1, &path);
    return path;
}

// The stream is a temporary, so the file is closed by the end of the statement and the next call
// can read it.
void write(const std::string& name, const std::string& text) { std::ofstream(prefs() + "/" + name) << text; }

// For n = 2 this gives {"swatches":[{"color":C},{"color":C}]}; the comma goes before each entry
// but the first, and n = 0 leaves an empty list.
std::string entries(int n, const char* colour) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(i ? "," : "") + "{\"color\":" + colour + "}";
    return "{\"swatches\":[" + s + "]}";
}

// Exact comparison is intended: a value must survive parsing and writing without drift.
bool same(const t_jrgba& a, const t_jrgba& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

class Swatches : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The home has to be settled before anything asks for the preferences folder; a
        // configuration folder already set in the environment is kept.
        if (!std::getenv("XDG_CONFIG_HOME")) keltest::make_temp_home("kel-swatches");
        jpatcher_api_init();
    }
    void SetUp() override {
        // Dropping the palette in memory and then the files makes the next access start from the
        // defaults, whatever ran before. Removing a file that is absent is no error.
        kelswatches::reset();
        for (const char* f : {"swatches.kelswatches", "swatches.kelpref", "mine.kelswatches"}) fs::remove(prefs() + "/" + f);
    }
    void TearDown() override { kelswatches::reset(); }
};

TEST_F(Swatches, TheDefaults) {
    EXPECT_EQ(kelswatches::count(), 56);   // no file: the defaults stay
    EXPECT_TRUE(same(kelswatches::get(0), {0, 0, 0, 1}));
    EXPECT_TRUE(same(kelswatches::get(1), {1, 1, 1, 1}));
    // For example 207 / 255 = 0.8117647, kept as 0.811765, and 95 / 255 = 0.372549.
    EXPECT_TRUE(same(kelswatches::get(8), {0.811765, 0.372549, 0.372549, 1})) << "bytes over 255 to six decimals";
    EXPECT_TRUE(same(kelswatches::get(53), {0.96, 0.44, 0.48, 1}));
    EXPECT_TRUE(same(kelswatches::get(54), {0.28, 0.92, 0.64, 1}));
    EXPECT_TRUE(same(kelswatches::get(55), {0.741176, 0.184314, 0.756863, 1}));
}

TEST_F(Swatches, ReadingFilesOfEveryShape) {
    const t_jrgba half = {0.5, 0.25, 0.125, 0.75};
    struct Case {
        const char* name;
        std::string text;
        long result;
        int set;   // how many leading swatches become `half`
    };
    // A result of 0 means that the list was found, not that a colour changed: entries with three
    // numbers are passed over. Of sixty entries the first 56 are used.
    const Case cases[] = {
        {"sixty entries", entries(60, "[0.5,0.25,0.125,0.75]"), 0, 56},
        {"ten entries", entries(10, "[0.5,0.25,0.125,0.75]"), 0, 10},
        {"three numbers each", entries(56, "[0.5,0.25,0.125]"), 0, 0},
        {"no entries", entries(0, "[]"), 0, 0},
        {"no swatches key", "{\"colors\":[]}", -1, 0},
        {"not a dictionary", "not json at all", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kelswatches::reset();
        write("mine.kelswatches", c.text);
        EXPECT_EQ(swatches_read("mine.kelswatches", prefs_path()), c.result);
        for (int i = 0; i < 56; ++i) {
            t_jrgba def = {0, 0, 0, 0};
            if (i >= c.set) {
                // The expected default is fetched from a fresh palette, which loses what was read,
                // so the file is read again before the comparison.
                kelswatches::reset();
                def = kelswatches::get(i);
                swatches_read("mine.kelswatches", prefs_path());
            }
            EXPECT_TRUE(same(kelswatches::get(i), i < c.set ? half : def)) << i;
        }
    }
    EXPECT_EQ(swatches_read("no-such-file.kelswatches", prefs_path()), -1);
}

TEST_F(Swatches, InitFallsBackToTheOlderFile) {
    // This file parses but has no swatches key, so loading must go on to swatches.kelpref rather
    // than stop at the first file found.
    write("swatches.kelswatches", "{\"other\":1}");
    write("swatches.kelpref", entries(1, "[0.1,0.2,0.3,0.4]"));
    kelswatches::count();
    EXPECT_TRUE(same(kelswatches::get(0), {0.1, 0.2, 0.3, 0.4}));
}

TEST_F(Swatches, ShutDownWritesOnlyAfterAChangeAndTheFileRoundTrips) {
    const std::string file = prefs() + "/swatches.kelswatches";
    write("swatches.kelpref", entries(2, "[0.1,0.2,0.3,0.4]"));
    kelswatches::count();   // loading is no change
    swatches_shutdown();
    EXPECT_FALSE(fs::exists(file)) << "nothing changed, nothing written";
    kelswatches::set(5, {0.123456, 0.5, 0.75, 1});
    swatches_shutdown();
    ASSERT_TRUE(fs::exists(file));
    t_dictionary* d = nullptr;
    ASSERT_EQ(dictionary_read("swatches.kelswatches", prefs_path(), &d), KEL_ERR_NONE);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, gensym("swatches"), &ac, &av), KEL_ERR_NONE);
    EXPECT_EQ(ac, 56);
    object_free(d);
    // The values are copied while still in memory, because the reset below discards them.
    t_jrgba written[56];
    for (int i = 0; i < 56; ++i) written[i] = kelswatches::get(i);
    kelswatches::reset();
    // The older file still exists with two entries, so finding swatch 5 proves that the newly
    // written file is preferred.
    kelswatches::count();   // the next run reads what this one wrote
    for (int i = 0; i < 56; ++i) EXPECT_TRUE(same(kelswatches::get(i), written[i])) << i;
    EXPECT_TRUE(same(kelswatches::get(0), {0.1, 0.2, 0.3, 0.4}));
    EXPECT_TRUE(same(kelswatches::get(5), {0.123456, 0.5, 0.75, 1}));
    auto stamp = fs::last_write_time(file);
    // The palette was only loaded since the last write, so the file must keep its time stamp.
    swatches_shutdown();
    EXPECT_EQ(fs::last_write_time(file), stamp) << "written once per change";
}

}   // namespace
