// A poplist filled from a folder tree on disk: depth, relative names, a type filter, dot
// files, the legacy "prefix_set", a link that leads back up, and collection names that
// reach the file database's search as exactly one term.
#include "poplist_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "browser/kel_search.h"

using namespace poptest;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// Builds a small folder tree on disk for each test, points a poplist's prefix or collection at it
// and compares the items the box then holds. The fixture's log supplies the second check: a fill
// reports "populate" and its item count from outlet 2, and log.take() hands over the lines
// gathered since the last take. Boxes can be dropped between table rows while the files stay,
// which is why the loops call the base class's TearDown by name. The collection tests change
// process-wide state, a search hook and an environment variable, and put it back at their end.
const auto* toolkit = ::testing::AddGlobalTestEnvironment(new Toolkit);

class Populate : public PoplistTest {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folders. An
        // id can come round again, so whatever an earlier run left under the name is removed
        // first.
        root = fs::temp_directory_path() / ("kel_poplist_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "tree" / "sub");
        // The folders have to exist by now, since ofstream creates files but not directories. Each
        // level holds one .txt and one .kelpat file, so that a type filter has something to keep
        // and something to drop at both depths.
        for (const char* f : {"tree/a.txt", "tree/b.kelpat", "tree/.hidden", "tree/sub/c.txt", "tree/sub/d.kelpat"})
            std::ofstream(root / f) << "x";
        fs::create_directories(root / "loop" / "x");
        // loop/x/back leads to loop itself, so following it blindly would give x/back/x/back and
        // so on without end.
        fs::create_directory_symlink(root / "loop", root / "loop" / "x" / "back");
    }
    void TearDown() override {
        PoplistTest::TearDown();
        // remove_all deletes a symbolic link itself and does not follow it, so the loop is no
        // danger here.
        fs::remove_all(root);
    }
    std::string folder(const char* name) { return (root / name).string() + "/"; }
    // Reads each item by selecting it with "set" and asking for the active name, so the box is
    // left on its last item. "set" must send nothing: callers check the log afterwards and expect
    // only the populate line.
    static Lines items(t_object* x) {
        Lines r;
        long n = object_attr_getlong(x, gensym("itemcount"));
        for (long i = 0; i < n; ++i) {
            object_method_typed(x, gensym("set"), 1, keltest::parse_atoms(std::to_string(i).c_str()).data(), nullptr);
            r.push_back(object_attr_getsym(x, gensym("activename"))->s_name);
        }
        return r;
    }
    // The file system promises no order for directory entries, so lists are compared sorted by
    // byte value, which puts ".hidden" before "a.txt" and "sub" before "sub/c.txt".
    static Lines sorted(Lines l) {
        std::sort(l.begin(), l.end());
        return l;
    }
    fs::path root;
};

TEST_F(Populate, FolderTreesByDepthTypeAndDotFiles) {
    struct R { const char* name; std::vector<std::string> msgs; Lines items; };
    // Expected items are in sorted order. A type filter removes the folder "sub" from the list but
    // not from the walk: with depth 1 and TEXT, "sub/c.txt" appears without "sub".
    const std::vector<R> rows = {
        {"depth 0: the folder's own entries, its subfolder among them", {}, {"a.txt", "b.kelpat", "sub"}},
        {"depth 1: the subfolder's entries by relative name", {"depth 1"}, {"a.txt", "b.kelpat", "sub", "sub/c.txt", "sub/d.kelpat"}},
        {"a type filter by extension", {"types TEXT"}, {"a.txt"}},
        {"the filter still enters subfolders", {"depth 1", "types TEXT"}, {"a.txt", "sub/c.txt"}},
        {"two codes", {"types TEXT JSON"}, {"a.txt", "b.kelpat"}},
        {"dot files shown when asked", {"showdotfiles 1"}, {".hidden", "a.txt", "b.kelpat", "sub"}},
        {"a negative depth is 0", {"depth -4"}, {"a.txt", "b.kelpat", "sub"}},
    };
    for (const R& r : rows) {
        SCOPED_TRACE(r.name);
        t_object* x = load();
        ASSERT_NE(x, nullptr);
        send_all(x, r.msgs);
        object_attr_setsym(x, gensym("prefix"), gensym(folder("tree").c_str()));
        // With autopopulate off, setting the prefix fills nothing, so this message accounts for
        // the single log line expected below.
        send(x, "populate");
        Lines got = items(x);
        EXPECT_EQ(sorted(got), r.items);
        EXPECT_EQ(log.take(), Lines{"2: populate " + std::to_string(r.items.size())});
        // A subfolder's entries follow it.
        auto sub = std::find(got.begin(), got.end(), "sub");
        // Only the depth 1 row without a filter has five items. There the two entries right after
        // "sub" must be its own, in either order.
        if (sub != got.end() && got.size() == 5) {
            ASSERT_LE(sub + 3, got.end());
            EXPECT_EQ(sorted(Lines(sub + 1, sub + 3)), (Lines{"sub/c.txt", "sub/d.kelpat"}));
        }
        // The base version is named on purpose: the override would also delete the folder tree,
        // and later rows would find nothing to list.
        PoplistTest::TearDown();
    }
}

TEST_F(Populate, AutopopulateRefillsAndAPrefixWithoutAFolderIsOnlyText) {
    t_object* x = load();
    ASSERT_NE(x, nullptr);
    send(x, "append keep");
    send(x, "populate");   // neither a folder nor a collection
    EXPECT_EQ(log.take(), Lines{});
    EXPECT_EQ(items(x), Lines{"keep"});
    object_attr_setsym(x, gensym("prefix"), gensym("nosuchfolderword"));
    EXPECT_STREQ(object_attr_getsym(x, gensym("prefix"))->s_name, "nosuchfolderword");
    EXPECT_EQ(items(x), Lines{"keep"});
    // A folder given without its separator gets one; turning autopopulate on fills.
    std::string f = (root / "tree").string();
    object_attr_setsym(x, gensym("prefix"), gensym(f.c_str()));
    EXPECT_EQ(std::string(object_attr_getsym(x, gensym("prefix"))->s_name), f + "/");
    EXPECT_EQ(log.take(), Lines{});
    send(x, "autopopulate 1");
    EXPECT_EQ(log.take(), Lines{"2: populate 3"});
    // With autopopulate on, a change of depth refills by itself, and the count goes from 3 to 5
    // with the subfolder's two files.
    send(x, "depth 1");
    EXPECT_EQ(log.take(), Lines{"2: populate 5"});
}

TEST_F(Populate, DroppingAFolderSendsPrefixAutopopulate) {
    t_object* x = load();
    ASSERT_NE(x, nullptr);
    std::vector<t_atom> a(1);
    // The path is put into a symbol atom directly, so it is never parsed as message text.
    atom_setsym(a.data(), gensym(folder("tree").c_str()));
    object_method_typed(x, gensym("prefix_autopopulate"), 1, a.data(), nullptr);
    EXPECT_EQ(object_attr_getchar(x, gensym("autopopulate")), 1);
    EXPECT_EQ(sorted(items(x)), (Lines{"a.txt", "b.kelpat", "sub"}));
}

TEST_F(Populate, LegacyPrefixSet) {
    struct P { const char* msg; const char* prefix; long depth; long mode; };
    for (const P& p : {P{"prefix_set 0 1 5", "", 0, 0}, P{"prefix_set 0 1 5 2", "5", 2, 0}, P{"prefix_set 1 0 <none> 3", "", 3, 1},
                       P{"prefix_set 2 0 word", "word", 0, 2}, P{"prefix_set 1 0", "", 0, 1}}) {
        SCOPED_TRACE(p.msg);
        t_object* x = load();
        ASSERT_NE(x, nullptr);
        // Gives the prefix a value beforehand, so an empty result shows that the message cleared
        // it.
        send(x, "prefix old");
        send(x, p.msg);
        EXPECT_STREQ(object_attr_getsym(x, gensym("prefix"))->s_name, p.prefix);
        EXPECT_EQ(object_attr_getlong(x, gensym("depth")), p.depth);
        EXPECT_EQ(object_attr_getlong(x, gensym("prefix_mode")), p.mode);
        PoplistTest::TearDown();
    }
}

// A link back up the tree with a large depth ends, and each folder is entered once.
TEST_F(Populate, ALinkLoopEndsAndListsEachFolderOnce) {
    t_object* x = load();
    ASSERT_NE(x, nullptr);
    send(x, "depth 1000");
    object_attr_setsym(x, gensym("prefix"), gensym(folder("loop").c_str()));
    send(x, "populate");
    // "x/back" is listed as an entry of x, but it leads to loop, which has already been entered,
    // so nothing below it appears despite the depth of 1000.
    EXPECT_EQ(items(x), (Lines{"x", "x/back"}));
    EXPECT_EQ(log.take(), Lines{"2: populate 2"});
}

// The name reaches the search as one collection term, quotes and all.
TEST_F(Populate, ACollectionNameSearchesExactlyThatName) {
    std::vector<std::string> asked;
    // The hook notes each value the search asks about and answers false, so nothing matches. It
    // holds a reference to the local vector and must be taken out before the test returns.
    kel::browser::set_collection_condition([&](const char* value, std::string&) {
        asked.push_back(value);
        return false;
    });
    t_object* x = load();
    ASSERT_NE(x, nullptr);
    // Unless it is escaped, the quote in the first name would end the term early and turn kind:x
    // into a second one. The last name does the same check for a backslash.
    for (const char* name : {"a\" kind:x", "two words", "plain", "back\\slash"}) {
        asked.clear();
        object_attr_setsym(x, gensym("collection"), gensym(name));
        EXPECT_EQ(asked, (std::vector<std::string>{name}));
        // No collection of that name exists: the attribute is emptied.
        EXPECT_STREQ(object_attr_getsym(x, gensym("collection"))->s_name, "");
    }
    kel::browser::set_collection_condition(nullptr);
}

} // namespace

namespace {

// The inspector's choice of collections: none first, then the user's names in order.
TEST_F(Populate, TheCollectionEnumerationListsTheUsersCollections) {
    // The user's folder is the test's own.
    const char* old = std::getenv("XDG_DATA_HOME");
    // The value is copied because setenv may invalidate the pointer from getenv. After that, old
    // serves only to tell whether the variable was set.
    std::string kept = old ? old : "";
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    fs::path dir = root / "data" / "kel" / "collections";
    fs::create_directories(dir);
    // The files are written out of order. The expected list is sorted by byte value, so the
    // capitals of "Mid" and "Zed" come before "alpha".
    for (const char* n : {"Zed", "alpha", "Mid"})
        std::ofstream(dir / (std::string(n) + ".kelcoll"))
            << "{\"name\": \"" << n << "\", \"type\": \"filelist\", \"contents\": [\"x.wav\"]}";
    t_object* x = load();
    ASSERT_NE(x, nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    // The choices are read from the class's attribute, not from the box.
    ASSERT_EQ(class_attr_attr_getvalueof(object_class(x), gensym("collection"), gensym("enumvals"), &ac, &av), 0);
    Lines names;
    for (long i = 0; i < ac; ++i) names.push_back(atom_getsym(av + i)->s_name);
    if (av) sysmem_freeptr(av);
    EXPECT_EQ(names, (Lines{"", "Mid", "Zed", "alpha"}));
    // An unset variable is not the same as an empty one, so it is removed again if it wasn't there
    // before.
    if (old) setenv("XDG_DATA_HOME", kept.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
}

} // namespace
