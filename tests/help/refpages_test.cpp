// Reference pages: a fixture class's page from the registry read back as reference
// information (its ports with their assistance, the messages a person may send, its
// attributes with label, type and default), the digest table, a text that is no page,
// and the lookup answering for a real class from the pages the build wrote.
#include "tests/help/docs_support.h"

#include "help/kel_refpages.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_classes.h"
#include "kernel/kel_loader.h"
#include "tests/support/post_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// The object header comes first so that a pointer from object_alloc can be used both as a t_object
// and as a t_fix. The three longs are storage for the attributes, which fixture_class binds by
// offsetof.
struct t_fix {
    t_object ob;
    long size, shown, fixed;
};
// Set by the first call of fixture_class and kept for the rest of the process; fix_new allocates
// from it, so the class must exist before a box of it is made.
t_class* s_fix = nullptr;

// One inlet_new on top of the box's own left inlet makes two inlets, and the one outlet_new makes
// one outlet: the page is expected to list inlets "0" and "1" and outlet "0".
void* fix_new(t_symbol*, long, t_atom*) {
    auto* x = (t_fix*)object_alloc(s_fix);
    inlet_new(x, nullptr);
    outlet_new(x, nullptr);
    return x;
}
// Stands behind all the fixture's messages except assist. The tests look at which selectors and
// argument types were registered, so what the method does is of no account.
void* fix_nothing(t_fix*) { return nullptr; }
// Answers for inlets when io is 1 and for outlets otherwise. The & and the angle brackets are
// deliberate: they are markup characters in XML, so the texts come back whole only if the page
// escapes them and the parser undoes it.
void fix_assist(t_fix*, void*, long io, long index, char* s) {
    std::snprintf(s, 256, io == 1 ? (index ? "Right & set size" : "Left in") : "Out <here>");
}

// Builds and registers the class once and returns the same one afterwards, so a second test may
// call it freely. Order matters inside: a method or attribute has to be added before the calls
// that look it up by name to mark it.
t_class* fixture_class() {
    if (s_fix) return s_fix;
    s_fix = class_new("refpagefix", (method)fix_new, nullptr, (long)sizeof(t_fix), nullptr, A_GIMME, 0);
    class_addmethod(s_fix, (method)fix_nothing, "bang", 0);
    class_addmethod(s_fix, (method)fix_nothing, "int", A_LONG, 0);
    class_addmethod(s_fix, (method)fix_nothing, "set", A_GIMME, 0);
    // Two argument types, the second with a default: the page is expected to give them as "symbol
    // int (optional)".
    class_addmethod(s_fix, (method)fix_nothing, "pick", A_SYM, A_DEFLONG, 0);
    // This one and "old" are registered like ordinary messages; what hides them from the page is
    // the mark each gets near the end of this function.
    class_addmethod(s_fix, (method)fix_nothing, "secret", 0);
    class_addmethod(s_fix, (method)fix_nothing, "old", 0);
    // A_CANT marks a method that is called from code and cannot be sent as a message, which is why
    // this one and assist must not appear on the page.
    class_addmethod(s_fix, (method)fix_nothing, "codeonly", A_CANT, 0);
    class_addmethod(s_fix, (method)fix_assist, "assist", A_CANT, 0);
    // Numbered inlets' selectors, and names that only look like them.
    const std::pair<const char*, short> numbered[] = {{"in1", A_LONG}, {"ft12", A_FLOAT}, {"sm3", A_GIMME},
                                                      {"input", A_GIMME}, {"in0", A_NOTHING}, {"ft2x", A_NOTHING}};
    // "in1", "ft12" and "sm3" are a known prefix and a number, and are hidden. "input" has no
    // number, "in0" counts from zero and "ft2x" goes on after its digit, so those three stay
    // listed. A_NOTHING gives the last two an empty argument list.
    for (const auto& [name, kind] : numbered) class_addmethod(s_fix, (method)fix_nothing, name, kind, 0);
    class_addattr(s_fix, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(t_fix, size)));
    // The inner quotes keep the two words together as one symbol; the test expects the label back
    // as Grid Size, without them.
    class_attr_addattr_parse(s_fix, "size", "label", gensym("symbol"), 0, "\"Grid Size\"");
    class_attr_addattr_parse(s_fix, "size", "default", gensym("long"), 0, "4");
    class_addattr(s_fix, attr_offset_new("shown", gensym("float64"), 0, nullptr, nullptr, offsetof(t_fix, shown)));
    class_attr_addattr_parse(s_fix, "shown", "invisible", gensym("long"), 0, "1");
    // Closed to setting by the user, so its "set" reads back as 0 where size has 1. It gets no
    // label and no default, and the test expects both as empty strings.
    class_addattr(s_fix, attr_offset_new("fixed", gensym("long"), ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                         offsetof(t_fix, fixed)));
    // The marks go on the method's own object, found by its selector, so both lines must follow
    // the class_addmethod calls for "secret" and "old".
    object_addattr_parse(class_getmethod_object(s_fix, gensym("secret")), "undocumented", gensym("long"), 0, "1");
    object_addattr_parse(class_getmethod_object(s_fix, gensym("old")), "obsolete", gensym("long"), 0, "1");
    class_register(gensym("box"), s_fix);
    return s_fix;
}

// Answers null both for a null dictionary and for a missing key, so calls can be nested without
// checks between them. The result belongs to the dictionary around it: the tests free the
// outermost one and leave these alone.
t_dictionary* sub(t_dictionary* d, const char* key) {
    t_object* o = nullptr;
    return d && dictionary_getdictionary(d, gensym(key), &o) == KEL_ERR_NONE ? (t_dictionary*)o : nullptr;
}
// A null dictionary or a missing key gives "(none)", while a key that holds an empty text gives
// "". The tests rely on the difference, for instance to tell a page without "portarguments" from
// one where it is blank.
std::string text(t_dictionary* d, const char* key) {
    t_symbol* s = nullptr;
    return d && dictionary_getsym(d, gensym(key), &s) == KEL_ERR_NONE && s ? s->s_name : "(none)";
}
// A null dictionary gives an empty list, just as one without keys does. Where a missing section
// must be told from an empty one, the tests compare sub() with nullptr instead.
std::vector<std::string> keys(t_dictionary* d) {
    std::vector<std::string> out;
    long n = 0;
    t_symbol** k = nullptr;
    if (d && dictionary_getkeys(d, &n, &k) == KEL_ERR_NONE)
        for (long i = 0; i < n; ++i) out.push_back(k[i]->s_name);
    // The key array is handed back to the dictionary code; the names were copied into strings
    // above, so the result outlives both the array and the dictionary.
    if (k) dictionary_freekeys(d, n, k);
    return out;
}

class RefPages : public viewtest::CanvasTest {
protected:
    // The base class sets up first, then the documentation classes are added on top; TearDown goes
    // the other way round.
    void SetUp() override {
        CanvasTest::SetUp();
        docs_initclasses();
    }
    void TearDown() override {
        // The lookup keeps the dictionaries it has answered with, so they are dropped between
        // tests, and while what the base class set up still stands.
        refpage_forget();
        CanvasTest::TearDown();
    }
};

} // namespace

TEST_F(RefPages, AFixtureClassPageReadsBackAsItsReferenceInformation) {
    std::string page = refpage_text(fixture_class(), "Keeps a <size> & a pick", "fixbundle");
    // The parser is given a full path here, but "reffile" below is expected to hold the file name
    // alone.
    t_dictionary* d = refpage_parse(page.data(), (long)page.size(), "/x/refpagefix.kelref.xml");
    ASSERT_NE(d, nullptr) << page;
    EXPECT_EQ(text(d, "name"), "refpagefix");
    EXPECT_EQ(text(d, "digest"), "Keeps a <size> & a pick");
    // The same text in two forms: "digest" has its characters restored, while "description_xml"
    // keeps the element as markup, with its escapes and its tags.
    EXPECT_EQ(text(d, "description_xml"), "<description>Keeps a &lt;size&gt; &amp; a pick</description>");
    EXPECT_EQ(text(d, "module"), "fixbundle");
    EXPECT_EQ(text(d, "reffile"), "refpagefix.kelref.xml");
    // Its box's ports, each with the class's own assistance.
    EXPECT_EQ(keys(sub(d, "inlets")), (std::vector<std::string>{"0", "1"})) << page;
    EXPECT_EQ(text(sub(sub(d, "inlets"), "1"), "digest"), "Right & set size");
    EXPECT_EQ(keys(sub(d, "outlets")), (std::vector<std::string>{"0"}));
    EXPECT_EQ(text(sub(sub(d, "outlets"), "0"), "digest"), "Out <here>");
    // Messages: code-only, undocumented and obsolete ones are left out.
    std::vector<std::string> messages = keys(sub(d, "methods"));
    // Four reasons to be hidden are covered: "secret" is marked undocumented, "old" obsolete,
    // "codeonly" and "assist" are A_CANT, and the last three are numbered inlets' selectors.
    for (const char* out : {"secret", "old", "codeonly", "assist", "in1", "ft12", "sm3"})
        EXPECT_EQ(std::count(messages.begin(), messages.end(), out), 0) << out << " listed:\n" << page;
    struct Message {
        const char* name;
        const char* arguments;
    };
    // How registered types read on the page: none gives an empty text, A_LONG gives "int", and
    // A_GIMME gives "list".
    for (const Message& m : {Message{"bang", ""}, Message{"int", "int"}, Message{"set", "list"},
                             Message{"pick", "symbol int (optional)"}, Message{"input", "list"}, Message{"in0", ""},
                             Message{"ft2x", ""}}) {
        t_dictionary* e = sub(sub(d, "methods"), m.name);
        ASSERT_NE(e, nullptr) << m.name << "\n" << page;
        EXPECT_EQ(text(e, "arguments"), m.arguments) << m.name;
    }
    // Attributes: the invisible one is left out; label, type, default and settability kept.
    struct Attribute {
        const char* name;
        const char* label;
        const char* type;
        const char* def;
        long set;
    };
    // By itself this would also hold if the page had no attributes section at all; the loop below
    // rules that out by finding size and fixed in it.
    EXPECT_EQ(sub(sub(d, "attributes"), "shown"), nullptr) << page;
    for (const Attribute& a : {Attribute{"size", "Grid Size", "long", "4", 1}, Attribute{"fixed", "", "long", "", 0}}) {
        t_dictionary* e = sub(sub(d, "attributes"), a.name);
        ASSERT_NE(e, nullptr) << a.name << "\n" << page;
        EXPECT_EQ(text(e, "label"), a.label) << a.name;
        EXPECT_EQ(text(e, "type"), a.type) << a.name;
        EXPECT_EQ(text(e, "default"), a.def) << a.name;
        // Starts at a value neither attribute expects, so a missing "set" key fails the comparison
        // instead of passing for 0.
        t_atom_long set = -1;
        dictionary_getlong(e, gensym("set"), &set);
        EXPECT_EQ(set, a.set) << a.name;
    }
    // An attribute's digest is put together from its parts: the label, the type in brackets, then
    // the default.
    EXPECT_EQ(text(sub(sub(d, "attributes"), "size"), "digest"), "Grid Size (long), default 4");
    object_free(d);
}

// Kel's own classes: each page lists the messages a person sends, and neither the numbered
// inlets' selectors nor the messages marked undocumented.
TEST_F(RefPages, AClassPageListsItsRealMessagesAndNoneOfTheHiddenOnes) {
    struct Case {
        const char* cls;
        std::vector<std::string> shown, hidden;
    };
    // The names are samples, not full lists: a page may hold further messages without failing,
    // since the loops below check just the ones given here.
    const Case cases[] = {
        {"accum", {"bang", "int", "float", "set"}, {"in1", "in2", "ft1"}},
        {"if", {"bang", "int", "float", "set", "symbol"}, {"in1", "in9", "ft1", "ft9", "sm1", "sm9"}},
        {"expr", {"bang", "int", "float", "set", "symbol"}, {"in2", "ft3", "sm4"}},
        {"midiformat", {"int", "float", "list"}, {"in1", "in2", "in7"}},
        {"bpatcher", {"replace", "help"}, {"pop"}},
        {"gate", {"bang", "int", "hello"}, {"in1"}},
    };
    for (const Case& k : cases) {
        t_class* c = class_findbyname(gensym("box"), gensym(k.cls));
        ASSERT_NE(c, nullptr) << k.cls;
        std::string page = refpage_text(c, "", "");
        t_dictionary* d = refpage_parse(page.data(), (long)page.size(), "page.kelref.xml");
        ASSERT_NE(d, nullptr) << k.cls;
        std::vector<std::string> messages = keys(sub(d, "methods"));
        // Exactly one is asked for, so a message listed twice fails as well as one left out.
        for (const std::string& m : k.shown)
            EXPECT_EQ(std::count(messages.begin(), messages.end(), m), 1) << k.cls << " lacks " << m << "\n" << page;
        for (const std::string& m : k.hidden)
            EXPECT_EQ(std::count(messages.begin(), messages.end(), m), 0) << k.cls << " lists " << m << "\n" << page;
        object_free(d);
    }
}

// An alias's page shows the ports of the class it names; a class whose box cannot be made
// alone (the object box with no text) shows none rather than a placeholder's.
TEST_F(RefPages, AnAliasPageShowsThePortsOfTheClassItNames) {
    // Gives the digests of a class's inlets or outlets in key order. Two results stand for
    // trouble: "(no class)" when the name is not registered, and "(unknown)" when the page has no
    // such section. An empty list means the section is there but holds no ports.
    auto ports = [](const char* cls, const char* kind) {
        std::vector<std::string> texts;
        t_class* c = class_findbyname(gensym("box"), gensym(cls));
        if (!c) return std::vector<std::string>{"(no class)"};
        std::string page = refpage_text(c, "", "");
        t_dictionary* d = refpage_parse(page.data(), (long)page.size(), "page.kelref.xml");
        t_dictionary* section = sub(d, kind);
        for (const std::string& k : keys(section)) texts.push_back(text(sub(section, k.c_str()), "digest"));
        if (!section) texts.push_back("(unknown)");
        object_free(d);
        return texts;
    };
    struct Case {
        const char *alias, *named;
    };
    for (const Case& k : {Case{"b", "bangbang"}, Case{"i", "int"}, Case{"t", "trigger"}, Case{"r", "receive"}}) {
        for (const char* kind : {"inlets", "outlets"}) {
            std::vector<std::string> named = ports(k.named, kind);
            ASSERT_FALSE(named.empty()) << k.named << " " << kind;
            // Checked before the comparison, because an alias and its class that both lacked the
            // section would give equal lists and prove nothing.
            EXPECT_NE(named.front(), "(unknown)") << k.named << " " << kind;
            EXPECT_EQ(ports(k.alias, kind), named) << k.alias << " " << kind;
        }
    }
    EXPECT_EQ(ports("newobj", "inlets"), std::vector<std::string>{"(unknown)"});
}

// A class whose box is not made without arguments: the page's ports are those of a box made
// with the arguments the table gives, and its description says so; a class whose box still
// cannot be made says its ports are not listed rather than showing none.
TEST_F(RefPages, AClassThatNeedsArgumentsListsThePortsOfABoxMadeWithThem) {
    std::string pages = std::string(KEL_TEST_BINARY_DIR_VALUE) + "/refpages";
    ASSERT_TRUE(std::filesystem::exists(pages + "/print.kelref.xml")) << "build the refpages target";
    // Reads a page from the build's folder. A file that cannot be opened leaves the text empty,
    // which refpage_parse answers with null, so the caller's ASSERT_NE reports the class by name.
    auto page = [&](const std::string& cls) {
        std::ifstream in(pages + "/" + cls + ".kelref.xml", std::ios::binary);
        std::string t((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return refpage_parse(t.data(), (long)t.size(), (cls + ".kelref.xml").c_str());
    };
    struct Case {
        const char* cls;
        const char* arguments;
        size_t inlets, outlets;
        const char* first_inlet;
    };
    // The ports follow from the arguments: "$i1 + $f2" refers to inlets 1 and 2, so the expr page
    // has two inlets. Aliases such as "s" and "v" have pages of their own, expected to match those
    // of "send" and "value".
    const Case cases[] = {
        {"expr", "$i1 + $f2", 2, 1, "Evaluate Expression, int $i1, float $f1, table $s1"},
        {"if", "$i1 > $i2 then $i1 else $i2", 2, 1, "int = $i1, float = $f1"},
        {"send", "name", 1, 0, "Message to Send to receive name"},
        {"s", "name", 1, 0, "Message to Send to receive name"},
        {"value", "name", 1, 1, "int or float Sets Value, bang Causes Output"},
        {"v", "name", 1, 1, "int or float Sets Value, bang Causes Output"},
        {"pvar", "name", 1, 1, "Messages to the Box Named name"},
        {"rigwatch", "sr", 2, 2, "(int) Menu Index Commands"},
    };
    for (const Case& k : cases) {
        t_dictionary* d = page(k.cls);
        ASSERT_NE(d, nullptr) << k.cls;
        EXPECT_EQ(keys(sub(d, "inlets")).size(), k.inlets) << k.cls;
        EXPECT_EQ(keys(sub(d, "outlets")).size(), k.outlets) << k.cls;
        EXPECT_EQ(text(sub(sub(d, "inlets"), "0"), "digest"), k.first_inlet) << k.cls;
        EXPECT_EQ(text(d, "portarguments"), k.arguments) << k.cls;
        // For the first case this looks for: Its ports are those of a box "expr $i1 + $f2".
        std::string said = std::string("Its ports are those of a box \"") + k.cls + " " + k.arguments + "\"";
        EXPECT_NE(text(d, "description").find(said), std::string::npos) << k.cls << ": " << text(d, "description");
        // The note belongs in the description alone; the digest has to stay the short text from
        // the table.
        EXPECT_EQ(text(d, "digest").find("Its ports"), std::string::npos) << k.cls;
        object_free(d);
    }
    // Made without arguments as before: no note.
    t_dictionary* plain = page("print");
    ASSERT_NE(plain, nullptr);
    // With no note to add, the description is the digest unchanged.
    EXPECT_EQ(text(plain, "description"), text(plain, "digest"));
    EXPECT_EQ(text(plain, "portarguments"), "(none)");
    object_free(plain);
    // Still not made: no port lists, and the description says why.
    for (const char* cls : {"inspector", "tourguide"}) {
        t_dictionary* d = page(cls);
        ASSERT_NE(d, nullptr) << cls;
        // Null, not an empty section: a reader can then tell ports that are unknown from a class
        // that has none.
        EXPECT_EQ(sub(d, "inlets"), nullptr) << cls;
        EXPECT_EQ(sub(d, "outlets"), nullptr) << cls;
        EXPECT_NE(text(d, "description_xml").find("Its ports are not listed"), std::string::npos) << cls;
        object_free(d);
    }
}

// The arguments given to a class that makes its box without them change nothing but the
// note; arguments a class refuses leave its ports unknown.
TEST_F(RefPages, ThePageOfAClassMadeWithArgumentsGivenByTheCaller) {
    struct Case {
        const char* cls;
        const char* arguments;
        long inlets;   // -1: not listed
    };
    // Three numbered inputs give expr three inlets, and four arguments give pack four. An empty
    // argument text leaves expr and pvar unmade, and the "if" text has no "then" part, so these
    // three expect no port lists.
    for (const Case& k : {Case{"expr", "$i1 + $i2 + $i3", 3}, Case{"expr", "", -1}, Case{"if", "$i1 > 2", -1},
                          Case{"pvar", "", -1}, Case{"pack", "0 0 0 0", 4}}) {
        t_class* c = class_findbyname(gensym("box"), gensym(k.cls));
        ASSERT_NE(c, nullptr) << k.cls;
        keltest::PostCapture posted;   // the refused boxes' console errors
        std::string t = refpage_text(c, "A digest", "", k.arguments);
        t_dictionary* d = refpage_parse(t.data(), (long)t.size(), "page.kelref.xml");
        ASSERT_NE(d, nullptr) << t;
        if (k.inlets < 0) {
            EXPECT_EQ(sub(d, "inlets"), nullptr) << k.cls << " " << k.arguments;
            // The whole text is compared, which also fixes the join: "A digest" has no full stop
            // of its own, and one is added before the note.
            EXPECT_EQ(text(d, "description"),
                      "A digest. Its ports are not listed: no box of it could be made on its own.");
        } else {
            EXPECT_EQ((long)keys(sub(d, "inlets")).size(), k.inlets) << k.cls << " " << k.arguments;
            EXPECT_EQ(text(d, "portarguments"), k.arguments);
        }
        object_free(d);
    }
}

// A class without a line in the digest table stops the writing with an error naming it,
// before any page is written.
TEST_F(RefPages, AClassWithoutADigestStopsTheWritingWithAnErrorNamingIt) {
    std::string dir = std::string(KEL_TEST_BINARY_DIR_VALUE) + "/tests/refpages-nodigest";
    std::string table = dir + "/digests.txt";
    // Leftovers of an earlier run that stopped halfway would upset the emptiness check at the end.
    // The table lies beside the pages folder, not in it, for the same reason.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/pages");
    // metro has its line and print has none, so the error must name print and must not name metro.
    std::ofstream(table) << "metro\tTicks at intervals\n";
    keltest::PostCapture posted;
    EXPECT_EQ(refpages_writeall((dir + "/pages").c_str(), table.c_str(), nullptr), -1);
    EXPECT_TRUE(posted.contains("refpages: print has no digest in " + table));
    EXPECT_FALSE(posted.contains("refpages: metro has no digest"));
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/pages"));
    std::filesystem::remove_all(dir);
}

TEST_F(RefPages, TextsThatAreNoPageAnswerNothingWithAConsoleError) {
    struct Case {
        const char* text;
    };
    // Three ways to be no page: no text at all, a right root element that is not closed, and
    // well-formed XML with another root.
    for (const Case& k : {Case{""}, Case{"<kelclassref name=\"x\">"}, Case{"<otherroot name=\"x\"/>"}}) {
        // A new capture for each text, so the error posted for one cannot satisfy the check for
        // the next.
        keltest::PostCapture posted;
        EXPECT_EQ(refpage_parse(k.text, (long)std::strlen(k.text), "bad.kelref.xml"), nullptr) << k.text;
        EXPECT_TRUE(posted.contains("bad.kelref.xml is not a reference page")) << k.text;
    }
}

TEST_F(RefPages, TheDigestTableSkipsCommentsAndLinesWithoutADigest) {
    std::string file = std::string(KEL_TEST_BINARY_DIR_VALUE) + "/tests/refdigests-fixture.txt";
    // Two of these lines count. The comment is skipped although it holds a tab, "tab first" has no
    // name before its tab, "lonely" has no tab, and "empty" has nothing after it. The doubled tab
    // after "line" is taken as one separator, so its digest starts at "Ramps".
    std::ofstream(file) << "# comment\tnot a class\nmetro\tTicks at intervals\n\ttab first\nlonely\n"
                           "line\t\tRamps to a value\nempty\t\n";
    EXPECT_EQ(refpage_readdigests(file.c_str()),
              (std::map<std::string, std::string>{{"metro", "Ticks at intervals"}, {"line", "Ramps to a value"}}));
    std::filesystem::remove(file);
}

// The pages the build wrote, on the search path as in Kel: the kernel's lookup answers.
TEST_F(RefPages, TheLookupAnswersForARealClassFromTheShippedPage) {
    std::string pages = std::string(KEL_TEST_BINARY_DIR_VALUE) + "/refpages";
    ASSERT_TRUE(std::filesystem::exists(pages + "/print.kelref.xml")) << "build the refpages target";
    short folder = 0;
    char name[MAX_PATH_CHARS];
    // Splits the full path into a folder number and a bare file name; the number is what
    // path_setdefault needs.
    ASSERT_EQ(path_frompathname((pages + "/print.kelref.xml").c_str(), &folder, name), 0);
    // The default folder is shared by the whole process, so it is remembered here and put back at
    // the end of the test.
    short old_default = path_getdefault();
    path_setdefault(folder, 0);   // the default folder is searched first
    // Not freed here, unlike the dictionaries from refpage_parse: the lookup keeps it and hands
    // out the same pointer again, as the checks below show.
    auto* d = (t_dictionary*)object_refpage_get_class_info_fromclassname_ex(gensym("box"), gensym("print"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(object_classname(d), gensym("dictionary"));
    EXPECT_EQ(text(d, "name"), "print");
    EXPECT_NE(text(d, "digest"), "");
    EXPECT_NE(sub(sub(d, "methods"), "anything"), nullptr);
    EXPECT_EQ(keys(sub(d, "inlets")).size(), 1u);
    // Kept: asked again, the same dictionary; the class form answers it too.
    EXPECT_EQ(object_refpage_get_class_info_fromclassname(gensym("print")), (t_object*)d);
    EXPECT_EQ(object_refpage_get_class_info(class_findbyname(gensym("box"), gensym("print"))), (t_object*)d);
    EXPECT_EQ(object_refpage_get_class_info_fromclassname_ex(gensym("box"), gensym("no_such_class_here")), nullptr);
    path_setdefault(old_default, 0);
}

// Every page the build wrote carries its digest: none is shipped bare.
TEST_F(RefPages, EveryShippedPageHasADigest) {
    std::string pages = std::string(KEL_TEST_BINARY_DIR_VALUE) + "/refpages";
    ASSERT_TRUE(std::filesystem::exists(pages + "/print.kelref.xml")) << "build the refpages target";
    long seen = 0;
    std::string bare;
    for (const auto& e : std::filesystem::directory_iterator(pages)) {
        // extension() gives the last suffix alone, so "print.kelref.xml" counts as ".xml"; other
        // files in the folder are passed over.
        if (e.path().extension() != ".xml") continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        t_dictionary* d = refpage_parse(page.data(), (long)page.size(), e.path().c_str());
        ASSERT_NE(d, nullptr) << e.path();
        std::string digest = text(d, "digest");
        // Catches a digest that is blank as well as one that is missing. The names are gathered,
        // not reported one at a time, so a single run shows all the bare pages.
        if (digest.empty() || digest == "(none)") bare += e.path().filename().string() + " ";
        object_free(d);
        ++seen;
    }
    // Without a lower bound, a folder holding just a few pages would pass the digest check with
    // almost nothing looked at.
    EXPECT_GT(seen, 150);
    EXPECT_EQ(bare, "");
}
