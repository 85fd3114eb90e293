// The patcher class's attributes as tables: each one the document stores saves and
// loads back unchanged; setters that need values refuse a call without them and keep
// what they held; read-only and internal attributes answer from the patcher.
#include "patcher_env.h"

#include "kernel/kel_attr.h"

#include <string>
#include <vector>

using namespace kptest;

namespace {

std::string value_text(t_object* o, const char* name) {
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(o, gensym(name), &ac, &av) != KEL_ERR_NONE) return "<none>";
    long size = 0;
    char* text = nullptr;
    std::string out;
    if (ac > 0 && atom_gettext(ac, av, &size, &text, OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE) == KEL_ERR_NONE && text) out = text;
    // Both pointers went in as null, so the calls above allocated the memory and it has to be
    // released here.
    if (text) sysmem_freeptr(text);
    if (av) sysmem_freeptr(av);
    return out;
}

// Parses the text into atoms first, so "20. 25." reaches the setter as two numbers. The setter's
// own result is passed on, which lets tests check for a refusal.
t_kel_err set_text(t_object* o, const char* name, const char* text) {
    long ac = 0;
    t_atom* av = nullptr;
    if (atom_setparse(&ac, &av, text) != KEL_ERR_NONE) return -1;
    t_kel_err err = object_attr_setvalueof(o, gensym(name), ac, av);
    sysmem_freeptr(av);
    return err;
}

// Reads a mark that is attached to the attribute itself, not to a patcher's value. A missing or
// empty mark counts as 0, so the result can be used as a condition.
long attr_mark(t_class* c, const char* name, const char* mark) {
    long ac = 0;
    t_atom* av = nullptr;
    if (class_attr_attr_getvalueof(c, gensym(name), gensym(mark), &ac, &av) != KEL_ERR_NONE || ac < 1) return 0;
    long v = (long)atom_getlong(av);
    sysmem_freeptr(av);
    return v;
}

class PatcherAttrs : public ::testing::Test {
protected:
    void SetUp() override { init(); }
};

struct Stored {
    const char* name;
    const char* value;   // as it reads back
};
// The same string is written and then expected back, so each value must be in the form the reader
// prints: a float needs its trailing point, as in "14.". A new row must also carry one of the save
// marks and refuse a call without values, since two tests run over the whole table.
const Stored kStored[] = {
    {"openinpresentation", "1"},
    {"title", "Mixer"},
    {"openrect", "10. 20. 300. 200."},
    {"gridsize", "20. 25."},
    {"gridonopen", "1"},
    {"gridsnaponopen", "1"},
    {"objectsnaponopen", "0"},
    {"defaultfocusbox", "obj-1"},
    {"enablehscroll", "0"},
    {"enablevscroll", "0"},
    {"boxanimatetime", "350"},
    {"fontname", "Mono"},
    {"fontface", "2"},
    {"fontsize", "14."},
    {"toolbarvisible", "0"},
    {"lefttoolbarpinned", "1"},
    {"toptoolbarpinned", "2"},
    {"righttoolbarpinned", "1"},
    {"bottomtoolbarpinned", "2"},
    {"tallnewobj", "1"},
    {"subpatcher_template", "Basic"},
    {"helpsidebarclosed", "1"},
    {"description", "a description"},
    {"digest", "short"},
    {"tags", "audio"},
    {"workspacedisabled", "1"},
    {"globalpatchername", "main"},
    {"isolateaudio", "1"},
    {"showontab", "1"},
};

} // namespace

TEST_F(PatcherAttrs, StoredAttributesSaveAndLoadBackUnchanged) {
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":[],\"lines\":[]}}", "attrs");
    ASSERT_NE(p, nullptr);
    t_class* c = object_class(p);
    for (const Stored& s : kStored) {
        // Either mark will do: the attribute may be written by the general saving or by the
        // patcher itself.
        EXPECT_TRUE(attr_mark(c, s.name, "selfsave") || attr_mark(c, s.name, "save")) << s.name;
        ASSERT_EQ(set_text((t_object*)p, s.name, s.value), KEL_ERR_NONE) << s.name;
        EXPECT_EQ(value_text((t_object*)p, s.name), s.value) << s.name;
    }
    // Saving waits until the whole table is set, so a setter that disturbs an earlier attribute
    // shows up in the comparison after loading.
    std::string text = save_text(p);
    // The first patcher is gone before the text is loaded, so the values below can come only from
    // the saved text.
    object_free(p);
    t_jpatcher* back = load_string(text, "attrs again");
    ASSERT_NE(back, nullptr);
    for (const Stored& s : kStored) EXPECT_EQ(value_text((t_object*)back, s.name), s.value) << s.name;
    object_free(back);
}

TEST_F(PatcherAttrs, SettersWithoutValuesKeepWhatTheyHeld) {
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":[],\"lines\":[]}}", "attrs");
    ASSERT_NE(p, nullptr);
    for (const Stored& s : kStored) {
        if (std::string(s.name) == "showontab") continue;   // no value means 0, below
        ASSERT_EQ(set_text((t_object*)p, s.name, s.value), KEL_ERR_NONE) << s.name;
        // The value was set just before, so a setter that clears or resets on an empty call is
        // caught by the next check.
        EXPECT_EQ(object_attr_setvalueof(p, gensym(s.name), 0, nullptr), -1) << s.name;
        EXPECT_EQ(value_text((t_object*)p, s.name), s.value) << s.name;
    }
    // Wrong kinds are refused the same way.
    struct Bad {
        const char* name;
        const char* text;
    };
    // Each row fails for its own reason: a number where a symbol is wanted, a word where numbers
    // are wanted, and a rectangle with three of its four numbers.
    const Bad bad[] = {{"title", "5"}, {"gridsize", "wide"}, {"openrect", "1 2 3"}, {"fontsize", "big"}};
    for (const Bad& b : bad) {
        // The values left by the loop above are still in place, for example "Mixer" for the title,
        // so a refused call has something to damage.
        std::string before = value_text((t_object*)p, b.name);
        EXPECT_EQ(set_text((t_object*)p, b.name, b.text), -1) << b.name;
        EXPECT_EQ(value_text((t_object*)p, b.name), before) << b.name;
    }
    // Set to 1 first, so that the drop to 0 is visible.
    set_text((t_object*)p, "showontab", "1");
    object_attr_setvalueof(p, gensym("showontab"), 0, nullptr);
    EXPECT_EQ(value_text((t_object*)p, "showontab"), "0");
    // Clipped, per-axis and accepted-but-ignored values.
    set_text((t_object*)p, "boxanimatetime", "20000");
    EXPECT_EQ(value_text((t_object*)p, "boxanimatetime"), "10000");
    set_text((t_object*)p, "boxanimatetime", "-4");
    EXPECT_EQ(value_text((t_object*)p, "boxanimatetime"), "0");
    // Each axis is judged by itself. The grid was "20. 25."; the 1 is not taken, so the first axis
    // keeps 20, while the second becomes 30.
    set_text((t_object*)p, "gridsize", "1 30");
    EXPECT_EQ(value_text((t_object*)p, "gridsize"), "20. 30.");
    set_text((t_object*)p, "gridsize", "12");   // one value sets both
    EXPECT_EQ(value_text((t_object*)p, "gridsize"), "12. 12.");
    // The locked state changes through the view and the accessor only.
    std::string locked = value_text((t_object*)p, "locked");
    // Asks for the opposite of the current state, so the test holds whichever state a new patcher
    // starts in. Only the unchanged value is checked, not the result of the call.
    set_text((t_object*)p, "locked", locked == "0" ? "1" : "0");
    EXPECT_EQ(value_text((t_object*)p, "locked"), locked);
    object_free(p);
}

TEST_F(PatcherAttrs, InternalAttributesAnswerFromThePatcher) {
    // One of the two boxes is marked as background, so the total of 2 must split into one
    // foreground and one background box.
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":["
                                "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add 1\",\"id\":\"obj-1\",\"patching_rect\":[0,0,50,20]}},"
                                "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add 2\",\"id\":\"obj-2\",\"patching_rect\":[0,40,50,20],\"background\":1}}],"
                                "\"lines\":[]}}",
                                "attrs");
    ASSERT_NE(p, nullptr);
    struct Case {
        const char* name;
        std::string want;
    };
    const Case cases[] = {{"count", "2"}, {"fgcount", "1"}, {"bgcount", "1"}, {"numviews", "0"}, {"presentation", "0"},
                          {"zoomfactor", "1."}};
    for (const Case& c : cases) EXPECT_EQ(value_text((t_object*)p, c.name), c.want) << c.name;
    EXPECT_EQ(object_attr_getobj(p, gensym("firstobject")), (t_object*)jpatcher_get_firstobject(p));
    // A patcher with no parent is its own top patcher, while its parent reads as null.
    EXPECT_EQ(object_attr_getobj(p, gensym("toppatcher")), (t_object*)p);
    EXPECT_EQ(object_attr_getobj(p, gensym("parentpatcher")), nullptr);
    // Presentation and zoom are kept in the patcher while it has no view.
    set_text((t_object*)p, "presentation", "1");
    EXPECT_EQ(jpatcher_getpresentation(p), 1);
    set_text((t_object*)p, "zoomfactor", "2");
    EXPECT_EQ(jpatcher_getzoomfactor(p), 2);
    set_text((t_object*)p, "count", "7");   // read-only
    EXPECT_EQ(value_text((t_object*)p, "count"), "2");
    object_free(p);
}

TEST_F(PatcherAttrs, MessagesOfTheClass) {
    std::string sub = "{\"boxes\":[],\"lines\":[]}";
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":["
                                "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add 1\",\"id\":\"obj-1\",\"patching_rect\":[0,0,50,20]}},"
                                "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add 2\",\"id\":\"obj-2\",\"patching_rect\":[0,40,50,20]}},"
                                "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p inner\",\"id\":\"obj-3\",\"patching_rect\":[0,80,50,20],"
                                "\"patcher\":" + sub + "}}],\"lines\":[]}}",
                                "messages");
    ASSERT_NE(p, nullptr);
    // The object inside the third box is the nested patcher. It is used below to see which calls
    // reach down the tree.
    t_jpatcher* inner = (t_jpatcher*)jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-3")));
    // The first word must be a symbol, since it becomes the message name; the rest are its
    // arguments. "brgb 255 0 51" is sent as brgb with three numbers.
    auto send = [&](const char* text) {
        long ac = 0;
        t_atom* av = nullptr;
        atom_setparse(&ac, &av, text);
        typedmess((t_object*)p, av[0].a_w.w_sym, (short)(ac - 1), av + 1);
        sysmem_freeptr(av);
    };
    // Editing permissions cover the whole tree; only the key allows editing again.
    EXPECT_EQ(set_text((t_object*)p, "noedit", "0"), -1);
    EXPECT_EQ(set_text((t_object*)p, "noedit", "1"), 0);
    EXPECT_EQ(inner->noedit, 1);
    // A wrong word is ignored and the nested patcher stays locked. The right one clears the flag
    // in both patchers.
    object_method(p, gensym("allowedit"), gensym("please"));
    EXPECT_EQ(inner->noedit, 1);
    object_method(p, gensym("allowedit"), gensym("ucrkac"));
    EXPECT_EQ(p->noedit, 0);
    EXPECT_EQ(inner->noedit, 0);
    // These two messages mark and unmark the nested patcher as an abstraction, although they are
    // sent to the outer one.
    object_method(p, gensym("setclass"));
    EXPECT_EQ(inner->abstraction, 1);
    object_method(p, gensym("clearclass"));
    EXPECT_EQ(inner->abstraction, 0);

    // This form counts from 0 to 255 and sets full alpha, so 51 becomes 51 / 255 = 0.2. The brgba
    // form below takes fractions and its own alpha.
    send("brgb 255 0 51");
    t_jrgba c{};
    jpatcher_get_bgcolor(p, &c);
    EXPECT_DOUBLE_EQ(c.red, 1.0);
    EXPECT_DOUBLE_EQ(c.blue, 0.2);
    EXPECT_DOUBLE_EQ(c.alpha, 1.0);
    send("brgba 0 0.5 0 0.25");
    jpatcher_get_bgcolor(p, &c);
    EXPECT_DOUBLE_EQ(c.green, 0.5);
    EXPECT_DOUBLE_EQ(c.alpha, 0.25);
    // The flag is stored as 0 or 1, so 3 reads back as 1.
    send("setbglock 3");
    EXPECT_EQ(p->bglocked, 1);
    // The box is fetched before the message is sent, so the check stays on the same box even if
    // the change of layer alters the order.
    t_jbox* first = jpatcher_get_firstobject(p);
    send("background");
    EXPECT_EQ(jbox_get_background(first), 1);
    send("noclick");
    EXPECT_EQ(jbox_get_ignoreclick(p->newest), 1);
    send("window linecount 7");
    EXPECT_EQ(jpatcher_getlinecount(p), 7);
    {
        // The old form's question is a message too, and code still gets the number.
        Capture cap;
        send("getlinecount");
        EXPECT_FALSE(cap.has("understand")) << cap.all();
        // The result of a method call comes back as a pointer-sized value, so it is cast to an
        // integer before it is compared.
        EXPECT_EQ((long)(t_atom_long)object_method(p, gensym("getlinecount")), 7);
    }
    // "fasten" connects and gives the cord its mid points.
    // Legacy messages name boxes by their index.
    auto index_of = [&](const char* id) {
        // The index is looked up instead of assumed, because box order need not follow the order
        // in the document. Ten steps are plenty for three boxes; -1 means not found.
        for (long i = 0; i < 10; i++)
            if (jpatcher_getnthobject(p, i) == jpatcher_getboxfromid(p, gensym(id))) return i;
        return -1L;
    };
    // After the two ends, each with its port number, come the coordinates in pairs: (10, 20) and
    // (30, 40) are the two mid points. The final 99 has no partner and is dropped.
    std::string fasten = "fasten " + std::to_string(index_of("obj-1")) + " 0 " + std::to_string(index_of("obj-2")) +
                         " 0 10 20 30 40 99";
    send(fasten.c_str());
    t_jpatchline* l = jpatcher_getpatchline(p, jpatcher_getboxfromid(p, gensym("obj-1")), 0,
                                            jpatcher_getboxfromid(p, gensym("obj-2")), 0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(jpatchline_get_nummidpoints(l), 2);
    char ext[16];
    jpatcher_extension(p, ext, sizeof ext);
    EXPECT_STREQ(ext, ".kelpat");
    // The extension needs eight bytes with its terminator. Four are too few, and the result is an
    // empty string, not a cut-off extension.
    jpatcher_extension(p, ext, 4);
    EXPECT_STREQ(ext, "");
    EXPECT_EQ(jpatcher_getvnewobjparent(inner), p);
    // Index 0 means the patcher itself. Index 1 gives null here, even though a box holds a nested
    // patcher.
    EXPECT_EQ(jpatcher_subpatcher(p, 0, nullptr), p);
    EXPECT_EQ(jpatcher_subpatcher(p, 1, nullptr), nullptr);
    object_free(p);
}

// Two patchers are open together, so a change made in the first shows whether a colour is shared
// or belongs to one patcher.
TEST_F(PatcherAttrs, ColoursOfCordsPortsAndUnknownObjects) {
    t_jpatcher* a = load_string("{\"patcher\":{\"boxes\":[],\"lines\":[]}}", "colours");
    t_jpatcher* b = load_string("{\"patcher\":{\"boxes\":[],\"lines\":[]}}", "colours too");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    struct Case {
        const char* name;
        const char* initially;
    };
    const Case cases[] = {{"locked_iocolor", "0.45 0.45 0.45 1."},
                          {"unlocked_iocolor", "0.33 0.33 0.33 1."},
                          {"boguscolor", "0.73 0.62 0.52 0.35"}};
    for (const Case& c : cases) {
        EXPECT_EQ(value_text((t_object*)a, c.name), c.initially) << c.name;
        // Both refusals come before the valid colour, so the value compared afterwards is still
        // the initial one. A colour needs its numbers; a colour word is not accepted.
        EXPECT_EQ(object_attr_setvalueof(a, gensym(c.name), 0, nullptr), -1) << c.name;
        EXPECT_EQ(set_text((t_object*)a, c.name, "red"), -1) << c.name;
        EXPECT_EQ(value_text((t_object*)a, c.name), c.initially) << c.name;
        ASSERT_EQ(set_text((t_object*)a, c.name, "0.5 0.25 0 1"), KEL_ERR_NONE) << c.name;
        EXPECT_EQ(value_text((t_object*)a, c.name), "0.5 0.25 0. 1.") << c.name;
    }
    // One shared colour for unknown objects; port colours belong to each patcher.
    EXPECT_EQ(value_text((t_object*)b, "boguscolor"), "0.5 0.25 0. 1.");
    EXPECT_EQ(value_text((t_object*)b, "locked_iocolor"), "0.45 0.45 0.45 1.");
    // This colour outlives both patchers, so the initial value is put back for whatever test reads
    // it next.
    set_text((t_object*)a, "boguscolor", "0.73 0.62 0.52 0.35");

    // A default cord colour given to the patcher is what its cords of that kind paint with.
    t_jrgba before{}, after{};
    // Read before the change, because it also serves as the expected value for the second patcher,
    // whose default must not move.
    ASSERT_EQ(jpatcher_getdefaultcolor(a, gensym("default_sigplcolor"), &before), 0);
    ASSERT_EQ(set_text((t_object*)a, "default_sigplcolor", "0.1 0.2 0.3 1"), KEL_ERR_NONE);
    ASSERT_EQ(jpatcher_getdefaultcolor(a, gensym("default_sigplcolor"), &after), 0);
    EXPECT_DOUBLE_EQ(after.blue, 0.3);
    EXPECT_EQ(value_text((t_object*)a, "default_sigplcolor"), "0.1 0.2 0.3 1.");
    t_jrgba other{};
    jpatcher_getdefaultcolor(b, gensym("default_sigplcolor"), &other);
    EXPECT_DOUBLE_EQ(other.blue, before.blue);

    // A top-level patcher is shown in no box: its background is left alone.
    t_jrgba bg{0.2, 0.4, 0.6, 1};
    // The colour is passed by pointer, so the call could overwrite it. The components all differ,
    // which makes a replacement easy to see.
    jpatcher_bgcolor_override(a, &bg);
    EXPECT_DOUBLE_EQ(bg.alpha, 1);
    EXPECT_DOUBLE_EQ(bg.green, 0.4);
    object_free(a);
    object_free(b);
}
