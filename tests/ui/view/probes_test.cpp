// Probes on cords: the event probe's text of the last message through a cord, its bubble
// kept up to date and gone when the mouse leaves; the signal probe's bubble paging a
// cord's channels through stand-in visualizers.
#include "tests/ui/view/view_fixture.h"

#include "data/atomarray.h"
#include "kernel/kel_inout.h"
#include "prefs/kel_prefs.h"
#include "prefs/kel_prefs_options.h"
#include "prefs/prefs_impl.h"
#include "ui/view/canvaslisteners.h"
#include "ui/widgets/popups/kel_bubbles.h"

#include <cstdio>
#include <functional>

using namespace viewtest;
using namespace kelview;

namespace {

// kvprobe_sig N: one signal outlet whose probe tells N channels.
struct Sig {
    // First member, because object_alloc's result is used as a Sig* and the object system sees the
    // same address as a t_object.
    t_object ob;
    long channels;
};
// Registered by the first SetUp and kept for the life of the process; sig_new allocates from it,
// so no box of this class can be made earlier.
t_class* s_sig = nullptr;
// Counted by the two probe methods and set back to zero before each test, so a test can state
// exact numbers.
int s_endprobes = 0, s_startprobes = 0;
// The box text's arguments arrive as atoms: "kvprobe_sig 40" gives 40 channels and a bare
// "kvprobe_sig" gives 1. The outlet's "signal" type is what makes a cord from it a signal cord,
// which the event probe ignores.
void* sig_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (Sig*)object_alloc(s_sig);
    x->channels = ac > 0 ? atom_getlong(av) : 1;
    outlet_new(x, "signal");
    return x;
}
// The channel count is returned inside the pointer value, with no memory behind it. The listener
// takes it as the bubble's total, so 40 here becomes totalChannels 40.
void* sig_startprobe(Sig* x, long) {
    s_startprobes++;
    return (void*)(intptr_t)x->channels;
}
void* sig_endprobe(Sig*, long) {
    s_endprobes++;
    return nullptr;
}

// The stand-in visualizers: two names, and every activation recorded.
struct Activation {
    long index, first, count;
    // Lets the tests compare a whole activation at once, in the order index, first channel, count.
    bool operator==(const Activation&) const = default;
};
std::vector<Activation> s_activations;
void vis_activate(long, long index, long first, long count) { s_activations.push_back({index, first, count}); }
// The caller's buffer must hold 512 characters, the limit used here. Index 0 is "scope" and any
// other index is "meter", so at most two visualizers have names of their own.
void vis_getname(long, long index, char* name) { std::snprintf(name, 512, "%s", index == 0 ? "scope" : "meter"); }

class Probes : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        if (!s_sig) {
            s_sig = class_new("kvprobe_sig", (method)sig_new, nullptr, sizeof(Sig), nullptr, A_GIMME, 0);
            class_addmethod(s_sig, (method)sig_startprobe, "signal_startprobe", A_CANT, 0);
            class_addmethod(s_sig, (method)sig_endprobe, "signal_endprobe", A_CANT, 0);
            class_register(gensym("box"), s_sig);
        }
        // The globals are saved before they are changed, as TearDown puts these values back. Event
        // probing is then on for each test unless the test turns it off.
        savedCache = g_outlet_cache;
        savedProbe = g_kel_probe_enable;
        setEventProbing(true);
        s_activations.clear();
        s_endprobes = s_startprobes = 0;
    }
    // Flags, symbol bindings and the chosen visualizer all outlive a test, so each is put back
    // here. The list is freed before its symbol is cleared, since that symbol holds the only
    // pointer to it, and m_visualizer returns to -1 so that the next bubble chooses again.
    void TearDown() override {
        setEventProbing(savedCache);
        g_kel_probe_enable = savedProbe;
        gensym("visualizers_activate")->s_thing = nullptr;
        gensym("visualizers_getname")->s_thing = nullptr;
        if (auto* list = (t_object*)gensym("__visualizers_list__")->s_thing) object_free(list);
        gensym("__visualizers_list__")->s_thing = nullptr;
        SignalBubbleComponent::m_visualizer = -1;
        CanvasTest::TearDown();
    }
    // The flag and the outlet cache have to change together; tests go through here so that the two
    // never disagree.
    void setEventProbing(bool on) {
        g_outlet_cache = on;
        outlet_cache_setenabled(on);
    }
    // Publishes the two functions and the list through symbols. Only the list's length matters to
    // these tests, so its atoms are all 0 and the names come from vis_getname.
    void visualizers(int count) {
        gensym("visualizers_activate")->s_thing = (void*)&vis_activate;
        gensym("visualizers_getname")->s_thing = (void*)&vis_getname;
        std::vector<t_atom> av((size_t)count);
        for (auto& a : av) atom_setlong(&a, 0);
        gensym("__visualizers_list__")->s_thing = atomarray_new(count, av.data());
    }
    // [loadbang] to [print], and [kvprobe_sig N] to [print].
    void load(long channels = 40) {
        // The two chains share no box, so a message sent through the first cord cannot disturb the
        // signal cord. The patcher is locked, to match the locked-cord hit that enter() reports.
        show("{\"patcher\":{\"rect\":[0,0,400,300],\"locked\":1,\"boxes\":["
             "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"obj-1\",\"patching_rect\":[30,30,70,22]}},"
             "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-2\",\"patching_rect\":[30,190,60,22]}},"
             "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kvprobe_sig " + std::to_string(channels) +
             "\",\"id\":\"obj-3\",\"patching_rect\":[200,30,110,22]}},"
             "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-4\",\"patching_rect\":[200,190,60,22]}}],"
             "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}},"
             "{\"patchline\":{\"source\":[\"obj-3\",0],\"destination\":[\"obj-4\",0]}}]}}");
    }
    // Looks at outlet 0 and inlet 0 only. The defaults name the message cord; "obj-3" and "obj-4"
    // name the signal cord.
    t_jpatchline* cord(const char* from = "obj-1", const char* to = "obj-2") {
        return jpatcher_getpatchline(patcher, box(from), 0, box(to), 0);
    }
    PatchlineComponent* cordc(const char* from = "obj-1", const char* to = "obj-2") {
        return canvas()->patchlineComponentFromLine(cord(from, to));
    }
    // Returns the first listener of the wanted type, or null when the canvas has none. The canvas
    // keeps ownership, so the result must not be freed or kept past the test.
    template <class L> L* listener() {
        for (auto& l : canvas()->listeners)
            if (auto* x = dynamic_cast<L*>(l.get())) return x;
        return nullptr;
    }
    // Tells the canvas directly that the mouse is over a cord, so these tests do not depend on the
    // real pointer or on where the cord is drawn.
    void enter(PatchlineComponent* c) { canvas()->updateMouseNearParameters((int)HitKind::LineLocked, c, 0); }
    void leave() { canvas()->updateMouseNearParameters(0, nullptr, 0); }
    // Asks the listener's static function, so the text can be read with no bubble open and no
    // timer running.
    juce::String probeText(t_jpatchline* l) {
        juce::String text;
        EventProbePatcherComponentListener::getProbeValues((t_object*)l, text);
        return text;
    }
    char savedCache = 0, savedProbe = 0;
};

// Gives the atoms 1 to n, so that a cut-off list shows exactly where it was cut.
std::vector<t_atom> longs(int n) {
    std::vector<t_atom> av((size_t)n);
    for (int i = 0; i < n; i++) atom_setlong(&av[(size_t)i], i + 1);
    return av;
}

} // namespace

TEST_F(Probes, TheProbeTextNamesTheLastMessageThroughTheCord) {
    load();
    t_jpatchline* l = cord();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(probeText(l), "no data") << "a cord that never carried a message";
    // Twelve atoms serve two cases: sent whole they pass the limit of ten and end in "...", while
    // the first ten alone are shown without it.
    auto three = longs(3), twelve = longs(12);
    // Text that would be altered if it were ever used as a format string; it has to come out
    // unchanged.
    t_atom pct[2];
    atom_setsym(pct, gensym("50%"));
    atom_setsym(pct + 1, gensym("%d"));
    struct Case {
        const char* what;
        std::function<void()> send;
        const char* text;
    } cases[] = {
        {"bang", [&] { outlet_bang(l->outlet); }, "bang"},
        {"int", [&] { outlet_int(l->outlet, 7); }, "7"},
        {"float", [&] { outlet_float(l->outlet, 0.5); }, "0.5"},
        {"set 1 2 3", [&] { outlet_anything(l->outlet, gensym("set"), 3, three.data()); }, "set 1 2 3"},
        {"a list", [&] { outlet_list(l->outlet, nullptr, 3, three.data()); }, "1 2 3"},
        {"twelve atoms", [&] { outlet_list(l->outlet, nullptr, 12, twelve.data()); }, "1 2 3 4 5 6 7 8 9 10 ..."},
        {"ten atoms", [&] { outlet_list(l->outlet, nullptr, 10, twelve.data()); }, "1 2 3 4 5 6 7 8 9 10"},
        {"percent signs", [&] { outlet_anything(l->outlet, gensym("rate"), 2, pct); }, "rate 50% %d"},
        {"a selector alone", [&] { outlet_anything(l->outlet, gensym("stop"), 0, nullptr); }, "stop"},
    };
    // All messages go through one cord in turn, so each case also shows that the text before it
    // was replaced. A list shows its atoms alone, while other messages show their selector first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.send();
        EXPECT_EQ(probeText(l), c.text);
    }
}

TEST_F(Probes, OutletsKeepNothingWhileEventProbingIsOffAndACordSeesNoMessageOlderThanItself) {
    load();
    t_jpatchline* l = cord();
    setEventProbing(false);
    // Sent through a cord that exists, so only the switched-off probing can explain the missing
    // data.
    outlet_int(l->outlet, 3);
    EXPECT_EQ(probeText(l), "no data") << "nothing cached while event probing is off";
    setEventProbing(true);
    outlet_int(l->outlet, 4);
    EXPECT_EQ(probeText(l), "4");
    // A second cord from the same outlet, plugged in after the message, shows none.
    ASSERT_EQ(jpatcher_connectobj(patcher, box("obj-1"), 0, box("obj-4"), 0, 0, 0, 0), KEL_ERR_NONE);
    t_jpatchline* second = cord("obj-1", "obj-4");
    ASSERT_NE(second, nullptr);
    // The outlet still holds the 4 that the first cord showed, but that message passed before this
    // cord was made. The 5 sent next goes through both cords, and then this one has a text too.
    EXPECT_EQ(probeText(second), "no data");
    outlet_int(l->outlet, 5);
    EXPECT_EQ(probeText(second), "5");
}

TEST_F(Probes, RestingOnACordShowsItsMessageUpdatesItAndLeavingEndsTheProbe) {
    load();
    auto* ev = listener<EventProbePatcherComponentListener>();
    ASSERT_NE(ev, nullptr);
    PatchlineComponent* c = cordc();
    ASSERT_NE(c, nullptr);
    // Sent before the mouse arrives, so that the bubble has a message to show as soon as it opens.
    outlet_bang(c->line->outlet);
    enter(c);
    EXPECT_TRUE(ev->isTimerRunning());
    EXPECT_EQ(ev->getTimerInterval(), 100);
    EXPECT_EQ(ev->bubble.getComponent(), nullptr) << "nothing before the rest";
    // Takes the place of waiting for the timer, which keeps the test independent of real time.
    kelbubbles::fire(ev);
    // This raw pointer is good only until leave(), which takes the bubble away; the checks after
    // that go through the listener instead.
    MyBubbleMessageComponent* b = ev->bubble.getComponent();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getText(), "bang");
    EXPECT_TRUE(b->isOnDesktop());
    EXPECT_EQ(outlet_cache_getprobe(c->line->outlet), (t_object*)c->line) << "the outlet reports to the cord";
    outlet_int(c->line->outlet, 12);
    // No timer is fired between the message and this check: the outlet's report to the cord
    // changes the open bubble at once.
    EXPECT_EQ(b->getText(), "12") << "a new message replaces the text";
    leave();
    EXPECT_EQ(ev->bubble.getComponent(), nullptr);
    EXPECT_EQ(ev->probedLine.getComponent(), nullptr);
    EXPECT_EQ(outlet_cache_getprobe(c->line->outlet), nullptr) << "the probe stops with the mouse";
}

TEST_F(Probes, WithEventProbingOffOrOnASignalCordNoMessageBubbleComes) {
    load();
    auto* ev = listener<EventProbePatcherComponentListener>();
    setEventProbing(false);
    // This cord would be probed if probing were on. The second half turns it on and uses the
    // signal cord, so each half has a single reason for the timer not to start.
    enter(cordc());
    EXPECT_FALSE(ev->isTimerRunning());
    EXPECT_EQ(ev->probedLine.getComponent(), nullptr);
    leave();
    setEventProbing(true);
    enter(cordc("obj-3", "obj-4"));
    EXPECT_FALSE(ev->isTimerRunning()) << "a signal cord has no event probe";
    leave();
}

TEST_F(Probes, FreeingTheProbedCordEndsTheProbe) {
    load();
    auto* ev = listener<EventProbePatcherComponentListener>();
    PatchlineComponent* c = cordc();
    // Kept aside because the cord is about to be freed, while the outlet belongs to the source box
    // and lives on.
    void* outlet = c->line->outlet;
    enter(c);
    kelbubbles::fire(ev);
    ASSERT_NE(ev->bubble.getComponent(), nullptr);
    // The mouse never leaves here: freeing the cord alone must close the bubble, clear the probed
    // line and end the outlet's report.
    object_free(c->line);
    EXPECT_EQ(ev->bubble.getComponent(), nullptr);
    EXPECT_EQ(ev->probedLine.getComponent(), nullptr);
    EXPECT_EQ(outlet_cache_getprobe(outlet), nullptr);
    outlet_int(outlet, 1);   // nothing left to tell
}

TEST_F(Probes, PrintingPostsTheTextUnderTheSourceObjectWithPercentSignsKept) {
    load();
    // Static because the sink below is a lambda without captures, which cannot reach local
    // variables. It is cleared first so that a repeated run in the same process starts empty.
    static std::vector<std::pair<t_object*, std::string>> posted;
    posted.clear();
    t_post_sink previous = kel_set_post_sink([](t_object* x, long, long, const char* text) { posted.push_back({x, text}); });
    EventProbePatcherComponentListener::print((t_object*)cord(), "rate 50% %d %s");
    // A cord without a source box prints nothing.
    t_jpatchline* loose = jpatchline_new(nullptr, 0, nullptr);
    EventProbePatcherComponentListener::print((t_object*)loose, "nothing");
    // Put back before the first assertion, which could otherwise end the test with the sink still
    // collecting.
    kel_set_post_sink(previous);
    if (loose) object_free(loose);
    // Two prints were made, so a count of one also shows that the cord without a source added
    // nothing.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, jbox_get_object(box("obj-1")));
    EXPECT_EQ(posted[0].second, "rate 50% %d %s");
}

TEST_F(Probes, TheSignalBubblePagesSixteenChannelsAtATime) {
    visualizers(1);
    SignalBubbleComponent b(40);
    EXPECT_EQ(b.shownChannels, 16);
    EXPECT_EQ(b.totalChannels, 40);
    int w = 0, h = 0;
    b.getContentSize(w, h);
    EXPECT_EQ(w, 100);
    // One line for each of the 16 channels shown, two for the range and the paging hint, and one
    // for the visualizer's name.
    EXPECT_EQ(h, b.lineHeight * (16 + 2 + 1));
    // Key 0 stands for no key and checks the opening state. Space goes 0, 16, 32, and the last
    // page has only 8 channels. Right from 32 wraps to 0. Left from 0 wraps to 40 - 16 = 24, a
    // full page, and left again gives 24 - 16 = 8.
    struct Step {
        int key;
        int first;
        const char* line;
    } steps[] = {
        {0, 0, "1 - 16 of 40"},
        {juce::KeyPress::spaceKey, 16, "17 - 32 of 40"},
        {juce::KeyPress::spaceKey, 32, "33 - 40 of 40"},
        {juce::KeyPress::rightKey, 0, "1 - 16 of 40"},
        {juce::KeyPress::leftKey, 24, "25 - 40 of 40"},
        {juce::KeyPress::leftKey, 8, "9 - 24 of 40"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line);
        if (s.key) {
            EXPECT_TRUE(b.keyPressed(juce::KeyPress(s.key), nullptr));
        }
        EXPECT_EQ(b.firstChannel, s.first);
        juce::StringArray lines = b.textLines();
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[0], s.line);
        EXPECT_EQ(lines[1], "Press Space for More");
        EXPECT_EQ(lines[2], "scope") << "one visualizer names no next one";
    }
    EXPECT_FALSE(b.keyPressed(juce::KeyPress('a'), nullptr)) << "other keys go on";
    // One activation for each of the five handled keys: neither building the bubble by itself nor
    // the refused key adds one.
    EXPECT_EQ(s_activations.size(), 5u);
}

TEST_F(Probes, EightChannelsShowWithoutPagingAndTheArrowsPickTheVisualizer) {
    // The test writes a preference, so it gets a data folder of its own and preferences loaded
    // afresh; an index stored earlier must not decide the starting visualizer.
    kptest::DataHome home("probes");
    kelprefs::reset_simpleprefs_for_testing();
    simpleprefs_init();
    visualizers(2);
    SignalBubbleComponent b(8);
    int w = 0, h = 0;
    b.getContentSize(w, h);
    // Eight channel lines and one for the visualizer: with nothing to page, the range and the hint
    // are left out.
    EXPECT_EQ(h, b.lineHeight * 9);
    EXPECT_EQ(b.textLines().joinIntoString("|").toStdString(), "scope (\xe2\x86\x93 meter)");
    // The key is taken although there is nothing to page, so it does not travel on; the first
    // channel stays 0.
    EXPECT_TRUE(b.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey), nullptr));
    EXPECT_EQ(b.firstChannel, 0);
    EXPECT_EQ(s_activations.back(), (Activation{0, 0, 8})) << "Space only activates again";
    EXPECT_TRUE(b.keyPressed(juce::KeyPress(juce::KeyPress::upKey), nullptr));
    EXPECT_EQ(SignalBubbleComponent::m_visualizer, 1) << "up from the first is the last";
    EXPECT_EQ(s_activations.back(), (Activation{1, 0, 8}));
    EXPECT_EQ(b.textLines().joinIntoString("|").toStdString(), "meter (\xe2\x86\x93 scope)");
    EXPECT_TRUE(b.keyPressed(juce::KeyPress(juce::KeyPress::downKey), nullptr));
    EXPECT_EQ(SignalBubbleComponent::m_visualizer, 0) << "down from the last is the first";
    // Starts at -1 so that a missing entry cannot pass for a stored 0.
    t_atom_long stored = -1;
    dictionary_getlong(simpleprefs_dictionary(), gensym("visualizer_index"), &stored);
    EXPECT_EQ(stored, 0);
    // A later run starts from the stored visualizer.
    EXPECT_TRUE(b.keyPressed(juce::KeyPress(juce::KeyPress::downKey), nullptr));
    // Forgets the choice as a new process would. The key above moved from 0 to 1 and stored it, so
    // the next bubble has to read 1 back.
    SignalBubbleComponent::m_visualizer = -1;
    SignalBubbleComponent next(8);
    EXPECT_EQ(SignalBubbleComponent::m_visualizer, 1);
    kelprefs::reset_simpleprefs_for_testing();
}

TEST_F(Probes, ASignalCordIsProbedOnlyWhileProbingIsOn) {
    visualizers(1);
    load(40);
    auto* sp = listener<SignalProbePatcherComponentListener>();
    ASSERT_NE(sp, nullptr);
    PatchlineComponent* c = cordc("obj-3", "obj-4");
    ASSERT_NE(c, nullptr);
    g_kel_probe_enable = 0;
    // The same cord and the same hit as in the second half, so only the switch decides whether the
    // source object is asked.
    enter(c);
    EXPECT_EQ(s_startprobes, 0);
    EXPECT_EQ(sp->signalBubble, nullptr);
    leave();
    g_kel_probe_enable = 1;
    enter(c);
    EXPECT_EQ(s_startprobes, 1);
    ASSERT_NE(sp->signalBubble, nullptr);
    EXPECT_EQ(sp->probedLine.getComponent(), c);
    EXPECT_EQ(sp->signalBubble->totalChannels, 40);
    EXPECT_EQ(sp->signalBubble->shownChannels, 16);
    EXPECT_TRUE(sp->signalBubble->isOnDesktop());
    EXPECT_EQ(sp->getTimerInterval(), 100);
    ASSERT_FALSE(s_activations.empty());
    // Opening the bubble activates by itself, with no key: visualizer 0, from channel 0, the first
    // 16 of 40.
    EXPECT_EQ(s_activations.back(), (Activation{0, 0, 16}));
    ASSERT_NE(sp->keyTarget.getComponent(), nullptr);
    // The keys reach the bubble through the component it listens to.
    SignalBubbleComponent* bubble = sp->signalBubble.get();
    EXPECT_TRUE(bubble->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey), sp->keyTarget.getComponent()));
    EXPECT_EQ(bubble->firstChannel, 16);
    leave();
    // Exactly one, although leave() ran twice: the first visit started no probe and therefore
    // ended none.
    EXPECT_EQ(s_endprobes, 1);
    EXPECT_EQ(sp->signalBubble, nullptr);
    EXPECT_EQ(sp->probedLine.getComponent(), nullptr);
    EXPECT_FALSE(sp->isTimerRunning());
}
