// The info codes that number parameter settings, and the symbols table.
#include "param_env.h"

using namespace kparam;

namespace {

// Checks the lookup between info codes and setting symbols in both directions, first on a table of
// pairs and then over the whole code range. A second test repeats the start-up calls and looks for
// signs that the symbols or the registered classes were disturbed. Both tests call init() first,
// so the tables are in place before the first lookup.
TEST(Vocabulary, InfoCodesBothWays) {
    init();
    const struct { long code; const char* name; } rows[] = {
        {0, "parameter_maxval"},  {1, "parameter_type"},          {4, "parameter_longname"},
        {8, "parameter_enum"},    {15, "parameter_unitstyle"},    {18, "parameter_speedlim"},
        {20, "parameter_units"},  {23, "parameter_invisible"},    {34, "parameter_fileref_displayname"},
        {35, "devicestatechanged"}, {36, "parameter_defer"},      {39, "parameter_range"},
    };
    for (auto& r : rows) {
        EXPECT_EQ(object_parameter_type2symbol(r.code), gensym(r.name)) << r.code;
        EXPECT_EQ(object_parameter_symbol2type(gensym(r.name)), r.code) << r.name;
    }
    // 19 is a gap inside the range and 40 is the first code past its end; both give the empty
    // symbol.
    EXPECT_EQ(object_parameter_type2symbol(19), gensym(""));
    EXPECT_EQ(object_parameter_type2symbol(40), gensym(""));
    // Failure is -1 here because 0 is a real code, that of "parameter_maxval".
    EXPECT_EQ(object_parameter_symbol2type(gensym("")), -1);
    EXPECT_EQ(object_parameter_symbol2type(gensym("parameter_lmin")), -1);
    // Every code from 0 to 39 but 19 names a setting that maps back to it.
    for (long code = 0; code <= 39; code++) {
        if (code == 19) continue;
        t_symbol* s = object_parameter_type2symbol(code);
        EXPECT_NE(s, gensym("")) << code;
        // The round trip also catches two codes sharing one name, since the reverse lookup can
        // return only one of them.
        EXPECT_EQ(object_parameter_symbol2type(s), code);
    }
}

TEST(Vocabulary, SecondStartChangesNothing) {
    init();
    EXPECT_NE(parameter_symtab_init(), 0);
    EXPECT_EQ(object_parameter_type2symbol(3), gensym("parameter_order"));
    parameter_init();
    EXPECT_EQ(ps().minmax, gensym("##parameter_minmax##"));
    EXPECT_EQ(ps().l_int, gensym("Int (0-255)"));
    for (const char* name : {"param_object", "attr_param"})
        EXPECT_NE(class_findbyname(gensym("nobox"), gensym(name)), nullptr) << name;
}

} // namespace
