// What a box answers for itself and asks of its patcher: its own notifications,
// peers' redraw, rectangle validation, old patchers' defaults, box paths, drawing
// parameters, moved subpatcher ports, and which attributes saving writes.
#include "patcher_env.h"

#include "data/hashtab.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_text.h"
#include "kernel/kel_obex.h"
#include "patcher/kel_boxtext.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>
#include <string>

using namespace kptest;

namespace {

// An interface box with attributes that save, paint and carry old defaults.
struct Knob {
    // The box must stay the first member: the tests cast a t_jbox pointer straight to Knob, and
    // knob_make hands &x->box to the box functions as the object itself.
    t_jbox box;
    // level is the saved and painted attribute; edge, tint and shade exist for their legacy
    // defaults and are otherwise left at 0.
    t_atom_long level, edge, tint, shade;
    t_symbol* mood;
    t_symbol* note;
};
// Filled once by SetUp and kept for the whole process, because a registered class outlives the
// test that made it. A non-null s_knob also means the two other knob classes exist.
t_class* s_knob = nullptr;
t_class* s_plain = nullptr;

// Shared constructor of the three knob classes. It needs the box dictionary as its first atom and
// returns null without one. The order matters: allocate, set the fields, set up the box with
// jbox_new, point it at its object, read level, and only then call jbox_ready.
void* knob_make(t_class* c, long flags, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_OBJ) return nullptr;
    Knob* x = (Knob*)object_alloc(c);
    if (!x) return nullptr;
    x->level = x->edge = x->tint = x->shade = 0;
    // Same value as the class default given in knob_class, so a freshly made knob has no mood
    // worth saving.
    x->mood = gensym("calm");
    x->note = gensym("");
    if (jbox_new(&x->box, flags, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    // The box is its own object, with no separate object inside as an object box has. The "object"
    // attribute test compares against exactly this pointer.
    x->box.object = (t_object*)x;
    // When the dictionary has no "level" key the field keeps the 0 set above, so the result is
    // deliberately not checked.
    dictionary_getlong((t_dictionary*)av[0].a_w.w_obj, gensym("level"), &x->level);
    jbox_ready(&x->box);
    return x;
}
// A constructor gets only a symbol and atoms, not its class, so each class needs a small function
// of its own that names the class to allocate.
void* knob_new(t_symbol*, long ac, t_atom* av) { return knob_make(s_knob, 0, ac, av); }
void* plain_new(t_symbol*, long ac, t_atom* av) { return knob_make(s_plain, BOXFLAG_NOBORDER, ac, av); }
t_class* s_oldknob = nullptr;
void* oldknob_new(t_symbol*, long ac, t_atom* av) { return knob_make(s_oldknob, 0, ac, av); }
void knob_free(Knob* x) { jbox_free(&x->box); }

// Goes through a plain void(*)(void) type so that functions of any signature convert to method
// without a cast warning. The macro checks nothing: the argument types given at registration must
// fit the function.
#define M(fn) ((method)(void (*)(void))(fn))

// Builds and registers one knob class. The common box attributes come first through
// jbox_initclass, then the knob's own, whose marks cover the cases the tests need: saved with a
// default, painted, unsaved, and with a legacy default.
t_class* knob_class(const char* name, method mnew, long flags = 0) {
    t_class* c = class_new(name, mnew, M(knob_free), sizeof(Knob), nullptr, A_GIMME, 0);
    jbox_initclass(c, flags);
    class_addattr(c, attr_offset_new("level", gensym("long"), 0, nullptr, nullptr, offsetof(Knob, level)));
    // "save" lets jbox_appendattributes write the attribute and "default" lets it leave the
    // attribute out: level 0 is skipped, level 4 is written.
    class_attr_addattr_parse(c, "level", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "level", "default", gensym("long"), 0, "0");
    class_attr_addattr_parse(c, "level", "paint", gensym("long"), 0, "1");
    class_addattr(c, attr_offset_new("mood", gensym("symbol"), 0, nullptr, nullptr, offsetof(Knob, mood)));
    class_attr_addattr_parse(c, "mood", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "mood", "default", gensym("symbol"), 0, "calm");
    // note gets neither a save mark nor a default on purpose: it must never be written, and it
    // must not count as being at its default.
    class_addattr(c, attr_offset_new("note", gensym("symbol"), 0, nullptr, nullptr, offsetof(Knob, note)));
    class_addattr(c, attr_offset_new("edge", gensym("long"), 0, nullptr, nullptr, offsetof(Knob, edge)));
    // The value written into an old patcher's box dictionary when "edge" is absent; the knob's own
    // field starts at 0, so 3 can come only from here.
    class_attr_addattr_parse(c, "edge", "legacydefault", gensym("long"), 0, "3");
    class_addattr(c, attr_offset_new("tint", gensym("long"), 0, nullptr, nullptr, offsetof(Knob, tint)));
    class_attr_addattr_parse(c, "tint", "legacydefault", gensym("long"), 0, "9");
    class_addattr(c, attr_offset_new("shade", gensym("long"), 0, nullptr, nullptr, offsetof(Knob, shade)));
    class_attr_addattr_parse(c, "shade", "legacydefault", gensym("long"), 0, "5");
    // With the exception mark, finding "shade" in a dictionary does not count as a sign of an old
    // box. It is also left out of the table below, so forcing writes two defaults, not three.
    class_attr_addattr_parse(c, "shade", "legacyexception", gensym("long"), 0, "1");
    t_hashtab* table = hashtab_new(0);
    hashtab_storesym(table, gensym("edge"), gensym("edge"));
    hashtab_storesym(table, gensym("tint"), gensym("tint"));
    // The table lists the names that have legacy defaults, each stored under itself. The values
    // stay on the attributes, so a new legacy default needs both the mark and an entry here.
    class_extra_store(c, gensym("legacydefaults"), table);
    class_register(gensym("box"), c);
    return c;
}

// Text of one box entry. Only x varies; y, width and height are fixed. The text goes in unescaped,
// so callers write JSON escapes themselves, and extra keys in more must begin with a comma.
std::string box_json(const std::string& id, const std::string& cls, const std::string& text, double x,
                     const std::string& more = "") {
    std::string s = "{\"box\":{\"kelclass\":\"" + cls + "\",\"id\":\"" + id + "\",\"patching_rect\":[" +
                    std::to_string(x) + ",20,60,22]";
    if (!text.empty()) s += ",\"text\":\"" + text + "\"";
    return s + more + "}}";
}
// Wraps boxes and cords as a whole patcher document. Boxes are joined here, but lines is pasted as
// it is, so several cords must already have commas between them.
std::string doc(const std::vector<std::string>& boxes, const std::string& lines = "") {
    std::string s = "{\"patcher\":{\"boxes\":[";
    for (size_t i = 0; i < boxes.size(); i++) s += (i ? "," : "") + boxes[i];
    return s + "],\"lines\":[" + lines + "]}}";
}
std::string inner(const std::vector<std::string>& boxes, const std::string& lines = "") {
    std::string s = doc(boxes, lines);
    // The prefix {"patcher": is 11 characters long, and one closing brace goes from the end, hence
    // size minus 12. Changing how doc begins or ends means changing both numbers.
    return s.substr(11, s.size() - 12);   // the patcher object alone
}

class BoxServices : public ::testing::Test {
protected:
    void SetUp() override {
        init();
        // The list of received messages is shared by the tests, so what an earlier one left must
        // go before a test compares the whole list.
        received().clear();
        if (!s_knob) {
            // The three classes differ in flags and constructor only: a colour attribute, neither
            // colour flag and no border, and the legacy colour message.
            s_knob = knob_class("kpsvc_knob", M(knob_new), BOXFLAG_COLORATTR);
            s_plain = knob_class("kpsvc_plain", M(plain_new));
            s_oldknob = knob_class("kpsvc_oldknob", M(oldknob_new), BOXFLAG_LEGACYCOLOR);
        }
    }
    // Frees the patcher of the last load. A test that frees it earlier must set p to null, or it
    // would be freed twice.
    void TearDown() override {
        if (p) object_free(p);
    }
    // Keeps the patcher in p and returns its box "obj-1", so a null result can mean a failed load
    // or a document without that id. It does not free a patcher already in p; free that before
    // loading again.
    t_jbox* load(const std::string& text) {
        p = load_string(text);
        return p ? jpatcher_getboxfromid(p, gensym("obj-1")) : nullptr;
    }
    // Looks only in the outer patcher p. Boxes inside a subpatcher may have the same ids and must
    // be asked for through their own patcher.
    t_jbox* nth(int i) { return jpatcher_getboxfromid(p, gensym(("obj-" + std::to_string(i)).c_str())); }
    t_jpatcher* p = nullptr;
};

} // namespace

// Sends "notify" to the box by hand and reads the redraw level it leaves. Level 2 is expected only
// if the sender is the box itself, the message is "attr_modified" and the attribute is marked
// "paint".
TEST_F(BoxServices, OwnAttributeNotificationsRedrawPaintedAttributes) {
    t_jbox* b = load(doc({box_json("obj-1", "kpsvc_knob", "", 20), box_json("obj-2", "kpsvc_knob", "", 120)}));
    ASSERT_NE(b, nullptr);
    struct Case {
        const char* attr;
        bool from_self;
        const char* msg;
        char level;
    };
    const Case cases[] = {
        {"level", true, "attr_modified", 2},    // marked "paint"
        {"mood", true, "attr_modified", 0},     // not marked
        {"level", false, "attr_modified", 0},   // another object's attribute
        {"level", true, "something", 0},
        {"patching_rect", true, "attr_modified", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attr) + " " + c.msg);
        // Cleared for every case, since the first one leaves 2 behind and the later ones expect 0.
        b->redrawlevel = 0;
        void* sender = c.from_self ? (void*)b : (void*)nth(2);
        // The attribute passed always belongs to b, even in the case with another sender, so the
        // sender alone is what makes that case differ.
        object_method(b, gensym("notify"), gensym("x"), gensym(c.msg), sender, object_attr_get(b, gensym(c.attr)));
        EXPECT_EQ(b->redrawlevel, c.level);
    }
}

// The peers are boxes of the same class in the same patcher, without the box that asks. The third
// box shares the Knob struct but is of another class, so it must stay untouched.
TEST_F(BoxServices, PeersOfTheSameClassRedraw) {
    t_jbox* b = load(doc({box_json("obj-1", "kpsvc_knob", "", 20), box_json("obj-2", "kpsvc_knob", "", 120),
                          box_json("obj-3", "kpsvc_plain", "", 220), box_json("obj-4", "newobj", "kptest_sink a", 320)}));
    ASSERT_NE(b, nullptr);
    // Loading may already have asked for redraws, so all four boxes start from 0.
    for (int i = 1; i <= 4; i++) nth(i)->redrawlevel = 0;
    jbox_redrawpeers(b);
    EXPECT_EQ(nth(1)->redrawlevel, 0);
    EXPECT_EQ(nth(2)->redrawlevel, 2);
    EXPECT_EQ(nth(3)->redrawlevel, 0);
    EXPECT_EQ(nth(4)->redrawlevel, 0);
    // A null box must be accepted and do nothing.
    jbox_redrawpeers(nullptr);
}

// A rectangle of 1 by 1 is too small for a box. While the box waits for a view its width stays 1;
// once it is ready, validating raises it to 10. The position is kept.
TEST_F(BoxServices, ValidatingRectanglesCorrectsSizesOnceAViewShowsTheBox) {
    t_jbox* b = load(doc({box_json("obj-1", "kpsvc_knob", "", 20)}));
    ASSERT_NE(b, nullptr);
    struct Case {
        const char* name;
        bool deferred;
        double width;
    };
    const Case cases[] = {{"waiting for a view", true, 1}, {"shown", false, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned whole rather than or-ed in, so no state bit from loading or from the case
        // before takes part.
        b->state = c.deferred ? JBOX_STATE_DEFERRED : JBOX_STATE_READY;
        b->patching_rect = t_rect{5, 6, 1, 1};
        jbox_validaterects(b);
        EXPECT_DOUBLE_EQ(b->patching_rect.x, 5);
        EXPECT_DOUBLE_EQ(b->patching_rect.width, c.width);
        // The validating bit marks the call in progress and must be cleared again on return, also
        // when the size was left alone.
        EXPECT_EQ(b->state & JBOX_STATE_VALIDATING, 0);
    }
}

// Each case hands a box dictionary to jbox_processlegacydefaults and checks both the count it
// returns and what it wrote. With "edge" at 1 present, edge stays 1 and only tint is added as 9,
// so the count is 1.
TEST_F(BoxServices, OldPatchersGetTheirLegacyDefaults) {
    t_jbox* b = load(doc({box_json("obj-1", "kpsvc_knob", "", 20)}));
    ASSERT_NE(b, nullptr);
    struct Case {
        const char* name;
        const char* key;   // the one key the box dictionary has, or null
        long flags;
        bool modern;
        long written;
        t_atom_long edge, tint;   // -1: absent
    };
    const Case cases[] = {
        {"no legacy key", nullptr, 0, false, 0, -1, -1},
        {"a legacy key", "edge", 0, false, 1, 1, 9},
        {"an exception only", "shade", 0, false, 0, -1, -1},
        {"forced", nullptr, 1, false, 2, 3, 9},
        {"modern look", "edge", 1, true, 0, 1, -1},
    };
    // The dictionary of the patcher being loaded is found through this symbol's s_thing. The test
    // puts its own there to play an old or a modern patcher.
    t_symbol* loading = gensym("#PD");
    void* before = loading->s_thing;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t_dictionary* patcher_dict = dictionary_new();
        // Without an "appversion" entry the patcher counts as old. With "modernui" set in it
        // nothing is written, even when the flag forces the defaults.
        if (c.modern) {
            t_dictionary* v = dictionary_new();
            dictionary_appendlong(v, gensym("modernui"), 1);
            dictionary_appenddictionary(patcher_dict, gensym("appversion"), (t_object*)v);
        }
        loading->s_thing = patcher_dict;
        t_dictionary* d = dictionary_new();
        if (c.key) dictionary_appendlong(d, gensym(c.key), 1);
        EXPECT_EQ(jbox_processlegacydefaults((t_object*)b, d, c.flags), c.written);
        for (auto [key, want] : {std::pair{"edge", c.edge}, std::pair{"tint", c.tint}}) {
            // No case stores or expects -1 as a real value, so it still being there afterwards
            // shows that the key is absent.
            t_atom_long v = -1;
            dictionary_getlong(d, gensym(key), &v);
            EXPECT_EQ(v, want) << key;
        }
        // Put back before patcher_dict is freed, or the symbol would point at a freed dictionary.
        loading->s_thing = before;
        object_free(d);
        object_free(patcher_dict);
    }
}

// A class with more legacy defaults than a few: all of them are found and written.
TEST_F(BoxServices, ManyLegacyDefaultsAllComeBack) {
    // The defaults run from leg0 = 100 to leg39 = 139, so a value found under the wrong name, or
    // one left out, shows at once.
    constexpr int kCount = 40;
    // Not a box at all: just an object header and the fields. The legacy defaults need only a
    // class with attributes and the table.
    struct Wide {
        t_object ob;
        t_atom_long v[kCount];
    };
    // Kept across runs of the test in one process, so that the class is not made and registered a
    // second time.
    static t_class* c = nullptr;
    if (!c) {
        // The plus sign turns the lambda into a plain function pointer, which the cast in M needs.
        // The constructor is never used, as the object is allocated directly below.
        c = class_new("kpsvc_wide", M(+[](t_symbol*, long, t_atom*) -> void* { return nullptr; }), nullptr,
                      sizeof(Wide), nullptr, A_GIMME, 0);
        t_hashtab* table = hashtab_new(0);
        for (int i = 0; i < kCount; i++) {
            std::string name = "leg" + std::to_string(i);
            // Attribute i maps to element i of the array: the offset of v plus i times the element
            // size.
            class_addattr(c, attr_offset_new(name.c_str(), gensym("long"), 0, nullptr, nullptr,
                                             long(offsetof(Wide, v) + i * sizeof(t_atom_long))));
            class_attr_addattr_parse(c, name.c_str(), "legacydefault", gensym("long"), 0, std::to_string(100 + i).c_str());
            hashtab_storesym(table, gensym(name.c_str()), gensym(name.c_str()));
        }
        class_extra_store(c, gensym("legacydefaults"), table);
        class_register(gensym("nobox"), c);
    }
    t_object* x = (t_object*)object_alloc(c);
    ASSERT_NE(x, nullptr);
    t_symbol* loading = gensym("#PD");
    void* before = loading->s_thing;
    t_dictionary* patcher_dict = dictionary_new();
    // An empty dictionary has no "appversion", so in these cases the patcher counts as an old one.
    loading->s_thing = patcher_dict;
    struct Case {
        const char* name;
        const char* key;   // the one key the dictionary has, or null
        long flags;
        long written;
    };
    const Case cases[] = {
        {"no legacy key", nullptr, 0, 0},
        {"a key that is no attribute", "colour", 0, 0},
        {"the last legacy key", "leg39", 0, kCount - 1},
        {"forced", nullptr, 1, kCount},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        t_dictionary* d = dictionary_new();
        if (k.key) dictionary_appendlong(d, gensym(k.key), 7);
        // The attribute fields of x are never set: the values expected are the class's legacy
        // defaults, not what the object holds.
        EXPECT_EQ(jbox_processlegacydefaults(x, d, k.flags), k.written);
        long filled = 0;
        for (int i = 0; i < kCount; i++) {
            std::string name = "leg" + std::to_string(i);
            t_atom_long v = -1;
            if (dictionary_getlong(d, gensym(name.c_str()), &v) != 0) continue;
            filled++;
            // The key the case put in keeps its 7, since a legacy default must not overwrite a
            // value that is there. Other names read 100 plus their index.
            EXPECT_EQ(v, k.key && name == k.key ? 7 : 100 + i) << name;
        }
        // The count covers only what was added. For "leg39" that is 39 written plus the key
        // already there, 40 in all; forced, it is 40 and none before.
        EXPECT_EQ(filled, k.written + (k.key && k.written ? 1 : 0));
        object_free(d);
    }
    loading->s_thing = before;
    object_free(patcher_dict);
    object_free(x);
}

// A box's atoms are what its text reads as, also for boxes that follow one with the same text
// and when the old atom reader is switched on between two patchers.
TEST_F(BoxServices, BoxAtomsReadTheTextLikeAMessageBuffer) {
    // JSON text of each box; a run of the same text comes from the same symbol, and the last
    // text of the first patcher is the first of the second.
    const std::vector<std::string> texts = {
        "set \\\"a b\\\"", "+ 1", "+ 1", "+ 1", "pack $1 $2", "pack $1 $2", "t b b",
        "print x, y;", "print x, y;", "prepend \\\\$1", "prepend \\\\$1", "set \\\"a b\\\"",
    };
    // Undoes the JSON escapes by dropping a backslash and keeping the character after it. That is
    // enough for escaped quotes and backslashes, the only ones used here, but would be wrong for
    // escapes such as \n.
    auto text_of = [](const std::string& json) {
        std::string t;
        for (size_t i = 0; i < json.size(); i++) t += json[i] == '\\' && i + 1 < json.size() ? json[++i] : json[i];
        return t;
    };
    // Makes a buffer comparable as one string: a character for each atom's type, a bar, then the
    // text. The types are needed because a number 1 and a symbol 1 can read the same as text.
    auto atoms_of = [](t_binbuf* bb) {
        long size = 0;
        t_handle h = sysmem_newhandle(1);
        binbuf_totext(bb, h, &size);
        // Built from the size returned, so it does not depend on a terminating zero in the handle.
        std::string t(*h, size_t(size));
        sysmem_freehandle(h);
        std::string kinds;
        for (long i = 0; i < bb->b_count; i++) kinds += char('0' + bb->b_atoms[i].a_type);
        return kinds + "|" + t;
    };
    // The old reader comes second, so the text that ends the first patcher is read again, now
    // under the other reader, as the first of the second. Atoms remembered from the first round
    // would show here.
    for (long old : {0L, 1L}) {
        SCOPED_TRACE(old ? "old atom reader" : "current reader");
        // The setting is global and the call returns the value it replaces; it is put back at the
        // end of the round so that other tests read atoms as before.
        long before = cmdlex_setoldreadatom(old);
        std::vector<std::string> boxes;
        for (size_t i = 0; i < texts.size(); i++)
            boxes.push_back(box_json("obj-" + std::to_string(i + 1), "newobj", texts[i], 20.0 + 60 * double(i)));
        // Held in a local variable, not in p, since the test makes and frees two patchers in turn.
        t_jpatcher* q = load_string(doc(boxes));
        ASSERT_NE(q, nullptr);
        // The reader the box was made under reads its atoms, also when they are first asked
        // for under the other one (an object box reads them at their first need).
        cmdlex_setoldreadatom(!old);
        for (size_t i = 0; i < texts.size(); i++) {
            std::string text = text_of(texts[i]);
            SCOPED_TRACE(text);
            t_jbox* b = jpatcher_getboxfromid(q, gensym(("obj-" + std::to_string(i + 1)).c_str()));
            ASSERT_NE(b, nullptr);
            // Asks for the atoms while the opposite reader is switched on, and so checks that the
            // box remembers which reader it was made under.
            t_binbuf* atoms = kelpatch::jbox_text_atoms(b);
            ASSERT_NE(atoms, nullptr);
            // The box keeps the atoms it hands out. They belong to it, so the test frees only its
            // own buffer, want.
            EXPECT_EQ((t_binbuf*)b->boxatoms, atoms);
            t_binbuf* want = binbuf_new();
            t_handle h = sysmem_newhandle(long(text.size()) + 1);
            // The terminating zero is copied too, but the size passed to binbuf_text leaves it
            // out.
            std::memcpy(*h, text.c_str(), text.size() + 1);
            // The comparison buffer must be read under the reader the box was made with. The
            // switch goes back right after, so the next box is again first asked under the
            // opposite one.
            cmdlex_setoldreadatom(old);
            binbuf_text(want, h, long(text.size()));
            cmdlex_setoldreadatom(!old);
            sysmem_freehandle(h);
            EXPECT_EQ(atoms_of(atoms), atoms_of(want));
            object_free(want);
        }
        object_free(q);
        cmdlex_setoldreadatom(before);
    }
}

// A path joins the ids of the holding boxes and the box's own with "::", outermost first.
TEST_F(BoxServices, BoxPathsNameTheHoldingBoxesFromTheTop) {
    // The innermost box has the same id as one at the top. Ids name a box only within its patcher,
    // so the two differ by path: "obj-7::obj-5::obj-1" and "obj-1".
    std::string deepest = inner({box_json("obj-1", "newobj", "kptest_sink a", 20)});
    std::string middle = inner({box_json("obj-5", "newobj", "p deep", 20, ",\"patcher\":" + deepest)});
    ASSERT_NE(load(doc({box_json("obj-7", "newobj", "p mid", 20, ",\"patcher\":" + middle),
                        box_json("obj-1", "kpsvc_knob", "", 200)})),
              nullptr);
    t_jbox* mid_box = nth(7);
    // For a box that holds a subpatcher the box's object is that patcher, which is how the test
    // steps down a level.
    t_jpatcher* mid = (t_jpatcher*)jbox_get_object(mid_box);
    ASSERT_TRUE(jpatcher_is_patcher(mid));
    t_jbox* deep_box = jpatcher_getboxfromid(mid, gensym("obj-5"));
    t_jpatcher* deep = (t_jpatcher*)jbox_get_object(deep_box);
    ASSERT_TRUE(jpatcher_is_patcher(deep));
    struct Case {
        t_jbox* box;
        const char* path;
    };
    const Case cases[] = {
        {jpatcher_getboxfromid(deep, gensym("obj-1")), "obj-7::obj-5::obj-1"},
        {deep_box, "obj-7::obj-5"},
        {nth(1), "obj-1"},
        {nullptr, ""},
    };
    // The result is read without a check, so a null box too must give a symbol and not a null
    // pointer.
    for (const Case& c : cases) EXPECT_STREQ(jbox_get_boxpath(c.box)->s_name, c.path);
}

// The plain class passes BOXFLAG_NOBORDER in its constructor and must get a border of 0 where the
// knob gets 1. The port heights and colours are the same for both.
TEST_F(BoxServices, DrawingParametersFollowTheBorderFlag) {
    ASSERT_NE(load(doc({box_json("obj-1", "kpsvc_knob", "", 20), box_json("obj-2", "kpsvc_plain", "", 120)})),
              nullptr);
    struct Case {
        int box;
        float border;
    };
    for (const Case& c : {Case{1, 1.0f}, Case{2, 0.0f}}) {
        // Starts zeroed, so the port heights and the border colour below must have been filled in
        // by the call.
        t_jboxdrawparams dp{};
        // No view is given: the parameters must be available without one.
        jbox_getdrawparams(nth(c.box), nullptr, &dp);
        EXPECT_FLOAT_EQ(dp.d_borderthickness, c.border);
        EXPECT_FLOAT_EQ(dp.d_inletheight, 8);
        EXPECT_FLOAT_EQ(dp.d_outletheight, 8);
        EXPECT_DOUBLE_EQ(dp.d_bordercolor.red, 146 / 255.0);
        EXPECT_DOUBLE_EQ(dp.d_boxfillcolor.alpha, 0);
    }
}

// Inlets are numbered by the places of the port boxes inside. Moving one past the other must swap
// the numbers on the holding box, and the cords must follow their ports rather than keep their
// numbers.
TEST_F(BoxServices, MovedPortBoxesRenumberTheHoldingBoxAndItsCords) {
    std::string in = inner({box_json("obj-1", "inlet", "", 20), box_json("obj-2", "inlet", "", 200),
                            box_json("obj-3", "newobj", "kptest_sink l", 20), box_json("obj-4", "newobj", "kptest_sink r", 200)},
                           "{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-3\",0]}},"
                           "{\"patchline\":{\"source\":[\"obj-2\",0],\"destination\":[\"obj-4\",0]}}");
    ASSERT_NE(load(doc({box_json("obj-1", "newobj", "kptest_src 7", 20), box_json("obj-2", "newobj", "kptest_src 8", 200),
                        box_json("obj-3", "newobj", "p two", 20, ",\"patcher\":" + in)},
                       "{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-3\",0]}},"
                       "{\"patchline\":{\"source\":[\"obj-2\",0],\"destination\":[\"obj-3\",1]}}")),
              nullptr);
    t_jbox* holder = nth(3);
    t_jpatcher* sub = (t_jpatcher*)jbox_get_object(holder);
    // This is the inlet box inside the subpatcher, at x 20 with the other inlet at 200; nth(1) in
    // the outer patcher is the source that sends 7.
    t_jbox* left = jpatcher_getboxfromid(sub, gensym("obj-1"));
    // The port itself is remembered, not its number, since the number is what is about to change.
    void* left_port = jbox_getinlet(holder, 0);
    t_jpatchline* from7 = jpatcher_getpatchline(p, nth(1), 0, holder, 0);
    ASSERT_NE(from7, nullptr);
    // x goes from 20 to 300, beyond the other inlet at 200, so this inlet becomes the second one.
    t_rect r{300, 20, 30, 30};
    // Setting the rectangle is all the test does: the renumbering must follow from the move,
    // without another call.
    jbox_set_patching_rect(left, &r);
    EXPECT_EQ(jbox_getinlet(holder, 1), left_port);
    EXPECT_EQ(from7->inletnum, 1);
    // The cords stay on their ports: 7 still reaches "l".
    typedmess(jbox_get_object(nth(1)), gensym("bang"), 0, nullptr);
    EXPECT_EQ(received(), (std::vector<std::string>{"l:7"}));
    // A port the box does not show changes nothing.
    jbox_moveinlet(holder, (void*)nth(2));
    EXPECT_EQ(jbox_getinlet(holder, 1), left_port);
}

// Covers three calls that share one idea of a default: asking about an attribute, saving the
// attributes, and stripping defaults from a dictionary.
TEST_F(BoxServices, DefaultsDecideWhichAttributesAreSaved) {
    t_jbox* b = load(doc({box_json("obj-1", "kpsvc_knob", "", 20)}));
    ASSERT_NE(b, nullptr);
    Knob* k = (Knob*)b;
    struct IsDefault {
        const char* attr;
        t_atom_long level;
        const char* mood;
        long is_default;
    };
    const IsDefault defaults[] = {
        {"level", 0, "calm", 1}, {"level", 4, "calm", 0}, {"mood", 0, "calm", 1},
        {"mood", 0, "wild", 0},  {"note", 0, "calm", 0},   // no default at all
        {"nosuch", 0, "calm", 0},
    };
    for (const IsDefault& c : defaults) {
        SCOPED_TRACE(std::string(c.attr) + " " + std::to_string(c.level) + " " + c.mood);
        k->level = c.level;
        k->mood = gensym(c.mood);
        // An attribute without a default and a name that is no attribute both give 0, so "not
        // default" does not by itself mean the attribute exists.
        EXPECT_EQ(jbox_isdefaultattribute((t_object*)b, gensym(c.attr)), c.is_default);
    }

    struct Save {
        const char* name;
        t_atom_long level;
        const char* mood;
        bool imprint;
        bool has_level, has_mood;
    };
    const Save saves[] = {
        {"defaults", 0, "calm", false, false, false},
        {"level changed", 4, "calm", false, true, false},
        {"both changed", 4, "wild", false, true, true},
        {"imprint", 0, "calm", true, true, true},
    };
    for (const Save& c : saves) {
        SCOPED_TRACE(c.name);
        k->level = c.level;
        k->mood = gensym(c.mood);
        // Changed from its starting value on purpose: without a save mark it must be left out even
        // so, and also when the patcher is set to imprint.
        k->note = gensym("unsaved");
        // With imprint on, the patcher has its boxes write saved attributes at their defaults too,
        // so level 0 and "calm" both appear.
        p->imprint = c.imprint;
        t_dictionary* d = dictionary_new();
        jbox_appendattributes(b, d);
        EXPECT_EQ(dictionary_hasentry(d, gensym("level")) != 0, c.has_level);
        EXPECT_EQ(dictionary_hasentry(d, gensym("mood")) != 0, c.has_mood);
        EXPECT_FALSE(dictionary_hasentry(d, gensym("note")));
        EXPECT_FALSE(dictionary_hasentry(d, gensym("frozen_box_attributes")));
        object_free(d);
    }
    p->imprint = 0;

    // Removing defaults from a dictionary keeps what differs and what names no attribute.
    k->level = 0;
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("level"), 0);
    dictionary_appendsym(d, gensym("mood"), gensym("calm"));
    dictionary_appendlong(d, gensym("unknown"), 1);
    // The dictionary still says "calm", the default, but the box now holds "wild". The entry must
    // stay, so it is the box's value that decides and not the one in the dictionary.
    k->mood = gensym("wild");
    jbox_removedefaultattributes((t_object*)b, d);
    EXPECT_FALSE(dictionary_hasentry(d, gensym("level")));
    EXPECT_TRUE(dictionary_hasentry(d, gensym("mood")));
    EXPECT_TRUE(dictionary_hasentry(d, gensym("unknown")));
    object_free(d);
}

// A frozen attribute is written with the value it had when frozen, and its name is listed beside
// it. An attribute added to this one box goes into a dictionary of its own within the box's.
TEST_F(BoxServices, FrozenAndInstanceAttributesAreSavedWithTheBox) {
    t_jbox* b = load(doc({box_json("obj-1", "kpsvc_knob", "", 20)}));
    ASSERT_NE(b, nullptr);
    Knob* k = (Knob*)b;
    k->level = 0;   // the default, but frozen: written with its freeze value
    ASSERT_EQ(object_attr_freeze(b, gensym("level"), 1), 0);
    // Changed after freezing: the saved value must still be 0. Saving the current value would give
    // 6.
    k->level = 6;
    t_atom v;
    atom_setsym(&v, gensym("blue"));
    ASSERT_EQ(object_addattr_atoms(b, gensym("colourway"), gensym("atom"), 0x300, 1, &v), 0);
    // The mark makes saving put the attribute under "instance_attributes"; the check at the end
    // makes sure it is not also written among the ordinary keys.
    object_attr_addattr_parse(b, "colourway", "instanceattr", gensym("long"), 0, "1");
    t_dictionary* d = dictionary_new();
    jbox_appendattributes(b, d);
    t_atom_long level = -1;
    EXPECT_EQ(dictionary_getlong(d, gensym("level"), &level), 0);
    EXPECT_EQ(level, 0);
    t_symbol* frozen = nullptr;
    EXPECT_EQ(dictionary_getsym(d, gensym("frozen_box_attributes"), &frozen), 0);
    // With a single frozen attribute the entry reads as one symbol, its name.
    EXPECT_EQ(frozen, gensym("level"));
    t_object* inst = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("instance_attributes"), &inst), 0);
    t_symbol* way = nullptr;
    EXPECT_EQ(dictionary_getsym((t_dictionary*)inst, gensym("colourway"), &way), 0);
    EXPECT_EQ(way, gensym("blue"));
    EXPECT_FALSE(dictionary_hasentry(d, gensym("colourway")));
    object_free(d);
}

// A face can be given by name or number: bold is 1, italic 2, both together 3. An unknown name
// falls back to 0, while an atom of another kind leaves the face alone.
TEST_F(BoxServices, FontFaceAndColourAttributesTakeTheirShortForms) {
    t_jbox* b = load(doc({box_json("obj-1", "kpsvc_knob", "", 20)}));
    ASSERT_NE(b, nullptr);
    struct Face {
        const char* text;
        char face;
    };
    const Face faces[] = {{"bold_italic", 3}, {"bold", 1}, {"italic", 2}, {"regular", 0}, {"fancy", 0}, {"2", 2}};
    for (const Face& c : faces) {
        SCOPED_TRACE(c.text);
        // A value none of the cases expects, so a setter that did nothing would be noticed.
        b->fontface = 9;
        object_attr_setparse(b, gensym("fontface"), c.text);
        EXPECT_EQ(b->fontface, c.face);
    }
    b->fontface = 1;
    object_attr_setfloat(b, gensym("fontface"), 2.5);   // other atoms are ignored
    EXPECT_EQ(b->fontface, 1);

    struct Colour {
        const char* text;
        double red, green;
        bool refused;
    };
    // One whole number picks a palette entry, and three numbers are the components themselves with
    // alpha taken as 1. The entries run from 0 to 15, and anything outside gives entry 0.
    const Colour colours[] = {
        {"1", 204 / 255.0, 156 / 255.0, false},   // palette entry 1
        {"15", 1, 138 / 255.0, false},
        {"16", 1, 1, false},                       // out of range: entry 0
        {"-1", 1, 1, false},
        {"0.5 0.25 0.", 0.5, 0.25, false},
        {"0.5 0.25", 0.1, 0.1, true},              // two numbers are refused
    };
    for (const Colour& c : colours) {
        SCOPED_TRACE(c.text);
        // 0.1 is in none of the accepted colours, so finding it afterwards means that the value
        // was refused and nothing was partly written.
        b->color = t_jrgba{0.1, 0.1, 0.1, 0.1};
        object_attr_setparse(b, gensym("color"), c.text);
        EXPECT_DOUBLE_EQ(b->color.red, c.red);
        EXPECT_DOUBLE_EQ(b->color.green, c.green);
        EXPECT_DOUBLE_EQ(b->color.alpha, c.refused ? 0.1 : 1);
    }
}

// Old patchers send "color" to a box of a class made with the legacy colour flag: a palette
// index clamped into the palette, or components in 255ths; the attribute takes it.
TEST_F(BoxServices, TheLegacyColourMessage) {
    ASSERT_NE(load(doc({box_json("obj-1", "kpsvc_oldknob", "", 20), box_json("obj-2", "kpsvc_knob", "", 120)})), nullptr);
    // The same text can mean different things by route: 16 is clamped to the last palette entry by
    // the message but gives entry 0 through the attribute. In 255ths, 127.5 becomes 0.5, while
    // components such as 0.5 and 0.25 stay as given.
    struct Case {
        int box;   // 1: made with the flag; 2: without it (the attribute's own forms)
        const char* message;
        double red, green, blue, alpha;
    } cases[] = {
        {1, "16", 1, 138 / 255.0, 215 / 255.0, 1},   // beyond the palette: its last entry
        {2, "16", 1, 1, 1, 1},                       // the attribute: its first
        {1, "-1", 1, 1, 1, 1},
        {1, "5", 1, 227 / 255.0, 23 / 255.0, 1},
        {1, "255 0 127.5", 1, 0, 0.5, 1},
        {1, "0.5 0.25 0. 0.4", 0.5, 0.25, 0, 0.4},
        {1, "1 2", 0.1, 0.1, 0.1, 0.1},              // two numbers: nothing
        {1, "1 2 3 4 5", 0.1, 0.1, 0.1, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.box) + ": color " + c.message);
        t_jbox* b = nth(c.box);
        b->color = t_jrgba{0.1, 0.1, 0.1, 0.1};
        // The text goes in as a message, not as an attribute value. For the box without the flag
        // that message ends up at its colour attribute.
        object_method_parse(b, gensym("color"), c.message, nullptr);
        // Compared with a small tolerance, since some components come from a division by 255.
        EXPECT_NEAR(b->color.red, c.red, 1e-9);
        EXPECT_NEAR(b->color.green, c.green, 1e-9);
        EXPECT_NEAR(b->color.blue, c.blue, 1e-9);
        EXPECT_NEAR(b->color.alpha, c.alpha, 1e-9);
    }
    EXPECT_EQ(object_attr_get(nth(1), gensym("color")), nullptr) << "the message alone: no attribute";
}

// Only a class set up with the colour flag has the "color" attribute: a message box and a
// comment have none (their colours are their own), an object box has it.
TEST_F(BoxServices, OnlyClassesThatAskForItHaveTheColourAttribute) {
    ASSERT_NE(load(doc({box_json("obj-1", "kpsvc_knob", "", 20), box_json("obj-2", "kpsvc_plain", "", 120),
                        box_json("obj-3", "newobj", "kptest_sink a", 220), box_json("obj-4", "message", "hello", 320),
                        box_json("obj-5", "comment", "words", 420)})),
              nullptr);
    struct Case {
        int box;
        bool has;
    } cases[] = {{1, true}, {2, false}, {3, true}, {4, false}, {5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        t_jbox* b = nth(c.box);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(object_attr_get(b, gensym("color")) != nullptr, c.has);
        // The starting colour differs by class, so where there is no attribute the box is compared
        // with its own earlier colour.
        t_jrgba was = b->color;
        long ok = object_attr_setparse(b, gensym("color"), "0.5 0.25 0.");
        // 0.25 has an exact binary form, so comparing with == is sound. The result of the call is
        // only printed on failure.
        EXPECT_EQ(b->color.green == 0.25, c.has) << ok;
        if (!c.has) {
            EXPECT_EQ(b->color.red, was.red);
        }
    }
}

TEST_F(BoxServices, CodeReadsTheBoxThroughReadOnlyAttributes) {
    t_jbox* b = load(doc({box_json("obj-1", "newobj", "kptest_three", 20), box_json("obj-2", "kpsvc_knob", "", 120)}));
    ASSERT_NE(b, nullptr);
    // For an object box this is the class of the object inside, "kptest_three", and not "newobj",
    // the class named in the box dictionary.
    EXPECT_EQ(object_attr_getsym(b, gensym("kelclass")), gensym("kptest_three"));
    EXPECT_EQ(object_attr_getlong(b, gensym("numinlets")), 3);
    EXPECT_EQ(object_attr_getlong(b, gensym("numoutlets")), 2);
    EXPECT_EQ(object_attr_getobj(b, gensym("patcher")), (void*)p);
    // A knob is its own object, so the attribute leads back to the same pointer.
    EXPECT_EQ(object_attr_getobj(nth(2), gensym("object")), (void*)nth(2));
    EXPECT_EQ(object_attr_getchar(nth(2), gensym("drawfirstin")), 1);
    // Users cannot set them.
    object_attr_setlong(b, gensym("numinlets"), 7);
    EXPECT_EQ(object_attr_getlong(b, gensym("numinlets")), 3);
    EXPECT_EQ(object_attr_attr_getlong(b, gensym("numinlets"), gensym("jboxattr")), 1);
}

// Sends the stacking messages straight to the box and reads the result from the patcher's list:
// the first box is in front, the last at the back.
TEST_F(BoxServices, StackingAndDumpMessagesReachTheBox) {
    ASSERT_NE(load(doc({box_json("obj-1", "kpsvc_knob", "", 20), box_json("obj-2", "kpsvc_knob", "", 120)})), nullptr);
    t_jbox* front = jpatcher_get_firstobject(p);   // the patcher lists its boxes front to back
    ASSERT_NE(front, jpatcher_get_lastobject(p));
    // object_method returns a pointer-sized value, so the answer is narrowed to a number through
    // intptr_t.
    EXPECT_EQ((long)(intptr_t)object_method(front, gensym("canmoveforward")), 0);
    EXPECT_EQ((long)(intptr_t)object_method(front, gensym("canmovebackward")), 1);
    object_method(front, gensym("sendtoback"));
    EXPECT_EQ(jpatcher_get_lastobject(p), front);
    object_method(front, gensym("bringtofront"));
    EXPECT_EQ(jpatcher_get_firstobject(p), front);
    // Must exist before the dump is sent, as it collects what is printed from then on.
    Capture cap;
    nth(1)->varname = gensym("dial");
    object_method(nth(1), gensym("boxdump"));
    EXPECT_TRUE(cap.has("jbox: varname=[dial] kelclass=[kpsvc_knob] background=[0]")) << cap.all();
    nth(1)->varname = gensym("");
}

// A round trip: what saving wrote for a frozen and an instance attribute must build the same box
// again, marks included, so that a second save writes the same keys.
TEST_F(BoxServices, SavedInstanceAndFrozenAttributesComeBackOnLoad) {
    t_jbox* b = load(doc({box_json("obj-1", "kpsvc_knob", "", 20)}));
    ASSERT_NE(b, nullptr);
    Knob* k = (Knob*)b;
    k->level = 3;
    ASSERT_EQ(object_attr_freeze(b, gensym("level"), 1), 0);
    t_atom v;
    atom_setsym(&v, gensym("blue"));
    ASSERT_EQ(object_addattr_atoms(b, gensym("colourway"), gensym("atom"), 0x300, 1, &v), 0);
    object_attr_addattr_parse(b, "colourway", "instanceattr", gensym("long"), 0, "1");
    std::string saved = save_text(p);
    object_free(p);
    // Cleared so that nothing frees the patcher twice, as load would simply overwrite it. From
    // here b and k point at a freed box and must not be used.
    p = nullptr;

    t_jbox* again = load(saved);
    ASSERT_NE(again, nullptr) << saved;
    EXPECT_EQ(object_attr_getsym(again, gensym("colourway")), gensym("blue"));
    EXPECT_EQ(object_attr_attr_getlong(again, gensym("colourway"), gensym("instanceattr")), 1);
    EXPECT_EQ(object_attr_attr_getlong(again, gensym("level"), gensym("frozen")), 1);
    EXPECT_EQ(((Knob*)again)->level, 3);
    // Saved once more, the same keys are written.
    t_dictionary* d = dictionary_new();
    jbox_appendattributes(again, d);
    EXPECT_TRUE(dictionary_hasentry(d, gensym("instance_attributes")));
    EXPECT_TRUE(dictionary_hasentry(d, gensym("frozen_box_attributes")));
    object_free(d);
}

// Attribute-attributes saved with a box apply to that box's attributes as it loads, and an entry
// for an attribute the box does not have is passed over. "orderbefore" names the box it is stacked
// next to.
TEST_F(BoxServices, SavedAttributeAttributesAndStackingPlaceApplyOnLoad) {
    t_jbox* b = load(doc({box_json("obj-1", "kpsvc_knob", "", 20),
                          box_json("obj-2", "kpsvc_knob", "", 120,
                                   ",\"orderbefore\":\"obj-1\",\"saved_attribute_attributes\":{\"mood\":{\"label\":\"Feeling\"},"
                                   "\"nosuch\":{\"label\":\"x\"}}")}));
    ASSERT_NE(b, nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_attr_getvalueof(nth(2), gensym("mood"), gensym("label"), &ac, &av), 0);
    ASSERT_GE(ac, 1);
    EXPECT_EQ(atom_getsym(av), gensym("Feeling"));
    // The value comes back in memory allocated for the caller, who frees it.
    sysmem_freeptr(av);
    // Put just behind obj-1 although it was made later.
    EXPECT_EQ(jpatcher_get_firstobject(p), nth(1));
    EXPECT_EQ(jpatcher_get_lastobject(p), nth(2));
}

// Reads the marks through a box rather than its class, each turned into text so that symbols,
// numbers and lists compare in one way.
TEST_F(BoxServices, CommonAttributesCarryWhatTheInspectorShows) {
    t_jbox* b = load(doc({box_json("obj-1", "kpsvc_knob", "", 20)}));
    ASSERT_NE(b, nullptr);
    struct Case {
        const char* attr;
        const char* attrattr;
        const char* text;   // the value as text
    };
    const Case cases[] = {
        {"hidden", "label", "\"Hide on Lock\""},  {"hidden", "default", "0"},
        {"hint", "style", "text_large_onesymbol"}, {"varname", "style", "filtertext"},
        {"varname", "filterval", ".:"},            {"fontface", "enumvals", "regular bold italic \"bold italic\""},
        {"fontsize", "category", "Font"},          {"ignoreclick", "category", "Behavior"},
        {"presentation_rect", "default", "0. 0. 0. 0."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attr) + " " + c.attrattr);
        long ac = 0;
        t_atom* av = nullptr;
        ASSERT_EQ(object_attr_attr_getvalueof(b, gensym(c.attr), gensym(c.attrattr), &ac, &av), 0);
        char* text = nullptr;
        long size = 0;
        // Given a null text and a size of 0, the call allocates the text itself, so it has to be
        // freed here. Symbols with spaces come out in quotes, which is why some expected values
        // carry them.
        atom_gettext(ac, av, &size, &text, 0);
        EXPECT_STREQ(text, c.text);
        sysmem_freeptr(text);
        sysmem_freeptr(av);
    }
    // Saving writes a flag attribute only when it differs from its default.
    struct Save {
        char hidden;
        bool written;
    };
    for (const Save& c : {Save{0, false}, Save{1, true}}) {
        b->hidden = c.hidden;
        t_dictionary* d = dictionary_new();
        jbox_appendattributes(b, d);
        EXPECT_EQ(dictionary_hasentry(d, gensym("hidden")) != 0, c.written);
        // The rectangle is written in both cases, whatever the flag does.
        EXPECT_TRUE(dictionary_hasentry(d, gensym("patching_rect")));
        object_free(d);
    }
    b->hidden = 0;
}

// Numbers outside the range become 0 rather than the nearest valid value, and a word is ignored.
// Starting from 1 keeps these apart: "7" gives 0, "center" leaves 1.
TEST_F(BoxServices, TextJustificationTakesNumbersOnlyOnClassesThatAskForIt) {
    ASSERT_NE(load(doc({box_json("obj-1", "newobj", "kptest_sink a", 20, ",\"textjustification\":1"),
                        box_json("obj-2", "kpsvc_knob", "", 120)})),
              nullptr);
    t_jbox* b = nth(1);
    EXPECT_EQ(b->textjustification, 1);   // read from the box dictionary
    struct Case {
        const char* text;
        char after;   // from 1
    };
    for (const Case& c : {Case{"2", 2}, Case{"7", 0}, Case{"-1", 0}, Case{"center", 1}}) {
        SCOPED_TRACE(c.text);
        b->textjustification = 1;
        object_attr_setparse(b, gensym("textjustification"), c.text);
        EXPECT_EQ(b->textjustification, c.after);
    }
    EXPECT_EQ(object_attr_get(nth(2), gensym("textjustification")), nullptr);
}

namespace {

struct Painter {
    t_object ob;
    t_symbol* filename;
};
t_class* s_painter = nullptr;
std::vector<std::string>& painter_log() {
    static std::vector<std::string> log;
    return log;
}
// Called with the box and the file name as typed arguments. It stores itself in the box under
// "jspainter", which is where the box finds its painter when the file changes.
void* painter_new(t_jbox* box, t_symbol* file) {
    Painter* x = (Painter*)object_alloc(s_painter);
    x->filename = file;
    object_obex_store(box, gensym("jspainter"), (t_object*)x);
    painter_log().push_back(std::string("new ") + file->s_name);
    return x;
}
// Logs the painter's own file name, so the log shows that the old painter was reset and not the
// new one.
void painter_resetbox(Painter* x) { painter_log().push_back(std::string("resetbox ") + x->filename->s_name); }

} // namespace

TEST_F(BoxServices, ScriptPainterFilesMakeAPainterAndAreSaved) {
    // Without a painter class the file name is still kept and saved.
    t_jbox* b = load(doc({box_json("obj-1", "kpsvc_knob", "", 20, ",\"jspainterfile\":\"dial.js\"")}));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(object_attr_getsym(b, gensym("jspainterfile")), gensym("dial.js"));
    EXPECT_NE(save_text(p).find("\"jspainterfile\" : \"dial.js\""), std::string::npos) << save_text(p);

    // Made only now because the first half of the test needs the class to be missing. Once
    // registered, it remains for the rest of the process.
    s_painter = class_new("jspainter", M(painter_new), nullptr, sizeof(Painter), nullptr, A_CANT, 0);
    class_addattr(s_painter, attr_offset_new("filename", gensym("symbol"), 0, nullptr, nullptr, offsetof(Painter, filename)));
    class_addmethod(s_painter, M(painter_resetbox), "resetbox", 0);
    class_register(gensym("nobox"), s_painter);
    struct Case {
        const char* set;
        std::vector<std::string> log;
        const char* get;
    };
    // Changing the file resets the old painter before the new one is made. Clearing the name only
    // resets, and nothing about the painter is saved after that.
    const Case cases[] = {
        {"knob.js", {"new knob.js"}, "knob.js"},
        {"other.js", {"resetbox knob.js", "new other.js"}, "other.js"},
        {"\"\"", {"resetbox other.js"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        painter_log().clear();
        object_attr_setparse(b, gensym("jspainterfile"), c.set);
        EXPECT_EQ(painter_log(), c.log);
        EXPECT_EQ(object_attr_getsym(b, gensym("jspainterfile")), gensym(c.get));
    }
    EXPECT_EQ(save_text(p).find("jspainterfile"), std::string::npos);
}

namespace {
std::string attrattr_text(t_class* c, const char* attr, const char* attrattr) {
    long ac = 0;
    t_atom* av = nullptr;
    if (class_attr_attr_getvalueof(c, gensym(attr), gensym(attrattr), &ac, &av) != 0) return "<none>";
    std::string s = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av)->s_name : ac > 0 ? std::to_string(atom_getlong(av)) : "";
    sysmem_freeptr(av);
    return s;
}
// A box class with nothing beyond the common attributes and no colour flag. It is never registered
// and no box is made of it, so the Knob size and functions only fill in the arguments.
t_class* plain_box_class(const char* name) {
    t_class* c = class_new(name, M(plain_new), M(knob_free), sizeof(Knob), nullptr, A_GIMME, 0);
    jbox_initclass(c, 0);
    return c;
}
} // namespace

// Box classes get the common attributes copied in one pass: each class holds attribute
// objects of its own, in the order and with the type, flags and accessors of the others',
// so a class changing an attribute itself (its flags, its filter, its getter) or replacing
// it changes nothing of any other box class, older or later.
TEST_F(BoxServices, EachBoxClassHoldsItsOwnCommonAttributes) {
    t_class* first = plain_box_class("kpsvc_own_first");
    // The names held by a class with only common attributes decide what is compared, so extras
    // such as the knob's level and colour are left out when s_knob is checked.
    std::vector<t_symbol*> common;
    {
        long n = 0;
        t_symbol** names = nullptr;
        ASSERT_EQ(class_attr_getnames(first, &n, &names), 0);
        // Copied before the array is freed; only the array was allocated for the caller, while the
        // symbols remain valid.
        common.assign(names, names + n);
        sysmem_freeptr(names);
    }
    ASSERT_GE(common.size(), 30u);
    // The common attributes as c holds them, one line each; "-" for one it lacks.
    auto looks = [&](t_class* c) {
        std::vector<std::string> out;
        for (t_symbol* name : common) {
            t_attr* a = class_attr_get(c, name);
            char line[256];
            if (a) std::snprintf(line, sizeof line, "%s %s %ld %p %p %p", name->s_name, a->type->s_name, a->flags,
                                 (void*)a->get, (void*)a->set, (void*)a->filter);
            else std::snprintf(line, sizeof line, "%s -", name->s_name);
            out.emplace_back(line);
        }
        return out;
    };
    struct Change {
        const char* what;
        const char* attr;
        // Takes the class as well as the attribute, since replacing an attribute has to go through
        // its class.
        std::function<void(t_attr*, t_class*)> apply;
    };
    const std::vector<Change> changes = {
        {"flags", "hidden", [](t_attr* a, t_class*) { object_method(a, gensym("setflags"), (void*)(t_atom_long)ATTR_SET_OPAQUE_USER); }},
        {"clip filter", "fontsize", [](t_attr* a, t_class*) { attr_addfilterset_clip(a, 1, 1, 9., 12.); }},
        {"getter", "hint", [](t_attr* a, t_class*) { a->get = nullptr; }},
        {"replaced", "annotation", [](t_attr*, t_class* c) {
             class_addattr(c, attribute_new("annotation", gensym("long"), 0, nullptr, nullptr));
         }},
    };
    const std::vector<std::string> before = looks(first);
    // s_knob was made earlier and with other flags, yet its common attributes must look the same
    // as those of the new class.
    ASSERT_EQ(looks(s_knob), before);
    int n = 0;
    for (const Change& ch : changes) {
        SCOPED_TRACE(ch.what);
        std::string base = "kpsvc_own_" + std::to_string(n++);
        // One class is changed, one made before the change is compared with it, and a third is
        // made afterwards. Together they show that neither existing classes nor the source of
        // later copies is touched.
        t_class* changed = plain_box_class((base + "_a").c_str());
        t_class* other = plain_box_class((base + "_b").c_str());
        ASSERT_EQ(looks(changed), before);
        ASSERT_EQ(looks(other), before);
        t_attr* mine = class_attr_get(changed, gensym(ch.attr));
        ASSERT_NE(mine, nullptr);
        // Looking alike is not enough: the attribute objects themselves must be different ones, or
        // a change would reach the other class.
        EXPECT_NE(mine, class_attr_get(other, gensym(ch.attr)));
        EXPECT_NE(mine, class_attr_get(first, gensym(ch.attr)));
        // Last use of mine: in the "replaced" case the class holds another attribute object after
        // this.
        ch.apply(mine, changed);
        // Shows that the comparison does notice the change; without it the equalities below would
        // prove nothing.
        EXPECT_NE(looks(changed), before);
        EXPECT_EQ(looks(other), before);
        EXPECT_EQ(looks(first), before);
        EXPECT_EQ(looks(s_knob), before);
        EXPECT_EQ(looks(plain_box_class((base + "_c").c_str())), before);
    }
}

// Every box class starts with the same attribute-attributes; a class that changes one
// (replacing it, setting its value, deleting it) changes only its own, and the box
// classes made later start from the untouched set.
TEST_F(BoxServices, AClassChangingACommonAttributeAttributeChangesOnlyItsOwn) {
    struct Change {
        const char* what;
        std::function<void(t_class*)> apply;
        const char* attr;
        const char* attrattr;
        const char* after;   // what the changed class reads; others keep `before`
        const char* before;
    };
    // The four ways reach the value by different routes: adding anew over the old one, setting it
    // through the class, deleting it from the attribute object, and setting it on the attribute
    // object.
    const std::vector<Change> changes = {
        {"replaced", [](t_class* c) { class_attr_addattr_format(c, "patching_rect", "label", gensym("symbol"), 0, "c", "Where"); },
         "patching_rect", "label", "Where", "Patching Rectangle"},
        {"value set", [](t_class* c) {
             t_atom a;
             atom_setsym(&a, gensym("Behavior"));
             class_attr_attr_setvalueof(c, gensym("hidden"), gensym("category"), 1, &a);
         },
         "hidden", "category", "Behavior", "Appearance"},
        {"deleted", [](t_class* c) { object_deleteattr(class_attr_get(c, gensym("varname")), gensym("label")); },
         "varname", "label", "<none>", "Scripting Name"},
        {"value set through the attribute", [](t_class* c) { object_attr_setlong(class_attr_get(c, gensym("hidden")), gensym("save"), 0); },
         "hidden", "save", "0", "1"},
    };
    int n = 0;
    for (const Change& ch : changes) {
        SCOPED_TRACE(ch.what);
        std::string base = "kpsvc_share_" + std::to_string(n++);
        t_class* changed = plain_box_class((base + "_a").c_str());
        t_class* other = plain_box_class((base + "_b").c_str());
        // Checks the starting value first, so that a change leaking from an earlier case is
        // noticed before this one is applied.
        ASSERT_EQ(attrattr_text(changed, ch.attr, ch.attrattr), ch.before);
        ch.apply(changed);
        EXPECT_EQ(attrattr_text(changed, ch.attr, ch.attrattr), ch.after);
        EXPECT_EQ(attrattr_text(other, ch.attr, ch.attrattr), ch.before);
        // Made after the change, and so built from whatever the common set holds now.
        t_class* later = plain_box_class((base + "_c").c_str());
        EXPECT_EQ(attrattr_text(later, ch.attr, ch.attrattr), ch.before);
        EXPECT_EQ(attrattr_text(s_knob, ch.attr, ch.attrattr), ch.before);
    }
}

// The assistance of a subpatcher box's ports is what its inlet and outlet boxes inside say:
// their comment in double quotes, else what the port does.
TEST_F(BoxServices, ASubpatcherBoxsPortsAssistWithTheirPortBoxesComments) {
    std::string in = inner({box_json("obj-1", "inlet", "", 20, ",\"comment\":\"the notes\""), box_json("obj-2", "inlet", "", 200),
                            box_json("obj-3", "outlet", "", 20), box_json("obj-4", "outlet", "", 200, ",\"comment\":\"done\"")});
    ASSERT_NE(load(doc({box_json("obj-1", "newobj", "p two", 20, ",\"patcher\":" + in)})), nullptr);
    t_jbox* holder = nth(1);
    ASSERT_EQ(jbox_numinlets(holder), 2);
    ASSERT_EQ(jbox_numoutlets(holder), 2);
    struct Case {
        // Kind 1 asks about an inlet and kind 2 about an outlet; the index counts from 0, left to
        // right.
        long kind, index;
        const char* ends;
    } cases[] = {
        {1, 0, "\"the notes\""},
        {1, 1, "Outputs Incoming Messages to Patcher"},
        {2, 0, "Sends Messages Out Patcher's Outlet"},
        {2, 1, "\"done\""},
    };
    for (const Case& c : cases) {
        char text[1024] = "", hot = 0;
        assist_getstring(holder, c.kind, c.index, text, &hot);
        std::string t = text, want = c.ends;
        // Only the end of the text is compared, as other words may come before it. The length is
        // checked first because the subtraction would wrap around for a shorter text.
        EXPECT_TRUE(t.size() >= want.size() && t.compare(t.size() - want.size(), want.size(), want) == 0)
            << c.kind << "/" << c.index << ": " << t;
    }
    // The ports follow the boxes' places: moved to the right, the first inlet is the second.
    t_jbox* first = jpatcher_getboxfromid((t_jpatcher*)jbox_get_object(holder), gensym("obj-1"));
    // Moves the commented inlet from x 20 to 300, past the one at 200, so its comment must now be
    // found at index 1.
    t_rect r{300, 20, 30, 30};
    jbox_set_patching_rect(first, &r);
    char text[1024] = "";
    // The last argument may be null when the caller does not want to know about the hot inlet.
    assist_getstring(holder, 1, 1, text, nullptr);
    EXPECT_NE(std::string(text).find("\"the notes\""), std::string::npos) << text;
}
