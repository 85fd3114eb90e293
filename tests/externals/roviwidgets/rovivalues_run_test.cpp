// A patcher run headless sends values to the rovi controls and reads what they send: the
// dial set to a new value while inactive sends it once it is active again (a second off and
// on without a change sends nothing); the number box sends what "set"
// stored at a bang, the top of its range for too large a value and a value a hair below a
// whole number as that number; the tab control sends right to left (position, item, index),
// an item that reads as a number as that number, and an index beyond either end as the
// nearest end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/app/run_kel.h"

namespace {

TEST(RoviRun, APatcherSendsValuesAndReadsWhatTheControlsSend) {
    std::string kel = kelapptest::kel_path();
    if (access(kel.c_str(), X_OK) != 0) GTEST_SKIP() << "no application in this build";
    const char* patcher = R"({"patcher":{"rect":[100,80,400,300],"boxes":[
{"box":{"kelclass":"newobj","id":"lb","text":"loadbang","patching_rect":[10,10,60,20]}},
{"box":{"kelclass":"newobj","id":"t","text":"t b b b","patching_rect":[10,30,60,20]}},
{"box":{"kelclass":"message","id":"md","text":"active 0, set 50, active 1, active 0, active 1, 60","patching_rect":[10,60,300,20]}},
{"box":{"kelclass":"message","id":"mn","text":"set 64, bang, 300, 2.9999999, 2.6","patching_rect":[10,90,200,20]}},
{"box":{"kelclass":"message","id":"mt","text":"1, 0, 5, -1","patching_rect":[10,120,100,20]}},
{"box":{"kelclass":"rovi.dial","id":"di","patching_rect":[10,150,41,47],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"turn"}}}},
{"box":{"kelclass":"rovi.numbox","id":"nb","patching_rect":[80,150,50,20],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"count"}}}},
{"box":{"kelclass":"rovi.tab","id":"tb","patching_rect":[150,150,150,20],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"pick","parameter_enum":["one","2.5","three"]}}}},
{"box":{"kelclass":"newobj","id":"pd","text":"print dial","patching_rect":[10,220,60,20]}},
{"box":{"kelclass":"newobj","id":"pn","text":"print num","patching_rect":[80,220,60,20]}},
{"box":{"kelclass":"newobj","id":"p0","text":"print idx","patching_rect":[150,220,60,20]}},
{"box":{"kelclass":"newobj","id":"p1","text":"print item","patching_rect":[220,220,60,20]}},
{"box":{"kelclass":"newobj","id":"p2","text":"print pos","patching_rect":[290,220,60,20]}}],
"lines":[
{"patchline":{"source":["lb",0],"destination":["t",0]}},
{"patchline":{"source":["t",2],"destination":["md",0]}},
{"patchline":{"source":["t",1],"destination":["mn",0]}},
{"patchline":{"source":["t",0],"destination":["mt",0]}},
{"patchline":{"source":["md",0],"destination":["di",0]}},
{"patchline":{"source":["mn",0],"destination":["nb",0]}},
{"patchline":{"source":["mt",0],"destination":["tb",0]}},
{"patchline":{"source":["di",0],"destination":["pd",0]}},
{"patchline":{"source":["nb",0],"destination":["pn",0]}},
{"patchline":{"source":["tb",0],"destination":["p0",0]}},
{"patchline":{"source":["tb",1],"destination":["p1",0]}},
{"patchline":{"source":["tb",2],"destination":["p2",0]}}]}})";
    std::string path = kelapptest::write_file("rovi_values.kelpat", patcher);
    kelapptest::Outcome r = kelapptest::run_kel({"--headless", path});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> want = {
        "dial: 50.000000", "dial: 60.000000",
        "num: 64.000000", "num: 127.000000", "num: 3.000000", "num: 2.600000",
        "pos: 0.500000", "item: 2.500000", "idx: 1",
        "pos: 0.000000", "item: one", "idx: 0",
        "pos: 1.000000", "item: three", "idx: 2",
        "pos: 0.000000", "item: one", "idx: 0",
    };
    EXPECT_EQ(r.out_lines(), want) << r.out << r.err;
    EXPECT_TRUE(kelapptest::console_errors(r).empty()) << r.err;
}

} // namespace
