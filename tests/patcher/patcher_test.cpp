// Patchers built from small texts: delivery order through cords, subpatcher
// ports, object boxes made through the class factory, messages to boxes, and
// mutated files that must never crash the loader.
#include "patcher_env.h"


#include "kernel/kel_legacy.h"

#include <random>

using namespace kptest;

namespace {

// The text goes into the JSON as it stands, without escaping, so it must hold no quote or
// backslash. Size is fixed at 80 by 22; tests vary the place, because the order of delivery
// depends on it.
std::string box(const char* id, const char* text, double x, double y) {
    return std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"") + text + "\",\"id\":\"" + id +
           "\",\"patching_rect\":[" + std::to_string(x) + "," + std::to_string(y) + ",80,22]}}";
}

// A port box is named by its class and carries no object text. It sits at y 10 whatever the caller
// asks, so x alone tells two ports apart.
std::string port(const char* cls, const char* id, double x) {
    return std::string("{\"box\":{\"kelclass\":\"") + cls + "\",\"id\":\"" + id + "\",\"patching_rect\":[" +
           std::to_string(x) + ",10,30,30]}}";
}

// Outlets and inlets count from 0. The ids are looked up in the patcher whose "lines" hold the
// cord, so a subpatcher may use the same ids as the patcher around it.
std::string cord(const char* from, int outlet, const char* to, int inlet) {
    return std::string("{\"patchline\":{\"source\":[\"") + from + "\"," + std::to_string(outlet) +
           "],\"destination\":[\"" + to + "\"," + std::to_string(inlet) + "]}}";
}

// Gives the bare patcher object without its "patcher" key, so the same text serves as a whole file
// through document() or as the value of a box's own "patcher" key for a subpatcher.
std::string patcher(const std::vector<std::string>& boxes, const std::vector<std::string>& lines) {
    std::string s = "{\"boxes\":[";
    // The comma goes before each item but the first, so an empty list gives "[]" and there is no
    // trailing comma for the parser to refuse.
    for (size_t i = 0; i < boxes.size(); i++) s += (i ? "," : "") + boxes[i];
    s += "],\"lines\":[";
    for (size_t i = 0; i < lines.size(); i++) s += (i ? "," : "") + lines[i];
    return s + "]}";
}

std::string document(const std::string& patcher_text) { return "{\"patcher\":" + patcher_text + "}"; }

// A cord made or taken away by the "connect" and "disconnect" messages: 0 when done.
long connect(t_jpatcher* p, t_jbox* from, long outlet, t_jbox* to, long inlet, bool disconnect = false) {
    t_atom av[4];
    // The order of the four atoms is fixed: sending box, its outlet, receiving box, its inlet.
    // Disconnecting takes the same four, so one array serves both.
    atom_setobj(av, from);
    atom_setlong(av + 1, outlet);
    atom_setobj(av + 2, to);
    atom_setlong(av + 3, inlet);
    return disconnect ? jpatcher_disconnect(p, nullptr, 4, av) : jpatcher_connect(p, nullptr, 4, av);
}

// Fixture for the tests that load patchers. The sinks write what they get to one shared list as
// "name:value", which is why it is emptied before each test; a test that runs several cases or
// steps must empty it again itself.
class Patcher : public ::testing::Test {
protected:
    void SetUp() override {
        init();
        received().clear();
    }
};

// Made through the factory's own table, not as a registered class.
void* legacy_src_new(t_symbol*, long ac, t_atom* av) {
    // Multiplying by 100 leaves a mark on the value: "kptest_oldsrc 3" makes a source that sends
    // 300, which a plain kptest_src 3 could not. Without an argument the value is 0.
    t_atom a;
    atom_setlong(&a, ac > 0 ? atom_getlong(av) * 100 : 0);
    // The object returned has the class kptest_src, not the name typed in the box, and the test of
    // the factory table checks for that.
    return object_new_typed(gensym("box"), gensym("kptest_src"), 1, &a);
}

} // namespace

// Each case loads the same boxes with the cords listed in another order and expects one result:
// the sink at x 400 first, then 200, then 20.
TEST_F(Patcher, OutletDeliversRightmostDestinationFirst) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;   // in the order the cords are made
        std::vector<std::string> expect;
    };
    // One source fans out to sinks at x 20, 200 and 400; the order the cords were
    // made in must not matter, only where their ends are.
    const std::vector<std::string> boxes = {box("obj-1", "kptest_src 5", 20, 10), box("obj-2", "kptest_sink a", 20, 100),
                                            box("obj-3", "kptest_sink b", 200, 100),
                                            box("obj-4", "kptest_sink c", 400, 100)};
    const Case cases[] = {
        {"left first", {cord("obj-1", 0, "obj-2", 0), cord("obj-1", 0, "obj-3", 0), cord("obj-1", 0, "obj-4", 0)},
         {"c:5", "b:5", "a:5"}},
        {"right first", {cord("obj-1", 0, "obj-4", 0), cord("obj-1", 0, "obj-3", 0), cord("obj-1", 0, "obj-2", 0)},
         {"c:5", "b:5", "a:5"}},
        {"mixed", {cord("obj-1", 0, "obj-3", 0), cord("obj-1", 0, "obj-2", 0), cord("obj-1", 0, "obj-4", 0)},
         {"c:5", "b:5", "a:5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, not once for each case, so what the case before
        // received has to go here.
        received().clear();
        t_jpatcher* p = load_string(document(patcher(boxes, c.lines)), c.name);
        ASSERT_NE(p, nullptr);
        jpatcher_loadbang(p);
        EXPECT_EQ(received(), c.expect);
        object_free(p);
    }
}

// A wide fan-out, its cords in shuffled order: loading puts the outlet in order once, right
// to left and, where two ends share an x, lower first; a cord made afterwards joins that order.
TEST_F(Patcher, AWideFanOutDeliversRightToLeftAfterLoading) {
    // The 300 sinks share 150 x positions. The step 37 has no factor in common with 150, so i runs
    // through all of them before it repeats: sinks 1 and 151 both get 37.
    const int n = 300;
    std::vector<int> xs(n);
    for (int i = 0; i < n; i++) xs[i] = (i * 37) % (n / 2);   // every x twice
    std::vector<std::string> boxes = {box("src", "kptest_src 1", 10, 10)};
    std::vector<std::string> names(n), lines;
    for (int i = 0; i < n; i++) {
        names[i] = "s" + std::to_string(i);
        // Sinks with the same x are 150 apart in number, and 150 % 7 is 3, so their y always
        // differs: sink 0 is at y 100, sink 150 at y 190. No two sinks tie on both, which leaves
        // one right order. The x values end at 1510.
        boxes.push_back(box(("k" + std::to_string(i)).c_str(), ("kptest_sink " + names[i]).c_str(), 20 + xs[i] * 10,
                            100 + (i % 7) * 30));
    }
    std::vector<int> made(n);
    for (int i = 0; i < n; i++) made[i] = i;
    // The generator has a fixed seed, so a failure comes back in the same order on the next run
    // with the same standard library.
    std::shuffle(made.begin(), made.end(), std::mt19937(7));
    for (int i : made) lines.push_back(cord("src", 0, ("k" + std::to_string(i)).c_str(), 0));
    std::vector<int> order(n);
    for (int i = 0; i < n; i++) order[i] = i;
    // The expected order is worked out from positions alone, with no regard to the shuffled cords.
    // At the largest x, 1510, stand sinks 77 and 227; 227 % 7 is 3 and 77 % 7 is 0, so s227 is
    // lower and comes before s77.
    std::stable_sort(order.begin(), order.end(), [&](int a, int c) {
        if (xs[a] != xs[c]) return xs[a] > xs[c];
        return a % 7 > c % 7;
    });
    std::vector<std::string> expect;
    for (int i : order) expect.push_back(names[i] + ":1");
    t_jpatcher* p = load_string(document(patcher(boxes, lines)), "fanout");
    ASSERT_NE(p, nullptr);
    jpatcher_loadbang(p);
    EXPECT_EQ(received(), expect);
    // One more sink, furthest right, corded after loading: it comes first.
    long ac = 0;
    t_atom* av = nullptr;
    // Parsing starts from a null pointer and a zero count, so it allocates the atom array itself;
    // the array is released below once the message has been sent. The first "late" is the
    // scripting name used to find the box, the last one the sink's own name.
    atom_setparse(&ac, &av, "newdefault late 5000 100 kptest_sink late");
    typedmess((t_object*)p, gensym("script"), (short)ac, av);
    sysmem_freeptr(av);
    t_jbox* late = jpatcher_getnamedbox(p, gensym("late"));
    ASSERT_NE(late, nullptr);
    // This cord joins an outlet that was put in order at load time, so the new end must find its
    // place in an order that already exists. At x 5000 that place is the front.
    ASSERT_EQ(jpatcher_connectobj(p, jpatcher_getboxfromid(p, gensym("src")), 0, late, 0, 0, 0, 0), 0);
    received().clear();
    typedmess(jbox_get_object(jpatcher_getboxfromid(p, gensym("src"))), gensym("bang"), 0, nullptr);
    // Stops the test on a wrong count, so that the front and the range that skips the first entry
    // are taken from a list known to hold enough.
    ASSERT_EQ(received().size(), size_t(n + 1));
    EXPECT_EQ(received().front(), "late:1");
    // Apart from the newcomer the old order must be unchanged: a cord added later may not disturb
    // the 300 already there.
    EXPECT_EQ(std::vector<std::string>(received().begin() + 1, received().end()), expect);
    object_free(p);
}

TEST_F(Patcher, MovingADestinationReordersDelivery) {
    t_jpatcher* p = load_string(document(patcher({box("obj-1", "kptest_src 2", 20, 10), box("obj-2", "kptest_sink a", 20, 100),
                                                  box("obj-3", "kptest_sink b", 200, 100)},
                                                 {cord("obj-1", 0, "obj-2", 0), cord("obj-1", 0, "obj-3", 0)})));
    ASSERT_NE(p, nullptr);
    jpatcher_loadbang(p);
    EXPECT_EQ(received(), (std::vector<std::string>{"b:2", "a:2"}));
    // "a" moves to the far right: it is now served first.
    t_jbox* a = jpatcher_getboxfromid(p, gensym("obj-2"));
    t_rect r{500, 100, 80, 22};
    // The cords are left as they are; moving the box through this setter must by itself put the
    // outlet's destinations in their new order.
    ASSERT_EQ(jbox_set_patching_rect(a, &r), 0);
    received().clear();
    // The bang goes straight to the source object, so it sends once more without another loadbang
    // over the patcher.
    typedmess(jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-1"))), gensym("bang"), 0, nullptr);
    EXPECT_EQ(received(), (std::vector<std::string>{"a:2", "b:2"}));
    object_free(p);
}

TEST_F(Patcher, SubpatcherPortsFollowTheirBoxesLeftToRight) {
    // Inside: the inlet box further left feeds sink "l", the other sink "r"; the
    // outer box's first inlet is the leftmost inlet box whatever the box order.
    struct Case {
        const char* name;
        // In "swapped" the box wired to "l" stands at 200 and the one wired to "r" at 20. The
        // outer first inlet then belongs to the box of "r", so the 7 sent there arrives as "r:7"
        // and the 8 as "l:8".
        double left_x, right_x;   // x of the inlet boxes wired to "l" and "r"
        std::vector<std::string> expect;
    };
    const Case cases[] = {
        {"in order", 20, 200, {"l:7", "r:8"}},
        {"swapped", 200, 20, {"r:7", "l:8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        received().clear();
        // The inner ids obj-1 to obj-3 occur in the outer patcher too. Each cord must find its
        // ends in its own patcher, so the test would also fail if ids were shared between levels.
        std::string inner = patcher({port("inlet", "obj-1", c.left_x), port("inlet", "obj-2", c.right_x),
                                     box("obj-3", "kptest_sink l", 20, 100), box("obj-4", "kptest_sink r", 200, 100)},
                                    {cord("obj-1", 0, "obj-3", 0), cord("obj-2", 0, "obj-4", 0)});
        std::string sub = "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p two\",\"id\":\"obj-3\",\"patching_rect\":[20,100,80,"
                          "22],\"patcher\":" + inner + "}}";
        // Source 7 goes to inlet 0 of the holding box and source 8 to inlet 1 in both cases. The
        // change is all inside the subpatcher.
        std::string outer = patcher({box("obj-1", "kptest_src 7", 20, 10), box("obj-2", "kptest_src 8", 200, 10), sub},
                                    {cord("obj-1", 0, "obj-3", 0), cord("obj-2", 0, "obj-3", 1)});
        t_jpatcher* p = load_string(document(outer), c.name);
        ASSERT_NE(p, nullptr);
        t_jbox* holder = jpatcher_getboxfromid(p, gensym("obj-3"));
        ASSERT_NE(holder, nullptr);
        // The holding box has one inlet for each inlet box inside and, as there is no outlet box,
        // no outlets.
        EXPECT_EQ(jbox_numinlets(holder), 2);
        EXPECT_EQ(jbox_numoutlets(holder), 0);
        // Send from each source in turn so the order of arrival is fixed.
        typedmess(jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-1"))), gensym("bang"), 0, nullptr);
        typedmess(jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-2"))), gensym("bang"), 0, nullptr);
        EXPECT_EQ(received(), c.expect);
        object_free(p);
    }
}

TEST_F(Patcher, OutletBoxSendsOutOfTheHoldingBox) {
    // The value passes both kinds of port: 41 enters through the inlet box, the adder makes it 42,
    // and the outlet box hands it to the outlet of the box "p inc", from where it reaches the sink
    // outside.
    std::string inner = patcher({port("inlet", "obj-1", 20), box("obj-2", "kptest_add 1", 20, 60), port("outlet", "obj-3", 20)},
                                {cord("obj-1", 0, "obj-2", 0), cord("obj-2", 0, "obj-3", 0)});
    std::string sub = "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p inc\",\"id\":\"obj-2\",\"patcher\":" + inner + "}}";
    t_jpatcher* p = load_string(document(patcher({box("obj-1", "kptest_src 41", 20, 10), sub, box("obj-3", "kptest_sink o", 20, 200)},
                                                 {cord("obj-1", 0, "obj-2", 0), cord("obj-2", 0, "obj-3", 0)})));
    ASSERT_NE(p, nullptr);
    t_jbox* holder = jpatcher_getboxfromid(p, gensym("obj-2"));
    // The ports are read before any message is sent: they must be there from loading, or the outer
    // cords would have had nothing to attach to.
    EXPECT_EQ(jbox_numinlets(holder), 1);
    EXPECT_EQ(jbox_numoutlets(holder), 1);
    jpatcher_loadbang(p);
    EXPECT_EQ(received(), (std::vector<std::string>{"o:42"}));
    object_free(p);
}

TEST_F(Patcher, ObjectBoxMakesFactoryTableClasses) {
    // The factory's table outlives the test, so the flag keeps a repeated run in the same process
    // from adding the name a second time.
    static bool added = false;
    if (!added) {
        classfactory_addmess((method)legacy_src_new, "kptest_oldsrc", A_GIMME, 0);
        added = true;
    }
    // The capture has to stand before the load, since a failed box reports to the console while it
    // is being built.
    Capture cap;
    t_jpatcher* p = load_string(document(patcher({box("obj-1", "kptest_oldsrc 3", 20, 10), box("obj-2", "kptest_sink f", 20, 100)},
                                                 {cord("obj-1", 0, "obj-2", 0)})));
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(cap.has("no such object")) << cap.all();
    t_jbox* b = jpatcher_getboxfromid(p, gensym("obj-1"));
    ASSERT_NE(b, nullptr);
    // The box holds what the factory function returned, so its class is kptest_src although the
    // text says kptest_oldsrc.
    EXPECT_EQ(object_classname(jbox_get_object(b)), gensym("kptest_src"));
    jpatcher_loadbang(p);
    EXPECT_EQ(received(), (std::vector<std::string>{"f:300"}));
    object_free(p);
}

TEST_F(Patcher, ObjectBoxTextThatMakesNothing) {
    struct Case {
        const char* text;
        const char* message;   // console text, or null for none
        long inlets, outlets;  // what the empty box offers
        long failed;           // marked as a box whose class could not be made (painted so)
    };
    // The first three texts fail in different ways: unknown class, separator in the text, number
    // where the class name belongs. Each leaves a box without ports, marked as failed. An empty
    // text is no failure: it gives one inlet, one outlet and no console message.
    const Case cases[] = {
        {"nosuchclass 1", "nosuchclass: no such object", 0, 0, 1},
        {"kptest_sink a, b", "object box has comma or semicolon", 0, 0, 1},
        {"5 kptest_sink", "object box text must start with a class name", 0, 0, 1},
        {"", nullptr, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Capture cap;
        t_jpatcher* p = load_string(document(patcher({box("obj-1", c.text, 20, 10)}, {})));
        // A box that cannot make its object does not stop the load; the patcher is there and the
        // box is found in it by its id.
        ASSERT_NE(p, nullptr);
        t_jbox* b = jpatcher_getboxfromid(p, gensym("obj-1"));
        ASSERT_NE(b, nullptr);
        if (c.message) {
            EXPECT_TRUE(cap.has(c.message)) << cap.all();
        } else {
            EXPECT_TRUE(cap.lines.empty()) << cap.all();
        }
        EXPECT_EQ(jbox_numinlets(b), c.inlets);
        EXPECT_EQ(jbox_numoutlets(b), c.outlets);
        EXPECT_EQ(jbox_get_creation_failed(b), c.failed);
        // The text is kept for saving whatever became of it.
        EXPECT_STREQ(jbox_get_text(b)->s_name, c.text);
        object_free(p);
    }
    // The other side of the flag: a box that made its object is not marked, and asking about a
    // null box answers 0 as well.
    t_jpatcher* p = load_string(document(patcher({box("obj-1", "kptest_sink m", 20, 10)}, {})));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(jbox_get_creation_failed(jpatcher_getboxfromid(p, gensym("obj-1"))), 0) << "a box that made its object";
    EXPECT_EQ(jbox_get_creation_failed(nullptr), 0);
    object_free(p);
}

TEST_F(Patcher, MessagesToABoxReachTheObjectItHolds) {
    t_jpatcher* p = load_string(document(patcher({box("obj-1", "kptest_src 9", 20, 10), box("obj-2", "kptest_sink m", 20, 100)},
                                                 {cord("obj-1", 0, "obj-2", 0)})));
    ASSERT_NE(p, nullptr);
    t_jbox* b = jpatcher_getboxfromid(p, gensym("obj-1"));
    ASSERT_NE(b, nullptr);
    // Here the box itself gets the bang, where other tests first fetch the object it holds. The
    // source must send just the same, so the box has passed the message on.
    object_method(b, gensym("bang"));
    EXPECT_EQ(received(), (std::vector<std::string>{"m:9"}));
    // Asked which object takes a bang sent to the box, the lookup names the held object and not
    // the box.
    EXPECT_EQ(object_method_direct_getobject((t_object*)b, gensym("bang")), jbox_get_object(b));
    object_free(p);
}

TEST_F(Patcher, CordsConnectAndDisconnectByMessage) {
    t_jpatcher* p = load_string(document(patcher({box("obj-1", "kptest_src 4", 20, 10), box("obj-2", "kptest_sink k", 20, 100)}, {})));
    ASSERT_NE(p, nullptr);
    t_jbox* src = jpatcher_getboxfromid(p, gensym("obj-1"));
    t_jbox* dst = jpatcher_getboxfromid(p, gensym("obj-2"));
    // Fills the first four atoms and leaves a fifth alone, so the colour cases below can set that
    // one themselves after the call.
    auto ends = [&](t_atom* av, t_jbox* from, t_jbox* to) {
        atom_setobj(av, from);
        atom_setlong(av + 1, 0);
        atom_setobj(av + 2, to);
        atom_setlong(av + 3, 0);
    };
    t_atom av[5];
    ends(av, src, dst);
    EXPECT_EQ(jpatcher_connect(p, nullptr, 4, av), 0);
    // The same cord twice is refused.
    EXPECT_NE(jpatcher_connect(p, nullptr, 4, av), 0);
    // One entry for "k" shows that the refused second connect left no extra cord behind; with two
    // cords the 4 would have arrived twice.
    jpatcher_loadbang(p);
    EXPECT_EQ(received(), (std::vector<std::string>{"k:4"}));
    EXPECT_EQ(jpatcher_disconnect(p, nullptr, 4, av), 0);
    // Taking the cord away removes it from the patcher's list as well as stopping delivery, which
    // the bang after it checks.
    EXPECT_EQ(jpatcher_get_firstline(p), nullptr);
    received().clear();
    typedmess(jbox_get_object(src), gensym("bang"), 0, nullptr);
    EXPECT_TRUE(received().empty());
    // A fifth number colours the cord (above 0) or hides it (below 0).
    struct Case {
        long fifth;
        char hidden, owncolor;
    };
    // The cord's fields are flags, not copies of the number: 3 sets owncolor to 1 and -1 sets
    // hidden to 1. With 0 both stay 0, as for a cord made with four atoms.
    const Case cases[] = {{0, 0, 0}, {3, 0, 1}, {-1, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fifth);
        ends(av, src, dst);
        atom_setlong(av + 4, c.fifth);
        ASSERT_EQ(jpatcher_connect(p, nullptr, 5, av), 0);
        t_jpatchline* l = jpatcher_get_firstline(p);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->hidden, c.hidden);
        EXPECT_EQ(l->owncolor, c.owncolor);
        // Four atoms are enough to find the cord, even one made with five. It must go before the
        // next case, because connecting the same ends twice is refused.
        ASSERT_EQ(jpatcher_disconnect(p, nullptr, 4, av), 0);
    }
    // Boxes are named by object or by their place in the box list; three atoms are too few.
    struct Bad {
        const char* name;
        std::vector<t_atom> atoms;
    };
    // These atoms build the bad calls. A place number is an integer and a box an object, while a
    // symbol naming an id is not accepted for either.
    t_atom sym, one, zero, obj;
    atom_setsym(&sym, gensym("obj-1"));
    atom_setlong(&one, 1);
    atom_setlong(&zero, 0);
    atom_setobj(&obj, dst);
    const Bad bad[] = {{"three atoms", {one, zero, obj}}, {"an id", {sym, zero, obj, zero}}, {"past the list", {one, zero, obj, zero}}};
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.name);
        Capture cap;
        std::vector<t_atom> a = c.atoms;
        // The last case has the right number and kinds of atoms, so place 7 is all that is wrong
        // with it: the patcher has two boxes, at places 0 and 1.
        if (std::string(c.name) == "past the list") atom_setlong(&a[0], 7);
        EXPECT_NE(jpatcher_connect(p, nullptr, (long)a.size(), a.data()), 0);
        EXPECT_TRUE(cap.has("patcher: connect: invalid arguments")) << cap.all();
    }
    // By place: the list holds the newest box first.
    t_atom byplace[4];
    // Place 1 is obj-1, the older box, and place 0 is obj-2. The lookup of the cord by its ends
    // below confirms which box each number meant.
    atom_setlong(byplace, 1);
    atom_setlong(byplace + 1, 0);
    atom_setlong(byplace + 2, 0);
    atom_setlong(byplace + 3, 0);
    EXPECT_EQ(jpatcher_connect(p, nullptr, 4, byplace), 0);
    EXPECT_NE(jpatcher_getpatchline(p, src, 0, dst, 0), nullptr);
    object_free(p);
}

// The patcher's cords: walked newest first, written oldest first; a cord taken out of the
// middle, the first or the last leaves the others in their order, and a new one goes first.
TEST_F(Patcher, CordsKeepTheirOrderAsTheyComeAndGo) {
    // The ids are single letters, so an order of cords can be written as a plain string of their
    // destinations.
    t_jpatcher* p = load_string(document(patcher(
        {box("a", "kptest_src 1", 20, 10), box("b", "kptest_sink b", 20, 60), box("c", "kptest_sink c", 120, 60),
         box("d", "kptest_sink d", 220, 60), box("e", "kptest_sink e", 320, 60)},
        {cord("a", 0, "b", 0), cord("a", 0, "c", 0), cord("a", 0, "d", 0), cord("a", 0, "e", 0)})));
    ASSERT_NE(p, nullptr);
    // Follows the live list from the newest cord and notes where each one ends. All start at "a",
    // so the destination is enough to tell them apart.
    auto walked = [p] {
        std::string s;
        for (t_jpatchline* l = jpatcher_get_firstline(p); l; l = jpatchline_get_nextline(l))
            s += jbox_get_id(l->box2)->s_name;
        return s;
    };
    // Reads the order as a file would have it, by writing the cords to a fresh dictionary. EXPECT
    // is used inside because an ASSERT needs a function that returns nothing, and this one returns
    // the string.
    auto written = [p] {
        t_dictionary* d = dictionary_new();
        EXPECT_EQ(jpatcher_doappendlinestodictionary(p, d, 0), 0);
        std::string s;
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms(d, gensym("lines"), &ac, &av) == 0)
            for (long i = 0; i < ac; i++) {
                // Each entry of "lines" wraps its cord in a "patchline" dictionary, and the first
                // atom of "destination" is the id of the receiving box.
                t_object* cord = nullptr;
                dictionary_getdictionary((t_dictionary*)atom_getobj(av + i), gensym("patchline"), &cord);
                long n = 0;
                t_atom* end = nullptr;
                if (cord && dictionary_getatoms((t_dictionary*)cord, gensym("destination"), &n, &end) == 0 && n > 0)
                    s += atom_getsym(end)->s_name;
            }
        // The dictionary goes after the loop, because the atoms and inner dictionaries read above
        // were taken out of it.
        object_free(d);
        return s;
    };
    EXPECT_EQ(walked(), "edcb");
    EXPECT_EQ(written(), "bcde");
    t_jbox* a = jpatcher_getboxfromid(p, gensym("a"));
    // Frees the cord object directly instead of sending "disconnect", so the cord must take itself
    // out of the list. A failed ASSERT in here leaves the lambda before the free, but the test
    // goes on.
    auto drop = [&](const char* to) {
        t_jpatchline* l = jpatcher_getpatchline(p, a, 0, jpatcher_getboxfromid(p, gensym(to)), 0);
        ASSERT_NE(l, nullptr) << to;
        object_free(l);
    };
    drop("c");   // the middle
    EXPECT_EQ(walked(), "edb");
    drop("e");   // the newest
    EXPECT_EQ(walked(), "db");
    drop("b");   // the oldest
    EXPECT_EQ(walked(), "d");
    EXPECT_EQ(written(), "d");
    ASSERT_EQ(connect(p, a, 0, jpatcher_getboxfromid(p, gensym("c")), 0), 0);
    // The cord to "c" is new, not put back in its old place between "b" and "d": it is walked
    // first and written last.
    EXPECT_EQ(walked(), "cd");
    EXPECT_EQ(written(), "dc");
    object_free(p);
}

// "lcolor" colours the cord the last "connect" made; once that cord is gone it colours nothing.
TEST_F(Patcher, LcolorFollowsTheLastConnectedCordUntilItGoes) {
    // The cord from "a" to "c" comes with the file and stays throughout. It is there to show
    // whether a later "lcolor" picks some other cord once its own is gone.
    t_jpatcher* p = load_string(document(patcher(
        {box("a", "kptest_src 1", 20, 10), box("b", "kptest_sink b", 20, 100), box("c", "kptest_sink c", 120, 100)},
        {cord("a", 0, "c", 0)})));
    ASSERT_NE(p, nullptr);
    t_jbox* a = jpatcher_getboxfromid(p, gensym("a"));
    t_jbox* b = jpatcher_getboxfromid(p, gensym("b"));
    t_jbox* c = jpatcher_getboxfromid(p, gensym("c"));
    ASSERT_EQ(connect(p, a, 0, b, 0), 0);
    jpatcher_lcolor(p, 1);
    t_jpatchline* ab = jpatcher_getpatchline(p, a, 0, b, 0);
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(ab->owncolor, 1);
    ASSERT_EQ(connect(p, a, 0, b, 0, true), 0);
    // The patcher must have let go of the cord when it was disconnected. Had it kept the pointer,
    // this call would write to a freed object; instead it finds nothing and returns null.
    EXPECT_EQ(jpatcher_lcolor(p, 1), nullptr);
    t_jpatchline* ac = jpatcher_getpatchline(p, a, 0, c, 0);
    ASSERT_NE(ac, nullptr);
    EXPECT_EQ(ac->owncolor, 0) << "the file's cord is not the one connect made";
    object_free(p);
}

// Mutations of the fixtures: bytes flipped, dropped, duplicated and cut. The
// loader must neither crash nor answer silently: each attempt gives a patcher or
// a console error.
TEST_F(Patcher, MutatedFilesNeverCrashTheLoader) {
    const char* fixtures[] = {"flat.kelpat", "subpatcher.kelpat", "placeholder.kelpat", "bad_ports.kelpat",
                              "duplicate_ids.kelpat"};
    // Characters that mean something in JSON: brackets, quotes, separators, digits, signs, a
    // backslash and the letters of the literals. Putting one of these in breaks the structure more
    // often than a random byte does.
    const char specials[] = "{}[]\",:0123456789-.eE \\nulltruefalse";
    // A fixed seed makes the same broken texts each run, so a crash can be found again. There are
    // 300 texts for each of the five fixtures, 1500 in all.
    std::mt19937 rng(20261231);
    long loaded = 0, refused = 0;
    for (const char* f : fixtures) {
        std::string original = read_file(fixture_path(f));
        // An empty text would skip the edits below and every round would load the same nothing, so
        // an unreadable fixture ends the test here.
        ASSERT_FALSE(original.empty()) << f;
        for (int round = 0; round < 300; round++) {
            std::string text = original;
            int edits = 1 + (int)(rng() % 8);
            // A cut at position 0 or a drop can leave nothing, and the remainder by a size of zero
            // just below would then be undefined, so the loop stops on an empty text.
            for (int e = 0; e < edits && !text.empty(); e++) {
                size_t at = rng() % text.size();
                switch (rng() % 5) {
                // The size of the array counts its closing zero, which is left out here. For drops
                // and copies the string clips a length that runs past its end, so they need no
                // check of their own.
                case 0: text[at] = specials[rng() % (sizeof specials - 1)]; break;
                case 1: text.erase(at, 1 + rng() % 16); break;
                case 2: text.insert(at, text.substr(rng() % text.size(), 1 + rng() % 64)); break;
                case 3: text.resize(at); break;
                default: text[at] = (char)(rng() % 256); break;
                }
            }
            Capture cap;
            t_jpatcher* p = load_string(text, f);
            if (p) {
                loaded++;
                // A damaged file may load and still hold bad values, so each patcher that comes
                // out is also saved, sent a loadbang and freed. The results are not compared;
                // getting through without a crash is the test.
                save_text(p);
                jpatcher_loadbang(p);
                object_free(p);
            } else {
                refused++;
                // The captured lines belong to this one attempt, since the capture is made anew
                // each round. The text is printed so that the refused file can be tried alone.
                EXPECT_FALSE(cap.lines.empty()) << "refused without a word:\n" << text;
            }
        }
    }
    // Both outcomes occur, so the mutations reach past the parser.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

namespace {

// Holds nothing but the object header. What it hears goes to the test's own list through a
// file-wide pointer.
struct Listener {
    t_object ob;
};
t_class* s_listener;
// Points at a vector local to the running test. It must be set before a listener is attached and
// stay valid until the listener is detached, because the notify method writes through it without a
// check.
std::vector<std::string>* s_heard;

void* listener_notify(Listener*, t_symbol*, t_symbol* msg, void*, void* data) {
    std::string s = msg->s_name;
    // The data is read as a symbol for this one message, where it is the scripting name; for the
    // others the message name alone is noted. A box named "gate" is heard as "varname_unset:gate".
    if (msg == gensym("varname_unset") && data) s += std::string(":") + static_cast<t_symbol*>(data)->s_name;
    s_heard->push_back(s);
    return nullptr;
}

t_object* new_listener() {
    // The class is made and registered at first use and kept for later calls, so its name is
    // registered once in the process.
    if (!s_listener) {
        s_listener = class_new("kptest_listener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
        class_addmethod(s_listener, (method)listener_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), s_listener);
    }
    return (t_object*)object_alloc(s_listener);
}

} // namespace

TEST_F(Patcher, AttachedClientsHearLoadbangPassesAndNameRemovals) {
    std::vector<std::string> heard;
    s_heard = &heard;
    // Of the two sinks this one has a "varname" and the other has none; the difference decides
    // below which deletion is announced.
    std::string named = "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_sink n\",\"id\":\"obj-2\",\"varname\":\"gate\"}}";
    t_jpatcher* p = load_string(document(patcher({box("obj-1", "kptest_src 1", 20, 10), named,
                                                  box("obj-3", "kptest_sink plain", 200, 10)},
                                                 {cord("obj-1", 0, "obj-2", 0)})));
    ASSERT_NE(p, nullptr);
    t_object* client = new_listener();
    // The listener attaches after loading, so what it hears starts with the loadbang and holds
    // nothing from the building of the patcher.
    object_attach_byptr_register(client, p, gensym("nobox"));
    jpatcher_loadbang(p);
    // The source fires in the pass between "loadbang_internal" and "loadbang_loadbang".
    EXPECT_EQ(heard, (std::vector<std::string>{"loadbang_start", "loadbang_parameter", "loadbang_pattr", "loadbang_internal",
                                               "loadbang_loadbang", "loadbang_end", "aftersnapshotrestore"}));
    EXPECT_EQ(received(), (std::vector<std::string>{"n:1"}));
    heard.clear();
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("gate")), jpatcher_getboxfromid(p, gensym("obj-2")));
    // Both sinks are deleted, the named and the plain one. The list was emptied before, so a
    // single entry shows that the second deletion was not announced by name.
    jpatcher_deleteobj(p, jpatcher_getboxfromid(p, gensym("obj-2")));
    jpatcher_deleteobj(p, jpatcher_getboxfromid(p, gensym("obj-3")));
    // Only the box with a scripting name announces its going.
    EXPECT_EQ(heard, (std::vector<std::string>{"varname_unset:gate"}));
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("gate")), nullptr);
    // The client is detached while both it and the patcher still exist. The listening pointer is
    // reset last, since freeing the patcher could otherwise still reach the list.
    object_detach_byptr(client, p);
    object_free(client);
    object_free(p);
    s_heard = nullptr;
}

TEST_F(Patcher, TypingAnInterfaceClassMakesItsBox) {
    // The typed "@value" reaches the new box; its place, id and scripting name stay.
    std::string typed = "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_ui @value 12\",\"id\":\"obj-1\",\"varname\":\"knob\","
                        "\"patching_rect\":[30,40,80,22]}}";
    Capture cap;
    t_jpatcher* p = load_string(document(patcher({typed, box("obj-2", "kptest_sink u", 20, 100)}, {cord("obj-1", 0, "obj-2", 0)})));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(cap.lines.empty()) << cap.all();
    // Two boxes, not three: the interface box takes the place of the typed object box instead of
    // being added beside it.
    EXPECT_EQ(jpatcher_get_count(p), 2);
    t_jbox* b = jpatcher_getboxfromid(p, gensym("obj-1"));
    ASSERT_NE(b, nullptr);
    // Here the box itself has the class kptest_ui. An ordinary object box would show its class on
    // the object it holds.
    EXPECT_EQ(object_classname(b), gensym("kptest_ui"));
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("knob")), b);
    t_rect r;
    jbox_get_patching_rect(b, &r);
    EXPECT_EQ(r.x, 30);
    EXPECT_EQ(r.y, 40);
    jpatcher_loadbang(p);
    // The 12 came from the typed attribute, and it passes the cord saved for obj-1, so the cord
    // was attached to the box that took over that id.
    EXPECT_EQ(received(), (std::vector<std::string>{"u:12"}));
    // It saves as a box of its own class.
    std::string saved = save_text(p);
    EXPECT_NE(saved.find("\"kelclass\" : \"kptest_ui\""), std::string::npos) << saved;
    object_free(p);
}

namespace {
t_symbol* s_made_in = nullptr;
// Notes the name space it was called with but makes the object from "box", so the test can see
// that its own function ran and still get a class that exists.
void* zurn_maker(t_symbol* name_space, t_symbol* name, long ac, t_atom* av) {
    s_made_in = name_space;
    return object_new_typed(gensym("box"), name, ac, av);
}
} // namespace

TEST_F(Patcher, ClassFactoriesPerNameSpace) {
    t_jpatcher* boxp = load_string("{\"patcher\":{}}");
    // The file itself names the name space of its patcher; one that names none, as above, belongs
    // to "box".
    t_jpatcher* zurn = load_string("{\"patcher\":{\"classnamespace\":\"zurn\"}}");
    ASSERT_NE(boxp, nullptr);
    ASSERT_NE(zurn, nullptr);
    // The box name space uses the kernel's factory; another gets one of its own, made once.
    EXPECT_EQ(jpatcher_getclassfactory(boxp), classfactory_get());
    EXPECT_EQ(jpatcher_getclassfactory(nullptr), classfactory_get());
    t_object* f = jpatcher_getclassfactory(zurn);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f, classfactory_get());
    EXPECT_EQ(jpatcher_getclassfactory(zurn), f);
    // A factory with a function of its own makes objects through it; the result is the newest object.
    t_object* own = jpatcher_classfactory_new(gensym("zurn"), (void*)zurn_maker);
    ASSERT_NE(own, nullptr);
    t_atom a;
    atom_setlong(&a, 6);
    // The class name is sent to the factory as the message and the arguments follow as atoms, so
    // this makes what the box text "kptest_src 6" would.
    t_object* made = (t_object*)typedmess(own, gensym("kptest_src"), 1, &a);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(s_made_in, gensym("zurn"));
    EXPECT_EQ(object_classname(made), gensym("kptest_src"));
    EXPECT_EQ(object_newest_get(), made);
    object_free(made);
    object_free(own);
    object_free(zurn);
    object_free(boxp);
}

namespace {
// Atoms of one call are joined by a space, but nothing is put between two calls. The expected
// ".json JSON" therefore also shows that the format was announced once.
std::string s_format;
void* app_fileformat(t_object*, t_symbol*, long ac, t_atom* av) {
    for (long i = 0; i < ac; i++) s_format += std::string(i ? " " : "") + atom_getsym(av + i)->s_name;
    return nullptr;
}
} // namespace

TEST_F(Patcher, PatcherFilesAnnounceTheirFormat) {
    t_class* c = class_new("kptest_app", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(c, (method)app_fileformat, "fileformat", A_GIMME, 0);
    class_register(gensym("nobox"), c);
    t_object* app = (t_object*)object_alloc(c);
    ASSERT_NE(app, nullptr);
    t_symbol* kel = gensym("kel");
    void* old = kel->s_thing;
    // The announcement goes to whatever object the symbol "kel" stands for, so the test puts its
    // own object there for the one call. The old value returns before the object is freed, so the
    // symbol is not left pointing at it.
    kel->s_thing = app;
    s_format.clear();
    jpatcher_registerfileformats();
    kel->s_thing = old;
    EXPECT_EQ(s_format, ".json JSON");
    object_free(app);
}

TEST_F(Patcher, ZurnPatcherCordsCarryNothing) {
    t_symbol* zurn = gensym("zurn");
    // A patcher of another name space looks for its classes there, so the test classes are copied
    // over. The check lets the test run again in a process where the copies already exist.
    for (const char* cls : {"kptest_src", "kptest_sink"}) {
        if (!class_findbyname(zurn, gensym(cls))) {
            ASSERT_EQ(class_copy(gensym("box"), gensym(cls), zurn, gensym(cls)), 0);
        }
    }
    std::string inner = patcher({box("obj-1", "kptest_src 3", 20, 10), box("obj-2", "kptest_sink z", 20, 100)},
                                {cord("obj-1", 0, "obj-2", 0)});
    // Position 1 is just after the opening brace, so the name space becomes the first key of the
    // patcher, ahead of "boxes".
    inner.insert(1, "\"classnamespace\":\"zurn\",");
    Capture cap;
    t_jpatcher* p = load_string(document(inner), "zurn");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(cap.lines.empty()) << cap.all();
    t_jbox* src = jpatcher_getboxfromid(p, gensym("obj-1"));
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(object_classname(jbox_get_object(src)), gensym("kptest_src"));
    // The cord was really made. The silence after the bang then comes from the name space and not
    // from a missing cord or object.
    ASSERT_NE(jpatcher_get_firstline(p), nullptr);
    typedmess(jbox_get_object(src), gensym("bang"), 0, nullptr);
    EXPECT_TRUE(received().empty());
    object_free(p);
}

TEST_F(Patcher, FeedbackLoopStopsThePatcher) {
    // The adder feeds itself: each number comes back one higher, until the stack runs out.
    t_jpatcher* p = load_string(document(patcher({box("obj-1", "kptest_src 1", 20, 10), box("obj-2", "kptest_add 1", 20, 60),
                                                  box("obj-3", "kptest_sink loop", 200, 120)},
                                                 {cord("obj-1", 0, "obj-2", 0), cord("obj-2", 0, "obj-2", 0), cord("obj-2", 0, "obj-3", 0)})));
    ASSERT_NE(p, nullptr);
    {
        // The console is captured for the bang that overflows and no longer, as the block ends the
        // capture. Returning here at all shows that the overflow was caught.
        Capture cap;
        typedmess(jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-1"))), gensym("bang"), 0, nullptr);
        EXPECT_TRUE(cap.has("stack overflow")) << cap.all();
    }
    // From then on nothing in the patcher sends.
    received().clear();
    // The same bang now gives nothing, not even the first number: the stop stays on the patcher
    // after the stack has unwound.
    typedmess(jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-1"))), gensym("bang"), 0, nullptr);
    EXPECT_TRUE(received().empty()) << received().size();
    object_free(p);
}

TEST_F(Patcher, SubpatchersAreNamedByTheirText) {
    struct Case {
        const char* text;
        const char* name;
    };
    // The name is the text after the first word. Several words stay together with their space, a
    // number is turned into its text, and with nothing after the first word the name is empty.
    const Case cases[] = {{"p adder", "adder"}, {"patcher two words", "two words"}, {"p", ""}, {"p 3", "3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string sub = std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"") + c.text +
                          "\",\"id\":\"obj-1\",\"patcher\":{\"boxes\":[]}}}";
        t_jpatcher* p = load_string(document(patcher({sub}, {})));
        ASSERT_NE(p, nullptr);
        t_object* held = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-1")));
        // Stops the test unless the box holds a patcher, because the casts below rely on it.
        ASSERT_TRUE(jpatcher_is_patcher(held));
        EXPECT_STREQ(jpatcher_get_name((t_jpatcher*)held)->s_name, c.name);
        EXPECT_EQ(jpatcher_getparentpatcher((t_jpatcher*)held), p);
        object_free(p);
    }
}

// A patcher made while another was being built keeps it as parent only while it lives.
TEST_F(Patcher, APatcherOutlivingTheOneItWasMadeInHasNoParent) {
    t_jpatcher* outer = load_string(document(patcher({}, {})));
    ASSERT_NE(outer, nullptr);
    t_symbol* pound_p = gensym("#P");
    void* was = pound_p->s_thing;
    // A patcher takes as its parent whatever "#P" stands for while it is being built. Setting it
    // by hand makes "made" a child without any box in "outer" holding it, so it can outlive its
    // parent.
    pound_p->s_thing = (t_object*)outer;
    t_jpatcher* made = load_string(document(patcher({}, {})));
    // Put back before the first check that can end the test, so no later patcher is built as a
    // child of this one by mistake.
    pound_p->s_thing = was;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(jpatcher_getparentpatcher(made), outer);
    object_free(outer);
    // Freeing the parent must clear the link in the child; otherwise this would return a pointer
    // to a freed patcher.
    EXPECT_EQ(jpatcher_getparentpatcher(made), nullptr);
    object_free(made);
}

TEST_F(Patcher, FreebangRunsInnerFirstAndOnce) {
    std::string inner = patcher({box("obj-1", "kptest_sink inner", 20, 10)}, {});
    std::string sub = "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p\",\"id\":\"obj-2\",\"patcher\":" + inner + "}}";
    // The subpatcher's box is the last in the file and so the newest. Going newest first enters it
    // before the outer sink, which is why "inner" precedes "outer" in both lists.
    t_jpatcher* p = load_string(document(patcher({box("obj-1", "kptest_sink outer", 20, 10), sub}, {})));
    ASSERT_NE(p, nullptr);
    // Closebang reaches the subpatcher's objects through the subpatcher, newest box first.
    jpatcher_closebang(p);
    EXPECT_EQ(received(), (std::vector<std::string>{"closebang:inner:bang", "closebang:outer:bang"}));
    received().clear();
    // Freebang is run by hand here so that its messages can be read while the patcher still
    // exists; the free at the end then has to send none.
    jpatcher_freebang(p);
    EXPECT_EQ(received(), (std::vector<std::string>{"freebang:inner", "freebang:outer"}));
    received().clear();
    object_free(p);   // freeing runs freebang, which has run already
    EXPECT_TRUE(received().empty());
}

TEST_F(Patcher, OutletsAddedWhileRunningCanBeCorded) {
    t_jpatcher* p = load_string(document(patcher({box("obj-1", "kptest_add 2", 20, 10), box("obj-2", "kptest_sink d", 20, 100)}, {})));
    ASSERT_NE(p, nullptr);
    t_jbox* b = jpatcher_getboxfromid(p, gensym("obj-1"));
    ASSERT_EQ(jbox_numoutlets(b), 1);
    t_object* o = jbox_get_object(b);
    // New outlets may be added between this call and its end. The count the box shows changes when
    // the bracket is closed, and the cord to the new outlet is made after that.
    jbox_dynlet_begin(b);
    void* extra_outlet = outlet_append(o, nullptr, nullptr);
    // Not shown until the change ends.
    EXPECT_EQ(jbox_numoutlets(b), 1);
    jbox_dynlet_end(b);
    ASSERT_EQ(jbox_numoutlets(b), 2);
    // The new outlet comes after the existing one, so it has number 1, and the box hands out the
    // very outlet that was appended.
    EXPECT_EQ(jbox_getoutlet(b, 1), extra_outlet);
    ASSERT_EQ(connect(p, b, 1, jpatcher_getboxfromid(p, gensym("obj-2")), 0), 0);
    // Sent from the outlet itself and not through the adder, so the sink gets 5 and not 7.
    outlet_int(extra_outlet, 5);
    EXPECT_EQ(received(), (std::vector<std::string>{"d:5"}));
    object_free(p);
}

TEST_F(Patcher, PlaceholderPortsKeepTheirNumbersWhenMoved) {
    // No class of this name can be made, so the box is a placeholder. Its two outlets come from
    // the cords saved with it, which leave outlets 0 and 1; a failed box without cords has none.
    std::string gone = "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"gone\",\"id\":\"obj-1\",\"patching_rect\":[20,10,80,22]}}";
    t_jpatcher* p = load_string(document(patcher({gone, box("obj-2", "kptest_sink a", 20, 100), box("obj-3", "kptest_sink b", 200, 100)},
                                                 {cord("obj-1", 0, "obj-2", 0), cord("obj-1", 1, "obj-3", 0)})));
    ASSERT_NE(p, nullptr);
    t_jbox* b = jpatcher_getboxfromid(p, gensym("obj-1"));
    ASSERT_EQ(jbox_numoutlets(b), 2);
    void* first = jbox_getoutlet(b, 0);
    ASSERT_EQ(jbox_setrect(b, gensym("patching_rect"), 300, 10, 80, 22), 0);
    // The move takes the box from the far left to the right of both sinks. Its first outlet must
    // remain the same object and not be made or numbered anew.
    EXPECT_EQ(jbox_getoutlet(b, 0), first);
    // Each cord still leaves the outlet it was saved from.
    for (t_jpatchline* l = jpatcher_get_firstline(p); l; l = jpatchline_get_nextline(l)) {
        // Checked on the cords as well, since their outlet numbers are what a save would use: the
        // one to obj-2 keeps 0 and the one to obj-3 keeps 1.
        std::string to = jbox_get_id(jpatchline_get_box2(l))->s_name;
        EXPECT_EQ(jpatchline_get_outletnum(l), to == "obj-2" ? 0 : 1) << to;
    }
    // The value goes to "a" alone, so delivery agrees with the numbers: the first outlet did not
    // take on the cord of the second.
    outlet_int(first, 4);
    EXPECT_EQ(received(), (std::vector<std::string>{"a:4"}));
    object_free(p);
}

// The patcher layer's names: each variable holds its own text's symbol, the list's 213
// names are 200 symbols, and filling them again changes none of them.
#include "patcher/patcher_impl.h"
#include <set>

// The list file is included twice with a different X each time, so every entry is checked in both
// passes without being written out here.
TEST(PatcherSymbols, FilledTwiceEveryVariableKeepsItsSymbol) {
    jpatcher_syms_init();
    // The vector keeps one entry for each variable in list order, repeats included, so the second
    // pass can match by position; the set drops the repeats.
    std::vector<t_symbol*> first;
    std::set<t_symbol*> distinct;
#define X(var, text)                          \
    EXPECT_EQ(kelpatch::var, gensym(text)) << text; \
    first.push_back(kelpatch::var);           \
    distinct.insert(kelpatch::var);
#include "patcher/jpatcher_syms.def"
#undef X
    // The two counts differ because thirteen entries repeat a text already listed, and equal texts
    // share a symbol. An entry added to or taken from the list changes these numbers too.
    EXPECT_EQ(first.size(), 213u);
    EXPECT_EQ(distinct.size(), 200u);
    for (const char* set : {"noedit", "transparent", "editonclick"}) EXPECT_TRUE(distinct.count(gensym(set))) << set;
    jpatcher_syms_init();
    size_t i = 0;
// Relies on the list being read in the same order as before. The index moves on once for each
// entry, so each variable is compared with the symbol it held after the first fill.
#define X(var, text) EXPECT_EQ(kelpatch::var, first[i++]) << text;
#include "patcher/jpatcher_syms.def"
#undef X
}
