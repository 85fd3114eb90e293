// A box's memory. A large patcher is mostly its boxes and cords, so each costs the heap
// no more than its budget: a class that gives every box more state by mistake (a field
// of a record every box has, a map entry, a table made for each box) fails here. The
// whole-process figure is build/bench/patcher's rss_per_box_bytes.
#include "patcher_env.h"
#include "patcher/patcher_impl.h"
#include "prefs/kel_style.h"

#include <malloc.h>

#include <algorithm>

#include <string>

namespace {

// Chains of a source and adders into one sink, as a loaded document makes them.
std::string chains(int count, int length, int& boxes) {
    std::string b, l;
    int id = 0;
    auto box = [&](const std::string& text, int ins, int outs, int x, int y) {
        std::string name = "mem-" + std::to_string(++id);
        if (!b.empty()) b += ",\n";
        b += "{ \"box\" : { \"kelclass\" : \"newobj\", \"text\" : \"" + text + "\", \"id\" : \"" + name +
             "\", \"numinlets\" : " + std::to_string(ins) + ", \"numoutlets\" : " + std::to_string(outs) +
             ", \"patching_rect\" : [ " + std::to_string(x) + ".0, " + std::to_string(y) + ".0, 80.0, 22.0 ] } }";
        return name;
    };
    auto cord = [&](const std::string& from, const std::string& to) {
        if (!l.empty()) l += ",\n";
        l += "{ \"patchline\" : { \"source\" : [ \"" + from + "\", 0 ], \"destination\" : [ \"" + to + "\", 0 ] } }";
    };
    std::string sink = box("kptest_sink", 1, 0, 10, 10);
    for (int c = 0; c < count; c++) {
        std::string prev = box("kptest_src 1", 1, 1, 20 + c * 90, 40);
        for (int k = 1; k < length; k++) {
            std::string next = box("kptest_add 1", 2, 1, 20 + c * 90, 40 + k * 30);
            cord(prev, next);
            prev = next;
        }
        cord(prev, sink);
    }
    boxes = id;
    return "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 1200.0, 800.0 ],\n\"boxes\" : [\n" + b +
           "\n],\n\"lines\" : [\n" + l + "\n] } }\n";
}

size_t heap_in_use() { return mallinfo2().uordblks; }

} // namespace

TEST(BoxMemory, ABoxAndItsCordStayWithinTheirHeapBudget) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps its own heap";
#endif
    kptest::init();
    int warm_boxes = 0, boxes = 0;
    // A first load makes what the first box of each kind makes once (symbols, tables).
    t_jpatcher* warm = kptest::load_string(chains(2, 10, warm_boxes), "warm");
    ASSERT_NE(warm, nullptr);
    object_free((t_object*)warm);
    std::string text = chains(20, 100, boxes);
    size_t before = heap_in_use();
    t_jpatcher* p = kptest::load_string(text, "chains");
    size_t after = heap_in_use();
    ASSERT_NE(p, nullptr);
    long count = 0;
    t_atom* made = nullptr;
    EXPECT_EQ(jpatcher_getboxes(p, &count, &made), KEL_ERR_NONE);
    if (made) sysmem_freeptr(made);
    EXPECT_EQ(count, boxes);
    object_free((t_object*)p);
    // A box of a chain, its object, its inlet and outlet, its cord, their records and
    // the box's id: 1,065 bytes (1,281 before a cord kept its colour, bend threshold and
    // watchpoint beside it, an object box its own colours among its rare fields, a box
    // shared the empty style table and the patcher kept its ids in one open table;
    // 2,103 before the records were trimmed, 1,745 before its
    // short lists were kept in place, 1,680 before the patcher listed boxes and cords
    // through their own links and a binbuf kept its first atoms, 1,506 before an object
    // box read its atoms at their first need, a boxed object kept its patcher and box in
    // a light entry, the records lost their own locks and list pointers and a connection
    // its retiring fields); the budget leaves room for the allocator's rounding, not for
    // another field or block of every box.
    const double per_box = double(after - before) / boxes;
    EXPECT_LE(per_box, 1085.0) << "heap bytes a box: " << per_box;
    EXPECT_GE(per_box, 400.0) << "the chains were not made: " << per_box;
}

namespace {
size_t g_parse_peak = 0;
void note_heap(const char*, void*) { g_parse_peak = std::max(g_parse_peak, heap_in_use()); }
}  // namespace

// The parsed document is the load's other cost: read whole before its first box is made,
// it must hold less than the boxes and cords made from it, or it sets the load's peak
// (its cords go to their four ends as they are read), and no more than its own budget.
TEST(BoxMemory, TheParsedDocumentHoldsLessThanTheBoxesMadeFromIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps its own heap";
#endif
    kptest::init();
    int boxes = 0;
    t_jpatcher* warm = kptest::load_string(chains(2, 10, boxes), "warm");
    ASSERT_NE(warm, nullptr);
    object_free((t_object*)warm);
    const std::string text = chains(20, 100, boxes);
    const size_t before = heap_in_use();
    g_parse_peak = before;
    t_jpatcher* p = kelpatch::load_document_text(kelpatch::DocumentText{text.data(), text.size(), note_heap, nullptr, nullptr},
                                                 "chains");
    const size_t after = heap_in_use();
    ASSERT_NE(p, nullptr);
    object_free((t_object*)p);
    const double parsed = double(g_parse_peak - before) / boxes, made = double(after - before) / boxes;
    ASSERT_GE(made, 400.0) << "the chains were not made";
    // A box's entry (its one-key wrapper, its dictionary and rectangle) and the parser's
    // stack: 821 bytes (up to 861 in a process of its own) to 959 once made; the cords' entries would add some 570 more.
    EXPECT_LE(parsed, 880.0) << "heap bytes a box while parsed " << parsed;
    EXPECT_LT(parsed, made) << "heap bytes a box while parsed " << parsed << ", once made " << made;
}

// Boxes that hold nothing of their own share one empty style table: a flag, a fill or a
// style name one box comes to hold is its own, and the shared table outlives the boxes.
TEST(BoxMemory, WhatABoxHoldsOfItsStyleNoOtherBoxReads) {
    kptest::init();
    t_symbol* attr = gensym("bgcolor");
    for (int round = 0; round < 2; round++) {
        int boxes = 0;
        t_jpatcher* p = kptest::load_string(chains(1, 3, boxes), "styletable");
        ASSERT_NE(p, nullptr);
        auto* a = (t_object*)jpatcher_getboxfromid(p, gensym("mem-2"));
        auto* b = (t_object*)jpatcher_getboxfromid(p, gensym("mem-3"));
        ASSERT_TRUE(a && b);
        ASSERT_TRUE(object_hasstyle(a) && object_hasstyle(b));
        EXPECT_EQ(inheritab_getflags(b, attr), 0) << "round " << round;
        inheritab_setflag(a, attr, STYLE_FLAG_HELD, 1, 0);
        EXPECT_EQ(inheritab_getflags(a, attr) & STYLE_FLAG_HELD, STYLE_FLAG_HELD);
        EXPECT_EQ(inheritab_getflags(b, attr), 0);
        t_dictionary* fill = dictionary_new();
        dictionary_appendlong(fill, gensym("type"), 1);
        inheritab_setfilldictionary(a, attr, fill, 0);
        t_dictionary* got = nullptr;
        EXPECT_EQ(inheritab_getfilldictionary(a, attr, &got), KEL_ERR_NONE);
        EXPECT_EQ(got, fill);
        EXPECT_NE(inheritab_getfilldictionary(b, attr, &got), KEL_ERR_NONE);
        object_free((t_object*)p);
    }
}
