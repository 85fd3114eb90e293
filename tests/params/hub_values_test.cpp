// Values between the hub and a host on a logical clock: ramps, the speed limit,
// modulation, setting states, restores, blobs, host input, the automation ring, and
// the queries by index and by name.
#include "hub_fixture.h"

#include "kernel/kel_post.h"
#include "params/kel_param_api.h"

// Declared by hand for the context menu test. With C linkage the name carries no parameter types,
// so the linker can't notice if this signature drifts from the definition.
extern "C" long jbox_boxcontextmenu(t_jbox* b, t_object* view);

#include <cstring>

using namespace kparam;
using kelsupport::PlugDevice;
using kelsupport::PlugInterface;

namespace {

// The sink receives the text and no context pointer, so the captured lines have to live at file
// scope. A test clears them before it installs debug_sink.
std::vector<std::string> g_debug_lines;
void debug_sink(const char* text) { g_debug_lines.push_back(text); }

// Boxes count from 1 while the hub's automation indexes count from 0, so index 0 in a hub call and
// box 1 here are the same parameter in these tests.
double out_of(HubPatcher& hp, int n) { return object_attr_getfloat(hp.box(n), gensym("valueof")); }

// Index-based calls depend on a gathered table, so tests run this before using them. The swap
// comes second because it works on what the gather collected.
void gather(HubPatcher& hp) {
    param_hub_gather(hp.hub(), 0);
    param_hub_swap_data(hp.hub());
}

const char* unit = "\"parameter_mmin\":0.0,\"parameter_mmax\":1.0";

} // namespace

TEST(Ramps, HostAutomationByIndexOnTheLogicalClock) {
    struct Case {
        double target, ramp, after;
        double expected;
        bool still_scheduled;
    } cases[] = {
        {1.0, 100, 50, 0.5, true},    // halfway through a 100 ms ramp from 0
        {1.0, 100, 100, 1.0, false},  // the ramp's end
        {0.8, 0, 0, 0.8, false},      // a jump at the time now: at once
    };
    for (const Case& c : cases) {
        HubPatcher hp({named("a", unit)});
        gather(hp);
        hp.advance(10);
        // The target is in the parameter's own units and the ramp in milliseconds. For the first
        // case the rate is (1.0 - 0) / 100 = 0.01 per ms, which gives 0.5 after 50 ms.
        param_hub_set_automation_value(hp.hub(), 0, c.target, hp.now(), c.ramp, 0);
        // A jump has no rate to compare, and the division below would be by zero.
        if (c.ramp != 0) {
            EXPECT_DOUBLE_EQ(hp.desc(1)->automation_rate, (c.target - 0) / c.ramp);
        }
        hp.advance(c.after);
        param_hub_tick(hp.hub());
        EXPECT_NEAR(out_of(hp, 1), c.expected, 1e-9) << c.ramp << " " << c.after;
        // The active list shows whether the ramp still needs ticks. At exactly 100 ms the ramp
        // counts as finished, so its entry must already be gone, not removed one tick later.
        EXPECT_EQ(hp.h()->active->count > 0, c.still_scheduled) << c.ramp << " " << c.after;
    }
}

TEST(Ramps, BadIndexesDoNothing) {
    HubPatcher hp({named("a", unit), named("b", unit)});
    gather(hp);
    // Two parameters make 0 and 1 the valid indexes, so these are one below the range, one just
    // past its end and one far outside. The empty active list shows that no change was left
    // scheduled.
    for (double index : {-1.0, 2.0, 5.0}) {
        EXPECT_EQ(param_hub_set_automation_value(hp.hub(), index, 1, hp.now(), 0, 0), 0);
        EXPECT_EQ(hp.h()->active->count, 0);
    }
}

TEST(SpeedLimit, OutputsAreSpacedAndATickAtTheSameTimeDoesNothing) {
    HubPatcher hp({named("a", "\"parameter_mmin\":0.0,\"parameter_mmax\":100.0,\"parameter_speedlim\":10.0")});
    gather(hp);
    hp.advance(20);
    object_attr_setfloat(hp.box(1), gensym("valueof"), 10.0);   // output now, at t
    EXPECT_EQ(out_of(hp, 1), 10.0);
    hp.advance(4);
    param_hub_set_automation_value(hp.hub(), 0, 30, hp.now(), 0, 0);   // t + 4: waits 6 ms
    EXPECT_EQ(out_of(hp, 1), 10.0);
    hp.advance(3);
    // The second change replaces the waiting value but does not restart the wait. The due time
    // stays at t + 10, counted from the last output; a fresh 10 ms wait would run to t + 17 and
    // the final check would still read 10.
    param_hub_set_automation_value(hp.hub(), 0, 40, hp.now(), 0, 0);   // t + 7: rescheduled, latest value
    EXPECT_EQ(out_of(hp, 1), 10.0);
    hp.advance(2);
    EXPECT_EQ(out_of(hp, 1), 10.0);   // t + 9
    hp.advance(2);
    // The clock now stands at 4 + 3 + 2 + 2 = 11 ms after t, one past the due time. The 30 sent at
    // t + 4 has been overtaken by 40.
    EXPECT_EQ(out_of(hp, 1), 40.0);   // t + 10: one output with the latest value
    double last = hp.desc(1)->last_output_time;
    param_object_tick(hp.desc(1), 0, last);   // exactly at the last output, not forced
    EXPECT_EQ(hp.desc(1)->last_output_time, last);
}

// Mode 1 scales the value's distance from the low end by (m + 1) / 2, so 0.6 becomes 0.6, 0.3 and
// 0 for m of 1, 0 and -1. Mode 4 adds m in real units and clips: 120 + 20 = 140 is held at 127,
// and 10 - 20 at 0. Mode 0 ignores m.
TEST(Modulation, EachModeOnTheAutomationValue) {
    struct Case {
        int mode;
        double lo, hi, a, m, expected;
    } cases[] = {
        {1, 0, 1, 0.6, 1, 0.6},  {1, 0, 1, 0.6, 0, 0.3},   {1, 0, 1, 0.6, -1, 0.0},  // unipolar
        {4, 0, 127, 120, 20, 127}, {4, 0, 127, 10, -20, 0},                             // absolute, clipped
        {2, 0, 1, 0.25, 1, 0.5}, {3, 0, 10, 5, 1, 10},       {0, 0, 1, 0.4, 1, 0.4},
    };
    for (const Case& c : cases) {
        std::string range = "\"parameter_mmin\":" + std::to_string(c.lo) + ",\"parameter_mmax\":" + std::to_string(c.hi);
        HubPatcher hp({named("a", range)});
        t_param_object* d = hp.desc(1);
        // The inputs go straight into the descriptor, with no gather and no hub call, so that
        // param_object_tick_finish alone decides the result. It leaves the combined value in
        // rovival, which is why the check doesn't read the box attribute.
        d->modmode = c.mode;
        d->automation_value = c.a;
        d->modulation_value = c.m;
        hp.advance(5);
        param_object_tick_finish(d, hp.now());
        EXPECT_NEAR(d->rovival, c.expected, 1e-9) << c.mode << " " << c.a << " " << c.m;
    }
}

TEST(SettingStates, ValueSetByStateAndMode) {
    HubPatcher hp({named("a", "\"parameter_mmin\":0.0,\"parameter_mmax\":10.0")});
    t_object* x = hp.box(1);
    t_param_object* d = hp.desc(1);
    hp.advance(5);
    object_attr_setfloat(x, gensym("valueof"), 4.0);
    double dist = 0.9, real = 7;
    param_begin_setting_state(d, 2, 1);   // while sent out: refused
    // With 1 as the second argument the real value is the source. A refusal returns -1 and leaves
    // the parameter at 4.0.
    EXPECT_EQ(object_parameter_value_set(x, 1, &dist, &real, 0), -1);
    param_end_setting_state();
    EXPECT_EQ(out_of(hp, 1), 4.0);
    param_begin_setting_state(d, 3, 1);   // while applied: converts only
    // The return is -1 here too, yet the conversion has been done: real 7 in a range of 0 to 10
    // overwrites the 0.9 in dist with 0.7. A caller can't take -1 to mean that its arguments are
    // unchanged.
    EXPECT_EQ(object_parameter_value_set(x, 1, &dist, &real, 0), -1);
    EXPECT_DOUBLE_EQ(dist, 0.7);
    EXPECT_EQ(object_parameter_value_set(x, 0, &dist, &real, 0), -1);
    EXPECT_DOUBLE_EQ(real, 7);
    param_end_setting_state();
    EXPECT_EQ(out_of(hp, 1), 4.0);
    // With 2 both arguments are outputs, so the leftover 0.7 and 7 are replaced by the current 0.4
    // and 4.0.
    EXPECT_EQ(object_parameter_value_set(x, 2, &dist, &real, 0), 0);   // reading changes nothing
    EXPECT_EQ(real, 4.0);
    EXPECT_DOUBLE_EQ(dist, 0.4);
    EXPECT_EQ(param_get_setting_state(d), -1);
    EXPECT_EQ(param_get_notify_state(d), 1);
    // The second argument is the state and the third the notify flag. State 0 is a real state,
    // distinct from the -1 that means none is set, and the notify flag reads 1 when no begin is in
    // force.
    param_begin_setting_state(d, 0, 0);
    EXPECT_EQ(param_get_notify_state(d), 0);
    EXPECT_EQ(param_get_setting_state(d), 0);
    param_end_setting_state();
}

TEST(Restore, PhasesCollectThenApply) {
    HubPatcher hp({named("a", unit), named("b", unit)});
    gather(hp);
    hp.advance(5);
    param_hub_beginrestore(hp.hub(), nullptr);
    param_hub_set_modulation_value(hp.hub(), 0, 1, hp.now(), 0, 0);   // dropped
    // Between begin and end the value is only collected, so the output below still reads 0.0. It
    // reaches the parameter in param_hub_endrestore.
    param_hub_set_automation_value(hp.hub(), 0, 0.75, hp.now(), 0, 0);   // into the table only
    EXPECT_EQ(out_of(hp, 1), 0.0);
    EXPECT_EQ(hp.desc(1)->modulation_value, 0.0);
    EXPECT_EQ(param_hub_is_in_endrestorepreset(hp.hub()), 0);
    param_hub_endrestore(hp.hub());
    EXPECT_EQ(out_of(hp, 1), 0.75);
    // The second parameter had no entry in the restore table, so applying the table leaves it
    // alone.
    EXPECT_EQ(out_of(hp, 2), 0.0);
    // An end without a begin changes nothing; a dropped restore applies nothing.
    param_hub_endrestore(hp.hub());
    EXPECT_EQ(out_of(hp, 1), 0.75);
    param_hub_beginrestore(hp.hub(), nullptr);
    param_hub_set_automation_value(hp.hub(), 0, 0.25, hp.now(), 0, 0);
    // This closes the restore in place of param_hub_endrestore: the collected 0.25 is thrown away
    // with the table, and the parameter keeps 0.75.
    param_hub_endrestorepreset_invalid(hp.hub());
    EXPECT_EQ(hp.h()->restore_table, nullptr);
    EXPECT_EQ(out_of(hp, 1), 0.75);
}

TEST(Blobs, ExactBytesDuringARestoreAndIntsRounded) {
    HubPatcher hp({named("n", "\"parameter_type\":1,\"parameter_mmin\":-10.0,\"parameter_mmax\":10.0,\"parameter_invisible\":1"),
                   named("m", "\"parameter_type\":1,\"parameter_mmin\":-10.0,\"parameter_mmax\":10.0,\"parameter_invisible\":1")});
    gather(hp);
    hp.advance(5);
    const char* text = "{\"n\":[2.5],\"m\":[-2.5]}";
    param_hub_beginrestore(hp.hub(), nullptr);
    EXPECT_EQ(param_hub_setblob(hp.hub(), text, (long)std::strlen(text)), 0);
    char* bytes = nullptr;
    long size = 0;
    // During a restore the hub hands back the text it was given, byte for byte, so 2.5 is still
    // 2.5 here although the parameter is an integer. Rounding waits until the values are applied.
    ASSERT_EQ(param_hub_getblob(hp.hub(), &bytes, &size), 0);
    EXPECT_EQ(std::string(bytes, (size_t)size), text);
    param_hub_endrestore(hp.hub());
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. Rounding to even or truncating
    // would give 2 and -2.
    EXPECT_EQ(out_of(hp, 1), 3.0);
    EXPECT_EQ(out_of(hp, 2), -3.0);
    // Outside a restore the blob is the stored-only values.
    ASSERT_EQ(param_hub_getblob(hp.hub(), &bytes, &size), 0);
    EXPECT_NE(std::string(bytes, (size_t)size).find("\"n\""), std::string::npos);
    EXPECT_EQ(param_hub_getblob(hp.hub(), nullptr, &size), -1);
}

TEST(HostInput, RefusedWholeAndNothingChanges) {
    HubPatcher hp({named("a", "\"parameter_mmax\":10.0"), named("s", "\"parameter_mmax\":10.0,\"parameter_invisible\":1")});
    gather(hp);
    hp.advance(5);
    object_attr_setfloat(hp.box(1), gensym("valueof"), 2.0);
    object_attr_setfloat(hp.box(2), gensym("valueof"), 2.0);
    hp.advance(5);
    // 17 << 20 is 17,825,792 bytes of blanks. The values around the padding are 5, different from
    // the 2.0 already held, so a partly applied text would show.
    std::string huge(17u << 20, ' ');
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"not json", "this is not a dictionary"},
        {"an array", "[1, 2, 3]"},
        {"wrong types", "{\"a\":\"loud\",\"s\":\"loud\",\"blob\":{\"s\":[\"loud\"]}}"},
        {"over the bound", "{\"a\":5,\"s\":[5]," + huge + "}"},
    };
    // Each text goes through all three entry points. The blob call takes an explicit length, the
    // other two a terminated string.
    for (const Case& c : cases) {
        EXPECT_EQ(param_hub_setblob(hp.hub(), c.text.data(), (long)c.text.size()), -1) << c.what;
        EXPECT_EQ(param_hub_restoreparamsfromjson(hp.hub(), c.text.c_str()), -1) << c.what;
        EXPECT_EQ(param_hub_restoreremotesfromjson(hp.hub(), c.text.c_str()), -1) << c.what;
        // Time moves on before the check so that a change which was merely scheduled would show up
        // as well.
        hp.advance(5);
        EXPECT_EQ(out_of(hp, 1), 2.0) << c.what;
        EXPECT_EQ(out_of(hp, 2), 2.0) << c.what;
    }
    EXPECT_EQ(param_hub_restoreparamsfromjson(hp.hub(), "{\"blob\":5}"), -1);
    // The value's type is checked even though no remote has this name: a string is refused, while
    // the number in the next call is accepted and has no effect.
    EXPECT_EQ(param_hub_restoreremotesfromjson(hp.hub(), "{\"r\":\"x\"}"), -1);
    EXPECT_EQ(param_hub_restoreremotesfromjson(hp.hub(), "{\"r\":1}"), 0);   // names no remote: nothing to do
    // And well-formed host data goes through.
    EXPECT_EQ(param_hub_restoreparamsfromjson(hp.hub(), "{\"a\":6,\"blob\":{\"s\":[7]}}"), 0);
    hp.advance(5);
    // The two values arrive by different routes: the automated parameter as a plain number at the
    // top level, the stored-only one as a one-item list inside "blob".
    EXPECT_EQ(out_of(hp, 1), 6.0);
    EXPECT_EQ(out_of(hp, 2), 7.0);
}

TEST(AutomationOutput, AFullRingPostsItsLineAndDropsTheValue) {
    init();
    PlugDevice* dev = kelsupport::plugdevice_new("roviowner");
    // Room for two records, each stamped with time 77. The loop below sends three values, so the
    // third finds the ring full.
    PlugInterface* iface = kelsupport::pluginterface_new(2, 77);
    HubPatcher hp({named("a", "\"parameter_mmax\":10.0")}, true, dev, iface);
    gather(hp);
    g_debug_lines.clear();
    t_syslog_sink previous = kel_set_syslog_sink(debug_sink);
    for (int i = 1; i <= 3; i++) {
        hp.advance(5);
        object_attr_setfloat(hp.box(1), gensym("valueof"), (double)i);
    }
    std::vector<kelsupport::AutomationRecord> written = kelsupport::automation_written(iface);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].time, 77);
    EXPECT_EQ(written[0].index, 0);
    // The ring keeps what it already holds: 1 and 2 stay, and 3 is dropped instead of overwriting
    // the oldest record.
    EXPECT_EQ(written[1].value, 2.0f);
    kel_set_syslog_sink(previous);
    // Comparing the whole list also shows that the two successful writes posted nothing.
    EXPECT_EQ(g_debug_lines, std::vector<std::string>{"create_param_automation: parambuffer is full!\n"});
    // Gestures go to the partner host only.
    iface = kelsupport::pluginterface_new(4, 0);
    // This ring has room for four records, so finding it empty means that no gesture was written,
    // not that one was dropped for lack of space.
    HubPatcher other({named("a")}, true, kelsupport::plugdevice_new("keltilde_plugdevice"), iface);
    object_method(other.hub(), gensym("begingesture"));
    EXPECT_TRUE(kelsupport::automation_written(iface).empty());
}

TEST(Queries, ByIndexForTheDevice) {
    init();
    PlugDevice* dev = kelsupport::plugdevice_new("kfr_device");
    HubPatcher hp({named("f", "\"parameter_mmin\":-1.0,\"parameter_mmax\":3.0"),
                   named("e", "\"parameter_type\":2,\"parameter_enum\":[\"one\",\"two\",\"three\"]"),
                   named("i", "\"parameter_type\":1,\"parameter_modmode\":2"), named("h", "\"parameter_invisible\":2")},
                  true, dev, kelsupport::pluginterface_new(4, 0));
    for (int i = 1; i <= 4; i++) ASSERT_NE(hp.desc(i), nullptr) << i;
    // No gather is called beforehand, on purpose: the count query has to do it. The odd starting
    // value makes sure that the count is really written.
    t_atom_long count = -5;
    EXPECT_EQ(param_hub_get_param_count(hp.hub(), &count), 0);   // never gathered: gathers first
    EXPECT_EQ(count, 3);
    // Indexes are read from the descriptors after the count query, since that query does the
    // gathering. They travel as pointer-sized arguments because object_method takes them untyped.
    void* fi = (void*)(intptr_t)hp.desc(1)->index;
    void* ei = (void*)(intptr_t)hp.desc(2)->index;
    void* ii = (void*)(intptr_t)hp.desc(3)->index;
    EXPECT_EQ(hp.desc(4)->index, -1);
    // Both outputs start with junk so that the checks prove a failed query clears them. The
    // pointer value 1 must not be dereferenced.
    char** names = (char**)1;
    long n = 9;
    EXPECT_EQ((long)(intptr_t)object_method(hp.hub(), gensym("getparamenumnames"), fi, &names, &n), -1);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(n, 0);
    ASSERT_EQ((long)(intptr_t)object_method(hp.hub(), gensym("getparamenumnames"), ei, &names, &n), 0);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(names[2], "three");
    float def = 0, lo = 0, hi = 0;
    long flag = 0;
    double cur = -1;
    param_hub_get_param_default(hp.hub(), (t_atom_long)(intptr_t)fi, &def, &flag);
    param_hub_get_param_current_value(hp.hub(), (t_atom_long)(intptr_t)fi, &cur);
    EXPECT_EQ(flag, 1);
    // Nothing has set this parameter yet, so its current value is still its default. The cast is
    // needed because the default comes back as a float and the current value as a double.
    EXPECT_FLOAT_EQ(def, (float)cur);
    param_hub_get_param_value_range(hp.hub(), (t_atom_long)(intptr_t)fi, &lo, &hi);
    EXPECT_EQ(lo, -1.0f);
    EXPECT_EQ(hi, 3.0f);
    long mode = -1;
    object_method(hp.hub(), gensym("getparammodmode"), ii, &mode);
    EXPECT_EQ(mode, 0);   // an Int's bipolar mode reads none
    t_atom_long index = 5;
    object_method(hp.hub(), gensym("getremoteindex"), gensym("nowhere"), &index);
    EXPECT_EQ(index, -1);
    EXPECT_EQ((t_atom_long)(intptr_t)object_method(hp.hub(), gensym("api_getparamcount")), 4);   // the hidden one too
    object_method(hp.hub(), gensym("wantsfocus"), hp.desc(4));   // no index: "deviceselected"
    object_method(hp.hub(), gensym("wantsfocus"), hp.desc(2));
    std::vector<std::string> heard = kelsupport::plugdevice_heard(dev);
    ASSERT_GE(heard.size(), 2u);
    // The device may have heard other messages earlier, so only the last two are compared. The
    // size check above keeps the iterator arithmetic within the vector.
    std::vector<std::string> focus(heard.end() - 2, heard.end());
    EXPECT_EQ(focus, (std::vector<std::string>{"deviceselected", "focus " + std::to_string((long)(intptr_t)ei)}));
    EXPECT_EQ(hp.desc(2)->focus, 1);
    EXPECT_EQ(hp.desc(4)->focus, 0);
    // The third argument selects what the text is for. Sent with 4 it leaves assign_midi alone;
    // sent with 1 it is stored there.
    object_method(hp.hub(), gensym("assignment_changed"), fi, (void*)4, "x");
    EXPECT_STREQ(hp.desc(1)->assign_midi->s_name, "");
    object_method(hp.hub(), gensym("assignment_changed"), fi, (void*)1, "CC 7");
    EXPECT_STREQ(hp.desc(1)->assign_midi->s_name, "CC 7");
    dev->devicestate = 6;
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_parameter_getinfo(hp.box(1), PARAM_INFO_DEVICESTATE, &ac, &av), 0);
    EXPECT_EQ(atom_getlong(av), 6);
    // The atoms returned by the query belong to the caller, who releases them with sysmem_freeptr.
    sysmem_freeptr(av);
}

TEST(Queries, ByNameThroughThePatcher) {
    // Both boxes ask for the same name. The first keeps "gain", so the lookups by name below find
    // box 1, and the second becomes "gain[1]".
    HubPatcher hp({named("gain", "\"parameter_mmin\":0.0,\"parameter_mmax\":10.0"), named("gain")});
    t_object* p = (t_object*)hp.p;
    gather(hp);
    EXPECT_EQ(parameter_api_verify_paramname(p, gensym("gain")), 1);
    EXPECT_EQ(parameter_api_verify_paramname(p, gensym("nothing")), 0);
    EXPECT_EQ(parameter_api_box_fromparamname(p, gensym("gain")), hp.box(1));
    t_atom one;
    atom_setfloat(&one, 5);
    EXPECT_EQ(parameter_api_setvalue(p, gensym("gain"), 1, &one), 0);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(parameter_api_getvalue(p, gensym("gain"), &ac, &av), 0);
    EXPECT_EQ(atom_getfloat(av), 5.0);
    sysmem_freeptr(av);
    // Reset after the free so that the next query doesn't start with a dangling pointer.
    av = nullptr;
    ASSERT_EQ(parameter_api_getnormalizedvalue(p, gensym("gain"), &ac, &av), 0);
    // The same value on a scale of 0 to 1: (5 - 0) / (10 - 0) = 0.5.
    EXPECT_DOUBLE_EQ(atom_getfloat(av), 0.5);
    sysmem_freeptr(av);
    t_parameter_api_info info{};
    EXPECT_EQ(parameter_api_getinfo(p, gensym("gain"), &info), 0);
    EXPECT_EQ(info.max, 10.0);
    EXPECT_EQ(parameter_api_getinfo(p, gensym("nothing"), &info), -1);
    EXPECT_STREQ(parameter_api_getparamname(p, hp.box(2))->s_name, "gain[1]");
    EXPECT_EQ(parameter_api_objectisparameter(p, hp.box(1)), 1);
    EXPECT_EQ(parameter_api_getparameterenablestate(p, hp.box(1)), 3);
    // A parameter that switched its mode off is no parameter, but a mappable candidate.
    object_attr_setlong(hp.box(2), gensym("parameter_enable"), 0);
    EXPECT_EQ(parameter_api_objectisparameter(p, hp.box(2)), 0);
    EXPECT_EQ(parameter_api_objectismappable(p, hp.box(2), 0), 0);
    double v = 0;
    // The hub's own lookup by name sees the 5 that was set through the patcher calls, so both work
    // on one value.
    EXPECT_EQ(param_hub_get_param_value_byname(hp.hub(), gensym("gain"), &v), 0);
    EXPECT_EQ(v, 5.0);
    EXPECT_EQ(param_hub_set_param_value_byname(hp.hub(), gensym("nothing"), 1), -1);
}

TEST(ContextMenu, AHostsItemsForAnAutomatedParameter) {
    init();
    PlugDevice* dev = kelsupport::plugdevice_new("roviowner");
    dev->menu_items = 2;
    HubPatcher hp({named("a"), named("h", "\"parameter_invisible\":2")}, true, dev, kelsupport::pluginterface_new(4, 0));
    gather(hp);
    // Without a popup (no windows here) the box menu answers how many items it would show.
    EXPECT_EQ(jbox_boxcontextmenu((t_jbox*)hp.box(1), nullptr), 2);
    EXPECT_EQ(jbox_boxcontextmenu((t_jbox*)hp.box(2), nullptr), 0);   // hidden: not automated
    object_parameter_contextaction(hp.box(1), 1);
    std::vector<std::string> heard = kelsupport::plugdevice_heard(dev);
    ASSERT_GE(heard.size(), 2u);
    // The action carries the parameter's index, 0, and then the chosen item, 1. No request for the
    // hidden box stands between the two entries, so its menu was answered without asking the
    // device.
    EXPECT_EQ(std::vector<std::string>(heard.end() - 2, heard.end()),
              (std::vector<std::string>{"contextmenu_items 0", "contextmenu_action 0 1"}));
}
