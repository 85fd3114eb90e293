// The cell grid box in the application as a person's patcher uses it: a load bang sends
// messages to "fcb" boxes whose outlets print.
#include "run_kel.h"

#include <gtest/gtest.h>

using namespace kelapptest;

namespace {

// A patcher of chains "loadbang" -> message -> fcb -> print, one per message text.
std::string grid_patcher(const std::vector<std::string>& messages) {
    std::string boxes, lines;
    int id = 0;
    for (const std::string& m : messages) {
        std::string lb = "obj-" + std::to_string(++id), msg = "obj-" + std::to_string(++id),
                    grid = "obj-" + std::to_string(++id), print = "obj-" + std::to_string(++id);
        if (!boxes.empty()) boxes += ",";
        boxes += R"({"box":{"kelclass":"newobj","text":"loadbang","id":")" + lb + R"("}},)";
        boxes += R"({"box":{"kelclass":"message","text":")" + m + R"(","id":")" + msg + R"("}},)";
        boxes += R"({"box":{"kelclass":"fcb","id":")" + grid + R"("}},)";
        boxes += R"({"box":{"kelclass":"newobj","text":"print","id":")" + print + R"("}})";
        for (auto [from, to] : {std::pair{lb, msg}, {msg, grid}, {grid, print}}) {
            if (!lines.empty()) lines += ",";
            lines += R"({"patchline":{"source":[")" + from + R"(",0],"destination":[")" + to + R"(",0]}})";
        }
    }
    return write_file("grid.kelpat", R"({"patcher":{"boxes":[)" + boxes + R"(],"lines":[)" + lines + "]}}");
}

TEST(CellGridRun, MessagesSetAndPrintCells) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    struct Case {
        const char* message;
        const char* printed;
    } cases[] = {
        {"setcell 2 3 1.5, list 2 3", "print: 2 3 1.5\n"},
        {"list 3 4", "print: 3 4 32.\n"},
        {"list 1 1", "print: 1 1 21.\n"},
        // Outside the grid and malformed: nothing changes, nothing prints.
        {"list 10 0, list 0 -1, setcell 3 4 foo, setcell 3 4, list 3, setcell 12 0 1., list 3 4", "print: 3 4 32.\n"},
        {"setcell 9 9 4.5, addrow, addcolumn, list 9 9, list 10 10, list 10 3", "print: 9 9 4.5\nprint: 10 10 0.\nprint: 10 3 0.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Outcome r = run_kel({"--headless", grid_patcher({c.message})});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.printed) << r.err;
        EXPECT_EQ(console_errors(r), std::vector<std::string>{});
    }
}

} // namespace
