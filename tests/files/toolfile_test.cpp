// Buffered files, file-usage messages, the cache index and the recent lists.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utime.h>

#include "files_fixture.h"
#include "files/files_internal.h"
#include "files/kel_safewrite.h"
#include "files/kel_toolfile.h"
#include "kernel/kel_binbuf.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "tests/support/post_capture.h"

using keltest::FilesTest;

namespace {

class Toolfile : public FilesTest {};

TEST_F(Toolfile, CheckAcceptsVersionsTwoAndThree) {
    // Both neighbours of the accepted pair, 1 and 4, are in the table, so a range check that is
    // off by one on either side fails here.
    struct Case { long version, result; } cases[] = {{1, 1}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {0, 1}};
    for (const auto& c : cases) EXPECT_EQ(toolfile_check(nullptr, c.version), c.result) << c.version;
}

TEST_F(Toolfile, ReadingPastTheEndOfADiskFile) {
    std::string bytes(513, 'x');
    // An odd step of 7 runs through all 256 byte values, zero included, before repeating. The last
    // byte, index 512, is 3584 mod 256 = 0, so it must be told apart from the -1 that marks the
    // end.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    write("t513.bin", bytes);
    t_toolfile* tf = toolfile_new("t513.bin", id(""), 0);
    ASSERT_NE(tf, nullptr);
    EXPECT_EQ(toolfile_length(tf), 513);
    char buf[600];
    // Asks for 87 bytes more than the file holds: the count returned is what was read, and only
    // that much of the buffer is compared.
    EXPECT_EQ(toolfile_fread(tf, buf, 600), 513);
    EXPECT_EQ(std::string(buf, 513), bytes);
    EXPECT_EQ(toolfile_getc(tf), -1);
    EXPECT_EQ(toolfile_getc(tf), -1);
    toolfile_seek(tf, 512);
    EXPECT_EQ(toolfile_getc(tf), (unsigned char)bytes[512]) << "a seek clears the end";
    toolfile_free(tf);
    // With type 0 a missing file gives null. The writing test below passes a type for a file that
    // does not exist yet and gets one created.
    EXPECT_EQ(toolfile_new("missing.bin", id(""), 0), nullptr);
}

TEST_F(Toolfile, WritingFlushesInBlocks) {
    t_toolfile* tf = toolfile_new("w.bin", id(""), KEL_FOURCC('T', 'E', 'X', 'T'));
    ASSERT_NE(tf, nullptr);
    std::string data;
    for (int i = 0; i < 1500; ++i) data += char('a' + i % 26);
    // The first 1000 bytes go in with one call and the other 500 one at a time, so the two ways of
    // writing must keep their order within one file.
    EXPECT_EQ(toolfile_fwrite(tf, data.data(), 1000), 1000);
    for (int i = 1000; i < 1500; ++i) EXPECT_EQ(toolfile_putc(tf, data[size_t(i)]), 0);
    EXPECT_EQ(toolfile_error(tf), 0);
    // The file is read back only after the free, since its tail may still sit in the buffer until
    // then; the error has to be asked for earlier, while the object exists.
    toolfile_free(tf);
    EXPECT_EQ(read(dir + "/w.bin"), data);
    // Created again: emptied.
    tf = toolfile_new("w.bin", id(""), KEL_FOURCC('T', 'E', 'X', 'T'));
    toolfile_putc(tf, 'z');
    toolfile_free(tf);
    EXPECT_EQ(read(dir + "/w.bin"), "z");
}

TEST_F(Toolfile, MemoryAndBurp) {
    t_handle h = sysmem_newhandle(5);
    memcpy(*h, "hello", 5);
    // The length given, 3, is shorter than the handle's 5 bytes, so reading must stop after "hel".
    // The handle holds no terminating zero; the length alone sets the end.
    t_toolfile* tf = toolfile_fromhandle(h, 3);
    ASSERT_NE(tf, nullptr);
    std::string got;
    // The result is kept in a long, not a char, so that the end mark -1 stays distinct from a byte
    // of 255.
    for (long c; (c = toolfile_getc(tf)) >= 0;) got += char(c);
    EXPECT_EQ(got, "hel");
    toolfile_free(tf);
    EXPECT_EQ(sysmem_handlesize(h), 5) << "the handle stays the caller's";
    sysmem_freehandle(h);
    write("b.bin", "abcdefghij");
    tf = toolfile_new("b.bin", id(""), 0);
    EXPECT_EQ(toolfile_getc(tf), 'a');
    // One byte has been read by now; the reads after this call must go on from the second byte,
    // without losing or repeating any.
    toolfile_burp(tf);
    got.clear();
    for (long c; (c = toolfile_getc(tf)) >= 0;) got += char(c);
    EXPECT_EQ(got, "bcdefghij");
    toolfile_free(tf);
}

class FileUsage : public FilesTest {};

// The binbuf stays the caller's. The handle is dereferenced only after the conversion, because
// growing it may move its memory, and the text is copied out before the handle is freed.
std::string text_of(t_binbuf* b) {
    t_handle h = sysmem_newhandle(0);
    long size = 0;
    binbuf_totext(b, h, &size);
    std::string s(*h, size_t(size));
    sysmem_freehandle(h);
    return s;
}

// At namespace scope because the package hook is a plain function pointer: its lambda can capture
// nothing, so the test steers its answer through this variable.
long g_packages_known = 0;

TEST_F(FileUsage, MessagesForEachDependency) {
    write("fu/dep.txt", "x");
    short fu = id("fu");
    // The first message below is given only a bare file name; with this default folder it is found
    // and gets the folder's id.
    path_setdefault(fu, 0);
    t_binbuf* b = binbuf_new();
    ASSERT_NE(b, nullptr);
    fileusage_addfile(b, 1, "dep.txt", 0);
    fileusage_addfiletype(b, 0, (dir + "/fu/dep.txt").c_str(), fu, KEL_FOURCC('T', 'E', 'X', 'T'));
    fileusage_addfilename(b, 2, "some name");
    fileusage_addpathname(b, 3, "/a/b");
    fileusage_copyfolder(b, "media", 4);
    fileusage_makefolder(b, "extra");
    fileusage_setpackagehook([](const char*) { return g_packages_known; });
    t_symbol* subs[2] = {gensym("help"), gensym("patchers")};
    keltest::PostCapture cap;
    // The hook still answers 0 here, so this call posts an error and adds no message: the expected
    // text has one line for "pk" although it is added twice.
    fileusage_addpackage(b, "pk", subs, 2);
    EXPECT_TRUE(cap.contains("unable to locate package 'pk', could not add to standalone"));
    g_packages_known = 1;
    fileusage_addpackage(b, "pk", subs, 2);
    fileusage_addpackage(b, "pk2", nullptr, 0);
    // The hook outlives the test, so it is taken out again before another test can run into it.
    fileusage_setpackagehook(nullptr);
    std::string want = "#CX addfile 1 dep.txt " + std::to_string(fu) + " ;\n" +
                       "#CX addfiletype 0 dep.txt " + std::to_string(fu) + " TEXT ;\n" +
                       "#CX addfilename 2 \"some name\" ;\n#CX addpathname 3 /a/b ;\n#CX copyfolder media 4 ;\n"
                       "#CX makefolder extra ;\n#CX addpackage pk pk_help_patchers ;\n#CX addpackage pk2 \"\" ;\n";
    EXPECT_EQ(text_of(b), want);
    object_free(b);
    path_freelist(path_getlist(4));
}

class KelCache : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        short prefs = 0;
        ASSERT_EQ(preferences_path(nullptr, 1, &prefs), 0);   // start-up makes it; without one there is no cache
        // Drops what an earlier test left in memory. It comes after the preferences folder is
        // known to exist, as the cache lives inside that folder.
        kelcache_reset_for_testing();
    }
};

TEST_F(KelCache, EntriesStayValidUntilTheFileChanges) {
    write("kc/src.txt", "v1");
    short kc = id("kc");
    t_symbol* key = gensym("kc-key");
    EXPECT_EQ(kelcache_checkfile(key, kc, "src.txt"), 0) << "no entry yet";
    kelcache_usefile(key, kc, "src.txt");
    EXPECT_EQ(kelcache_checkfile(key, kc, "src.txt"), 1);
    EXPECT_EQ(kelcache_checkfile(key, 0, nullptr), 1) << "path 0 only asks for the entry";
    // Survives a restart through cacheinfo.json.
    kelcache_reset_for_testing();
    EXPECT_EQ(kelcache_checkfile(key, kc, "src.txt"), 1);
    std::string cachedir = std::string(getenv("XDG_CONFIG_HOME")) + "/kel/Cache";
    std::string index = read(cachedir + "/cacheinfo.json");
    EXPECT_NE(index.find("\"kc-key\" : {"), std::string::npos) << index;
    EXPECT_NE(index.find("\"last_accessed\" : "), std::string::npos);
    // A changed file invalidates the entry.
    struct utimbuf times = {1000000000, 1000000000};
    ASSERT_EQ(utime((dir + "/kc/src.txt").c_str(), &times), 0);
    EXPECT_EQ(kelcache_checkfile(key, kc, "src.txt"), 0);
    write("kc2/src.txt", "v1");
    // Makes the entry valid again for the changed file, so that the 0 on the next check is due to
    // the other folder and not to the old time.
    kelcache_usefile(key, kc, "src.txt");
    EXPECT_EQ(kelcache_checkfile(key, id("kc2"), "src.txt"), 0) << "another file of the same name";
    EXPECT_EQ(kelcache_getpath(), path_new_fromposix(cachedir.c_str()));
}

// Lets the global scheduler's clocks due by now fire, then runs the main thread's queue.
void run_queue() {
    double now = 0;
    scheduler_gettime(scheduler_getglobal(), &now);
    // The clocks run before the queue, so work that a clock puts on the queue is done in the same
    // call.
    scheduler_run(scheduler_getglobal(), now + 1);
    sched_dequeue();
}

TEST_F(KelCache, ABurstOfUsesIsWrittenOnceFromTheQueue) {
    std::string index = std::string(getenv("XDG_CONFIG_HOME")) + "/kel/Cache/cacheinfo.json";
    kelcache_getpath();
    // With the old index gone, the file's mere presence later on proves that a write took place.
    std::remove(index.c_str());
    write("burst/src.txt", "v1");
    short burst = id("burst");
    for (int i = 0; i < 40; ++i) kelcache_usefile(gensym(("burst-" + std::to_string(i)).c_str()), burst, "src.txt");
    EXPECT_NE(access(index.c_str(), F_OK), 0) << "the uses themselves write nothing";
    run_queue();
    std::string text = read(index);
    for (int i : {0, 17, 39}) EXPECT_NE(text.find("\"burst-" + std::to_string(i) + "\" : {"), std::string::npos) << i << text;
    EXPECT_NE(text.find("\"path\" : "), std::string::npos) << text;
    // Nothing is left to write: a removed index stays away until the next use.
    std::remove(index.c_str());
    run_queue();
    EXPECT_NE(access(index.c_str(), F_OK), 0) << "the burst was written once";
    kelcache_usefile(gensym("burst-late"), 0, nullptr);
    run_queue();
    text = read(index);
    EXPECT_NE(text.find("\"burst-late\" : {"), std::string::npos) << text;
    // The file holding the burst was removed above, so its entries can only have come back from
    // memory.
    EXPECT_NE(text.find("\"burst-39\" : {"), std::string::npos) << "the index is written whole" << text;
}

TEST_F(KelCache, AMalformedIndexStartsEmpty) {
    std::string cachedir = std::string(getenv("XDG_CONFIG_HOME")) + "/kel/Cache";
    kelcache_getpath();
    FILE* f = fopen((cachedir + "/cacheinfo.json").c_str(), "wb");
    // The text breaks off inside a string, after the key "a" was already seen; the check below
    // fails if a half-read entry is kept.
    fputs("{ \"a\" : { \"path\" : \"unterminated", f);
    fclose(f);
    // Without this the check would be answered from memory. The file is read again at the next
    // use, which is why the capture only has to be in place before the check.
    kelcache_reset_for_testing();
    keltest::PostCapture cap;
    EXPECT_EQ(kelcache_checkfile(gensym("a"), 0, nullptr), 0);
    EXPECT_TRUE(cap.contains("cacheinfo.json: not a cache index; starting empty"));
}

TEST_F(FileUsage, NamesThatDoNotFitAreRefusedNotCut) {
    write("fn/quite-a-long-name.txt", "x");
    short fn = id("fn");
    // The name has 21 characters and needs 22 bytes with its terminator: it fits in 64 but not in
    // 8. A refusal must give -1, an empty name and one console message.
    struct Case { const char* name; short path; long size; long err; const char* out; } cases[] = {
        {"quite-a-long-name.txt", fn, 64, 0, "quite-a-long-name.txt"},
        {"/some/folder/quite-a-long-name.txt", fn, 64, 0, "quite-a-long-name.txt"},   // a given path takes the last name
        {"quite-a-long-name.txt", fn, 8, -1, ""},
        {"quite-a-long-name.txt", 0, 8, -1, ""},
    };
    path_setdefault(fn, 0);
    for (const auto& c : cases) {
        keltest::PostCapture cap;
        char out[64];
        // Filled with a visible letter so that an output left untouched cannot pass for the empty
        // name a refusal must write.
        memset(out, 'x', sizeof out);
        // A copy, because the function takes a pointer to the path and the table is const.
        short path = c.path;
        EXPECT_EQ(fileusage_preparefilename(out, c.name, c.size, &path), c.err) << c.name << c.size;
        EXPECT_STREQ(out, c.out) << c.name << c.size;
        EXPECT_EQ(cap.texts().size(), c.err ? 1u : 0u) << c.name << c.size;
    }
    path_freelist(path_getlist(4));
}

class RecentFiles : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        // The file goes before the reset, or the next use of the list would read back what an
        // earlier test saved.
        std::remove(prefs_file().c_str());
        kelfiles::recent_reset_for_testing();
    }
    void TearDown() override { kelfiles::recent_reset_for_testing(); }
    static std::string prefs_file() {
        short prefs = 0;
        char folder[MAX_PATH_CHARS] = "";
        if (preferences_path(nullptr, 1, &prefs) != 0 || path_toabsolutesystempath(prefs, "", folder) != 0) return "";
        std::string d = folder;
        if (!d.empty() && d.back() == '/') d.pop_back();
        return d + "/recentitems.txt";
    }
    // The list's full names relative to this test's folder, as "c a b".
    std::string list() {
        long count = 0;
        t_atom* atoms = nullptr;
        EXPECT_EQ(recent_getlist(&count, &atoms), 0);
        std::string out;
        for (long i = 0; i < count; ++i) {
            std::string n = atom_getsym(atoms + i)->s_name;
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test; the extra 1 drops the slash after the folder.
            if (n.rfind(dir + "/", 0) == 0) n = n.substr(dir.size() + 1);
            out += (out.empty() ? "" : " ") + n;
        }
        // The array belongs to the caller; with an empty list there may be none to free.
        if (atoms) sysmem_freeptr(atoms);
        return out;
    }
};

TEST_F(RecentFiles, OpenedFilesGoFirstOnceAndMissingOnesNever) {
    for (const char* n : {"a.kelpat", "b.kelpat", "c.kelpat"}) write(n, "{}");
    // A folder with a patcher's name exists on disk but is not a file, so it must be kept out like
    // a missing one.
    mkdir("folder.kelpat");
    short here = id("");
    const t_fourcc json = KEL_FOURCC('J', 'S', 'O', 'N');
    struct Step {
        const char* name;
        short path;
        const char* after;
    } steps[] = {
        {"a.kelpat", here, "a.kelpat"},
        {"b.kelpat", here, "b.kelpat a.kelpat"},
        {"c.kelpat", here, "c.kelpat b.kelpat a.kelpat"},
        {"a.kelpat", here, "a.kelpat c.kelpat b.kelpat"},   // moves to the front, not twice
        {"missing.kelpat", here, "a.kelpat c.kelpat b.kelpat"},
        {"folder.kelpat", here, "a.kelpat c.kelpat b.kelpat"},
        {"", here, "a.kelpat c.kelpat b.kelpat"},
        {"x.kelpat", -1, "a.kelpat c.kelpat b.kelpat"},   // no such folder
    };
    for (const Step& s : steps) {
        // Adding returns 0 even for a name that is turned away; only the list shows whether it
        // went in.
        EXPECT_EQ(recent_add(s.name, s.path, json), 0) << s.name;
        EXPECT_EQ(list(), s.after) << "after " << s.name;
    }
    EXPECT_EQ(recent_initializing(), 0);
    EXPECT_NE(recent_fromname(gensym((dir + "/c.kelpat").c_str())), nullptr);
    EXPECT_EQ(recent_fromname(gensym((dir + "/missing.kelpat").c_str())), nullptr);
    // Both start with junk values, so the call must set them even when it has nothing to list.
    long count = 5;
    t_atom* atoms = (t_atom*)1;
    EXPECT_EQ(recent_project_getlist(&count, &atoms), 0);
    EXPECT_EQ(count, 0) << "files are not projects";
    EXPECT_EQ(atoms, nullptr);
}

TEST_F(RecentFiles, TheListIsKeptAcrossRunsAndHoldsTheLatestTwenty) {
    const t_fourcc json = KEL_FOURCC('J', 'S', 'O', 'N');
    std::string expect;
    for (int i = 0; i < 25; ++i) {
        std::string n = "p" + std::to_string(i) + ".kelpat";
        write(n, "{}");
        ASSERT_EQ(recent_add(n.c_str(), id(""), json), 0);
        // The newest name goes in front, and p0 to p4 are skipped: 25 files less the 20 kept. The
        // text starts with p24 and ends with p5.
        if (i >= 5) expect = n + (expect.empty() ? "" : " ") + expect;
    }
    EXPECT_EQ(list(), expect) << "the oldest five fell off";
    keltest::PostCapture cap;
    ASSERT_EQ(recent_save(), 0);
    std::string text = read(prefs_file());
    EXPECT_NE(text.find("kel recentfile JSON " + dir + "/p24.kelpat"), std::string::npos) << text;

    // The next run reads the file; an entry whose file has gone is left out, quietly.
    std::remove((dir + "/p20.kelpat").c_str());
    kelfiles::recent_reset_for_testing();
    // Asked before the list is: the state holds from the reset until the first use reads the file.
    EXPECT_EQ(recent_initializing(), 1);
    // The trailing space is erased with the name so that no double space stays behind. One entry
    // less leaves 19, room for exactly one more below.
    std::string gone = "p20.kelpat ";
    std::string want = expect;
    want.erase(want.find(gone), gone.size());
    EXPECT_EQ(list(), want);
    EXPECT_TRUE(cap.texts().empty()) << cap.texts().front();

    // A "recentfile" line of a file still there is added behind the others (while there
    // is room); one gone, not.
    for (const char* n : {"late.kelpat", "later.kelpat"}) write(n, "{}");
    EXPECT_EQ(recent_recentfile(nullptr, gensym("JSON"), gensym((dir + "/late.kelpat").c_str())), 0);
    EXPECT_EQ(recent_recentfile(nullptr, gensym("JSON"), gensym((dir + "/no/such/folder/x").c_str())), -1);
    EXPECT_EQ(recent_recentfile(nullptr, gensym("JSON"), gensym((dir + "/gone.kelpat").c_str())), -1);
    EXPECT_EQ(list(), want + " late.kelpat");
    // The list is at 20 again, so this returns 0 without adding anything. recent_add below does
    // take the same file, at the front.
    EXPECT_EQ(recent_recentfile(nullptr, gensym("JSON"), gensym((dir + "/later.kelpat").c_str())), 0);
    EXPECT_EQ(list(), want + " late.kelpat") << "the list is full";
    ASSERT_EQ(recent_add("later.kelpat", id(""), json), 0);
    // The 24 characters are the first two names with their spaces, 13 and 11.
    EXPECT_EQ(list().substr(0, 24), "later.kelpat p24.kelpat ");
}

// The list is saved whole at every file opened, without waiting on the disk for its
// folder; a preference file's save waits for both.
TEST_F(RecentFiles, SavingTheListFlushesTheFileButNotItsFolder) {
    write("a.kelpat", "{}");
    ASSERT_EQ(recent_add("a.kelpat", id(""), KEL_FOURCC('J', 'S', 'O', 'N')), 0);
    // The counter runs on for the whole process, so only its change since this point says
    // anything.
    long before = kelfiles::safe_write_folder_flushes();
    ASSERT_EQ(recent_save(), 0);
    EXPECT_EQ(kelfiles::safe_write_folder_flushes(), before);
    EXPECT_NE(read(prefs_file()).find("kel recentfile JSON " + dir + "/a.kelpat"), std::string::npos);
    t_binbuf* b = textpreferences_open();
    textpreferences_add(b, "ss", gensym("recentfile"), gensym("x"));
    ASSERT_EQ(kelfiles::textpreferences_replace(b, "kelflushprobe.txt"), 0);
    EXPECT_EQ(kelfiles::safe_write_folder_flushes(), before + 1);
    std::remove((prefs_file().substr(0, prefs_file().rfind('/')) + "/kelflushprobe.txt").c_str());
}

TEST_F(RecentFiles, AFileNamedWithSpacesAndQuotesComesBackWhole) {
    // Spaces, quotes, semicolons and commas all mean something in message text, so the saved line
    // must escape them for the name to return as one symbol.
    const std::string name = "my \"odd\"; patch,1.kelpat";
    write(name, "{}");
    ASSERT_EQ(recent_add(name.c_str(), id(""), KEL_FOURCC('J', 'S', 'O', 'N')), 0);
    ASSERT_EQ(recent_save(), 0);
    kelfiles::recent_reset_for_testing();
    EXPECT_EQ(list(), name);
}

} // namespace
