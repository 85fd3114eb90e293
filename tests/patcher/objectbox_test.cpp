// What an object box keeps of the object it holds and its small messages: the held
// object's "save2" messages, its attributes marked for saving (defaults left out, in name
// order) and those frozen, all given back when the patcher is loaded again; its text
// margins; its old colour index; and its answers for pictures and auto-locking.
#include "patcher_env.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_symbol.h"
#include "objects/kel_utility.h"
#include "sched/kel_qelem.h"
#include "patcher/kel_textfield.h"

#include <cstddef>
#include <string>
#include <vector>

using namespace kptest;

namespace {

#define M(fn) ((method)(void (*)(void))(fn))

// A plain object with saved attributes, an unsaved one, and messages of its own for "save2".
struct Keeper {
    t_object ob;
    t_atom_long level, quiet;
    t_symbol* mode;
    t_symbol* zeta;
    std::vector<std::string>* notes;
};
t_class* s_keeper = nullptr;
std::vector<std::string> s_notes;

void* keeper_new(t_symbol*, long, t_atom*) {
    auto* x = (Keeper*)object_alloc(s_keeper);
    if (!x) return nullptr;
    x->level = x->quiet = 0;
    x->mode = gensym("plain");
    x->zeta = gensym("z");
    return x;
}
// The messages it writes: "#B" names the box being made when they are read back.
void keeper_save2(Keeper* x, t_binbuf* b) {
    binbuf_vinsert(b, "ssl", gensym("#B"), gensym("note"), (long)x->level);
    binbuf_vinsert(b, "sss", gensym("#B"), gensym("note"), x->mode);
}
void keeper_note(Keeper*, t_symbol*, long ac, t_atom* av) {
    std::string s;
    for (long i = 0; i < ac; i++) {
        if (i) s += " ";
        s += av[i].a_type == A_LONG ? std::to_string(av[i].a_w.w_long) : std::string(atom_getsym(av + i)->s_name);
    }
    s_notes.push_back(s);
}

void keeper_class() {
    if (s_keeper) return;
    t_class* c = class_new("kptest_keeper", M(keeper_new), nullptr, sizeof(Keeper), nullptr, A_GIMME, 0);
    class_addattr(c, attr_offset_new("zeta", gensym("symbol"), 0, nullptr, nullptr, offsetof(Keeper, zeta)));
    class_attr_addattr_parse(c, "zeta", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "zeta", "default", gensym("symbol"), 0, "z");
    class_addattr(c, attr_offset_new("level", gensym("long"), 0, nullptr, nullptr, offsetof(Keeper, level)));
    class_attr_addattr_parse(c, "level", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "level", "default", gensym("long"), 0, "0");
    class_addattr(c, attr_offset_new("mode", gensym("symbol"), 0, nullptr, nullptr, offsetof(Keeper, mode)));
    class_attr_addattr_parse(c, "mode", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "mode", "default", gensym("symbol"), 0, "plain");
    class_addattr(c, attr_offset_new("quiet", gensym("long"), 0, nullptr, nullptr, offsetof(Keeper, quiet)));
    class_addmethod(c, M(keeper_save2), "save2", A_CANT, 0);
    class_addmethod(c, M(keeper_note), "note", A_GIMME, 0);
    class_register(gensym("box"), c);
    s_keeper = c;
}

std::string patcher_with(const std::string& extra, bool tall = false) {
    return std::string("{\"patcher\":{\"rect\":[0,0,300,200],\"tallnewobj\":") + (tall ? "1" : "0") +
           ",\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_keeper\",\"id\":\"k\","
           "\"patching_rect\":[10,10,100,22]" +
           extra + "}}],\"lines\":[]}}";
}

class ObjectBox : public ::testing::Test {
protected:
    void SetUp() override {
        init();
        textfield_initclass();
        keeper_class();
        s_notes.clear();
    }
    t_jbox* box(t_jpatcher* p) { return jpatcher_getboxfromid(p, gensym("k")); }
    Keeper* held(t_jpatcher* p) { return (Keeper*)jbox_get_object(box(p)); }
    // The box's dictionary as it saves.
    t_dictionary* saved(t_jpatcher* p) {
        t_dictionary* d = dictionary_new();
        jbox_appendtodictionary(box(p), d);
        return d;
    }
};

} // namespace

// Registering the class interns its names; nothing else in Kel makes the one spelt "viewvisibilty".
TEST_F(ObjectBox, RegistrationInternsTheBoxsNames) {
    EXPECT_NE(kel_symbol_find("viewvisibilty"), nullptr);
    EXPECT_EQ(kel_symbol_find("viewvisibilty_not_interned"), nullptr);
}

TEST_F(ObjectBox, TheHeldObjectsSavedAttributesAndMessagesComeBack) {
    t_jpatcher* p = load_string(patcher_with(""));
    ASSERT_NE(p, nullptr);
    Keeper* k = held(p);
    ASSERT_NE(k, nullptr);
    object_attr_setlong(k, gensym("level"), 7);
    object_attr_setsym(k, gensym("zeta"), gensym("last"));
    object_attr_setlong(k, gensym("quiet"), 3);
    t_dictionary* d = saved(p);
    t_object* sub = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("saved_object_attributes"), &sub), 0) << save_text(p);
    // The changed ones in name order; "mode" holds its default and "quiet" is not marked.
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys((t_dictionary*)sub, &n, &keys);
    std::vector<std::string> names;
    for (long i = 0; i < n; i++) names.push_back(keys[i]->s_name);
    if (keys) dictionary_freekeys((t_dictionary*)sub, n, keys);
    EXPECT_EQ(names, (std::vector<std::string>{"level", "zeta"}));
    EXPECT_FALSE(dictionary_hasentry(d, gensym("frozen_object_attributes")));
    // "save2" keeps the object's messages, separators included.
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, gensym("save2"), &ac, &av), 0);
    EXPECT_EQ(ac, 8);
    object_free(d);

    // Loaded again: the attributes are set and the messages reach the new object.
    std::string text = save_text(p);
    object_free(p);
    t_jpatcher* again = load_string(text, "again");
    ASSERT_NE(again, nullptr) << text;
    Keeper* k2 = held(again);
    ASSERT_NE(k2, nullptr);
    EXPECT_EQ(k2->level, 7);
    EXPECT_EQ(k2->zeta, gensym("last"));
    EXPECT_EQ(k2->quiet, 0);
    EXPECT_EQ(s_notes, (std::vector<std::string>{"7", "plain"}));
    object_free(again);
}

TEST_F(ObjectBox, AFrozenAttributeIsSavedFrozenAndFrozenAgain) {
    t_jpatcher* p = load_string(patcher_with(""));
    ASSERT_NE(p, nullptr);
    object_attr_setsym(held(p), gensym("mode"), gensym("bright"));
    ASSERT_EQ(object_attr_freeze(held(p), gensym("mode"), 1), 0);
    object_attr_setsym(held(p), gensym("mode"), gensym("later"));   // the frozen value stays "bright"
    t_dictionary* d = saved(p);
    t_object* frozen = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("frozen_object_attributes"), &frozen), 0) << save_text(p);
    t_symbol* v = nullptr;
    EXPECT_EQ(dictionary_getsym((t_dictionary*)frozen, gensym("mode"), &v), 0);
    EXPECT_EQ(v, gensym("bright"));
    object_free(d);
    std::string text = save_text(p);
    object_free(p);
    t_jpatcher* again = load_string(text, "again");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(held(again)->mode, gensym("bright"));
    t_attr* a = object_attr_get(held(again), gensym("mode"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(object_attr_getlong(a, gensym("frozen")), 1);
    object_free(again);
}

// A loaded box makes its text field only when something asks for it (a headless run never
// does: the field costs more than the rest of the box), and the field it makes then has the
// object box's typing rules, as one made at once would.
TEST_F(ObjectBox, ATextFieldMadeWhenAskedHasTheBoxsTypingRules) {
    for (long enters : {1L, 0L}) {
        long was = g_kel_newobj_return_enters;
        g_kel_newobj_return_enters = enters;
        t_jpatcher* p = load_string(patcher_with(""));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(box(p)->textfield, nullptr) << "no field before it is asked for";
        t_object* tf = jbox_get_textfield(box(p));
        ASSERT_NE(tf, nullptr);
        EXPECT_EQ(object_attr_getchar(tf, gensym("editwhenunlocked")), 1);
        EXPECT_EQ(textfield_get_autofixwidth(tf), 1);
        EXPECT_EQ(textfield_get_editonclick(tf), 0);
        EXPECT_EQ(textfield_get_wantsreturn(tf), enters ? 0 : 1) << enters;
        g_kel_newobj_return_enters = was;
        object_free(p);
    }
}

// An imprinted patcher writes every look of its boxes; read back, the boxes hold them, and
// the file they write again is the same, byte for byte, with each look in the same place.
TEST_F(ObjectBox, AnImprintedPatcherSavesTheSameFileAfterAReload) {
    for (const char* imprint : {"0", "1"}) {
        std::string text = std::string("{\"patcher\":{\"rect\":[0,0,300,200],\"imprint\":") + imprint +
                           ",\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_keeper\",\"id\":\"k\","
                           "\"patching_rect\":[10,10,100,22]}}],\"lines\":[]}}";
        t_jpatcher* p = load_string(text);
        ASSERT_NE(p, nullptr);
        std::string first = save_text(p);
        object_free(p);
        t_jpatcher* again = load_string(first, "again");
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(save_text(again), first) << "imprint " << imprint;
        EXPECT_EQ(first.find("\"fontname\"") != std::string::npos, imprint[0] == '1') << first;
        object_free(again);
    }
}

TEST_F(ObjectBox, MarginsColourAndSmallAnswers) {
    for (bool tall : {false, true}) {
        t_jpatcher* p = load_string(patcher_with("", tall));
        ASSERT_NE(p, nullptr);
        t_object* tf = jbox_get_textfield(box(p));
        ASSERT_NE(tf, nullptr);
        double l = 0, t = 0, r = 0, b = 0;
        ASSERT_EQ(textfield_get_textmargins(tf, &l, &t, &r, &b), 0);
        EXPECT_EQ((std::vector<double>{l, t, r, b}), (std::vector<double>{4, tall ? 6.0 : 4.0, 4, tall ? 6.0 : 4.0}));
        object_free(p);
    }
    t_jpatcher* p = load_string(patcher_with(""));
    ASSERT_NE(p, nullptr);
    t_object* b = (t_object*)box(p);
    // Changing the patcher's setting gives its object boxes the other margins.
    object_attr_setchar(p, gensym("tallnewobj"), 1);
    double l = 0, t = 0, r = 0, bottom = 0;
    textfield_get_textmargins(jbox_get_textfield(box(p)), &l, &t, &r, &bottom);
    EXPECT_EQ(t, 6);
    // The old colour index as the border colour.
    t_atom a;
    atom_setlong(&a, 3);
    object_method_typed(b, gensym("color"), 1, &a, nullptr);
    t_jrgba want{}, got{};
    set_jrgba_from_boxcolor_index(4, &want);
    jbox_get_color(box(p), &got);
    EXPECT_DOUBLE_EQ(got.red, want.red);
    EXPECT_DOUBLE_EQ(got.green, want.green);
    EXPECT_DOUBLE_EQ(got.blue, want.blue);
    // "bordercolor" is "color" under a second name, never saved itself.
    double bc[4] = {0, 0, 0, 0};
    ASSERT_EQ(object_attr_getdouble_array(b, gensym("bordercolor"), 4, bc), 4);
    EXPECT_DOUBLE_EQ(bc[0], want.red);
    double red[4] = {1, 0, 0, 1};
    object_attr_setdouble_array(b, gensym("bordercolor"), 4, red);
    jbox_get_color(box(p), &got);
    EXPECT_DOUBLE_EQ(got.red, 1);
    EXPECT_DOUBLE_EQ(got.green, 0);
    EXPECT_EQ(object_attr_attr_getlong(b, gensym("bordercolor"), gensym("save")), 0);
    EXPECT_EQ(object_attr_attr_getlong(b, gensym("bordercolor"), gensym("nodefaultname")), 1);
    EXPECT_EQ(save_text(p).find("bordercolor"), std::string::npos);
    // No picture of its own, and the canvas's auto-lock rule without a box view.
    EXPECT_EQ((long)(t_atom_long)object_method(b, gensym("getimage")), 0);
    EXPECT_EQ((long)(t_atom_long)object_method(b, gensym("noautolockunselected")), 1);
    object_free(p);
}

TEST_F(ObjectBox, ChangedAttributesBecomeArgumentsOfTheText) {
    t_class* c = class_findbyname(gensym("box"), gensym("newobj"));
    ASSERT_NE(c, nullptr);
    t_symbol* names[4] = {};
    t_symbol* labels[4] = {};
    ASSERT_GE(class_gettransforms(c, names, labels, 4), 1);
    EXPECT_EQ(names[0], gensym("transform_changedattrs"));
    EXPECT_EQ(labels[0], gensym("Changed Attributes to Arguments"));
    t_jpatcher* p = load_string(patcher_with(""));
    ASSERT_NE(p, nullptr);
    t_object* b = (t_object*)box(p);
    auto enabled = [&] { return (long)(t_atom_long)object_method(b, gensym("transform_changedattrs_enable")); };
    EXPECT_EQ(enabled(), 0) << "nothing changed yet";
    object_attr_setlong(held(p), gensym("level"), 9);
    object_attr_setsym(held(p), gensym("mode"), gensym("loud"));
    EXPECT_EQ(enabled(), 1);
    t_dictionary* out = nullptr;
    ASSERT_EQ((long)(t_atom_long)object_method(b, gensym("transform_changedattrs"), &out), 0);
    ASSERT_NE(out, nullptr);
    t_symbol* text = nullptr;
    ASSERT_EQ(dictionary_getsym(out, gensym("text"), &text), 0);
    EXPECT_STREQ(text->s_name, "kptest_keeper @level 9 @mode loud");
    EXPECT_FALSE(dictionary_hasentry(out, gensym("saved_object_attributes")));
    t_symbol* id = nullptr;
    EXPECT_EQ(dictionary_getsym(out, gensym("id"), &id), 0);
    EXPECT_EQ(id, gensym("k")) << "the box keeps its place and identity";
    object_free(out);
    object_free(p);
}

// "pcontrol" reaches the patcher layer for its help: a class without a help patcher says so.
TEST_F(ObjectBox, PcontrolAsksThePatcherLayerForHelp) {
    pcontrol_initclass();
    t_jpatcher* p = load_string(R"({"patcher":{"rect":[0,0,300,200],"boxes":[
{"box":{"kelclass":"newobj","text":"pcontrol","id":"pc","patching_rect":[10,10,60,22]}}],"lines":[]}})");
    ASSERT_NE(p, nullptr);
    t_object* pc = jbox_get_object(jpatcher_getboxfromid(p, gensym("pc")));
    ASSERT_NE(pc, nullptr);
    Capture cap;
    t_atom a;
    atom_setsym(&a, gensym("print"));
    typedmess(pc, gensym("help"), 1, &a);
    sched_dequeue();
    EXPECT_TRUE(cap.has("no help file found for print")) << cap.all();
    EXPECT_FALSE(cap.has("no help for print")) << cap.all();
    object_free(p);
}
