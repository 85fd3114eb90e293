// The cell grid box in a patcher: its cells through the messages a cord brings, what it
// answers its model, and growing without losing a value.
#include "tests/objects/harness.h"
#include "app/kel_patcherclasses.h"
#include "tests/ui/widgets/dataview/dataview_fixture.h"

#include "patcher/jpatcher.h"

using namespace objtest;
using Lines = std::vector<std::string>;

namespace {

// Each test loads a one-box patcher from text, finds the box by its id and hangs a capture on its
// first outlet, so what leaves the box ends up in log. send() plays a cord's message, while cell()
// and colour() put the questions a table puts to its model. Rows and columns are zero-based in
// these helpers and translated on the way to the box.
class CellGrid : public ObjectsTest {
protected:
    static void SetUpTestSuite() {
        ObjectsTest::SetUpTestSuite();
        kel_patcherclasses_init();
    }
    void SetUp() override {
        // The box comes from a patcher text because it needs a box dictionary;
        // NeedsTheBoxDictionary shows that creating it without one gives null.
        std::string text = R"({"patcher":{"boxes":[{"box":{"kelclass":"fcb","id":"obj-1"}}],"lines":[]}})";
        p = jpatcher_load_text(text.data(), text.size(), "fcb");
        ASSERT_NE(p, nullptr);
        t_jbox* b = jpatcher_getboxfromid(p, gensym("obj-1"));
        ASSERT_NE(b, nullptr);
        box = jbox_get_object(b);
        ASSERT_NE(box, nullptr);
        cap = capture_new(&log, 0);
        outlet_add(outlet_nth(box, 0), cap);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so either pointer may
        // still be null here.
        if (cap) object_free(cap);
        if (p) object_free(p);
    }
    void send(const char* text) {
        std::vector<t_atom> av = parse(text);
        // Text that starts with a number goes out as a list with every atom as an argument.
        // Otherwise the first word is the selector and is skipped: "setcell 2 3 1.5" sends setcell
        // with three arguments.
        t_symbol* s = av.empty() || av[0].a_type != A_SYM ? gensym("list") : atom_getsym(av.data());
        long skip = s == gensym("list") && !av.empty() && av[0].a_type != A_SYM ? 0 : 1;
        typedmess(box, s, (short)(av.size() - skip), av.data() + skip);
    }
    std::string cell(long row, long column) {
        char name[16], buf[32] = "unset";
        // Column names count from 0 and row references from 1, so cell(3, 4) asks for "c 4" in row
        // 4. An unanswered request leaves "unset" in the buffer, which no expected value matches.
        std::snprintf(name, sizeof name, "c %ld", column);
        object_method(box, gensym("getcelltext"), gensym(name), (void*)(intptr_t)(row + 1), buf, (void*)(intptr_t)sizeof buf);
        return buf;
    }
    t_jrgba colour(long row, long column) {
        char name[16];
        std::snprintf(name, sizeof name, "c %ld", column);
        // Zeroed first, so an unanswered request yields alpha 0 and fails the check for alpha 1.
        t_jrgba c{};
        object_method(box, gensym("getcellcolor"), gensym(name), (void*)(intptr_t)(row + 1), (void*)0, &c);
        return c;
    }
    t_jpatcher* p = nullptr;
    t_object* box = nullptr;
    t_object* cap = nullptr;
    Log log;
};

TEST_F(CellGrid, CellsByMessage) {
    // A fresh cell holds 20 + row * column: 20 + 3 * 4 = 32 and 20 + 9 * 9 = 101.
    EXPECT_EQ(cell(3, 4), "32.00");
    EXPECT_EQ(cell(9, 9), "101.00");
    struct Step {
        const char* msg;
        Lines out;
    } steps[] = {
        {"setcell 2 3 1.5", {}},
        {"list 2 3", {"0: list 2 3 1.5f"}},
        {"list 3 4", {"0: list 3 4 32f"}},
        {"list 1 1", {"0: list 1 1 21f"}},
        {"setcell 2 3 7", {}},
        // Outside the grid or malformed: nothing changes, nothing leaves.
        {"list 10 0", {}},
        {"list 0 -1", {}},
        {"setcell 10 0 5.", {}},
        {"setcell 2 3", {}},
        {"setcell 2 3 4 5", {}},
        {"setcell 2 3 foo", {}},
        {"setcell 2.5 3 4", {}},
        {"list 2", {}},
        {"list 2. 3", {}},
        {"bang", {}},
        {"deleterow 1", {}},
        {"deletecolumn 1", {}},
    };
    // The steps share one box and build on each other: the first setcell sends nothing out, and
    // the list after it reads back its 1.5.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.msg);
        send(s.msg);
        EXPECT_EQ(log.take(), s.out);
    }
    // The last valid write to this cell was 7. The malformed messages after it aimed at the same
    // cell, so reading 7 shows that none of them got through.
    EXPECT_EQ(cell(2, 3), "7.00") << "an integer reads back with two places";
    EXPECT_EQ(cell(0, 0), "20.00");
}

TEST_F(CellGrid, GrowingKeepsEveryValue) {
    // The two opposite corners get values that the starting formula would not give, so a cell
    // moved or reset by the growth shows up.
    send("setcell 9 9 4.5");
    send("setcell 0 0 -1.25");
    send("addrow");
    send("addcolumn");
    EXPECT_EQ(cell(9, 9), "4.50");
    EXPECT_EQ(cell(0, 0), "-1.25");
    for (long i = 1; i < 10; ++i)
        for (long j = 1; j < 10; ++j) {
            // This corner holds 4.5 and was checked above.
            if (i == 9 && j == 9) continue;
            ASSERT_EQ(cell(i, j), std::to_string(20 + i * j) + ".00") << i << " " << j;
        }
    EXPECT_EQ(cell(10, 3), "0.00") << "the new row";
    EXPECT_EQ(cell(4, 10), "0.00") << "the new column";
    // Index 10 was outside the grid before the growth and is now the last row and column.
    send("list 10 10");
    EXPECT_EQ(log.take(), (Lines{"0: list 10 10 0f"}));
    send("setcell 10 10 2.");
    EXPECT_EQ(cell(10, 10), "2.00");
}

TEST_F(CellGrid, ColoursAndSelection) {
    // In these samples an odd row takes 0.2 off each colour and an odd column 0.1 more off red, so
    // row 1, column 3 has red 1 - 0.2 - 0.1 = 0.7.
    struct Case {
        long row, column;
        t_jrgba expect;
    } stripes[] = {{0, 0, {1, 1, 1, 1}}, {0, 1, {0.9, 1, 1, 1}}, {1, 0, {0.8, 0.8, 0.8, 1}}, {1, 3, {0.7, 0.8, 0.8, 1}}};
    for (const Case& c : stripes) {
        SCOPED_TRACE(std::to_string(c.row) + " " + std::to_string(c.column));
        t_jrgba got = colour(c.row, c.column);
        EXPECT_NEAR(got.red, c.expect.red, 1e-9);
        EXPECT_NEAR(got.green, c.expect.green, 1e-9);
        EXPECT_NEAR(got.blue, c.expect.blue, 1e-9);
        EXPECT_EQ(got.alpha, 1);
    }
    // A list message selects the cell as well as sending its value; the output is dropped, as only
    // the colour matters here.
    send("list 1 3");
    log.take();
    EXPECT_NEAR(colour(1, 3).red, 0.67, 1e-9);
    // A click on another cell moves the one selection there.
    object_method(box, gensym("selected"), gensym("c 2"), (void*)(intptr_t)6);
    // Row reference 6 is row 5 here. Its green would be 0.8 from the stripes alone, so 0.67 comes
    // from the selection.
    EXPECT_NEAR(colour(5, 2).green, 0.67, 1e-9);
    EXPECT_NEAR(colour(1, 3).green, 0.8, 1e-9) << "the old cell is striped again";
    // Its value: one integer 0, whatever the cell.
    long n = 4;
    t_atom a[4];
    object_method(box, gensym("getcellvalue"), gensym("c 2"), (void*)(intptr_t)6, &n, a);
    // n went in as the room for four atoms and comes back as the number written.
    EXPECT_EQ(n, 1);
    EXPECT_EQ(atom_gettype(a), A_LONG);
    EXPECT_EQ(atom_getlong(a), 0);
    // The value message of an edit stores a float only.
    t_atom v;
    atom_setfloat(&v, 3.25);
    object_method(box, gensym("setcellvalue"), gensym("c 2"), (void*)(intptr_t)6, (void*)1, &v);
    EXPECT_EQ(cell(5, 2), "3.25");
    atom_setlong(&v, 9);
    object_method(box, gensym("setcellvalue"), gensym("c 2"), (void*)(intptr_t)6, (void*)1, &v);
    // The integer 9 was ignored, so the float stored before it is still there.
    EXPECT_EQ(cell(5, 2), "3.25");
}

TEST_F(CellGrid, NeedsTheBoxDictionary) {
    EXPECT_EQ(object_new_typed(gensym("box"), gensym("fcb"), 0, nullptr), nullptr);
}

} // namespace
