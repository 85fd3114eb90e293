// Saving a file safely: through links to the real file, keeping its mode and its other
// names, never through a link left where the temporary file goes, and with nothing lost
// or left behind when a save is killed half way.
#include "files_fixture.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "data/dictionary.h"
#include "data/kel_xml.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_filewrite.h"
#include "tests/support/post_capture.h"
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

namespace {

// What a writer answered and the console rows it posted, run in a child whose files may
// not grow past 4 KiB: the kernel refuses the rest of each write as a full disk would.
struct Cramped {
    long answer = 0;
    std::string rows;
};
Cramped on_a_cramped_disk(const std::function<long()>& writer) {
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[0]);
        struct rlimit rl{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        ::signal(SIGXFSZ, SIG_IGN);
        std::string out;
        {
            keltest::PostCapture posts;
            out = std::to_string(writer()) + "\n";
            for (const std::string& t : posts.texts()) out += t + "\n";
        }
        if (::write(p[1], out.data(), out.size()) < 0) _exit(2);
        _exit(0);
    }
    ::close(p[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    ::close(p[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with " << status;
    Cramped c;
    size_t nl = got.find('\n');
    c.answer = nl == std::string::npos ? 0 : std::atol(got.substr(0, nl).c_str());
    c.rows = nl == std::string::npos ? got : got.substr(nl + 1);
    return c;
}

} // namespace

// Every writer over a user's file, on a disk that runs out half way: the old file stays
// whole, no temporary file is left, and the reason is said in words.
TEST_F(SafeWrite, AFullDiskKeepsTheOldFileOfEveryWriter) {
    const std::string old(2000, 'o');
    const std::string big = std::string(30000, 'n');
    struct Case {
        const char* writer;
        std::function<long(const std::string& file)> write;
        bool posts;   // the writer says the reason itself (else its answer is the error)
    };
    const Case cases[] = {
        {"a text buffer's write (binbuf_write)", [&](const std::string& file) -> long {
             t_binbuf* b = binbuf_new();
             binbuf_text(b, nullptr, 0);
             for (int i = 0; i < 4000; ++i) binbuf_vinsert(b, (char*)"ss", gensym("word"), gensym("another"));
             long r = binbuf_write(b, file.c_str(), 0, 0);
             freeobject((t_object*)b);
             return r;
         }, true},
        {"a document's save (dictionary_write)", [&](const std::string& file) -> long {
             t_dictionary* d = dictionary_new();
             dictionary_appendstring(d, gensym("text"), big.c_str());
             long r = dictionary_write(d, file.c_str(), 0);
             object_free(d);
             return r;
         }, true},
        {"an XML document's write", [&](const std::string& file) -> long {
             t_xmltree_document* doc = xmltree_document_new();
             std::string text = "<a>" + big + "</a>";
             xmltree_document_readbuffer(doc, text.c_str(), long(text.size()));
             t_atom a;
             atom_setsym(&a, gensym(file.c_str()));
             long r = xmltree_document_write(doc, 0, 0, &a);
             object_free(doc);
             return r;
         }, true},
        {"the whole-file writer of the floors below (kel_writefile)", [&](const std::string& file) -> long {
             return kel_writefile(file.c_str(), big.data(), big.size());
         }, false},
        {"a file made and written in pieces (path_createsysfile: the text editor, collectives)",
         [&](const std::string& file) -> long {
             t_filehandle* fh = nullptr;
             if (path_createsysfile(file.c_str(), 0, 0, &fh) != 0) return errno;
             long r = 0;
             for (int i = 0; i < 30 && !r; ++i) {
                 t_atom_long n = 1000;
                 r = sysfile_write(fh, &n, big.data());
             }
             int e = r ? errno : 0;
             if (sysfile_close(fh) != 0 && !e) e = errno;
             return e;
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        const std::string file = write("doc.txt", old);
        Cramped r = on_a_cramped_disk([&] { return c.write(file); });
        EXPECT_NE(r.answer, 0) << "the write failed";
        EXPECT_EQ(read(file), old) << "the old file is whole";
        EXPECT_NE(::access((file + ".kel-tmp").c_str(), F_OK), 0) << "nothing is left beside it";
        if (c.posts) EXPECT_NE(r.rows.find(std::strerror(EFBIG)), std::string::npos) << r.rows;
        else EXPECT_EQ(r.answer, EFBIG) << r.rows;
    }
}

// The test switch stands for a full disk in-process: the words are the system's own.
TEST_F(SafeWrite, TheReasonOfAFullDiskIsSaidInWords) {
    const std::string file = write("doc.kelpat", "{ \"old\" : 1 }");
    t_dictionary* d = dictionary_new();
    dictionary_appendstring(d, gensym("text"), std::string(5000, 'x').c_str());
    keltest::PostCapture posts;
    kelfiles::safe_write_fail_after(100, ENOSPC);
    EXPECT_NE(dictionary_write(d, "doc.kelpat", id("")), 0);
    kelfiles::safe_write_fail_after(-1, 0);
    object_free(d);
    EXPECT_EQ(read(file), "{ \"old\" : 1 }");
    EXPECT_TRUE(posts.contains("error writing doc.kelpat: No space left on device")) << ::testing::PrintToString(posts.texts());
}

// Temporary files that a killed save left are cleaned when their folder is next written;
// one a writer still holds, and the old content of a file with several names, stay.
TEST_F(SafeWrite, StaleTemporaryFilesGoWhenTheFolderIsNextWritten) {
    write("a.kelpat", "a");
    write("a.kelpat.kel-tmp", "half of a");
    write("gone.kelpat.kel-tmp", "all that is left of gone");
    write("linked.kelpat", "new half");
    ASSERT_EQ(::link((dir + "/linked.kelpat").c_str(), (dir + "/other.kelpat").c_str()), 0);
    write("linked.kelpat.kel-tmp", "the old linked");
    write("held.kelpat", "h");
    const std::string held = write("held.kelpat.kel-tmp", "being written");
    int fd = ::open(held.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    ASSERT_EQ(save(dir + "/b.kelpat", "b"), 0);
    EXPECT_NE(::access((dir + "/a.kelpat.kel-tmp").c_str(), F_OK), 0) << "stale: removed";
    EXPECT_EQ(read(dir + "/gone.kelpat.kel-tmp"), "all that is left of gone");
    EXPECT_EQ(read(dir + "/linked.kelpat.kel-tmp"), "the old linked");
    EXPECT_EQ(read(held), "being written");
    ::close(fd);
}
