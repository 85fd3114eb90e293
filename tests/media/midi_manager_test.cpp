// The MIDI driver manager with the loopback driver: loading, ports and their letters and
// offsets, name parsing, dynamic ports, port information and the preferences file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/linklist.h"
#include "files/kel_path.h"
#include "sched/kel_systhread.h"
#include "tests/support/midi_loop.h"
#include "tests/support/post_capture.h"

namespace {

// Drives the MIDI driver manager through its text messages and its C functions, with a loopback
// driver supplying three inputs and two outputs. Most cases start from the fixture, send a message
// to the manager, then read the outcome from the port records, the captured errors or the driver's
// counters. The preference cases write or read a text file and restart the manager around it. The
// last two cases do without the fixture because they free and start the manager themselves, and
// there the order of environment, mode and sysmidi_init decides what gets loaded.
t_object* manager() { return sysmidi_getinstance(); }
void send(const char* sel, const char* args) { object_method_parse(manager(), gensym(sel), args, nullptr); }

// Walks the ports of one direction until the index runs out and a null port ends the loop. Letters
// are stored from 1 and 0 means none, so letter 3 with offset 32 gives 'a' + 3 - 1 = 'c' and the
// text "c32", while a bare port gives "-0".
std::string letters(long isinput) {
    std::string r;
    for (long i = 0; t_midiportinfo* p = sysmidi_indextoport(i, isinput); ++i) {
        if (!r.empty()) r += " ";
        r += p->p_abbrev ? std::string(1, (char)('a' + p->p_abbrev - 1)) : "-";
        r += std::to_string(p->p_offset);
    }
    return r;
}

class MidiManager : public ::testing::Test {
protected:
    void SetUp() override { midiloop::fresh_start(); }
};

TEST_F(MidiManager, KeepsTheDriverThatAcceptsAndFreesTheOneThatDoesNot) {
    auto* drivers = static_cast<t_linklist*>(object_method(manager(), gensym("getinports")));
    ASSERT_NE(drivers, nullptr);
    EXPECT_EQ(sysmidi_hasdriver(), 1);
    ASSERT_NE(midiloop::driver(), nullptr);
    EXPECT_STREQ(reinterpret_cast<t_mididriver*>(midiloop::driver())->d_name->s_name, "loopback");
    // The count is an integer kept in the symbol's s_thing, and it can carry over from earlier
    // loads in the same process, hence "at least 1" and not "exactly 1".
    EXPECT_GE((long)(intptr_t)gensym("##loopback_freed##")->s_thing, 1);   // the refuser
    EXPECT_EQ(sysmidi_numinports(), 3);
    EXPECT_EQ(sysmidi_numoutports(), 2);
    // Sixteen channels for each port: 3 * 16 = 48 in and 2 * 16 = 32 out.
    EXPECT_EQ(sysmidi_inchans(), 48);
    EXPECT_EQ(sysmidi_outchans(), 32);
    EXPECT_STREQ(sysmidi_indextoname(2, 1)->s_name, "loop in 3");
    // Indexes start at 0, so 3 is one past the last input and must give null.
    EXPECT_EQ(sysmidi_indextoname(3, 1), nullptr);
}

TEST_F(MidiManager, AutosetupLettersAndOffsetsEachDirection) {
    send("autosetup", "");
    // Each direction starts again at letter a and offset 0, and every further port adds one letter
    // and 16 channels.
    EXPECT_EQ(letters(1), "a0 b16 c32");
    EXPECT_EQ(letters(0), "a0 b16");
    // The three lookups undo that assignment: letter 2 is b, the second input, and offset 32
    // belongs to the third, found both from the offset and from the id.
    EXPECT_EQ(sysmidi_abbrevtoport(2, 1), midiloop::inport(1));
    EXPECT_EQ(sysmidi_offsettoport(32, 1), midiloop::inport(2));
    EXPECT_EQ(sysmidi_idtooffset(midiloop::inport(2)->p_id, 1), 32);
}

TEST_F(MidiManager, ALetterInUseIsNotGivenTwiceAndZeroClears) {
    // The "port..." messages name a port, the short ones take its index. Letter 3 is already held
    // by "loop in 2" when index 0 asks for it, so index 0 stays without one.
    send("portabbrev", "innum \"loop in 2\" 3");
    send("abbrev", "innum 0 3");
    EXPECT_EQ(letters(1), "-0 c0 -0");
    send("abbrev", "innum 0 1");
    send("offset", "innum 0 48");
    EXPECT_EQ(letters(1), "a48 c0 -0");
    // Letter 0 takes the letter away from the second input and leaves the other ports as they
    // were.
    send("abbrev", "innum 1 0");
    EXPECT_EQ(letters(1), "a48 -0 -0");
    send("portoffset", "outnum \"loop out 2\" 16");
    send("portabbrev", "outnum \"loop out 2\" 27");   // no such letter
    // In "-16" the dash means no letter and 16 is the offset; it is not a negative number. The
    // refused letter 27 left the offset set just before it in place.
    EXPECT_EQ(letters(0), "-0 -16");
}

TEST_F(MidiManager, ParsesPortsByNameLetterOrNot) {
    send("autosetup", "");
    // Both start at -1, a value that no check below expects, so a call that failed to write them
    // would show.
    short abbrev = -1, found = -1;
    EXPECT_EQ(sysmidi_parseport(gensym("b"), 1, &abbrev, &found), midiloop::inport(1)->p_id);
    EXPECT_EQ(abbrev, 2);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(sysmidi_parseport(gensym("loop in 3"), 1, &abbrev, &found), midiloop::inport(2)->p_id);
    EXPECT_EQ(abbrev, 3);
    EXPECT_EQ(found, 1);
    // An unknown name still returns the id of the first port. Only found = 0 tells a caller that
    // this is a fallback and not a match.
    EXPECT_EQ(sysmidi_parseport(gensym("no such port"), 1, &abbrev, &found), midiloop::inport(0)->p_id);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(abbrev, 0);
    // "z" has the form of a letter, but no output holds it, so it takes the same fallback, here to
    // the first output.
    EXPECT_EQ(sysmidi_parseport(gensym("z"), 0, &abbrev, &found), midiloop::outport(0)->p_id);
    EXPECT_EQ(found, 0);
    // With the last argument 1, "out 2" finds "loop out 2", which merely contains it; with 0 the
    // same text finds nothing.
    EXPECT_EQ(sysmidi_nametoport_flags(gensym("out 2"), 0, 1), midiloop::outport(1));
    EXPECT_EQ(sysmidi_nametoport_flags(gensym("out 2"), 0, 0), nullptr);
}

TEST_F(MidiManager, DynamicPortsAreMadeAndRemovedThroughTheirDriver) {
    keltest::PostCapture cap;
    // Four refusals with four different reasons: a name in use, no name, a number for a name, an
    // unknown driver. Each posts one error, in this order, and no port is added.
    send("createinport", "\"loop in 1\"");
    send("createinport", "");
    send("createinport", "5");
    send("createoutport", "extra nosuchdriver");
    EXPECT_EQ(cap.texts(POST_KIND_ERROR),
              (std::vector<std::string>{"sysmidi: createinport: port loop in 1 already exists",
                                        "sysmidi: createinport: missing arguments", "sysmidi: createinport: bad arguments",
                                        "sysmidi: createoutport: no driver nosuchdriver"}));
    EXPECT_EQ(sysmidi_numinports(), 3);
    // The driver's name is matched without regard to case. The earlier attempt with the same port
    // name left nothing behind, or this one would fail as a duplicate.
    send("createoutport", "extra LOOPBACK");
    t_midiportinfo* p = sysmidi_nametoport(gensym("extra"), 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->p_dynamic, 1);
    // The new port counts like the built-in ones: 32 + 16 = 48 channels, back to 32 once it is
    // deleted.
    EXPECT_EQ(sysmidi_outchans(), 48);
    // Emptied so that the list compared below holds the deletion errors alone; the second delete
    // must be the one that fails.
    cap.clear();
    send("deleteoutport", "extra");
    send("deleteoutport", "extra");
    EXPECT_EQ(cap.texts(POST_KIND_ERROR), (std::vector<std::string>{"sysmidi: deleteoutport: no port extra"}));
    EXPECT_EQ(sysmidi_nametoport(gensym("extra"), 0), nullptr);
    EXPECT_EQ(sysmidi_outchans(), 32);
}

// Receives "infolist" and keeps it.
std::string g_info;
// Joins the atoms with single spaces. The text is cleared first, so it holds the latest message
// only.
void info_list(t_object*, t_symbol*, long ac, t_atom* av) {
    g_info.clear();
    for (long i = 0; i < ac; ++i) g_info += std::string(i ? " " : "") + atom_string(av + i);
}

TEST_F(MidiManager, PortInformationGoesToANamedReceiver) {
    t_class* c = class_new("midi_inforeceiver", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(c, (method)info_list, "infolist", A_GIMME, 0);
    class_register(gensym("nobox"), c);
    auto* r = static_cast<t_object*>(object_alloc(c));
    // The manager is given a receiver by name and finds the object through the symbol's s_thing,
    // so the binding must precede the request.
    gensym("inforeceiver")->s_thing = r;
    send("autosetup", "");
    send("inportinfo", "\"loop in 2\" inforeceiver");
    // After the driver name and id come 2 and 16, matching the letter b and offset 16 that
    // autosetup gives the second input.
    EXPECT_EQ(g_info, "loop in 2 loopback " + std::to_string(midiloop::inport(1)->p_id) + " 2 16 1 0 1");
    keltest::PostCapture cap;
    send("outportinfo", "nope inforeceiver");
    EXPECT_EQ(cap.texts(POST_KIND_ERROR), (std::vector<std::string>{"sysmidi: outportinfo: no port nope"}));
    // Unbound before the object is freed, so that the symbol never points at freed memory.
    gensym("inforeceiver")->s_thing = nullptr;
    object_free(r);
}

TEST_F(MidiManager, MenuItemsAndConsoleTable) {
    send("autosetup", "");
    // The last argument picks the direction: 0 for an input, as here, 1 for an output.
    send("portenable", "\"loop in 2\" 0 0");
    long count = 0;
    t_symbol** items = nullptr;
    sysmidi_listportitems(0, midiloop::inport(2), 1, &count, &items);
    // Three leading entries, added because the third argument is 1, and then the three inputs. The
    // port passed in gets a "!" in front and a disabled one gets a suffix.
    ASSERT_EQ(count, 6);
    std::vector<std::string> texts;
    for (long i = 0; i < count; ++i) texts.push_back(items[i]->s_name);
    // The caller frees the array, and only the array: its elements are symbols, which are not the
    // caller's to free.
    sysmem_freeptr(items);
    EXPECT_EQ(texts, (std::vector<std::string>{"-", "All Devices by Channel", "-", "loop in 1", "loop in 2 (disabled)",
                                               "!loop in 3"}));
    sysmidi_listportitems(1, nullptr, 0, &count, &items);
    // Without the channel entry one item precedes the two outputs, so index 1 is the first port.
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(items[1]->s_name, "loop out 1");
    sysmem_freeptr(items);
    keltest::PostCapture cap;
    sysmidi_listinfo();
    std::vector<std::string> lines = cap.texts();
    // Two headings, three inputs and two outputs make 7 lines, which puts the output heading at
    // index 4.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "input ports");
    EXPECT_EQ(lines[2], " 2 -- loop in 2 (loopback) b 0 " + std::to_string(midiloop::inport(1)->p_id) + " 16");
    EXPECT_EQ(lines[4], "output ports");
}

TEST_F(MidiManager, SettingsAreSavedAtStopAndAppliedAtStart) {
    send("autosetup", "");
    send("portabbrev", "innum \"loop in 1\" 0");
    send("portoffset", "innum \"loop in 3\" 64");
    send("portenable", "\"loop in 2\" 0 0");
    send("mappingenable", "\"loop in 3\" 0 0");
    send("portenable", "\"loop out 2\" 0 1");
    // A setting of the driver itself goes straight to the driver. It is saved under "#MD", while
    // the manager's own lines use "#SM", and counter 3 shows it again after the restart.
    object_method_parse(midiloop::driver(), gensym("loopbackpref"), "7", nullptr);
    // Stopping is what writes the file, so the file can be read only after this call.
    sysmidi_stop();
    EXPECT_EQ(midiloop::counters()[1], 1);   // "stop" reached the driver
    std::ifstream f(midiloop::prefs_folder() + "/midi@loopback.txt");
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_NE(text.str().find("kel midi driverselect \"\" ;"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("#SM portoffset innum \"loop in 3\" 64 ;"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("#MD loopbackpref 7 ;"), std::string::npos) << text.str();

    midiloop::restart();
    // The cleared letter of the first input and the changed offset 64 of the third both survive,
    // as does the untouched b16 between them.
    EXPECT_EQ(letters(1), "-0 b16 c64");
    EXPECT_EQ(letters(0), "a0 b16");
    EXPECT_EQ(midiloop::inport(1)->p_enabled, 0);
    EXPECT_EQ(midiloop::inport(2)->p_mappingenabled, 0);
    // The first input's mapping was never switched off, so it shows that the saved flag belongs to
    // one port.
    EXPECT_EQ(midiloop::inport(0)->p_mappingenabled, 1);
    EXPECT_EQ(midiloop::outport(1)->p_enabled, 0);
    EXPECT_EQ(midiloop::counters()[3], 7);
}

TEST_F(MidiManager, APreferencesFileIsDataAndOnlyMidiLinesAreApplied) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the restart reads it. Lines to be applied are mixed with lines to be refused.
    std::ofstream(midiloop::prefs_folder() + "/midi@loopback.txt")
        << "kel setsearchpath /;\n#SM portabbrev innum \"loop in 2\" 5;\nsomeone quit;\n#SM createport innum x;\n"
           "#SM open;\n#MD nosuchmethod 1;\n#SM portoffset innum \"no port\" 16;\nkel midi portoffset innum \"loop in 2\" 80;\n"
           "42 17;\n";
    // Installed before the restart, because the errors are posted while the file is being read.
    keltest::PostCapture cap;
    midiloop::restart();
    // Both accepted prefixes took effect on the same port: "#SM" gave letter 5, which is e, and
    // "kel midi" gave offset 80. The bad lines between them did not stop the reading.
    EXPECT_EQ(letters(1), "-0 e80 -0");
    std::vector<std::string> errors = cap.texts(POST_KIND_ERROR);
    EXPECT_EQ(errors.size(), 4u);
    EXPECT_TRUE(cap.contains("midi@loopback.txt: ignoring open: not a MIDI preference"));
    EXPECT_TRUE(cap.contains("midi@loopback.txt: ignoring a line for someone"));
}

TEST_F(MidiManager, OpeningThePortsHappensOnce) {
    EXPECT_EQ(midiloop::counters()[0], 0);
    sysmidi_openports(nullptr);
    sysmidi_openports(nullptr);
    EXPECT_EQ(midiloop::counters()[0], 1);
}

TEST_F(MidiManager, EnableByIndexReachesTheDriverWithoutTellingObjects) {
    // The counter may already have moved during start-up, so the test compares the difference: one
    // step for each of the two messages.
    long before = midiloop::counters()[2];
    send("enable", "1 0");
    send("outenable", "0 0");
    EXPECT_EQ(midiloop::inport(1)->p_enabled, 0);
    EXPECT_EQ(midiloop::outport(0)->p_enabled, 0);
    EXPECT_EQ(midiloop::counters()[2], before + 2);
    EXPECT_STREQ(sysmidi_getportname_decorated(midiloop::outport(0))->s_name, "loop out 1 (disabled)");
}

// Without a driver folder on the search path nothing is loaded and the port messages do nothing.
TEST(MidiNoDriver, PortMessagesAreIgnoredAndCreationNamesTheDefaultDriver) {
    sysmidi_free();   // as in a process whose first test this is
    // With no manager at all the answers are one port and 16 channels; a manager without a driver
    // answers 0 to both, as checked below.
    EXPECT_EQ(sysmidi_numinports(), 1);   // no manager yet
    EXPECT_EQ(sysmidi_inchans(), 16);
    midiloop::environment(nullptr);
    // The capture must exist before sysmidi_init, which posts the message about the missing
    // folder.
    keltest::PostCapture cap;
    sysmidi_init();
    EXPECT_TRUE(cap.contains("No midi driver folder or default driver"));
    EXPECT_EQ(sysmidi_hasdriver(), 0);
    EXPECT_EQ(sysmidi_numinports(), 0);
    EXPECT_EQ(sysmidi_inchans(), 0);
    cap.clear();
    send("autosetup", "");
    send("abbrev", "innum 0 1");
    send("createinport", "x");
    // The list holds this error alone, so autosetup and abbrev passed without a complaint.
    EXPECT_EQ(cap.texts(POST_KIND_ERROR), (std::vector<std::string>{"sysmidi: createinport: no driver alsa"}));
    EXPECT_EQ(sysmidi_sendbytes(nullptr, 3, 144, 60, 100), 0);
}

} // namespace

// A headless run leaves the drivers to the first question about ports or drivers: the
// scheduler's poll, the audio and scheduler threads and the shut-down only look.
TEST(MidiOnDemand, DriversLoadAtTheFirstQuestionOnTheMainThreadOnly) {
    // One way of asking: the label shown when a check fails, and the single call made on the main
    // thread.
    struct Case {
        const char* what;
        std::function<void()> ask;
    };
    const std::vector<Case> cases = {
        {"port count", [] { sysmidi_numinports(); }},
        {"port by name", [] { sysmidi_nametoport(gensym("loop in 1"), 1); }},
        {"driver question", [] { sysmidi_hasdriver(); }},
        {"manager message", [] { send("autosetup", ""); }},
        {"opening the ports", [] { sysmidi_openports(nullptr); }},
    };
    t_symbol* freed = gensym("##loopback_freed##");   // the refused driver is freed as drivers load
    // Each load frees the refused driver and so raises this count, which makes it a measure of
    // loading that does not itself ask the manager anything.
    auto loads = [&] { return (intptr_t)freed->s_thing; };
    midiloop::environment();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A manager left from the previous round already has its drivers and would prove nothing.
        // The mode is set before sysmidi_init, since that call loads at once when the mode is off.
        if (sysmidi_getinstance()) sysmidi_free();
        sysmidi_ondemand(1);
        sysmidi_init();
        intptr_t before = loads();
        // These two report the present state without triggering a load, which the unchanged count
        // below confirms.
        EXPECT_EQ(sysmidi_usingdriver(), 0);
        EXPECT_EQ(sysmidi_listening(), 0);
        // The port count would load the drivers on the main thread; on a marked audio thread it
        // must answer 0 and load nothing. Joining first makes the count that follows final.
        std::thread([] {
            systhread_markasaudiothread_begin();
            EXPECT_EQ(sysmidi_numinports(), 0);
            systhread_markasaudiothread_end();
        }).join();
        EXPECT_EQ(loads(), before) << "loaded before anyone on the main thread asked";
        c.ask();
        EXPECT_GT(loads(), before);
        EXPECT_EQ(sysmidi_usingdriver(), 1);
        EXPECT_EQ(sysmidi_numinports(), 3);
    }
    // Freed before anything asked: nothing is loaded on the way out.
    sysmidi_free();
    // The on-demand mode is still set from the loop, so this start loads nothing and the free that
    // follows must not either.
    sysmidi_init();
    intptr_t before = loads();
    sysmidi_free();
    EXPECT_EQ(loads(), before);
    // Turned off before the start to get loading at once, and left off for tests that run later.
    sysmidi_ondemand(0);
    sysmidi_init();
    EXPECT_EQ(sysmidi_usingdriver(), 1);   // a windowed run loads them at start
}
