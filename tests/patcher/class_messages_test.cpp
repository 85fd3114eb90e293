// Messages and attributes of the patcher class that code sends by name: the title an
// associated object gives, the device a patcher runs in, the mixer's owner object, the
// attributes an attribute definer adds and saves, the tab placement the boxes read,
// creation and pasting by message, and a saver that writes the patcher itself.
#include "patcher_env.h"

#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_legacy.h"
#include "kernel/kel_obex.h"
#include "kernel/kel_msgdebug.h"
#include "kernel/kel_inout.h"
#include "tests/support/trace_loop.h"
#include "objects/kel_objects.h"
#include "sched/kel_qelem.h"

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace kptest;

namespace {

#define M(fn) ((method)(void (*)(void))(fn))

t_jpatcher* empty_patcher(const char* what = "empty") {
    return load_string("{\"patcher\":{\"boxes\":[],\"lines\":[]}}", what);
}
t_jpatcher* with_sub(const char* what = "withsub") {
    return load_string("{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p inner\",\"id\":\"obj-1\","
                       "\"patching_rect\":[10,10,80,22],\"patcher\":{\"boxes\":[],\"lines\":[]}}}],\"lines\":[]}}",
                       what);
}
t_jpatcher* sub_of(t_jpatcher* p) { return (t_jpatcher*)jbox_get_object(jpatcher_get_firstobject(p)); }
std::string sym_attr(t_object* o, const char* name) {
    t_symbol* s = object_attr_getsym(o, gensym(name));
    return s ? s->s_name : "(null)";
}

// An object of a class named as the test asks: the associated object, a device, a saver.
struct Thing {
    t_object ob;
    long calls;
    t_object* arg1;
    t_object* arg2;
};
t_class* thing_class(const char* name, method fn = nullptr, const char* selector = nullptr) {
    t_class* c = class_findbyname(gensym("nobox"), gensym(name));
    if (c) return c;
    c = class_new(name, nullptr, nullptr, sizeof(Thing), nullptr, 0);
    if (fn) class_addmethod(c, fn, selector, A_CANT, 0);
    class_register(gensym("nobox"), c);
    return c;
}
Thing* thing(const char* name) { return (Thing*)object_alloc(thing_class(name)); }

void* titleassoc(Thing*, t_jpatcher*, char** text) {
    *text = (char*)sysmem_newptr(32);
    std::snprintf(*text, 32, "%s", "Given by the owner");
    return nullptr;
}
void* goandsave(Thing* x, t_jpatcher* p, const char*, long* handled) {
    x->calls++;
    x->arg1 = (t_object*)p;
    *handled = 1;
    return nullptr;
}
void* saveattributes(Thing* x, t_jpatcher* p, t_dictionary* d) {
    x->calls++;
    x->arg1 = (t_object*)p;
    dictionary_appendlong(d, gensym("kptest_defined"), 7);
    return nullptr;
}

// The mixer's owner object, made by name with the engine and the top-level patcher.
std::vector<std::pair<t_object*, t_object*>> s_owners;
void* mixerowner_new(t_symbol*, long ac, t_atom* av) {
    if (ac < 2) return nullptr;
    Thing* x = (Thing*)object_alloc(thing_class("mixerpatcherowner"));
    x->arg1 = (t_object*)atom_getobj(av);
    x->arg2 = (t_object*)atom_getobj(av + 1);
    object_obex_storeflags(x->arg2, gensym("##mixerpatcherowner##"), x, OBJ_FLAG_REF);
    s_owners.push_back({x->arg1, x->arg2});
    return x;
}

class ClassMessages : public ::testing::Test {
protected:
    void SetUp() override { init(); }
};

} // namespace

TEST_F(ClassMessages, FullTitleComesFromTheAssociatedObjectThenTheTitleThenTheName) {
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":[],\"lines\":[]}}", "titled");
    object_method(p, gensym("setname"), gensym("named"));
    EXPECT_EQ(sym_attr((t_object*)p, "fulltitle"), "named");
    object_attr_setsym(p, gensym("title"), gensym("Titled"));
    EXPECT_EQ(sym_attr((t_object*)p, "fulltitle"), "Titled");
    thing_class("kptest_assoc", M(titleassoc), "titleassoc");
    Thing* owner = thing("kptest_assoc");
    object_method(p, gensym("setassoc"), owner);
    EXPECT_EQ(sym_attr((t_object*)p, "fulltitle"), "Given by the owner");
    // An associated object that cannot title leaves the title.
    Thing* plain = thing("kptest_plainassoc");
    object_method(p, gensym("setassoc"), plain);
    EXPECT_EQ(sym_attr((t_object*)p, "fulltitle"), "Titled");
    object_method(p, gensym("setassoc"), nullptr);
    object_free(p);
    object_free(owner);
    object_free(plain);
}

// The internal attributes code reads by name, as a table.
TEST_F(ClassMessages, InternalAttributesReadByName) {
    t_jpatcher* top = with_sub();
    t_jpatcher* sub = sub_of(top);
    ASSERT_TRUE(jpatcher_is_patcher((t_object*)sub));
    object_attr_setsym(sub, gensym("title"), gensym("Inner Title"));
    struct Case {
        t_jpatcher* p;
        const char* attr;
        std::string expect;
    } cases[] = {
        {top, "kelclass", "jpatcher"},   {sub, "parentclass", "jpatcher"}, {top, "parentclass", ""},
        {top, "filetype", "JSON"},       {sub, "filename", "Inner Title"},        {top, "pathname", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sym_attr((t_object*)c.p, c.attr), c.expect) << c.attr;
    // Fields with their defaults.
    for (auto [name, value] : std::vector<std::pair<const char*, long>>{
             {"save_frozen_text", 1}, {"lockededit", 0}, {"importing", 0}, {"ishelpfile", 0}, {"newviewdisabled", 0},
             {"showcpuusage", 0}, {"vol", 0}})
        EXPECT_EQ(object_attr_getlong(top, gensym(name)), value) << name;
    object_attr_setlong(top, gensym("lockededit"), 1);
    EXPECT_EQ(object_attr_getlong(top, gensym("lockededit")), 1);
    // An abstraction never opened for editing reads as not editable, although its flag is clear.
    object_method(sub, gensym("setclass"));
    EXPECT_EQ(sub->noedit, 0);
    EXPECT_EQ(object_attr_getlong(sub, gensym("noedit")), 1);
    object_attr_setlong(sub, gensym("editedabstraction"), 1);
    EXPECT_EQ(object_attr_getlong(sub, gensym("noedit")), 0);
    // The device frame takes its size from the open rectangle.
    t_atom r[4];
    atom_setlong(r, 0);
    atom_setlong(r + 1, 0);
    atom_setlong(r + 2, 320);
    atom_setlong(r + 3, 240);
    object_attr_setvalueof(top, gensym("openrect"), 4, r);
    EXPECT_EQ(object_attr_getfloat(top, gensym("deviceheight")), 240);
    object_free(top);
}

TEST_F(ClassMessages, CompiledFlagIsReadAndWrittenByCode) {
    t_jpatcher* p = empty_patcher();
    EXPECT_EQ((long)(intptr_t)object_method(p, gensym("getcompiledflag")), 0);
    object_method(p, gensym("setcompiledflag"), (void*)5);
    EXPECT_EQ((long)(intptr_t)object_method(p, gensym("getcompiledflag")), 1);
    object_method(p, gensym("setcompiledflag"), (void*)0);
    EXPECT_EQ((long)(intptr_t)object_method(p, gensym("getcompiledflag")), 0);
    object_free(p);
}

// The device is found at the hub holder: the outermost patcher of those holding the first
// device going up; its class names the host.
TEST_F(ClassMessages, TheDeviceOfAPatcherAndTheHostItNames) {
    t_jpatcher* top = with_sub("devtop");
    t_jpatcher* sub = sub_of(top);
    EXPECT_EQ(jpatcher_get_hubholder(sub), top) << "without a device: the top-level patcher";
    EXPECT_EQ(object_method(sub, gensym("getplugdevice")), nullptr);
    struct Case {
        const char* device_class;
        long rovi, keltilde;
    } cases[] = {{"roviowner", 1, 0}, {"kfr_device", 1, 0}, {"keltilde_plugdevice", 0, 1}, {"kptest_otherdevice", 0, 0}};
    for (const Case& c : cases) {
        Thing* d = thing(c.device_class);
        object_obex_storeflags(sub, gensym("##plugdevice##"), d, OBJ_FLAG_REF);
        EXPECT_EQ(jpatcher_get_hubholder(sub), sub) << c.device_class;
        // The parent holding the same device is the holder too.
        object_obex_storeflags(top, gensym("##plugdevice##"), d, OBJ_FLAG_REF);
        EXPECT_EQ(jpatcher_get_hubholder(sub), top) << c.device_class;
        EXPECT_EQ(object_method(sub, gensym("getplugdevice")), (void*)d);
        EXPECT_EQ((long)(intptr_t)object_method(sub, gensym("isinrovi")), c.rovi) << c.device_class;
        EXPECT_EQ((long)(intptr_t)object_method(sub, gensym("isinkeltilde")), c.keltilde) << c.device_class;
        object_obex_chuck(top, gensym("##plugdevice##"));
        object_obex_chuck(sub, gensym("##plugdevice##"));
        object_free(d);
    }
    object_free(top);
}

// "makemixerpatcherowner" makes the owner on the main thread, once, and only while a mixer
// engine runs.
TEST_F(ClassMessages, TheMixerOwnerIsMadeOnceForTheTopLevelPatcher) {
    if (!class_findbyname(gensym("nobox"), gensym("mixerpatcherowner"))) {
        t_class* c = class_new("mixerpatcherowner", M(mixerowner_new), nullptr, sizeof(Thing), nullptr, A_GIMME, 0);
        class_register(gensym("nobox"), c);
    }
    s_owners.clear();
    t_jpatcher* top = with_sub("mixertop");
    t_jpatcher* sub = sub_of(top);
    object_method(sub, gensym("makemixerpatcherowner"));
    for (int i = 0; i < 5; i++) sched_dequeue();
    EXPECT_TRUE(s_owners.empty()) << "no engine, no owner";
    Thing* engine = thing("kptest_mixerengine");
    gensym("##mixerengineinstance##")->s_thing = engine;
    object_method(sub, gensym("makemixerpatcherowner"));
    object_method(top, gensym("makemixerpatcherowner"));
    EXPECT_TRUE(s_owners.empty()) << "the work waits for the main thread's queue";
    for (int i = 0; i < 5; i++) sched_dequeue();
    ASSERT_EQ(s_owners.size(), 1u);
    EXPECT_EQ(s_owners[0].first, (t_object*)engine);
    EXPECT_EQ(s_owners[0].second, (t_object*)top);
    gensym("##mixerengineinstance##")->s_thing = nullptr;
    t_object* owner = nullptr;
    object_obex_lookup(top, gensym("##mixerpatcherowner##"), &owner);
    object_free(top);
    object_free(owner);
    object_free(engine);
}

// Every patcher gives itself the invisible "latency"; an attribute definer kept by the
// patcher adds its own keys when the patcher is written.
TEST_F(ClassMessages, AttributesOfTheAttributeDefiner) {
    t_jpatcher* p = empty_patcher("defined");
    ASSERT_NE(object_attr_get(p, gensym("latency")), nullptr);
    EXPECT_EQ(object_attr_getlong(p, gensym("latency")), 0);
    EXPECT_EQ(object_attr_attr_getlong(p, gensym("latency"), gensym("invisible")), 1);
    t_symbol* label = nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    object_attr_attr_getvalueof(p, gensym("latency"), gensym("label"), &ac, &av);
    if (ac > 0) label = atom_getsym(av);
    if (av) sysmem_freeptr(av);
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(label->s_name, "Defined Latency");
    // The patcher's own "saveattributes" writes "latency" 0.
    t_dictionary* d = dictionary_new();
    object_method(p, gensym("saveattributes"), d);
    t_atom_long v = -1;
    EXPECT_EQ(dictionary_getlong(d, gensym("latency"), &v), 0);
    EXPECT_EQ(v, 0);
    object_free((t_object*)d);
    EXPECT_EQ(save_text(p).find("kptest_defined"), std::string::npos);
    thing_class("kptest_definer", M(saveattributes), "saveattributes");
    Thing* definer = thing("kptest_definer");
    object_obex_storeflags(p, gensym("##attributedefiner##"), definer, OBJ_FLAG_REF);
    std::string text = save_text(p);
    EXPECT_NE(text.find("\"kptest_defined\" : 7"), std::string::npos) << text;
    EXPECT_EQ(definer->calls, 1);
    EXPECT_EQ(definer->arg1, (t_object*)p);
    object_obex_chuck(p, gensym("##attributedefiner##"));
    object_free(p);
    object_free(definer);
}

// The patcher's tab placement settings move and size the tabs of its boxes.
TEST_F(ClassMessages, TabPlacementFollowsThePatchersSettings) {
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_three\","
                                "\"id\":\"obj-1\",\"patching_rect\":[10,10,120,22]}}],\"lines\":[]}}",
                                "tabs");
    t_jbox* b = jpatcher_get_firstobject(p);
    ASSERT_EQ(jbox_numinlets(b), 3);
    t_rect first{}, last{};
    ASSERT_EQ(jbox_ioplacement(b, nullptr, 0, &first, nullptr, 0), 0);
    EXPECT_DOUBLE_EQ(first.x, 6) << "the inset of a new patcher";
    EXPECT_DOUBLE_EQ(jbox_iowidth(b), 3 * 7.0 + 2 * 6.0 + 2 * 3.5);
    object_attr_setfloat(p, gensym("inletinset"), 10);
    object_attr_setfloat(p, gensym("inlettargetwidth"), 12);
    ASSERT_EQ(jbox_ioplacement(b, nullptr, 0, &first, nullptr, 0), 0);
    ASSERT_EQ(jbox_ioplacement(b, nullptr, 2, &last, nullptr, 0), 0);
    EXPECT_DOUBLE_EQ(first.x, 10);
    EXPECT_DOUBLE_EQ(first.width, 12);
    EXPECT_DOUBLE_EQ(last.x + last.width / 2, 120 - (12 / 2.0 + 10)) << "the last tab's centre keeps the inset";
    EXPECT_DOUBLE_EQ(jbox_iowidth(b), 3 * 12.0 + 2 * 10.0 + 2 * 6.0);
    object_free(p);
}

// "newobject" and "newpatchline" by message, with their result; "pastefrompatcher".
TEST_F(ClassMessages, CreationAndPastingByMessage) {
    t_jpatcher* src = load_string("{\"patcher\":{\"boxes\":["
                                  "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add 1\",\"id\":\"obj-1\",\"patching_rect\":[10,10,80,22]}},"
                                  "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_sink pasted\",\"id\":\"obj-2\",\"patching_rect\":[10,60,80,22]}}],"
                                  "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}}]}}",
                                  "src");
    t_jpatcher* dst = empty_patcher("dst");
    EXPECT_EQ((long)(intptr_t)object_method(dst, gensym("pastefrompatcher"), src), 0);
    ASSERT_EQ(jpatcher_get_count(dst), 2);
    received().clear();
    t_jbox* adder = jpatcher_getboxfromid(dst, gensym("obj-1"));
    ASSERT_NE(adder, nullptr);
    typedmess(jbox_get_object(adder), gensym("int"), 1, std::vector<t_atom>(1, [] {
                  t_atom a;
                  atom_setlong(&a, 4);
                  return a;
              }()).data());
    EXPECT_EQ(received(), std::vector<std::string>{"pasted:5"}) << "the cord came too";

    // "newobject" with a box dictionary answers the new box.
    t_dictionary* bd = dictionary_new();
    dictionary_appendsym(bd, gensym("kelclass"), gensym("newobj"));
    dictionary_appendsym(bd, gensym("text"), gensym("kptest_add 2"));
    t_atom a, rv;
    atom_setobj(&a, bd);
    atom_setobj(&rv, nullptr);
    EXPECT_EQ(object_method_typed(dst, gensym("newobject"), 1, &a, &rv), KEL_ERR_NONE);
    object_free((t_object*)bd);
    ASSERT_EQ(rv.a_type, A_OBJ);
    t_jbox* made = (t_jbox*)rv.a_w.w_obj;
    EXPECT_EQ(jpatcher_get_count(dst), 3);
    // "newpatchline" from a cord dictionary joins it to the sink.
    t_dictionary* cd = dictionary_new();
    t_dictionary* line = dictionary_new();
    t_atom ends[2];
    atom_setsym(ends, jbox_get_id(made));
    atom_setlong(ends + 1, 0);
    dictionary_appendatoms(line, gensym("source"), 2, ends);
    atom_setsym(ends, gensym("obj-2"));
    dictionary_appendatoms(line, gensym("destination"), 2, ends);
    dictionary_appenddictionary(cd, gensym("patchline"), (t_object*)line);
    atom_setobj(&a, cd);
    atom_setobj(&rv, nullptr);
    EXPECT_EQ(object_method_typed(dst, gensym("newpatchline"), 1, &a, &rv), KEL_ERR_NONE);
    object_free((t_object*)cd);
    EXPECT_EQ(rv.a_type, A_OBJ);
    EXPECT_NE(jpatcher_getpatchline(dst, made, 0, jpatcher_getboxfromid(dst, gensym("obj-2")), 0), nullptr);
    object_free(src);
    object_free(dst);
}

// A patcher with a saver is written by it; the file is left alone.
TEST_F(ClassMessages, ASaverWritesThePatcherInItsOwnWay) {
    std::string dir = temp_dir() + "/saver";
    mkdir(dir.c_str(), 0700);
    short folder = path_new_fromposix(dir.c_str());
    ASSERT_NE(folder, 0);
    t_jpatcher* p = empty_patcher("saved");
    thing_class("kptest_saver", M(goandsave), "goandsave");
    Thing* saver = thing("kptest_saver");
    t_atom a;
    atom_setobj(&a, saver);
    object_attr_setvalueof(p, gensym("saver"), 1, &a);
    EXPECT_EQ(jpatcher_saveto(p, nullptr, "bysaver.kelpat", folder, 0), 0);
    EXPECT_EQ(saver->calls, 1);
    EXPECT_EQ(saver->arg1, (t_object*)p);
    struct stat st {};
    EXPECT_NE(stat((dir + "/bysaver.kelpat").c_str(), &st), 0) << "the saver handled it: no file";
    object_attr_setvalueof(p, gensym("saver"), 0, nullptr);
    EXPECT_EQ(jpatcher_saveto(p, nullptr, "bysaver.kelpat", folder, 0), 0);
    EXPECT_EQ(stat((dir + "/bysaver.kelpat").c_str(), &st), 0);
    object_free(p);
    object_free(saver);
}

namespace {
// Records the "id" of the dictionary bound to "#D" while it is made.
std::vector<std::string> s_seen_D;
void* readsD_new(t_symbol*, long, t_atom*) {
    t_object* d = (t_object*)gensym("#D")->s_thing;
    t_symbol* id = nullptr;
    if (d && object_classname(d) == gensym("dictionary")) dictionary_getsym((t_dictionary*)d, gensym("id"), &id);
    s_seen_D.push_back(id ? id->s_name : "(none)");
    return object_alloc(class_findbyname(gensym("box"), gensym("kptest_readsD")));
}
} // namespace

// While a box is made from its dictionary, the object it holds reads that dictionary
// through "#D"; the values written before the patcher's arguments went in come back.
TEST_F(ClassMessages, ABoxBeingMadeSharesItsDictionaryAndGetsItsWrittenValuesBack) {
    if (!class_findbyname(gensym("box"), gensym("kptest_readsD"))) {
        t_class* c = class_new("kptest_readsD", M(readsD_new), nullptr, sizeof(t_object), nullptr, A_GIMME, 0);
        class_register(gensym("box"), c);
    }
    s_seen_D.clear();
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":["
                                "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_readsD\",\"id\":\"obj-7\",\"patching_rect\":[10,10,80,22]}}],"
                                "\"lines\":[]}}",
                                "readsD");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(s_seen_D, std::vector<std::string>{"obj-7"});
    EXPECT_EQ(gensym("#D")->s_thing, nullptr);
    object_free(p);

    t_dictionary* bd = dictionary_new();
    dictionary_appendsym(bd, gensym("kelclass"), gensym("kptest_ui"));
    dictionary_appendlong(bd, gensym("value"), 3);
    t_dictionary* replaced = dictionary_new();
    dictionary_appendsym(replaced, gensym("value"), gensym("#1"));
    dictionary_appenddictionary(bd, gensym("replaced_args"), (t_object*)replaced);
    t_jpatcher* q = empty_patcher("replaced");
    t_atom a, rv;
    atom_setobj(&a, bd);
    ASSERT_EQ(jpatcher_newobject(q, nullptr, 1, &a, &rv), 0);
    EXPECT_FALSE(dictionary_hasentry(bd, gensym("replaced_args")));
    t_symbol* written = nullptr;
    EXPECT_EQ(dictionary_getsym(bd, gensym("value"), &written), 0);
    EXPECT_EQ(written, gensym("#1"));
    object_free((t_object*)bd);
    object_free(q);
}

// The old text form: a "comlet" message before an inlet gives it its comment, and the
// inlet's one size makes a square box.
TEST_F(ClassMessages, AnOldFormInletTakesTheCommentOfTheComletBeforeIt) {
    t_jpatcher* p = empty_patcher("oldform");
    t_atom hello;
    atom_setsym(&hello, gensym("hello"));
    classfactory_new(gensym("comlet"), 1, &hello);
    t_atom at[3];
    atom_setlong(at, 10);
    atom_setlong(at + 1, 20);
    atom_setlong(at + 2, 15);
    typedmess((t_object*)p, gensym("inlet"), 3, at);
    t_jbox* in = jpatcher_get_firstobject(p);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(object_classname(in), gensym("inlet"));
    t_rect r{};
    jbox_get_patching_rect(in, &r);
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, 20);
    EXPECT_EQ(r.width, 15);
    EXPECT_EQ(r.height, 15);
    std::string text = document_json(p);
    EXPECT_NE(text.find("\"comment\" : \"hello\""), std::string::npos) << text;
    // The words are used once: the next inlet has no comment.
    typedmess((t_object*)p, gensym("inlet"), 3, at);
    text = document_json(p);
    EXPECT_EQ(text.find("\"comment\""), text.rfind("\"comment\"")) << "one comment only: " << text;
    object_free(p);
}

// "lcolor" colours the cord the last "connect" made: 1 grey, 2 and above a box colour,
// 0 the patcher's default cord colour; a cord removed since is left alone.
TEST_F(ClassMessages, LcolorColoursTheCordTheLastConnectMade) {
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":["
                                "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add 1\",\"id\":\"obj-1\",\"patching_rect\":[10,10,80,22]}},"
                                "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add 2\",\"id\":\"obj-2\",\"patching_rect\":[10,60,80,22]}}],"
                                "\"lines\":[]}}",
                                "lcolor");
    t_jbox* a = jpatcher_getboxfromid(p, gensym("obj-1"));
    t_jbox* b = jpatcher_getboxfromid(p, gensym("obj-2"));
    t_atom av[4];
    atom_setobj(av, a);
    atom_setlong(av + 1, 0);
    atom_setobj(av + 2, b);
    atom_setlong(av + 3, 0);
    ASSERT_EQ(jpatcher_connect(p, nullptr, 4, av), 0);
    t_jpatchline* l = jpatcher_getpatchline(p, a, 0, b, 0);
    ASSERT_NE(l, nullptr);
    typedmess((t_object*)p, gensym("lcolor"), 1, std::vector<t_atom>(1, [] { t_atom x; atom_setlong(&x, 1); return x; }()).data());
    t_jrgba got{};
    jpatchline_get_color(l, &got);
    EXPECT_NEAR(got.red, 0.6667, 1e-9);
    EXPECT_EQ(l->owncolor, 1);
    t_jrgba five{};
    set_jrgba_from_boxcolor_index(5, &five);
    jpatcher_lcolor(p, 5);
    jpatchline_get_color(l, &got);
    EXPECT_EQ(got.red, five.red);
    EXPECT_EQ(got.blue, five.blue);
    // The cord goes: a later "lcolor" has nothing to colour.
    object_free(l);
    jpatcher_lcolor(p, 1);
    EXPECT_EQ(jpatcher_get_firstline(p), nullptr);
    object_free(p);
}

// A patcher closes unless the debugger holds one of its objects; then the window says why.
TEST_F(ClassMessages, ThePatcherStaysOpenWhileTheDebuggerHoldsItsObjects) {
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":["
                                "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add 1\",\"id\":\"obj-1\",\"patching_rect\":[10,10,80,22]}}],"
                                "\"lines\":[]}}",
                                "closeguard");
    t_object* adder = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-1")));
    t_jpatcher* other = empty_patcher("elsewhere");
    EXPECT_EQ(jpatcher_forbidclose(p), nullptr);
    // A message from the other patcher to the adder, held at a break watchpoint: the
    // debugger's stack then holds both, and neither patcher may close.
    void* out = outlet_new(other, nullptr);
    outlet_add(out, adder);
    outlet_setconnflags(out, adder, 2, nullptr);
    msg_stack_init();
    trace_enable(1);
    keltest::TraceLoop loop;
    void* while_held = (void*)-1;
    std::string text;
    loop.post([&] {
        Capture cap;
        while_held = jpatcher_forbidclose(p);
        // Without a window the error goes to the console.
        text = cap.all();
        msg_debug_continue();
    });
    outlet_int(out, 4);
    trace_enable(0);
    EXPECT_EQ(loop.runs(), 1);
    EXPECT_EQ(while_held, (void*)adder);
    EXPECT_NE(text.find("patcher cannot be closed because objects are in use by debugger"), std::string::npos) << text;
    EXPECT_EQ(jpatcher_forbidclose(p), nullptr) << "the message went on";
    outlet_delete(out);
    object_free(other);
    object_free(p);
}

// A patcher variable follows the box of its scripting name: messages to it reach that
// box's object while a box holds the name, and nothing once none does.
TEST_F(ClassMessages, APatcherVariableFollowsTheBoxOfItsName) {
    internals_initclass();
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":["
                                "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add 1\",\"id\":\"obj-1\",\"varname\":\"adder\",\"patching_rect\":[10,10,80,22]}},"
                                "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add 100\",\"id\":\"obj-2\",\"patching_rect\":[10,60,80,22]}},"
                                "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_sink follow\",\"id\":\"obj-3\",\"patching_rect\":[10,110,80,22]}},"
                                "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"pvar adder\",\"id\":\"obj-4\",\"patching_rect\":[10,160,80,22]}}],"
                                "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-3\",0]}},"
                                "{\"patchline\":{\"source\":[\"obj-2\",0],\"destination\":[\"obj-3\",0]}}]}}",
                                "pvar");
    ASSERT_NE(p, nullptr);
    t_object* pv = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-4")));
    ASSERT_NE(pv, nullptr);
    EXPECT_EQ(object_classname(pv), gensym("pvar"));
    auto drain = [] { for (int i = 0; i < 5; i++) sched_dequeue(); };
    jpatcher_loadbang(p);   // names given after the patcher has started reach its variables
    drain();
    received().clear();
    typedmess(pv, gensym("int"), 1, std::vector<t_atom>(1, [] { t_atom a; atom_setlong(&a, 4); return a; }()).data());
    EXPECT_EQ(received(), std::vector<std::string>{"follow:5"});
    // The name moves to the other adder: the variable follows it once the patcher has told it.
    t_jbox* first = jpatcher_getboxfromid(p, gensym("obj-1"));
    t_jbox* second = jpatcher_getboxfromid(p, gensym("obj-2"));
    jbox_set_varname(first, gensym(""));
    drain();
    received().clear();
    typedmess(pv, gensym("int"), 1, std::vector<t_atom>(1, [] { t_atom a; atom_setlong(&a, 4); return a; }()).data());
    EXPECT_TRUE(received().empty()) << "no box holds the name";
    jbox_set_varname(second, gensym("adder"));
    drain();
    typedmess(pv, gensym("int"), 1, std::vector<t_atom>(1, [] { t_atom a; atom_setlong(&a, 4); return a; }()).data());
    EXPECT_EQ(received(), std::vector<std::string>{"follow:104"});
    object_free(p);
}
