// The packet queue from driver threads to the scheduler and the dispatch that follows.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "params/kel_param_map.h"
#include "sched/kel_sched.h"
#include "tests/support/midi_loop.h"

namespace {

using Bytes = std::vector<int>;

// Listens on one of the dispatch's fan-outs and records what each delivery carried.
struct t_probe {
    // Kept as the first member so that a t_probe pointer is also a valid t_object pointer, which
    // the allocation cast and the outlet calls rely on.
    t_object ob;
};
// One delivery. The port is only pointed to, while the bytes are the probe's own copy, so a record
// stays readable after the dispatch has ended.
struct Heard {
    std::string fanout;
    t_midiportinfo* port;
    Bytes bytes;
    double time;
};
// Handlers are plain functions with no access to the fixture, so they write through this pointer.
// It is set from SetUp to TearDown and null otherwise.
std::vector<Heard>* g_heard = nullptr;

// Takes two shapes of message, both starting with the port: raw data as an address and a length,
// or plain numbers. Counting atoms is not enough to tell them apart, since a touch message (port,
// 33, 22) also has three; the type of the second atom decides.
void probe_input(t_probe* x, t_symbol*, long ac, t_atom* av) {
    Heard h{};
    // The class name, such as "probe_notein", is how a record remembers which fan-out it came
    // from.
    h.fanout = object_classname(x)->s_name;
    h.port = reinterpret_cast<t_midiportinfo*>(av[0].a_w.w_obj);
    if (ac == 3 && av[1].a_type == A_OBJ) {
        // The object atom here carries the address of a byte buffer, not an object, and the third
        // atom says how many bytes to read.
        auto* b = reinterpret_cast<unsigned char*>(av[1].a_w.w_obj);
        for (long i = 0; i < av[2].a_w.w_long; ++i) h.bytes.push_back(b[i]);
    } else {
        for (long i = 1; i < ac; ++i) h.bytes.push_back((int)av[i].a_w.w_long);
    }
    // Read during the delivery, so it is the scheduler's time for that event and not the time of
    // the later check.
    clock_getftime(&h.time);
    g_heard->push_back(h);
}

class MidiQueue : public ::testing::Test {
protected:
    std::vector<Heard> heard;
    std::vector<t_object*> probes;
    std::vector<void*> outlets;
    std::vector<std::pair<t_through*, void*>> added;   // the fan-outs the probes joined

    void SetUp() override {
        midiloop::start();
        // Set before the poll, because a delivery during the drain would write through it.
        g_heard = &heard;
        // Drain anything an earlier test left.
        midiloop::poll();
        heard.clear();
    }
    void TearDown() override {
        // A freed probe's outlet left in a fan-out would be heard by the next probe made at its address.
        for (auto& [t, o] : added) through_rm(t, nullptr, o);
        for (size_t i = 0; i < probes.size(); ++i) object_free(probes[i]);
        g_heard = nullptr;
    }
    // A probe named after the fan-out it hears ("rtin", "midiin", "sysexin", "notein"...).
    void listen(const char* fanout) {
        std::string cls = std::string("probe_") + fanout;
        // Classes outlive a test, so a second test listening to the same fan-out reuses the class
        // instead of registering it twice.
        t_class* c = class_findbyname(gensym("nobox"), gensym(cls.c_str()));
        if (!c) {
            c = class_new(cls.c_str(), nullptr, nullptr, sizeof(t_probe), nullptr, 0);
            class_addmethod(c, (method)probe_input, "input", A_GIMME, 0);
            class_register(gensym("nobox"), c);
        }
        auto* p = static_cast<t_probe*>(object_alloc(c));
        void* o = outlet_new(p, nullptr);
        // Connects the outlet back to its own probe: whatever the fan-out sends through it arrives
        // at the probe's "input" method.
        outlet_add(o, p);
        // The raw byte streams live under one prefix and the decoded messages under another:
        // "rtin" becomes "##midiin_rtin##" and "notein" becomes "##stdin_notein##".
        std::string family = std::string(fanout) == "midiin" || std::string(fanout) == "rtin" ||
                                     std::string(fanout) == "sysexin"
                                 ? "midiin_"
                                 : "stdin_";
        t_through* t = through_new(gensym(("##" + family + fanout + "##").c_str()));
        through_add(t, nullptr, o);
        // Remembered as a pair because removal needs both the fan-out and the outlet that joined
        // it.
        added.emplace_back(t, o);
        probes.push_back(&p->ob);
    }
    std::vector<std::string> heard_text() {
        std::vector<std::string> r;
        for (const Heard& h : heard) {
            // Drops the six characters of "probe_", so a note from "probe_notein" reads "notein:
            // 60 100 18".
            std::string s = h.fanout.substr(6) + ":";
            for (int b : h.bytes) s += " " + std::to_string(b);
            r.push_back(s);
        }
        return r;
    }
};

t_midipacketheader take(t_midircvbuf& buf, long* result) {
    t_midipacketheader h{};
    // Cleared so that an old pointer cannot pass for a new block. The caller owns a block that
    // comes back and must free it before taking into the same buffer again.
    buf.block = nullptr;
    *result = sysmidi_rcvpacket(&h, &buf);
    return h;
}

TEST_F(MidiQueue, GrowsPastItsFirstSizeKeepingEveryPacketWholeAndInOrder) {
    t_midiportinfo* port = midiloop::inport(0);
    t_atom_long ready = 0, size = 0;
    sysmidi_fifoinfo(&ready, &size);
    // The loop below is built around this first size, so the test stops here if it differs.
    ASSERT_EQ(size, 8192);
    int n = 0;
    // Fills until more is waiting than the first size could hold. Payload alone gets there by the
    // 28th packet, 28 * 300 = 8400, so the packet number fits the byte it is written in.
    while (ready <= 8192) {
        // The number fills the packet and is also its time stamp, so a packet that was cut, mixed
        // or moved while the queue grew shows up in one or the other.
        std::vector<unsigned char> p(300, (unsigned char)n);
        p[0] = 0xF0;
        sysmidi_enqbigpacket(port, p.data(), 300, 0, n);
        ++n;
        sysmidi_fifoinfo(&ready, &size);
    }
    EXPECT_EQ(size, 16384);
    for (int i = 0; i < n; ++i) {
        t_midircvbuf buf{};
        long r = 0;
        t_midipacketheader h = take(buf, &r);
        ASSERT_EQ(r, 0) << i;
        EXPECT_EQ(h.port, port);
        EXPECT_EQ(h.length, 300);
        EXPECT_EQ(h.time, (double)i);
        ASSERT_NE(buf.block, nullptr);
        EXPECT_EQ(buf.block[0], 0xF0);
        EXPECT_EQ(buf.block[299], (unsigned char)i) << i;
        sysmem_freeptr(buf.block);
    }
    // One more take after the last packet must fail, which shows that growing left no duplicate
    // behind.
    t_midircvbuf buf{};
    long r = 0;
    take(buf, &r);
    EXPECT_EQ(r, -1);
}

TEST_F(MidiQueue, SixteenBytesComeBackInlineAndSeventeenInABlock) {
    t_midiportinfo* port = midiloop::inport(0);
    for (int len : {16, 17, 0, 1}) {
        // One byte longer than needed, so that length 0 still comes with a real data pointer; a
        // null pointer is refused at the entrance.
        std::vector<unsigned char> p((size_t)len + 1, 0x42);
        sysmidi_enqbigpacket(port, p.data(), len, 0, 0);
        t_midircvbuf buf{};
        long r = 0;
        t_midipacketheader h = take(buf, &r);
        ASSERT_EQ(r, 0);
        EXPECT_EQ(h.length, len);
        if (len <= 16) {
            EXPECT_EQ(buf.block, nullptr) << len;
            // For length 0 the index below would be -1.
            if (len) {
                EXPECT_EQ(buf.inline_data[len - 1], 0x42);
            }
        } else {
            ASSERT_NE(buf.block, nullptr);
            // Index 16 is the seventeenth byte, the one that no longer fits inline.
            EXPECT_EQ(buf.block[16], 0x42);
            sysmem_freeptr(buf.block);
        }
    }
}

TEST_F(MidiQueue, ArgumentsAndEmptyQueueAreRefused) {
    t_midipacketheader h{};
    t_midircvbuf buf{};
    EXPECT_EQ(sysmidi_rcvpacket(nullptr, &buf), -1);
    EXPECT_EQ(sysmidi_rcvpacket(&h, nullptr), -1);
    // Both arguments are valid here, so this -1 comes from the queue being empty after the drain
    // in SetUp.
    EXPECT_EQ(sysmidi_rcvpacket(&h, &buf), -1);
    EXPECT_EQ(sysmidi_haspacket(), 0);
}

TEST_F(MidiQueue, StampFlagTakesTheSchedulersTimeAtTaking) {
    t_midiportinfo* port = midiloop::inport(0);
    unsigned char note[3] = {0x90, 60, 100};
    // Same packet and same time twice; only the fourth argument differs. With 1 the given 5.0 is
    // replaced at taking, with 0 it is kept.
    sysmidi_enqbigpacket(port, note, 3, 1, 5.0);
    sysmidi_enqbigpacket(port, note, 3, 0, 5.0);
    t_midircvbuf buf{};
    long r = 0;
    double before = 0, after = 0;
    // Reading the clock on both sides brackets the stamp, so its exact value need not be known.
    clock_getftime(&before);
    double stamped = take(buf, &r).time;
    clock_getftime(&after);
    EXPECT_NE(stamped, 5.0);
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
    EXPECT_EQ(take(buf, &r).time, 5.0);
}

TEST_F(MidiQueue, StampsOverASecondOldAreDeliveredAtThePollsTime) {
    listen("notein");
    t_midiportinfo* port = midiloop::inport(0);
    // Against a poll at 10000 this stamp is 8500, 1500 ms old, and is moved up to the poll's time.
    // The next is 9500, only 500 ms old, and keeps its stamp.
    midiloop::inject(port, {0x90, 60, 100}, 0, 10000.0 - 1500);
    midiloop::inject(port, {0x90, 61, 100}, 0, 10000.0 - 500);
    midiloop::poll(10000.0);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].time, 10000.0);
    EXPECT_EQ(heard[1].time, 9500.0);
}

TEST_F(MidiQueue, RealTimeByteReachesOnlyTheRealTimeFanOut) {
    for (const char* f : {"rtin", "midiin", "sysexin", "notein"}) listen(f);
    // The real-time byte 0xF8 leads a packet that goes on with a complete note. Only 248 is
    // delivered and the note is not, which is why all four probes listen.
    midiloop::inject(midiloop::inport(0), {0xF8, 0x90, 60, 100});
    midiloop::poll();
    EXPECT_EQ(heard_text(), (std::vector<std::string>{"rtin: 248"}));
}

TEST_F(MidiQueue, SysexAcrossTwoPacketsReachesTheSysexFanOutWhole) {
    for (const char* f : {"sysexin", "midiin"}) listen(f);
    t_midiportinfo* port = midiloop::inport(0);
    midiloop::inject(port, {0xF0, 0x43, 0x10});
    // This packet has no 0xF0 of its own. It counts as sysex because the port is still inside one,
    // a state that lasts until 0xF7.
    midiloop::inject(port, {0x01, 0x02, 0xF7});
    midiloop::poll();
    // For each packet the general fan-out hears it before the sysex one, although the sysex probe
    // joined first.
    EXPECT_EQ(heard_text(), (std::vector<std::string>{"midiin: 240 67 16", "sysexin: 240 67 16", "midiin: 1 2 247",
                                                      "sysexin: 1 2 247"}));
    EXPECT_EQ(port->p_insysex, 0);
}

TEST_F(MidiQueue, RunningStatusAndPortOffsetReachTheChannelFanOuts) {
    for (const char* f : {"notein", "ctlin", "pgmin", "bendin", "touchin", "polyin"}) listen(f);
    t_midiportinfo* port = midiloop::inport(1);
    // Channels are reported as the low four bits of the status plus 1 plus this offset: 0x91 gives
    // 1 + 1 + 16 = 18 and 0xB3 gives 3 + 1 + 16 = 20.
    port->p_offset = 16;
    t_midiportinfo* other = midiloop::inport(2);
    midiloop::inject(port, {0x91, 60, 100});
    midiloop::inject(port, {61, 0});            // running status
    midiloop::inject(port, {0x80, 62, 64});     // note-off: velocity 0
    midiloop::inject(port, {0xB3, 7, 99});
    midiloop::inject(port, {0xC0, 0});
    midiloop::inject(port, {0xE0, 0x7F, 0x40}); // the most significant byte only
    midiloop::inject(port, {0xD5, 33});
    midiloop::inject(port, {0xA0, 60, 5});
    midiloop::inject(other, {50, 50});          // data with no status ever seen on that port
    midiloop::inject(port, {0x90, 60});         // incomplete
    midiloop::inject(port, {0x90, 60, 0x90});   // a status where data belongs
    midiloop::poll();
    // Put back only after the poll, since the offset is applied during the dispatch and not when a
    // packet is queued.
    port->p_offset = 0;
    EXPECT_EQ(heard_text(), (std::vector<std::string>{"notein: 60 100 18", "notein: 61 0 18", "notein: 62 0 17",
                                                      "ctlin: 7 99 20", "pgmin: 0 17", "bendin: 64 17", "touchin: 33 22",
                                                      "polyin: 60 5 17"}));
    // No record may come from the other port, whose data bytes had no status to run on.
    for (const Heard& h : heard) EXPECT_EQ(h.port, port);
}

// Hears the event notifier's "midi" reports, as the parameter mapping does.
std::vector<std::string> g_reports;
// Ignores other notifications and those without data. The rest become one line of text: kind, two
// data values, channel, port name and port number.
void client_notify(t_object*, t_symbol*, t_symbol* msg, void*, void* data) {
    if (msg != gensym("midi") || !data) return;
    auto* r = static_cast<t_midi_eventnotification*>(data);
    auto* port = static_cast<t_midiportinfo*>(r->portid);
    g_reports.push_back(std::to_string(r->kind) + " " + std::to_string(r->data1) + " " + std::to_string(r->data2) + " " +
                        std::to_string(r->channel) + " " + port->p_name->s_name + " " + std::to_string(r->portnumber));
}

TEST_F(MidiQueue, MappedPortsReportNotesControllersAndBendsToTheEventNotifier) {
    // One class serves both the notifier and its client, since the test needs no behaviour from
    // the notifier itself.
    t_class* c = class_new("midi_mapclient", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(c, (method)client_notify, "notify", A_CANT, 0);
    class_register(gensym("nobox"), c);
    auto* notifier = static_cast<t_object*>(object_alloc(c));
    object_register(gensym("nobox"), gensym("midi_test_notifier"), notifier);
    // The reports go out through whatever object this symbol points at, so it must be bound before
    // the poll.
    gensym("##eventnotifier##")->s_thing = notifier;
    auto* client = static_cast<t_object*>(object_alloc(c));
    object_attach_byptr(client, notifier);
    object_method(sysmidi_getinstance(), gensym("autosetup"));
    sysmidi_domappingenable(midiloop::inport(2), 0);
    t_midiportinfo* port = midiloop::inport(1);
    // The first four give reports; the program change and the key pressure give none.
    for (const Bytes& b : {Bytes{0x91, 60, 100}, Bytes{0x81, 60, 9}, Bytes{0xB0, 7, 99}, Bytes{0xE2, 0, 64},
                           Bytes{0xC0, 5}, Bytes{0xA0, 1, 2}})
        midiloop::inject(port, b);
    midiloop::inject(midiloop::inport(2), {0x90, 1, 1});   // mapping off for this port
    midiloop::poll();
    // Channels here count from 0, unlike those of the fan-outs: 0x91 with offset 16 gives 17, not
    // 18. A note-off keeps its velocity 9, and a bend keeps both data bytes.
    EXPECT_EQ(g_reports, (std::vector<std::string>{"1 60 100 17 loop in 2 2", "0 60 9 17 loop in 2 2",
                                                   "3 7 99 16 loop in 2 2", "6 0 64 18 loop in 2 2"}));
    // Unbound first, then detached, then freed, so that nothing still refers to the notifier when
    // it goes.
    gensym("##eventnotifier##")->s_thing = nullptr;
    object_detach_byptr(client, notifier);
    object_free(client);
    object_unregister(notifier);
    object_free(notifier);
}

TEST_F(MidiQueue, DisabledPortsAndOversizedPacketsAreDroppedAtTheEntrance) {
    t_midiportinfo* port = midiloop::inport(0);
    unsigned char note[3] = {0x90, 60, 100};
    sysmidi_doportenable(port, 0);
    // A disabled port loses the packet when it is queued, not when it is dispatched: the queue is
    // still empty right after.
    sysmidi_enqbigpacket(port, note, 3, 0, 0);
    EXPECT_EQ(sysmidi_haspacket(), 0);
    sysmidi_doportenable(port, 1);
    // 2 << 20 is 2097152 bytes, more than the queue accepts in one packet.
    std::vector<unsigned char> huge((size_t)2 << 20, 0xF0);
    sysmidi_enqbigpacket(port, huge.data(), (t_atom_long)huge.size(), 0, 0);
    sysmidi_enqbigpacket(port, note, -1, 0, 0);
    sysmidi_enqbigpacket(port, nullptr, 3, 0, 0);
    EXPECT_EQ(sysmidi_haspacket(), 0);
    // The same port now accepts an ordinary packet, so the three refusals above were due to their
    // arguments and not to the port being disabled.
    sysmidi_enqbigpacket(port, note, 3, 0, 0);
    EXPECT_EQ(sysmidi_haspacket(), 1);
    // Takes the accepted packet out, leaving the queue empty.
    midiloop::poll();
}

TEST_F(MidiQueue, PacketsOfARemovedPortAreNotDelivered) {
    listen("notein");
    object_method_parse(sysmidi_getinstance(), gensym("createinport"), "gone loopback", nullptr);
    t_midiportinfo* gone = sysmidi_nametoport(gensym("gone"), 1);
    ASSERT_NE(gone, nullptr);
    // Queued while the port exists and still waiting when it is deleted, so the packet refers to a
    // port that is gone by the time of the poll.
    midiloop::inject(gone, {0x90, 60, 100});
    // Queued behind the orphaned packet, to show that dropping the one does not hold up or lose
    // the next.
    midiloop::inject(midiloop::inport(0), {0x90, 61, 100});
    object_method_parse(sysmidi_getinstance(), gensym("deleteinport"), "gone", nullptr);
    midiloop::poll();
    EXPECT_EQ(heard_text(), (std::vector<std::string>{"notein: 61 100 1"}));
}

// Four driver threads queue numbered packets of many lengths while the timer-like
// consumer takes them: each thread's packets arrive whole and in its order.
TEST(MidiQueueStress, FourProducersAndOneTaker) {
    midiloop::start();
    // Empties the queue first, because every packet taken below is checked as one from these
    // producers.
    midiloop::poll();
    constexpr int kThreads = 4, kEach = 4000;
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([t, &done] {
            // Threads 0 and 3 share port 0, so order has to hold by thread even where two of them
            // use one port.
            t_midiportinfo* port = midiloop::inport(t % 3);
            for (int i = 0; i < kEach; ++i) {
                // Lengths run from 3 to 42 and so cross the 16-byte limit, which exercises both
                // inline data and blocks.
                int len = 3 + (i * 7 + t) % 40;
                std::vector<unsigned char> p((size_t)len, (unsigned char)(i & 0x7F));
                p[0] = (unsigned char)t;
                // The packet number is split into 7-bit halves: 300 becomes 2 and 44, and the
                // taker gets back 2 * 128 + 44 = 300. The last number, 3999, becomes 31 and 31.
                p[1] = (unsigned char)(i >> 7);
                p[2] = (unsigned char)(i & 0x7F);
                sysmidi_enqbigpacket(port, p.data(), len, 0, (double)t);
            }
            // Counted after the thread's last packet is queued, so a full count means that nothing
            // more will come.
            done.fetch_add(1);
        });
    }
    int next[kThreads] = {0, 0, 0, 0};
    int bad = 0;
    long total = 0;
    while (total < kThreads * kEach) {
        t_midipacketheader h{};
        t_midircvbuf buf{};
        if (sysmidi_rcvpacket(&h, &buf) != 0) {
            // An empty queue is final only once all producers are done, so that is tested first.
            // Leaving here turns a lost packet into a failed total instead of an endless loop.
            if (done.load() == kThreads && !sysmidi_haspacket()) break;
            std::this_thread::yield();
            continue;
        }
        const unsigned char* d = buf.block ? buf.block : buf.inline_data;
        int t = d[0];
        int i = d[1] * 128 + d[2];
        // The thread number is checked first because it indexes next. The time repeats it in the
        // header, so a header joined to another packet's data is caught, and the last byte shows a
        // packet cut short.
        if (t >= kThreads || h.time != t || i != next[t] || h.length != 3 + (i * 7 + t) % 40 ||
            d[h.length - 1] != (unsigned char)(i & 0x7F))
            ++bad;
        else ++next[t];
        // Freed only after the checks, since d may point into the block.
        if (buf.block) sysmem_freeptr(buf.block);
        ++total;
    }
    for (auto& p : producers) p.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(total, kThreads * kEach);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kEach);
}

} // namespace
