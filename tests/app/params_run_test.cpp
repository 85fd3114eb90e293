// Parameter boxes in a whole run of kel: a box with an enabled initial value sends it at load.
#include "run_kel.h"

#include <gtest/gtest.h>

#include <string>

using namespace kelapptest;

namespace {

std::string param_box(int id, const std::string& name, const std::string& more) {
    return "{ \"box\" : { \"kelclass\" : \"kelparamtest\", \"id\" : \"obj-" + std::to_string(id) +
           "\", \"patching_rect\" : [ " + std::to_string(30 * id) + ".0, 10.0, 20.0, 80.0 ], \"parameter_enable\" : 1, "
           "\"saved_attribute_attributes\" : { \"valueof\" : { \"parameter_longname\" : \"" + name + "\"" + more + " } } } }";
}

std::string object_box(int id, const std::string& text) {
    return "{ \"box\" : { \"kelclass\" : \"newobj\", \"text\" : \"" + text + "\", \"id\" : \"obj-" + std::to_string(id) +
           "\", \"patching_rect\" : [ 10.0, " + std::to_string(100 + 30 * id) + ".0, 120.0, 22.0 ] } }";
}

// The first box, an object box of the class, loads the bundle for the boxes after it.
std::string patcher(const std::vector<std::string>& boxes, const std::string& lines) {
    std::string t = "{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ " + object_box(9, "kelparamtest") + ", ";
    for (size_t i = 0; i < boxes.size(); i++) t += (i ? ", " : "") + boxes[i];
    return t + " ], \"lines\" : [ " + lines + " ] } }";
}

} // namespace

TEST(ParamsRun, AnEnabledInitialValueIsSentAtLoad) {
    if (!have_kel()) GTEST_SKIP() << "no kel in this build";
    std::string p = write_file("initial.kelpat",
                               patcher({param_box(1, "level", ", \"parameter_initial_enable\" : 1, \"parameter_initial\" : [ 0.25 ]"),
                                        object_box(2, "print level")},
                                       "{ \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-2\", 0 ] } }"));
    Outcome r = run_kel({"--headless", p});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("level: 0.25"), std::string::npos) << r.out << r.err;
}


// Parameters still held at the end (hubs and their name tables) are freed by the shut-down,
// and the run ends cleanly.
TEST(ParamsRun, ARunWithParametersShutsDownCleanly) {
    if (!have_kel()) GTEST_SKIP() << "no kel in this build";
    std::string p = write_file("three.kelpat", patcher({param_box(1, "osc", ""), param_box(2, "osc", ""), param_box(3, "osc", ""),
                                                        object_box(4, "print done")},
                                                       ""));
    Outcome r = run_kel({"--headless", "--trace-startup", p});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("trace: shutdown obex_shutdown\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("trace: shutdown obex_shutdown (waiting)"), std::string::npos);
    for (const std::string& line : console_errors(r)) EXPECT_EQ(line.rfind("trace: ", 0), 0u) << line;
}
