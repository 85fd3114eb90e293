// Name conversion between styles and kinds, normalisation, URLs and the name helpers.
#include <cstring>
#include <string>

#include "files_fixture.h"
#include "tests/support/post_capture.h"

using keltest::FilesTest;

namespace {

// Checks the path name functions mostly through tables, each row holding an input and the exact
// text or code expected back. Pure text conversions run on literals, while look-ups of real files
// first create them through the fixture. Wherever a volume name appears in an expected result, it
// is built at run time from path_getboot and the environment. conform wraps path_nameconform for
// the conversion tables: it fills the buffer with 'x' so that output the call leaves unwritten
// cannot pass for an empty name, and the zero in the last byte bounds the returned string.
std::string conform(const std::string& in, long style, long type, long* err = nullptr) {
    char out[MAX_PATH_CHARS];
    memset(out, 'x', sizeof out);
    out[sizeof out - 1] = 0;
    long e = path_nameconform(in.c_str(), out, style, type);
    if (err) *err = e;
    return out;
}

class PathNames : public FilesTest {};

TEST_F(PathNames, ConformTable) {
    std::string boot = path_getboot();
    std::string home = getenv("HOME");
    std::string desk = getenv("XDG_DESKTOP_DIR");
    // HOME and XDG_DESKTOP_DIR must be set by now, because a std::string cannot be built from a
    // null getenv result. The rows pin some uneven rules: "Desktop:" and "desktop:" expand to the
    // desktop folder, but "DESKTOP:" stays an ordinary volume name. Type 6 goes the other way and
    // fails with -1 and an empty name for a folder it has no short form for.
    struct Case { std::string in; long style, type; long err; std::string out; } cases[] = {
        {"/Volumes/Data/a/b", 0, 1, 0, "Data:/a/b"},
        {"Data:/a/b", 0, 3, 0, "/Volumes/Data/a/b"},
        {boot + ":/a/b", 0, 3, 0, "/a/b"},
        {"Disk:/a/b", 2, 0, 0, "Disk:a:b"},
        {"Disk:/a/b", 4, 0, 0, "Disk:\\a\\b"},
        {"^:a:b", 3, 3, 0, "/a/b"},
        {"/a/b", 0, 1, 0, boot + ":/a/b"},
        {"/a/b", 1, 5, 0, "/a/b"},
        {"Desktop:/x", 0, 1, 0, boot + ":" + desk + "/x"},
        {"desktop:/x", 0, 1, 0, boot + ":" + desk + "/x"},
        {"DESKTOP:/x", 0, 1, 0, "DESKTOP:/x"},
        {"~/Music/x", 0, 1, 0, boot + ":" + home + "/Music/x"},
        {"~/Music/x", 0, 7, 0, "~/Music/x"},
        {boot + ":" + home + "/Music/x", 0, 7, 0, "~/Music/x"},
        {boot + ":" + desk + "/y", 0, 6, 0, "Desktop:/y"},
        {"/elsewhere/y", 0, 6, -1, ""},
        {"foo", 0, 0, 0, "foo:/"},
        {"Vol:/a/./b/../c", 0, 0, 0, "Vol:/a/c"},
        {"Vol:/../x", 0, 0, 0, "Vol:/"},
        {"../up/x", 3, 0, 0, "./"},   // ".." never climbs above the first component
        {"Tempfolder:/t", 0, 0, 0, "Tempfolder:/t"},
    };
    for (const auto& c : cases) {
        long err = 99;
        std::string got = conform(c.in, c.style, c.type, &err);
        EXPECT_EQ(err, c.err) << c.in << " style " << c.style << " type " << c.type;
        EXPECT_EQ(got, c.out) << c.in << " style " << c.style << " type " << c.type;
    }
}

TEST_F(PathNames, PluginInfoNamesRoundTrip) {
    std::string boot = path_getboot();
    std::string prefs = std::string(getenv("XDG_CONFIG_HOME")) + "/kel";
    struct Case { const char* key; const char* folder; const char* suffix; } cases[] = {
        {"Q09_VST3", "VST3s", ".vst3info"}, {"Q09_AU", "AudioUnits", ".auinfo"}, {"Q09_VST", "VSTs", ".vstinfo"}};
    for (const auto& c : cases) {
        // The name is relative to the fixture's folder, so it reaches the folder in prefs only
        // while XDG_CONFIG_HOME lies under that name two levels up.
        mkdir("../../XDG_CONFIG_HOME/kel/" + std::string(c.folder));
        std::string in = std::string(c.key) + ":/Foo";
        long err = 1;
        std::string abs = conform(in, 0, 1, &err);
        // Stops the test here, since abs is the input of the way back. For "Q09_AU:/Foo" the first
        // call adds the folder and ".auinfo", and type 11 must strip both to give "Q09_AU:/Foo"
        // again.
        ASSERT_EQ(err, 0) << in;
        EXPECT_EQ(abs, boot + ":" + prefs + "/" + c.folder + "/Foo" + c.suffix);
        EXPECT_EQ(conform(abs, 0, 11, &err), in);
        EXPECT_EQ(err, 0);
    }
}

TEST_F(PathNames, NormalizeTable) {
    // Only the given separator divides the name: with ':' the ".." in "a:b:..:c" removes b and
    // leaves "a:c". A ".." with nothing left to remove ends the name at the root, so "Vol:/../x"
    // loses its x as well.
    struct Case { const char* in; char sep; const char* out; } cases[] = {
        {"Vol:/a/./b/../c", '/', "Vol:/a/c"},
        {"/a/../b", '/', "/b"},
        {"Vol:/../x", '/', "Vol:/"},
        {"Vol:/a/..", '/', "Vol:/"},
        {"/a/b/c", '/', "/a/b/c"},
        {"a:b:..:c", ':', "a:c"},
        {"x/a//./b", '/', "x/a/b"},
    };
    for (const auto& c : cases) {
        char buf[MAX_PATH_CHARS];
        // path_normalize edits its argument in place, so the literal has to be copied to writable
        // memory.
        strcpy(buf, c.in);
        path_normalize(buf, c.sep);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

TEST_F(PathNames, SeparatorHelpers) {
    // The separator follows from the style, not from the character found: "Vol:\a" has style 4,
    // yet its separator is ':'.
    struct Style { const char* in; long style; char sep; } styles[] = {
        {"/a/b", 3, '/'}, {"Vol:/a", 3, '/'}, {"Vol:\\a", 4, ':'}, {"Vol:a:b", 2, ':'}, {"plain", -1, 0}};
    for (const auto& s : styles) {
        EXPECT_EQ(path_getstyle(s.in), s.style) << s.in;
        EXPECT_EQ(path_getseparator(s.in), s.sep) << s.in;
    }
    // A trailing separator is dropped before the split, so "Vol:/a/b/" gives the file "b". A name
    // without separators goes wholly to the folder and leaves the file empty, with a returned
    // length of 0.
    struct Split { const char* in; const char* folder; const char* file; } splits[] = {
        {"Vol:/a/b.txt", "Vol:/a", "b.txt"}, {"Vol:/a/b/", "Vol:/a", "b"}, {"plain", "plain", ""}};
    for (const auto& s : splits) {
        char folder[MAX_PATH_CHARS], file[MAX_PATH_CHARS];
        long n = path_splitnames(s.in, folder, file);
        EXPECT_STREQ(folder, s.folder) << s.in;
        EXPECT_STREQ(file, s.file) << s.in;
        EXPECT_EQ(n, long(strlen(s.file))) << s.in;
    }
    char out[MAX_PATH_CHARS];
    path_concat(out, "a/", "b", '/');
    EXPECT_STREQ(out, "a/b");
    path_concat(out, "a", "b", ':');
    EXPECT_STREQ(out, "a:b");
    strcpy(out, "x");
    path_finalseparator(out, 2);
    EXPECT_STREQ(out, "x:");
    // The name already ends in ':', so asking for style 3 must not add a second separator of
    // another kind.
    path_finalseparator(out, 3);
    EXPECT_STREQ(out, "x:");
    long q = -1;
    // "a/b" has a separator but is not qualified, whereas a leading one, a leading "./" or a
    // volume does qualify a name. The "ab" row comes after a qualified one, so it passes only if
    // the call writes 0 to q itself.
    struct Sep { const char* in; long has, qualified; } seps[] = {
        {"a/b", 1, 0}, {":a", 1, 1}, {"./a", 1, 1}, {"a:b", 1, 1}, {"/a", 1, 1}, {"ab", 0, 0}};
    for (const auto& s : seps) {
        EXPECT_EQ(path_namehasseparators(s.in, &q), s.has) << s.in;
        EXPECT_EQ(q, s.qualified) << s.in;
    }
    long kind = -1;
    EXPECT_EQ(path_nameisrelative("./x", &kind), 1);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(path_nameisrelative(":x", &kind), 1);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(path_nameisrelative("x", &kind), 0);
    EXPECT_EQ(kind, 0);
    path_lastname("Vol:/a/b/", out);
    EXPECT_STREQ(out, "b");
    path_namefrompathname("Vol:/a/b.txt", out);
    EXPECT_STREQ(out, "b.txt");
}

TEST_F(PathNames, FromAndToPathNames) {
    write("fp/file.txt", "x");
    short fp = id("fp");
    short path = 0;
    char file[MAX_PATH_CHARS];
    // A missing file in an existing folder is an error for path_frompathname but succeeds as a
    // potential name. The folder itself must exist for both, and naming just the folder gives an
    // empty file.
    struct Case { std::string in; long err; short path; const char* file; bool potential; } cases[] = {
        {dir + "/fp", 0, fp, "", false},
        {dir + "/fp/file.txt", 0, fp, "file.txt", false},
        {dir + "/fp/missing.txt", -1, 0, "", false},
        {dir + "/fp/missing.txt", 0, fp, "missing.txt", true},
        {dir + "/nofolder/missing.txt", -1, 0, "", true},
        {std::string(path_getboot()) + ":" + dir + "/fp/file.txt", 0, fp, "file.txt", false},
    };
    for (const auto& c : cases) {
        // Cleared for each row, as several rows expect the same id and a leftover from the row
        // before would hide a call that wrote nothing.
        path = 0;
        file[0] = 0;
        long err = c.potential ? path_frompotentialpathname(c.in.c_str(), &path, file)
                               : path_frompathname(c.in.c_str(), &path, file);
        EXPECT_EQ(err, c.err) << c.in;
        if (c.err == 0) {
            EXPECT_EQ(path, c.path) << c.in;
            EXPECT_STREQ(file, c.file) << c.in;
        }
    }
    char out[MAX_PATH_CHARS];
    ASSERT_EQ(path_topathname(fp, "file.txt", out), 0);
    EXPECT_EQ(std::string(out), std::string(path_getboot()) + ":" + dir + "/fp/file.txt");
    EXPECT_EQ(path_topathname(fp, "missing.txt", out), -1);
    // With a check of 0 the name is built even though the file does not exist, where
    // path_topathname has just refused it.
    EXPECT_EQ(path_topotentialname(fp, "missing.txt", out, 0), 0);
    ASSERT_EQ(path_toabsolutesystempath(fp, "file.txt", out), 0);
    EXPECT_EQ(std::string(out), dir + "/fp/file.txt") << "the system's own name of the file";
}

TEST_F(PathNames, UrlEscapesSpacesAndKeepsTheFragment) {
    std::string f = write("u/my file.html", "<p>");
    // Each escaped space grows from one character to three, so a URL can be longer than the name
    // it came from.
    char url[MAX_PATH_CHARS * 2];
    // The part from '#' on is not looked up as part of the file name, and its space stays as it is
    // while the one in "my file" becomes %20.
    ASSERT_EQ(path_tourl((f + "#part two").c_str(), url), 0);
    std::string want = "file://" + dir + "/u/my%20file.html#part two";
    EXPECT_EQ(std::string(url), want);
    EXPECT_EQ(path_tourl((dir + "/u/none.html").c_str(), url), -1);
}

TEST_F(PathNames, SafeComponentNames) {
    // Dots matter at the start only: "x..y" is accepted, but ".hidden" is refused along with "."
    // and "..". Both slash kinds are refused whatever the platform uses.
    struct Case { const char* name; long safe; } cases[] = {
        {"a.txt", 1}, {"..", 0}, {".", 0}, {".hidden", 0}, {"a/b", 0}, {"a\\b", 0}, {"", 0}, {"../x", 0}, {"x..y", 1}};
    for (const auto& c : cases) EXPECT_EQ(path_namesafe(c.name), c.safe) << c.name;
}

} // namespace

namespace {

TEST_F(PathNames, OverlongNamesAreRefusedOrCutNeverOverrun) {
    std::string huge = "/" + std::string(5000, 'a') + "/b.txt";
    char out[MAX_PATH_CHARS];
    for (long style : {0L, 2L, 3L, 4L})
        for (long type : {0L, 1L, 3L, 5L}) {
            long err = path_nameconform(huge.c_str(), out, style, type);
            // Either outcome is allowed for a style and type, but a success must fit the buffer
            // with its terminator and a failure must leave an empty string, not a partial name.
            if (err == 0) EXPECT_LT(strlen(out), size_t(MAX_PATH_CHARS)) << style << " " << type;
            else EXPECT_STREQ(out, "") << style << " " << type;
        }
    short path = 0;
    char file[MAX_PATH_CHARS];
    EXPECT_NE(path_frompathname(huge.c_str(), &path, file), 0);
    char buf[MAX_PATH_CHARS];
    // snprintf cuts the name to the buffer and terminates it, so locatefile_extended is tried with
    // the longest name buf can hold.
    snprintf(buf, sizeof buf, "%s", huge.c_str());
    short vol = 0;
    t_fourcc type = 0;
    EXPECT_NE(locatefile_extended(buf, &vol, &type, nullptr, 0), 0);
    std::string many = std::string(3000, 'x') + ".kelpat";
    fileformat_suffix(many.c_str(), buf);
    EXPECT_STREQ(buf, ".kelpat");
}

} // namespace

namespace {

TEST_F(PathNames, PotentialNamesStayInTheirFolderAndAreNeverCut) {
    write("pot/in.txt", "x");
    short fp = id("pot");
    std::string boot = path_getboot();
    // This many characters leave no room for the terminator, so the name is too long even before
    // the folder is put in front.
    std::string longname(MAX_PATH_CHARS, 'n');
    // A check of 1 demands that the target exists; with 0, "sub/new.txt" passes although sub was
    // never made. Names that climb out of the folder fail without a check too, even
    // "sub/../../in.txt", which starts by going down.
    struct Case { std::string file; long check; long err; std::string out; } cases[] = {
        {"in.txt", 1, 0, boot + ":" + dir + "/pot/in.txt"},
        {"sub/new.txt", 0, 0, boot + ":" + dir + "/pot/sub/new.txt"},
        {"", 1, 0, boot + ":" + dir + "/pot"},
        {"../in.txt", 0, -1, ""},
        {"sub/../../in.txt", 0, -1, ""},
        {"..", 0, -1, ""},
        {"/etc/passwd", 0, -1, ""},
        {"missing.txt", 1, -1, ""},
        {longname, 0, -1, ""},
    };
    t_pathobject* rec = path_indexlookup(fp);
    ASSERT_NE(rec, nullptr);
    for (const auto& c : cases) {
        // A new capture for each row keeps the message count to that row. The overlong name
        // expects 2 because both calls below, by id and by record, post one error each.
        keltest::PostCapture cap;
        char out[MAX_PATH_CHARS];
        char rout[MAX_PATH_CHARS];
        EXPECT_EQ(path_topotentialname(fp, c.file.c_str(), out, c.check), c.err) << c.file;
        EXPECT_EQ(pathobject_topotentialname(rec, c.file.c_str(), rout, c.check), c.err) << c.file;
        EXPECT_EQ(std::string(out), c.out) << c.file;
        EXPECT_EQ(std::string(rout), c.out) << c.file;
        EXPECT_EQ(cap.texts().size(), c.file == longname ? 2u : 0u) << "a cut name is a console error: " << c.file.size();
    }
    keltest::PostCapture cap;
    char joined[MAX_PATH_CHARS];
    // Skipping two characters leaves MAX_PATH_CHARS - 2, and "/a" with the separator adds three,
    // so the joined name is one character longer than the whole buffer.
    path_concat(joined, "/a", longname.c_str() + 2, '/');
    EXPECT_STREQ(joined, "") << "a joined name that does not fit is refused";
    EXPECT_EQ(cap.texts().size(), 1u);
}

} // namespace
