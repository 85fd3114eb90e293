// Collectives: the byte layout, reading what the writer wrote, lookups and entry
// handles, and refusing malformed files without reading outside them.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "tests/files/collective_fixture.h"
#include "files/kel_collective.h"
#include "tests/support/collective_bytes.h"
#include "tests/support/post_capture.h"

using keltest::FilesTest;
using keltest::CollectiveBytes;
using keltest::PostCapture;
using keltest::code;

namespace {

// Tests collectives from both ends: files made by the writer are read back through lookups and
// entry handles, and files put together byte by byte, some of them damaged, are given to the
// reader. An open collective is registered under a volume id until its last reference goes, and
// searches that name no folder can find its entries, so the tests free what they open. The merge
// tests at the end also put a disk folder on the search path and check which copy of a file wins.
const t_fourcc kJSON = KEL_FOURCC('J', 'S', 'O', 'N');
const t_fourcc kTEXT = KEL_FOURCC('T', 'E', 'X', 'T');
// The same four letters open the written file, as the bytes of the empty collective show.
const t_fourcc kColl = KEL_FOURCC('k', 'l', '@', 'c');

// One line containing the part is enough, so other console output does not fail a test.
bool posted(const PostCapture& p, const std::string& part) {
    for (const std::string& t : p.texts())
        if (t.find(part) != std::string::npos) return true;
    return false;
}

long xpentry_action(t_xpcoll* c, const char* name) { return xpcentry_mergeaction(xpcoll_getnamedentry(c, name)); }

class Collective : public keltest::CollectiveTest {};

TEST_F(Collective, EmptyCollectiveIsAHeaderAndAnEmptyDirectory) {
    write_collective("empty.klf", {});
    std::string bytes = read(dir + "/empty.klf");
    // 24 bytes with big-endian numbers: "kl@c", the size 16, an 8-byte directory offset of 16,
    // then "dlst" with size 8, which is just its own header. The literal is split before "dlst"
    // because "d" would otherwise be read as another hex digit of \x10.
    EXPECT_EQ(bytes, std::string("kl@c\0\0\0\x10\0\0\0\0\0\0\0\x10" "dlst\0\0\0\x08", 24));
}

TEST_F(Collective, WrittenBytesMatchTheLayout) {
    // One one-letter entry: its name chunk is 12 bytes, and the writer's directory
    // equals the independently built one.
    write_collective("one.klf", {{"a", kTEXT, "hello", 0x01}});
    std::string bytes = read(dir + "/one.klf");
    CollectiveBytes expect;
    expect.add("a", "TEXT", "hello", 0x01);
    EXPECT_EQ(bytes, expect.build());
    // 12 is the 8-byte chunk header plus "a", its NUL and two pad bytes. The literal breaks before
    // "a" for the same hex digit reason.
    EXPECT_NE(bytes.find(std::string("fnam\0\0\0\x0c" "a\0\0\0", 12)), std::string::npos);
}

TEST_F(Collective, RoundTripLookupsAndEntryHandles) {
    // Bit 0x10 makes Main.kelpat the entry that a null name finds, and bit 0x20 on Notes.txt comes
    // back as low priority from the search below. The picture is given a resource type as its
    // fifth value.
    write_collective("round.klf", {{"Main.kelpat", kJSON, "{\"patcher\":{}}", 0x11},
                                   {"Notes.txt", kTEXT, "some notes", 0x20},
                                   {"picture", KEL_FOURCC('P', 'I', 'C', 'T'), "xyz", 0, KEL_FOURCC('P', 'I', 'C', 'T')}});
    t_xpcoll* c = xpcoll_open("round.klf", folder, kColl, 0, 0, nullptr);
    ASSERT_NE(c, nullptr);
    short vol = xpcoll_getvol(c);
    EXPECT_GE(vol, 10);
    EXPECT_EQ(xpcoll_fromvolid(vol), c);

    t_xpcentry* main = xpcoll_getnamedentry(c, nullptr);
    ASSERT_NE(main, nullptr) << "a null name finds the main entry";
    EXPECT_STREQ(main->e_name->s_name, "Main.kelpat");
    EXPECT_EQ(xpcoll_getnamedentry(c, "MAIN.KELPAT"), main) << "lookups ignore case";
    // Name and type both have to match, and this entry is JSON.
    EXPECT_EQ(xpcoll_gettypenamedentry(c, "main.kelpat", kTEXT), nullptr);
    EXPECT_EQ(xpcoll_getnamedentry(c, "picture"), nullptr) << "an entry with a resource type is hidden";
    EXPECT_EQ(entry_text(c, main), "{\"patcher\":{}}");
    EXPECT_EQ(entry_text(c, xpcoll_getnamedentry(c, "notes.txt")), "some notes");

    short path = 0;
    t_fourcc type = 0;
    long low = -1;
    // With 0 as the volume, the search finds the entry in the open collective and reports that
    // collective's volume as the path.
    EXPECT_EQ(xpcoll_filesearch("notes.txt", 0, &path, &type, nullptr, 0, &low), 0);
    EXPECT_EQ(path, vol);
    EXPECT_EQ(type, kTEXT);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(xpcoll_filesearch("notes.txt", vol, &path, &type, &kJSON, 1, &low), -1) << "type not in the list";

    // Through the path layer: the volume works as a path id.
    char name[MAX_PATH_CHARS] = "Notes";
    short found = 0;
    // The name comes without an extension; the type list supplies it. The full name is written
    // back into the same buffer, which is why the buffer has the full path size.
    EXPECT_EQ(locatefile_extended(name, &found, &type, &kTEXT, 1), 0);
    EXPECT_EQ(found, vol);
    EXPECT_STREQ(name, "Notes.txt");
    t_filehandle* f = nullptr;
    ASSERT_EQ(path_opensysfile("notes.txt", vol, &f, PATH_READ_PERM), 0);
    sysfile_close(f);

    t_xpcentry** all = nullptr;
    long count = 0;
    xpcoll_getmatchingentries(c, "n", &all, &count);
    // "Notes.txt" matches in spite of its capital, and "Main.kelpat" has its n in the middle, so
    // the match covers any part of the name and ignores case.
    EXPECT_EQ(count, 2);
    // The array belongs to the caller; the entries it points to are not freed here.
    sysmem_freeptr(all);
    xpcoll_free(c);
    EXPECT_EQ(xpcoll_fromvolid(vol), nullptr);
}

TEST_F(Collective, TwoHandlesOnOneEntryEachKeepToItsRange) {
    // The second entry is there to be run into: a read past the end of a.txt could otherwise bring
    // back its B's.
    write_collective("two.klf", {{"a.txt", kTEXT, "AAAA", 0}, {"b.txt", kTEXT, "BBBBBB", 0}});
    t_xpcoll* c = xpcoll_open("two.klf", folder, kColl, 0, 0, nullptr);
    ASSERT_NE(c, nullptr);
    t_xpcentry* a = xpcoll_getnamedentry(c, "a.txt");
    t_filehandle *f1 = nullptr, *f2 = nullptr;
    ASSERT_EQ(xpcoll_openentry(c, a, &f1), 0);
    ASSERT_EQ(xpcoll_openentry(c, a, &f2), 0);
    EXPECT_EQ(c->c_refcount, 3) << "the opener's reference and one a handle";
    char buf[16] = {};
    // n is the count wanted on the way in and the count read on the way out. Of the four bytes,
    // the first read takes 3, the next asks for 10 and gets 1 with no error, and the third gets 0
    // and the end-of-file code.
    t_atom_long n = 3;
    ASSERT_EQ(sysfile_read(f1, &n, buf), 0);
    n = 10;
    EXPECT_EQ(sysfile_read(f1, &n, buf + 3), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(std::string(buf), "AAAA") << "reading stops at the entry's end";
    n = 10;
    EXPECT_EQ(sysfile_read(f1, &n, buf), SYSFILE_EOF_ERR);
    EXPECT_EQ(n, 0);
    n = 4;
    ASSERT_EQ(sysfile_read(f2, &n, buf), 0) << "the second handle has its own position";
    sysfile_close(f1);
    sysfile_close(f2);
    EXPECT_EQ(c->c_refcount, 1);
    // Taken before the release, since c may not be used after its last reference is gone.
    short vol = xpcoll_getvol(c);
    xpcoll_dereference(c);
    EXPECT_EQ(xpcoll_fromvolid(vol), nullptr) << "the last reference closes it";
}

TEST_F(Collective, DirectoryEdgeCases) {
    CollectiveBytes b;
    // Two names that differ only in case, an unnamed entry marked 0x10, an entry of type "xcfm",
    // and a name whose NUL needs a further four-byte word.
    b.add("First.txt", "TEXT", "1")
        .add("first.TXT", "TEXT", "2")
        .add("", "TEXT", "3", 0x10)
        .add("ext", "xcfm", "4")
        .add("abcd", "TEXT", "5");
    write("edge.klf", b.build());
    t_xpcoll* c = xpcoll_open("edge.klf", folder, kColl, 0, 0, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(entry_text(c, xpcoll_getnamedentry(c, "FIRST.txt")), "1") << "the first of a case clash wins";
    t_xpcentry* unnamed = xpcoll_getnamedentry(c, nullptr);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->e_name, nullptr) << "no name chunk, yet found as the main entry";
    // The file says "xcfm", but the reader reports the entry under this type.
    EXPECT_EQ(xpcoll_getnamedentry(c, "ext")->e_type, KEL_FOURCC('i', 'L', 'a', 'F'));
    EXPECT_EQ(entry_text(c, xpcoll_getnamedentry(c, "abcd")), "5") << "a four-letter name with three pad bytes";
    xpcoll_free(c);
}

TEST_F(Collective, MalformedFilesAreRefusedWithAnError) {
    std::string good = CollectiveBytes().add("a.txt", "TEXT", "abc").build();
    // Overwrites bytes of a good file in place, so its length and the later offsets stay the same.
    // The header size is at 4 and the directory offset at 8; the data "abc" starts at 16, so the
    // directory starts at 19 and its size is at 23.
    auto with = [&](size_t at, const std::string& bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"truncated header", good.substr(0, 12)},
        {"header size below 8", with(4, keltest::be32(4))},
        {"header size past the end", with(4, keltest::be32(0xfffffff0))},
        {"directory offset past the end", with(8, keltest::be32(0) + keltest::be32(100000))},
        {"directory offset huge", with(8, keltest::be32(0xffffffff) + keltest::be32(0xffffffff))},
        {"directory at entry data", with(8, keltest::be32(0) + keltest::be32(16))},
        {"directory size past the end", with(23, keltest::be32(0x7fffffff))},
        {"directory truncated", good.substr(0, good.size() - 5)},
    };
    for (const Case& k : cases) {
        write("bad.klf", k.bytes);
        // A new capture for each file, so an earlier error cannot stand in for a missing one.
        PostCapture posts;
        t_xpcoll* c = xpcoll_open("bad.klf", folder, kColl, 0, 0, nullptr);
        EXPECT_EQ(c, nullptr) << k.what;
        EXPECT_TRUE(posted(posts, "bad.klf: error")) << k.what;
        // Reached with a collective only when the refusal failed; freeing it keeps it out of the
        // remaining cases.
        if (c) xpcoll_free(c);
    }
}

// A collective that cannot be made says why in words, not as a bare number.
TEST_F(Collective, ACollectiveThatCannotBeMadeSaysWhyInWords) {
    // Nobody, not even the superuser, makes a plain file in /proc.
    short proc = path_new_fromposix("/proc");
    ASSERT_NE(proc, 0);
    PostCapture posts;
    t_xpcoll* c = nullptr;
    EXPECT_NE(xpcoll_beginwrite("new.klf", proc, &c), 0);
    EXPECT_EQ(c, nullptr);
    // Looks for one line that starts with the prefix, has more text after it and does not contain
    // the word "error". rfind with position 0 can match only at the start.
    bool said = false;
    for (const std::string& t : posts.texts())
        said = said || (t.rfind("new.klf: can't create file: ", 0) == 0 && t.find("error") == std::string::npos &&
                        t.size() > std::strlen("new.klf: can't create file: "));
    EXPECT_TRUE(said) << ::testing::PrintToString(posts.texts());
}

TEST_F(Collective, EntriesOutsideTheFileAreNeverRead) {
    // A directory that claims bytes the file does not have: the collective opens,
    // the entry is refused with an error.
    CollectiveBytes b;
    b.add("big.txt", "TEXT", "abc");
    std::string s = b.build();
    // A chunk starts with a 4-byte tag and a 4-byte size, so the value to change is 8 bytes after
    // the tag. The directory itself stays well formed, which is why the open succeeds and the
    // entry's own open has to catch the claim.
    size_t at = s.find("sz32");
    s.replace(at + 8, 4, keltest::be32(0x7fffffff));
    write("lies.klf", s);
    t_xpcoll* c = xpcoll_open("lies.klf", folder, kColl, 0, 0, nullptr);
    ASSERT_NE(c, nullptr);
    PostCapture posts;
    t_filehandle* f = nullptr;
    EXPECT_EQ(xpcoll_openentry(c, xpcoll_getnamedentry(c, "big.txt"), &f), -1);
    EXPECT_EQ(f, nullptr);
    EXPECT_TRUE(posted(posts, "lies outside the collective"));
    xpcoll_free(c);
    // A string without its NUL at the end of the name chunk stays inside the chunk.
    std::string t = CollectiveBytes().add("abc", "TEXT", "x").build();
    // "abc" and its NUL fill the 4-byte payload exactly, so there is no padding that could end the
    // name once the NUL is overwritten.
    size_t fn = t.find("fnam");
    t[fn + 8 + 3] = 'd';   // "abcd" with no terminator in a 4-byte payload
    write("nonul.klf", t);
    c = xpcoll_open("nonul.klf", folder, kColl, 0, 0, nullptr);
    ASSERT_NE(c, nullptr);
    // Found under exactly four letters, so the name ended with its chunk and did not run on into
    // the bytes after it.
    EXPECT_NE(xpcoll_getnamedentry(c, "abcd"), nullptr);
    xpcoll_free(c);
}

TEST_F(Collective, VolumeIdsAreNeverReused) {
    write_collective("v.klf", {{"x.txt", kTEXT, "x", 0}});
    short first = 0, last = 0;
    for (int i = 0; i < 10; ++i) {
        t_xpcoll* c = xpcoll_open("v.klf", folder, kColl, 0, 0, nullptr);
        ASSERT_NE(c, nullptr);
        if (i == 0) first = xpcoll_getvol(c);
        last = xpcoll_getvol(c);
        xpcoll_free(c);
    }
    // Every collective is freed before the next open, so a reused id would make last equal to
    // first. Ten opens that take one new id each end 9 above the first.
    EXPECT_EQ(last, first + 9);
}

TEST_F(Collective, AssetsAreCopiedOnlyIntoTheInstanceFolder) {
    // Flag 0x08 marks entries to be copied out on opening. One name is plain, one climbs to the
    // parent folder and one is absolute.
    write_collective("assets.klf", {{"ok.txt", kTEXT, "fine", 0x08}, {"../x", kTEXT, "escaped", 0x08}, {"/tmp/abs", kTEXT, "abs", 0x08}});
    PostCapture posts;
    t_xpcoll* c = xpcoll_open("assets.klf", folder, kColl, 0, 0, nullptr);
    ASSERT_NE(c, nullptr);
    short inst = xpcoll_gettemppath_forinstance(c);
    ASSERT_NE(inst, 0);
    char posix[MAX_PATH_CHARS];
    ASSERT_EQ(path_toposix(inst, posix), 0);
    std::string folder_name = posix;
    EXPECT_EQ(read(folder_name + "/ok.txt"), "fine");
    // The folder one level up, where "../x" would land if it were joined to the instance folder as
    // it stands.
    std::string parent = folder_name.substr(0, folder_name.rfind('/'));
    EXPECT_FALSE(std::filesystem::exists(parent + "/x")) << "\"../x\" stays out of the parent";
    EXPECT_TRUE(posted(posts, "../x would leave its folder"));
    EXPECT_TRUE(posted(posts, "/tmp/abs would leave its folder"));
    struct stat st;
    // Has to come before xpcoll_free, which deletes the folder.
    ASSERT_EQ(stat(folder_name.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions, which must give access to the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the instance folder is private";
    xpcoll_free(c);
    EXPECT_FALSE(std::filesystem::exists(folder_name)) << "freeing deletes the instance folder";
}

TEST_F(Collective, MemoryCollectiveFromNamedData) {
    std::string text = "named text";
    t_handle h = sysmem_newhandle(long(text.size()));
    memcpy(*h, text.data(), text.size());
    t_xpcoll* c = xpcoll_fromnameddata(h, 1, "named.txt");
    ASSERT_NE(c, nullptr);
    // There is no file behind this collective, so a special path value takes the place of a folder
    // id.
    EXPECT_EQ(c->c_path, XPCOLL_MEMORYPATH);
    EXPECT_EQ(xpcoll_fromnameddata(nullptr, 0, "NAMED.txt"), c) << "found again by name";
    t_xpcentry* e = xpcoll_getnamedentry(c, "named.txt");
    ASSERT_NE(e, nullptr);
    // No type was passed in; it follows from the .txt in the name.
    EXPECT_EQ(e->e_type, kTEXT);
    EXPECT_EQ(entry_text(c, e), text);
    sysmem_freehandle(h);
    xpcoll_free(c);
}

TEST_F(Collective, ExternalsInsideAreNotLoadedUnlessAllowed) {
    // One external is spread over three entries: an empty one with its file name, one with the
    // code and one with its description, the last two under "thing/".
    write_collective("ext.klf", {{"thing.klo", KEL_FOURCC('i', 'L', 'a', 'X'), "", 0},
                                 {"thing/executable", KEL_FOURCC('i', 'L', 'a', 'F'), "not really code", 0},
                                 {"thing/plist", kTEXT, "{}", 0}});
    t_xpcoll* c = xpcoll_open("ext.klf", folder, kColl, 0, 0, nullptr);
    ASSERT_NE(c, nullptr);
    // The checks below depend on this setting, so the test stops here if it has been turned on.
    ASSERT_EQ(xpcoll_getallowexternals(), 0) << "off by default";
    {
        PostCapture posts;
        EXPECT_EQ(xpcoll_extload("thing.klo", gensym("thing"), xpcoll_getvol(c)), -1);
        EXPECT_TRUE(posted(posts, "not loaded"));
    }
    char posix[MAX_PATH_CHARS];
    ASSERT_EQ(path_toposix(xpcoll_gettemppath_forinstance(c), posix), 0);
    EXPECT_FALSE(std::filesystem::exists(std::string(posix) + "/thing.klo")) << "nothing was written either";
    // Rebuilt on request: the Linux bundle layout.
    EXPECT_EQ(xpcoll_writemachoextern(c, xpcoll_getnamedentry(c, "thing.klo"), "ext.klf", "thing.klo", xpcoll_gettemppath_forinstance(c), 0), 0);
    // The rebuilt bundle renames its parts: "thing/executable" becomes thing.so and "thing/plist"
    // becomes Info.json, both inside thing.klo.
    EXPECT_EQ(read(std::string(posix) + "/thing.klo/thing.so"), "not really code");
    EXPECT_EQ(read(std::string(posix) + "/thing.klo/Info.json"), "{}");
    EXPECT_EQ(xpcoll_extload("thing.klo", gensym("thing"), -5), -1) << "a disk folder is not a collective";
    xpcoll_free(c);
}

TEST_F(Collective, MergeQueriesCountConflicts) {
    // One main entry, one entry that also exists on disk, and one of low priority that does not.
    write_collective("m.klf", {{"main.kelpat", kJSON, "{}", 0x10}, {"ondisk.txt", kTEXT, "coll copy", 0}, {"nowhere.txt", kTEXT, "x", 0x20}});
    write("ondisk.txt", "the disk copy, longer");
    short before = path_getdefault();
    // The merge looks for disk copies along the search path, so the folder with ondisk.txt has to
    // be on it before xpcoll_initmerge.
    path_setdefault(folder, 0);
    t_xpcoll* c = xpcoll_open("m.klf", folder, kColl, 0, 0, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(xpcoll_haslowpriority(c), 1);
    EXPECT_EQ(xpcoll_initmerge(c, 0), 3) << "a low-priority entry, and it has no disk copy";
    EXPECT_EQ(xpentry_action(c, "main.kelpat"), 1) << "the main entry is left alone";
    EXPECT_EQ(xpentry_action(c, "nowhere.txt"), 2);
    // Only ondisk.txt exists in both places. It counts as resolved at first because
    // xpcoll_initmerge has already chosen an action for it; setting action 0 below makes it
    // unresolved.
    EXPECT_EQ(xpcoll_numconflicts(c), 1);
    EXPECT_EQ(xpcoll_numunresolvedconflicts(c), 0);
    xpcentry_setmergeaction(xpcoll_getnamedentry(c, "ondisk.txt"), 0);
    EXPECT_EQ(xpcoll_numunresolvedconflicts(c), 1) << "a new action recounts";
    // The actions are now 1 for the main entry, 0 for ondisk.txt and 2 for nowhere.txt, so one
    // entry has action 2.
    EXPECT_EQ(xpcoll_nummergeaction(c, 2), 1);
    xpcoll_free(c);
    // The default folder is shared by the whole program, so later tests need the old one back.
    path_setdefault(before, 0);
}

} // namespace

namespace {

// Opens collectives against a disk folder that is first on the search path, and puts the old
// default folder back after the test.
class CollectiveMerge : public Collective {
protected:
    // Writes the collective, puts the folder "disk" first on the search path, opens the
    // collective and prepares the merge.
    t_xpcoll* prepared(const char* file, const std::vector<In>& entries) {
        write_collective(file, entries);
        // Saved on the first call only. A test may call this again in a loop, and by then the
        // default is already "disk", which must not be taken for the original.
        if (!moved) before = path_getdefault();
        moved = true;
        path_setdefault(id("disk"), 0);
        t_xpcoll* c = xpcoll_open(file, folder, kColl, 0, 0, nullptr);
        // Comes after the search path is set, because the actions it picks depend on which disk
        // copies can be found.
        if (c) xpcoll_initmerge(c, 0);
        return c;
    }
    void TearDown() override {
        if (moved) path_setdefault(before, 0);
        Collective::TearDown();
    }
    short before = 0;
    bool moved = false;
    // Gives the first folder found under dev/discarded, or an empty string if there is none.
    // Directory order is unspecified, so this suits a test that leaves a single folder there.
    std::string discarded_folder() {
        for (auto& d : std::filesystem::directory_iterator(dir + "/dev/discarded")) return d.path().string();
        return "";
    }
};

TEST_F(CollectiveMerge, WinnersAreWrittenAndLosersBackedUp) {
    struct Case {
        // With 0 the winning a.txt takes the place of the disk copy; with 0x02 it goes into the
        // device folder. The old disk copy is backed up in both cases.
        long flags;
        const char* a_lands;   // where the collective's a.txt goes
    } cases[] = {{0, "disk/a.txt"}, {0x02, "dev/a.txt"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flags);
        // Clears what the previous case wrote, including its backup folder, so that
        // discarded_folder() finds the one from this merge.
        std::filesystem::remove_all(dir + "/disk");
        std::filesystem::remove_all(dir + "/dev");
        write("disk/a.txt", "old disk a");
        write("disk/c.txt", "disk c");
        t_xpcoll* c = prepared("merge.klf", {{"main.kelpat", kJSON, "{}", 0x10},
                                             {"a.txt", kTEXT, "coll a", 0},
                                             {"b.txt", kTEXT, "coll b", 0},
                                             {"c.txt", kTEXT, "coll c", 0},
                                             {"../evil.txt", kTEXT, "evil", 0}});
        ASSERT_NE(c, nullptr);
        // Action 3 lets the disk copy win; a.txt and b.txt keep the actions that the preparation
        // gave them.
        xpcentry_setmergeaction(xpcoll_getnamedentry(c, "c.txt"), 3);
        PostCapture posts;
        EXPECT_EQ(xpcoll_merge(c, nullptr, folder, "dev", k.flags), 0);
        EXPECT_EQ(read(dir + "/" + k.a_lands), "coll a");
        std::string bin = discarded_folder();
        ASSERT_FALSE(bin.empty());
        EXPECT_EQ(read(bin + "/a.txt"), "old disk a") << "the disk copy it replaced";
        EXPECT_EQ(read(dir + "/dev/b.txt"), "coll b") << "no disk copy: into the device folder";
        EXPECT_EQ(read(dir + "/disk/c.txt"), "disk c") << "the disk copy wins";
        EXPECT_EQ(read(bin + "/c.txt"), "coll c") << "and the collective's copy is kept";
        EXPECT_FALSE(std::filesystem::exists(dir + "/dev/main.kelpat")) << "the main entry is left alone";
        // Seen from "disk" or from "dev", "../evil.txt" would end up here, in the test's own
        // folder.
        EXPECT_FALSE(std::filesystem::exists(dir + "/evil.txt"));
        EXPECT_TRUE(posted(posts, "../evil.txt would leave its folder"));
        EXPECT_TRUE(posted(posts, "file written to "));
        xpcoll_free(c);
    }
}

TEST_F(CollectiveMerge, UnfreezingWithUnresolvedConflictsIsRefused) {
    write("disk/a.txt", "disk a");
    t_xpcoll* c = prepared("frozen.klf", {{"a.txt", kTEXT, "coll a", 0}});
    ASSERT_NE(c, nullptr);
    // Takes back the action chosen by the preparation, which leaves the conflict over a.txt
    // unresolved.
    xpcentry_setmergeaction(xpcoll_getnamedentry(c, "a.txt"), 0);
    PostCapture posts;
    EXPECT_EQ(xpcoll_unfreezedevice(c, nullptr, nullptr), -1);
    EXPECT_TRUE(posted(posts, "has new unresolved conflicts and cannot be unfrozen"));
    // The refusal has to come before anything is written, so the disk copy is unchanged.
    EXPECT_EQ(read(dir + "/disk/a.txt"), "disk a");
    EXPECT_EQ(c->c_refcount, 1) << "the unfreeze let go of its reference";
    xpcoll_free(c);
}

} // namespace
