// Folder iteration, creating and overwriting files, folders, temporary files, dates and packages.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "files/kel_pathextra.h"
#include "files/kel_safewrite.h"
#include "files_fixture.h"
#include "tests/support/post_capture.h"

using keltest::FilesTest;

namespace {

// Lists a folder's names in the order the iteration gives them. A folder that does not open and
// one with nothing in it both give an empty list. Types are appended to the caller's vector, so it
// must be cleared before it is used for a second listing.
std::vector<std::string> entries(short folder, long flags = 0, std::vector<t_fourcc>* types = nullptr) {
    std::vector<std::string> names;
    t_folderstate* f = path_openfolder(folder);
    if (!f) return names;
    char name[MAX_FILENAME_CHARS];
    t_fourcc type = 0;
    while (path_foldernextfile(f, &type, name, flags)) {
        names.push_back(name);
        if (types) types->push_back(type);
    }
    path_closefolder(f);
    return names;
}

class FileOps : public FilesTest {};

TEST_F(FileOps, IterationIsSortedWithoutRegardToCaseAndSkipsDsStore) {
    for (const char* n : {"b", "A", "c", ".DS_Store"}) write(std::string("it/") + n, "x");
    mkdir("it/Dir");
    // Plain byte order would put "Dir" before "b", because capitals sort first. The folder takes
    // its place among the files by name alone.
    EXPECT_EQ(entries(id("it")), (std::vector<std::string>{"A", "b", "c", "Dir"}));
    EXPECT_EQ(path_openfolder(12), nullptr) << "collective volumes are not folders";
    EXPECT_EQ(path_openfolder(id("it/none")), nullptr);
}

TEST_F(FileOps, PackagesAreFilesOfTheirKindUnlessAskedAsFolders) {
    mkdir("pk/ext.klo");
    write("pk/ext.klo/ext.so", "");
    short pk = id("pk");
    std::vector<t_fourcc> types;
    EXPECT_EQ(entries(pk, 0, &types), std::vector<std::string>{"ext.klo"});
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0], KEL_FOURCC('i', 'L', 'a', 'X'));
    types.clear();
    // The same folder listed with the flag: the package is still one entry, but it is typed as a
    // folder instead of by its extension.
    entries(pk, PATH_REPORTPACKAGEASFOLDER, &types);
    EXPECT_EQ(types[0], KEL_FOURCC('f', 'o', 'l', 'd'));
    t_fileref ref;
    ASSERT_EQ(fileref_frompath(&ref, pk, "ext.klo"), 0);
    EXPECT_EQ(fileref_ispackage(&ref), 1);
    EXPECT_EQ(fileref_ispackage(&ref), 1) << "still a package the second time";
    t_fileinfo info;
    ASSERT_EQ(path_fileinfo("ext.klo", pk, &info), 0);
    // The flags are compared whole, so a package must carry both bits and no other, such as the
    // alias bit.
    EXPECT_EQ(info.flags, PATH_FILEINFO_FOLDER | PATH_FILEINFO_PACKAGE);
    // The last argument decides how a package counts: with 1 it is not a folder, with 0 it is the
    // directory that it is on disk.
    EXPECT_EQ(path_namesfolder(pk, "ext.klo", 1), 0);
    EXPECT_EQ(path_namesfolder(pk, "ext.klo", 0), 1);
}

TEST_F(FileOps, CreateFolderKeepsAndCreateNewFolderEmpties) {
    write("cf/keep/inside.txt", "x");
    short cf = id("cf");
    short made = 0;
    ASSERT_EQ(path_createfolder(cf, "keep", &made), 0);
    // Both calls must name one folder by one id, so comparing ids is enough to show that the
    // existing folder was answered and no second one made.
    EXPECT_EQ(made, id("cf/keep"));
    EXPECT_EQ(entries(made), std::vector<std::string>{"inside.txt"});
    // Same name, other call: the folder stays but inside.txt is gone, so path_createnewfolder
    // destroys what an existing folder holds.
    ASSERT_EQ(path_createnewfolder(cf, "keep", &made), 0);
    EXPECT_TRUE(entries(made).empty());
    ASSERT_EQ(path_createfolder(cf, "fresh", &made), 0);
    EXPECT_EQ(path_exists(cf, "fresh"), 1);
    EXPECT_EQ(path_deletefolder(cf, "fresh"), 0);
    EXPECT_EQ(path_exists(cf, "fresh"), 0);
}

// Whatever has the name already: a folder is kept (a link to one gives the folder it leads
// to), anything else stops the making; a name that is free gets a new folder, found again
// when asked a second time.
TEST_F(FileOps, CreateFolderTakesAFolderThereAndRefusesAnythingElse) {
    mkdir("cw/target");
    write("cw/file", "x");
    // Three links for three outcomes: one leads to a folder, one to nothing and one to a file.
    // Only the first can be answered with a folder.
    ASSERT_EQ(::symlink((dir + "/cw/target").c_str(), (dir + "/cw/tofolder").c_str()), 0);
    ASSERT_EQ(::symlink((dir + "/cw/gone").c_str(), (dir + "/cw/dangling").c_str()), 0);
    ASSERT_EQ(::symlink((dir + "/cw/file").c_str(), (dir + "/cw/tofile").c_str()), 0);
    short cw = id("cw");
    struct Case {
        const char* name;
        long result;
        const char* folder;   // the folder it answers with
    } const cases[] = {
        {"target", 0, "cw/target"}, {"tofolder", 0, "cw/target"}, {"new", 0, "cw/new"},
        {"file", -1, nullptr},      {"dangling", -1, nullptr},    {"tofile", -1, nullptr},
    };
    // The second pass meets what the first one left. "new" is then an existing folder and must
    // give the same id, and the refused names must be refused again, which shows that the first
    // refusal made nothing in their place.
    for (const Case& c : cases)
        for (int pass = 0; pass < 2; ++pass) {
            short made = 0;
            EXPECT_EQ(path_createfolder(cw, c.name, &made), c.result) << c.name << " " << pass;
            if (c.folder) {
                EXPECT_EQ(made, id(c.folder)) << c.name << " " << pass;
            }
        }
    struct stat st;
    // lstat looks at the name itself, so even a link made at "gone" would be noticed. Making a
    // folder through the dangling link would have put one there.
    EXPECT_NE(::lstat((dir + "/cw/gone").c_str(), &st), 0) << "a dangling link's target is not made";
}

// Open hook that makes files whose name ends in "locked" read-only for the library: it answers the
// errno to fail with, or 0 to let the open go on. The access mode is masked and compared because
// O_RDONLY is zero and cannot be tested as a bit. The size check keeps p.size() - 6 from wrapping
// on short names.
int refuse_writes_to_locked(const char* posix, int oflags) {
    std::string p(posix);
    bool writes = (oflags & O_ACCMODE) != O_RDONLY;
    return writes && p.size() >= 6 && p.compare(p.size() - 6, 6, "locked") == 0 ? EACCES : 0;
}

TEST_F(FileOps, OverwriteFile) {
    write("ow/src", "new contents");
    write("ow/dst", "old and longer contents");
    write("ow/locked", "keep me");
    short ow = id("ow");
    // The old contents are longer than the new, so bytes left over from a write without truncation
    // would show in the comparison below.
    ASSERT_EQ(path_overwritefile("src", ow, "dst", KEL_FOURCC('T', 'E', 'X', 'T')), 0);
    EXPECT_EQ(read(dir + "/ow/dst"), "new contents");
    EXPECT_EQ(read(dir + "/ow/src"), "new contents") << "the source stays";
    // A destination that does not exist yet is made, so overwriting does not need an earlier file.
    ASSERT_EQ(path_overwritefile("src", ow, "made", 0), 0);
    EXPECT_EQ(read(dir + "/ow/made"), "new contents");
    EXPECT_EQ(path_overwritefile("src", ow, "src", 0), 0);
    keltest::PostCapture cap;
    EXPECT_NE(path_overwritefile("nosuch", ow, "dst", 0), 0);
    EXPECT_TRUE(cap.contains("nosuch: error -1 renaming file"));
    t_path_openfault_fn old = path_setopenfault(&refuse_writes_to_locked);
    // An open refused with EACCES comes back as -5000, apart from the -1 that the missing source
    // reports in its message.
    EXPECT_EQ(path_overwritefile("src", ow, "locked", 0), -5000);
    // The hook stays in force until it is replaced. The checks around it are EXPECTs, which do not
    // leave the test, so this line is reached even when one fails.
    path_setopenfault(old);
    EXPECT_TRUE(cap.contains("locked: file is read-only"));
    EXPECT_EQ(read(dir + "/ow/locked"), "keep me");
}

// Overwriting a file from another, cut short by a full disk, leaves it as it was, fails
// and says why in words.
TEST_F(FileOps, AnOverwriteOntoAFullDiskKeepsTheOldFile) {
    write("owf/src", std::string(100000, 'n'));
    write("owf/dst", "the file there before");
    short owf = id("owf");
    keltest::PostCapture cap;
    // The write is made to fail with ENOSPC after 5000 bytes, well inside the 100000 of the
    // source, so the failure comes when part of the new contents is already written.
    kelfiles::safe_write_fail_after(5000, ENOSPC);
    EXPECT_NE(path_overwritefile("src", owf, "dst", 0), 0);
    // The limit must be lifted before the last overwrite of this test, which has to succeed on the
    // same two files.
    kelfiles::safe_write_fail_after(-1, 0);
    EXPECT_EQ(read(dir + "/owf/dst"), "the file there before");
    EXPECT_TRUE(cap.contains("dst: error writing file: No space left on device")) << ::testing::PrintToString(cap.texts());
    EXPECT_EQ(entries(owf), (std::vector<std::string>{"dst", "src"})) << "no temporary file is left";
    // The same call now goes through, which shows that the failed attempt left nothing behind that
    // blocks a later one.
    EXPECT_EQ(path_overwritefile("src", owf, "dst", 0), 0);
    EXPECT_EQ(read(dir + "/owf/dst"), std::string(100000, 'n'));
}

// The steps depend on each other and must run in this order: a.txt is copied to other/b.txt, moved
// back as c.txt, renamed to d.txt and deleted. The folder then looks as it did at the start.
TEST_F(FileOps, CopyMoveRenameDelete) {
    write("cm/a.txt", "A");
    mkdir("cm/other");
    short cm = id("cm"), other = id("cm/other");
    struct Step { const char* what; long result; } steps[] = {{"copy", 0}, {"move", 0}, {"rename", 0}, {"delete", 0},
                                                               {"delete-again", -1}, {"copy-missing", -1}};
    for (const auto& s : steps) {
        // No operation is expected to answer 99, so a step whose name matches none of the branches
        // below fails instead of passing unnoticed.
        long r = 99;
        std::string w = s.what;
        if (w == "copy") r = path_copyfile(cm, "a.txt", other, "b.txt");
        if (w == "move") r = path_movefile(other, "b.txt", cm, "c.txt");
        if (w == "rename") r = path_renamefile("c.txt", cm, "d.txt");
        if (w == "delete") r = path_deletefile("d.txt", cm);
        // The file went in the step before; deleting what is not there is an error, not a silent
        // success.
        if (w == "delete-again") r = path_deletefile("d.txt", cm);
        if (w == "copy-missing") r = path_copyfile(cm, "zzz", other, "b.txt");
        EXPECT_EQ(r, s.result) << w;
    }
    EXPECT_EQ(entries(cm), (std::vector<std::string>{"a.txt", "other"}));
    // Empty for two reasons: the move took b.txt away, and the copy from a missing source did not
    // create an empty b.txt.
    EXPECT_TRUE(entries(other).empty());
    EXPECT_EQ(read(dir + "/cm/a.txt"), "A");
}

// A copy over a file, cut short by a full disk, leaves that file as it was.
TEST_F(FileOps, ACopyOntoAFullDiskKeepsTheFileItWouldReplace) {
    write("cp/src.txt", std::string(100000, 's'));
    write("cp/dst.txt", "the file there before");
    short cp = id("cp");
    kelfiles::safe_write_fail_after(5000, ENOSPC);
    EXPECT_EQ(path_copyfile(cp, "src.txt", cp, "dst.txt"), -1);
    // errno must still hold the cause of the failed write when path_copyfile returns, although the
    // unfinished copy has been cleared away by then. It is read straight after the call, before
    // other calls can change it.
    EXPECT_EQ(errno, ENOSPC);
    kelfiles::safe_write_fail_after(-1, 0);
    EXPECT_EQ(read(dir + "/cp/dst.txt"), "the file there before");
    EXPECT_EQ(entries(cp), (std::vector<std::string>{"dst.txt", "src.txt"})) << "no temporary file is left";
    EXPECT_EQ(path_copyfile(cp, "src.txt", cp, "dst.txt"), 0);
    EXPECT_EQ(read(dir + "/cp/dst.txt"), std::string(100000, 's'));
}

TEST_F(FileOps, CreateSysfileByNameAndByFullName) {
    short cs = id("");
    t_filehandle* fh = nullptr;
    // A plain name goes with a folder id and a full name with path 0. A name that climbs out or
    // contains a folder is refused, and a missing parent folder is not made.
    struct Case { std::string name; short path; long result; } cases[] = {
        {"plain.txt", cs, 0},
        {dir + "/full.txt", 0, 0},
        {"../escape.txt", cs, -1},
        {"..", cs, -1},
        {"a/b.txt", cs, -1},
        {dir + "/nofolder/x.txt", 0, -1},
    };
    for (const auto& c : cases) {
        // Cleared for each case: a handle left from an earlier case is already closed, and the
        // block below would write to it again if a refused call did not touch fh.
        fh = nullptr;
        EXPECT_EQ(path_createsysfile(c.name.c_str(), c.path, 0, &fh), c.result) << c.name;
        if (fh) {
            t_atom_long n = 2;
            EXPECT_EQ(sysfile_write(fh, &n, "hi"), 0);
            sysfile_close(fh);
        }
    }
    EXPECT_EQ(read(dir + "/plain.txt"), "hi");
    EXPECT_EQ(read(dir + "/full.txt"), "hi");
    EXPECT_FALSE(path_exists(id(""), "../escape.txt"));
    // An existing file is opened as it is.
    ASSERT_EQ(path_createsysfile("plain.txt", cs, 0, &fh), 0);
    t_atom_long len = 0;
    sysfile_geteof(fh, &len);
    // The two bytes are the "hi" written above; an open that emptied the file would report 0.
    EXPECT_EQ(len, 2);
    char name[MAX_PATH_CHARS];
    short where = 0;
    // The open handle gives back the plain name and the folder's id separately, the same pair the
    // file was opened with.
    EXPECT_EQ(path_infoforopensysfile(fh, name, &where), 0);
    EXPECT_STREQ(name, "plain.txt");
    EXPECT_EQ(where, cs);
    sysfile_close(fh);
}

TEST_F(FileOps, TemporaryNamesAndFiles) {
    char name[MAX_FILENAME_CHARS];
    short path = 0;
    // The suffix may come with two dots, one or none, and exactly one dot ends up before "txt". An
    // empty suffix gives a name without a dot.
    struct Case { const char* suffix; const char* tail; } cases[] = {{"..txt", ".txt"}, {".txt", ".txt"}, {"txt", ".txt"}, {"", ""}};
    for (const auto& c : cases) {
        ASSERT_EQ(path_tempfilename(c.suffix, name, &path), 0);
        std::string n = name;
        // Folders have negative ids, as opposed to 0 for the default path and positive numbers
        // such as 12 for collective volumes.
        EXPECT_LT(path, 0);
        if (*c.tail) {
            // The name must have something in front of its suffix. This has to stop the test,
            // because the subtraction in the next line would wrap for a shorter name.
            ASSERT_GT(n.size(), strlen(c.tail));
            EXPECT_EQ(n.substr(n.size() - strlen(c.tail)), c.tail) << c.suffix;
            EXPECT_EQ(n.find(".."), std::string::npos) << c.suffix;
        } else {
            EXPECT_EQ(n.find('.'), std::string::npos);
        }
    }
    char tmp[MAX_PATH_CHARS];
    ASSERT_EQ(path_toposix(path_tempfolder(), tmp), 0);
    struct stat st;
    ASSERT_EQ(stat(tmp, &st), 0);
    // Only the owner may read, write or enter the temporary folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    write("tc/data.txt", "payload");
    char tname[MAX_FILENAME_CHARS];
    short tpath = 0;
    ASSERT_EQ(path_copytotempfile(id("tc"), "data.txt", &tpath, tname), 0);
    std::string copy = std::string(tmp) + "/" + tname;
    EXPECT_EQ(read(copy), "payload");
    // path_copytotempfile must have put its copy on the list this call works through; the name was
    // not handed over separately.
    path_deletetempfiles();
    EXPECT_NE(access(copy.c_str(), F_OK), 0) << "remembered temporary files go at shut-down";
}

TEST_F(FileOps, DatesAreSecondsSince1904AndSizesAreBytes) {
    struct Case { int64_t unix_time; } cases[] = {{0}, {86400}, {1700000000}};
    for (const auto& c : cases) {
        uint64_t d = path_unixtime_to1904(c.unix_time);
        EXPECT_EQ(path_1904_tounixtime(d), c.unix_time);
        struct tm lt;
        time_t t = time_t(c.unix_time);
        localtime_r(&t, &lt);
        // 2082844800 is the 24107 days from 1904 to 1970 times 86400 seconds. The zone offset is
        // added because these dates are in local time: Unix time 0 in a zone one hour ahead of UTC
        // gives 2082848400. localtime_r supplies the offset in force at that moment, summer time
        // included.
        EXPECT_EQ(int64_t(d), c.unix_time + 2082844800LL + lt.tm_gmtoff) << "local time";
    }
    write("dt/f.bin", std::string(1234, 'z'));
    short dt = id("dt");
    uint64_t size = 0, mod = 0;
    ASSERT_EQ(path_getfilesize("f.bin", dt, &size), 0);
    EXPECT_EQ(size, 1234u);
    // The date is set and read in the 1904 form, so the expected value is converted once and
    // compared without going back to Unix time.
    uint64_t want = path_unixtime_to1904(1600000000);
    ASSERT_EQ(path_setfilemoddate("f.bin", dt, want), 0);
    ASSERT_EQ(path_getfilemoddate("f.bin", dt, &mod), 0);
    EXPECT_EQ(mod, want);
    // Each value starts at 1, so an output that the failing call leaves alone shows up in the sum.
    uint64_t c = 1, m = 1, a = 1, s = 1;
    EXPECT_EQ(path_getfiledatesandsize("none", dt, &c, &m, &a, &s), -1);
    EXPECT_EQ(c + m + a + s, 0u) << "all outs cleared on failure";
}

TEST_F(FileOps, EssentiallyEmptyFolders) {
    mkdir("ee/empty/inner");
    write("ee/dots/.hidden", "x");
    write("ee/full/sub/file", "x");
    // Folders that hold only empty folders count as empty, and so does one with just a dot file. A
    // visible file counts at any depth: in "ee/full" it lies one folder down.
    struct Case { const char* rel; long empty; } cases[] = {{"ee/empty", 1}, {"ee/dots", 1}, {"ee/full", 0}};
    for (const auto& c : cases) EXPECT_EQ(path_folder_is_essentially_empty(id(c.rel)), c.empty) << c.rel;
}

TEST_F(FileOps, CopyAndMergeFolders) {
    write("src/a.txt", "a");
    write("src/sub/b.txt", "b");
    write("dst/src/old.txt", "o");
    short src = id("src"), dst = id("dst");
    short made = 0;
    // Merging adds to the folder already there, so old.txt survives beside the new entries. The
    // copy below goes to the same place and replaces it, and old.txt is gone. The order matters,
    // because after the copy there would be nothing left to merge with.
    ASSERT_EQ(path_mergefolder(src, dst, "src", 1, &made), 0);
    EXPECT_EQ(entries(made), (std::vector<std::string>{"a.txt", "old.txt", "sub"}));
    ASSERT_EQ(path_copyfolder(src, dst, "src", 1, &made), 0);
    EXPECT_EQ(entries(made), (std::vector<std::string>{"a.txt", "sub"}));
    EXPECT_EQ(read(dir + "/dst/src/sub/b.txt"), "b");
    // With 0 as the fourth argument only the files at the top are copied, and "sub" is left out
    // altogether.
    ASSERT_EQ(path_copyfolder(src, dst, "flat", 0, &made), 0);
    EXPECT_EQ(entries(made), std::vector<std::string>{"a.txt"});
}

} // namespace

namespace {

TEST_F(FileOps, NamesInsideAFolderStayInsideIt) {
    write("box/inner.txt", "in");
    write("outside.txt", "out");
    short box = id("box");
    t_filehandle* fh = nullptr;
    // "../box/inner.txt" leads back to a file inside the box and is refused all the same: the form
    // of the name decides, not where it ends up. The doubled slash is there for checks that look
    // for one exact spelling.
    struct Case { const char* name; } cases[] = {{"../outside.txt"}, {"../box/inner.txt"}, {"..//outside.txt"}, {"/etc/hostname"}};
    for (const auto& c : cases) {
        EXPECT_EQ(path_opensysfile(c.name, box, &fh, PATH_READ_PERM), -1) << c.name;
        EXPECT_EQ(path_deletefile(c.name, box), -1) << c.name;
        EXPECT_EQ(path_exists(box, c.name), 0) << c.name;
        // The source name is held to the same rule as the others, so a copy cannot bring an
        // outside file into the folder.
        EXPECT_NE(path_copyfile(box, c.name, box, "copy.txt"), 0) << c.name;
    }
    EXPECT_EQ(read(dir + "/outside.txt"), "out");
    // The plain name opens, so the refusals above come from the names and not from a folder that
    // cannot be used.
    EXPECT_EQ(path_opensysfile("inner.txt", box, &fh, PATH_READ_PERM), 0);
    sysfile_close(fh);
    // A full name with the default path is a full name, as documents use them.
    EXPECT_EQ(path_opensysfile((dir + "/outside.txt").c_str(), 0, &fh, PATH_READ_PERM), 0);
    sysfile_close(fh);
}

} // namespace

namespace {

TEST_F(FileOps, CreatingThroughALinkToNothingIsRefused) {
    std::string target = dir + "/elsewhere.txt";
    // An ordinary creating open follows such a link and makes the file it points to, outside the
    // folder the caller named. The create must therefore fail and leave the target missing.
    ASSERT_EQ(symlink(target.c_str(), (dir + "/planted.txt").c_str()), 0);
    t_filehandle* fh = nullptr;
    EXPECT_EQ(path_createsysfile("planted.txt", id(""), 0, &fh), -1);
    EXPECT_NE(access(target.c_str(), F_OK), 0) << "nothing was made at the link's target";
    // A link to an existing file is an alias: opened as that file.
    write("real.txt", "r");
    ASSERT_EQ(symlink((dir + "/real.txt").c_str(), (dir + "/alias.txt").c_str()), 0);
    ASSERT_EQ(path_createsysfile("alias.txt", id(""), 0, &fh), 0);
    t_atom_long len = 0;
    sysfile_geteof(fh, &len);
    // One byte is the "r" in real.txt, so the alias was opened as its target and not emptied.
    EXPECT_EQ(len, 1);
    sysfile_close(fh);
}

} // namespace

namespace {

TEST_F(FileOps, TypeCodesAndAliasesInFileInformation) {
    write("ti/noext", "plain words");
    short ti = id("ti");
    t_fileinfo info;
    ASSERT_EQ(path_fileinfo("noext", ti, &info), 0);
    EXPECT_EQ(info.flags, 0);
    t_fileinfo set = {KEL_FOURCC('Z', 'z', 'z', 'z'), KEL_FOURCC('k', 'e', 'l', '2'), 0};
    // Storing type codes may fail where files cannot carry them. The checks on stored codes run
    // only when it worked, and the rest of the test does not depend on them.
    if (path_setfileinfo("noext", ti, &set) == 0) {
        ASSERT_EQ(path_fileinfo("noext", ti, &info), 0);
        EXPECT_EQ(info.type, set.type) << "the stored type code answers";
        EXPECT_EQ(info.creator, set.creator);
        // The wanted list holds TEXT alone, so the stored code is outside it, and the plain words
        // in the file answer as TEXT instead.
        const t_fourcc other = KEL_FOURCC('T', 'E', 'X', 'T');
        ASSERT_EQ(path_extendedfileinfo("noext", ti, &info, &other, 1, 1), 0);
        EXPECT_EQ(info.type, other) << "a stored type outside the wanted list is dropped and the file sniffed";
    }
    ASSERT_EQ(symlink((dir + "/ti/noext").c_str(), (dir + "/ti/link").c_str()), 0);
    ASSERT_EQ(path_fileinfo("link", ti, &info), 0);
    // The link reports the alias bit alone, without anything about the file it leads to.
    EXPECT_EQ(info.flags, PATH_FILEINFO_ALIAS);
    mkdir("ti/sub");
    ASSERT_EQ(path_fileinfo("sub", ti, &info), 0);
    EXPECT_EQ(info.flags, PATH_FILEINFO_FOLDER);
    // A plain folder has no type code here, while the iteration gives a package listed as a folder
    // the type 'fold'.
    EXPECT_EQ(info.type, 0u);
    EXPECT_EQ(path_fileinfo("missing", ti, &info), -1);
    EXPECT_EQ(path_fileinfo("x", 12, &info), -1) << "collective volumes answer through their own code";
}

// Symbolic links are Kel's aliases: read as themselves they are of the link kind, and a
// record of one resolves to what it names, one link or the whole chain.
TEST_F(FileOps, AliasesAreLinksOrFilesOfAnAliasKindAndResolveToWhatTheyName) {
    write("al/real.txt", "x");
    mkdir("al/sub");
    write("al/plain", "y");
    write("al/typed", "z");
    short al = id("al");
    // Targets are given in full, relative to the link's folder, through another link, to a folder
    // and to nothing. "chain" leads to "link" and from there to real.txt, so it takes two steps.
    struct Link { const char* name; std::string target; } links[] = {
        {"link", dir + "/al/real.txt"}, {"rel", "real.txt"}, {"chain", "link"}, {"dirlink", "sub"}, {"dangling", "gone"}};
    for (const Link& l : links) ASSERT_EQ(symlink(l.target.c_str(), (dir + "/al/" + l.name).c_str()), 0) << l.name;
    const t_fourcc slnk = KEL_FOURCC('s', 'l', 'n', 'k');
    // Read without resolving, every link reports the link kind; the others their own.
    std::vector<t_fileref> refs;
    // The flag keeps the links as entries of their own, which the records collected here must be
    // for the resolving below to have something to do.
    t_folderstate* f = path_openfolder_flags(al, PATH_NOALIASRESOLUTION);
    ASSERT_TRUE(f);
    for (t_fileref r; path_foldernextfileref(f, &r);) refs.push_back(r);
    path_closefolder(f);
    // Hands out a copy of the stored record. fileref_resolvealias changes its argument in place,
    // and "chain" is resolved twice from the same start, so the stored records must stay as they
    // were listed.
    auto record = [&](const char* name) {
        for (const t_fileref& r : refs)
            if (!std::strcmp(r.name->s_name, name)) return r;
        ADD_FAILURE() << name << " not listed";
        return t_fileref{};
    };
    for (const Link& l : links) {
        t_fileref r = record(l.name);
        EXPECT_EQ(fileref_getfiletype(&r, 0), slnk) << l.name;
    }
    t_fileref plainref = record("plain");
    EXPECT_NE(fileref_getfiletype(&plainref, 0), slnk);
    struct Case { const char* name; long chains; const char* resolved; long isfolder, wasalias; } cases[] = {
        {"plain", 1, "plain", 0, 0},
        {"link", 1, "real.txt", 0, 1},
        {"rel", 1, "real.txt", 0, 1},
        {"chain", 1, "real.txt", 0, 1},
        {"chain", 0, "link", 0, 1},        // one step only
        {"dirlink", 1, "sub", 1, 1},
        {"dangling", 1, "dangling", 0, 1}, // nothing to name: the alias stays
    };
    for (const Case& c : cases) {
        t_fileref r = record(c.name);
        // Both start at -1, which no case expects, so an output that is not written fails the
        // checks.
        long isfolder = -1, wasalias = -1;
        // The call answers 0 for a plain file and for a dangling link too, so a caller must look
        // at wasalias, and not at the result, to learn whether it was given an alias.
        EXPECT_EQ(fileref_resolvealias(&r, c.chains, &isfolder, &wasalias), 0) << c.name;
        EXPECT_STREQ(r.name ? r.name->s_name : "", c.resolved) << c.name << " " << c.chains;
        // Every target here lies in the same folder, so only the name in the record may change,
        // even for the links given by a full name.
        EXPECT_EQ(r.path, al) << c.name;
        EXPECT_EQ(isfolder, c.isfolder) << c.name;
        EXPECT_EQ(wasalias, c.wasalias) << c.name;
    }
    EXPECT_EQ(fileref_resolvealias(nullptr, 1, nullptr, nullptr), -1);
    // A file typed as an alias kind is an alias too, where files carry type codes.
    for (t_fourcc kind : {KEL_FOURCC('a', 'l', 'i', 's'), KEL_FOURCC('f', 'd', 'r', 'p'), slnk, KEL_FOURCC('T', 'E', 'X', 'T')}) {
        t_fileinfo set = {kind, 0, 0};
        // The first failure means that type codes cannot be stored here, so the remaining kinds
        // are not tried.
        if (path_setfileinfo("typed", al, &set) != 0) break;
        t_fileinfo info;
        ASSERT_EQ(path_fileinfo("typed", al, &info), 0);
        EXPECT_EQ(info.flags, kind == KEL_FOURCC('T', 'E', 'X', 'T') ? 0 : PATH_FILEINFO_ALIAS) << std::hex << kind;
    }
}

TEST_F(FileOps, FileRecordsNameTheirParentAndRecordFormsAgreeWithPathForms) {
    write("rec/doc.txt", "hello");
    mkdir("rec/thing.klo/Contents");
    short rec = id("rec");
    struct Case { const char* name; long folder; long package; t_fourcc pkgtype; } cases[] = {
        {"doc.txt", 0, 0, 0}, {"thing.klo", 1, 1, KEL_FOURCC('i', 'L', 'a', 'X')},
    };
    // The record for the same folder that the id names; the pathobject calls below take it where
    // the path calls take the id.
    t_pathobject* folder = path_indexlookup(rec);
    ASSERT_NE(folder, nullptr);
    for (const auto& c : cases) {
        t_fileref r;
        ASSERT_EQ(fileref_frompath(&r, rec, c.name), 0) << c.name;
        char name[MAX_FILENAME_CHARS];
        EXPECT_EQ(fileref_getname(&r, name), 0);
        EXPECT_STREQ(name, c.name);
        short parentpath = 0;
        EXPECT_EQ(fileref_getparentpath(&r, &parentpath), 0);
        EXPECT_EQ(parentpath, rec);
        t_fileref parent;
        ASSERT_EQ(fileref_getparent(&r, &parent), 0);
        EXPECT_STREQ(parent.name->s_name, "rec");
        // Only the lowest flag bit is tested, as the parent's record may carry others.
        EXPECT_EQ(long(parent.flags & 1), 1L) << "the parent is a folder";
        char ext[256] = "";
        t_fourcc type = 0;
        EXPECT_EQ(fileformat_ispackage(&r, ext, &type), c.package) << c.name;
        if (c.package) {
            EXPECT_STREQ(ext, "klo");
            EXPECT_EQ(type, c.pkgtype);
        }
        // One structure is filled through the id and the other through the folder record. They are
        // compared with each other, so the two ways must agree whatever the actual type is.
        t_fileinfo a, b;
        EXPECT_EQ(path_extendedfileinfo(c.name, rec, &a, nullptr, 0, 0), 0);
        EXPECT_EQ(pathobject_getfileinfo(folder, c.name, &b, nullptr, 0, 0), 0);
        EXPECT_EQ(a.type, b.type) << c.name;
        EXPECT_EQ(a.flags, b.flags) << c.name;
    }
    t_fileinfo info;
    EXPECT_EQ(pathobject_getfileinfo(nullptr, "doc.txt", &info, nullptr, 0, 0), -1);
    // No second fork: the resource forms refuse and leave nothing behind.
    t_filehandle* fh = reinterpret_cast<t_filehandle*>(1);
    EXPECT_EQ(path_createressysfile("res.rsrc", rec, 0, &fh), -1);
    // The handle started as a non-null value, so finding null shows that the refusing call cleared
    // it.
    EXPECT_EQ(fh, nullptr);
    EXPECT_EQ(pathobject_createresfile(folder, "res2.rsrc", 0, &fh), -1);
    EXPECT_EQ(path_openresfile("doc.txt", rec, &fh, 1), -1);
    EXPECT_EQ(pathobject_openresfile(folder, "doc.txt", &fh, 1), -1);
    EXPECT_EQ(path_exists(rec, "res.rsrc"), 0);
    EXPECT_EQ(path_exists(rec, "res2.rsrc"), 0);
    // The record forms of the special folders name the same folders as the ids.
    struct Special { long (*record)(t_pathobject*); short (*id)(void); } specials[] = {
        {pathobject_userfolder, path_userfolder}, {pathobject_desktopfolder, path_desktopfolder}, {pathobject_tempfolder, path_tempfolder},
    };
    // Each record call is checked against its id call. An id of 0 means there is no such folder,
    // and then the record form must fail too, so the test also works where one of the folders is
    // missing.
    for (const auto& sp : specials) {
        t_pathobject po;
        short want = sp.id();
        EXPECT_EQ(sp.record(&po), want ? 0 : -1);
        if (want) { EXPECT_EQ(po.id, want); }
    }
}

TEST_F(FileOps, TheRunningProgramIsKnownByAnyName) {
    char self[MAX_PATH_CHARS];
    ASSERT_EQ(path_kfr_getapppath(self), 0);
    std::string link = dir + "/self-link";
    ASSERT_EQ(symlink(self, link.c_str()), 0);
    std::string other = write("other.bin", "x");
    // The link counts as the program because it leads to the same file. A file that is not the
    // program, a missing one and an empty name all answer 0 and do not raise an error.
    struct Case { std::string name; long is; } cases[] = {{self, 1}, {link, 1}, {other, 0}, {dir + "/missing", 0}, {"", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(path_kfr_appl_iskel(c.name.c_str()), c.is) << c.name;
        EXPECT_EQ(BundleIsKel(c.name.c_str()), c.is) << c.name;
        char ident[64];
        // An identifier is given for the program only; an existing file that is not Kel fails just
        // like a missing one.
        EXPECT_EQ(path_bundleidentifier(c.name.c_str(), ident, sizeof ident), c.is ? 0 : -1) << c.name;
        if (c.is) { EXPECT_STREQ(ident, KEL_BUNDLE_IDENTIFIER); }
    }
    // The code running here belongs to the application's own bundle.
    char own[MAX_PATH_CHARS];
    // The bundle is found from the address of a function. BundleIsKel is linked into this program,
    // so the answer must be the program's own bundle.
    ASSERT_EQ(path_bundleoffunction((const void*)&BundleIsKel, own, sizeof own), 0);
    EXPECT_EQ(BundleIsKel(own), 1) << own;
    char tiny[4];
    EXPECT_EQ(path_bundleidentifier(self, tiny, sizeof tiny), -1) << "an identifier that does not fit is not cut";
    t_fileref r;
    ASSERT_EQ(path_kfr_apppath(&r), 0);
    // The record holds the last part of the full name. Without a slash rfind gives npos, adding 1
    // makes it 0, and the whole name is kept.
    std::string base = self;
    EXPECT_STREQ(r.name->s_name, base.substr(base.rfind('/') + 1).c_str());
}

} // namespace
