// Object lists: common attributes, comparisons, removal and pasting as one undo step.
#include "tests/ui/inspector/inspector_env.h"

#include "patcher/kel_controller.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace kinsp;

namespace {

t_symbol* S(const char* s) { return gensym(s); }

// Objects of both classes have a size, but kitest_other lacks shade, so a mixed list of 1 and 3
// has some attributes in common and not others.
const char* kDoc = R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kitest_thing","id":"obj-1","patching_rect":[10,10,60,22]}},
 {"box":{"kelclass":"newobj","text":"kitest_thing","id":"obj-2","patching_rect":[10,50,60,22]}},
 {"box":{"kelclass":"newobj","text":"kitest_other","id":"obj-3","patching_rect":[10,90,60,22]}}]}})";

// Takes the lookup as a function pointer so that box and object attributes go through the same
// code. The array belongs to the caller and is freed here, while the symbols in it are not.
std::vector<std::string> names(void (*f)(t_objectlist*, long*, t_symbol***), t_objectlist* l) {
    long n = 0;
    t_symbol** v = nullptr;
    f(l, &n, &v);
    std::vector<std::string> out;
    for (long i = 0; i < n; ++i) out.push_back(v[i]->s_name);
    if (v) sysmem_freeptr(v);
    return out;
}
bool has(const std::vector<std::string>& v, const char* s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// Frees the list at the end of the scope but not the objects in it. The vector passed in dies with
// the constructor, so the list must hold its own copy of the pointers. Copying a List would free l
// twice.
struct List {
    explicit List(std::vector<t_object*> objs) : l(objectlist_new((long)objs.size(), objs.data())) {}
    ~List() { objectlist_free(l); }
    t_objectlist* l;
};

} // namespace

TEST(ObjectList, OneObjectKeepsUniqueAttributesTwoDropThem) {
    init();
    t_jpatcher* p = kptest::load_string(kDoc);
    List one({obj(p, 1)}), two({obj(p, 1), obj(p, 2)});
    auto a1 = names(objectlist_getcommonboxattributes, one.l);
    auto a2 = names(objectlist_getcommonboxattributes, two.l);
    EXPECT_TRUE(has(a1, "tag")) << "unique, but a list of one keeps it";
    // An attribute marked unique makes no sense to set on several objects at once, so it drops out
    // as soon as the list has two.
    EXPECT_FALSE(has(a2, "tag"));
    EXPECT_TRUE(has(a1, "size") && has(a2, "size"));
    EXPECT_FALSE(has(a1, "secret")) << "invisible attributes are not inspectable";
    List mixed({obj(p, 1), obj(p, 3)});
    auto am = names(objectlist_getcommonboxattributes, mixed.l);
    EXPECT_TRUE(has(am, "size"));
    EXPECT_FALSE(has(am, "shade")) << "the second object lacks it";
    object_free(p);
}

TEST(ObjectList, CommonObjectAttributesNeedOneClass) {
    init();
    t_jpatcher* p = kptest::load_string(kDoc);
    List same({obj(p, 1), obj(p, 2)}), mixed({obj(p, 1), obj(p, 3)}), patcher({(t_object*)p});
    EXPECT_TRUE(has(names(objectlist_getcommonobjattributes, same.l), "shade"));
    // Both objects have a size, yet the result is empty, because object attributes are compared
    // only within one class.
    EXPECT_TRUE(names(objectlist_getcommonobjattributes, mixed.l).empty());
    EXPECT_TRUE(names(objectlist_getcommonobjattributes, patcher.l).empty()) << "not for a patcher";
    EXPECT_EQ(objectlist_classname(same.l), S("kitest_thing"));
    EXPECT_EQ(objectlist_classname(mixed.l), nullptr);
    // For a mixed list the last argument chooses between an empty symbol (1) and the text
    // "multiple objects" (0).
    EXPECT_EQ(objectlist_objectname(mixed.l, 0, 1), S(""));
    EXPECT_EQ(objectlist_objectname(mixed.l, 0, 0), S("multiple objects"));
    EXPECT_EQ(objectlist_objectname(same.l, 0, 0), S("kitest_thing"));
    object_free(p);
}

TEST(ObjectList, ComparisonsAndRemoval) {
    init();
    t_object* a = new_bag();
    t_object* b = new_bag();
    t_object* c = new_bag();
    List ab({a, b});
    t_object* ba[] = {b, a};
    t_object* aa[] = {a, a};
    t_object* abc[] = {a, b, c};
    EXPECT_TRUE(objectlist_matchlist(ab.l, 2, ba)) << "any order";
    // The counts agree and a is in the list both times, so {a, a} matches {a, b}. This is not a
    // comparison of sets.
    EXPECT_TRUE(objectlist_matchlist(ab.l, 2, aa)) << "each pointer is only looked up";
    EXPECT_FALSE(objectlist_matchlist(ab.l, 3, abc));
    // A null list counts as an empty one: it matches zero objects and no more.
    EXPECT_TRUE(objectlist_matchlist(nullptr, 0, nullptr));
    EXPECT_FALSE(objectlist_matchlist(nullptr, 1, aa));
    List ba_list({b, a}), ab2({a, b});
    // Unlike objectlist_matchlist, this comparison depends on the order.
    EXPECT_FALSE(objectlist_same(ab.l, ba_list.l));
    EXPECT_TRUE(objectlist_same(ab.l, ab2.l));
    t_atom atoms[2];
    atom_setobj(atoms, a);
    atom_setobj(atoms + 1, b);
    EXPECT_TRUE(objectlist_atom_sameobjects(ab.l, 2, atoms));
    EXPECT_FALSE(objectlist_atom_sameobjects(ba_list.l, 2, atoms));
    EXPECT_FALSE(objectlist_contains(nullptr, a));
    t_atom ptrs[2];
    atom_setlong(ptrs, (t_atom_long)(intptr_t)b);
    atom_setlong(ptrs + 1, (t_atom_long)(intptr_t)a);
    // The last argument lets the atoms carry the objects as integers instead of object atoms. The
    // order b, a is kept.
    t_objectlist* fromptrs = objectlist_new_fromatoms(2, ptrs, 1);
    EXPECT_TRUE(objectlist_same(fromptrs, ba_list.l));
    objectlist_free(fromptrs);

    List one({c});
    objectlist_remove(one.l, a);
    EXPECT_EQ(objectlist_count(one.l), 1) << "absent: nothing";
    objectlist_remove(one.l, c);
    EXPECT_EQ(objectlist_count(one.l), 0);
    EXPECT_EQ(objectlist_getfirst(one.l), nullptr);
    // An empty list has no class to share, so the answer is false.
    EXPECT_FALSE(objectlist_sameclass(one.l));
    List twice({a, b, a});
    objectlist_remove(twice.l, a);
    ASSERT_EQ(objectlist_count(twice.l), 2);
    // From {a, b, a} one call takes out a single entry, the last a, and leaves {a, b}.
    EXPECT_EQ(twice.l->objects[0], a) << "the last occurrence goes";
    EXPECT_EQ(twice.l->objects[1], b);
    // The lists above are freed later, at the closing brace, so freeing a list must not touch its
    // objects.
    for (t_object* o : {a, b, c}) object_free(o);
}

TEST(ObjectList, PastingIntoBoxesIsOneUndoStep) {
    init();
    t_jpatcher* p = kptest::load_string(kDoc);
    t_object* ctl = jpatcher_get_controller(p);
    ASSERT_TRUE(ctl);
    List two({obj(p, 1), obj(p, 2)});
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, S("size"), 77);
    // Kept so that the check after the paste can tell a newly recorded step from one that was
    // already on top.
    long before = jpatchercontroller_topserialnumber(ctl);
    objectlist_apply(two.l, S("size"), d);
    EXPECT_EQ(object_attr_getlong(obj(p, 1), S("size")), 77);
    EXPECT_EQ(object_attr_getlong(obj(p, 2), S("size")), 77);
    EXPECT_NE(jpatchercontroller_topserialnumber(ctl), before);
    ASSERT_TRUE(jpatchercontroller_topundoname(ctl));
    EXPECT_NE(std::string(jpatchercontroller_topundoname(ctl)).find("pasteattr"), std::string::npos)
        << jpatchercontroller_topundoname(ctl);
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(object_attr_getlong(obj(p, 1), S("size")), 10) << "one undo takes back both";
    EXPECT_EQ(object_attr_getlong(obj(p, 2), S("size")), 10);
    object_free(d);
    // An empty list with an empty dictionary has no object and no patcher to work from, and must
    // simply do nothing.
    List none({});
    objectlist_apply(none.l, S("size"), d = dictionary_new());
    object_free(d);
    object_free(p);
}

TEST(ObjectList, PredicatesOverTheList) {
    init();
    t_jpatcher* p = kptest::load_string(kDoc);
    List two({obj(p, 1), obj(p, 2)}), none({});
    EXPECT_TRUE(objectlist_attr_allsaveable(two.l, S("size")));
    EXPECT_FALSE(objectlist_attr_allsaveable(two.l, S("tag")));
    EXPECT_FALSE(objectlist_attr_allsaveable(none.l, S("size"))) << "empty lists answer false";
    // The empty list answers true here but false for allsaveable above, so the two can't be
    // treated alike.
    EXPECT_TRUE(objectlist_allhavestyle(none.l));
    EXPECT_FALSE(objectlist_attr_anyfrozen(two.l, S("size")));
    object_attr_freeze(obj(p, 2), S("size"), 1);
    EXPECT_TRUE(objectlist_attr_anyfrozen(two.l, S("size")));
    // Frozen at its present value of 10, the attribute does not deviate yet. Setting it to 12
    // below makes the live and the frozen value differ.
    EXPECT_FALSE(objectlist_attr_anyfrozen_deviating(two.l, S("size")));
    object_attr_setlong(obj(p, 2), S("size"), 12);
    EXPECT_TRUE(objectlist_attr_anyfrozen_deviating(two.l, S("size")));
    // Unfreezing leaves the live value at 12, which is what the next comparison with the named
    // default needs.
    objectlist_freeze(two.l, S("size"), 0);
    EXPECT_FALSE(objectlist_attr_anyfrozen(two.l, S("size")));
    EXPECT_TRUE(objectlist_attr_hasnameddefault_deviating(two.l, S("size"))) << "12 is not the named default 10";
    object_attr_setlong(obj(p, 2), S("size"), 10);
    EXPECT_FALSE(objectlist_attr_hasnameddefault_deviating(two.l, S("size")));
    t_atom v;
    atom_setlong(&v, 5);
    t_attr* made = objectlist_addattr(two.l, S("extra"), S("long"), 0, 1, &v);
    ASSERT_TRUE(made);
    EXPECT_EQ(object_attr_getlong(obj(p, 2), S("extra")), 5);
    // An attribute added through the list is marked as an instance attribute, which sets it apart
    // from those of the class.
    EXPECT_EQ(object_attr_attr_getlong(obj(p, 2), S("extra"), S("instanceattr")), 1);
    objectlist_deleteattr(two.l, S("extra"));
    EXPECT_EQ(object_attr_get(obj(p, 1), S("extra")), nullptr);
    object_free(p);
}
