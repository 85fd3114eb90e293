// The file database as a patcher meets it in kel's own run: no database stands behind the
// searches, so a chooser filled by kind or by one of the user's collections (its name with
// quotes and blanks) says so once and lists nothing.
#include "run_kel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

using namespace kelapptest;

// Runs the application headless once for each case, on a patcher built around that case's chooser
// attribute and against a data folder the test fills first. In the patcher the loadbang triggers a
// message box that sends "autopopulate 1" to the chooser, and the chooser's outlet 5 goes to a
// print named "chooser". The test then reads the console text for the error line and the print's
// posts for what the chooser sent.
TEST(FileDbRun, AChooserFilledByKindOrCollectionSaysTheDatabaseCannotOpen) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    const std::string data = temp_dir() + "/filedb-data";
    std::filesystem::create_directories(data + "/kel/collections");
    std::ofstream(data + "/kel/collections/say \"hi\" now.kelcoll")
        << R"({"name": "say \"hi\" now", "type": "filelist", "contents": ["kick.wav"]})";
    struct Case {
        // The collection value is unescaped twice: C++ leaves say \"hi\" now in the patcher text,
        // and JSON turns that into say "hi" now, the name the collection file carries.
        const char *attr, *value;
    } const cases[] = {{"filekind", "audio"}, {"collection", "say \\\"hi\\\" now"}};
    for (const Case& c : cases) {
        const std::string doc = std::string(R"({ "patcher" : { "fileversion" : 1, "boxes" : [
  { "box" : { "kelclass" : "chooser", "id" : "obj-1", "patching_rect" : [ 20.0, 60.0, 100.0, 100.0 ], ")") +
                                c.attr + R"(" : ")" + c.value + R"(" } },
  { "box" : { "kelclass" : "newobj", "text" : "print chooser", "id" : "obj-2", "patching_rect" : [ 20.0, 200.0, 90.0, 22.0 ] } },
  { "box" : { "kelclass" : "message", "text" : "autopopulate 1", "id" : "obj-3", "patching_rect" : [ 20.0, 30.0, 90.0, 22.0 ] } },
  { "box" : { "kelclass" : "newobj", "text" : "loadbang", "id" : "obj-4", "patching_rect" : [ 20.0, 0.0, 60.0, 22.0 ] } } ],
  "lines" : [ { "patchline" : { "source" : [ "obj-1", 5 ], "destination" : [ "obj-2", 0 ] } },
              { "patchline" : { "source" : [ "obj-4", 0 ], "destination" : [ "obj-3", 0 ] } },
              { "patchline" : { "source" : [ "obj-3", 0 ], "destination" : [ "obj-1", 0 ] } } ] } })";
        const std::string file = write_file(std::string("filedb-") + c.attr + ".kelpat", doc);
        Outcome r = run_kel({"--headless", file, "--run-for", "300"}, {"XDG_DATA_HOME=" + data});
        EXPECT_EQ(r.status, 0) << c.attr << "\n" << r.err;
        // Both output streams are joined before counting, so the error must come once in all,
        // whichever stream carries it.
        std::vector<std::string> lines = r.out_lines();
        std::vector<std::string> err = r.err_lines();
        lines.insert(lines.end(), err.begin(), err.end());
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "browser error: can't open the database."), 1)
            << c.attr << "\n" << r.out << r.err;
        EXPECT_EQ(r.posted_by("chooser"), std::vector<std::string>{"populate 0"}) << c.attr << "\n" << r.out;
    }
}
