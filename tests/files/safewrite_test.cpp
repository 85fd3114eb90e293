// Saving a file safely: through links to the real file, keeping its mode and its other
// names, never through a link left where the temporary file goes, and with nothing lost
// or left behind when a save is killed half way.
#include "files_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include "data/dictionary.h"
#include "files/kel_safewrite.h"
#include "patcher/jpatcher.h"

using namespace keltest;

namespace {

struct stat stat_of(const std::string& path) {
    struct stat st{};
    ::lstat(path.c_str(), &st);
    return st;
}

class SafeWrite : public FilesTest {
protected:
    int save(const std::string& path, const std::string& text) {
        return kelfiles::write_file_safely(path, text.data(), text.size());
    }
};

} // namespace

TEST_F(SafeWrite, ALinkIsWrittenThroughToTheFileItNames) {
    mkdir("real");
    mkdir("elsewhere");
    const std::string real = write("real/doc.kelpat", "old");
    struct Case {
        const char* what;
        std::string link, to;
    } cases[] = {
        {"absolute", dir + "/abs.kelpat", real},
        {"relative, from another folder", dir + "/elsewhere/rel.kelpat", "../real/doc.kelpat"},
        {"a link to a link", dir + "/twice.kelpat", dir + "/abs.kelpat"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::symlink(c.to.c_str(), c.link.c_str()), 0);
        std::string text = "content " + std::to_string(++n);
        ASSERT_EQ(save(c.link, text), 0);
        EXPECT_EQ(read(real), text);
        EXPECT_TRUE(S_ISLNK(stat_of(c.link).st_mode)) << "the link stays a link";
        EXPECT_NE(::access((real + ".kel-tmp").c_str(), F_OK), 0);
    }
    // A link to a file not made yet makes it where the link points.
    ASSERT_EQ(::symlink("real/new.kelpat", (dir + "/dangling.kelpat").c_str()), 0);
    ASSERT_EQ(save(dir + "/dangling.kelpat", "made"), 0);
    EXPECT_EQ(read(dir + "/real/new.kelpat"), "made");
}

TEST_F(SafeWrite, TheModeIsKeptAndANewFileFollowsTheUmask) {
    for (mode_t mode : {0600, 0640, 0755}) {
        const std::string f = write("m" + std::to_string(mode), "old");
        ASSERT_EQ(::chmod(f.c_str(), mode), 0);
        ASSERT_EQ(save(f, "new"), 0);
        EXPECT_EQ(stat_of(f).st_mode & 07777, mode);
        EXPECT_EQ(read(f), "new");
    }
    mode_t old = ::umask(022);
    ASSERT_EQ(save(dir + "/fresh", "x"), 0);
    ::umask(old);
    EXPECT_EQ(stat_of(dir + "/fresh").st_mode & 07777, 0644u);
}

TEST_F(SafeWrite, HardLinksKeepSharingTheNewContent) {
    const std::string a = write("a.kelpat", "old content, longer than the new");
    const std::string b = dir + "/b.kelpat";
    ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    ASSERT_EQ(::chmod(a.c_str(), 0600), 0);
    ino_t inode = stat_of(a).st_ino;
    ASSERT_EQ(save(a, "new"), 0);
    EXPECT_EQ(read(b), "new");
    EXPECT_EQ(read(a), "new");
    EXPECT_EQ(stat_of(a).st_ino, inode);
    EXPECT_EQ(stat_of(b).st_nlink, 2u);
    EXPECT_EQ(stat_of(a).st_mode & 07777, 0600u);
    EXPECT_NE(::access((a + ".kel-tmp").c_str(), F_OK), 0) << "the backup goes once the write is whole";
}

TEST_F(SafeWrite, ALinkWhereTheTemporaryFileGoesIsNeverFollowed) {
    const std::string victim = write("victim", "keep me");
    const std::string f = write("doc.kelpat", "old");
    ASSERT_EQ(::symlink(victim.c_str(), (f + ".kel-tmp").c_str()), 0);
    ASSERT_EQ(save(f, "new"), 0);
    EXPECT_EQ(read(victim), "keep me");
    EXPECT_EQ(read(f), "new");
    EXPECT_NE(::access((f + ".kel-tmp").c_str(), F_OK), 0);
}

TEST_F(SafeWrite, AKilledSaveLosesNothingAndTheNextOneCleansUp) {
    const std::string f = write("doc.kelpat", "the old document");
    const std::string b = dir + "/other-name.kelpat";
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "hard-linked" : "single");
        if (linked) {
            ASSERT_EQ(::link(f.c_str(), b.c_str()), 0);
        }
        kelfiles::safe_write_cut_after(4);
        EXPECT_NE(save(f, "a new document"), 0);
        // A single file is untouched and the half-written temporary file stays; a linked
        // one, written in place, has its whole old content in the backup beside it.
        ASSERT_EQ(::access((f + ".kel-tmp").c_str(), F_OK), 0);
        EXPECT_EQ(read(linked ? f + ".kel-tmp" : f), "the old document");
        ASSERT_EQ(save(f, "a new document"), 0);
        EXPECT_EQ(read(f), "a new document");
        EXPECT_NE(::access((f + ".kel-tmp").c_str(), F_OK), 0);
        ASSERT_EQ(save(f, "the old document"), 0);
    }
    EXPECT_EQ(read(b), "the old document");
}

// The patcher's own save goes the same way.
TEST_F(SafeWrite, SavingADocumentThroughALinkKeepsTheRealFile) {
    mkdir("real");
    const std::string real = write("real/doc.kelpat", "{}");
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("real/doc.kelpat", (dir + "/doc.kelpat").c_str()), 0);
    const std::string victim = write("victim", "keep me");
    ASSERT_EQ(::symlink(victim.c_str(), (real + ".kel-tmp").c_str()), 0);
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("answer"), 42);
    ASSERT_EQ(dictionary_write(d, "doc.kelpat", id("")), 0);
    object_free(d);
    EXPECT_NE(read(real).find("42"), std::string::npos);
    EXPECT_EQ(stat_of(real).st_mode & 07777, 0600u);
    EXPECT_TRUE(S_ISLNK(stat_of(dir + "/doc.kelpat").st_mode));
    EXPECT_EQ(read(victim), "keep me");
}

// A save of exactly what the file holds leaves the file alone (the same inode: no
// temporary file, no rename); any other content, of the same length or not, is written.
TEST_F(SafeWrite, TheSameContentIsNotWrittenAgain) {
    const std::string doc = write("prefs.txt", "abc def");
    struct Case {
        const char* text;
        bool rewritten;
    } cases[] = {
        {"abc def", false},
        {"abc deg", true},    // same length, one byte differs
        {"abc deg", false},
        {"abc deg!", true},   // a longer file starting the same
        {"abc", true},        // a shorter one
        {"", true},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        ino_t before = stat_of(doc).st_ino;
        ASSERT_EQ(save(doc, c.text), 0);
        EXPECT_EQ(read(doc), c.text);
        EXPECT_EQ(stat_of(doc).st_ino != before, c.rewritten);
    }
}
