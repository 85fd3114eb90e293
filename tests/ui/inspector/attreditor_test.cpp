// Attribute editors and predicates: the value cell's editor for every style, type, size
// and disabled state; the row order; revert values; dropping a row on a patcher.
#include "tests/ui/inspector/inspector_env.h"

#include "patcher/kel_controller.h"
#include "patcher/kel_jdrag.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

using namespace kinsp;

namespace {

t_symbol* S(const char* s) { return gensym(s); }

// An instance attribute of a fresh object: the row's shape.
t_object* bag_with(const char* name, const char* type, long size, const char* style, long flags = 0) {
    t_object* x = new_bag();
    // A size above 1 makes an array attribute, its length and values kept in the Bag's count and
    // values fields at the given offsets; a size of 1 goes through attribute_new, which takes no
    // offset.
    t_attr* a = size > 1 ? attr_offset_array_new(name, S(type), size, flags, nullptr, nullptr, offsetof(Bag, count),
                                                 offsetof(Bag, values))
                         : attribute_new(name, S(type), flags, nullptr, nullptr);
    object_addattr(x, a);
    // A null style adds no "style" at all, while "" adds an empty one. The tables below depend on
    // the difference: a long without a style has no editor type, one with an empty style has
    // "number".
    if (style) object_attr_addattr_format(x, name, "style", S("symbol"), 0, "s", S(style));
    return x;
}

} // namespace

// Builds a fresh object for each row, applies the disabled state and the extra, then compares the
// cell's kind and option bits. Some rows differ in one thing and so show which bit it sets: an
// rgba cell goes from 0 to 0x1000 when disabled, and a font cell from 10 (0xa) to 0x1a with
// nofontpanel, 0x2a with clearitem and 0x8a with fixedwidth.
TEST(AttributeEditors, ValueCellEditorByStyleTypeSizeAndState) {
    init();
    struct Row {
        const char* style;   // null: no style at all
        const char* type;
        long size;
        bool disabled;
        const char* name;
        const char* extra;   // an attribute-attribute set to 1, or a note
        long kind, options;
    };
    const Row rows[] = {
        {nullptr, "long", 1, false, "v", nullptr, 2, 0x200},
        {"", "long", 1, false, "v", nullptr, 2, 0x200},
        {"", "long", 2, false, "v", nullptr, 2, 0},
        {"", "float64", 1, false, "v", nullptr, 2, 0x100},
        {"", "float32", 3, false, "v", nullptr, 2, 0},
        {"", "symbol", 1, false, "v", nullptr, 2, 0},
        {"", "char", 1, true, "v", nullptr, 2, 0x1200},
        {"enum", "long", 1, false, "fontsize", nullptr, 2, 0x800},
        {"enum", "long", 1, false, "v", nullptr, 5, 8},
        {"enumindex", "long", 1, false, "v", nullptr, 5, 9},
        {"rgba", "float64", 4, false, "v", nullptr, 4, 0},
        {"rgba", "float64", 4, true, "v", nullptr, 4, 0x1000},
        {"onoff", "long", 1, false, "v", nullptr, 1, 0},
        {"font", "symbol", 1, false, "v", nullptr, 5, 10},
        {"font", "symbol", 1, false, "v", "nofontpanel", 5, 0x1a},
        {"font", "symbol", 1, false, "v", "clearitem", 5, 0x2a},
        {"font", "symbol", 1, false, "v", "fixedwidth", 5, 0x8a},
        {"text_onesymbol", "symbol", 1, false, "v", nullptr, 2, 1},
        {"fileclear", "symbol", 1, false, "v", nullptr, 2, 0x10009},
        {"file", "symbol", 1, false, "v", nullptr, 2, 0x19},
        {"patcherfile", "symbol", 1, false, "v", nullptr, 2, 0x19},
        {"application", "symbol", 1, false, "v", nullptr, 2, 0x19},
        {"text_large", "symbol", 1, false, "v", nullptr, 2, 0x48},
        {"text_large_stringobject", "symbol", 1, false, "v", nullptr, 2, 0x4448},
        {"time", "symbol", 1, false, "v", nullptr, 2, 0x80},
        {"filtertext", "symbol", 1, false, "v", nullptr, 2, 0x2000},
        {"pitch", "symbol", 1, false, "v", nullptr, 2, 0x8000},
        {"style", "symbol", 1, false, "v", nullptr, 5, 0x48},
        {"text_large_onesymbol", "symbol", 1, false, "v", nullptr, 2, 0x49},
        {"scanbutton", "symbol", 1, false, "v", nullptr, 2, 0x20408},
        {"something_else", "float64", 1, false, "v", nullptr, 2, 0x100},
        {"rgba", "float64", 4, false, "v", "readonly", 0, 0},
        {"rgba", "float64", 4, true, "v", "readonly", 0, 0x1000},
        {"rgba", "float64", 4, false, "v", "readonly instanceattr", 2, 0},
    };
    for (const Row& r : rows) {
        std::string what = std::string(r.style ? r.style : "(none)") + " " + r.type + "[" + std::to_string(r.size) + "] " +
                           r.name + (r.disabled ? " disabled" : "") + (r.extra ? std::string(" ") + r.extra : "");
        SCOPED_TRACE(what);
        // strstr matches both "readonly" and "readonly instanceattr". The flag is settled here
        // because bag_with gives it to the attribute as it is made.
        bool readonly = r.extra && std::strstr(r.extra, "readonly");
        t_object* x = bag_with(r.name, r.type, r.size, r.style, readonly ? ATTR_SET_OPAQUE_USER : 0);
        if (r.disabled) object_attr_setdisabled(x, S(r.name), 1);
        // With instanceattr set, the read-only rgba row gets an editor again: kind 2 instead of
        // the 0 of the plain read-only row.
        if (r.extra && std::strstr(r.extra, "instanceattr"))
            object_attr_addattr_parse(x, r.name, "instanceattr", S("long"), 0, "1");
        if (r.extra && (!std::strcmp(r.extra, "nofontpanel") || !std::strcmp(r.extra, "clearitem")))
            object_attr_addattr_parse(x, r.name, r.extra, S("long"), 0, "1");
        // Not an attribute of the attribute: the fixed width is asked through a second attribute
        // on the same object, so the row adds one and sets it to 1.
        if (r.extra && !std::strcmp(r.extra, "fixedwidth")) {
            object_addattr(x, attribute_new("fontpanel_isfixedwidth", S("char"), 0, nullptr, nullptr));
            object_attr_setchar(x, S("fontpanel_isfixedwidth"), 1);
        }
        t_attreditor_cell cell = attreditor_valuecell(x, S(r.name));
        EXPECT_EQ(cell.kind, r.kind);
        EXPECT_EQ(cell.options, r.options);
        // The two option values pick out the rows fileclear, file, patcherfile and application;
        // their cells must carry the style's symbol, and the other cells must leave recordedtype
        // null.
        bool file = r.options == 0x19 || r.options == 0x10009;
        EXPECT_EQ(cell.recordedtype, file ? S(r.style) : nullptr) << "file editors record their type";
        object_free(x);
    }
}

// An enum or rgba style names the editor, with "fontsize" for the enum row called
// default_fontsize. An empty style falls back to size and type, so a long of size 2 is "text" and
// one of size 1 is "number".
TEST(AttributeEditors, EditorTypesFollowStyleElseSizeAndType) {
    init();
    struct Row {
        const char* style;
        const char* type;
        long size;
        const char* name;
        const char* expected;   // null: no editor type
    } rows[] = {
        {nullptr, "long", 1, "v", nullptr},         {"", "long", 1, "v", "number"},   {"", "char", 1, "v", "number"},
        {"", "long", 2, "v", "text"},               {"", "atom", 1, "v", "text"},     {"", "symbol", 1, "v", "text"},
        {"", "float32", 1, "v", "flonum"},          {"", "float64", 1, "v", "flonum"}, {"", "object", 1, "v", "text"},
        {"enum", "long", 1, "default_fontsize", "fontsize"}, {"enum", "long", 1, "v", "enum"}, {"rgba", "float64", 4, "v", "rgba"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.type) + " " + (r.style ? r.style : "(none)"));
        t_object* x = bag_with(r.name, r.type, r.size, r.style);
        t_symbol* t = object_attr_geteditortype(x, S(r.name));
        EXPECT_EQ(t, r.expected ? S(r.expected) : nullptr);
        object_free(x);
    }
}

// Rows with a positive order come first, rising; then the rows without one, by label; then the
// negative orders, -1 before -2. The names do not decide: zeta goes before alpha because its label
// Beta sorts before Gamma.
TEST(AttributeEditors, RowsSortByOrderThenLabel) {
    init();
    struct Attr {
        const char* name;
        long order;
        const char* label;
    } attrs[] = {{"c3", 3, "x"}, {"c1", 1, "y"}, {"zeta", 0, "Beta"}, {"alpha", 0, "Gamma"}, {"m1", -1, "a"}, {"m2", -2, "b"}};
    t_object* x = new_bag();
    std::vector<t_attreditor*> eds;
    t_objectlist* list = objectlist_new(1, &x);
    for (const Attr& a : attrs) {
        object_addattr(x, attribute_new(a.name, S("long"), 0, nullptr, nullptr));
        // An order of 0 in the table means that the attribute gets no "order" at all.
        if (a.order) object_attr_addattr_format(x, a.name, "order", S("long"), 0, "l", (t_atom_long)a.order);
        object_attr_addattr_format(x, a.name, "label", S("symbol"), 0, "s", S(a.label));
    }
    for (const Attr& a : attrs) eds.push_back(attreditor_new(nullptr, list, S(a.name), 1, 0));
    auto sorted = eds;
    // std::stable_sort needs an ordering that is false for equal rows. Asking attreditor_sort both
    // ways gives that: if it says yes to both a, b and b, a, the two count as equal and keep their
    // place.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](t_attreditor* a, t_attreditor* b) { return attreditor_sort(a, b, 0) && !attreditor_sort(b, a, 0); });
    std::string order;
    for (t_attreditor* e : sorted) order += std::string(e->name->s_name) + " ";
    EXPECT_EQ(order, "c1 c3 zeta alpha m1 m2 ") << "unordered rows by label: Beta before Gamma";
    EXPECT_TRUE(attreditor_sort(eds[0], eds[1], 1)) << "descending: order 3 before 1";
    for (t_attreditor* e : eds) attreditor_free(e);
    objectlist_free(list);
    object_free(x);
}

// Follows one box through default, changed and frozen values of "size". The steps build on each
// other: the 11 set here is the text read and the value frozen further down.
TEST(AttributeEditors, RevertValuesCategoryAndText) {
    init();
    t_jpatcher* p = kptest::load_string(R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kitest_thing","id":"obj-1","patching_rect":[10,10,60,22]}},
 {"box":{"kelclass":"newobj","text":"kitest_other","id":"obj-2","patching_rect":[10,50,60,22]}}]}})");
    t_object* a = obj(p, 1);
    t_objectlist* one = objectlist_new(1, &a);
    t_attreditor* e = attreditor_new(nullptr, one, S("size"), 1, 1);
    EXPECT_EQ(e->dragrole, S("attribute"));
    EXPECT_EQ(e->hasclassdefault, 1);
    EXPECT_EQ(attreditor_changed(e), 0);
    object_attr_setlong(a, S("size"), 11);
    EXPECT_EQ(attreditor_changed(e), 1);
    EXPECT_EQ(attreditor_category(e), S("kitest_thing"));
    // The first box still has its changed size of 11, yet an editor over both boxes answers
    // unchanged, having no revert values, and is filed under neither class.
    t_object* both[] = {a, obj(p, 2)};
    t_objectlist* two = objectlist_new(2, both);
    t_attreditor* e2 = attreditor_new(nullptr, two, S("size"), 1, 1);
    EXPECT_EQ(e2->revertvalues, nullptr) << "several objects: nothing to revert to";
    EXPECT_EQ(attreditor_changed(e2), 0);
    EXPECT_EQ(attreditor_category(e2), S("Uncategorized"));
    t_symbol* title = nullptr;
    const char* text = nullptr;
    // The answer is -1, but title and text are filled in all the same: the attribute's label and a
    // fallback sentence.
    EXPECT_EQ(attreditor_cluefromobjref(e, &title, &text, nullptr), -1);
    EXPECT_EQ(title, S("Size"));
    EXPECT_STREQ(text, "No reference description available");

    long len = 0;
    char* t = nullptr;
    ASSERT_EQ(object_attr_gettext(a, S("size"), &len, &t), 0);
    EXPECT_STREQ(t, "11");
    sysmem_freeptr(t);
    // An unknown attribute is no error: the result is still 0, with a length of 0. The pointer is
    // left alone and overwritten by the next call.
    ASSERT_EQ(object_attr_gettext(a, S("nosuch"), &len, &t), 0);
    EXPECT_EQ(len, 0);
    EXPECT_STREQ(t, "") << "an empty text the caller does not free";
    // Frozen at 11 and then set to 12, the attribute has two values: the frozen text stays "11",
    // and frozen_comparevalue answers 0 because they differ.
    object_attr_freeze(a, S("size"), 1);
    object_attr_setlong(a, S("size"), 12);
    ASSERT_EQ(object_attr_gettext_frozen(a, S("size"), 1, &len, &t), 0);
    EXPECT_STREQ(t, "11") << "the frozen value";
    sysmem_freeptr(t);
    EXPECT_EQ(frozen_comparevalue(a, S("size")), 0);
    object_attr_freeze(a, S("size"), 0);
    attreditor_free(e);
    attreditor_free(e2);
    objectlist_free(one);
    objectlist_free(two);
    object_free(p);
}

TEST(AttributeEditors, DroppingTheBgcolorRowOnAPatcherMakesAMessageBox) {
    init();
    t_jpatcher* p = kptest::load_string(R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kitest_thing","id":"obj-1","patching_rect":[10,10,60,22]}}]}})");
    t_object* x = new_bag();
    object_addattr(x, attribute_new("bgcolor", S("float64"), 0, nullptr, nullptr));
    t_objectlist* list = objectlist_new(1, &x);
    t_attreditor* e = attreditor_new(nullptr, list, S("bgcolor"), 1, 0);
    object_addattr(p, attribute_new("droprole", S("symbol"), 0, nullptr, nullptr));
    object_attr_setsym(p, S("droprole"), S("patcher"));
    object_method(e, S("dropaction"), p, nullptr);
    std::string doc = kptest::document_json(p);
    EXPECT_NE(doc.find("\"text\" : \"bgcolor $1\""), std::string::npos) << doc;
    EXPECT_NE(doc.find("\"kelclass\" : \"message\""), std::string::npos) << doc;
    // Dropped on a box: made in its patcher and joined to the box.
    t_jbox* target = box(p, 1);
    object_addattr(target, attribute_new("droprole", S("symbol"), 0, nullptr, nullptr));
    object_attr_setsym(target, S("droprole"), S("box"));
    object_method(e, S("dropaction"), target, nullptr);
    doc = kptest::document_json(p);
    // The loaded patcher has no cords and the first drop is given no box to join, so this
    // destination comes from the drop on the box.
    EXPECT_NE(doc.find("\"destination\" : [ \"obj-1\", 0 ]"), std::string::npos) << doc;
    t_symbol* name = nullptr;
    object_method(e, S("getmsgname"), &name);
    EXPECT_EQ(name, S("bgcolor"));
    attreditor_free(e);
    objectlist_free(list);
    object_free(x);
    object_free(p);
}

// One row per attribute of kitest_thing, and a name it lacks, for which each predicate answers 0.
// "tag" shows that an attribute can be inspectable without being saveable or having a default, and
// "secret" that a numeric one can be hidden from inspection.
TEST(AttributePredicates, AnswersForOneAttribute) {
    init();
    t_jpatcher* p = kptest::load_string(R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kitest_thing","id":"obj-1","patching_rect":[10,10,60,22]}}]}})");
    t_object* a = obj(p, 1);
    struct Row {
        const char* name;
        long numeric, saveable, hasdefault, inspectable, unique;
    } rows[] = {
        {"size", 1, 1, 1, 1, 0}, {"shade", 0, 1, 1, 1, 0}, {"tag", 0, 0, 0, 1, 1}, {"secret", 1, 0, 0, 0, 0}, {"nosuch", 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(object_attr_numeric(a, S(r.name)), r.numeric);
        EXPECT_EQ(object_attr_saveable(a, S(r.name)), r.saveable);
        EXPECT_EQ(object_attr_hasdefault(a, S(r.name)), r.hasdefault);
        EXPECT_EQ(object_attr_inspectable(a, S(r.name)), r.inspectable);
        EXPECT_EQ(object_attr_unique(a, S(r.name)), r.unique);
        EXPECT_EQ(object_attr_jboxattr(a, S(r.name)), 0);
        EXPECT_EQ(object_attr_isparam(a, S(r.name)), 0);
    }
    EXPECT_EQ(object_attr_getlabel(a, S("size")), S("Size"));
    EXPECT_EQ(object_attr_getlabel(a, S("tag")), S("tag"));
    object_free(p);
}

// Hands the patcher a drag with one row and calls each drop handler by name. The size is set to 14
// first, so that the handler that writes values can be told from those that write the name alone.
TEST(AttributeEditors, DraggedRowsDroppedOnAPatcherMakeMessageBoxes) {
    init();
    t_jpatcher* p = kptest::load_string(R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kitest_thing","id":"obj-1","patching_rect":[10,10,60,22]}}]}})");
    t_object* a = obj(p, 1);
    object_attr_setlong(a, S("size"), 14);
    t_objectlist* list = objectlist_new(1, &a);
    struct Case {
        const char* handler;
        const char* text;
    } cases[] = {{"drag_attr_values", "size 14"}, {"drag_attr_noargs", "size"}, {"drag_attr_dollarargs", "size"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        // The drag owns its item: a row's editor of its own for each drop.
        t_jdrag* d = jdrag_new();
        jdrag_additem(d, (t_object*)attreditor_new(nullptr, list, S("size"), 1, 1), nullptr, 0);
        object_method(p, S(c.handler), d, (void*)0, nullptr, nullptr);
        std::string doc = kptest::document_json(p);
        // The closing quote belongs to the search: the "size 14" box of the first case does not
        // pass for a plain "size".
        EXPECT_NE(doc.find(std::string("\"text\" : \"") + c.text + "\""), std::string::npos) << doc;
        object_free(d);
    }
    objectlist_free(list);
    object_free(p);
}
