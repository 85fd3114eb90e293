// A patcher loaded with arguments: "#n" in its box texts (and in the texts of its
// saved subpatchers) stands for the n-th argument, "#0" for the first atom given.
#include "patcher_env.h"

using namespace kptest;

namespace {

// Builds small patcher documents as JSON text, loads them with or without an "arguments" array,
// and checks what the placeholders became. box() and cord() make single entries, pair() joins them
// into a wired source and sink, and document() adds the arguments and the outer braces. After
// loading, jpatcher_loadbang sets the sources off and received() holds one "name:value" line per
// message reaching a sink. The second test reads the arguments back as an attribute and checks the
// saved text.
std::string box(const char* id, const char* text, double x) {
    return std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"") + text + "\",\"id\":\"" + id +
           "\",\"patching_rect\":[" + std::to_string(x) + ",10,80,22]}}";
}

std::string cord(const char* from, const char* to) {
    return std::string("{\"patchline\":{\"source\":[\"") + from + "\",0],\"destination\":[\"" + to + "\",0]}}";
}

// A source box wired to a sink box.
std::string pair(const char* src_text, const char* sink_text) {
    // Returns bare "boxes" and "lines" members without braces, so the same text fits the top
    // patcher and a nested one.
    return "\"boxes\":[" + box("obj-1", src_text, 20) + "," + box("obj-2", sink_text, 20) + "],\"lines\":[" +
           cord("obj-1", "obj-2") + "]";
}

std::string document(const std::string& body, const char* arguments) {
    std::string s = "{\"patcher\":{";
    // With null the key is left out entirely, which is a different case from an empty array.
    if (arguments) s += std::string("\"arguments\":") + arguments + ",";
    return s + body + "}}";
}

} // namespace

TEST(PatcherArguments, PlaceholdersInBoxTextsTakeTheArguments) {
    init();
    // The placeholders sit one level down, in a patcher that has no "arguments" of its own.
    const std::string sub = "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p inner\",\"id\":\"obj-9\","
                            "\"patching_rect\":[300,10,80,22],\"patcher\":{" +
                            pair("kptest_src #1", "kptest_sink #2") + "}}}";
    struct Case {
        const char* name;
        std::string body;
        const char* arguments;   // JSON array, or null for none
        std::vector<std::string> expect;
    };
    // In the first row #0 is 1001, #1 is 7 and #2 is "out", so the source sends 7 to a sink named
    // out: "out:7". In the float row 9.75 arrives as 9.
    const std::vector<Case> cases = {
        {"number and symbol", pair("kptest_src #1", "kptest_sink #2"), "[1001, 7, \"out\"]", {"out:7"}},
        // Right after the same texts: each box takes the arguments of its own patcher.
        {"the same texts, other arguments", pair("kptest_src #1", "kptest_sink #2"), "[1001, 8, \"in\"]", {"in:8"}},
        {"inside a symbol", pair("kptest_src 3", "kptest_sink left-#2"), "[1001, 7, \"out\"]", {"left-out:3"}},
        {"the first atom is #0", pair("kptest_src #0", "kptest_sink zero"), "[1234, 7]", {"zero:1234"}},
        {"float argument", pair("kptest_src #1", "kptest_sink f"), "[1001, 9.75]", {"f:9"}},
        {"missing argument stays as written", pair("kptest_src #1", "kptest_sink #3"), "[1001, 4]", {"#3:4"}},
        {"no arguments: texts untouched", pair("kptest_src 5", "kptest_sink #1"), nullptr, {"#1:5"}},
        {"a saved subpatcher sees the arguments", "\"boxes\":[" + sub + "],\"lines\":[]", "[1001, 6, \"deep\"]",
         {"deep:6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is shared by all rows, so lines left from the previous one would fail the
        // comparison.
        received().clear();
        t_jpatcher* p = load_string(document(c.body, c.arguments), c.name);
        ASSERT_NE(p, nullptr);
        jpatcher_loadbang(p);
        EXPECT_EQ(received(), c.expect);
        object_free((t_object*)p);
    }
}

TEST(PatcherArguments, ArgumentsAreAnInvisibleAttributeAndNotSaved) {
    init();
    received().clear();
    t_jpatcher* p = load_string(document(pair("kptest_src #1", "kptest_sink s"), "[1001, 2, \"x\"]"));
    ASSERT_NE(p, nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(p, gensym("arguments"), &ac, &av), KEL_ERR_NONE);
    // The count includes the first atom, the one #0 stands for, so the atom at index n is the
    // value of #n.
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(atom_getlong(av + 1), 2);
    EXPECT_EQ(atom_getsym(av + 2), gensym("x"));
    sysmem_freeptr(av);
    // The pointer still holds the address just freed, so it is cleared before being passed in
    // again.
    av = nullptr;
    // Starting from 0 makes an empty answer fail the check below.
    long inv = 0;
    ASSERT_EQ(object_attr_attr_getvalueof(p, gensym("arguments"), gensym("invisible"), &ac, &av), KEL_ERR_NONE);
    if (ac > 0) inv = atom_getlong(av);
    sysmem_freeptr(av);
    EXPECT_EQ(inv, 1);
    // The box keeps the text as typed, so saving writes the placeholder back.
    const std::string saved = save_text(p);
    EXPECT_NE(saved.find("kptest_src #1"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("\"arguments\""), std::string::npos) << saved;
    object_free((t_object*)p);
}
