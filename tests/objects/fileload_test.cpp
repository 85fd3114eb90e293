// Opening files by name: patcher documents in a temporary folder load with their load
// bangs, or queue them while loading is suspended; text files send their messages.
#include <unistd.h>
#include "app/kel_patcherclasses.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"
#include "tests/objects/harness.h"
#include "tests/support/post_capture.h"
#include "tests/support/temp_home.h"

using namespace objtest;

namespace {

// When KEL_TEST_SOURCE_DIR is unset, the path is taken from the current directory. A fixture that
// can't be opened gives an empty string rather than an error, so the failure shows up later, when
// the text is loaded.
std::string fixture_text(const char* name) {
    const char* root = std::getenv("KEL_TEST_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/tests/objects/fixtures/" + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own temporary folder holding lc.kelpat, with vol as the path id under which
// the loaders find it. Objects handed to keep() belong to the fixture, and TearDown frees them
// before the folder is deleted.
class FileLoad : public ObjectsTest {
protected:
    static void SetUpTestSuite() {
        ObjectsTest::SetUpTestSuite();
        // Loading a file adds it to the recent names, which are kept in the preferences folder.
        static const std::string home = keltest::make_temp_home("kel-fileload");
        kel_patcherclasses_init();
        path_init();
        fileformat_init();
    }
    void SetUp() override {
        ObjectsTest::SetUp();
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kel_fileload_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        keltest::remove_at_exit(dir);
        write("lc.kelpat", fixture_text("load_close.kelpat"));
        vol = path_new_fromposix(dir.c_str());
        ASSERT_NE(vol, 0);
    }
    void TearDown() override {
        for (t_object* o : made) object_free(o);
        std::system(("rm -rf '" + dir + "'").c_str());
        ObjectsTest::TearDown();
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file, so a load on the next line reads the whole text.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }
    // Null passes straight through, so a load can be wrapped here and asserted afterwards. Hand
    // over an object once: a second entry would make TearDown free it twice, which is why tests
    // compare reused copies without keeping them.
    t_object* keep(t_object* o) {
        if (o) made.push_back(o);
        return o;
    }
    static std::vector<std::string> printed(const keltest::PostCapture& posts) {
        std::vector<std::string> r;
        for (auto& l : posts.lines()) r.push_back(l.text);
        return r;
    }
    std::string dir;
    short vol = 0;
    std::vector<t_object*> made;
};

TEST_F(FileLoad, EntryPointsLoadAPatcherAndFireItsLoadBangOnce) {
    // Lambdas without captures convert to plain function pointers, so loaders with longer
    // parameter lists fit the same two-argument slot as fileload.
    struct C {
        const char* what;
        t_object* (*load)(const char* name, short path);
    } cases[] = {
        {"fileload", fileload},
        {"fileload_type", [](const char* n, short p) { return fileload_type(n, p, KEL_FOURCC('J', 'S', 'O', 'N')); }},
        {"lowload_type", [](const char* n, short p) { return lowload_type(n, p, 0, 0, nullptr, 0); }},
        {"lowload_type with arguments",
         [](const char* n, short p) {
             t_atom av[2];
             atom_setlong(av, 7);
             atom_setsym(av + 1, gensym("x"));
             return lowload_type(n, p, 0, 2, av, 0);
         }},
        {"primload", primload},
        {"onecopy_fileload", onecopy_fileload},
    };
    // Each round ends with its patcher freed. Without that, onecopy_fileload at the end of the
    // table would find an open copy and print no bang of its own.
    for (const C& c : cases) {
        SCOPED_TRACE(c.what);
        keltest::PostCapture posts;
        t_object* p = keep(c.load("lc.kelpat", vol));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(jpatcher_is_patcher(p));
        EXPECT_EQ(jpatcher_get_filename((t_jpatcher*)p), gensym("lc.kelpat"));
        EXPECT_EQ(printed(posts), std::vector<std::string>{"bang"});
        // made was emptied at the end of the previous round, so its front is the patcher just
        // loaded.
        EXPECT_EQ(loader_findtoplevelwindow("lc.kelpat", vol), made.front());
        for (t_object* o : made) object_free(o);
        // The pointers are dead after the loop above; leaving them in the list would make TearDown
        // free them again.
        made.clear();
        EXPECT_EQ(loader_findtoplevelwindow("lc.kelpat", vol), nullptr);   // freed ones are forgotten
    }
}

TEST_F(FileLoad, OpenCopiesAreReusedOnlyWhenAsked) {
    keltest::PostCapture posts;
    t_object* a = keep(fileload("lc.kelpat", vol));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(onecopy_fileload("lc.kelpat", vol), a);
    // The last argument selects reuse: 1 accepts the copy already open, while 0 below forces a
    // second one.
    EXPECT_EQ(fileload_unique("lc.kelpat", vol, 0, 1), a);
    t_object* b = keep(fileload_unique("lc.kelpat", vol, 0, 0));
    EXPECT_NE(b, nullptr);
    EXPECT_NE(b, a);
    EXPECT_EQ(dropload("lc.kelpat", vol), 1);   // shown again, not loaded again
    // One bang for a and one for b; the three calls that found an open copy add none.
    EXPECT_EQ(printed(posts), (std::vector<std::string>{"bang", "bang"}));
}

TEST_F(FileLoad, SuspendedLoadsQueueTheirLoadBangsUntilTheLastResume) {
    keltest::PostCapture posts;
    // Suspending nests, and each call returns the new depth. Here it goes 1, 2, then back to 1 and
    // 0 on resuming, and the queued bangs fire at the step to 0.
    EXPECT_EQ(loadbang_suspend(), 1);
    EXPECT_EQ(loadbang_suspend(), 2);
    t_object* a = keep(fileload("lc.kelpat", vol));
    t_object* b = keep(fileload("lc.kelpat", vol));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(printed(posts).empty());
    EXPECT_EQ(loadbang_queuehead(), b);   // newest first; a is linked behind it
    EXPECT_EQ(loadbang_resume(), 1);
    EXPECT_TRUE(printed(posts).empty());
    EXPECT_EQ(loadbang_resume(), 0);
    EXPECT_EQ(printed(posts), (std::vector<std::string>{"bang", "bang"}));
    EXPECT_EQ(loadbang_queuehead(), nullptr);
    EXPECT_EQ(loadbang_resume(), 0);   // an extra resume does nothing
}

TEST_F(FileLoad, AQueuedPatcherFreedBeforeTheResumeIsLeftOut) {
    keltest::PostCapture posts;
    loadbang_suspend();
    // Not passed to keep(), because the test frees this one itself while it is still queued.
    t_object* a = fileload("lc.kelpat", vol);
    t_object* b = keep(fileload("lc.kelpat", vol));
    ASSERT_TRUE(a && b);
    object_free(a);
    // a was queued first and so sat behind b; taking it out leaves the head as it was, and the
    // resume prints a single bang.
    EXPECT_EQ(loadbang_queuehead(), b);
    loadbang_resume();
    EXPECT_EQ(printed(posts), std::vector<std::string>{"bang"});
}

TEST_F(FileLoad, NameloadFindsTheFileOnTheSearchPath) {
    // nameload is given no path id, so the folder has to be on the search path. Both settings
    // outlive the fixture and are undone at the end of the test.
    path_addpath(vol, 0, 0);
    locatefile_setslowsearch(1);
    keltest::PostCapture posts;
    t_object* p = keep(nameload("lc.kelpat", 0, nullptr, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(nameload_unique("lc.kelpat", 0, nullptr, 0, 1), p);
    EXPECT_EQ(printed(posts), std::vector<std::string>{"bang"});
    EXPECT_EQ(nameload("nowhere.kelpat", 0, nullptr, 0), nullptr);
    EXPECT_EQ(printed(posts), (std::vector<std::string>{"bang", "nowhere.kelpat: can't find file"}));
    locatefile_setslowsearch(0);
    path_removepath(vol);
}

// A box class that notes what "//" named when it was made.
void* s_slash_seen = nullptr;
t_class* s_probe = nullptr;
// Runs while the file's boxes are being made, the moment at which the binding of "//" can be
// observed; startupfile has put the old value back by the time it returns.
void* probe_new() {
    s_slash_seen = gensym("//")->s_thing;
    return object_alloc(s_probe);
}

TEST_F(FileLoad, StartupfileNamesTheGlobalObjectWhileLoading) {
    // The class stays registered for the whole process, so a repeated run of the test must not
    // register it again.
    if (!s_probe) {
        s_probe = class_new("kelflprobe", (method)probe_new, nullptr, sizeof(t_object), nullptr, 0);
        class_register(gensym("box"), s_probe);
    }
    t_object* global = keep((t_object*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    ASSERT_NE(global, nullptr);
    fileload_setglobalobject(global);
    write("g.kelpat", R"({"patcher":{"boxes":[
        {"box":{"kelclass":"newobj","text":"kelflprobe","id":"obj-1"}}],"lines":[]}})");
    // Both start as null, so a match with global can only come from this load, and null is the
    // value to be restored.
    s_slash_seen = nullptr;
    gensym("//")->s_thing = nullptr;
    EXPECT_EQ(startupfile("g.kelpat", vol, 0), 1);
    EXPECT_EQ(s_slash_seen, (void*)global);
    EXPECT_EQ(gensym("//")->s_thing, nullptr);   // restored afterwards
    EXPECT_EQ(startupfile("missing.kelpat", vol, 0), 0);
    // Cleared before TearDown frees the patcher, so the loader isn't left holding a dead pointer.
    fileload_setglobalobject(nullptr);
    // startupfile returns a status and not the patcher, so the window is looked up by name to have
    // it freed.
    if (t_object* p = loader_findtoplevelwindow("g.kelpat", vol)) keep(p);
}

TEST_F(FileLoad, TextFilesSendTheirMessagesAndOtherKindsAreRefused) {
    t_object* target = keep((t_object*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    ASSERT_NE(target, nullptr);
    // Binding the patcher to the symbol lets the text file address it by name. primload returns
    // null for such a file, so the dirty flag is the proof that the message arrived.
    gensym("kel_fileload_target")->s_thing = target;
    write("msgs.txt", "kel_fileload_target dirty;\n");
    EXPECT_EQ(primload("msgs.txt", vol), nullptr);
    EXPECT_EQ(jpatcher_getdirty((t_jpatcher*)target), 1);
    gensym("kel_fileload_target")->s_thing = nullptr;

    // A null text means the file is not written at all. In the broken case the text is 11
    // characters long, so the parser runs out at column 12.
    struct C {
        const char* file;
        const char* text;
        const char* error;
    } cases[] = {
        {"nopatcher.kelpat", "{\"boxes\":[]}", "patcher file nopatcher.kelpat missing patcher!"},
        {"broken.kelpat", "{\"patcher\":", "error parsing patcher file broken.kelpat: line 1, column 12: unexpected end of text"},
        {"absent.kelpat", nullptr, "patcher file absent.kelpat: no such file"},
        {"old.klb", "x", "old.klb: patchers in the old binary form cannot be read"},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.text) write(c.file, c.text);
        keltest::PostCapture posts;
        EXPECT_EQ(dropload(c.file, vol), 0);
        ASSERT_EQ(posts.lines().size(), 1u);
        EXPECT_EQ(posts.lines()[0].text, c.error);
    }
}

// A file far larger than the steps in which the loader gives parsed pages back:
// every cord still carries, with and without arguments; bad bytes and an empty
// file are refused with the file's name.
TEST_F(FileLoad, LargeFilesLoadWholeAndBadBytesAreRefused) {
    // Builds loadbang, 3000 boxes of "+ 1" and a print, with ids 1 to 3002, each joined to the
    // next by one of 3001 cords. The bang makes the first box output 1 and each later one adds 1,
    // so print shows 3000; one lost cord would leave nothing printed.
    constexpr int kChain = 3000;
    std::string text = "{ \"patcher\" : { \"boxes\" : [\n";
    auto box = [&](int id, const std::string& t, int ins, int outs) {
        text += std::string(id > 1 ? ",\n" : "") + "{ \"box\" : { \"kelclass\" : \"newobj\", \"text\" : \"" + t +
                "\", \"id\" : \"obj-" + std::to_string(id) + "\", \"numinlets\" : " + std::to_string(ins) +
                ", \"numoutlets\" : " + std::to_string(outs) + ", \"patching_rect\" : [ 10.0, " +
                std::to_string(id * 30) + ".0, 60.0, 22.0 ] } }";
    };
    box(1, "loadbang", 1, 1);
    for (int i = 0; i < kChain; i++) box(i + 2, "+ 1", 2, 1);
    box(kChain + 2, "print", 1, 0);
    text += "\n], \"lines\" : [\n";
    for (int i = 1; i <= kChain + 1; i++)
        text += std::string(i > 1 ? ",\n" : "") + "{ \"patchline\" : { \"source\" : [ \"obj-" + std::to_string(i) +
                "\", 0 ], \"destination\" : [ \"obj-" + std::to_string(i + 1) + "\", 0 ] } }";
    text += "\n] } }\n";
    ASSERT_GT(text.size(), 2u * 256 * 1024);
    write("big.kelpat", text);
    // The argument 5 is used by no box, so both rounds must give the same count and the same
    // output.
    for (long argc : {0L, 1L}) {
        SCOPED_TRACE(argc);
        keltest::PostCapture posts;
        t_atom arg;
        atom_setlong(&arg, 5);
        t_object* p = keep(lowload_type("big.kelpat", vol, 0, argc, argc ? &arg : nullptr, 0));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(jpatcher_get_count((t_jpatcher*)p), kChain + 2);
        EXPECT_EQ(printed(posts), std::vector<std::string>{std::to_string(kChain)});
    }

    // The explicit length of 15 keeps the NUL that follows the 14 characters of complete JSON;
    // without it the string would stop before that byte. The text is a std::string for the same
    // reason.
    struct C {
        const char* file;
        std::string text;
        const char* error;
    } cases[] = {
        {"nul.kelpat", std::string("{\"patcher\":{}}\0", 15) + std::string(300 * 1024, ' '),
         "error parsing patcher file nul.kelpat: text holds a NUL byte"},
        {"empty.kelpat", "", "error parsing patcher file empty.kelpat: line 1, column 1: unexpected end of text"},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.file);
        // Binary mode and a byte count put exactly these bytes on disk. An empty text still
        // creates the file, so that case tests empty content and not a missing file.
        std::ofstream(dir + "/" + c.file, std::ios::binary).write(c.text.data(), (std::streamsize)c.text.size());
        keltest::PostCapture posts;
        EXPECT_EQ(dropload(c.file, vol), 0);
        ASSERT_EQ(posts.lines().size(), 1u);
        EXPECT_EQ(posts.lines()[0].text, c.error);
    }
}

} // namespace

namespace {

// Objects of a loaded file find their patcher and box in their own table.
TEST_F(FileLoad, LoadedObjectsKnowTheirPatcherAndBox) {
    write("ops.kelpat", R"({"patcher":{"boxes":[
        {"box":{"kelclass":"newobj","text":"+ 1","id":"obj-1"}},
        {"box":{"kelclass":"newobj","text":"* 2.5","id":"obj-2"}},
        {"box":{"kelclass":"newobj","text":"loadbang","id":"obj-3"}}],"lines":[]}})");
    auto* p = (t_jpatcher*)keep(fileload("ops.kelpat", vol));
    ASSERT_NE(p, nullptr);
    struct C {
        const char* id;
        const char* assist;   // of the outlet; null: not an operator
    } cases[] = {{"obj-1", "Result = Left + Right"}, {"obj-2", "Result = Left * Right"}, {"obj-3", nullptr}};
    for (const C& c : cases) {
        SCOPED_TRACE(c.id);
        t_jbox* b = jpatcher_getboxfromid(p, gensym(c.id));
        ASSERT_NE(b, nullptr);
        t_object* o = jbox_get_object(b);
        ASSERT_NE(o, nullptr);
        t_object* found = nullptr;
        EXPECT_EQ(object_obex_lookup(o, gensym("#P"), &found), 0);
        EXPECT_EQ(found, (t_object*)p);
        // found still holds the patcher here, so a lookup that left it untouched would fail the
        // comparison with the box.
        EXPECT_EQ(object_obex_lookup(o, gensym("#B"), &found), 0);
        EXPECT_EQ(found, (t_object*)b);
        EXPECT_EQ(jpatcher_getjboxfromobj(p, o), b);
        if (!c.assist) continue;
        // Starts empty, so an assist method that writes nothing fails the comparison.
        char text[512] = "";
        object_method(o, gensym("assist"), nullptr, (void*)2, (void*)0, text);
        EXPECT_STREQ(text, c.assist);
    }
}

} // namespace
