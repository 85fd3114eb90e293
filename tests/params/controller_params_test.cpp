// The patcher controller's parameter steps: a description's setting changed through the
// controller, then undone and redone with the patcher's history; a name no description
// has is refused.
#include "hub_fixture.h"

#include "data/dictionary.h"
#include "patcher/kel_controller.h"

#include <gtest/gtest.h>

using namespace kparam;

namespace {

// The setting of "a" goes 0, 2, back to 0 on undo and to 2 again on redo. The second box is read
// as well, to show that the change reaches only the description that was named.
TEST(ControllerParameters, ASettingChangesAsAnUndoableStep) {
    init();
    HubPatcher hp({named("a"), named("b")});
    t_object* c = jpatcher_get_controller(hp.p);
    ASSERT_TRUE(c);
    t_atom hidden;
    atom_setlong(&hidden, 2);
    ASSERT_EQ(jpatchercontroller_setparameterattr(c, gensym("a"), gensym("parameter_invisible"), 1, &hidden), 0);
    EXPECT_EQ(object_attr_getlong(hp.desc(1), gensym("parameter_invisible")), 2);
    EXPECT_EQ(object_attr_getlong(hp.desc(2), gensym("parameter_invisible")), 0);
    ASSERT_EQ(jpatchercontroller_undo(c), 0);
    EXPECT_EQ(object_attr_getlong(hp.desc(1), gensym("parameter_invisible")), 0);
    ASSERT_EQ(jpatchercontroller_redo(c), 0);
    EXPECT_EQ(object_attr_getlong(hp.desc(1), gensym("parameter_invisible")), 2);
    // An unknown long name is answered with -1, even though the attribute and its value are valid
    // ones.
    EXPECT_EQ(jpatchercontroller_setparameterattr(c, gensym("nobody"), gensym("parameter_invisible"), 1, &hidden), -1);
}

} // namespace

namespace {

TEST(ControllerParameters, TheBanksChangeAsAnUndoableStep) {
    init();
    HubPatcher hp({named("a", "\"parameter_mapping_index\":1")}, true, kelsupport::plugdevice_new("roviowner"));
    t_object* c = jpatcher_get_controller(hp.p);
    ASSERT_TRUE(c);
    // The bank index travels as a pointer-sized argument and the name comes back as a symbol. The
    // result is dereferenced at once, so bank 0 must exist; the count checked next confirms that
    // it does.
    auto name0 = [&] { return ((t_symbol*)object_method(hp.hub(), gensym("getbankname"), (void*)0))->s_name; };
    ASSERT_EQ((intptr_t)object_method(hp.hub(), gensym("getbankcount")), 1);
    // The state maps a bank's number, as text, to a dictionary with its index, its name and eight
    // parameter places. The places here all hold "-", so the name is the part the test follows.
    t_dictionary* banks = dictionary_new();
    t_dictionary* b0 = dictionary_new();
    dictionary_appendlong(b0, gensym("index"), 0);
    dictionary_appendsym(b0, gensym("name"), gensym("lead"));
    t_atom places[8];
    for (t_atom& p : places) atom_setsym(&p, gensym("-"));
    dictionary_appendatoms(b0, gensym("parameters"), 8, places);
    // b0 now belongs to banks, which is why only banks is freed at the end.
    dictionary_appenddictionary(banks, gensym("0"), (t_object*)b0);
    t_atom a;
    atom_setobj(&a, banks);
    ASSERT_EQ((long)(intptr_t)object_method_typed(c, gensym("setparameterbanks_state"), 1, &a, nullptr), 0);
    EXPECT_STREQ(name0(), "lead");
    ASSERT_EQ(jpatchercontroller_undo(c), 0);
    // Undo brings back the name from before the step, which was empty.
    EXPECT_STREQ(name0(), "");
    ASSERT_EQ(jpatchercontroller_redo(c), 0);
    EXPECT_STREQ(name0(), "lead");
    object_free(banks);   // the history keeps copies
}

} // namespace
