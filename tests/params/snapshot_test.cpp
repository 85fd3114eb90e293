// Snapshot dictionaries and files: the reader's check and defaults, fitting types,
// file names and ids, placing (which writes the ".kelsnap" file), embedding modes,
// finding typed names, and which files a snapshot may write or delete.
#include "param_env.h"
#include "snapshot_env.h"

#include "data/kel_crypto.h"
#include "files/kel_path.h"

#include <cstring>
#include <ctime>
#include <filesystem>

using namespace kparam;

namespace {

// Frees the reader at the end of the scope. A null reader is a normal value here: it is how a
// dictionary that fails the check is answered, so the destructor tests for it.
struct Reader {
    t_snapshotreader* r;
    explicit Reader(t_snapshotreader* r) : r(r) {}
    ~Reader() {
        if (r) object_free((t_object*)r);
    }
};

// Takes over a dictionary the test owns. Never wrap one that is still held inside another
// dictionary, or it would be freed twice.
struct Dict {
    t_dictionary* d;
    explicit Dict(t_dictionary* d) : d(d) {}
    ~Dict() {
        if (d) object_free((t_object*)d);
    }
};

// The local date as it appears in new file names. tm_year counts from 1900 and tm_mon from 0, so 5
// March 2031 (131, 2, 5) gives "20310305"; the padding to two digits keeps the length at eight.
std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char b[48];
    std::snprintf(b, sizeof b, "%d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return b;
}

// A snapshot that passes the reader's check and carries its own payload. Files that must be
// readable hold this text; files that only have to stay untouched hold a plain word.
const char* kWhole = R"({"filetype":"Q09Snapshot","version":2,"name":"Take","origin":"song","type":"patcher",)"
                     R"("subtype":"Undefined","embed":1,"snapshot":{"v":7}})";

t_symbol* S(const char* s) { return gensym(s); }

} // namespace

// The defaults in Case are what the reader answers for a missing key: minor version 0, empty
// origin and subtype, file position -1. The third case shows two loose ends of the check: a
// filetype of "x" is accepted, since it only has to be text, and version 2.9 is cut down to 2.
TEST(SnapshotReader, ChecksInOrderAndFillsDefaults) {
    init();
    struct Case {
        const char* json;
        bool accepted;
        long version = 0, minor = 0;
        const char *origin = "", *subtype = "";
        long filepos = -1;
    } cases[] = {
        {R"({"filetype":"Q09Snapshot","version":3,"name":"a","type":"patcher"})", false},
        {R"({"filetype":"Q09Snapshot","version":2,"name":"a","type":"patcher"})", true, 2, 0, "", "", -1},
        {R"({"filetype":"x","version":2.9,"minorversion":4,"name":"a","type":"t","origin":"o","subtype":"s",)"
         R"("fileref":{"filename":"a.kelsnap","filepos":3}})",
         true, 2, 4, "o", "s", 3},
        {R"({"version":2,"name":"a","type":"patcher"})", false},               // no filetype
        {R"({"filetype":"Q09Snapshot","version":2,"name":"a"})", false},        // no type
        {R"({"filetype":"Q09Snapshot","name":"a","type":"patcher"})", false},   // no version
        {R"({"filetype":"Q09Snapshot","version":2,"type":"patcher"})", false},  // no name
        {R"({"filetype":"Q09Snapshot","version":2,"name":5,"type":"patcher"})", false},
        {R"({"filetype":7,"version":2,"name":"a","type":"patcher"})", false},
        {R"({"filetype":"Q09Snapshot","version":"3","name":"a","type":"patcher"})", false},  // text read as a number
    };
    for (const Case& c : cases) {
        Dict d(snap_from(c.json));
        ASSERT_TRUE(d.d) << c.json;
        Reader r(snapshotreader_from_dictionary(d.d));
        EXPECT_EQ(r.r != nullptr, c.accepted) << c.json;
        // A refused dictionary leaves no reader to question, and a wrong outcome has just been
        // reported, so the getters run only where both agree.
        if (!r.r || !c.accepted) continue;
        EXPECT_EQ(snapshotreader_getversion(r.r), c.version) << c.json;
        EXPECT_EQ(snapshotreader_getminorversion(r.r), c.minor) << c.json;
        EXPECT_STREQ(snapshotreader_getorigin(r.r)->s_name, c.origin) << c.json;
        EXPECT_STREQ(snapshotreader_getsubtype(r.r)->s_name, c.subtype) << c.json;
        EXPECT_EQ(snapshotreader_getfilepos(r.r), c.filepos) << c.json;
        // None of the cases has a "snapshot" entry, so even an accepted reader, with or without a
        // fileref, has no payload in the dictionary itself.
        EXPECT_FALSE(snapshotreader_haspayload(r.r)) << c.json;
    }
}

// A plain snapshot fits when its type is among those given. A list fits through its entries: with
// the flag set, each entry that passes the check must have a listed type, so patcher plus vst
// against {"patcher"} fails, while patcher plus the version 9 entry fits.
TEST(SnapshotReader, FitsTypes) {
    init();
    const std::string entry_p = R"({"filetype":"Q","version":2,"name":"e","type":"patcher"})";
    const std::string entry_v = R"({"filetype":"Q","version":2,"name":"e","type":"vst"})";
    const std::string broken = R"({"filetype":"Q","version":9,"name":"e","type":"vst"})";
    // Wraps entry texts, joined by commas, in a list snapshot whose current index is 0.
    auto list_of = [](const std::string& entries) {
        return std::string(R"({"filetype":"Q","version":2,"name":"l","type":"list","snapshotlist":{"current_snapshot":0,"entries":[)") +
               entries + "]}}";
    };
    // listflag chooses how a "list" snapshot is judged: 1 looks into its entries, 0 compares the
    // word "list" with the types like any other type. For plain snapshots the flag makes no
    // difference in these cases.
    struct Case {
        std::string json;
        std::vector<const char*> types;
        long listflag;
        long fits;
    } cases[] = {
        {list_of(entry_p + "," + entry_p), {"patcher"}, 1, 1},
        {list_of(entry_p + "," + entry_v), {"patcher"}, 1, 0},
        {list_of(entry_p + "," + broken), {"patcher"}, 1, 1},   // an entry failing the check is skipped
        {R"({"filetype":"Q","version":2,"name":"l","type":"list"})", {"vst"}, 1, 1},   // no list: fits whatever the types
        {list_of(entry_p), {}, 1, 0},                                                   // no types: no entry fits
        {list_of(entry_p), {"patcher"}, 0, 0},                                          // flag clear: "list" must be a type
        {list_of(entry_p), {"patcher", "list"}, 0, 1},
        {entry_p, {"vst", "patcher"}, 1, 1},
        {entry_p, {"vst"}, 0, 0},
        {entry_p, {}, 0, 0},
    };
    for (const Case& c : cases) {
        Dict d(snap_from(c.json));
        Reader r(snapshotreader_from_dictionary(d.d));
        ASSERT_TRUE(r.r) << c.json;
        std::vector<t_symbol*> types;
        for (const char* t : c.types) types.push_back(S(t));
        // With no types the count is 0 and data() may be null, so the count alone has to keep the
        // array from being read.
        EXPECT_EQ(snapshotreader_fitstype(r.r, (long)types.size(), types.data(), c.listflag), c.fits) << c.json << " " << c.listflag;
    }
}

// The writer's name is tried bare, then with today's date, then with the date and a counter from
// 1. The same writer is asked four times, so the answers differ only because of the files found in
// the folder.
TEST(SnapshotFiles, NewNamesTakeTheDateThenCounters) {
    SnapFolder f;
    t_snapshotwriter* w = snapshotwriter_new(S("Take"), S("song"), "patcher", "Undefined", 0);
    ASSERT_TRUE(w);
    std::vector<std::string> expected = {"Take.kelsnap", "Take_" + today() + ".kelsnap", "Take_" + today() + "_1.kelsnap",
                                         "Take_" + today() + "_2.kelsnap"};
    // Each answer is written as a file before the next is asked for; without that the name would
    // stay free and come back again. The test makes no Snapshots folder itself, so it has to exist
    // by the time the first name has been handed out.
    for (const std::string& e : expected) {
        t_symbol* name = snapshot_newname(w);
        EXPECT_EQ(std::string(name->s_name), e);
        write_text(f.snaps + "/" + name->s_name, "{}");
    }
    object_free((t_object*)w);
}

// Any dot in the given name counts as a suffix: "Take" becomes "Take.kelsnap", but "My.take" is
// kept although it does not end in ".kelsnap".
TEST(SnapshotFiles, SuffixOnlyWithoutADot) {
    SnapFolder f;
    struct Case {
        const char *given, *kept;
    } cases[] = {{"Take", "Take.kelsnap"}, {"My.take", "My.take"}, {"a.kelsnap", "a.kelsnap"}};
    for (const Case& c : cases) {
        t_snapshotwriter* w = snapshotwriter_new(S("n"), S("o"), "patcher", "Undefined", 0);
        snapshotwriter_addfileref(w, S(c.given), gensym(f.snaps.c_str()), -1);
        EXPECT_STREQ(snapshotwriter_getfilename(w)->s_name, c.kept);
        object_free((t_object*)w);
    }
}

// The id must stay the same for the same file, origin and position, and change when one of them
// does, because references to one file are recognised as duplicates by it. The second half builds
// the digest by hand to pin down its exact input.
TEST(SnapshotFiles, FileIdIsTheDigestOfPathOriginAndPosition) {
    SnapFolder f;
    std::filesystem::create_directories(f.snaps);
    short path = 0;
    char file[MAX_PATH_CHARS] = "";
    ASSERT_EQ(path_frompathname(f.snaps.c_str(), &path, file), 0);
    t_symbol* a = snapshot_createfileid("Take.kelsnap", path, S("song"), -1);
    // Symbols are compared by pointer: gensym keeps one symbol for each text, so equal pointers
    // mean equal ids.
    EXPECT_EQ(a, snapshot_createfileid("Take.kelsnap", path, S("song"), -1));
    EXPECT_NE(a, snapshot_createfileid("Take.kelsnap", path, S("song"), 0));
    EXPECT_NE(a, snapshot_createfileid("Take.kelsnap", path, S("other"), -1));
    char full[MAX_PATH_CHARS] = "";
    ASSERT_EQ(path_topotentialname(path, "Take.kelsnap", full, 0), 0);
    // The three parts are joined without a separator and the position is written in decimal, so
    // the hashed text ends in "Take.kelsnapsong-1".
    std::string text = std::string(full) + "song" + "-1";
    char* digest = nullptr;
    ASSERT_EQ(md5_hash(text.data(), (long)text.size(), &digest), 0);
    EXPECT_STREQ(a->s_name, digest);
    // md5_hash allocated the digest for the caller. The symbol's text is separate, so it can still
    // be read below.
    sysmem_freeptr(digest);
    EXPECT_EQ(std::strlen(a->s_name), 32u);
}

// Follows one payload out and back: the writer places it in a file, builds a dictionary that
// refers to the file, and a reader made from that dictionary has to fetch 7 again.
TEST(SnapshotFiles, PlacingWritesAFileThatReadsBack) {
    SnapFolder f;
    t_snapshotwriter* w = snapshotwriter_new(S("Take"), S("song"), "patcher", "Undefined", 0);
    Dict payload(snap_from(R"({"v":7})"));
    snapshotwriter_addpayload(w, payload.d);
    ASSERT_EQ(snapshotwriter_writefilesnapshot(w), 0);
    EXPECT_STREQ(snapshotwriter_getfolder(w)->s_name, f.snaps.c_str());
    std::string file = f.snaps + "/Take.kelsnap";
    ASSERT_TRUE(exists(file));
    // The built dictionary belongs to the caller, and it is used after the writer has been freed.
    t_dictionary* built = nullptr;
    snapshotwriter_buildtodictionary(w, &built);
    Dict b(built);
    object_free((t_object*)w);
    // Writing the file also turns the snapshot into an outside one, so the dictionary built
    // afterwards says "embed" 0.
    EXPECT_FALSE(snapshot_getembed(b.d));
    EXPECT_TRUE(snapshot_fileexists(b.d));
    // The file's own copy carries the payload: a reader of the reference gets it.
    dictionary_deleteentry(b.d, gensym("snapshot"));
    Reader r(snapshotreader_from_dictionary(b.d));
    ASSERT_TRUE(r.r);
    EXPECT_FALSE(snapshotreader_haspayload(r.r));
    // The reference now holds no payload of its own, so getpayload can answer only by opening the
    // file.
    t_dictionary* got = nullptr;
    snapshotreader_getpayload(r.r, &got);
    Dict g(got);
    ASSERT_TRUE(g.d);
    // Starting from 0 makes a payload without "v" fail the comparison with 7.
    t_atom_long v = 0;
    dictionary_getlong(g.d, S("v"), &v);
    EXPECT_EQ(v, 7);
}

// Mode 0 embeds, mode 1 moves the payload out to a file, mode 2 embeds and writes no file here.
// Each case starts from a dictionary that still has its payload, even where "embed" is 0, which
// shows that asking for the state it is already in changes nothing else.
TEST(SnapshotFiles, EmbeddingModes) {
    SnapFolder f;
    struct Case {
        long embedded_before, mode;
        long embedded_after;
        bool payload_after;
        bool file_written;
    } cases[] = {
        {0, 1, 0, true, false},   // already out: only "embed" 0 (payload and file untouched)
        {1, 0, 1, true, false},   // already in: only "embed" 1
        {1, 1, 0, false, true},   // moved out: the file is written, the payload leaves
        {1, 2, 1, true, false},
    };
    for (const Case& c : cases) {
        std::string file = f.snaps + "/Take.kelsnap";
        // Removes what an earlier case wrote, so that file_written speaks of this case alone. A
        // missing file, as in the first round, is no error here.
        std::filesystem::remove(file);
        Dict d(snap_from(std::string(R"({"filetype":"Q09Snapshot","version":2,"name":"Take","origin":"song","type":"patcher","embed":)") +
                         std::to_string(c.embedded_before) + R"(,"snapshot":{"v":3}})"));
        snapshot_setembed(d.d, c.mode);
        EXPECT_EQ(snapshot_getembed(d.d), c.embedded_after) << c.mode;
        EXPECT_EQ(dictionary_hasentry(d.d, S("snapshot")) != 0, c.payload_after) << c.mode;
        EXPECT_EQ(exists(file), c.file_written) << c.mode;
    }
    // Pulling back in (mode 0 on an outside snapshot) reads the payload from its file.
    t_snapshotwriter* w = snapshotwriter_new(S("Back"), S("song"), "patcher", "Undefined", 0);
    Dict payload(snap_from(R"({"v":11})"));
    snapshotwriter_addpayload(w, payload.d);
    ASSERT_EQ(snapshotwriter_writefilesnapshot(w), 0);
    t_dictionary* built = nullptr;
    snapshotwriter_buildtodictionary(w, &built);
    object_free((t_object*)w);
    Dict b(built);
    // The writer's payload is dropped from the reference first; the 11 found below can then come
    // only from Back.kelsnap.
    dictionary_deleteentry(b.d, S("snapshot"));
    snapshot_setembed(b.d, 0);
    // p is the dictionary held inside b and goes with it, so it gets no wrapper of its own.
    t_object* p = nullptr;
    ASSERT_EQ(dictionary_getdictionary(b.d, S("snapshot"), &p), 0);
    t_atom_long v = 0;
    dictionary_getlong((t_dictionary*)p, S("v"), &v);
    EXPECT_EQ(v, 11);
}

// A name as a person would type it is looked up on the search path: "Verse" has to find
// Verse.kelsnap, and the full name must not get a second suffix. An unknown name gives a null
// reader.
TEST(SnapshotFiles, TypedNamesAreFoundWithOrWithoutTheSuffix) {
    SnapFolder f;
    std::filesystem::create_directories(f.snaps);
    write_text(f.snaps + "/Verse.kelsnap", kWhole);
    short path = 0;
    char file[MAX_PATH_CHARS] = "";
    path_frompathname(f.snaps.c_str(), &path, file);
    // The default folder is shared by the whole process, so the old one is remembered before the
    // test points it at its own folder.
    short was = path_getdefault();
    path_setdefault(path, 0);
    struct Case {
        const char* typed;
        bool found;
    } cases[] = {{"Verse", true}, {"Verse.kelsnap", true}, {"Chorus", false}};
    for (const Case& c : cases) {
        Reader r(snapshotreader_from_userpath(S(c.typed)));
        EXPECT_EQ(r.r != nullptr, c.found) << c.typed;
    }
    // The folder is gone with the fixture: later tests must not look there.
    if (was) path_setdefault(was, 0);
}

// A reference names its own folder: a same-named snapshot file earlier on the search
// path is another one, and must be neither answered nor deleted in its place.
TEST(SnapshotSafety, AReferenceFindsItsOwnFolderBeforeTheSearchPath) {
    // Both folders hold a Take.kelsnap, and the search path is pointed at the wrong one. A lookup
    // by name alone would therefore answer the outside file, and deleting through it would remove
    // a file that the reference does not mean.
    SnapFolder f;
    std::filesystem::create_directories(f.snaps);
    write_text(f.outside + "/Take.kelsnap", "theirs");
    write_text(f.outside + "/Only.kelsnap", kWhole);
    write_text(f.snaps + "/Take.kelsnap", kWhole);
    short outside = 0, snaps = 0;
    char file[MAX_PATH_CHARS] = "";
    ASSERT_EQ(path_frompathname(f.outside.c_str(), &outside, file), 0);
    ASSERT_EQ(path_frompathname(f.snaps.c_str(), &snaps, file), 0);
    short was = path_getdefault();
    path_setdefault(outside, 0);
    // Builds a reference without payload, so the lookup has nothing but the file name and the
    // folder to go by. An empty folder is still written as a "filepath" entry.
    auto ref = [](const std::string& folder, const char* name) {
        return snap_from(std::string(R"({"filetype":"Q09Snapshot","version":2,"name":"Take","type":"patcher","fileref":{"filename":")") +
                         name + R"(","filepath":")" + folder + R"("}})");
    };
    struct Case {
        std::string folder;
        const char* name;
        short want;   // the folder the file is found in
    } cases[] = {
        {f.snaps, "Take.kelsnap", snaps},                   // its own folder, though the search path has one too
        {f.root + "/moved", "Only.kelsnap", outside},       // its folder is gone: found by name
        {"", "Only.kelsnap", outside},                      // no folder: found by name
    };
    for (const Case& c : cases) {
        Dict d(ref(c.folder, c.name));
        t_symbol* name = nullptr;
        // The folder number is what tells the two files apart, since their names are the same.
        short vol = 0;
        EXPECT_EQ(snapshot_getfilenameandvol(d.d, &name, &vol), 0) << c.folder;
        EXPECT_EQ(vol, c.want) << c.folder;
        EXPECT_STREQ(name ? name->s_name : "", c.name) << c.folder;
    }
    // Deletion comes after the lookups because they need the file in its own folder.
    Dict ours(ref(f.snaps, "Take.kelsnap"));
    snapshot_deletefile(ours.d);
    EXPECT_FALSE(exists(f.snaps + "/Take.kelsnap")) << "our own file is the one deleted";
    EXPECT_EQ(read_text(f.outside + "/Take.kelsnap"), "theirs");
    if (was) path_setdefault(was, 0);
}

// A reference may delete or write a file only if it lies in the snapshot folder and is a snapshot
// file. The third and fourth cases climb out with "..", once in the file name and once in the
// folder, and have to be judged by where they end up, not by how the text begins.
TEST(SnapshotSafety, OnlySnapshotFilesOfOurFoldersAreDeletedOrWritten) {
    SnapFolder f;
    std::filesystem::create_directories(f.snaps);
    write_text(f.snaps + "/Keep.txt", "x");
    write_text(f.outside + "/Take.kelsnap", "x");
    write_text(f.snaps + "/Take.kelsnap", kWhole);
    struct Case {
        std::string folder, name, target;
        bool deleted;
    } cases[] = {
        {f.outside, "Take.kelsnap", f.outside + "/Take.kelsnap", false},          // outside our folders
        {f.snaps, "Keep.txt", f.snaps + "/Keep.txt", false},                     // not a snapshot file
        {f.snaps, "../elsewhere/Take.kelsnap", f.outside + "/Take.kelsnap", false},
        {f.snaps + "/../elsewhere", "Take.kelsnap", f.outside + "/Take.kelsnap", false},
        {f.snaps, "Take.kelsnap", f.snaps + "/Take.kelsnap", true},
    };
    for (const Case& c : cases) {
        Dict d(snap_from(std::string(R"({"filetype":"Q09Snapshot","version":2,"name":"Take","type":"patcher","fileref":{"filename":")") +
                         c.name + R"(","filepath":")" + c.folder + R"("}})"));
        snapshot_deletefile(d.d);
        // The target exists before its case runs, so a file missing now was deleted by this call.
        EXPECT_EQ(!exists(c.target), c.deleted) << c.folder << " " << c.name;
        // Placing the same reference writes nothing outside either.
        t_snapshotwriter* w = snapshotwriter_fromsnapshot(d.d);
        ASSERT_TRUE(w);
        // The text is read after the deletion and before the writing, with "" standing for a
        // missing file; a changed or newly made file then shows up in the comparison below.
        std::string before = exists(c.target) ? read_text(c.target) : "";
        long placed = snapshotwriter_writefilesnapshot(w);
        object_free((t_object*)w);
        // A writer can be made from a refused reference; the refusal comes when it is placed, as
        // -1. The allowed reference may write its file again, so it is left out of these checks.
        if (!c.deleted) {
            EXPECT_EQ(placed, -1) << c.folder << " " << c.name;
            EXPECT_EQ(exists(c.target) ? read_text(c.target) : "", before) << c.folder << " " << c.name;
        }
    }
}

// With no Kel folder in the data folder, snapshots go to the desktop folder named by
// XDG_DESKTOP_DIR. Asking for the folder must not create the missing one as a side effect, which
// the last check covers.
TEST(SnapshotFiles, FolderFallsBackToTheDesktopWithoutAKelFolder) {
    SnapFolder f;
    // The fixture made this folder, so it has to be taken away before the question is asked.
    std::filesystem::remove_all(f.root + "/kel");
    setenv("XDG_DESKTOP_DIR", f.outside.c_str(), 1);
    EXPECT_STREQ(snapshot_snapshotfolder()->s_name, f.outside.c_str());
    EXPECT_FALSE(exists(f.snaps));
}
