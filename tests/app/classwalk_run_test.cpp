// Every box class of the registry, with every bundle Kel ships loaded, typed into a new
// object box, locked, unlocked, resized, deleted and the deletion undone and redone through
// the patcher controller of a headless run (the walk of the "kelclasswalk" test bundle):
// the run ends by itself, every class gets its line and nothing goes wrong on the way; a
// typed interface box is as large as a box of its class made with its default rectangle. The same walk in kel's window, where
// boxes are shown, pressed and pictured, is ClassWalkX.
#include "classwalk.h"
#include "run_kel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace kelapptest;
namespace fs = std::filesystem;

namespace {

using classwalk::binary_dir;
using classwalk::source_dir;

// The patcher holding the walk over the shipped bundles, named with the reference table.
std::string walk_patcher(const std::string& name) {
    return write_file(name, R"({"patcher":{"rect":[40,40,900,640],"boxes":[{"box":{"kelclass":"newobj","text":")" +
                                classwalk::walk_box_text() + R"(","id":"obj-1","patching_rect":[10,10,600,22]}}],"lines":[]}})");
}

// The class names the shipped bundles bring: the names a bundle's object mappings file
// gives it, else the bundle's own name.
std::set<std::string> shipped_class_names() {
    std::set<std::string> names;
    std::ifstream list(binary_dir() + "/refpages-bundles.txt");
    for (std::string folder; std::getline(list, folder);) {
        if (folder.empty()) continue;
        std::string bundle = fs::path(folder).stem().string();
        std::ifstream mappings(binary_dir() + "/init/" + bundle + "-objectmappings.txt");
        if (!mappings) names.insert(bundle);
        for (std::string line; std::getline(mappings, line);) {
            std::istringstream in(line);
            std::string kel, objectfile, name;
            if (in >> kel >> objectfile >> name && objectfile == "objectfile") names.insert(name);
        }
    }
    return names;
}

TEST(ClassWalk, EveryClassIsTypedLockedResizedAndDeletedHeadless) {
    if (!have_kel()) GTEST_SKIP() << "no kel in this build";
    Outcome r = run_kel({"--headless", walk_patcher("walk.kelpat")}, {}, 120);
    ASSERT_EQ(r.status, 0) << "the walk did not end by itself: " << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
    classwalk::Walk w;
    for (const std::string& l : r.out_lines()) classwalk::read_line(w, l);
    for (const std::string& l : r.err_lines()) classwalk::read_line(w, l);
    EXPECT_TRUE(w.problems.empty()) << w.problems.size() << " problems, the first: " << w.problems.front();
    // The table is the registry: the built-in classes and every shipped bundle's.
    EXPECT_GT(w.announced, 150);
    EXPECT_EQ(w.done, w.announced);
    EXPECT_EQ((long)w.classes.size(), w.announced);
    std::set<std::string> shipped = shipped_class_names();
    EXPECT_GT(shipped.size(), 20u);
    for (const std::string& name : shipped) EXPECT_TRUE(w.classes.count(name)) << name << " was not walked";
    auto person = classwalk::person_classes(source_dir() + "/help/refdigests.txt");
    for (auto& [name, c] : w.classes) {
        if (!c.is_interface()) continue;
        SCOPED_TRACE(name);
        classwalk::expect_typed_size(c, person[name]);
    }
}

} // namespace
