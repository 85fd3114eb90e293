// The dictionary view made at start-up: a dictionary's entries as rows of key and value,
// nested dictionaries indented under their row, and "update" after the dictionary changed.
#include "tests/objects/harness.h"
#include "app/kel_patcherclasses.h"

#include "data/dictionary.h"
#include "patcher/jpatcher.h"
#include "ui/widgets/dataview/kel_dataview.h"

using namespace objtest;

namespace {

class DictionaryView : public ObjectsTest {
protected:
    static void SetUpTestSuite() {
        ObjectsTest::SetUpTestSuite();
        kel_patcherclasses_init();  // registers the class
    }
    // Each row as "indent|key|value".
    static std::vector<std::string> rows(t_object* view) {
        auto* dv = (t_jdataview*)object_method(view, gensym("getdataview"));
        std::vector<std::string> out;
        if (!dv) return out;
        t_jdv_section* s = jdataview_getnthsection(dv, 0);
        for (long i = 0, n = jdataview_section_getnumrows(dv, s); i < n; ++i) {
            void* r = jdataview_id2row(dv, s, i);
            char key[64] = "", value[64] = "";
            jdataview_getcelltext(dv, gensym("key"), r, key, sizeof key);
            jdataview_getcelltext(dv, gensym("value"), r, value, sizeof value);
            out.push_back(std::to_string((long)jdataview_getcellindent(dv, gensym("key"), r)) + "|" + key + "|" + value);
        }
        return out;
    }
};

TEST_F(DictionaryView, EntriesBecomeRowsAndNestedOnesAreIndented) {
    ASSERT_NE(class_findbyname(gensym("nobox"), gensym("dictionaryview")), nullptr);
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("count"), 3);
    dictionary_appendsym(d, gensym("name"), gensym("lead"));
    t_dictionary* inner = dictionary_new();
    dictionary_appendfloat(inner, gensym("gain"), 0.5);
    dictionary_appenddictionary(d, gensym("mix"), (t_object*)inner);
    t_atom list[3];
    atom_setlong(list, 1);
    atom_setlong(list + 1, 2);
    atom_setsym(list + 2, gensym("three"));
    dictionary_appendatoms(d, gensym("list"), 3, list);
    auto* view = (t_object*)object_new(gensym("nobox"), gensym("dictionaryview"), d);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(rows(view), (std::vector<std::string>{"0|count|3", "0|name|lead", "0|mix|", "12|gain|0.5",
                                                    "0|list|1 2 three"}));
    // The view holds the dictionary: it is still there after its maker lets it go.
    object_release(d);
    dictionary_appendlong(d, gensym("added"), 7);
    EXPECT_EQ(rows(view).size(), 5u);
    object_method(view, gensym("update"));
    EXPECT_EQ(rows(view).back(), "0|added|7");
    // Another dictionary, then none.
    t_dictionary* empty = dictionary_new();
    object_method(view, gensym("dictionary"), empty);
    EXPECT_EQ(rows(view), std::vector<std::string>{});
    object_method(view, gensym("dictionary"), nullptr);
    EXPECT_EQ(rows(view), std::vector<std::string>{});
    object_release(empty);
    object_free(view);
}

} // namespace
