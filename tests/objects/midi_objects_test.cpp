// The MIDI object classes through the loopback driver: input objects hear injected
// packets after the scheduler's poll, output objects' bytes are recorded by the driver.
#include "tests/objects/midi_fixture.h"

#include <memory>
#include <random>

#include "tests/support/midi_loop.h"
#include "tests/support/post_capture.h"

using namespace objtest;

namespace {

class MidiObjects : public MidiTest {
protected:
    // Lays the ports out by letter and channel offset. The layout is kept in the one shared MIDI
    // object and outlasts a test, so a test that counts on these letters or offsets calls this
    // itself.
    static void autosetup() { object_method(sysmidi_getinstance(), gensym("autosetup")); }
};

struct Packet {
    long port;   // input port list index
    std::vector<int> bytes;
};
// The box is made, gets its own messages, and only then are the packets injected; the expected
// lines cover everything it sent from its creation on.
struct InCase {
    const char* box;
    std::vector<Step> before;   // messages to the object first
    std::vector<Packet> packets;
    Lines expect;
};

// Runs one row with a box of its own. A box that cannot be made ends only this call, because a
// fatal googletest assertion returns from the function it stands in, and the caller's loop goes on
// with the next row.
void run_in(const InCase& c) {
    Box b(c.box);
    ASSERT_TRUE(b.ok()) << c.box;
    for (const Step& s : c.before) b.send(s.inlet, s.msg);
    for (const Packet& p : c.packets) midiloop::inject(midiloop::inport(p.port), p.bytes);
    // One poll delivers all the packets of the row together, so the expected lines also check that
    // they are handled in the order injected.
    midiloop::poll();
    EXPECT_EQ(b.out(), c.expect) << c.box;
}

extern "C" {
void ctlin_initclass(void);
void midiin_initclass(void);
void noteout_initclass(void);
void midiout_initclass(void);
void midiformat_initclass(void);
void midiparse_initclass(void);
}

// The start-up records the MIDI classes and their first use makes them; a maker run again
// (directly, or by a second start-up) keeps the one class its name finds, which its boxes have.
TEST_F(MidiObjects, AMakerRunAgainKeepsItsOneClass) {
    const struct {
        void (*make)(void);
        const char* box;
    } cases[] = {{ctlin_initclass, "ctlin"},       {midiin_initclass, "midiin"},     {noteout_initclass, "noteout"},
                 {midiout_initclass, "midiout"},   {midiformat_initclass, "midiformat"}, {midiparse_initclass, "midiparse"}};
    for (const auto& c : cases) {
        // The class is looked up before its maker runs, so this pointer is the one that the second
        // run must leave in place.
        t_class* found = class_findbyname(gensym("box"), gensym(c.box));
        ASSERT_NE(found, nullptr) << c.box;
        c.make();
        EXPECT_EQ(class_findbyname(gensym("box"), gensym(c.box)), found) << c.box;
        Box b(c.box);
        ASSERT_TRUE(b.ok()) << c.box;
        // Finding the old class by name is not enough: a box made after the second run must also
        // be of that class.
        EXPECT_EQ(object_class(b.obj()), found) << c.box;
    }
}

// Without a port letter the channel is the port's offset plus the packet's own: 0x93 on the second
// port is channel 4 there, reported as 16 + 4 = 20. With a letter it is counted within the port,
// so 0x91 on port b gives 2. Lines come rightmost outlet first.
TEST_F(MidiObjects, InputObjectsFilterByPortAndChannel) {
    autosetup();   // inputs a, b, c at offsets 0, 16, 32
    // An argument that fixes a value also takes away its outlet: "ctlin 7" reports channel and
    // value, "ctlin 7 1" the value alone. A note-off gives velocity 0 whatever its release
    // velocity, program 0 is reported as 1, and a bend gives only its upper data byte, here 0x40
    // as 64.
    const InCase cases[] = {
        {"notein", {}, {{0, {0x80, 60, 64}}}, {"2: int 1", "1: int 0", "0: int 60"}},
        {"notein", {}, {{1, {0x93, 60, 100}}}, {"2: int 20", "1: int 100", "0: int 60"}},
        {"pgmin", {}, {{0, {0xC0, 0}}}, {"1: int 1", "0: int 1"}},
        {"bendin", {}, {{0, {0xE0, 0x7F, 0x40}}}, {"1: int 1", "0: int 64"}},
        {"touchin 1", {}, {{0, {0xD0, 9}}, {0, {0xD1, 9}}}, {"0: int 9"}},
        {"notein 17", {}, {{0, {0x90, 60, 100}}, {1, {0x90, 61, 101}}}, {"1: int 101", "0: int 61"}},
        {"notein b 1", {}, {{0, {0x90, 60, 100}}, {1, {0x90, 62, 102}}, {1, {0x91, 63, 103}}}, {"1: int 102", "0: int 62"}},
        {"notein b", {}, {{1, {0x91, 63, 103}}, {2, {0x91, 64, 1}}}, {"2: int 2", "1: int 103", "0: int 63"}},
        {"ctlin 7", {}, {{0, {0xB0, 7, 99}}, {0, {0xB0, 8, 5}}}, {"1: int 1", "0: int 99"}},
        {"ctlin 7 1", {}, {{0, {0xB0, 7, 99}}, {0, {0xB1, 7, 98}}}, {"0: int 99"}},
        {"ctlin", {}, {{0, {0xB0, 7, 99}}}, {"2: int 1", "1: int 7", "0: int 99"}},
        {"ctlin 128 1", {}, {{0, {0xB0, 0, 3}}, {0, {0xB0, 1, 4}}}, {"0: int 3"}},
        {"ctlin", {{0, "set 10"}}, {{0, {0xB0, 7, 99}}, {0, {0xB0, 10, 1}}}, {"2: int 1", "0: int 1"}},
        {"polyin 60 1", {}, {{0, {0xA0, 60, 7}}, {0, {0xA0, 61, 8}}}, {"0: int 7"}},
        {"polyin a 1", {}, {{0, {0xA0, 61, 8}}}, {"1: int 61", "0: int 8"}},
        {"notein", {{0, "enable 0"}}, {{0, {0x90, 60, 100}}}, {}},
        {"notein", {{0, "enable 0"}, {0, "enable 1"}}, {{0, {0x90, 60, 100}}}, {"2: int 1", "1: int 100", "0: int 60"}},
        {"sysexin a", {}, {{1, {0xF0, 1, 0xF7}}, {0, {0xF0, 2, 0xF7}}}, {"0: int 240", "0: int 2", "0: int 247"}},
        {"rtin", {}, {{0, {0xF8}}, {0, {0xFA, 0xFB}}, {0, {0x90, 1, 1}}}, {"0: int 248", "0: int 250"}},
        {"midiin", {}, {{0, {0x90, 60, 100}}, {1, {0x90, 1, 1}}}, {"0: int 144", "0: int 60", "0: int 100"}},
        {"midiin 1", {}, {{0, {0x90, 60, 100}}, {1, {0xC0, 5}}}, {"0: int 192", "0: int 5"}},
    };
    // For rtin only the first byte of a packet counts: 0xFA 0xFB gives 250 alone. The number in
    // "midiin 1" is a port index counted from 0, not a channel, so the packet on the second port
    // is the one heard.
    for (const InCase& c : cases) run_in(c);
}

// An expected line names the port, then the number of bytes, then three byte places with unused
// ones as 0: a program change on the first port reads "out1 2 192 0 0".
struct OutCase {
    const char* box;
    std::vector<Step> steps;
    Lines expect;   // what the driver was asked to send
};

// Channels run on across the ports: 17 is channel 1 of the second port, so its status is 144, and
// 18 gives 145. Values out of range are clamped: 99 ends on channel 16 of the last port (144 + 15
// = 159), and 0 or -3 on channel 1 of the first.
TEST_F(MidiObjects, OutputObjectsBuildTheirMessages) {
    autosetup();   // outputs a, b at offsets 0, 16
    // Notes are clamped to 0 to 127, so 200 goes out as 127 and -5 as 0. Programs count from 1,
    // and both 1 and 0 send byte 0. The midiout rows send each number as a packet of one byte,
    // skip the symbol in a list and cut 2.5 to 2.
    const OutCase cases[] = {
        {"noteout 17", {{1, "100"}, {0, "60"}}, {"out2 3 144 60 100"}},
        {"noteout", {{1, "100"}, {0, "200"}, {0, "-5"}}, {"out1 3 144 127 100", "out1 3 144 0 100"}},
        {"noteout 0", {{0, "1"}}, {"out1 3 144 1 0"}},
        {"noteout 99", {{0, "1"}}, {"out2 3 159 1 0"}},
        {"noteout", {{2, "18"}, {0, "5"}, {2, "-3"}, {0, "6"}}, {"out2 3 145 5 0", "out1 3 144 6 0"}},
        {"noteout b 2", {{0, "5"}}, {"out2 3 145 5 0"}},
        {"pgmout", {{0, "1"}, {0, "1.0"}, {0, "0"}}, {"out1 2 192 0 0", "out1 2 192 0 0", "out1 2 192 0 0"}},
        {"ctlout", {{0, "64"}}, {"out1 3 176 1 64"}},
        {"ctlout 7 3", {{0, "64"}, {1, "10"}, {0, "1"}}, {"out1 3 178 7 64", "out1 3 178 10 1"}},
        {"polyout 60", {{0, "9"}}, {"out1 3 160 60 9"}},
        {"bendout", {{0, "64"}}, {"out1 3 224 0 64"}},
        {"touchout", {{1, "2"}, {0, "33"}}, {"out1 2 209 33 0"}},
        {"midiout", {{0, "144 60 100"}}, {"out1 1 144 0 0", "out1 1 60 0 0", "out1 1 100 0 0"}},
        {"midiout b", {{0, "144 foo 60"}, {0, "2.5"}}, {"out2 1 144 0 0", "out2 1 60 0 0", "out2 1 2 0 0"}},
        {"noteout", {{0, "enable 0"}, {0, "60"}}, {}},
        {"midiout", {{0, "enable 0"}, {0, "60"}}, {}},
    };
    for (const OutCase& c : cases) {
        // SetUp clears the record only once per test, so each row clears it again before its box
        // is made.
        midiloop::clear_sent();
        Box b(c.box);
        ASSERT_TRUE(b.ok()) << c.box;
        for (const Step& s : c.steps) b.send(s.inlet, s.msg);
        EXPECT_EQ(midiloop::sent(), c.expect) << c.box;
    }
}

TEST_F(MidiObjects, ALetterBindsWhenAPortHasIt) {
    {
        autosetup();
        // This box lives in an inner block and is gone before the letter is taken from its port.
        // Its channel is 17 because port b starts at offset 16, and letters are numbered from 1,
        // which makes b 2.
        Box b("notein b 1");
        EXPECT_EQ(head(b)->m_port, midiloop::inport(1));
        EXPECT_EQ(head(b)->m_channel, 17);
        EXPECT_EQ(head(b)->m_letter, 2);
    }
    // The 0 takes the letter away from the second port. Nothing here puts it back, so later tests
    // that need it run autosetup.
    object_method_parse(sysmidi_getinstance(), gensym("portabbrev"), "innum \"loop in 2\" 0", nullptr);
    Box b("notein b 1");
    // With no port holding the letter, the object is still made: it has no port, keeps the plain
    // channel 1, and remembers the wanted letter in m_savedletter.
    EXPECT_EQ(head(b)->m_port, nullptr);
    EXPECT_EQ(head(b)->m_channel, 1);
    EXPECT_EQ(head(b)->m_savedletter, 2);
    // The port that gets the letter later takes the object.
    object_method_parse(sysmidi_getinstance(), gensym("portabbrev"), "innum \"loop in 3\" 2", nullptr);
    // The box itself was sent nothing; giving the letter to the third port was enough to bind it.
    EXPECT_EQ(head(b)->m_port, midiloop::inport(2));
    EXPECT_EQ(head(b)->m_letter, 2);
    midiloop::inject(midiloop::inport(2), {0x90, 60, 100});
    midiloop::poll();
    EXPECT_EQ(b.out(), (Lines{"1: int 100", "0: int 60"}));
}

TEST_F(MidiObjects, BadArgumentsRefuseTheObject) {
    // Listening starts before the box is made, since the refusal is posted during its creation.
    keltest::PostCapture cap;
    Box b("ctlin 7 1.5");
    EXPECT_FALSE(b.ok());
    EXPECT_TRUE(cap.contains("ctlin: bad argument"));
    // A symbol is accepted as the port but not after the numbers, so the trailing "foo" refuses
    // the object, while surplus numbers as in the next box do not.
    Box n("noteout a 1 foo");
    EXPECT_FALSE(n.ok());
    Box ok("notein a 1 2 3");   // only the first two numbers count
    EXPECT_TRUE(ok.ok());
}

TEST_F(MidiObjects, PortMessagesAndTheNameAttributeRebind) {
    autosetup();
    Box b("notein a 1");
    ASSERT_EQ(head(b)->m_port, midiloop::inport(0));
    // The letter c moves the object to the third port. Its channel stays 1, as the message names
    // only a port.
    b.send("port c");
    EXPECT_EQ(head(b)->m_port, midiloop::inport(2));
    EXPECT_EQ(head(b)->m_letter, 3);
    EXPECT_EQ(head(b)->m_channel, 1);
    b.send("b");   // a message named like a port
    EXPECT_EQ(head(b)->m_port, midiloop::inport(1));
    // An unknown name leaves the object on the port it had; it does not unbind it.
    b.send("port nosuchport");
    EXPECT_EQ(head(b)->m_port, midiloop::inport(1));
    EXPECT_EQ(object_attr_getsym(b.obj(), gensym("name")), gensym("loop in 2"));
    Box u("notein 5");
    EXPECT_EQ(object_attr_getsym(u.obj(), gensym("name")), gensym("None"));
    // Part of a name is enough: "in 3" finds "loop in 3". A name that matches nothing leaves the
    // binding alone, as the last two lines check.
    object_attr_setsym(u.obj(), gensym("name"), gensym("in 3"));
    EXPECT_EQ(head(u)->m_port, midiloop::inport(2));
    object_attr_setsym(u.obj(), gensym("name"), gensym("nothing like it"));
    EXPECT_EQ(head(u)->m_port, midiloop::inport(2));
}

TEST_F(MidiObjects, ContextMenuChoosesPortsOrAllDevices) {
    autosetup();
    Box b("notein a");
    long count = 0;
    t_symbol** items = nullptr;
    object_method(b.obj(), gensym("objectspecific_enumerate"), &count, &items);
    // The ports are the last three of the six items, so item 5 below is the third port. The array
    // of items becomes the caller's and is freed here.
    ASSERT_EQ(count, 6);
    EXPECT_STREQ(items[1]->s_name, "All Devices by Channel");
    sysmem_freeptr(items);
    object_method(b.obj(), gensym("objectspecific_itemchosen"), (void*)5);
    EXPECT_EQ(head(b)->m_port, midiloop::inport(2));
    object_method(b.obj(), gensym("objectspecific_itemchosen"), (void*)1);
    EXPECT_EQ(head(b)->m_port, nullptr);
    // Zero stands for no bound port. A bound one is stored as its id plus one, as the double-click
    // test shows, so an id of 0 can be told from none.
    EXPECT_EQ(head(b)->m_boundid, 0);
    Box m("midiin");
    // The same port is item 3 here and not 5, because this menu lacks the two places that the
    // channel choice takes up in a notein's.
    object_method(m.obj(), gensym("objectspecific_itemchosen"), (void*)3);
    EXPECT_EQ(head(m)->m_port, midiloop::inport(2));
}

// The chooser's answer stands in for a person picking an item.
long g_choice = 0;
// Holds what the last pop-up offered, with a final "checked N" line for the item it had marked.
std::vector<std::string> g_shown;
// Copies the item names into strings, so they can be compared after the menu's own array has gone.
// The answer counts from 1, with 0 for a cancelled menu.
long choose(long count, t_symbol** items, long checked) {
    g_shown.clear();
    for (long i = 0; i < count; ++i) g_shown.push_back(items[i]->s_name);
    g_shown.push_back("checked " + std::to_string(checked));
    return g_choice;
}

TEST_F(MidiObjects, DoubleClickChoosesAPort) {
    // The former pop-up function is kept and put back at the end; otherwise later tests would go
    // on getting their answers from choose.
    t_sysmidi_popup_fn old = sysmidi_setpopup(choose);
    Box b("notein");
    g_choice = 4;   // "All Devices by Channel", "-", then the ports
    object_method(b.obj(), gensym("dblclick"));
    EXPECT_EQ(g_shown, (Lines{"All Devices by Channel", "-", "loop in 1", "loop in 2", "loop in 3", "checked 1"}));
    EXPECT_EQ(head(b)->m_port, midiloop::inport(1));
    EXPECT_EQ(head(b)->m_boundid, midiloop::inport(1)->p_id + 1);
    g_choice = 0;   // cancelled
    object_method(b.obj(), gensym("dblclick"));
    // The mark has moved from item 1 to item 4, the port just chosen. The cancelled menu must then
    // leave that port bound.
    EXPECT_EQ(g_shown.back(), "checked 4");
    EXPECT_EQ(head(b)->m_port, midiloop::inport(1));
    g_choice = 1;
    object_method(b.obj(), gensym("dblclick"));
    EXPECT_EQ(head(b)->m_port, nullptr);
    Box m("midiout");
    // A midiout's menu has no channel choice or separator in front, so 2 is the second port here,
    // where a notein needed 4.
    g_choice = 2;   // ports only
    object_method(m.obj(), gensym("dblclick"));
    EXPECT_EQ(g_shown, (Lines{"loop out 1", "loop out 2", "checked 1"}));
    EXPECT_EQ(head(m)->m_port, midiloop::outport(1));
    sysmidi_setpopup(old);
}

TEST_F(MidiObjects, ObjectsOnARemovedPortFollowTheirLetterOrLetGo) {
    t_object* m = sysmidi_getinstance();
    object_method_parse(m, gensym("createinport"), "dyn loopback", nullptr);
    object_method_parse(m, gensym("portabbrev"), "innum dyn 4", nullptr);
    // Two kinds are bound to the new port's letter, one that filters by channel and one that takes
    // raw bytes, because both must let go of it.
    Box b("notein d");
    Box raw("sysexin d");
    t_midiportinfo* dyn = sysmidi_nametoport(gensym("dyn"), 1);
    ASSERT_EQ(head(b)->m_port, dyn);
    object_method_parse(m, gensym("deleteinport"), "dyn", nullptr);
    // No other port holds the letter at this moment, so the objects must end up with no port at
    // all and not with a pointer to the deleted one.
    EXPECT_EQ(head(b)->m_port, nullptr);
    EXPECT_EQ(head(raw)->m_port, nullptr);
    // Again, with another port holding the same letter once this one is gone.
    object_method_parse(m, gensym("createinport"), "dyn2 loopback", nullptr);
    object_method_parse(m, gensym("portabbrev"), "innum dyn2 4", nullptr);
    Box c("notein d");
    // The letter is taken from its port before another gets it, so the object is unbound for a
    // moment and has to find the first port from the letter it remembers.
    object_method_parse(m, gensym("portabbrev"), "innum dyn2 0", nullptr);
    object_method_parse(m, gensym("portabbrev"), "innum \"loop in 1\" 4", nullptr);
    EXPECT_EQ(head(c)->m_port, midiloop::inport(0));
}

TEST_F(MidiObjects, AssistanceTexts) {
    Box n("notein");
    // The first argument picks the side, 1 for inlets and 2 for outlets, and the second counts
    // from 0 at the left.
    EXPECT_EQ(n.assist(1, 0), " port Message Sets MIDI Input Port/Device");
    EXPECT_EQ(n.assist(2, 1), " Velocity");
    EXPECT_EQ(n.assist(2, 2), " MIDI Channel");
    Box c("ctlout");
    EXPECT_EQ(c.assist(1, 1), " Controller Number");
    Box f("midiformat @hires 2");
    EXPECT_EQ(f.assist(1, 5), "Pitch Bend (-8192 to 8191)");
    EXPECT_EQ(f.assist(2, 1), "midievent Message Output");
    Box s("stripnote");
    EXPECT_EQ(s.assist(2, 1), " Velocity if Note-on Message");
}

TEST_F(MidiObjects, FormattingAndParsing) {
    // The midiformat rows give the whole midievent first and then its bytes. "60 0 64" is a
    // note-off with release velocity 64, while "60 0" stays a note-on with velocity 0. Program 200
    // goes out as its low seven bits, 72. With "@hires 2" a bend of 0 becomes 8192, sent low byte
    // first as 0 and 64.
    const Case cases[] = {
        {"midiformat 2", {{0, "60 100"}}, {"1: midievent 145 60 100", "0: int 145", "0: int 60", "0: int 100"}},
        {"midiformat", {{0, "60 0 64"}, {0, "60 0"}, {0, "60"}},
         {"1: midievent 128 60 64", "0: int 128", "0: int 60", "0: int 64", "1: midievent 144 60 0", "0: int 144",
          "0: int 60", "0: int 0"}},
        {"midiformat", {{6, "10"}, {2, "7 99"}, {3, "200"}},
         {"1: midievent 185 7 99", "0: int 185", "0: int 7", "0: int 99", "1: midievent 201 72", "0: int 201",
          "0: int 72"}},
        {"midiformat @hires 2", {{5, "0"}, {5, "-8192"}, {5, "8191"}},
         {"1: midievent 224 0 64", "0: int 224", "0: int 0", "0: int 64", "1: midievent 224 0 0", "0: int 224",
          "0: int 0", "0: int 0", "1: midievent 224 127 127", "0: int 224", "0: int 127", "0: int 127"}},
        {"midiformat @hires 1", {{5, "-1.0"}, {5, "1.0"}},
         {"1: midievent 224 0 0", "0: int 224", "0: int 0", "0: int 0", "1: midievent 224 127 127", "0: int 224",
          "0: int 127", "0: int 127"}},
        {"midiformat", {{5, "127"}, {5, "65"}, {1, "5"}},
         {"1: midievent 224 126 127", "0: int 224", "0: int 126", "0: int 127", "1: midievent 224 0 65", "0: int 224",
          "0: int 0", "0: int 65"}},
        {"midiparse", {{0, "144"}, {0, "60"}, {0, "100"}, {0, "61"}, {0, "0"}},
         {"6: int 1", "0: list 60 100", "7: midievent 144 60 100", "6: int 1", "0: list 61 0", "7: midievent 144 61 0"}},
        {"midiparse", {{0, "128"}, {0, "60"}, {0, "64"}}, {"6: int 1", "0: list 60 0", "7: midievent 128 60 64"}},
        {"midiparse @hires 2", {{0, "225"}, {0, "0"}, {0, "64"}, {0, "194"}, {0, "5"}},
         {"6: int 2", "5: int 0", "7: midievent 225 0 64", "6: int 3", "3: int 5", "7: midievent 194 5"}},
        {"midiparse", {{0, "176"}, {0, "7"}, {0, "bang"}, {0, "9"}, {0, "248"}, {0, "1"}}, {}},
        {"stripnote", {{0, "60"}, {1, "100"}, {0, "61"}, {1, "0"}, {0, "62"}}, {"1: int 100", "0: int 61"}},
    };
    // The midiparse rows also cover running status: 61 and 0 form a second note without a new 144.
    // A bang drops a half-read message, so the 9 after it completes nothing. In the stripnote row,
    // a pitch passes only after a velocity other than 0 has come in.
    for (const Case& c : cases) run_case(c);
}

// Bytes from a driver are untrusted: random packets of any length reach every class
// without a crash or a read past the packet.
TEST_F(MidiObjects, RandomPacketsAreHarmless) {
    // The boxes stay alive together for the whole run, so each packet meets all the input classes
    // at once.
    std::vector<std::unique_ptr<Box>> boxes;
    for (const char* t : {"midiin", "sysexin", "rtin", "notein", "ctlin", "bendin", "pgmin", "polyin", "touchin", "notein b",
                          "ctlin 7", "midiparse"})
        boxes.push_back(std::make_unique<Box>(t));
    // The seed is fixed, so a failing run repeats with the same packets.
    std::mt19937 rng(41);
    for (int i = 0; i < 3000; ++i) {
        // Lengths run from 0 to 39, so empty packets and ones cut short in the middle of a message
        // are included.
        std::vector<int> p(rng() % 40);
        for (int& b : p) b = (int)(rng() & 0xFF);
        midiloop::inject(midiloop::inport((long)(rng() % 3)), p);
        // Up to fifty packets queue up between polls. The last poll in the loop comes at 2950, so
        // the one after it delivers the remaining 49 before the queue is checked to be empty.
        if (i % 50 == 0) midiloop::poll();
    }
    midiloop::poll();
    EXPECT_EQ(sysmidi_haspacket(), 0);
}

} // namespace
