// cuelog~'s text files: the layout written, reading back (selectors, numbers with their
// point, line ends of every kind), reading twice, empty files and the errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "tests/externals/cuelog/cuelog_fixture.h"
#include "tests/support/post_capture.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

// Gives each test an empty "cuelog" folder and makes it the default path, so that a bare name in
// "write" or "read" lands there.
class CuelogFiles : public cuelogtest::Cuelog {
protected:
    static void SetUpTestSuite() {
        Cuelog::SetUpTestSuite();
        // The static runs the lambda once per process, however often the suite is set up. The
        // temporary home comes first, so that both inits run with it in place.
        static const std::string home = [] {
            std::string h = keltest::make_temp_home("kel-cuelog-files");
            path_init();
            fileformat_init();
            return h;
        }();
    }
    void SetUp() override {
        Cuelog::SetUp();
        dir = fs::path(std::getenv("HOME")) / "cuelog";
        fs::create_directories(dir);
        char name[MAX_FILENAME_CHARS];
        short path = 0;
        // The file "x" need not exist: the call splits the full name into a folder id and a file
        // name, and just the id is used.
        ASSERT_EQ(path_frompotentialpathname((dir / "x").c_str(), &path, name), 0);
        old_default = path_getdefault();
        path_setdefault(path, 0);
    }
    void TearDown() override {
        // The old default goes back before the folder it was swapped for is deleted.
        path_setdefault(old_default, 0);
        fs::remove_all(dir);
        Cuelog::TearDown();
    }
    // Binary mode keeps the line ends as they were written. A missing file gives an empty string,
    // which then fails the comparison in the test.
    std::string text(const std::string& file) {
        std::ifstream f(dir / file, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // following read.
    void put(const std::string& file, const std::string& t) { std::ofstream(dir / file, std::ios::binary) << t; }
    std::string full(const std::string& file) { return (dir / file).string(); }
    fs::path dir;
    short old_default = 0;
};

// Events are written by phase, not in the order they were added: 0.25 came second and stands
// first. The number before the comma counts lines from 0, the header included.
TEST_F(CuelogFiles, TheFileOfOneSequenceHasAHeaderAndOneLinePerEvent) {
    msg("add 0 0.5 60 100");
    msg("add 0 0.25 60");
    msg("write cue.txt");
    EXPECT_EQ(text("cue.txt"), "0 , id 0 ;\n1 , 0.25 60 ;\n2 , 0.5 60 100 ;\n");
}

// The line numbers run on across sequences instead of starting again at each header, and "empty"
// uses up none.
TEST_F(CuelogFiles, SequencesGoNewestFirstAndEmptyOnesAreLeftOut) {
    msg("add 0 0.5 1");
    msg("cuelog empty");
    msg("add 7 0.25 2");
    msg("write cue.txt");
    EXPECT_EQ(text("cue.txt"), "0 , id 7 ;\n1 , 0.25 2 ;\n2 , id 0 ;\n3 , 0.5 1 ;\n");
}

TEST_F(CuelogFiles, ANoteEventRoundTripsUnderItsSelector) {
    msg("add 0 0.5 note 60 100");
    msg("add 0 0.75 stop");
    msg("write cue.txt");
    EXPECT_EQ(text("cue.txt"), "0 , id 0 ;\n1 , 0.5 note 60 100 ;\n2 , 0.75 stop ;\n");
    msg("erase all");
    msg("read " + full("cue.txt"));
    msg("dump");
    EXPECT_EQ(out(), (Lines{"2: 0", "2: bang", "1: 0 0.5f note 60 100", "1: 0 0.75f stop"}));
}

// A second read replaces the sequences. If it appended, each dump would list its events twice.
TEST_F(CuelogFiles, ReadingTwiceGivesEachEventOnce) {
    put("cue.txt", "0 , id 0 ;\n1 , 0.25 60 ;\n2 , 0.5 60 100 ;\n3 , id 4 ;\n4 , 0.125 1 ;\n");
    msg("read " + full("cue.txt"));
    msg("read " + full("cue.txt"));
    EXPECT_EQ(out(), (Lines{"2: 0", "2: 4", "2: bang", "2: 0", "2: 4", "2: bang"}));
    msg("dump");
    msg("dump 4");
    EXPECT_EQ(out(), (Lines{"1: 0 0.25f 60", "1: 0 0.5f 60 100", "1: 4 0.125f 1"}));
}

// The event added first is gone after the read, so even a file without a single line clears what
// was stored.
TEST_F(CuelogFiles, AnEmptyFileSendsOnlyABang) {
    msg("add 0 0.5 1");
    put("empty.txt", "");
    msg("read " + full("empty.txt"));
    msg("dump");
    EXPECT_EQ(out(), (Lines{"2: bang"}));
}

// The phases go in as the ints 0 and 1, are written as "0." and "1." and come back as floats. The
// point is what keeps a phase apart from a whole number such as the line number before the comma.
TEST_F(CuelogFiles, PhasesZeroHalfAndOneKeepTheirPointAndReadBackAsEvents) {
    msg("add 0 0 1");
    msg("add 0 0.5 2");
    msg("add 0 1 3");
    msg("write cue.txt");
    EXPECT_EQ(text("cue.txt"), "0 , id 0 ;\n1 , 0. 1 ;\n2 , 0.5 2 ;\n3 , 1. 3 ;\n");
    msg("read cue.txt");
    msg("dump");
    EXPECT_EQ(out(), (Lines{"2: 0", "2: bang", "1: 0 0f 1", "1: 0 0.5f 2", "1: 0 1f 3"}));
}

TEST_F(CuelogFiles, CrLfAndCrLfLineEndsReadAlike) {
    for (const char* end : {"\n", "\r", "\r\n"}) {
        std::string e = end;
        put("ends.txt", "0 , id 0 ;" + e + "1 , 0.25 60 ;" + e + "2 , 0.5 note 1 ;" + e);
        msg("read " + full("ends.txt"));
        msg("dump");
        // For the one-character ends, end[1] is the closing null and prints as 0, so the read
        // stays within the string.
        EXPECT_EQ(out(), (Lines{"2: 0", "2: bang", "1: 0 0.25f 60", "1: 0 0.5f note 1"})) << int(end[0]) << int(end[1]);
    }
}

// The rows are a missing comma, a surplus word after the id, an event without its semicolon and a
// file that stops after the comma. In the third, the unfinished event is dropped though its values
// were complete. The second row's empty dump also shows that the events of the first were cleared.
TEST_F(CuelogFiles, AnErrorNamesItsLineCountedFromOneKeepsWhatCameBeforeAndSendsNoBang) {
    struct Row {
        const char* file;
        const char* error;
        Lines out;
    };
    const Row rows[] = {
        {"0 , id 0 ;\n1 , 0.25 60 ;\n2 0.5 ;\n", "error reading file at line 3", {"2: 0", "1: 0 0.25f 60"}},
        {"0 , id 0 x ;\n", "error reading file at line 1", {}},
        {"0 , id 0 ;\n1 , 0.25 60", "error reading file at line 2", {"2: 0"}},
        {"0 ,", "error reading file at line 1", {}},
    };
    for (const Row& r : rows) {
        put("bad.txt", r.file);
        // Made anew for each row, so that an error posted by an earlier one can't satisfy this
        // check.
        keltest::PostCapture posts;
        msg("read " + full("bad.txt"));
        EXPECT_TRUE(posts.contains(r.error)) << r.file;
        msg("dump");
        EXPECT_EQ(out(), r.out) << r.file;
    }
}

// 0.5 stands before "id 2" and belongs to no sequence. The plain dump, which elsewhere lists
// sequence 0, adds nothing, so the event was not put there either.
TEST_F(CuelogFiles, EventLinesBeforeAnyHeaderAreDroppedAndLinesNeedNoNumber) {
    put("loose.txt", "0.5 9 ;\nid 2 ;\n0.25 1 ;\n");
    msg("read " + full("loose.txt"));
    msg("dump 2");
    msg("dump");
    EXPECT_EQ(out(), (Lines{"2: 2", "2: bang", "1: 2 0.25f 1"}));
}

TEST_F(CuelogFiles, BadNamesAndMissingFilesArePosted) {
    keltest::PostCapture posts;
    msg("write 5");
    msg("read 5");
    msg("read no-such-file.txt");
    Lines t = posts.texts();
    EXPECT_EQ(t, (Lines{"write needs a valid filename argument", "read needs a valid filename argument",
                        "could not get file no-such-file.txt"}));
}

} // namespace

namespace {

// The symbol 007 is quoted in the file, as it would otherwise read back as the number 7. The float
// id is written bare as 2.5 and becomes the name "2.500000" on reading.
TEST_F(CuelogFiles, IdsMadeFromNumbersAndSymbolsThatLookLikeNumbersKeepTheirText) {
    msg("add 2.5 0.25 1");
    t_atom av[3];
    atom_setsym(av, gensym("007"));   // a symbol, as a text box makes it from "\"007\""
    atom_setfloat(av + 1, 0.5);
    atom_setlong(av + 2, 2);
    msg(gensym("add"), 3, av);
    msg("write ids.txt");
    EXPECT_EQ(text("ids.txt"), "0 , id \"007\" ;\n1 , 0.5 2 ;\n2 , id 2.5 ;\n3 , 0.25 1 ;\n");
    msg("read ids.txt");
    EXPECT_EQ(out(), (Lines{"2: 007", "2: 2.500000", "2: bang"}));
}

} // namespace

namespace {

// The phase is not counted among the 256: values 0 to 255 stay and 256 to 299 are dropped. The
// first two lines of output are the id and the bang of the read, so the events start at index 2.
TEST_F(CuelogFiles, ALineOfMoreThan256ValuesKeepsTheFirst256WithAWarning) {
    std::string line = "0 , id 0 ;\n1 , 0.5";
    for (int i = 0; i < 300; ++i) line += " " + std::to_string(i);
    put("long.txt", line + " ;\n2 , 0.75 1 ;\n");
    keltest::PostCapture posts;
    msg("read " + full("long.txt"));
    EXPECT_TRUE(posts.contains("line 2: only the first 256 values are kept"));
    msg("dump");
    Lines l = out();
    ASSERT_EQ(l.size(), 4u);
    std::string expect = "1: 0 0.5f";
    for (int i = 0; i < 256; ++i) expect += " " + std::to_string(i);
    EXPECT_EQ(l[2], expect);
    EXPECT_EQ(l[3], "1: 0 0.75f 1") << "the next line reads on";
}

} // namespace
