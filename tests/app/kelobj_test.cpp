// The global object's cursor, menu-bar, window and box-colour messages, and its
// placeholder for the matrix layer, in-process: the layers behind them are recorded.
#include "app/kel_app.h"
#include "data/kel_fontinfo.h"
#include "files/kel_fileformat.h"
#include "files/kel_filewatcher.h"
#include "kernel/kel_attr.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "tests/support/message_recorder.h"
#include "tests/support/post_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sends text messages to the global object and compares what reaches the layers behind it with the
// expected lines. The shell hooks are replaced by recorders that append a line to one shared list,
// and a receiver bound to the name kelobjtest_reply appends to the same list, so the order of hook
// calls and replies is checked together. The fixture empties the list and the colour table before
// each of its tests. Other state, such as overdrive, the active window and the class's methods,
// lasts as long as the process, so tests that change it have to mind what they leave behind.
std::vector<std::string> g_calls;

void rec_setmouse(long x, long y) { g_calls.push_back("mouse " + std::to_string(x) + " " + std::to_string(y)); }
void rec_showcursor(long v) { g_calls.push_back("cursor " + std::to_string(v)); }
void rec_showmenubar(long v) { g_calls.push_back("menubar " + std::to_string(v)); }
void rec_refreshall() { g_calls.push_back("refreshall"); }
void rec_invalidate(t_symbol* cmd, t_object* owner) {
    g_calls.push_back(std::string("invalidate ") + cmd->s_name + (owner == kel_globalobject() ? " kel" : " other"));
}
// Rows are numbered 0 to 15. The recorders use the index as it comes, so a number outside that
// range has to be refused before the hook is called, as the cases with 16 expect.
unsigned short g_table[16][3];
void rec_boxcolor_set(long i, const unsigned short rgb[3], long save) {
    for (int k = 0; k < 3; ++k) g_table[i][k] = rgb[k];
    g_calls.push_back("boxcolor " + std::to_string(i) + " " + std::to_string(rgb[0]) + " " + std::to_string(rgb[1]) + " " +
                      std::to_string(rgb[2]) + " save " + std::to_string(save));
}
long rec_boxcolor_get(long i, unsigned short rgb[3]) {
    for (int k = 0; k < 3; ++k) rgb[k] = g_table[i][k];
    return 0;
}
// The text pointer starts null and the size 0, so atom_gettext supplies the memory; it is released
// here once the line is recorded.
void rec_substitute(t_symbol* name, long ac, t_atom* av) {
    char* text = nullptr;
    long size = 0;
    atom_gettext(ac, av, &size, &text, 0);
    g_calls.push_back(std::string("subst ") + name->s_name + " " + (text ? text : ""));
    if (text) sysmem_freeptr(text);
}

// GoogleTest runs the static setup once for each suite, so it runs for KelObject and again for
// KelObjectMessages in the same process: the init calls have to bear repeating. The hook table is
// filled by position, so the recorders must stay in the order of its fields.
class KelObject : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        mess_init();
        obex_init();
        m_obj_init();
        gensym("kelobjtest_reply")->s_thing = keltest::recorder_new(&g_calls, "reply ");
        *kel_shell_hooks() = t_kel_shell_hooks{rec_setmouse,   rec_showcursor,   rec_showmenubar,
                                               rec_refreshall, rec_invalidate,   rec_boxcolor_set,
                                               rec_boxcolor_get, rec_substitute};
    }
    void SetUp() override {
        g_calls.clear();
        // Colours set by an earlier test would otherwise show up in getboxcolor replies; the case
        // expecting "0 0 0" for index 0 relies on this.
        for (auto& e : g_table) e[0] = e[1] = e[2] = 0;
    }
    // Sends each message text to "kel" and runs what was deferred.
    static std::vector<std::string> send(const std::vector<std::string>& texts) {
        // Clearing here too makes the result cover this batch alone when a test sends more than
        // once.
        g_calls.clear();
        keltest::send_texts(kel_globalobject(), texts);
        return g_calls;
    }
};

// The messages go out as one batch, and the calls are all the lines expected from it, in order. An
// empty list of calls means that the messages must be dropped before any hook or reply.
struct Case {
    std::vector<std::string> messages;
    std::vector<std::string> calls;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case. It
// reads the first message, so a case needs at least one.
void PrintTo(const Case& c, std::ostream* os) { *os << c.messages[0]; }
class KelObjectMessages : public KelObject, public ::testing::WithParamInterface<Case> {};

TEST_P(KelObjectMessages, ReachTheirLayer) {
    EXPECT_EQ(send(GetParam().messages), GetParam().calls);
}

using V = std::vector<std::string>;
// The cursor cases depend on state kept between messages: hiding twice makes one call, and showing
// a cursor that is not hidden makes none, so a case that hides must also show again. For the
// 16-bit case, -70000 + 65536 gives -4464. Colours go out times 256 and come back divided: 10 is
// stored as 2560 and replied as 10.
INSTANTIATE_TEST_SUITE_P(
    Global, KelObjectMessages,
    ::testing::Values(
        Case{{"pupdate 100 50"}, {"mouse 100 50"}},
        Case{{"movecursor 100 50"}, {"mouse 100 50"}},
        Case{{"movecursor -3 -70000"}, {"mouse -3 -4464"}},   // both taken as signed 16-bit values
        Case{{"movecursor"}, {"mouse 0 0"}},
        Case{{"hidecursor", "hidecursor", "showcursor"}, {"cursor 0", "cursor 1"}},
        Case{{"showcursor"}, {}},
        Case{{"hidemenubar", "showmenubar"}, {"menubar 0", "menubar 1"}},
        Case{{"refresh"}, {"refreshall"}},
        Case{{"updateclippings"}, {"invalidate pastefrom kel"}},
        Case{{"boxcolor 0 1 2 3 0", "boxcolor 16 1 2 3 0"}, {}},
        Case{{"boxcolor 1 255 256 513 1"}, {"boxcolor 1 65280 0 256 save 1"}},   // low 8 bits, times 256
        Case{{"boxcolor 15 10 20 30 0", "getboxcolor 15 kelobjtest_reply"},
             {"boxcolor 15 2560 5120 7680 save 0", "reply list 10 20 30"}},
        Case{{"getboxcolor 0 kelobjtest_reply"}, {"reply list 0 0 0"}},
        Case{{"getboxcolor 16 kelobjtest_reply", "getboxcolor 3 nobody_here"}, {}},
        Case{{"definesubstitution foo bar 1 2"}, {"subst foo bar 1 2"}},
        Case{{"definesubstitution foo", "definesubstitution 1 bar"}, {}}));

TEST_F(KelObject, OverdriveLocksNestAndRestoreTheOuterState) {
    struct Step {
        const char* what;
        long f;
        long overdrive_after;
    };
    // Overdrive starts on, so that the last unlock has a state to restore that differs from the
    // one the locks set.
    sched_setoverdrive(1);
    const Step steps[] = {
        {"lockoverdrive", 0, 0},     // the outer lock saves 1 and turns it off
        {"lockoverdrive", 0, 0},     // nested: current is off, f 0: stays off
        {"unlockoverdrive", 0, 1},   // still locked: neither f nor current set, so 1
        {"unlockoverdrive", 0, 1},   // outermost unlock: the saved state
    };
    for (const Step& s : steps) {
        // The flag travels as a plain C argument in a pointer's place, not as an atom, since
        // object_method calls the handler directly.
        object_method(kel_globalobject(), gensym(s.what), (void*)s.f);
        EXPECT_EQ(sched_getoverdrive() ? 1 : 0, s.overdrive_after) << s.what;
    }
    // The setting is global, so it is turned off again for the tests that follow.
    sched_setoverdrive(0);
}

TEST_F(KelObject, PlaceholderIsBoundAndDropsMessagesWhileTheLayerIsMissing) {
    auto* placeholder = (t_object*)gensym("plenko")->s_thing;
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(gensym("plk")->s_thing, placeholder);
    EXPECT_EQ(object_classname(placeholder), gensym("plenkodummy"));
    // Posts are captured only from here on, so the check covers just the two messages the
    // placeholder has to swallow silently.
    keltest::PostCapture cap;
    typedmess(placeholder, gensym("anything_at_all"), 0, nullptr);
    typedmess(placeholder, gensym("again"), 0, nullptr);
    EXPECT_TRUE(cap.lines().empty());
    // A second start keeps whatever holds the name.
    EXPECT_EQ(gensym("#N")->s_thing != nullptr, true);
    EXPECT_EQ(gensym("g_kel_newest")->s_thing, (void*)g_kel_newest);
}

// Any object will do as the window here, so the reply recorder is used. An atom holding a number
// clears the attribute instead of keeping the former object, which also leaves no active window
// behind.
TEST_F(KelObject, ActiveWindowTakesTheObjectOfTheFirstAtom) {
    t_object* kel = kel_globalobject();
    t_object* window = (t_object*)gensym("kelobjtest_reply")->s_thing;
    t_atom a;
    atom_setobj(&a, window);
    object_attr_setvalueof(kel, gensym("activewindow"), 1, &a);
    EXPECT_EQ(object_attr_getobj(kel, gensym("activewindow")), window);
    atom_setlong(&a, 3);
    object_attr_setvalueof(kel, gensym("activewindow"), 1, &a);
    EXPECT_EQ(object_attr_getobj(kel, gensym("activewindow")), nullptr);
}

// The first check needs a process in which the second phase has not run yet; a test that runs it
// earlier would make this one fail.
TEST(StartupPhase2, MarksTheDropAndLoadPathReady) {
    EXPECT_EQ(dropload_isready(), 0);
    kel_startup_phase2();
    EXPECT_EQ(dropload_isready(), 1);
}

TEST(PatcherBoxname, NeedsABoxAndAPlaceForTheName) {
    t_symbol* name = gensym("unchanged");
    EXPECT_EQ(patcher_boxname(nullptr, nullptr, &name), -1);
    EXPECT_EQ(name, gensym("unchanged"));
    // An int posing as a box: with no place for the name the call has to return -1 before it reads
    // anything through this pointer.
    int not_a_box = 0;
    EXPECT_EQ(patcher_boxname(nullptr, (t_object*)&not_a_box, nullptr), -1);
}

// The lookup by name ignores case, as "kelobj face" finds the number registered for "Kelobj Face".
// A first argument that is no number registers nothing, so "other" gives -1.
TEST_F(KelObject, FontinfoRegistersALegacyFontNumber) {
    send({"fontinfo 7411 \"Kelobj Face\"", "fontinfo notanumber Other"});
    EXPECT_EQ(fontinfo_getname(7411), gensym("Kelobj Face"));
    EXPECT_EQ(fontinfo_getnumber(gensym("kelobj face")), 7411);
    EXPECT_EQ(fontinfo_getnumber(gensym("other")), -1);
}

// The reference marks of the global object's messages go by name: "undocumented" 0 for
// the documented ones wherever they stand in the table, none for the unmarked ones, 1 for
// every other.
TEST_F(KelObject, MessagesCarryTheirReferenceMarks) {
    t_class* c = object_class(kel_globalobject());
    struct Mark {
        const char* message;
        long undocumented;   // -1: no mark at all
    };
    const Mark marks[] = {{"debug", 0},       {"dumppathcache", 0}, {"getenablepathcache", 0},
                          {"dspstatus", -1},  {"vstscan_gettooltip", -1}, {"testing_dialogsuppress", -1},
                          {"v2", 1},          {"fontmap", 1},       {"midilist", 1}};
    for (const Mark& m : marks) {
        t_method_object* rec = class_getmethod_object(c, gensym(m.message));
        ASSERT_NE(rec, nullptr) << m.message;
        // The attribute itself is looked up before its value, because a mark of 0 and no mark at
        // all are different results.
        t_attr* a = object_attr_get(rec, gensym("undocumented"));
        if (m.undocumented < 0) {
            EXPECT_EQ(a, nullptr) << m.message;
        } else {
            ASSERT_NE(a, nullptr) << m.message;
            EXPECT_EQ(object_attr_getlong(rec, gensym("undocumented")), m.undocumented) << m.message;
        }
        // This query gives 1 only for a mark of 1; a mark of 0 and a missing mark both give 0.
        EXPECT_EQ(object_refpage_method_is_undocumented(kel_globalobject(), rec, 0), m.undocumented == 1 ? 1 : 0)
            << m.message;
    }
}

// The marks are the table's: a message another layer has taken over since (a handler of its
// own put in place of the table's), or one it added, has a record without any, whether or
// not the table's record was asked for first.
void* kelobjtest_takeover(t_object*) { return nullptr; }

TEST_F(KelObject, MessagesTakenOverOrAddedLaterCarryNoMark) {
    t_class* c = object_class(kel_globalobject());
    struct Row {
        const char* message;
        bool asked_first;   // the table's record asked for before the take-over
        int restore_kind;   // the table's argument kind (-1: not in the table)
    };
    // "counter" has its record fetched before the take-over, so a record kept from then must not
    // be handed out afterwards; "granularity" covers the path without that fetch, and the last row
    // a name the table never had.
    for (Row r : {Row{"counter", true, A_NOTHING}, Row{"granularity", false, A_LONG}, Row{"kelobjtest_added", false, -1}}) {
        t_symbol* s = gensym(r.message);
        // The table's handler has to be fetched before class_addmethod replaces it, or there would
        // be nothing to put back.
        method table = r.restore_kind >= 0 ? class_method(c, s) : nullptr;
        if (r.asked_first) {
            t_method_object* before = class_getmethod_object(c, s);
            ASSERT_NE(before, nullptr) << r.message;
            EXPECT_EQ(object_attr_getlong(before, gensym("undocumented")), 1) << r.message;
        }
        class_addmethod(c, (method)kelobjtest_takeover, r.message, A_CANT, 0);
        t_method_object* rec = class_getmethod_object(c, s);
        ASSERT_NE(rec, nullptr) << r.message;
        EXPECT_EQ(method_object_getmethod(rec), (method)kelobjtest_takeover) << r.message;
        EXPECT_EQ(object_attr_get(rec, gensym("undocumented")), nullptr) << r.message;
        EXPECT_EQ(object_refpage_method_is_undocumented(kel_globalobject(), rec, 0), 0) << r.message;
        // The argument kind is given again along with the handler, since the take-over registered
        // the name as A_CANT. The added message has no former handler and stays in the class.
        if (table) class_addmethod(c, table, r.message, r.restore_kind, 0);   // the table's handler back
    }
}

// The font-map, kind and path messages reach their layers.
TEST_F(KelObject, FontMapKindAndPathMessagesReachTheirLayers) {
    std::vector<std::string> calls = send({"fontmap kelobjOldFace kelobjNewFace", "definekind kelobjkind @showextension 1",
                                           "sendapppath kelobjtest_reply", "sendapppath nobody_bound_here"});
    long mapped = 0;
    EXPECT_EQ(fontmap_getmapping(gensym("kelobjOldFace"), &mapped), gensym("kelobjNewFace"));
    EXPECT_EQ(mapped, 1);
    EXPECT_NE(filekind_find(gensym("kelobjkind")), nullptr);
    // Four messages leave one line: the font map and the kind are checked through their own
    // lookups, and a path sent to an unbound name goes nowhere. The assertion also guards the
    // reads of calls[0] below.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("reply ", 0), 0u) << calls[0];
    EXPECT_NE(calls[0].find(":/"), std::string::npos) << "a Kel path name: " << calls[0];
    EXPECT_EQ(calls[0].back(), '/') << "the application's folder ends in a separator";
}

} // namespace
