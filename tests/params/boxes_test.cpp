// Parameter settings of boxes in patchers: which settings win when a box is made,
// and what a saved patcher keeps.
#include "param_env.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace kparam;

namespace {

// The settings two boxes are compared by. A setting that is not listed here can differ without
// failing a comparison, so a new one that must survive saving has to be added.
const char* const k_compared[] = {
    "parameter_type",     "parameter_longname", "parameter_shortname", "parameter_mmin",    "parameter_mmax",
    "parameter_unitstyle", "parameter_units",   "parameter_exponent",  "parameter_steps",   "parameter_speedlim",
    "parameter_modmode",  "parameter_invisible", "parameter_order",    "parameter_initial", "parameter_initial_enable",
    "parameter_linknames", "parameter_defer",   "parameter_info",      "parameter_type_enable",
};

// Flattens the listed settings into one string, so the result outlives the box and a mismatch
// shows which setting differs. A box without a parameter gives "none".
std::string settings_of(t_object* x) {
    t_object* d = object_parameter_getparameter(x);
    if (!d) return "none";
    std::string s;
    for (const char* name : k_compared) s += std::string(name) + "=" + get(d, name) + ";";
    return s;
}

std::string save_text(t_jpatcher* p) {
    // The process id in the name keeps test processes running side by side from overwriting each
    // other's file.
    std::string path = "/tmp/kparam-save-" + std::to_string(getpid()) + ".kelpat";
    // A failed save returns an empty string, which callers must check before they load or search
    // the text.
    if (jpatcher_saveto(p, nullptr, path.c_str(), 0, 0) != 0) return "";
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::remove(path.c_str());
    return ss.str();
}

struct Boxes : ::testing::Test {
    void SetUp() override { init(); }
    // Ids are looked up in the given patcher alone; a box inside a subpatcher has to be asked for
    // through that subpatcher.
    t_object* box(t_jpatcher* p, const char* id) { return (t_object*)jpatcher_getboxfromid(p, gensym(id)); }
};

TEST_F(Boxes, SavedSettingsBeatClassDefaultsWhichBeatInitialSettings) {
    // The dial's constructor asks for type 0; its class defaults are unit style 0 and maximum 127.
    std::string saved = "\"parameter_enable\":1,\"saved_attribute_attributes\":{\"valueof\":{"
                        "\"parameter_type\":1,\"parameter_longname\":\"Cut\",\"parameter_mmax\":99.0,"
                        "\"parameter_unitstyle\":10,\"parameter_speedlim\":0}}";
    // Three cases in one patcher: obj-1 has saved settings, obj-2 only has its parameter switched
    // on, and obj-3 has neither.
    std::string doc = document({dial_box("obj-1", saved), dial_box("obj-2", "\"parameter_enable\":1"),
                                dial_box("obj-3", "")});
    t_jpatcher* p = jpatcher_load_text(doc.data(), doc.size(), "params");
    ASSERT_NE(p, nullptr);
    t_object* a = object_parameter_getparameter(box(p, "obj-1"));
    ASSERT_NE(a, nullptr);
    // The saved 1 wins over the type 0 the constructor asks for. obj-2, with nothing saved, ends
    // up with 0.
    EXPECT_EQ(get(a, "parameter_type"), "1");
    EXPECT_EQ(get(a, "parameter_longname"), "Cut");
    EXPECT_EQ(get(a, "parameter_mmax"), "99f");
    // Unit style shows the same order one level up: the class default is 0, and the saved 10
    // replaces it. obj-2 keeps the 0.
    EXPECT_EQ(get(a, "parameter_unitstyle"), "10");
    EXPECT_EQ(get(a, "parameter_speedlim"), "1f");   // a saved integer 0 is the default
    t_object* b = object_parameter_getparameter(box(p, "obj-2"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(get(b, "parameter_type"), "0");
    EXPECT_EQ(get(b, "parameter_unitstyle"), "0");
    EXPECT_EQ(get(b, "parameter_type_enable"), "1");
    // Without "parameter_enable" the box has no parameter object at all, so callers must expect
    // null here.
    EXPECT_EQ(object_parameter_getparameter(box(p, "obj-3")), nullptr);
    object_free(p);
}

TEST_F(Boxes, ASavedPatcherKeepsItsSettingsExactly) {
    std::string doc = document({dial_box("obj-1", "\"parameter_enable\":1"), dial_box("obj-2", "\"parameter_enable\":1"),
                                dial_box("obj-3", "")});
    t_jpatcher* p = jpatcher_load_text(doc.data(), doc.size(), "params");
    ASSERT_NE(p, nullptr);
    jpatcher_loadbang(p);
    t_object* x = box(p, "obj-1");
    // The "valueof" attribute gives the object that carries the parameter settings. Settings are
    // changed on it and not on the box.
    auto* v = (t_object*)object_attr_get(x, gensym("valueof"));
    ASSERT_NE(v, nullptr);
    set(v, "parameter_type", "0");
    set(v, "parameter_longname", "Filter Cutoff");
    set(v, "parameter_shortname", "Cut");
    set(v, "parameter_range", "20 20000");
    set(v, "parameter_exponent", "3.");
    set(v, "parameter_unitstyle", "10");   // the class default is 0: the saved 10 must come back
    set(v, "parameter_steps", "11");
    set(v, "parameter_modmode", "4");
    set(v, "parameter_order", "2");
    set(v, "parameter_invisible", "1");
    set(v, "parameter_initial_enable", "1");
    set(v, "parameter_initial", "440.");
    set(v, "parameter_info", "\"the cutoff\"");
    t_object* y = box(p, "obj-2");
    auto* w = (t_object*)object_attr_get(y, gensym("valueof"));
    set(w, "parameter_type", "2");
    set(w, "parameter_enum", "sine saw \"pulse wave\"");
    set(w, "parameter_unitstyle", "9");
    set(w, "parameter_units", "waves");
    // Taken as text before saving, because the patcher and its boxes are freed before the reloaded
    // ones are compared.
    std::string before_x = settings_of(x), before_y = settings_of(y);

    std::string text = save_text(p);
    ASSERT_FALSE(text.empty());
    // Setting KPARAM_SHOW in the environment prints the saved patcher, which helps when a text
    // check below fails.
    if (getenv("KPARAM_SHOW")) std::printf("%s\n", text.c_str());
    EXPECT_NE(text.find("saved_attribute_attributes"), std::string::npos) << text;
    EXPECT_EQ(text.find("_parameter_"), std::string::npos) << text;   // placeholders are never written
    EXPECT_EQ(text.find("\"parameter_mappable\""), std::string::npos) << text;   // the default
    // Being off is the default and is left out of the file. obj-3 has its parameter off, so a
    // writer that stored defaults would be caught here.
    EXPECT_EQ(text.find("\"parameter_enable\" : 0"), std::string::npos) << text;
    EXPECT_NE(text.find("\"parameter_enable\" : 1"), std::string::npos) << text;
    // Freed before the text is loaded again, so the settings found afterwards can only come from
    // the saved text.
    object_free(p);

    t_jpatcher* again = jpatcher_load_text(text.data(), text.size(), "params");
    ASSERT_NE(again, nullptr);
    jpatcher_loadbang(again);
    EXPECT_EQ(settings_of(box(again, "obj-1")), before_x);
    EXPECT_EQ(settings_of(box(again, "obj-2")), before_y);
    EXPECT_EQ(object_parameter_getparameter(box(again, "obj-3")), nullptr);
    // And once more: saving what was loaded gives the same text.
    EXPECT_EQ(save_text(again), text);
    object_free(again);
}

TEST_F(Boxes, BoxPathsFollowSubpatchers) {
    // document() returns a whole patcher file, while the box below needs only the value inside.
    // The substr drops the 11 characters of the opening {"patcher": and the last closing brace, so
    // its length is size - 11 - 1.
    std::string inner = document({dial_box("obj-7", "\"parameter_enable\":1")});
    // A subpatcher box holding a patcher with the dial.
    std::string sub = "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p inner\",\"id\":\"obj-4\","
                      "\"patching_rect\":[10,80,60,22],\"patcher\":" +
                      inner.substr(std::string("{\"patcher\":").size(), inner.size() - std::string("{\"patcher\":").size() - 1) +
                      "}}";
    std::string doc = document({dial_box("obj-1", "\"parameter_enable\":1"), sub});
    t_jpatcher* p = jpatcher_load_text(doc.data(), doc.size(), "params");
    ASSERT_NE(p, nullptr);
    auto* outer = (t_object*)object_attr_get(box(p, "obj-1"), gensym("valueof"));
    ASSERT_NE(outer, nullptr);
    // For a box in the top patcher the path is its id alone.
    EXPECT_EQ(get(outer, "parameter_path"), "obj-1");
    t_jbox* holder = jpatcher_getboxfromid(p, gensym("obj-4"));
    ASSERT_NE(holder, nullptr);
    // The holder box's object is the subpatcher itself, and obj-7 can only be found there.
    auto* sp = (t_jpatcher*)jbox_get_object(holder);
    ASSERT_NE(sp, nullptr);
    t_object* in = (t_object*)jpatcher_getboxfromid(sp, gensym("obj-7"));
    ASSERT_NE(in, nullptr);
    auto* v = (t_object*)object_attr_get(in, gensym("valueof"));
    ASSERT_NE(v, nullptr);
    // Ids are joined with "::" from the outermost holder inwards, ending with the box itself.
    EXPECT_EQ(get(v, "parameter_path"), "obj-4::obj-7");
    object_free(p);
}

} // namespace

namespace {

// A static, because the method that answers with it receives only the patcher and an out pointer.
// It has to be set before the path is read.
t_object* s_assoc = nullptr;
// The holder is handed back through the out pointer; the return value carries nothing.
void* answer_assoc(t_object*, t_object** out) {
    *out = s_assoc;
    return nullptr;
}
// The index travels as an integer in the pointer-sized return value and is not an address.
void* answer_index(t_object*, t_object*) { return (void*)(t_atom_long)2; }

// Covers a patcher that is loaded on its own and so sits in no box. Its place in the path comes
// from the object it names as its holder.
TEST(BoxPaths, AHolderFoundThroughItsAssociationAddsItsIndex) {
    init();
    std::string outer_doc = document({dial_box("obj-9", "")});
    std::string inner_doc = document({dial_box("obj-7", "\"parameter_enable\":1")});
    t_jpatcher* outer = jpatcher_load_text(outer_doc.data(), outer_doc.size(), "outer");
    t_jpatcher* inner = jpatcher_load_text(inner_doc.data(), inner_doc.size(), "inner");
    ASSERT_TRUE(outer && inner);
    // The inner patcher has no box: it answers "getassoc" with the object that holds it.
    s_assoc = (t_object*)jpatcher_getboxfromid(outer, gensym("obj-9"));
    // Added to this one patcher, so the outer patcher does not answer "getassoc" through it.
    object_addmethod(inner, (method)answer_assoc, "getassoc", A_CANT, 0);
    t_object* in = (t_object*)jpatcher_getboxfromid(inner, gensym("obj-7"));
    auto* v = (t_object*)object_attr_get(in, gensym("valueof"));
    ASSERT_NE(v, nullptr);
    // The holder has no "getindex" yet, so its id stands without a number.
    EXPECT_EQ(get(v, "parameter_path"), "obj-9::obj-7");
    // Once the holder answers "getindex" with 2, its part becomes "obj-9.2". The same settings
    // object now gives a new path, so the path is worked out when read and not fixed at load.
    object_addmethod(s_assoc, (method)answer_index, "getindex", A_CANT, 0);
    EXPECT_EQ(get(v, "parameter_path"), "obj-9.2::obj-7");
    // The inner patcher goes first, because its "getassoc" answers with a box of the outer one.
    // Freed the other way round, it would still point at a box that no longer exists.
    object_free(inner);
    object_free(outer);
}

} // namespace
