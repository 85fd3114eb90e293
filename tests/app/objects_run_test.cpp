// The built-in objects as a patcher meets them: one document run headless, its boxes wired
// by cords, a subpatcher reached by send and receive, an abstraction given an argument, and
// what the prints post read back from the run's output. Each chain starts at its own
// loadbang, so the chains come in no set order; within a chain the order is the objects'.
#include "run_kel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace kelapptest;
namespace fs = std::filesystem;

namespace {

struct Cord {
    int from, outlet, to, inlet;   // box numbers from 1
};

// A patcher's JSON: object boxes one a row, then the cords between them. A box text that
// starts with "p " holds the given inner patcher's JSON.
std::string patcher_json(const std::vector<std::string>& boxes, const std::vector<Cord>& cords,
                         const std::map<int, std::string>& inner = {}) {
    std::ostringstream f;
    f << "{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ ";
    for (size_t i = 0; i < boxes.size(); ++i) {
        std::string text;
        for (char ch : boxes[i]) text += ch == '"' ? std::string("\\\"") : std::string(1, ch);
        f << (i ? ", " : "") << "{ \"box\" : { \"kelclass\" : \"newobj\", \"text\" : \"" << text << "\", \"id\" : \"obj-"
          << i + 1 << "\", \"patching_rect\" : [ " << 10 + 160 * (i % 4) << ".0, " << 30 * (i + 1) << ".0, 150.0, 22.0 ]";
        auto it = inner.find((int)i + 1);
        if (it != inner.end()) {
            const std::string& p = it->second;   // the inner document's "patcher" object
            f << ", \"patcher\" : " << p.substr(p.find(':') + 1, p.rfind('}') - p.find(':') - 1);
        }
        f << " } }";
    }
    f << " ], \"lines\" : [ ";
    for (size_t i = 0; i < cords.size(); ++i)
        f << (i ? ", " : "") << "{ \"patchline\" : { \"source\" : [ \"obj-" << cords[i].from << "\", " << cords[i].outlet
          << " ], \"destination\" : [ \"obj-" << cords[i].to << "\", " << cords[i].inlet << " ] } }";
    f << " ] } }\n";
    return f.str();
}

TEST(ObjectsRun, ABuiltInObjectsPatcherPostsWhatItsCordsCarry) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string root = temp_dir() + "/objects-run";
    fs::remove_all(root);
    fs::create_directories(root);
    // An abstraction beside the document: its argument reaches its boxes as #1.
    std::ofstream(root + "/tourdouble.kelpat") << patcher_json({"loadbang", "int #1", "* 2", "print abs"}, {{1, 0, 2, 0}, {2, 0, 3, 0}, {3, 0, 4, 0}});
    const std::string inner = patcher_json({"r tour_sub", "+ 1", "print sub"}, {{1, 0, 2, 0}, {2, 0, 3, 0}});
    const std::vector<std::string> boxes = {
        /* 1 */ "loadbang", "int 7", "+ 3", "print op",                  // operators: 7 + 3
        /* 5 */ "/ 0", "print div",                                        // a divisor of 0 is kept as 1
        /* 7 */ "expr $i1 * 2 + 1", "print ex",                            // expression
        /* 9 */ "if $i1 > 5 then big else small", "print iff",             // condition
        /* 11 */ "t b i", "print tr",                                      // right to left
        /* 13 */ "gate 2 2", "print gt",                                   // open outlet 2
        /* 15 */ "s tour_sub", "p inner",                                  // into a subpatcher
        /* 17 */ "pack 0 0", "print pk",                                   // cold right, hot left
        /* 19 */ "unpack 0 0", "print up",                                 // right to left
        /* 21 */ "v tour_value 42", "loadbang", "v tour_value", "print val",  // a stored value by name
        /* 25 */ "tourdouble 21",                                          // an abstraction with its argument
        /* 26 */ "change", "print ch",
        /* 28 */ "swap 3", "print sw",                                     // right outlet first
        /* 30 */ "t 10 7",
    };
    const std::vector<Cord> cords = {
        {1, 0, 2, 0}, {2, 0, 3, 0}, {3, 0, 4, 0},
        {2, 0, 5, 0}, {5, 0, 6, 0},
        {2, 0, 7, 0}, {7, 0, 8, 0},
        {2, 0, 9, 0}, {9, 0, 10, 0},
        {2, 0, 11, 0}, {11, 0, 12, 0}, {11, 1, 12, 0},
        {2, 0, 13, 1}, {13, 1, 14, 0},
        {2, 0, 15, 0},
        {22, 0, 30, 0}, {30, 1, 17, 1}, {30, 0, 17, 0}, {17, 0, 18, 0},
        {17, 0, 19, 0}, {19, 0, 20, 0}, {19, 1, 20, 0},
        {22, 0, 23, 0}, {23, 0, 24, 0},
        {2, 0, 26, 0}, {26, 0, 27, 0},
        {2, 0, 28, 0}, {28, 0, 29, 0}, {28, 1, 29, 0},
    };
    std::string doc = root + "/tour.kelpat";
    std::ofstream(doc) << patcher_json(boxes, cords, {{16, inner}});
    Outcome r = run_kel({"--headless", doc});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(console_errors(r).empty()) << r.err;
    const std::pair<const char*, std::vector<std::string>> expect[] = {
        {"op", {"10"}},
        {"div", {"7"}},
        {"ex", {"15"}},
        {"iff", {"big"}},
        {"tr", {"7", "bang"}},
        {"gt", {"7"}},
        {"sub", {"8"}},
        {"pk", {"10 7"}},
        {"up", {"7", "10"}},
        {"val", {"42"}},
        {"abs", {"42"}},
        {"ch", {"7"}},
        {"sw", {"7", "3"}},
    };
    for (const auto& [name, lines] : expect) EXPECT_EQ(r.posted_by(name), lines) << name << "\n" << r.out;
    fs::remove_all(root);
}

} // namespace

// A named time source as a patcher meets it: "add" mode sums what comes in, a second
// setclock of the name answers with the first one's time, and each refusal says only why.
TEST(ObjectsRun, SetclocksShareTheirNamesTimeAndSayWhyTheyRefuse) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string root = temp_dir() + "/setclock-run";
    fs::remove_all(root);
    fs::create_directories(root);
    const std::vector<std::string> boxes = {
        /* 1 */ "loadbang", "t b b b", "setclock tourclock add", "print own",
        /* 5 */ "setclock tourclock", "print second", "setclock", "setclock tourother zzz",
        /* 9 */ "t 10 10 10",
    };
    const std::vector<Cord> cords = {
        {1, 0, 2, 0}, {2, 2, 9, 0}, {9, 2, 3, 0}, {9, 1, 3, 0}, {9, 0, 3, 0},
        {2, 1, 3, 0}, {3, 0, 4, 0}, {2, 0, 5, 0}, {5, 0, 6, 0},
    };
    std::string doc = root + "/clocks.kelpat";
    std::ofstream(doc) << patcher_json(boxes, cords);
    Outcome r = run_kel({"--headless", doc});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.posted_by("own"), std::vector<std::string>{"30.000000"}) << r.out;
    EXPECT_EQ(r.posted_by("second"), std::vector<std::string>{"30.000000"}) << r.out;
    EXPECT_EQ(console_errors(r), (std::vector<std::string>{"newobj: setclock: bad arguments", "setclock: setclock: no mode zzz"}))
        << r.err;
    fs::remove_all(root);
}

// The expression language's edge cases as boxes of a patcher meet them: each "expr" fired by
// one loadbang into a print of its own; commas between function arguments as files keep them.
TEST(ObjectsRun, ExpressionsGiveTheirValuesInAWholePatcher) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string root = temp_dir() + "/expr-run";
    fs::remove_all(root);
    fs::create_directories(root);
    const std::pair<const char*, const char*> cases[] = {
        {"7 / 2", "3"},          {"7 / 2.", "3.500000"},   {"7 % 2.5", "1"},          {"1 / 0", "1"},
        {"1. / 0", "1.000000"},  {"5 % 0.5", "0"},         {"3 > 2.", "1.000000"},    {"0.5 && 1", "0"},
        {"-(2.5)", "-2.500000"}, {"~2.7", "-3"},           {"1 << 65", "2"},          {"-8 >> 1", "-4"},
        {"pow(2\\\\, -1)", "0"}, {"min(1\\\\, 1.)", "1.000000"}, {"max(2\\\\, 1.5)", "2"}, {"fact(0)", "0"},
        {"fact(2.9)", "2"},      {"log(100)", "4.605170"}, {"10 - 4 - 3", "3"},       {"2 * -3", "-6"},
        {"(2) - 3", "-1"},       {"0x1F", "31"},           {"1.", "1.000000"},        {"random(0\\\\, 1)", "0"},
    };
    std::vector<std::string> boxes = {"loadbang"};
    std::vector<Cord> cords;
    int k = 0;
    for (const auto& c : cases) {
        boxes.push_back(std::string("expr ") + c.first);
        boxes.push_back("print e" + std::to_string(k++));
        int e = (int)boxes.size() - 1;
        cords.push_back({1, 0, e, 0});
        cords.push_back({e, 0, e + 1, 0});
    }
    std::string doc = root + "/exprs.kelpat";
    std::ofstream(doc) << patcher_json(boxes, cords);
    Outcome r = run_kel({"--headless", doc});
    EXPECT_EQ(r.status, 0) << r.err;
    k = 0;
    for (const auto& c : cases) EXPECT_EQ(r.posted_by("e" + std::to_string(k++)), std::vector<std::string>{c.second}) << c.first;
    // Both divisions of an integer by zero say so; nothing else is reported.
    EXPECT_EQ(console_errors(r), (std::vector<std::string>{"expr: divide by zero detected", "expr: divide by zero detected"}))
        << r.err;
    fs::remove_all(root);
}
