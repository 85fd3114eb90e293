// Abstractions are found where a person keeps them: beside the patcher that uses them
// (a folder that is not on the search path), and in the folders of the user's own
// search-path slots. A patcher loaded from another folder on the way does not take the
// place of the document's folder for the boxes after it.
#include "run_kel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace kelapptest;
namespace fs = std::filesystem;

namespace {

// A patcher file of object boxes (one a row, no cords) at a path of the test's choosing.
std::string put_patcher(const std::string& path, const std::vector<std::string>& boxes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path);
    f << "{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ ";
    for (size_t i = 0; i < boxes.size(); ++i)
        f << (i ? ", " : "") << "{ \"box\" : { \"kelclass\" : \"newobj\", \"text\" : \"" << boxes[i] << "\", \"id\" : \"obj-"
          << i + 1 << "\", \"patching_rect\" : [ 10.0, " << 30 * (i + 1) << ".0, 120.0, 22.0 ] } }";
    f << " ], \"lines\" : [ ] } }\n";
    return path;
}

struct Case {
    const char* what;
    std::vector<std::string> boxes;   // of the document
    std::vector<std::string> out;     // what the run posts (load bangs come in no set order)
};

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(AbstractionsRun, AreFoundBesideTheirPatcherAndInTheUsersSearchPath) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string root = temp_dir() + "/abstractions";
    fs::remove_all(root);
    std::string docs = root + "/docs", lib = root + "/library";
    // Beside the documents, and in a folder only the user's slot names; the library holds
    // its own "beside" that must not shadow the document's.
    put_patcher(docs + "/beside.kelpat", {"kelapptest post beside the document"});
    put_patcher(docs + "/outer.kelpat", {"beside"});
    put_patcher(lib + "/fromlibrary.kelpat", {"kelapptest post from the library"});
    put_patcher(lib + "/beside.kelpat", {"kelapptest post the library's own"});
    put_patcher(lib + "/usesbeside.kelpat", {"beside"});
    std::string prefs = temp_dir() + "/config/kel";
    fs::create_directories(prefs);
    std::ofstream(prefs + "/kelsearchpath.txt") << "kel setsearchpath 5 \"" << lib << "\" library;\n";

    const Case cases[] = {
        {"an abstraction beside its patcher", {"beside"}, {"beside the document"}},
        {"one inside another, both beside the document", {"outer"}, {"beside the document"}},
        {"from the user's search-path folder", {"fromlibrary"}, {"from the library"}},
        // The library's patcher finds its own neighbour; the box after it still finds the document's.
        {"after a patcher read from another folder", {"usesbeside", "beside"}, {"the library's own", "beside the document"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string doc = put_patcher(docs + "/doc" + std::to_string(++n) + ".kelpat", c.boxes);
        Outcome r = run_kel({"--headless", doc});
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(sorted(r.out_lines()), sorted(c.out)) << c.what;
        EXPECT_TRUE(console_errors(r).empty()) << c.what << "\n" << r.err;
    }

    // Without the slot the library's folder is not searched.
    fs::remove(prefs + "/kelsearchpath.txt");
    Outcome r = run_kel({"--headless", put_patcher(docs + "/noslot.kelpat", {"fromlibrary"})});
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("fromlibrary: no such object"), std::string::npos) << r.err;
    fs::remove_all(root);
}

// Only the application's own prototypes folder leaves the search path. With none (a build
// tree or an installed Kel holds none), the user's Prototypes folder, first in the list,
// stays: a person who names their Kel folder as a search-path slot finds what is in it.
TEST(AbstractionsRun, TheUsersPrototypesFolderStaysOnTheSearchPath) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string user = temp_dir() + "/data/kel";
    fs::remove_all(user);
    put_patcher(user + "/Prototypes/inprototypes.kelpat", {"kelapptest post from the prototypes folder"});
    put_patcher(user + "/Other/inother.kelpat", {"kelapptest post from another folder"});
    std::string prefs = temp_dir() + "/config/kel";
    fs::create_directories(prefs);
    std::ofstream(prefs + "/kelsearchpath.txt") << "kel setsearchpath 5 \"" << user << "\" library;\n";
    std::string doc = put_patcher(temp_dir() + "/protodocs/doc.kelpat", {"inprototypes", "inother"});
    Outcome r = run_kel({"--headless", doc});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sorted(r.out_lines()), sorted({"from the prototypes folder", "from another folder"})) << r.err;
    EXPECT_TRUE(console_errors(r).empty()) << r.err;
    fs::remove(prefs + "/kelsearchpath.txt");
    fs::remove_all(user);
    fs::remove_all(temp_dir() + "/protodocs");
}

// The user's search folder is walked at its first use, not at start: what the walk finds
// is what a walk at start found, in the same order (the folder before its subfolders, so
// the folder's own copy of a twice-kept name wins and the other copies are reported).
TEST(AbstractionsRun, TheUsersSearchFolderIsWalkedAtItsFirstUseInStartupOrder) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string root = temp_dir() + "/firstuse";
    fs::remove_all(root);
    std::string lib = root + "/library";
    put_patcher(lib + "/a/b/deepabs.kelpat", {"kelapptest post from two folders down"});
    put_patcher(lib + "/twice.kelpat", {"kelapptest post the folder's own copy"});
    put_patcher(lib + "/z/twice.kelpat", {"kelapptest post the subfolder's copy"});
    std::string prefs = temp_dir() + "/config/kel";
    fs::create_directories(prefs);
    std::ofstream(prefs + "/kelsearchpath.txt") << "kel setsearchpath 5 \"" << lib << "\" library;\n";
    std::string doc = put_patcher(root + "/docs/doc.kelpat", {"deepabs", "twice"});
    Outcome r = run_kel({"--headless", doc}, {"KEL_TRACE=startup-times"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sorted(r.out_lines()), sorted({"from two folders down", "the folder's own copy",
                                             "you have multiple files in your search path with the name twice.kelpat",
                                             "  using this file: " + lib + "/twice.kelpat",
                                             "here are the other files with this name:", "  " + lib + "/z/twice.kelpat"}))
        << r.err;
    // Walked once, after the steps that only named the folders.
    size_t walked = r.err.find("first use: path_searchfolders");
    ASSERT_NE(walked, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("first use: path_searchfolders", walked + 1), std::string::npos) << r.err;
    EXPECT_LT(r.err.find("trace: early path_initprefs"), walked) << r.err;
    fs::remove(prefs + "/kelsearchpath.txt");
    fs::remove_all(root);
}

// The records of a kept file (each "F" and its folder's name, then its entries) split into
// those of folders under `under` and the others. The application folder is walked too, and
// test programs running beside this one write into it: only the test's own are steady.
std::pair<std::string, std::string> kept_records(const std::string& text, const std::string& under) {
    std::string own, others;
    size_t at = text.find("F/");
    while (at != std::string::npos) {
        size_t next = text.find(std::string("\0F/", 3), at + 1);
        std::string rec = text.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at);
        std::string name = rec.substr(1, rec.find('\0') - 1);
        (name == under || name.rfind(under + "/", 0) == 0 ? own : others) += rec;
        at = next == std::string::npos ? next : next + 1;
    }
    return {own, others};
}

// The search folders' listings are kept between runs and each folder checked by its status:
// every change between two runs (a file or folder added, removed or renamed, deep in the
// tree too) is seen as a walk of every folder sees it, the duplicate-name report included;
// a kept file that cannot be read gives that walk; nothing changed writes nothing.
TEST(AbstractionsRun, TheSearchFoldersKeptListingsFollowEveryChangeBetweenRuns) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string root = temp_dir() + "/kept";
    fs::remove_all(root);
    std::string lib = root + "/library";
    auto post = [](const std::string& text) { return std::vector<std::string>{"kelapptest post " + text}; };
    put_patcher(lib + "/a/b/deepabs.kelpat", post("deep"));
    put_patcher(lib + "/twice.kelpat", post("own copy"));
    put_patcher(lib + "/z/twice.kelpat", post("subfolder copy"));
    std::string prefs = temp_dir() + "/config/kel";
    fs::create_directories(prefs);
    std::ofstream(prefs + "/kelsearchpath.txt") << "kel setsearchpath 5 \"" << lib << "\" library;\n";
    std::string kept = prefs + "/kelfolders.cache";
    std::string doc = put_patcher(root + "/docs/doc.kelpat", {"deepabs", "twice", "newabs", "deeper"});
    auto found = [&] {
        Outcome r = run_kel({"--headless", doc});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines;
        for (const std::string& l : r.out_lines())
            if (l.find("kelapptest") == std::string::npos) lines.push_back(l);   // not the missing boxes' rows
        for (const std::string& l : r.err_lines())
            if (l.find("newabs") != std::string::npos || l.find("deepabs") != std::string::npos ||
                l.find("deeper") != std::string::npos)
                lines.push_back(l);
        return sorted(lines);
    };
    std::vector<std::string> warned = {"you have multiple files in your search path with the name twice.kelpat",
                                       "  using this file: " + lib + "/twice.kelpat", "here are the other files with this name:"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> has;       // rows the run must show
        std::vector<std::string> hasnot;    // rows it must not
    };
    const std::vector<Step> steps = {
        {"first run", [] {}, with(warned, {"deep", "own copy", "  " + lib + "/z/twice.kelpat"}), {"subfolder copy"}},
        {"nothing changed", [] {}, with(warned, {"deep", "own copy", "  " + lib + "/z/twice.kelpat"}), {}},
        {"a file added", [&] { put_patcher(lib + "/a/newabs.kelpat", post("new")); }, {"new", "deep"}, {}},
        {"a folder renamed", [&] { fs::rename(lib + "/z", lib + "/y"); }, {"  " + lib + "/y/twice.kelpat"},
         {"  " + lib + "/z/twice.kelpat"}},
        {"a folder added below a subfolder", [&] { put_patcher(lib + "/y/s/t/deeper.kelpat", post("deeper still")); },
         {"deeper still", "new"}, {}},
        {"a file removed", [&] { fs::remove(lib + "/twice.kelpat"); }, {"subfolder copy", "deeper still"},
         {"own copy", warned[0]}},
        {"a folder removed", [&] { fs::remove_all(lib + "/a/b"); }, {"new", "subfolder copy"}, {"deep"}},
        {"a file renamed", [&] { fs::rename(lib + "/a/newabs.kelpat", lib + "/a/deepabs.kelpat"); }, {"new"}, {}},
    };
    for (const Step& s : steps) {
        s.change();
        std::vector<std::string> got = found();
        for (const std::string& h : s.has) EXPECT_NE(std::find(got.begin(), got.end(), h), got.end()) << s.what << ": " << h;
        for (const std::string& h : s.hasnot) EXPECT_EQ(std::find(got.begin(), got.end(), h), got.end()) << s.what << ": " << h;
        // A walk of every folder, with nothing kept, finds the same.
        std::string keptfile = read_text(kept);
        EXPECT_EQ(keptfile.rfind("kel-folders ", 0), 0u) << s.what;
        fs::remove(kept);
        EXPECT_EQ(found(), got) << s.what;
        EXPECT_TRUE(fs::exists(kept)) << s.what;
    }
    // Kept listings that cannot be trusted are read anew and written again.
    std::vector<std::string> whole = found();
    std::string good = read_text(kept);
    ASSERT_GT(good.size(), 40u);
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"not a kept file", "something else\n"},
        {"cut short", good.substr(0, good.size() / 2)},
        {"another version", "kel-folders 0" + good.substr(13)},
        {"a name with a separator", [&] {
             std::string b = good;
             size_t at = b.find("deepabs.kelpat");
             if (at != std::string::npos) b[at + 4] = '/';
             return b;
         }()},
    };
    for (const auto& [what, text] : bad) {
        std::ofstream(kept, std::ios::binary | std::ios::trunc) << text;
        EXPECT_EQ(found(), whole) << what;
        std::string again = read_text(kept);
        EXPECT_EQ(again.rfind("kel-folders 1\n", 0), 0u) << what;
        EXPECT_EQ(kept_records(again, lib).first, kept_records(good, lib).first) << what;
    }
    // Nothing changed: the kept file is not written again.
    // (A folder of the application's that changed meanwhile may rightly have it rewritten.)
    found();
    struct stat before {}, after {};
    ASSERT_EQ(::stat(kept.c_str(), &before), 0);
    std::string was = read_text(kept);
    EXPECT_EQ(found(), whole);
    ASSERT_EQ(::stat(kept.c_str(), &after), 0);
    std::string now = read_text(kept);
    EXPECT_EQ(kept_records(now, lib).first, kept_records(was, lib).first);
    bool rewritten = before.st_ino != after.st_ino || before.st_mtim.tv_sec != after.st_mtim.tv_sec ||
                     before.st_mtim.tv_nsec != after.st_mtim.tv_nsec;
    if (rewritten) {
        EXPECT_NE(kept_records(now, lib).second, kept_records(was, lib).second) << "written again with nothing changed";
    }
    fs::remove(prefs + "/kelsearchpath.txt");
    fs::remove_all(root);
}

// A folder a running patcher adds to the search path ("setsearchpath") is searched, with
// its subfolders, by the boxes made after it in the same run; a "node_modules" folder
// inside it is not.
TEST(AbstractionsRun, AFolderAddedWhileRunningIsSearchedByTheBoxesMadeAfter) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string root = temp_dir() + "/addedlater";
    fs::remove_all(root);
    std::string lib = root + "/library", made = root + "/deep made";
    put_patcher(lib + "/sub/deep.kelpat", {"kelapptest freefile \\\"" + made + "\\\""});
    put_patcher(lib + "/node_modules/hidden.kelpat", {"kelapptest post hidden"});
    std::string doc = put_patcher(root + "/docs/doc.kelpat",
                                  {"kelapptest ask setsearchpath 7 \\\"" + lib + "\\\" later",
                                   "kelapptest topatcher 50 script newdefault d 10 200 deep",
                                   "kelapptest topatcher 50 script newdefault h 10 300 hidden"});
    Outcome r = run_kel({"--headless", doc, "--run-for", "500"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(made)) << "the abstraction in the added folder's subfolder was not made\n" << r.err;
    EXPECT_EQ(r.err.find("deep: no such object"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("hidden: no such object"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("hidden"), std::string::npos) << r.out;
    fs::remove_all(root);
}

// A patcher whose boxes (class and text) are joined in a chain, outlet 0 to inlet 0.
std::string put_chain(const std::string& path, const std::vector<std::pair<std::string, std::string>>& boxes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path);
    f << "{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ ";
    for (size_t i = 0; i < boxes.size(); ++i)
        f << (i ? ", " : "") << "{ \"box\" : { \"kelclass\" : \"" << boxes[i].first << "\", \"text\" : \"" << boxes[i].second
          << "\", \"id\" : \"obj-" << i + 1 << "\", \"patching_rect\" : [ 10.0, " << 30 * (i + 1) << ".0, 120.0, 22.0 ] } }";
    f << " ], \"lines\" : [ ";
    for (size_t i = 1; i < boxes.size(); ++i)
        f << (i > 1 ? ", " : "") << "{ \"patchline\" : { \"source\" : [ \"obj-" << i << "\", 0 ], \"destination\" : [ \"obj-"
          << i + 1 << "\", 0 ] } }";
    f << " ] } }\n";
    return path;
}

// A message box inside an abstraction takes the abstraction's arguments in place of "#1" …,
// as its object boxes do; outside an abstraction "#2" stays what it is.
TEST(AbstractionsRun, MessageBoxesTakeTheAbstractionsArguments) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string root = temp_dir() + "/abstraction-args";
    fs::remove_all(root);
    struct ArgCase {
        const char* what;
        const char* message;              // the message box's text inside the abstraction
        std::vector<std::string> out;
    };
    const ArgCase cases[] = {
        {"the second argument", "#2", {"alpha: beta"}},
        {"both, in two messages", "#2 #1, #1", {"alpha: beta alpha", "alpha: alpha"}},
        {"a selector from an argument", "#2 7", {"alpha: beta 7"}},
    };
    int n = 0;
    for (const ArgCase& c : cases) {
        std::string dir = root + "/case" + std::to_string(++n);
        put_chain(dir + "/withargs.kelpat", {{"newobj", "loadbang"}, {"message", c.message}, {"newobj", "print #1"}});
        std::string doc = put_chain(dir + "/doc.kelpat", {{"newobj", "withargs alpha beta"}});
        Outcome r = run_kel({"--headless", doc});
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out_lines(), c.out) << c.what;
        EXPECT_TRUE(console_errors(r).empty()) << c.what << "\n" << r.err;
    }
    // In a subpatcher of the abstraction too.
    std::string dir = root + "/sub";
    std::stringstream chain;
    chain << std::ifstream(put_chain(dir + "/chain.kelpat", {{"newobj", "loadbang"}, {"message", "#2 #1"}, {"newobj", "print sub#1"}}))
                 .rdbuf();
    std::string inner = chain.str();   // the patcher inside the file's outer braces
    inner = inner.substr(inner.find(':') + 1);
    inner = inner.substr(0, inner.rfind('}'));
    std::ofstream(dir + "/inner.kelpat")
        << "{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ { \"box\" : { \"kelclass\" : \"newobj\", \"text\" : \"p sub\", "
           "\"id\" : \"obj-1\", \"patching_rect\" : [ 10.0, 10.0, 60.0, 22.0 ], \"patcher\" : "
        << inner << " } } ], \"lines\" : [ ] } }\n";
    Outcome sub = run_kel({"--headless", put_chain(dir + "/doc.kelpat", {{"newobj", "inner alpha beta"}})});
    EXPECT_EQ(sub.out_lines(), std::vector<std::string>{"subalpha: beta alpha"}) << sub.err;

    // A document of its own has no arguments: its message box sends "#2" as written.
    std::string doc = put_chain(root + "/top.kelpat", {{"newobj", "loadbang"}, {"message", "#2"}, {"newobj", "print top"}});
    Outcome r = run_kel({"--headless", doc});
    EXPECT_EQ(r.out_lines(), std::vector<std::string>{"top: #2"});
    fs::remove_all(root);
}

} // namespace
