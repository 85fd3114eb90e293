// MIDI objects as a patcher meets them, in documents run headless: the sequencer records a
// note, writes it by file name as a MIDI file and as text and reads each back by the same
// name; the formatting and parsing objects turn numbers into bytes and back through cords.
#include "run_kel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <fstream>
#include <string>
#include <vector>

using namespace kelapptest;
namespace fs = std::filesystem;

namespace {

// A document of boxes (kelclass, text) and cords (from, outlet, to, inlet; boxes from 1).
std::string document(const std::vector<std::pair<std::string, std::string>>& boxes,
                     const std::vector<std::vector<int>>& cords) {
    std::ostringstream f;
    f << "{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ ";
    for (size_t i = 0; i < boxes.size(); ++i)
        f << (i ? ", " : "") << "{ \"box\" : { \"kelclass\" : \"" << boxes[i].first << "\", \"text\" : \"" << boxes[i].second
          << "\", \"id\" : \"obj-" << i + 1 << "\", \"patching_rect\" : [ 10.0, " << 25 * (i + 1) << ".0, 200.0, 22.0 ] } }";
    f << " ], \"lines\" : [ ";
    for (size_t i = 0; i < cords.size(); ++i)
        f << (i ? ", " : "") << "{ \"patchline\" : { \"source\" : [ \"obj-" << cords[i][0] << "\", " << cords[i][1]
          << " ], \"destination\" : [ \"obj-" << cords[i][2] << "\", " << cords[i][3] << " ] } }";
    f << " ] } }\n";
    return f.str();
}

TEST(MidiRun, ASequenceWrittenByNameIsReadBackByName) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string root = temp_dir() + "/sequencer-run";
    fs::remove_all(root);
    fs::create_directories(root);
    const std::string steps = "record, 144, 60, 100, stop, write played.mid, write played.TXT, clear, "
                              "read played.mid, print, clear, print, read played.TXT, print";
    std::ofstream(root + "/seq.kelpat") << document({{"newobj", "loadbang"}, {"message", steps}, {"newobj", "cuelog"}},
                                                    {{1, 0, 2, 0}, {2, 0, 3, 0}});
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

TEST(MidiRun, FormattingAndParsingObjectsThroughCords) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string root = temp_dir() + "/midiformat-run";
    fs::remove_all(root);
    fs::create_directories(root);
    const std::vector<std::pair<std::string, std::string>> boxes = {
        /* 1 */ {"newobj", "loadbang"}, {"newobj", "t b b b b"},
        /* 3 */ {"message", "60 100"}, {"message", "60 0 64"}, {"newobj", "midiformat 2"}, {"newobj", "print bytes"},
        /* 7 */ {"newobj", "print event"},
        /* 8 */ {"message", "-8192, 8191"}, {"newobj", "midiformat @hires 2"}, {"newobj", "print bend"},
        /* 11 */ {"message", "144, 60, 100, 61, 0, 128, 60, 64, 224, 0, 64, 192, 5"}, {"newobj", "midiparse @hires 2"},
        /* 13 */ {"newobj", "print note"}, {"newobj", "print pbend"}, {"newobj", "print chan"}, {"newobj", "print pevent"},
        /* 17 */ {"newobj", "print program"},
        /* 18 */ {"message", "62 90 61 0"}, {"newobj", "unpack 0 0 0 0"}, {"newobj", "stripnote"},
        /* 21 */ {"newobj", "print pitch"}, {"newobj", "print velocity"}};
    const std::vector<std::vector<int>> cords = {
        {1, 0, 2, 0}, {2, 3, 3, 0}, {3, 0, 5, 0}, {2, 2, 4, 0}, {4, 0, 5, 0}, {5, 0, 6, 0}, {5, 1, 7, 0},
        {2, 1, 8, 0}, {8, 0, 9, 5}, {9, 0, 10, 0},
        {2, 0, 11, 0}, {11, 0, 12, 0}, {12, 0, 13, 0}, {12, 5, 14, 0}, {12, 6, 15, 0}, {12, 7, 16, 0}, {12, 3, 17, 0},
        // Out of unpack right to left: velocity 0, pitch 61, velocity 90, pitch 62.
        {1, 0, 18, 0}, {18, 0, 19, 0}, {19, 3, 20, 1}, {19, 2, 20, 0}, {19, 1, 20, 1}, {19, 0, 20, 0}, {20, 0, 21, 0},
        {20, 1, 22, 0}};
    std::ofstream(root + "/format.kelpat") << document(boxes, cords);
    Outcome r = run_kel({"--headless", "--run-for", "300", root + "/format.kelpat"});
    using V = std::vector<std::string>;
    // Channel 2: a note-on, then a note-off carrying its release velocity.
    EXPECT_EQ(r.posted_by("event"), (V{"midievent 145 60 100", "midievent 129 60 64"})) << r.out << r.err;
    EXPECT_EQ(r.posted_by("bytes"), (V{"145", "60", "100", "129", "60", "64"}));
    // 14-bit bends: least significant byte first.
    EXPECT_EQ(r.posted_by("bend"), (V{"224", "0", "0", "224", "127", "127"}));
    // Running status makes the second note; a note-off's list has velocity 0, its event the real one.
    EXPECT_EQ(r.posted_by("note"), (V{"60 100", "61 0", "60 0"}));
    EXPECT_EQ(r.posted_by("pevent"),
              (V{"midievent 144 60 100", "midievent 144 61 0", "midievent 128 60 64", "midievent 224 0 64", "midievent 192 5"}));
    EXPECT_EQ(r.posted_by("chan"), (V{"1", "1", "1", "1", "1"}));
    EXPECT_EQ(r.posted_by("pbend"), V{"0"});
    EXPECT_EQ(r.posted_by("program"), V{"5"});
    // Velocity 0 stops pitch 61; velocity 90 lets 62 through, the velocity first.
    EXPECT_EQ(r.posted_by("velocity"), V{"90"});
    EXPECT_EQ(r.posted_by("pitch"), V{"62"});
    EXPECT_EQ(console_errors(r), V{}) << r.err;
}

// The score follower reads its score by name beside the document and reports how far the
// performer got: skipped notes count, a late one is used up, the octave flag matches 72 to 60.
TEST(MidiRun, TheScoreFollowerReadsItsScoreByNameAndFollows) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string root = temp_dir() + "/follow-run";
    fs::remove_all(root);
    fs::create_directories(root);
    std::ofstream(root + "/score.txt") << "0 144 60 100 ;\n100 144 62 100 ;\n200 144 64 100 ;\n300 144 65 100 ;\n";
    const std::vector<std::pair<std::string, std::string>> boxes = {
        /* 1 */ {"newobj", "loadbang"}, {"message", "follow 0, 60, 64, 62, 65, next, stop, next"},
        /* 3 */ {"newobj", "follow score.txt"}, {"newobj", "print number"}, {"newobj", "print pitch"},
        /* 6 */ {"message", "follow 0, 72"}, {"newobj", "follow -o score.txt"}, {"newobj", "print octave"}};
    std::ofstream(root + "/follow.kelpat")
        << document(boxes, {{1, 0, 2, 0}, {2, 0, 3, 0}, {3, 0, 4, 0}, {3, 1, 5, 0}, {1, 0, 6, 0}, {6, 0, 7, 0}, {7, 0, 8, 0}});
    Outcome r = run_kel({"--headless", "--run-for", "300", root + "/follow.kelpat"});
    using V = std::vector<std::string>;
    EXPECT_EQ(r.posted_by("number"), (V{"0", "1", "2", "3", "4", "4"})) << r.out << r.err;
    EXPECT_EQ(r.posted_by("pitch"), V{}) << "nothing is played";
    EXPECT_EQ(r.posted_by("octave"), (V{"0", "1"}));
    EXPECT_EQ(r.posted_by("follow"), (V{"reading score.txt", "reading score.txt", "end of score"}));
    EXPECT_EQ(console_errors(r), V{"follow: next: need to turn on follow"}) << r.err;
}

} // namespace
