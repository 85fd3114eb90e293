// The sequencer as a patcher meets it: a document run headless records a note, writes it
// by file name as a MIDI file and as text, and reads each back by the same name.
#include "run_kel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kelapptest;
namespace fs = std::filesystem;

namespace {

TEST(SequencerRun, ASequenceWrittenByNameIsReadBackByName) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string root = temp_dir() + "/sequencer-run";
    fs::remove_all(root);
    fs::create_directories(root);
    const std::string steps = "record, 144, 60, 100, stop, write played.mid, write played.TXT, clear, "
                              "read played.mid, print, clear, print, read played.TXT, print";
    std::ofstream(root + "/seq.kelpat")
        << "{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ "
           "{ \"box\" : { \"kelclass\" : \"newobj\", \"text\" : \"loadbang\", \"id\" : \"obj-1\", \"patching_rect\" : [ 10.0, 10.0, 60.0, 22.0 ] } }, "
           "{ \"box\" : { \"kelclass\" : \"message\", \"text\" : \"" + steps + "\", \"id\" : \"obj-2\", \"patching_rect\" : [ 10.0, 40.0, 400.0, 22.0 ] } }, "
           "{ \"box\" : { \"kelclass\" : \"newobj\", \"text\" : \"cuelog\", \"id\" : \"obj-3\", \"patching_rect\" : [ 10.0, 70.0, 60.0, 22.0 ] } } ], "
           "\"lines\" : [ { \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-2\", 0 ] } }, "
           "{ \"patchline\" : { \"source\" : [ \"obj-2\", 0 ], \"destination\" : [ \"obj-3\", 0 ] } } ] } }\n";
    Outcome r = run_kel({"--headless", "--run-for", "1000", root + "/seq.kelpat"});
    // Both files lie beside the document, where a name without a folder is looked for.
    EXPECT_EQ(read_text(root + "/played.mid").substr(0, 4), "MThd") << r.err;
    EXPECT_EQ(read_text(root + "/played.TXT"), "0 144 60 100 ;\n") << r.err;
    std::vector<std::string> printed;
    for (const std::string& l : r.out_lines())
        if (l.rfind("(", 0) == 0 || l == "cuelog: no sequence") printed.push_back(l);
    EXPECT_EQ(printed, (std::vector<std::string>{"(0) 144 60 100", "cuelog: no sequence", "(0) 144 60 100"}))
        << r.out << r.err;
    EXPECT_EQ(console_errors(r), std::vector<std::string>{}) << r.err;
}

} // namespace
