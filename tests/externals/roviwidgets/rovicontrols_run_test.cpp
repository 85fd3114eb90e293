// The dial, the number box and the slider in a whole patcher run headless: the dial's
// initial value sent at load, then, right to left from one load bang, "float 200." (clamped
// to the range), "set 20" (no output), "bang" (the value set), "init" and "int 7", each
// value on the left outlet and its place in the range on the right one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/run_kel.h"

namespace {

// Runs one patcher headless and compares everything each print posted with a fixed list, so order
// and count matter as much as the values. The load bang fires the trigger, whose outlets 5 down to
// 1 set off message boxes a to e in that order; outlet 0 has no cable. The dial gets all five
// messages, the slider only "float 200." and "int 7", the number box only "float 200.". Prints D
// and R take the dial's two outlets, N and S the left outlet of the number box and the slider.
const char* kPatcher = R"({"patcher":{"rect":[100,80,600,360],"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"lb","patching_rect":[20,10,60,22]}},
{"box":{"kelclass":"newobj","text":"t b b b b b b","id":"t","patching_rect":[20,40,100,22]}},
{"box":{"kelclass":"message","text":"float 200.","id":"a","patching_rect":[20,70,60,22]}},
{"box":{"kelclass":"message","text":"set 20","id":"b","patching_rect":[90,70,60,22]}},
{"box":{"kelclass":"message","text":"bang","id":"c","patching_rect":[160,70,60,22]}},
{"box":{"kelclass":"message","text":"init","id":"d","patching_rect":[230,70,60,22]}},
{"box":{"kelclass":"message","text":"int 7","id":"e","patching_rect":[300,70,60,22]}},
{"box":{"kelclass":"rovi.dial","id":"di","patching_rect":[20,110,41,47],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"turn","parameter_initial_enable":1,"parameter_initial":[100.0]}}}},
{"box":{"kelclass":"rovi.numbox","id":"nb","patching_rect":[120,110,50,15],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"cnt","parameter_type":1,"parameter_mmax":1.0}}}},
{"box":{"kelclass":"rovi.slider","id":"sl","patching_rect":[200,110,39,95],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"lev"}}}},
{"box":{"kelclass":"newobj","text":"print D","id":"pd","patching_rect":[20,220,60,22]}},
{"box":{"kelclass":"newobj","text":"print R","id":"pr","patching_rect":[90,220,60,22]}},
{"box":{"kelclass":"newobj","text":"print N","id":"pn","patching_rect":[160,220,60,22]}},
{"box":{"kelclass":"newobj","text":"print S","id":"ps","patching_rect":[230,220,60,22]}}],
"lines":[{"patchline":{"source":["lb",0],"destination":["t",0]}},
{"patchline":{"source":["t",5],"destination":["a",0]}},{"patchline":{"source":["t",4],"destination":["b",0]}},
{"patchline":{"source":["t",3],"destination":["c",0]}},{"patchline":{"source":["t",2],"destination":["d",0]}},
{"patchline":{"source":["t",1],"destination":["e",0]}},
{"patchline":{"source":["a",0],"destination":["di",0]}},{"patchline":{"source":["b",0],"destination":["di",0]}},
{"patchline":{"source":["c",0],"destination":["di",0]}},{"patchline":{"source":["d",0],"destination":["di",0]}},
{"patchline":{"source":["e",0],"destination":["di",0]}},
{"patchline":{"source":["a",0],"destination":["nb",0]}},{"patchline":{"source":["e",0],"destination":["sl",0]}},
{"patchline":{"source":["a",0],"destination":["sl",0]}},
{"patchline":{"source":["di",0],"destination":["pd",0]}},{"patchline":{"source":["di",1],"destination":["pr",0]}},
{"patchline":{"source":["nb",0],"destination":["pn",0]}},{"patchline":{"source":["sl",0],"destination":["ps",0]}}]}})";

} // namespace

TEST(RoviValuesRun, MessagesInReachTheOutletsOfTheDialNumberBoxAndSlider) {
    // A build without the program reports this test as skipped, not failed.
    if (!kelapptest::have_kel()) GTEST_SKIP() << "no kel in this build";
    const std::string path = kelapptest::write_file("rovi_values.kelpat", kPatcher);
    kelapptest::Outcome r = kelapptest::run_kel({"--headless", path, "--run-for", "300"});
    // Does not stop the test, so the posted values are still compared after a bad exit.
    EXPECT_EQ(r.status, 0) << r.err;
    // D starts with the initial 100, then 200 clamped to 127, 20 from the bang after the silent
    // set, 100 from init and 7. R is each of these over 127, such as 20 / 127 = 0.157480. N clamps
    // 200 to its maximum of 1 and prints it without decimals. The number box and the slider have
    // no initial value enabled, so their lists hold only answers to messages.
    const struct {
        const char* print;
        std::vector<std::string> texts;
    } cases[] = {
        {"D", {"100.000000", "127.000000", "20.000000", "100.000000", "7.000000"}},
        {"R", {"0.787402", "1.000000", "0.157480", "0.787402", "0.055118"}},
        {"N", {"1"}},
        {"S", {"127.000000", "7.000000"}},
    };
    for (const auto& c : cases) EXPECT_EQ(r.posted_by(c.print), c.texts) << c.print << "\n" << r.out << r.err;
    // Checked apart from the status, so a console error fails the test even when the exit status
    // is 0 and the values match.
    EXPECT_TRUE(kelapptest::console_errors(r).empty()) << r.err;
}
