// The shared folder walk: each folder entered once by device and inode, no deeper than
// its depth and no more than its count, with one console row for what it left out.
#include <algorithm>
#include <chrono>
#include <string>
#include <unistd.h>
#include <vector>

#include "files/kel_folderwalk.h"
#include "files_fixture.h"
#include "tests/support/post_capture.h"

using keltest::FilesTest;

namespace {

class FolderWalkTest : public FilesTest {
protected:
    // The target is stored as given and resolved from the folder that holds the link, not from
    // dir: "." placed at t/a/loop means t/a. A failed assertion leaves only this helper, so the
    // test itself runs on.
    void link(const char* to, const std::string& rel) { ASSERT_EQ(::symlink(to, (dir + "/" + rel).c_str()), 0) << rel; }
    // The folders the walk went into, relative to the test's folder "t".
    std::vector<std::string> walk(kelfiles::FolderWalk& w, bool follow) {
        std::vector<std::string> in;
        const std::string root = dir + "/t";
        kelfiles::walk_folders(root, w, follow, [&](const kelfiles::WalkEntry& e) {
            // The +1 drops the slash after the root. substr throws if the path is the root itself,
            // so this relies on the callback getting only entries below it, although entered()
            // counts the root too.
            if (e.folder) in.push_back(e.path.substr(root.size() + 1));
            return kelfiles::WalkStep::go_on;
        });
        return in;
    }
    size_t rows(const keltest::PostCapture& posts, const std::string& part) {
        auto t = posts.texts();
        return size_t(std::count_if(t.begin(), t.end(), [&](const std::string& s) { return s.find(part) != std::string::npos; }));
    }
};

TEST_F(FolderWalkTest, LinksBackUpEndWithOneRow) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> links;   // (target, name under t)
        // It is 3 in each case: t, t/a and t/a/b. However many links lead to one of them, it
        // counts once.
        size_t entered;                                          // folders entered, the first one included
    };
    // Traced from where each link lies: a/up with ".." is t, a/b/top with "../.." is t again, and
    // x1 and x3 both mean t/a.
    const Case cases[] = {
        {"a link to its own folder", {{".", "a/loop"}}, 3},
        {"a link to the folder above", {{"..", "a/up"}}, 3},
        {"two links back to the first folder", {{"..", "a/up"}, {"../..", "a/b/top"}}, 3},
        {"many links to one folder", {{"a", "x1"}, {"a/b", "x2"}, {"./a", "x3"}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string sub = "case" + std::to_string(&c - cases);
        // Each case gets its own tree by moving dir down a level, which link() and walk() then
        // build their paths from.
        dir += "/" + sub;
        mkdir("t/a/b");
        for (auto& [to, at] : c.links) link(to, std::string("t/") + at);
        keltest::PostCapture posts;
        kelfiles::FolderWalk w("test walk");
        auto start = std::chrono::steady_clock::now();
        walk(w, true);
        // This is checked only after the walk returns, so it catches a slow walk but does not
        // interrupt an endless one.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(w.entered(), c.entered);
        EXPECT_EQ(rows(posts, "leads back to a folder already searched"), 1u) << ::testing::PrintToString(posts.texts());
        // Together with the count above, this means several links back still give a single row,
        // and no other row comes with it.
        EXPECT_EQ(posts.texts().size(), 1u) << ::testing::PrintToString(posts.texts());
        // Takes off the slash and the case's name, 6 characters for "/case0"; otherwise the next
        // case would nest inside this one.
        dir.resize(dir.size() - sub.size() - 1);
    }
}

TEST_F(FolderWalkTest, LinksAreNotFollowedUnlessAsked) {
    mkdir("t/a");
    mkdir("elsewhere/inside");
    link("../elsewhere", "t/out");
    keltest::PostCapture posts;
    kelfiles::FolderWalk plain("test walk");
    EXPECT_EQ(walk(plain, false), (std::vector<std::string>{"a"}));
    kelfiles::FolderWalk follow("test walk");
    // What lies behind the link is named by the link's path, out/inside, not elsewhere/inside. The
    // comparison also fixes the order of the entries.
    EXPECT_EQ(walk(follow, true), (std::vector<std::string>{"a", "out", "out/inside"}));
    EXPECT_TRUE(posts.texts().empty());
}

TEST_F(FolderWalkTest, DepthAndCountStopTheWalkWithOneRow) {
    std::string deep = "t";
    for (int i = 0; i < 6; ++i) deep += "/d" + std::to_string(i);
    mkdir(deep);
    for (int i = 0; i < 5; ++i) mkdir("t/w" + std::to_string(i));
    {
        keltest::PostCapture posts;
        kelfiles::FolderWalk w("test walk", 3);
        std::vector<std::string> in = walk(w, false);
        EXPECT_NE(std::find(in.begin(), in.end(), "d0/d1/d2"), in.end());
        EXPECT_EQ(w.entered(), 9u);   // t, d0..d2, w0..w4
        // d2 is three levels below t and still entered. d3 is the first one too deep, and d4 and
        // d5 below it add no rows.
        EXPECT_EQ(rows(posts, "t/d0/d1/d2/d3 lies more than 3 folders deep"), 1u) << ::testing::PrintToString(posts.texts());
        EXPECT_EQ(posts.texts().size(), 1u);
    }
    {
        keltest::PostCapture posts;
        // The tree holds 12 folders: t, d0 to d5 and w0 to w4. A count of 4 therefore runs out
        // well before the end.
        kelfiles::FolderWalk w("test walk", kelfiles::FolderWalk::kMaxDepth, 4);
        // The callback never asks to stop, so the false result comes from the count alone.
        EXPECT_FALSE(kelfiles::walk_folders(dir + "/t", w, false, [](const kelfiles::WalkEntry&) {
            return kelfiles::WalkStep::go_on;
        }));
        EXPECT_TRUE(w.stopped());
        EXPECT_EQ(w.entered(), 4u);
        EXPECT_EQ(rows(posts, "test walk: stopped at "), 1u) << ::testing::PrintToString(posts.texts());
        EXPECT_EQ(posts.texts().size(), 1u);
        EXPECT_FALSE(w.enter(dir + "/t/w4", 1)) << "a stopped walk enters nothing more";
    }
}

// The walks of the search path, the folder tests and folder copies share the walk: a
// looped folder answers at once.
TEST_F(FolderWalkTest, TheFilesWalksEndAtALoop) {
    mkdir("t/a/b");
    link(".", "t/loop");
    link("..", "t/a/b/up");
    write("t/a/b/file.txt", "x");
    keltest::PostCapture posts;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(path_folder_is_essentially_empty(id("t")), 0);
    short copy = 0;
    // The copy goes beside t rather than into it, so the walk does not meet its own output.
    EXPECT_EQ(path_copyfolder(id("t"), id(""), "copy", 1, &copy), 0);
    EXPECT_EQ(read(dir + "/copy/a/b/file.txt"), "x");
    t_pathlist* help = path_getlist(PATHLIST_HELP);
    // The help list is shared, so it is emptied first to make the count below come from path_build
    // alone, and emptied again afterwards.
    path_freelist(help);
    path_build(help, id("t"), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(path_listcount(help), 3) << "t, t/a and t/a/b, each once";
    path_freelist(help);
    EXPECT_LE(rows(posts, "leads back to a folder already searched"), 2u) << ::testing::PrintToString(posts.texts());
}

} // namespace
