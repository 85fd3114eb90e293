// "cuelog": recorded timing played back at its speeds and by ticks, sysex closed on
// "stop", the text form, file errors, and a patcher playing a MIDI file into the
// loopback driver at the scheduler times of its events.
#include <fstream>
#include "app/kel_patcherclasses.h"

#include "objects/kel_cuelog.h"
#include "patcher/jpatcher.h"
#include "seq_support.h"
#include "tests/support/midi_loop.h"
#include "tests/support/post_capture.h"

using namespace seqtest;
using objtest::Box;
using objtest::Lines;

namespace {

class Cuelog : public SeqTest {};

// Each value goes in as its decimal text, so 0x90 reaches the box as "144", the way a typed int
// would. Nothing separates the bytes in time: all the bytes of one call share the scheduler time
// at which it is made.
void send_bytes(Box& b, std::initializer_list<int> bytes) {
    for (int v : bytes) b.send(std::to_string(v).c_str());
}

// Note-on at 0 ms and note-off at 500 ms, recorded through the inlet.
void record_note(Box& b) {
    // Bytes count as recorded only between "record" and "stop", and the 500 ms come solely from
    // the advance between the two messages. Tests that use this sequence rely on its last event
    // being the note-off.
    b.send("record");
    send_bytes(b, {0x90, 60, 100});
    advance(500);
    send_bytes(b, {0x80, 60, 0});
    b.send("stop");
}

// In these lines the number before the colon is the outlet, whereas in the strings from events_of
// it is the event's time in ms.
const Lines kNoteOn = {"0: int 144", "0: int 60", "0: int 100"};
// The note-off is the last event of the sequence, so the bang from outlet 1 that reports the end
// comes right behind it.
const Lines kNoteOffDone = {"0: int 128", "0: int 60", "0: int 0", "1: bang"};

TEST_F(Cuelog, PlaysRecordedTimingAtItsSpeeds) {
    // The argument of "start" is a speed with 1024 as normal, so the length is 500 * 1024 /
    // argument: 2048 gives 250 ms and 512 gives 1000 ms. A plain "start" and a "bang" play at the
    // recorded speed.
    const struct {
        const char* start;
        double length;   // ms from the note-on to the note-off
    } cases[] = {{"start", 500}, {"bang", 500}, {"start 1024", 500}, {"start 2048", 250}, {"start 512", 1000}};
    for (const auto& c : cases) {
        Box b("cuelog");
        ASSERT_TRUE(b.ok());
        record_note(b);
        EXPECT_EQ(events_of(b.obj()), (std::vector<std::string>{"0: 144 60 100", "500: 128 60 0"}));
        b.send(c.start);
        advance(0);
        EXPECT_EQ(b.out(), kNoteOn) << c.start << ": the note-on at once";
        // Stopping 1 ms short and then going on by 1 ms pins the note-off to its exact time. The
        // empty result also depends on the earlier out() call having taken the note-on lines away.
        advance(c.length - 1);
        EXPECT_EQ(b.out(), Lines{}) << c.start;
        advance(1);
        EXPECT_EQ(b.out(), kNoteOffDone) << c.start;
    }
}

TEST_F(Cuelog, TicksDriveThePlayback) {
    Box b("cuelog");
    record_note(b);
    b.send("start -1");
    // Ticks every 20 ms: each stands for 20.83 ms of the sequence, so 1.04 times the speed.
    b.send("tick");
    advance(0);
    EXPECT_EQ(b.out(), Lines{}) << "the first tick only counts";
    Lines all;
    int note_on_tick = -1, note_off_tick = -1;
    // Here i counts the ticks after the first one, so i = 1 is the second tick sent. Output is
    // collected after each tick and compared whole; a message spread over two ticks would leave
    // its variable at -1.
    for (int i = 1; i <= 30; ++i) {
        advance(20);
        b.send("tick");
        advance(0);
        Lines got = b.out();
        if (got == kNoteOn) note_on_tick = i;
        if (got == kNoteOffDone) note_off_tick = i;
    }
    EXPECT_EQ(note_on_tick, 1);
    // 24 ticks are 499.99999992 ms of sequence: the note-off comes with the 25th.
    EXPECT_EQ(note_off_tick, 25);
}

TEST_F(Cuelog, StopClosesAnOpenSysex) {
    keltest::PostCapture posts;
    Box b("cuelog");
    b.send("record");
    send_bytes(b, {0xF0, 0x43, 0x10});
    advance(10);
    b.send("stop");
    EXPECT_TRUE(posts.contains("incomplete sysex"));
    // "stop" adds the closing 247 itself, and the message takes the time of that byte: 10 ms,
    // although its first bytes came in at 0.
    EXPECT_EQ(events_of(b.obj()), (std::vector<std::string>{"10: 240 67 16 247"}));
    // Active sensing is never recorded.
    b.send("record");
    // The new "record" replaces the sysex and starts the time again at 0, so the program change is
    // the only event left.
    send_bytes(b, {0xFE, 0xC0, 1});
    b.send("stop");
    EXPECT_EQ(events_of(b.obj()), (std::vector<std::string>{"0: 192 1"}));
}

TEST_F(Cuelog, AppendFollowsTheLastEvent) {
    Box b("cuelog");
    b.send("record");
    send_bytes(b, {0xC0, 1});
    advance(2000);
    send_bytes(b, {0xC0, 2});
    b.send("stop");
    advance(300);
    // The 300 ms since "stop" do not count. Time goes on from the last event, so the byte pair
    // sent 100 ms later lands at 2000 + 100 = 2100.
    b.send("append");
    advance(100);
    send_bytes(b, {0xC0, 3});
    b.send("stop");
    EXPECT_EQ(events_of(b.obj()), (std::vector<std::string>{"0: 192 1", "2000: 192 2", "2100: 192 3"}));
}

TEST_F(Cuelog, EventTimesAndTheirWarnings) {
    keltest::PostCapture posts;
    Box b("cuelog");
    b.send("delay 10");
    b.send("addeventdelay 5");
    // On an empty sequence each of the two messages posts one warning.
    EXPECT_EQ(posts.texts().size(), 2u);
    EXPECT_TRUE(posts.contains("empty"));
    record_note(b);
    b.send("delay -5");
    EXPECT_TRUE(posts.contains("cannot set delay before time 0"));
    // With the first event at 0, any negative shift is refused for the whole sequence. The check
    // at the end shows it: the note-off would otherwise be 10 ms earlier before doubling.
    b.send("addeventdelay -10");
    EXPECT_TRUE(posts.contains("first event delayed before time 0"));
    // "delay" sets the first event alone, "addeventdelay" shifts them all and "hook" multiplies
    // the times. From 0 and 500 this gives 100 and 500, then 150 and 550, then 300 and 1100.
    b.send("delay 100");
    b.send("addeventdelay 50");
    b.send("hook 2");
    EXPECT_EQ(events_of(b.obj()), (std::vector<std::string>{"300: 144 60 100", "1100: 128 60 0"}));
}

TEST_F(Cuelog, TextFormRoundTrip) {
    keltest::PostCapture posts;
    // The extension selects the text form, and capitals do as well.
    std::string name = temp_name("seq.TXT");
    {
        Box b("cuelog");
        record_note(b);
        // No time passes after "append", so the sysex gets the time of the last event, 500.
        b.send("append");
        send_bytes(b, {0xF0, 1, 2, 0xF7});
        b.send("stop");
        b.send(("write " + name).c_str());
        EXPECT_TRUE(posts.contains("writing: " + name));
    }
    EXPECT_EQ(read_text(name), "0 144 60 100 ;\n500 128 60 0 ;\n500 240 1 2 247 ;\n");
    // A second box holds nothing of its own, so the events it shows can only have come from the
    // file.
    Box c("cuelog");
    c.send(("read " + name).c_str());
    EXPECT_EQ(events_of(c.obj()), (std::vector<std::string>{"0: 144 60 100", "500: 128 60 0", "500: 240 1 2 247"}));
    // A line without its ";" ends the reading; the lines before it stay.
    std::string cut = write_text("cut.txt", "0 192 1;\n10 192 2;\n20 192 3\n");
    // This read replaces the three events already in the box, even though it ends early. The file
    // also has no space before its ";", which the reader accepts.
    c.send(("read " + cut).c_str());
    EXPECT_TRUE(posts.contains("bad MIDI file (truncated)"));
    EXPECT_EQ(events_of(c.obj()), (std::vector<std::string>{"0: 192 1", "10: 192 2"}));
}

TEST_F(Cuelog, MidiFilesThroughTheStore) {
    keltest::PostCapture posts;
    // The file has no tempo event, so 120 bpm applies and 480 ticks, one quarter, last 500 ms.
    std::string mid = seqtest::write("in.mid", smf(0, 480, {track({ev(0, {0x90, 60, 1}), ev(480, {0x80, 60, 0})})}));
    Box b(("cuelog " + mid).c_str());
    EXPECT_EQ(events_of(b.obj()), (std::vector<std::string>{"0: 144 60 1", "500: 128 60 0"}));
    std::string out = temp_name("out");
    // A name without an extension is written as a MIDI file with ".mid" added, which is the name
    // the next box opens.
    b.send(("write " + out).c_str());
    Box c(("cuelog " + out + ".mid").c_str());
    EXPECT_EQ(events_of(c.obj()), events_of(b.obj()));

    Bytes damaged = smf(0, 480, {track({ev(0, {0x90, 60, 1})})});
    // The track now ends before the length in its header says it does, so the read is refused.
    damaged.resize(damaged.size() - 2);
    std::string bad = seqtest::write("bad.mid", damaged);
    c.send(("read " + bad).c_str());
    EXPECT_TRUE(posts.contains("bad.mid: can't open"));
    EXPECT_EQ(events_of(c.obj()), events_of(b.obj())) << "a failed read keeps the sequence";
    // A file that is not there gets a different message from one that is found but cannot be read.
    c.send(("read " + temp_name("nothing.mid")).c_str());
    EXPECT_TRUE(posts.contains("could not locate " + temp_name("nothing.mid")));
}

TEST_F(Cuelog, PrintShowsTheFirstEvents) {
    keltest::PostCapture posts;
    Box b("cuelog");
    b.send("print");
    EXPECT_EQ(posts.texts(), (std::vector<std::string>{"no sequence"}));
    b.send("record");
    send_bytes(b, {0x90, 60, 100, 0xC0, 5, 0xF0});
    // Twenty data bytes are more than "print" shows of one sysex: it gives the first sixteen, 0 to
    // 15, then "..." and the closing 247.
    for (int i = 0; i < 20; ++i) send_bytes(b, {i});
    send_bytes(b, {0xF7});
    // These bring the sequence to 17 events, enough for "print" to stop early and end with "...".
    for (int i = 0; i < 14; ++i) send_bytes(b, {0xC0, i});
    b.send("stop");
    b.send("print");
    std::vector<std::string> t = posts.texts();
    ASSERT_GE(t.size(), 7u);
    // The first post is the "no sequence" of the earlier "print", so the comparison starts one
    // further on. The size check above has to come first, as the range reaches six posts in.
    EXPECT_EQ(std::vector<std::string>(t.begin() + 1, t.begin() + 6),
              (std::vector<std::string>{"midicuelog:", "(0) 144 60 100", "(0) 192 5", "(0) -> sysex start",
                                        " -> 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 ... 247"}));
    EXPECT_EQ(t.back(), "...");
}

TEST_F(Cuelog, DumpTextBreaksAfterEveryEighthByte) {
    std::vector<unsigned char> bytes(2000);
    // The cast keeps the value modulo 256: byte 7 is 259 - 256 = 3 and byte 8 is 296 - 256 = 40.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (unsigned char)(i * 37);
    char* text = midicuelog_dumptext(bytes.data(), 9);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "0 37 74 111 148 185 222 3 \n40 ");
    // The caller owns the returned text and releases it with sysmem_freeptr, once for each call.
    sysmem_freeptr(text);
    // Past the first 4096 bytes of text nothing is cut.
    text = midicuelog_dumptext(bytes.data(), bytes.size());
    std::string expect;
    // The expected text comes to roughly 7,400 characters, well over the 4096 mark.
    for (size_t i = 0; i < bytes.size(); ++i) expect += std::to_string(bytes[i]) + (i % 8 == 7 ? " \n" : " ");
    EXPECT_EQ(std::string(text), expect);
    sysmem_freeptr(text);
}

TEST_F(Cuelog, PatcherPlaysAFileIntoTheLoopbackAtItsEventTimes) {
    // 960 ticks a quarter at 120 bpm, then 60 bpm: events at 0, 250, 500 and 1500 ms.
    std::string mid = seqtest::write(
        "play.mid", smf(1, 960,
                        {track({tempo(0, 500000), tempo(960, 1000000)}),
                         track({ev(0, {0x90, 60, 100}), ev(480, {0x90, 62, 90}), ev(480, {0x80, 60, 0}),
                                ev(960, {0x80, 62, 0})})}));
    // The raw string is closed and reopened around the path so that it becomes the argument of the
    // cuelog box. At load the bang from loadbang starts the playback, and outlet 0 feeds the bytes
    // to midiout.
    std::string pat = write_text("play.kelpat", R"({"patcher":{"fileversion":1,"classnamespace":"box",
        "rect":[0,0,400,300],"boxes":[
        {"box":{"kelclass":"newobj","text":"loadbang","patching_rect":[20,20,80,22],"id":"obj-1"}},
        {"box":{"kelclass":"newobj","text":"cuelog )" + mid + R"(","patching_rect":[20,60,80,22],"id":"obj-2"}},
        {"box":{"kelclass":"newobj","text":"midiout","patching_rect":[20,100,80,22],"id":"obj-3"}}],
        "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
                 {"patchline":{"source":["obj-2",0],"destination":["obj-3",0]}}]}})");
    kel_patcherclasses_init();
    t_object* p = (t_object*)jpatcher_load(pat.c_str(), 0);
    ASSERT_NE(p, nullptr);
    midiloop::clear_sent();
    // Taken before the loadbang with no advance in between, so the first event must show a
    // difference of exactly 0.
    double start = now();
    jpatcher_loadbang((t_jpatcher*)p);
    advance(2000);
    std::vector<std::string> sent = midiloop::sent();
    // midiout gets one byte at a time, so the four messages of three bytes appear as twelve
    // entries, with the byte in the third place.
    EXPECT_EQ(sent, (std::vector<std::string>{"out1 1 144 0 0", "out1 1 60 0 0", "out1 1 100 0 0", "out1 1 144 0 0",
                                              "out1 1 62 0 0", "out1 1 90 0 0", "out1 1 128 0 0", "out1 1 60 0 0",
                                              "out1 1 0 0 0", "out1 1 128 0 0", "out1 1 62 0 0", "out1 1 0 0 0"}));
    std::vector<double> times = midiloop::sent_times();
    ASSERT_EQ(times.size(), 12u);
    const double expect[] = {0, 250, 500, 1500};
    // Three entries in a row belong to one message, so i / 3 picks its time: entry 7 is in the
    // third message, at 500 ms. The comparison has no tolerance.
    for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i] - start, expect[i / 3]) << i;
    object_free(p);
}

} // namespace
