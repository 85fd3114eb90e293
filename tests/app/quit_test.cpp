// The version number, host options, alerts and the quit sequence, in-process.
#include "app/kel_app.h"
#include "files/kel_fileformat.h"
#include "files/kel_sysfile.h"
#include "files/kel_toolfile.h"
#include "sched/kel_qelem.h"
#include "tests/support/post_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Each field takes one hex digit, so "8.1.3" gives 0x813, and a nonzero single adds 0x4000 to make
// 0x4813. A missing last field counts as zero, while null, empty or unreadable text falls back to
// 0x801. Fields stop at 15: 17 becomes f in 0x8f2.
TEST(Version, FromItsText) {
    struct Case {
        const char* text;
        long single;
        short version;
    } cases[] = {
        {"8.1.3", 0, 0x813}, {"8.0", 0, 0x800}, {"", 0, 0x801},       {nullptr, 0, 0x801},
        {"8.1.3", 1, 0x4813}, {"", 1, 0x4801}, {"0.1.0", 0, 0x010},  {"junk", 0, 0x801},
        // Wider fields would run into their neighbours; they stop at their largest value.
        {"8.17.2", 0, 0x8f2}, {"8.1.99", 0, 0x81f},
    };
    // The null text is swapped for a word in the message, because streaming a null char pointer is
    // not allowed.
    for (const Case& c : cases)
        EXPECT_EQ(kel_versionfromtext(c.text, c.single), c.version) << (c.text ? c.text : "(null)") << " " << c.single;
}

TEST(HostOptions, StartAsOneOneNull) {
    long audio = 0;
    unsigned long midi = 0;
    // Starts non-null, so the null read back below must have been written by the getter.
    void* extra = &audio;
    plug_setoptions(1, 1, nullptr);
    plug_getoptions(&audio, &midi, &extra);
    EXPECT_EQ(audio, 1);
    EXPECT_EQ(midi, 1u);
    EXPECT_EQ(extra, nullptr);
    plug_setoptions(-4, 9, &audio);
    plug_getoptions(&audio, &midi, &extra);
    EXPECT_EQ(audio, -4);
    EXPECT_EQ(midi, 9u);
    // The options outlast this test, so they are put back for whatever runs next in the process.
    plug_setoptions(1, 1, nullptr);
}

TEST(KelMessages, AllRegisteredOnceWithLaterOnesListed) {
    const char** names = nullptr;
    long n = kel_waiting_messages(&names);
    // The handlers that belong elsewhere; the shell's own are not among them.
    std::vector<std::string> waiting(names, names + n);
    for (const char* own : {"quit", "getversion", "getsystem", "getarch", "system", "setslop", "seteventinterval",
                            "openfile", "refgen", "shortcut", "tinge"})
        EXPECT_EQ(std::count(waiting.begin(), waiting.end(), own), 0) << own;
    // Exactly one is asked for, so a name listed twice fails as well as a missing one.
    for (const char* later : {"newpatcher", "newtext", "newproj", "openlesson"})
        EXPECT_EQ(std::count(waiting.begin(), waiting.end(), later), 1) << later;
}

// Headless alerts show their text on the console and take the first button.
TEST(Alerts, WindowQuestionsTakeTheFirstButtonAndShowTheirText) {
    mess_init();
    keltest::PostCapture cap;
    EXPECT_EQ(wind_advise(nullptr, "Save changes to %s before closing?", "a.kelpat"), 1);
    EXPECT_EQ(wind_advise_explain(nullptr, "Replace?", "It exists", "Replace", "Cancel", ""), 1);
    // With no main text the call answers 0 and shows nothing, which is why three texts are
    // expected below from four calls.
    EXPECT_EQ(wind_advise_explain(nullptr, nullptr, "ignored", "OK", nullptr, nullptr), 0);
    std::string wide(3000, 'w');
    wind_advise(nullptr, "%s", wide.c_str());   // cut to the 2,048-byte buffer
    std::vector<std::string> t = cap.texts(1);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0], "Save changes to a.kelpat before closing?");
    EXPECT_EQ(t[1], "Replace?: It exists");
    // The 3,000 characters are cut to 2,047, leaving one byte of the buffer for the terminator.
    EXPECT_EQ(t[2].size(), 2047u);
}

// Taking the mark also clears it, so the second take answers 0.
TEST(Alerts, NoCancelHoldsForOneQuestion) {
    EXPECT_EQ(wind_nocancel_take(), 0);
    wind_nocancel();
    EXPECT_EQ(wind_nocancel_take(), 1);
    EXPECT_EQ(wind_nocancel_take(), 0);
}

// The index of a use still waiting for the queue is written by the quit tasks.
TEST(QuitSequence, ACacheUseBeforeQuitLeavesTheIndexOnDisk) {
    mess_init();
    char tmpl[] = "/tmp/kelquitcacheXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string config = std::string(tmpl) + "/config";
    // Set before the cache reset and the first folder lookup, so the index lands in the temporary
    // folder and not in the user's own settings.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    kelcache_reset_for_testing();
    short prefs = 0;
    ASSERT_EQ(preferences_path(nullptr, 1, &prefs), 0);
    kelcache_usefile(gensym("quit-key"), 0, nullptr);
    short folder = kelcache_getpath();
    ASSERT_NE(folder, 0);
    // Without this check, an index written at once by the use would pass for one written by the
    // quit tasks.
    EXPECT_NE(path_exists(folder, "cacheinfo.json"), 1) << "the use waits for the queue";
    quittask_exec();
    t_filehandle* fh = nullptr;
    ASSERT_EQ(path_opensysfile("cacheinfo.json", folder, &fh, PATH_READ_PERM), 0);
    // The handle starts empty and is filled by the read. The terminator asked for there lets the
    // string below find its end.
    t_handle h = sysmem_newhandle(0);
    ASSERT_EQ(sysfile_readtextfile(fh, h, 1 << 20, TEXT_NULL_TERMINATE), 0);
    std::string text(*h);
    sysmem_freehandle(h);
    sysfile_close(fh);
    EXPECT_NE(text.find("\"quit-key\" : {"), std::string::npos) << text;
    std::filesystem::remove_all(tmpl);
}

TEST(QuitSequence, RefusedWhileTheDebuggerIsStopped) {
    mess_init();
    keltest::PostCapture cap;
    kel_pump_setdebuggerstopped(1);
    wind_quit();
    // Cleared straight after the attempt, since the flag belongs to the whole process and would
    // affect later quits.
    kel_pump_setdebuggerstopped(0);
    // A refused quit must leave no trace of having begun, besides posting its reason.
    EXPECT_EQ(kel_quitting(), 0);
    EXPECT_TRUE(cap.contains("Quitting is not possible now: Before you can quit, you need to finish debugging"));
}

} // namespace
