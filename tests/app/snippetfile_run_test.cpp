// A snippet file is a patcher document: kel opens one given on its command line as it
// opens a patcher, and runs it.
#include "run_kel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace kelapptest;

TEST(SnippetFileRun, ASnippetFileOpensAndRunsAsAPatcher) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    const std::string doc = R"({ "patcher" : { "boxes" : [
  { "box" : { "kelclass" : "newobj", "text" : "loadbang", "id" : "obj-1", "patching_rect" : [ 20.0, 20.0, 60.0, 22.0 ] } },
  { "box" : { "kelclass" : "message", "text" : "from the snippet", "id" : "obj-2", "patching_rect" : [ 20.0, 60.0, 110.0, 22.0 ] } },
  { "box" : { "kelclass" : "newobj", "text" : "print riff", "id" : "obj-3", "patching_rect" : [ 20.0, 100.0, 60.0, 22.0 ] } } ],
  "lines" : [ { "patchline" : { "source" : [ "obj-1", 0 ], "destination" : [ "obj-2", 0 ] } },
              { "patchline" : { "source" : [ "obj-2", 0 ], "destination" : [ "obj-3", 0 ] } } ],
  "snippetinfo" : { "name" : "riff", "objects" : "loadbang, print" } } })";
    // A plain name and one with quotes, a parenthesis and blanks.
    for (const char* name : {"riff.kelsnip", "it's \"my\" riff (2).kelsnip"}) {
        Outcome r = run_kel({"--headless", write_file(name, doc), "--run-for", "200"});
        EXPECT_EQ(r.status, 0) << name << "\n" << r.err;
        std::vector<std::string> lines = r.out_lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "riff: from the snippet"), 1) << name << "\n" << r.out << r.err;
        EXPECT_TRUE(console_errors(r).empty()) << name << "\n" << r.out << r.err;
    }
}
