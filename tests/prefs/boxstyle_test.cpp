// The object box's fonts, justification and border colour as style attributes: what a
// file gives a box is its own and saves back the same bytes, inherited values follow the
// patcher and styles, and setting a value marks it held only when it changes.
#include "tests/prefs/style_env.h"

#include <cstring>
#include <string>

#include "objects/kel_objects.h"
#include "patcher/kel_boxtext.h"

using namespace styletest;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// Box "own" holds every font attribute (its font the patcher's own, its justification
// the default: both were lost on saving before), "plain" inherits all of them.
const char* const kTwoBoxes =
    "{\"patcher\":{\"default_fontname\":\"DejaVu Sans\",\"default_fontsize\":12.0,\"boxes\":["
    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print own\",\"id\":\"obj-1\",\"patching_rect\":[10,10,80,22],"
    "\"fontname\":\"DejaVu Sans\",\"fontface\":1,\"fontsize\":20.0,\"textjustification\":0,"
    "\"color\":[0.1,0.2,0.3,1.0]}},"
    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print plain\",\"id\":\"obj-2\",\"patching_rect\":[10,60,80,22]}}],"
    "\"lines\":[]}}";

t_jbox* nth(t_jpatcher* p, const char* id) { return jpatcher_getboxfromid(p, sym(id)); }

// Font names hold spaces: one symbol, not the words of a text.
void set_font(t_object* x, const char* name) {
    t_atom a;
    atom_setsym(&a, sym(name));
    object_attr_setvalueof(x, sym("fontname"), 1, &a);
}
const double kAccent[4] = {46 / 255., 48 / 255., 50 / 255., 1};

std::string save(t_jpatcher* p, const char* name) {
    std::string file = prefstest::prefs_dir() + "/" + name;
    prefstest::write_text(file, "");
    if (jpatcher_saveto(p, nullptr, file.c_str(), 0, 0) != 0) return "";
    return prefstest::read_text(file);
}

// The saved text of one box, from its id to the next box (or the end of the boxes).
std::string box_text(const std::string& file, const char* id) {
    size_t at = file.find(std::string("\"id\" : \"") + id + "\"");
    if (at == std::string::npos) return "";
    size_t start = file.rfind("\"box\" : {", at);
    size_t end = file.find("\"box\" : {", at);
    if (end == std::string::npos) end = file.find("\"lines\"", at);
    return file.substr(start, end - start);
}

struct BoxStyles : Styles {
    void SetUp() override {
        Styles::SetUp();
        internals_initclass();
    }
};

} // namespace

TEST_F(BoxStyles, TheObjectBoxsFontsAndBorderColourAreStyleAttributes) {
    t_jpatcher* p = jpatcher_load_text(kTwoBoxes, std::strlen(kTwoBoxes), "boxstyles");
    ASSERT_NE(p, nullptr);
    t_object* box = (t_object*)nth(p, "obj-2");
    struct Case {
        const char* name;
        long style;
    };
    const Case cases[] = {{"fontname", 1}, {"fontface", 1}, {"fontsize", 1}, {"textjustification", 1}, {"color", 1},
                          {"patching_rect", 0}, {"varname", 0}, {"style", 0}, {"parentstyle", 0}};
    for (const Case& c : cases) EXPECT_EQ(object_attr_isstyleattr(box, sym(c.name)), c.style) << c.name;
    // "bordercolor" is the border colour under its old name.
    set(box, "bordercolor", "0. 1. 0. 1.");
    EXPECT_EQ(value(box, "color"), colour_text(0, 1, 0, 1));
    EXPECT_EQ(value(box, "bordercolor"), colour_text(0, 1, 0, 1));
    EXPECT_EQ(object_attr_getinherited(box, sym("color")), 0);
    // Other box classes keep the box base's fonts as plain attributes.
    t_jpatcher* widgets = patcher_with(1);
    EXPECT_EQ(object_attr_isstyleattr(styletest::box(widgets, 0), sym("fontname")), 0);
    EXPECT_EQ(object_attr_isstyleattr(styletest::box(widgets, 0), sym("bgcolor")), 1);
    object_free(widgets);
    object_free(p);
}

TEST_F(BoxStyles, OwnAndInheritedFontsLoadAndSaveTheSameBytes) {
    t_jpatcher* p = jpatcher_load_text(kTwoBoxes, std::strlen(kTwoBoxes), "boxstyles");
    ASSERT_NE(p, nullptr);
    t_object* own = (t_object*)nth(p, "obj-1");
    t_object* plain = (t_object*)nth(p, "obj-2");
    for (const char* name : {"fontname", "fontface", "fontsize", "textjustification", "color"}) {
        EXPECT_EQ(object_attr_getinherited(own, sym(name)), 0) << name;
        EXPECT_EQ(object_attr_getinherited(plain, sym(name)), 1) << name;
    }
    EXPECT_EQ(object_attr_getfloat(own, sym("fontsize")), 20);
    EXPECT_EQ(object_attr_getfloat(plain, sym("fontsize")), 12);
    EXPECT_EQ(value(own, "color"), colour_text(0.1, 0.2, 0.3, 1));
    // An inherited border colour is the accent colour of the defaults.
    EXPECT_EQ(value(plain, "color"), colour_text(46 / 255., 48 / 255., 50 / 255., 1));
    t_jrgba c{};
    jbox_get_color((t_jbox*)plain, &c);
    EXPECT_EQ(colour_text(c.red, c.green, c.blue, c.alpha), colour_text(46 / 255., 48 / 255., 50 / 255., 1));

    std::string first = save(p, "boxstyles.kelpat");
    object_free(p);
    std::string mine = box_text(first, "obj-1"), other = box_text(first, "obj-2");
    for (const char* key : {"\"fontname\" : \"DejaVu Sans\"", "\"fontface\" : 1", "\"fontsize\" : 20.0",
                            "\"textjustification\" : 0", "\"color\" : [ 0.1, 0.2, 0.3, 1.0 ]"})
        EXPECT_NE(mine.find(key), std::string::npos) << key << " in " << mine;
    for (const char* key : {"fontname", "fontface", "fontsize", "textjustification", "\"color\"", "\"style\""})
        EXPECT_EQ(other.find(key), std::string::npos) << key << " in " << other;
    // The keys stay where the box base writes them: after "patching_rect", before "id".
    EXPECT_LT(mine.find("\"patching_rect\""), mine.find("\"fontname\""));
    EXPECT_LT(mine.find("\"color\""), mine.find("\"id\""));

    t_jpatcher* back = jpatcher_load_text(first.data(), first.size(), "boxstyles");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(save(back, "boxstyles.kelpat"), first);
    object_free(back);
}

// Boxes made from one file read their inherited fonts once per class and patcher: a box of
// its own, a box with a style, and boxes of another patcher must still get theirs.
TEST_F(BoxStyles, BoxesOfOneLoadEachGetTheirOwnInheritedFonts) {
    auto file = [](double fontsize) {
        return "{\"patcher\":{\"default_fontname\":\"DejaVu Sans\",\"default_fontsize\":" + std::to_string(fontsize) +
               ",\"styles\":[{\"name\":\"big\",\"default\":{\"fontsize\":[30.0]}}],\"boxes\":["
               "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print a\",\"id\":\"obj-1\",\"patching_rect\":[10,10,80,22]}},"
               "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print b\",\"id\":\"obj-2\",\"patching_rect\":[10,40,80,22],"
               "\"fontsize\":9.0}},"
               "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print c\",\"id\":\"obj-3\",\"patching_rect\":[10,70,80,22],"
               "\"style\":\"big\"}},"
               "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print d\",\"id\":\"obj-4\",\"patching_rect\":[10,100,80,22]}}],"
               "\"lines\":[]}}";
    };
    struct Case {
        double patcher;
        double a, b, c, d;
    } cases[] = {{14, 14, 9, 30, 14}, {22, 22, 9, 30, 22}};
    for (const Case& k : cases) {
        std::string text = file(k.patcher);
        t_jpatcher* p = jpatcher_load_text(text.data(), text.size(), "boxstyles");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(jbox_get_fontsize(nth(p, "obj-1")), k.a) << k.patcher;
        EXPECT_EQ(jbox_get_fontsize(nth(p, "obj-2")), k.b) << k.patcher;
        EXPECT_EQ(jbox_get_fontsize(nth(p, "obj-3")), k.c) << k.patcher;
        EXPECT_EQ(jbox_get_fontsize(nth(p, "obj-4")), k.d) << k.patcher;
        // The fields follow later changes as before.
        set((t_object*)p, "fontsize", "16.");
        EXPECT_EQ(jbox_get_fontsize(nth(p, "obj-4")), 16);
        EXPECT_EQ(jbox_get_fontsize(nth(p, "obj-2")), 9);
        object_free(p);
    }
}

// What the patcher or its style gives reaches the boxes that hold nothing of their own.
TEST_F(BoxStyles, PatcherFontsAndStylesChangeOnlyTheInheritingBoxes) {
    t_jpatcher* p = jpatcher_load_text(kTwoBoxes, std::strlen(kTwoBoxes), "boxstyles");
    ASSERT_NE(p, nullptr);
    t_jbox* own = nth(p, "obj-1");
    t_jbox* plain = nth(p, "obj-2");
    make_style((t_object*)p, "loud", nullptr, {{"accentcolor", "1. 0. 0. 1."}, {"textjustification", "2"}});
    object_attr_setsym((t_object*)p, sym("style"), sym("loud"));
    EXPECT_EQ(value((t_object*)plain, "color"), colour_text(1, 0, 0, 1));
    EXPECT_EQ(value((t_object*)own, "color"), colour_text(0.1, 0.2, 0.3, 1));
    EXPECT_EQ(plain->textjustification, 2) << "the field layout reads";
    EXPECT_EQ(own->textjustification, 0);
    std::string saved = save(p, "loud.kelpat");
    EXPECT_EQ(box_text(saved, "obj-2").find("textjustification"), std::string::npos) << "still inherited";
    object_attr_setsym((t_object*)p, sym("style"), sym(""));
    EXPECT_EQ(plain->textjustification, 0);
    EXPECT_EQ(value((t_object*)plain, "color"), colour_text(kAccent[0], kAccent[1], kAccent[2], 1));

    set((t_object*)p, "fontsize", "16.");
    EXPECT_EQ(jbox_get_fontsize(plain), 16);
    EXPECT_EQ(jbox_get_fontsize(own), 20);
    set_font((t_object*)p, "Bitstream Vera Sans");
    EXPECT_EQ(jbox_get_fontname(plain), sym("Bitstream Vera Sans"));
    EXPECT_EQ(jbox_get_fontname(own), sym("DejaVu Sans"));

    // A style of the box itself replaces its own values (and the other box keeps its look).
    make_style((t_object*)p, "big", nullptr, {{"fontsize", "30."}, {"fontface", "2"}});
    object_attr_setsym((t_object*)own, sym("style"), sym("big"));
    EXPECT_EQ(jbox_get_fontsize(own), 30);
    EXPECT_EQ(own->fontface, 2);
    EXPECT_EQ(jbox_get_fontname(own), sym("Bitstream Vera Sans")) << "the style has no font: the patcher's";
    EXPECT_EQ(object_attr_getinherited((t_object*)own, sym("color")), 1);
    EXPECT_EQ(jbox_get_fontsize(plain), 16);
    EXPECT_NE(box_text(save(p, "big.kelpat"), "obj-1").find("\"style\" : \"big\""), std::string::npos);
    // Cleared, it takes its patcher's font again.
    object_attr_setsym((t_object*)own, sym("style"), sym(""));
    EXPECT_EQ(jbox_get_fontsize(own), 16);
    EXPECT_EQ(own->fontface, 0);
    object_free(p);
}

TEST_F(BoxStyles, ABoxHoldsAValueOnlyWhenItChangesIt) {
    t_jpatcher* p = jpatcher_load_text(kTwoBoxes, std::strlen(kTwoBoxes), "boxstyles");
    ASSERT_NE(p, nullptr);
    t_object* plain = (t_object*)nth(p, "obj-2");
    struct Case {
        const char* attr;
        const char* same;    // what it inherits
        const char* other;
    };
    const Case cases[] = {{"fontsize", "12.", "14."}, {"fontface", "0", "3"}, {"textjustification", "0", "1"},
                          {"color", nullptr, "0. 0. 1. 1."}};
    for (const Case& c : cases) {
        if (c.same) {
            set(plain, c.attr, c.same);
        } else {
            t_atom a[4];
            for (int i = 0; i < 4; i++) atom_setfloat(a + i, kAccent[i]);
            object_attr_setvalueof(plain, sym(c.attr), 4, a);
        }
        EXPECT_EQ(object_attr_getinherited(plain, sym(c.attr)), 1) << c.attr;
        set(plain, c.attr, c.other);
        EXPECT_EQ(object_attr_getinherited(plain, sym(c.attr)), 0) << c.attr;
    }
    set_font(plain, "DejaVu Sans");
    EXPECT_EQ(object_attr_getinherited(plain, sym("fontname")), 1);
    set_font(plain, "Bitstream Vera Sans");
    EXPECT_EQ(object_attr_getinherited(plain, sym("fontname")), 0);
    EXPECT_EQ(jbox_get_fontsize((t_jbox*)plain), 14);
    std::string saved = box_text(save(p, "held.kelpat"), "obj-2");
    EXPECT_NE(saved.find("\"fontsize\" : 14.0"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"fontface\" : 3"), std::string::npos) << saved;
    // Made to inherit again (an undo does this), the fields follow the patcher at once.
    object_attr_setinherited(plain, sym("fontsize"), 1, 1);
    object_attr_setinherited(plain, sym("fontface"), 1, 1);
    EXPECT_EQ(jbox_get_fontsize((t_jbox*)plain), 12);
    EXPECT_EQ(((t_jbox*)plain)->fontface, 0);
    // The C accessors hold what they change.
    jbox_set_fontname((t_jbox*)plain, sym("DejaVu Sans"));
    EXPECT_EQ(object_attr_getinherited(plain, sym("fontname")), 0) << "was Bitstream Vera Sans";
    object_free(p);
}

// Boxes that hold nothing of their own share one reading of what they inherit per class and
// load; a box whose dictionary names a style, holds a font key or keeps colours of its own
// still reads its own, wherever it stands among the others, and saving gives the file back.
TEST_F(BoxStyles, EachBoxReadsWhatItsDictionaryHoldsAmongBoxesThatHoldNothing) {
    auto box = [](const char* id, const char* keys) {
        return std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print ") + id + "\",\"id\":\"" + id +
               "\",\"patching_rect\":[10,10,80,22]" + (*keys ? "," : "") + keys + "}}";
    };
    struct Case {
        const char* id;
        const char* keys;
        double fontsize;
        int justification, face;
        long inherits_size;   // whether the box still follows its patcher's font size
        const char* bgcolor;  // its own background, or none
    };
    const Case cases[] = {
        {"obj-1", "", 12, 2, 0, 1, nullptr},
        {"obj-2", "\"style\":\"small\"", 9, 2, 0, 1, nullptr},
        {"obj-3", "\"fontsize\":20.0", 20, 2, 0, 0, nullptr},
        {"obj-4", "", 12, 2, 0, 1, nullptr},
        {"obj-5", "\"textjustification\":1", 12, 1, 0, 1, nullptr},
        {"obj-6", "\"fontface\":2", 12, 2, 2, 1, nullptr},
        {"obj-7", "\"bgcolor\":[0.1,0.2,0.3,1.0],\"textcolor\":[0.9,0.8,0.7,1.0]", 12, 2, 0, 1, "0.10 0.20 0.30 1.00"},
        {"obj-8", "", 12, 2, 0, 1, nullptr},
    };
    std::string text = "{\"patcher\":{\"default_fontname\":\"DejaVu Sans\","
                       "\"styles\":[{\"name\":\"wide\",\"default\":{\"textjustification\":[2]}},"
                       "{\"name\":\"small\",\"default\":{\"fontsize\":[9.0]}}],\"style\":\"wide\",\"boxes\":[";
    for (const Case& c : cases) text += box(c.id, c.keys) + (&c == &cases[std::size(cases) - 1] ? "" : ",");
    text += "],\"lines\":[]}}";
    t_jpatcher* p = jpatcher_load_text(text.data(), text.size(), "holdnothing");
    ASSERT_NE(p, nullptr);
    for (const Case& c : cases) {
        t_jbox* b = nth(p, c.id);
        ASSERT_NE(b, nullptr) << c.id;
        EXPECT_EQ(jbox_get_fontsize(b), c.fontsize) << c.id;
        EXPECT_EQ(b->textjustification, c.justification) << c.id;
        EXPECT_EQ(b->fontface, c.face) << c.id;
        EXPECT_EQ(object_attr_getinherited((t_object*)b, sym("fontsize")), c.inherits_size) << c.id;
        if (c.bgcolor) {
            EXPECT_EQ(value((t_object*)b, "bgcolor"), c.bgcolor) << c.id;
        }
    }
    std::string first = save(p, "holdnothing.kelpat");
    object_free(p);
    EXPECT_NE(box_text(first, "obj-2").find("\"style\" : \"small\""), std::string::npos) << first;
    EXPECT_NE(box_text(first, "obj-7").find("\"bgcolor\""), std::string::npos) << first;
    EXPECT_EQ(box_text(first, "obj-8").find("fontsize"), std::string::npos) << first;
    t_jpatcher* back = jpatcher_load_text(first.data(), first.size(), "holdnothing");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(save(back, "holdnothing.kelpat"), first);
    object_free(back);
}

// What boxes that hold nothing read is asked again for each load: a default changed in the
// preferences between two loads of one file reaches the second load's boxes, not a box that
// holds the value itself.
TEST_F(BoxStyles, ADefaultChangedBetweenLoadsReachesTheBoxesThatHoldNothing) {
    const std::string text =
        "{\"patcher\":{\"boxes\":["
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print a\",\"id\":\"obj-1\",\"patching_rect\":[10,10,80,22]}},"
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print b\",\"id\":\"obj-2\",\"patching_rect\":[10,40,80,22],"
        "\"textjustification\":2}},"
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print c\",\"id\":\"obj-3\",\"patching_rect\":[10,70,80,22]}},"
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print d\",\"id\":\"obj-4\",\"patching_rect\":[10,100,80,22],"
        "\"textjustification\":0}}],"
        "\"lines\":[]}}";
    struct Case {
        long justification;   // the default given before the load
    } cases[] = {{0}, {1}, {0}};
    for (const Case& c : cases) {
        t_atom a;
        atom_setlong(&a, c.justification);
        style_setdefaultvalue(sym("textjustification"), 1, &a);
        t_jpatcher* p = jpatcher_load_text(text.data(), text.size(), "defaults");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(nth(p, "obj-1")->textjustification, c.justification);
        EXPECT_EQ(nth(p, "obj-3")->textjustification, c.justification);
        EXPECT_EQ(nth(p, "obj-2")->textjustification, 2) << "its own";
        EXPECT_EQ(object_attr_getinherited((t_object*)nth(p, "obj-2"), sym("textjustification")), 0);
        EXPECT_EQ(nth(p, "obj-4")->textjustification, 0) << "its own left, whatever the default";
        EXPECT_EQ(object_attr_getlong(nth(p, "obj-4"), sym("textjustification")), 0);
        object_free(p);
    }
}
