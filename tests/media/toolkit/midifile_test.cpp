// The MIDI file store "jmidifile": files read and merged with their tempo, written as
// type 1 at 960 ticks per quarter, recorded bytes assembled, damaged files refused.
#include <juce_audio_basics/juce_audio_basics.h>

#include "seq_support.h"
#include "tests/support/post_capture.h"

#include <cerrno>
#include <fstream>

#include "files/kel_path.h"
#include "files/kel_safewrite.h"

using namespace seqtest;

namespace {

class MidiFileStore : public SeqTest {
protected:
    t_object* store = nullptr;
    void SetUp() override { store = static_cast<t_object*>(object_new(gensym("nobox"), gensym("jmidifile"))); }
    void TearDown() override {
        if (store) object_free(store);
    }
    long read(const std::string& name) {
        return (long)(intptr_t)object_method(store, gensym("read"), (void*)name.c_str(), (void*)0);
    }
    long write(const std::string& name, long multi) {
        return (long)(intptr_t)object_method(store, gensym("write"), (void*)name.c_str(), (void*)0, (void*)(intptr_t)multi);
    }
    long num() { return (long)(intptr_t)object_method(store, gensym("getnumevents")); }
    long byte(double t, int b) {
        t_midifile_byte r{t, (unsigned char)b};
        return (long)(intptr_t)object_method(store, gensym("addbyte"), &r);
    }
    long fmethod(const char* sel, double v) {
        method m = object_getmethod(store, gensym(sel));
        return (long)reinterpret_cast<t_atom_long (*)(t_object*, double)>(reinterpret_cast<void (*)(void)>(m))(store, v);
    }
};

// Three tracks: tempo (120 bpm, then 60 bpm from beat 2), a named melody, a bass.
Bytes three_tracks() {
    return smf(1, 480,
               {track({tempo(0, 500000), tempo(480, 1000000)}),
                track({ev(0, {0xFF, 0x03, 3, 'm', 'e', 'l'}), ev(0, {0x90, 60, 100}), ev(480, {0x80, 60, 0}),
                       ev(0, {0x90, 62, 90}), ev(480, {0x80, 62, 0})}),
                track({ev(240, {0x91, 36, 80}), ev(720, {0x81, 36, 0})})});
}

juce::MidiFile read_back(const std::string& name) {
    juce::MidiFile f;
    juce::FileInputStream in{juce::File(name)};
    EXPECT_TRUE(in.openedOk() && f.readFrom(in)) << name;
    return f;
}

TEST_F(MidiFileStore, Type1WithTempoChangesIsMergedWithoutMetaEvents) {
    ASSERT_EQ(read(seqtest::write("three.mid", three_tracks())), 0);
    // 480 ticks at 120 bpm = 500 ms; the next 480 at 60 bpm = 1000 ms more.
    EXPECT_EQ(events_of_store(store), (std::vector<std::string>{"0: 144 60 100", "250: 145 36 80", "500: 128 60 0",
                                                                "500: 144 62 90", "1500: 128 62 0", "1500: 129 36 0"}));
}

TEST_F(MidiFileStore, Type0IsRead) {
    // Running status; the toolkit puts a note-off before a note-on at the same time.
    Bytes f = smf(0, 96, {track({ev(0, {0xC0, 5}), ev(96, {0x90, 64, 1}), ev(0, {64, 0})})});
    ASSERT_EQ(read(seqtest::write("zero.mid", f)), 0);
    EXPECT_EQ(events_of_store(store), (std::vector<std::string>{"0: 192 5", "500: 144 64 0", "500: 144 64 1"}));
}

TEST_F(MidiFileStore, WritingGivesType1At960AndMultiTrackKeepsTracks) {
    ASSERT_EQ(read(seqtest::write("three.mid", three_tracks())), 0);
    // A recorded message on channel 5, which no track of the file uses.
    byte(2000, 0x94);
    byte(2000, 70);
    byte(2000, 1);
    std::string one = temp_name("one.mid"), multi = temp_name("multi.mid");
    ASSERT_EQ(write(one, 0), 0);
    ASSERT_EQ(write(multi, 1), 0);
    EXPECT_EQ(read_text(one).substr(8, 2), std::string("\0\1", 2)) << "type 1";

    juce::MidiFile single = read_back(one);
    EXPECT_EQ(single.getTimeFormat(), 960);
    ASSERT_EQ(single.getNumTracks(), 1);
    juce::MidiMessageSequence tempos;
    single.findAllTempoEvents(tempos);
    EXPECT_EQ(tempos.getNumEvents(), 0);
    // Without a tempo event the ticks follow 120 bpm: 500 ms is 960 ticks.
    const juce::MidiMessageSequence& t = *single.getTrack(0);
    std::vector<std::pair<double, int>> got;
    for (auto* e : t)
        if (e->message.isNoteOn()) got.push_back({e->message.getTimeStamp(), e->message.getNoteNumber()});
    EXPECT_EQ(got, (std::vector<std::pair<double, int>>{{0, 60}, {480, 36}, {960, 62}, {3840, 70}}));

    juce::MidiFile split = read_back(multi);
    EXPECT_EQ(split.getTimeFormat(), 960);
    ASSERT_EQ(split.getNumTracks(), 4);
    juce::MidiMessageSequence splitTempos;
    split.findAllTempoEvents(splitTempos);
    EXPECT_EQ(splitTempos.getNumEvents(), 2);
    EXPECT_EQ(split.getTrack(3)->getNumEvents() >= 1 && split.getTrack(3)->getEventPointer(0)->message.getChannel() == 5, true);

    // Moved and scaled times reach the kept tracks too: the melody's second note-on,
    // read at 500 ms, is at 1200 ms after +100 and ×2, written with the file's tempo map.
    EXPECT_EQ(fmethod("delayevents", 100), 0);
    EXPECT_EQ(fmethod("scaleevents", 2), 0);
    std::string moved = temp_name("moved.mid");
    ASSERT_EQ(write(moved, 1), 0);
    juce::MidiFile again = read_back(moved);
    again.convertTimestampTicksToSeconds();
    double second = -1;
    for (auto* e : *again.getTrack(1))
        if (e->message.isNoteOn() && e->message.getNoteNumber() == 62) second = e->message.getTimeStamp();
    EXPECT_NEAR(second, 1.2, 1e-6);
}

// The save and open dialogs give the store a folder and a file name, not a full name.
TEST_F(MidiFileStore, AFolderAndANameAsTheDialogsGiveThem) {
    ASSERT_EQ(read(seqtest::write("three.mid", three_tracks())), 0);
    std::string full = temp_name("in_folder.mid");
    short folder = 0;
    char leaf[MAX_FILENAME_CHARS];
    ASSERT_EQ(path_frompathname(full.substr(0, full.rfind('/')).c_str(), &folder, leaf), 0);
    ASSERT_NE(folder, 0);
    auto call = [&](const char* sel, void* flag) {
        return (long)(intptr_t)object_method(store, gensym(sel), (void*)"in_folder.mid", (void*)(intptr_t)folder, flag);
    };
    EXPECT_EQ(call("write", (void*)0), 0);
    EXPECT_EQ(read_text(full).substr(0, 4), "MThd") << full;
    std::vector<std::string> before = events_of_store(store);
    object_method(store, gensym("clear"));
    EXPECT_EQ(num(), 0);
    EXPECT_EQ(call("read", nullptr), 0);
    EXPECT_EQ(events_of_store(store), before);
}

// A write onto a full disk keeps the file that was there and says why in words.
TEST_F(MidiFileStore, AWriteOnAFullDiskKeepsTheOldFile) {
    ASSERT_EQ(read(seqtest::write("three.mid", three_tracks())), 0);
    std::string out = temp_name("kept.mid");
    const std::string old = "an older file of that name";
    std::ofstream(out, std::ios::binary) << old;
    keltest::PostCapture posts;
    kelfiles::safe_write_fail_after(10, ENOSPC);
    EXPECT_NE(write(out, 0), 0);
    kelfiles::safe_write_fail_after(-1, 0);
    EXPECT_EQ(read_text(out), old);
    EXPECT_TRUE(posts.contains(out + ": error writing file: No space left on device")) << ::testing::PrintToString(posts.texts());
    EXPECT_EQ(write(out, 0), 0);
    EXPECT_EQ(read_text(out).substr(0, 4), "MThd");
}

TEST_F(MidiFileStore, RecordedBytesBecomeMessages) {
    keltest::PostCapture posts;
    // Running status: the second note-on at the time of its last byte.
    const int stream[][2] = {{0, 0x90}, {0, 60}, {1, 100}, {40, 61}, {50, 90}};
    for (auto& b : stream) byte(b[0], b[1]);
    EXPECT_EQ(events_of_store(store), (std::vector<std::string>{"1: 144 60 100", "50: 144 61 90"}));
    for (int b : {0xF0, 0x43, 0x10, 0x01}) EXPECT_EQ(byte(60, b), 0);
    EXPECT_EQ(byte(70, 0xF7), 5);
    EXPECT_EQ(events_of_store(store).back(), "70: 240 67 16 1 247");
    EXPECT_TRUE(posts.texts().empty());

    object_method(store, gensym("clear"));
    t_object* fresh = static_cast<t_object*>(object_new(gensym("nobox"), gensym("jmidifile")));
    t_midifile_byte data{0, 60};
    object_method(fresh, gensym("addbyte"), &data);
    EXPECT_TRUE(posts.contains("unknown status byte 0\n"));
    object_free(fresh);
}

TEST_F(MidiFileStore, MovingAndScalingTimes) {
    for (double t : {0.0, 50.0}) {
        byte(t, 0xC0);
        byte(t, 1);
    }
    EXPECT_EQ(fmethod("setinitialdelay", 100), 0);
    EXPECT_EQ(events_of_store(store), (std::vector<std::string>{"100: 192 1", "50: 192 1"}));
    EXPECT_EQ(fmethod("setinitialdelay", -1), -1);
    EXPECT_EQ(fmethod("delayevents", -300), -1);
    EXPECT_EQ(events_of_store(store), (std::vector<std::string>{"100: 192 1", "50: 192 1"}));
    EXPECT_EQ(fmethod("delayevents", 100), 0);
    EXPECT_EQ(fmethod("scaleevents", 0.5), 0);
    EXPECT_EQ(events_of_store(store), (std::vector<std::string>{"100: 192 1", "75: 192 1"}));
}

TEST_F(MidiFileStore, DamagedFilesAreRefusedAndChangeNothing) {
    Bytes good = smf(0, 96, {track({ev(0, {0x90, 60, 100}), ev(96, {0x80, 60, 0})})});
    ASSERT_EQ(read(seqtest::write("good.mid", good)), 0);
    const std::vector<std::string> before = events_of_store(store);

    Bytes lying = good;
    lying[21] = 0x7F;   // the track's length says far more than the file holds
    Bytes truncated(good.begin(), good.end() - 5);
    // Running status that never ends: the last message runs past its track.
    Bytes body = cat({ev(0, {0x90, 60, 1}), ev(0, {61, 1}), ev(0, {62})});
    Bytes endless = cat({smf(0, 96, {}), Bytes{'M', 'T', 'r', 'k', 0, 0, 0, (unsigned char)body.size()}, body});
    endless[11] = 1;
    Bytes missing = smf(1, 96, {track({})});
    missing[11] = 3;   // three tracks announced, one there
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"lying.mid", lying},
        {"truncated.mid", truncated},
        {"endless.mid", endless},
        {"nostatus.mid", smf(0, 96, {track({ev(0, {60, 100})})})},
        {"longdelta.mid", smf(0, 96, {track({ev(0, {0x90, 60, 1}), Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 0}})})},
        {"meta.mid", smf(0, 96, {track({ev(0, {0xFF, 0x01, 0x7F, 'x'})})})},
        {"sysex.mid", smf(0, 96, {track({ev(0, {0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 1})})})},
        {"division.mid", smf(0, 0, {track({ev(0, {0x90, 60, 1})})})},
        {"tracks.mid", smf(0, 96, {track({}), track({})})},
        {"missing.mid", missing},
        {"trailing.mid", cat({good, Bytes{0, 0, 0}})},
    };
    for (const auto& c : cases) {
        EXPECT_NE(smf_check(c.data.data(), c.data.size(), nullptr), nullptr) << c.name;
        EXPECT_EQ(read(seqtest::write(c.name, c.data)), -1) << c.name;
        EXPECT_EQ(events_of_store(store), before) << c.name;
    }
    t_smf_info info{};
    EXPECT_EQ(smf_check(good.data(), good.size(), &info), nullptr);
    EXPECT_EQ(info.events, 3);
    EXPECT_EQ(read(temp_name("absent.mid")), -1);
}

// Every cut of a sound file, and every byte of it changed, through the whole read: refused
// ones leave the sequence as it was; none may crash (the sanitizer build shows bad reads).
TEST_F(MidiFileStore, EveryCutAndChangedByteIsReadSafely) {
    Bytes good = three_tracks();
    ASSERT_EQ(read(seqtest::write("base.mid", good)), 0);
    const std::vector<std::string> before = events_of_store(store);
    long refused = 0;
    for (size_t n = 0; n < good.size(); ++n) {
        Bytes cut(good.begin(), good.begin() + (long)n);
        EXPECT_EQ(read(seqtest::write("cut.mid", cut)), -1) << n;
        EXPECT_EQ(events_of_store(store), before) << n;
    }
    for (size_t i = 0; i < good.size(); ++i) {
        for (unsigned char v : {0x00, 0x7F, 0x80, 0xFF}) {
            Bytes changed = good;
            changed[i] = v;
            if (read(seqtest::write("changed.mid", changed)) != 0) {
                ++refused;
                EXPECT_EQ(events_of_store(store), before) << i;
            } else {
                ASSERT_EQ(read(seqtest::write("base.mid", good)), 0);
            }
        }
    }
    EXPECT_GT(refused, 0);
}

} // namespace
