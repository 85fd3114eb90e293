// Box classes start from one common set of box attributes: a class that changes one of
// them (its default, whether it is saved, its label) keeps the change to itself, and boxes
// of both kinds save and load as their own class says.
#include "patcher_env.h"

#include "kernel/kel_attr.h"
#include "tests/support/atom_text.h"

using namespace kptest;

namespace {

struct Plain {
    t_jbox box;
};

t_class* s_changed = nullptr;
t_class* s_plain = nullptr;

template <t_class** C> void* plain_new(t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_OBJ) return nullptr;
    auto* x = static_cast<Plain*>(object_alloc(*C));
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    jbox_ready(&x->box);
    return x;
}
void plain_free(Plain* x) { jbox_free(&x->box); }

t_class* make(const char* name, method mnew) {
    t_class* c = class_new(name, mnew, (method)plain_free, sizeof(Plain), nullptr, A_GIMME, 0);
    jbox_initclass(c, 0);
    return c;
}

void classes() {
    init();
    if (s_changed) return;
    s_changed = make("kptest_changedbox", (method)plain_new<&s_changed>);
    class_attr_addattr_parse(s_changed, "hidden", "default", gensym("long"), 0, "1");
    class_attr_addattr_parse(s_changed, "background", "save", gensym("long"), 0, "0");
    class_attr_addattr_parse(s_changed, "ignoreclick", "label", gensym("symbol"), 0, "Mine");
    class_register(gensym("box"), s_changed);
    s_plain = make("kptest_plainbox", (method)plain_new<&s_plain>);
    class_register(gensym("box"), s_plain);
}

std::string aa(t_class* c, const char* attr, const char* attrattr) {
    long ac = 0;
    t_atom* av = nullptr;
    if (class_attr_attr_getvalueof(c, gensym(attr), gensym(attrattr), &ac, &av) != 0) return "<none>";
    std::string s = keltest::show_atoms(ac, av);
    sysmem_freeptr(av);
    return s;
}

std::string box(const char* cls, const char* id) {
    return std::string("{\"box\":{\"kelclass\":\"") + cls + "\",\"id\":\"" + id +
           "\",\"patching_rect\":[10,20,30,40],\"hidden\":0}}";
}

} // namespace

TEST(BoxSharedAttrs, OneClassesChangeStaysItsOwn) {
    classes();
    struct Case {
        const char* attr;
        const char* attrattr;
        const char* changed;
        const char* plain;
    } cases[] = {
        {"hidden", "default", "1", "0"},
        {"background", "save", "0", "1"},
        {"ignoreclick", "label", "Mine", "Ignore Click"},
        {"presentation", "default", "0", "0"},   // untouched: the same in both
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.attr) + " " + k.attrattr);
        EXPECT_EQ(aa(s_changed, k.attr, k.attrattr), k.changed);
        EXPECT_EQ(aa(s_plain, k.attr, k.attrattr), k.plain);
    }
}

TEST(BoxSharedAttrs, BoxesOfEachClassSaveAndLoadAsTheirClassSays) {
    classes();
    const std::string file = "{\"patcher\":{\"boxes\":[" + box("kptest_changedbox", "c1") + "," +
                             box("kptest_plainbox", "p1") + "]}}";
    t_jpatcher* p = load_string(file);
    ASSERT_NE(p, nullptr);
    t_jbox* changed = jpatcher_get_firstobject(p);
    ASSERT_NE(changed, nullptr);
    t_jbox* plain = jbox_get_nextobject(changed);
    ASSERT_NE(plain, nullptr);
    // Loading takes each value from the file, whatever the class saves.
    for (t_jbox* b : {changed, plain}) EXPECT_EQ(jbox_get_hidden(b), 0);
    std::string saved = save_text(p);
    object_free(p);
    auto entry = [&](const char* id) {
        size_t at = saved.find(std::string("\"id\" : \"") + id + "\"");
        if (at == std::string::npos) at = saved.find(std::string("\"id\":\"") + id + "\"");
        EXPECT_NE(at, std::string::npos) << saved;
        size_t begin = saved.rfind("\"box\"", at);
        size_t end = saved.find('}', at);
        return at == std::string::npos ? std::string() : saved.substr(begin, end - begin);
    };
    std::string c = entry("c1"), pl = entry("p1");
    // "hidden" off is the changed class's own default no longer: it is written for that
    // class's box alone.
    EXPECT_NE(c.find("\"hidden\" : 0"), std::string::npos) << c;
    EXPECT_EQ(pl.find("\"hidden\""), std::string::npos) << pl;
    // What it saved loads back to the same file.
    t_jpatcher* again = load_string(saved);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(save_text(again), saved);
    object_free(again);
}
