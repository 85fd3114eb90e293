// More of dictionaries: defaults, paths of keys, message buffers, the atom and string
// forms, passage through outlets, validation, prototypes and attribute checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/dictionary.h"
#include "data/kel_data_hooks.h"
#include "kernel/kel.h"
#include "tests/support/atom_text.h"
#include "tests/support/post_capture.h"

using keltest::parse_atoms;
using keltest::show_atoms;

namespace {

// obex_init runs once, before the first test, since the tests create dictionaries and classes
// straight away.
struct DictionaryExtras : ::testing::Test {
    static void SetUpTestSuite() { obex_init(); }
};

// The 0 selects the atom form, "key: values"; a 1 in the same place reads JSON. The parser's
// message is printed only if the call fails. The caller frees the dictionary.
t_dictionary* from_text(const char* text) {
    t_dictionary* d = nullptr;
    char err[256];
    EXPECT_EQ(dictobj_dictionaryfromstring(&d, text, 0, err), KEL_ERR_NONE) << err;
    return d;
}

TEST_F(DictionaryExtras, DefaultsStandInForMissingEntries) {
    t_dictionary* d = from_text("n: 5 word: hello list: 1 2 3");
    t_atom def, got;
    // -1 appears nowhere in the source text, so reading it back proves that the default was used.
    atom_setlong(&def, -1);
    EXPECT_EQ(dictionary_getdefatom(d, gensym("n"), &got, &def), KEL_ERR_NONE);
    EXPECT_EQ(atom_getlong(&got), 5);
    dictionary_getdefatom(d, gensym("missing"), &got, &def);
    EXPECT_EQ(atom_getlong(&got), -1);
    long ac = 0;
    t_atom* av = nullptr;
    dictionary_getdefatoms(d, gensym("list"), &ac, &av, &def);
    EXPECT_EQ(show_atoms(ac, av), "1 2 3");
    dictionary_getdefatoms(d, gensym("missing"), &ac, &av, &def);
    EXPECT_EQ(show_atoms(ac, av), "-1");
    // The copying variant hands over memory that the caller frees, while the arrays from
    // dictionary_getdefatoms above are not freed. The pointer is cleared so that nothing from the
    // earlier call is passed in.
    ac = 0;
    av = nullptr;
    dictionary_copydefatoms(d, gensym("missing"), &ac, &av, &def);
    EXPECT_EQ(show_atoms(ac, av), "-1");
    sysmem_freeptr(av);
    const char* s = nullptr;
    dictionary_getdefstring(d, gensym("word"), &s, "dflt");
    EXPECT_STREQ(s, "hello");
    dictionary_getdefstring(d, gensym("missing"), &s, "dflt");
    EXPECT_STREQ(s, "dflt");
    object_free(d);
}

TEST_F(DictionaryExtras, APathOfKeysReachesNestedValues) {
    t_dictionary* d = from_text("a: { b: { c: 7 } list: 10 20 { inner: x } } top: 1");
    struct Case {
        const char* path;
        const char* want;   // atoms, or the error
    };
    // Items count from zero: in 10 20 { inner: x }, item 1 is 20 and item 2 is a dictionary that
    // the path can go on into. Item 0 is a number, so a further key fails. A path that ends on a
    // dictionary gives one object atom, and two separators in a row enclose an empty key.
    const Case cases[] = {
        {"top", "1"},
        {"a::b::c", "7"},
        {"a::list::1", "20"},
        {"a::list::2::inner", "x"},
        {"a::b", "obj"},
        {"a::nope", "error: no key nope"},
        {"a::list::9", "error: no item 9"},
        {"a::list::0::more", "error: item 0 holds no more"},
        {"a::::c", "error: an empty key in the path"},
    };
    for (const Case& c : cases) {
        long ac = 0;
        t_atom* av = nullptr;
        char error[256];
        // On failure the reason is written to error, so each row compares either the atoms or that
        // message.
        t_kel_err err = dictionary_get_ex(d, gensym(c.path), &ac, &av, error);
        std::string got = err ? std::string("error: ") + error : show_atoms(ac, av);
        EXPECT_EQ(got, c.want) << c.path;
        sysmem_freeptr(av);
    }
    object_free(d);
}

TEST_F(DictionaryExtras, TheAtomFormGoesBothWays) {
    auto atoms = parse_atoms("name: ada sizes: 1 2.5 3 sub: { deep: yes } empty:");
    t_dictionary* d = nullptr;
    ASSERT_EQ(dictobj_dictionaryfromatoms(&d, (long)atoms.size(), atoms.data()), KEL_ERR_NONE);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(dictobj_dictionarytoatoms(d, &ac, &av), KEL_ERR_NONE);
    // A key without values survives the round trip, as does the nested dictionary in braces. The f
    // after 2.5 is how the test helper marks a float.
    EXPECT_EQ(show_atoms(ac, av), "name: ada sizes: 1 2.5f 3 sub: { deep: yes } empty:");
    sysmem_freeptr(av);
    object_free(d);
    // The other key spelling.
    auto spaced = parse_atoms("a : 1 b : two");
    ASSERT_EQ(dictobj_dictionaryfromatoms(&d, (long)spaced.size(), spaced.data()), KEL_ERR_NONE);
    t_atom_long a = 0;
    dictionary_getlong(d, gensym("a"), &a);
    EXPECT_EQ(a, 1);
    object_free(d);
    // The capture has to exist before the failing call, as the message it looks for is posted
    // during that call.
    keltest::PostCapture posted;
    auto bad = parse_atoms("novalue 1 2");
    EXPECT_NE(dictobj_dictionaryfromatoms(&d, (long)bad.size(), bad.data()), KEL_ERR_NONE);
    // d still held the address of the dictionary freed above, so null shows that the failed call
    // resets its output.
    EXPECT_EQ(d, nullptr);
    EXPECT_TRUE(posted.contains("dictionary: a key was expected at \"novalue\""));
    // The brace is not closed before the atoms run out, which is an error and not an implied end.
    auto open = parse_atoms("a: { b: 1");
    EXPECT_NE(dictobj_dictionaryfromatoms(&d, (long)open.size(), open.data()), KEL_ERR_NONE);
}

TEST_F(DictionaryExtras, StringsAsJsonOrAtoms) {
    t_dictionary* d = nullptr;
    char err[256];
    ASSERT_EQ(dictobj_dictionaryfromstring(&d, "{\"a\": [1, 2], \"b\": \"t\"}", 1, err), KEL_ERR_NONE);
    long ac = 0;
    t_atom* av = nullptr;
    dictionary_getatoms(d, gensym("a"), &ac, &av);
    EXPECT_EQ(show_atoms(ac, av), "1 2");
    object_free(d);
    // This is valid JSON, but only an object can become a dictionary. The message carries the
    // position as well as the reason.
    EXPECT_NE(dictobj_dictionaryfromstring(&d, "[1, 2]", 1, err), KEL_ERR_NONE);
    EXPECT_STREQ(err, "line 1, column 1: top level is not an object");
    EXPECT_NE(dictobj_dictionaryfromstring(&d, "{\"a\": ", 1, err), KEL_ERR_NONE);
    EXPECT_NE(err[0], 0);
    long size = 0;
    char* json = nullptr;
    ASSERT_EQ(dictobj_jsonfromstring(&size, &json, "x: 1 y: word", err), KEL_ERR_NONE);
    EXPECT_EQ(std::string(json), "{\n\t\"x\" : 1,\n\t\"y\" : \"word\"\n}\n");
    // The size leaves out the terminator: the text above is 28 characters long, counting tabs and
    // line ends.
    EXPECT_EQ(size, (long)std::string(json).size());
    sysmem_freeptr(json);
}

// The object's memory comes from object_alloc, which runs no C++ constructor, so it holds a
// pointer to a string owned by the test and not a string of its own. That string must outlive the
// last message.
struct t_catch {
    t_object ob;
    std::string* got;
};
t_class* s_catch = nullptr;
// Records the selector, a space, the atoms and a semicolon, so several messages would stay
// distinguishable in one string.
void* catch_anything(t_catch* x, t_symbol* s, long ac, t_atom* av) {
    *x->got += std::string(s->s_name) + " " + show_atoms(ac, av) + ";";
    return nullptr;
}

TEST_F(DictionaryExtras, DictionariesLeaveOutletsByName) {
    // The class is kept in a global and built only once, so repeating the test in one process does
    // not register the name again.
    if (!s_catch) {
        s_catch = class_new("dictextras_catch", nullptr, nullptr, (long)sizeof(t_catch), nullptr, 0);
        class_addmethod(s_catch, (method)catch_anything, "anything", A_GIMME, 0);
        // Lists are bound to the same method, so a message that starts with a number is recorded
        // with its "list" selector too.
        class_addmethod(s_catch, (method)catch_anything, "list", A_GIMME, 0);
        class_register(gensym("nobox"), s_catch);
    }
    std::string got;
    auto* c = static_cast<t_catch*>(object_alloc(s_catch));
    c->got = &got;
    // A second object of the same class serves as the sender: it owns the outlet, and c is
    // connected to it as the receiver.
    auto* src = static_cast<t_object*>(object_alloc(s_catch));
    void* out = outlet_new(src, nullptr);
    outlet_add(out, c);
    t_dictionary* d = dictionary_new();
    t_symbol* name = gensym("extras_named");
    // Registration gives the dictionary a name. What leaves the outlet is that name after the word
    // "dictionary", in place of the pointer in the atom.
    dictobj_register(d, &name);
    t_atom a;
    atom_setobj(&a, d);
    dictobj_outlet_atoms(out, 1, &a);
    EXPECT_EQ(got, "dictionary extras_named;");
    // A pointer to any other object never leaves.
    t_atom two[2];
    atom_setlong(two, 1);
    atom_setobj(two + 1, c);
    got.clear();
    dictobj_outlet_atoms(out, 2, two);
    // The space before the semicolon marks a second atom with empty text: the pointer is replaced,
    // and the list keeps its length.
    EXPECT_EQ(got, "list 1 ;");
    t_atom keep;
    atom_setlong(&keep, 3);
    EXPECT_EQ(dictobj_atom_safety(&keep), 0);
    // A registered dictionary is given up through dictobj_release and not through object_free.
    dictobj_release(d);
    object_free(src);
    object_free(c);
}

TEST_F(DictionaryExtras, ValidationComparesKeysAndKinds) {
    // The schema's values matter only for their kind, not their content. A key with no value, like
    // any, accepts whatever the candidate has there.
    t_dictionary* schema = from_text("name: x size: 0 sub: { v: 1 } any:");
    struct Case {
        const char* candidate;
        long ok;
    };
    // Integers and floats count as one kind, and extra keys are allowed. The failing rows have a
    // number for a word, a nested dictionary without v, no size at all, and two values where the
    // schema has one.
    const Case cases[] = {
        {"name: ada size: 3.5 sub: { v: 9 } any: whatever", 1},
        {"name: ada size: 3 sub: { v: 9 } any: 1 2 3 extra: 1", 1},
        {"name: 4 size: 3 sub: { v: 9 } any: 1", 0},
        {"name: ada size: 3 sub: { w: 9 } any: 1", 0},
        {"name: ada sub: { v: 9 } any: 1", 0},
        {"name: ada size: 1 2 sub: { v: 9 } any: 1", 0},
    };
    for (const Case& c : cases) {
        t_dictionary* d = from_text(c.candidate);
        EXPECT_EQ(dictobj_validate(schema, d), c.ok) << c.candidate;
        object_free(d);
    }
    object_free(schema);
}

TEST_F(DictionaryExtras, MessageBuffersBecomeEntries) {
    t_binbuf* b = binbuf_new();
    auto atoms = parse_atoms("1 two 3.5");
    binbuf_insq(b, nullptr, (short)atoms.size(), atoms.data());
    t_dictionary* d = dictionary_new();
    // The entry takes the buffer's atoms but not the buffer itself, which the test still frees
    // after the dictionary is gone.
    EXPECT_EQ(dictionary_appendbinbuf(d, gensym("k"), b), KEL_ERR_NONE);
    long ac = 0;
    t_atom* av = nullptr;
    dictionary_getatoms(d, gensym("k"), &ac, &av);
    EXPECT_EQ(show_atoms(ac, av), "1 two 3.5f");
    object_free(d);
    object_free(b);
}

// notices counts the attr_modified messages the object receives, which is how the test tells a
// real set from a skipped one.
struct t_attrs {
    t_object ob;
    t_atom_long size;
    t_atom_long boxed;
    long notices;
};
t_class* s_attrs = nullptr;
void* attrs_notify(t_attrs* x, t_symbol*, t_symbol* msg, void*, void*) {
    // Other notifications are ignored so that they cannot disturb the count.
    if (msg == gensym("attr_modified")) ++x->notices;
    return nullptr;
}

TEST_F(DictionaryExtras, AttributeChecksSetOnlyWhatDiffersAndPrototypesHoldDefaults) {
    if (!s_attrs) {
        s_attrs = class_new("dictextras_attrs", nullptr, nullptr, (long)sizeof(t_attrs), nullptr, 0);
        class_addattr(s_attrs, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(t_attrs, size)));
        class_addattr(s_attrs, attr_offset_new("boxed", gensym("long"), ATTR_FLAGS_BOX, nullptr, nullptr,
                                                offsetof(t_attrs, boxed)));
        // The default is given as text and parsed as a long, so the prototype is expected to hold
        // the number 12.
        class_attr_addattr_parse(s_attrs, "size", "default", gensym("long"), 0, "12");
        class_addmethod(s_attrs, (method)attrs_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), s_attrs);
    }
    auto* x = static_cast<t_attrs*>(object_alloc(s_attrs));
    object_obex_autostimulate_set(x, 1);
    object_obex_enforce(x);
    object_obex_autostimulate_set(x, 1);
    x->size = 4;
    // size already is 4, so the check neither sets it nor notifies. boxed does differ, but its box
    // flag keeps it at 0.
    t_dictionary* same = from_text("size: 4 boxed: 9");
    attr_dictionary_check(x, same);
    EXPECT_EQ(x->notices, 0);
    EXPECT_EQ(x->boxed, 0);   // box attributes are passed over
    t_dictionary* other = from_text("size: 5");
    attr_dictionary_check(x, other);
    EXPECT_EQ(x->size, 5);
    // One differing value gives exactly one notification, and the total is still one because the
    // first check gave none.
    EXPECT_EQ(x->notices, 1);
    t_dictionary* proto = class_buildprototype(s_attrs);
    ASSERT_TRUE(proto);
    t_atom_long dflt = 0;
    EXPECT_EQ(dictionary_getlong(proto, gensym("size"), &dflt), KEL_ERR_NONE);
    EXPECT_EQ(dflt, 12);
    // The clone is a separate dictionary with the same defaults and is freed here, unlike the
    // prototype itself.
    t_dictionary* copy = class_cloneprototype(s_attrs);
    EXPECT_NE(copy, proto);
    dictionary_getlong(copy, gensym("size"), &dflt);
    EXPECT_EQ(dflt, 12);
    object_free(copy);
    object_free(same);
    object_free(other);
    object_free(x);
}

TEST_F(DictionaryExtras, ConstructorArgumentsBecomeADictionary) {
    // The values before the first @ name do not become entries; only size and name are looked up.
    auto atoms = parse_atoms("1 2 @size 3 @name ada");
    t_dictionary* d = object_dictionary_fromnewargs((long)atoms.size(), atoms.data());
    ASSERT_TRUE(d);
    t_atom_long size = 0;
    EXPECT_EQ(dictionary_getlong(d, gensym("size"), &size), KEL_ERR_NONE);
    EXPECT_EQ(size, 3);
    t_symbol* name = nullptr;
    dictionary_getsym(d, gensym("name"), &name);
    EXPECT_EQ(name, gensym("ada"));
    object_free(d);
    // A dictionary given last is copied.
    t_dictionary* given = from_text("k: v");
    t_atom a;
    atom_setobj(&a, given);
    t_dictionary* copy = object_dictionary_fromnewargs(1, &a);
    ASSERT_TRUE(copy);
    // Both dictionaries are freed below, which is correct only because they are distinct.
    EXPECT_NE(copy, given);
    EXPECT_TRUE(dictionary_hasentry(copy, gensym("k")));
    object_free(copy);
    object_free(given);
}

} // namespace

namespace {
// Filled by the hook function below in the order of its calls. The test empties it just before
// building the prototype.
std::vector<std::string> s_named_found;
void note_named_default(t_class*, t_attr* a) { s_named_found.push_back(a ? a->name->s_name : "(none)"); }
} // namespace

// A prototype takes each attribute's named default, else its default, whether the
// attribute-attribute is still only recorded, already made, set again or missing; the
// defaults hear of the named ones alone.
TEST_F(DictionaryExtras, PrototypesTakeNamedDefaultsAndDefaultsInEveryState) {
    // The 64 bytes after the header hold one eight-byte slot per attribute. The seven rows use 56
    // of them, so there is room for one more row before this size has to grow.
    t_class* c = class_new("dictextras_proto_states", nullptr, nullptr, (long)sizeof(t_object) + 64, nullptr, 0);
    // Each row describes one attribute. When both defaults are present the named one wins:
    // "bright" is expected over 7.
    struct Case {
        const char* attr;
        const char* defaultname;   // null: none
        const char* dflt;          // null: none
        bool made;                 // its attribute-attributes read (made) before the prototype
        const char* want;          // the prototype's entry, null: none
    };
    const Case cases[] = {
        {"pend_default", nullptr, "3", false, "3"},
        {"made_default", nullptr, "4 5", true, "4 5"},
        {"pend_named", "bright", "7", false, "bright"},
        {"made_named", "dim", "8", true, "dim"},
        {"named_only", "plain", nullptr, false, "plain"},
        {"neither", nullptr, nullptr, false, nullptr},
        {"neither_made", nullptr, nullptr, true, nullptr},
    };
    long at = long(sizeof(t_object));
    for (const Case& k : cases) {
        class_addattr(c, attr_offset_new(k.attr, gensym("atom"), 0, nullptr, nullptr, at));
        at += 8;
        // Each attribute gets a label, even those without a default, so that the lookup below has
        // something to find.
        class_attr_addattr_parse(c, k.attr, "label", gensym("symbol"), 0, k.attr);
        if (k.defaultname) class_attr_addattr_parse(c, k.attr, "defaultname", gensym("symbol"), 0, k.defaultname);
        if (k.dflt) class_attr_addattr_parse(c, k.attr, "default", gensym("atom"), 0, k.dflt);
        if (k.made) {
            // Asking for the label is what turns the recorded attribute-attributes into made ones.
            // Rows with made set to false skip this and reach the prototype still in recorded
            // form.
            EXPECT_NE(class_attr_attr_get(c, gensym(k.attr), gensym("label")), nullptr) << k.attr;
        }
    }
    // Set again after it was made: the prototype has the new value.
    t_atom nine;
    atom_setlong(&nine, 9);
    // The value 9 replaces the "4 5" of the made_default row, which is why the checking loop
    // overrides the expected text for that one name.
    ASSERT_EQ(class_attr_attr_setvalueof(c, gensym("made_default"), gensym("default"), 1, &nine), KEL_ERR_NONE);
    auto* hooks = data_hooks();
    // The previous hook is saved and put back right after the build, before any ASSERT can leave
    // the test, so later tests do not call into this one's recorder.
    auto* was = hooks->named_default_found;
    hooks->named_default_found = note_named_default;
    s_named_found.clear();
    t_dictionary* proto = class_buildprototype(c);
    hooks->named_default_found = was;
    ASSERT_TRUE(proto);
    for (const Case& k : cases) {
        long ac = 0;
        t_atom* av = nullptr;
        t_kel_err err = dictionary_getatoms(proto, gensym(k.attr), &ac, &av);
        std::string want = k.want ? k.want : "";
        if (std::string(k.attr) == "made_default") want = "9";
        // An attribute with neither default must have no entry at all, rather than an empty or
        // zero one.
        if (!k.want) {
            EXPECT_NE(err, KEL_ERR_NONE) << k.attr;
        } else {
            EXPECT_EQ(err == KEL_ERR_NONE ? show_atoms(ac, av) : "(missing)", want) << k.attr;
        }
    }
    // Names come in the order the attributes were added. pend_default and made_default are absent
    // because they have only a plain default.
    EXPECT_EQ(s_named_found, (std::vector<std::string>{"pend_named", "made_named", "named_only"}));
}
