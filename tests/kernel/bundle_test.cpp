/*
 * Drives the bundle loader as a user of the kernel would: the tests create objects by class name,
 * then check the object, the loader's entry count, the name table and the errors posted. The
 * fixture installs a hook that turns a name into a .klo folder path, and puts the earlier hook
 * back after each test. Registered classes and loader entries outlive a single test, so entry
 * counts are compared with a value read beforehand. The name table and reference page tests load
 * no bundle and initialise the object system themselves.
 */
#include <gtest/gtest.h>

#include "patcher/jpatcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_legacy.h"
#include "kernel/kel_loader.h"
#include "tests/support/atom_text.h"
#include "tests/support/post_capture.h"
#include "tests/support/temp_home.h"

namespace {

using keltest::parse_atoms;

// The test bundles sit next to the test program, in bundles/.
std::string bundle_dir() {
    char exe[PATH_MAX] = {0};
    // readlink writes no terminating zero, so the length it returns bounds the string. If it
    // fails, the path is "."; rfind then finds no slash, substr keeps the whole text and the
    // result is "./bundles".
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string p = n > 0 ? std::string(exe, (size_t)n) : std::string(".");
    return p.substr(0, p.rfind('/')) + "/bundles";
}

// Stands in for the search path: "<bundles>/<name>.klo" when it exists.
long test_locate(const char* name, char* out, long size) {
    std::string p = bundle_dir() + "/" + name + ".klo";
    struct stat st;
    // The length must stay strictly below size because the copy includes the terminating zero: a
    // path of 9 characters needs a size of at least 10. A path that doesn't fit is answered like a
    // missing one, with -1 and nothing written.
    if (::stat(p.c_str(), &st) != 0 || (long)p.size() >= size) return -1;
    std::memcpy(out, p.c_str(), p.size() + 1);
    return 0;
}

// Receives what the bundle's object sends.
struct t_sink {
    // Must stay the first member: a t_sink pointer is used as an object pointer, so the header has
    // to be at offset 0.
    t_object ob;
    // Borrowed from the test, which must keep the vector alive for as long as the sink can
    // receive.
    std::vector<t_atom_long>* got;
};
t_class* s_sink_class = nullptr;
void* sink_int(t_sink* x, t_atom_long n) {
    x->got->push_back(n);
    return nullptr;
}
t_sink* make_sink(std::vector<t_atom_long>* got) {
    // The class is made and registered at the first call and kept for the whole process, so later
    // sinks share it.
    if (!s_sink_class) {
        s_sink_class = class_new("bundletest_sink", (method)nullptr, (method)nullptr, (long)sizeof(t_sink),
                                 (method)nullptr, 0);
        class_addmethod(s_sink_class, (method)sink_int, "int", A_LONG, 0);
        class_register(gensym("nobox"), s_sink_class);
    }
    auto* s = static_cast<t_sink*>(object_alloc(s_sink_class));
    s->got = got;
    return s;
}

class Bundle : public ::testing::Test {
protected:
    static void SetUpTestSuite() { obex_init(); }
    // Setting a hook returns the one it replaces. A test may set another hook in its body without
    // restoring it, because TearDown puts back the one saved here.
    void SetUp() override { previous_ = kel_loader_set_locate(test_locate); }
    void TearDown() override { kel_loader_set_locate(previous_); }
    t_loader_locate previous_ = nullptr;
};

TEST_F(Bundle, TypingTheClassNameLoadsTheBundleOnceAndTheObjectWorks) {
    t_symbol* name = gensym("testext");
    // The count of entries + 1 below holds only if this test causes the first load, so a bundle
    // loaded earlier in the process has to stop the test here.
    ASSERT_EQ(class_getifloaded(gensym("box"), name), nullptr) << "another test loaded the bundle first";
    long entries = kel_loader_entrycount();
    keltest::PostCapture cap;

    auto args = parse_atoms("3");
    auto* a = static_cast<t_object*>(newinstance(name, (long)args.size(), args.data()));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(object_newest_get(), a);
    EXPECT_EQ(kel_loader_entrycount(), entries + 1);
    EXPECT_EQ(classname_isexternal(name), 1);
    EXPECT_EQ(classname_isexternal(gensym("through")), 0);   // built in
    EXPECT_NE(class_getifloaded(gensym("box"), name), nullptr);
    char file[NAMETAB_TEXT_MAX];
    nametab_filename(file, name);
    EXPECT_STREQ(file, "testext");

    // A second object, by every creation route, loads nothing more.
    auto args2 = parse_atoms("2 @factor 7");
    auto* b = static_cast<t_object*>(object_new_typed(gensym("box"), name, (long)args2.size(), args2.data()));
    ASSERT_NE(b, nullptr);
    // Loading a bundle that is already in counts as success, and the entry count stays where the
    // first object left it.
    EXPECT_EQ(external_load("testext", 0, name), 0);
    EXPECT_EQ(kel_loader_entrycount(), entries + 1);

    // Both start at values the checks below reject, so a method that writes nothing can't pass.
    long seen = 0, context = -1;
    // The bundle's object answers through the pointers it is given; the unused places of the eight
    // arguments are filled with nulls.
    object_method_imp(a, gensym("entryinfo"), &seen, &context, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(context, EVENTCONTEXT_CLASSLOAD);
    EXPECT_EQ(eventcontext_get(), nullptr) << "the loading context was left open";
    t_symbol* position = nullptr;
    t_symbol* freesym = nullptr;
    t_common_symbols_table* table = nullptr;
    object_method_imp(a, gensym("glueinfo"), &position, &freesym, &table, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(position, gensym("position"));
    EXPECT_EQ(freesym, gensym("free"));
    EXPECT_EQ(table, common_symbols_gettable());

    std::vector<t_atom_long> got;
    t_sink* sink = make_sink(&got);
    // Both objects feed the same sink, so the vector also records the order of sending.
    ASSERT_EQ(outlet_add(outlet_nth(a, 0), sink), 0);
    ASSERT_EQ(outlet_add(outlet_nth(b, 0), sink), 0);
    t_atom five;
    atom_setlong(&five, 5);
    typedmess(a, gensym("int"), 1, &five);
    typedmess(b, gensym("int"), 1, &five);
    // The first object was typed with 3 and gives 5 * 3 = 15. The second was typed with 2, but
    // @factor 7 overrides it and gives 5 * 7 = 35.
    EXPECT_EQ(got, (std::vector<t_atom_long>{15, 35}));
    EXPECT_EQ(object_attr_getlong(b, gensym("factor")), 7);
    EXPECT_TRUE(cap.texts(POST_KIND_ERROR).empty());

    // The senders are freed before the sink, so no outlet is left pointing at a freed object.
    object_free(a);
    object_free(b);
    object_free(sink);
}

TEST_F(Bundle, EveryBrokenBundleGivesOneErrorAndNoObject) {
    struct Case {
        const char* name;
        const char* says;   // part of the one error line
    } cases[] = {
        {"testext_noso", "no shared object"},
        {"testext_noentry", "no entry ext_main"},
        {"testext_notso", "can't load bundle"},
        {"testext_abi", "ABI version 999"},
    };
    for (const Case& c : cases) {
        // The second attempt shows that a failed load isn't remembered: it must post the same
        // single error again, not stay silent or find a half-made class.
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(std::string(c.name) + " attempt " + std::to_string(attempt));
            keltest::PostCapture cap;
            long entries = kel_loader_entrycount();
            EXPECT_EQ(newinstance(gensym(c.name), 0, nullptr), nullptr);
            auto errors = cap.texts(POST_KIND_ERROR);
            // This has to be an ASSERT, since the lines below read errors[0].
            ASSERT_EQ(errors.size(), 1u);
            // rfind with position 0 can match only at the start, so this tests that the line
            // begins with the bundle's name.
            EXPECT_EQ(errors[0].rfind(std::string(c.name) + ": ", 0), 0u) << errors[0];
            EXPECT_NE(errors[0].find(c.says), std::string::npos) << errors[0];
            EXPECT_EQ(kel_loader_entrycount(), entries);
            EXPECT_EQ(classname_isexternal(gensym(c.name)), 0);
            EXPECT_EQ(class_getifloaded(gensym("box"), gensym(c.name)), nullptr);
        }
    }
}

// Bundles with a broken information dictionary, made in a folder of their own.
std::string g_scratch;
// The hook takes no context argument, so the folder reaches it through g_scratch, which must be
// set before the first load.
long scratch_locate(const char* name, char* out, long size) {
    std::string p = g_scratch + "/" + name + ".klo";
    struct stat st;
    if (::stat(p.c_str(), &st) != 0 || (long)p.size() >= size) return -1;
    std::memcpy(out, p.c_str(), p.size() + 1);
    return 0;
}

TEST_F(Bundle, ABrokenInformationDictionaryGivesOneError) {
    // mkdtemp replaces the X's in place, so this must be a writable array; afterwards it holds the
    // real folder name.
    char tmpl[] = "/tmp/kel-bundles-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    g_scratch = tmpl;
    // A failed ASSERT returns before the removal at the end of the test, so the folder is also
    // registered here.
    keltest::remove_at_exit(g_scratch);
    // The version has to be a number at the top level of the dictionary. A nested one and the
    // string "1" both count as not given, while 1e300 and 1.5 are found and then refused as
    // versions.
    struct Case {
        const char* name;
        const char* info;   // null: no Info.json at all
        const char* says;
    } cases[] = {
        {"noinfo", nullptr, "no readable Info.json"},
        {"notjson", "this is not json", "not a JSON dictionary"},
        {"array", "[1, 2]", "not a JSON dictionary"},
        {"noabi", "{\"CFBundleName\" : \"noabi\", \"nested\" : {\"KelABIVersion\" : 1}}", "gives no KelABIVersion"},
        {"hugeabi", "{\"KelABIVersion\" : 1e300}", "ABI version"},
        {"fractionabi", "{\"KelABIVersion\" : 1.5}", "ABI version"},
        {"textabi", "{\"KelABIVersion\" : \"1\"}", "gives no KelABIVersion"},
    };
    kel_loader_set_locate(scratch_locate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = g_scratch + "/" + c.name + ".klo";
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        if (c.info) {
            FILE* f = std::fopen((dir + "/Info.json").c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(c.info, f);
            // Closing flushes the text to disk; the loader must not read the file before that.
            std::fclose(f);
        }
        keltest::PostCapture cap;
        EXPECT_EQ(newinstance(gensym(c.name), 0, nullptr), nullptr);
        auto errors = cap.texts(POST_KIND_ERROR);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.says), std::string::npos) << errors[0];
        // rmdir removes only an empty folder, so the file goes first. In the case without an
        // Info.json this call fails harmlessly.
        std::remove((dir + "/Info.json").c_str());
        ::rmdir(dir.c_str());
    }
    ::rmdir(tmpl);
}

TEST_F(Bundle, MissingAndUnsafeNamesLoadNothing) {
    const char* names[] = {"no_such_bundle_anywhere", "../testext", "bundles/testext", "..", ""};
    for (const char* n : names) {
        SCOPED_TRACE(n);
        keltest::PostCapture cap;
        long entries = kel_loader_entrycount();
        // Path-like names must end just as an unknown name does, by creation and by direct loading
        // alike: no object, a nonzero result and no new entry.
        EXPECT_EQ(object_new_typed(gensym("box"), gensym(n), 0, nullptr), nullptr);
        EXPECT_NE(kel_loader_loadclass(gensym("box"), gensym(n)), 0);
        EXPECT_EQ(kel_loader_entrycount(), entries);
        // Typing an unknown name is the box's error to report, not the loader's.
        EXPECT_TRUE(cap.texts(POST_KIND_ERROR).empty());
    }
    keltest::PostCapture cap;
    // Unlike the two calls in the loop, external_load reports a missing bundle itself, with
    // exactly one error.
    EXPECT_NE(external_load("no_such_bundle_anywhere", 0, nullptr), 0);
    EXPECT_EQ(cap.texts(POST_KIND_ERROR), (std::vector<std::string>{"no_such_bundle_anywhere: no bundle of that name"}));
}

TEST_F(Bundle, WithoutASearchHookTheFoldersListIsSearched) {
    kel_loader_set_locate(nullptr);
    kel_loader_clearfolders();
    // With no hook and an empty folder list nothing can be found. This runs before the capture
    // starts, so the count below covers the second attempt alone.
    EXPECT_NE(kel_loader_loadclass(gensym("box"), gensym("testext_noso")), 0);
    kel_loader_addfolder(bundle_dir().c_str());
    keltest::PostCapture cap;
    // A broken bundle serves as the probe: a missing bundle posts nothing here, while one that is
    // found but lacks its shared object posts one error. That error proves the folder was
    // searched, though nothing gets loaded.
    EXPECT_NE(kel_loader_loadclass(gensym("box"), gensym("testext_noso")), 0);
    EXPECT_EQ(cap.texts(POST_KIND_ERROR).size(), 1u) << "the folder was not searched";
    // TearDown restores the hook but not the folder list, so the list is emptied here.
    kel_loader_clearfolders();
}

TEST(NameTable, ClassesFilesAndHelpNames) {
    obex_init();
    nametab_add(gensym("nt_plus"), gensym("nt_ops"), gensym("nt_arith"), nullptr);
    nametab_add(gensym("nt_minus"), gensym("nt_ops"), gensym(""), nullptr);
    nametab_add(gensym("nt_minus"), gensym("nt_ops"), nullptr, nullptr);   // entered once
    nametab_add(gensym("nt_other"), gensym("nt_file"), nullptr, nullptr);

    char out[NAMETAB_TEXT_MAX];
    struct Help {
        const char* name;
        long known;
        const char* help;
        const char* file;
    } helps[] = {
        {"nt_plus", 1, "nt_arith", "nt_ops"},
        {"nt_minus", 1, "nt_ops", "nt_ops"},   // no help name: the file's
        {"nt_unknown", 0, "", ""},
    };
    for (const Help& h : helps) {
        SCOPED_TRACE(h.name);
        // Dirtying the buffer keeps text left from the previous name from passing as this one's
        // result.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(nametab_helpname(out, gensym(h.name), 0), h.known);
        EXPECT_STREQ(out, h.help);
        nametab_filename(out, gensym(h.name));
        EXPECT_STREQ(out, h.file);
    }

    t_symbol* cls = nullptr;
    // Two classes come from nt_ops; the one entered first is the answer.
    EXPECT_EQ(nametab_objectname(gensym("nt_ops"), &cls), 1);
    EXPECT_EQ(cls, gensym("nt_plus"));
    // An unknown file returns 0 but still fills cls, with the file name stripped of its .klo
    // ending.
    EXPECT_EQ(nametab_objectname(gensym("nt_absent.klo"), &cls), 0);
    EXPECT_EQ(cls, gensym("nt_absent"));
    // The count is one more than the classes entered: nt_plus and nt_minus give 3, and an unknown
    // file gives 1. Had the repeated nt_minus been entered twice, this would be 4.
    EXPECT_EQ(nametab_objectcount(gensym("nt_ops")), 3);
    EXPECT_EQ(nametab_objectcount(gensym("nt_absent")), 1);

    struct Match {
        const char* text;
        // Nonzero matches only at the start of a name; 0 matches anywhere, which is how "nus"
        // finds nt_minus.
        long prefix;
        // Expected in alphabetical order, not in the order of entry, which was nt_plus, nt_minus,
        // nt_other.
        std::vector<std::string> names;
    } matches[] = {
        {"nt_", 1, {"nt_minus", "nt_other", "nt_plus"}},
        {"nus", 0, {"nt_minus"}},
        {"nus", 1, {}},
        {"n", 1, {}},   // under two characters
    };
    for (const Match& m : matches) {
        SCOPED_TRACE(m.text);
        long n = -1;
        t_symbol** found = nullptr;
        nametab_getmatches(m.text, &n, &found, m.prefix);
        std::vector<std::string> got;
        for (long i = 0; i < n; ++i) got.push_back(found[i]->s_name);
        // Other tests' entries (loaded bundles) may match too; keep ours.
        std::vector<std::string> ours;
        for (auto& g : got)
            if (g.rfind("nt_", 0) == 0) ours.push_back(g);
        EXPECT_EQ(ours, m.names);
        // The caller owns the returned array, but not the symbols it points to.
        sysmem_freeptr(found);
    }
}

struct t_paged {
    t_object ob;
};
void* paged_refpagename(t_paged* x, char* out) {
    std::strcpy(out, "paged-ref");
    return nullptr;
}

TEST(RefPage, TheClassNamesItsPageOrNothingChanges) {
    obex_init();
    t_class* with = class_new("refpagetest_with", (method)nullptr, (method)nullptr, (long)sizeof(t_paged), (method)nullptr, 0);
    class_addmethod(with, (method)paged_refpagename, "refpagename", A_CANT, 0);
    class_register(gensym("nobox"), with);
    t_class* without = class_new("refpagetest_without", (method)nullptr, (method)nullptr, (long)sizeof(t_paged),
                                 (method)nullptr, 0);
    class_register(gensym("nobox"), without);
    auto* a = static_cast<t_object*>(object_alloc(with));
    auto* b = static_cast<t_object*>(object_alloc(without));
    char buf[512];
    // The old text is longer than the answer so that a missing terminating zero would show, as
    // "paged-refthat is longer".
    std::strcpy(buf, "old text that is longer");
    object_getrefpagefilename_ext(a, gensym("box"), buf);
    EXPECT_STREQ(buf, "paged-ref");
    // A class without a refpagename method must leave the caller's buffer untouched.
    std::strcpy(buf, "kept");
    object_getrefpagefilename_ext(b, gensym("box"), buf);
    EXPECT_STREQ(buf, "kept");
    // Naming a page gives a class no page information, so both look-ups answer null. This one also
    // asks in "box" for a class registered in "nobox".
    EXPECT_EQ(object_refpage_get_class_info_fromclassname_ex(gensym("box"), gensym("refpagetest_with")), nullptr);
    EXPECT_EQ(object_refpage_get_class_info(with), nullptr);
    object_free(a);
    object_free(b);
}

// A bundle calling one function of each family of the API loads and each call does its work.
TEST_F(Bundle, ABundleCallingEachFamilyOfTheApiLoadsAndWorks) {
    jpatcher_api_init();   // the patcher layer, for the patcher loaded from text
    keltest::PostCapture cap;
    auto* x = static_cast<t_object*>(newinstance(gensym("apifamilies"), 0, nullptr));
    // The lambda runs only when the assertion fails; it adds every captured post, so the loader's
    // reason appears in the test output.
    ASSERT_NE(x, nullptr) << [&] {
        std::string all;
        for (auto& t : cap.texts()) all += t + "\n";
        return all;
    }();
    char out[2048] = "";
    // Message arguments travel as pointers, so the buffer size is widened to pointer width and
    // cast.
    object_method(x, gensym("families"), out, reinterpret_cast<void*>(intptr_t(sizeof out)));
    EXPECT_EQ(std::string(out), "memory: bytes abc 0\n"
                                "atoms: 1 2 0 0\n"
                                "typed: 42 0\n"
                                "filter: 100\n"
                                "subclass: inherits\n"
                                "command: 1 42 1\n"
                                "containers: 4123 9\n"
                                "globalsymbol: bound\n"
                                "yaml: 0 3 refused\n"
                                "patcher: fromext\n");
    object_free(x);
}

} // namespace
