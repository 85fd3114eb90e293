// What an object box offers while a name is typed: the object name table's matches and
// the typing history for box classes, a domain's own classes in a domain patcher, the
// caret's place and the chosen name put in, and argument and attribute records from an
// injected reference dictionary.
#include "patcher_env.h"

#include "data/hashtab.h"
#include "kernel/kel_loader.h"
#include "patcher/kel_userhistory.h"

#include <cstring>
#include <string>
#include <vector>

using namespace kptest;

namespace {

// The answer to one query, with the two lists running in parallel: kinds[i] belongs to names[i].
// The strings are copies, but the history table is passed on as received; whoever asked frees it,
// and it is null where the history was not consulted.
struct Completion {
    std::vector<std::string> names, kinds;
    t_hashtab* history = nullptr;
};

// Sends the query to the box and gathers its five results. The count and arrays are preset to 0
// and null, so an answer that leaves them untouched reads as no matches.
Completion query(t_jbox* b, const char* text, long mode) {
    Completion c;
    long n = 0;
    t_symbol** names = nullptr;
    t_symbol** kinds = nullptr;
    object_method(b, gensym("autocompletion_query"), (void*)text, (void*)mode, &n, &names, &kinds, &c.history);
    for (long i = 0; i < n; i++) {
        c.names.push_back(names[i]->s_name);
        c.kinds.push_back(kinds[i]->s_name);
    }
    // The arrays are the caller's to free, the symbols in them are not: those are shared through
    // the symbol table.
    if (names) sysmem_freeptr(names);
    if (kinds) sysmem_freeptr(kinds);
    return c;
}

t_jbox* one_box(t_jpatcher* p) { return jpatcher_get_firstobject(p); }

// Reference information with its gaps on purpose. "scale" has no full name or digest, "label" is a
// bare number where a dictionary is expected, and "fixed" is marked as not settable. Of three
// arguments all three are reported, of three attributes only two.
const char* kInfo =
    "{\"digest\":\"Adds numbers\",\"description\":\"Adds its inlets.\",\"description_xml\":\"<p>Adds</p>\","
    "\"objargs\":{\"addend\":{\"fullname\":\"Addend\",\"type\":\"number\",\"digest\":\"What is added\",\"optional\":1},"
    "\"scale\":{\"type\":\"float\",\"optional\":0},\"label\":0},"
    "\"attributes\":{\"mode\":{\"type\":\"symbol\",\"digest\":\"How\",\"size\":1},\"fixed\":{\"type\":\"long\",\"set\":0},"
    "\"range\":{\"type\":\"float\",\"size\":2}}}";

// Parsed once and then kept for the whole run, since the hook lends it out again and again.
t_dictionary* s_info = nullptr;
// Knows one class and answers null for the rest, whatever the namespace. That also gives the
// kptest_add of a domain this digest.
t_object* info_for(t_symbol*, t_symbol* cls) { return cls == gensym("kptest_add") ? (t_object*)s_info : nullptr; }

class ObjectBoxCompletion : public ::testing::Test {
protected:
    void SetUp() override {
        init();
        if (!s_info) s_info = dictionary_fromjson(kInfo);
        jnewobj_setclassinfohook(info_for);
    }
    // The hook is global, so it is taken out again or later tests would get this information for
    // kptest_add.
    void TearDown() override { jnewobj_setclassinfohook(nullptr); }
};

} // namespace

TEST_F(ObjectBoxCompletion, BoxClassesOfferTheNameTableAndTheHistory) {
    // Two names begin with the text searched for and the third only contains it, which is what
    // tells mode 0 from mode 1. The entries are not removed, hence names that other tests are
    // unlikely to use.
    for (const char* name : {"kptest_prefix", "kptest_print", "zz_kptest_pr_inside"})
        nametab_add(gensym(name), gensym(name), gensym(name), gensym(""));
    // Only the first of these two matches "kptest_pr"; the second must stay out of the history's
    // answer. Neither is in the name table, so neither may appear among the names.
    userhistory_add(gensym("newobj"), gensym("kptest_prior"), gensym("object"), gensym(""));
    userhistory_add(gensym("newobj"), gensym("kptest_other"), gensym("object"), gensym(""));
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add 1\","
                                "\"id\":\"obj-1\",\"patching_rect\":[10,10,60,22]}}],\"lines\":[]}}",
                                "completion");
    ASSERT_NE(p, nullptr);
    // Mode 0: names beginning with the text, in the table's order; the history's matches beside.
    Completion c = query(one_box(p), "kptest_pr", 0);
    std::vector<std::string> want{"kptest_prefix", "kptest_print"};
    EXPECT_EQ(c.names, want);
    EXPECT_EQ(c.kinds, (std::vector<std::string>{"object", "object"}));
    ASSERT_NE(c.history, nullptr);
    t_atom_long when = 0;
    EXPECT_EQ(hashtab_lookuplong(c.history, gensym("kptest_prior"), &when), KEL_ERR_NONE);
    EXPECT_GT(when, 0);
    // Only the returned code counts here; the variable is reused and its content not looked at.
    EXPECT_NE(hashtab_lookuplong(c.history, gensym("kptest_other"), &when), KEL_ERR_NONE);
    object_free((t_object*)c.history);
    // Mode 1: the table's names that contain it anywhere.
    c = query(one_box(p), "kptest_pr", 1);
    EXPECT_EQ(c.names, (std::vector<std::string>{"kptest_prefix", "kptest_print", "zz_kptest_pr_inside"}));
    if (c.history) object_free((t_object*)c.history);
    // One character: the table answers nothing; modes 2 and 3 add no table names.
    c = query(one_box(p), "z", 1);
    EXPECT_TRUE(c.names.empty());
    if (c.history) object_free((t_object*)c.history);
    c = query(one_box(p), "kptest_pr", 2);
    EXPECT_TRUE(c.names.empty());
    if (c.history) object_free((t_object*)c.history);
    object_free(p);
}

TEST_F(ObjectBoxCompletion, DomainPatchersOfferTheirOwnClasses) {
    t_symbol* ns = gensym("kptest_compspace");
    // The namespace is set up before classes are registered in it and before a patcher names it.
    patcherdomain_namespace_init(ns, nullptr);
    for (const char* name : {"kptest_add", "kptest_adsr", "kptest_madd"}) {
        // The classes have no function to make an object; completion needs only their names.
        t_class* c = class_new(name, nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_register(ns, c);
    }
    Capture quiet;   // the box's own class of the domain cannot be made; its box stays
    t_jpatcher* p = load_string("{\"patcher\":{\"classnamespace\":\"kptest_compspace\",\"boxes\":[{\"box\":{\"kelclass\":"
                                "\"newobj\",\"text\":\"kptest_add\",\"id\":\"obj-1\",\"patching_rect\":[10,10,60,22]}}],"
                                "\"lines\":[]}}",
                                "domain completion");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(one_box(p), nullptr);
    EXPECT_EQ(jnewobj_classnamespace(one_box(p)), ns);
    struct Case {
        const char* text;
        long mode;
        std::vector<std::string> want;
    };
    // "kptest_ad" begins two of the three names, and "add" lies inside two of them but not in
    // kptest_adsr. "Adds" is in no name; mode 2 finds it in the digest "Adds numbers" that the
    // hook supplies for kptest_add. The comparison is by order as well as content.
    const Case cases[] = {
        {"kptest_ad", 0, {"kptest_add", "kptest_adsr"}},
        {"add", 1, {"kptest_add", "kptest_madd"}},
        {"a", 1, {}},                      // too short for the inside matches
        {"Adds", 2, {"kptest_add"}},       // only its digest holds the text
        {"Adds", 0, {}},
        {"kptest_ad", 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " mode " + std::to_string(c.mode));
        Completion got = query(one_box(p), c.text, c.mode);
        EXPECT_EQ(got.names, c.want);
        EXPECT_EQ(got.history, nullptr);   // the history is not asked
    }
    object_free(p);
}

TEST_F(ObjectBoxCompletion, RegisteredBoxClassesStandInForTheFileDatabase) {
    // The classes go into the namespace "box", and only kptest_regone is also added to the name
    // table below. So a name can come from both sources, from the classes alone, or match only
    // inside.
    for (const char* name : {"kptest_regone", "kptest_regtwo", "zz_kptest_reginside"}) {
        t_class* c = class_new(name, nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_register(gensym("box"), c);
    }
    nametab_add(gensym("kptest_regone"), gensym("kptest_regone"), gensym(""), gensym(""));
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add 1\","
                                "\"id\":\"obj-1\",\"patching_rect\":[10,10,60,22]}}],\"lines\":[]}}",
                                "registered completion");
    ASSERT_NE(p, nullptr);
    struct Case {
        const char* text;
        long mode;
        std::vector<std::string> want;
    };
    // In mode 0 the table gives kptest_regone and the classes add kptest_regtwo. In mode 1
    // kptest_regtwo is missing: it is not in the table, and the classes add only names that hold
    // the text further in, not those that begin with it.
    const Case cases[] = {
        {"kptest_reg", 0, {"kptest_regone", "kptest_regtwo"}},   // a name the table also has comes once
        {"kptest_reg", 1, {"kptest_regone", "zz_kptest_reginside"}},   // the table's, then the classes' inside matches
        {"kptest_reg", 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " mode " + std::to_string(c.mode));
        Completion got = query(one_box(p), c.text, c.mode);
        EXPECT_EQ(got.names, c.want);
        // Freed in each round, as every query may bring a new table.
        if (got.history) object_free((t_object*)got.history);
    }
    object_free(p);
}

TEST_F(ObjectBoxCompletion, CaretPlaceAndReplacingTheName) {
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add 1\","
                                "\"id\":\"obj-1\",\"patching_rect\":[10,10,60,22]}}],\"lines\":[]}}",
                                "caret");
    t_jbox* b = one_box(p);
    struct Tok {
        const char* text;
        long caret;
        long want;
    };
    // The answer is 0 for the name, 1 for an argument and 2 for an attribute. In "metro 100
    // @active 1" the @ is at 10, so a caret at 12 is in the attribute. A caret at 5 in "metro 100"
    // is just behind the name and still belongs to it, and one at 9, beyond the end of "metro", is
    // taken as the name too. Leading blanks do not count as a word.
    for (const Tok& t : {Tok{"  metro 100", 4, 0}, Tok{"metro 100", 7, 1}, Tok{"metro 100 @active 1", 12, 2},
                         Tok{"metro", 9, 0}, Tok{"metro 100", 5, 0}}) {
        long start = -1;
        EXPECT_EQ((long)(intptr_t)object_method(b, gensym("tokenmode"), (void*)t.text, (void*)t.caret, &start), t.want)
            << t.text << " at " << t.caret;
    }
    struct Rep {
        const char* text;
        const char* want;
    };
    // Only the first word is exchanged: what follows it is kept, leading blanks are dropped, and
    // an empty text becomes the name alone.
    for (const Rep& r : {Rep{"met 100 200", "metro 100 200"}, Rep{"  me", "metro"}, Rep{"", "metro"}}) {
        char* out = nullptr;
        long c1 = 0, c2 = 0;
        long len = (long)(intptr_t)object_method(b, gensym("replacenametext"), gensym("metro"), (void*)r.text, &out, &c1, &c2);
        ASSERT_NE(out, nullptr);
        EXPECT_STREQ(out, r.want);
        // The answer is the end of the name, not the length of the text: 5 also for "metro 100
        // 200", which has 13 characters. Both caret values are equal, so nothing is selected and
        // typing goes on right behind the name.
        EXPECT_EQ(len, 5);
        EXPECT_EQ(c1, 5);
        EXPECT_EQ(c2, 5);
        sysmem_freeptr(out);
    }
    object_free(p);
}

TEST_F(ObjectBoxCompletion, ArgumentAndAttributeRecordsFromReferenceInformation) {
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add 1\","
                                "\"id\":\"obj-1\",\"patching_rect\":[10,10,60,22]}}],\"lines\":[]}}",
                                "info");
    t_jbox* b = one_box(p);
    long n = -1;
    t_jnewobj_arginfo* args = nullptr;
    // The number of records comes back twice, as the answer and through n, and the two have to
    // agree.
    EXPECT_EQ((long)(intptr_t)object_method(b, gensym("getargumentinfo"), gensym("kptest_add"), &n, &args), 3);
    ASSERT_EQ(n, 3);
    ASSERT_NE(args, nullptr);
    EXPECT_EQ(args[0].name, gensym("addend"));
    EXPECT_STREQ(args[0].fullname, "Addend");
    EXPECT_STREQ(args[0].type, "number");
    EXPECT_EQ(args[0].optional, 1);
    EXPECT_EQ(args[1].name, gensym("scale"));
    EXPECT_EQ(args[1].optional, 0);
    EXPECT_EQ(args[2].name, gensym("label"));   // no dictionary: optional
    EXPECT_EQ(args[2].optional, 1);
    // The records are one block that the caller frees; the strings they point to are not freed
    // with it.
    sysmem_freeptr(args);
    // A class without reference information has none; the system's own classes have none.
    EXPECT_EQ((long)(intptr_t)object_method(b, gensym("getargumentinfo"), gensym("kptest_sink"), &n, &args), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(args, nullptr);
    t_jnewobj_attrinfo* attrs = nullptr;
    EXPECT_EQ((long)(intptr_t)object_method(b, gensym("getattributeinfo"), gensym("kptest_add"), &n, &attrs), 2);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(attrs[0].name, gensym("mode"));   // "fixed" cannot be set: left out
    EXPECT_EQ(attrs[1].name, gensym("range"));
    EXPECT_EQ(attrs[1].size, 2);
    EXPECT_EQ(attrs[1].reserved, 0);
    sysmem_freeptr(attrs);
    const char* desc = nullptr;
    // Both a plain and an XML description exist for this class, and the XML one is given.
    object_method(b, gensym("getdescription"), gensym("kptest_add"), &desc);
    EXPECT_STREQ(desc, "<p>Adds</p>");
    const char* digest = nullptr;
    void* icon = (void*)1;
    // The place for the name text may be null when only the digest is wanted.
    object_method(b, gensym("getnametextandicon"), gensym("kptest_add"), nullptr, &digest, &icon);
    EXPECT_STREQ(digest, "Adds numbers");
    object_free(p);
}
