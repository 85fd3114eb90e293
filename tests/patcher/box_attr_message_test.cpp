// Messages to a box that name an attribute: the box's own, else its object's.
#include "patcher_env.h"

#include <cstddef>

#include "kernel/kel_attr.h"

using namespace kptest;

namespace {

// Sends text messages to boxes and checks which attribute changed and what was posted to the
// console. send() turns a line into atoms and dispatches it to the box; a name the box lacks, such
// as "level", goes on to the object inside, here a Knob. Each row then compares the box's
// rectangle, the knob's level and the captured console lines. The rows run in order on one
// patcher, so each starts from the state the previous one left.
struct Knob {
    t_object ob;
    t_atom_long level;
};
// Kept at file scope because knob_new allocates from it; it must be set before a box of this class
// is created.
t_class* s_knob = nullptr;
void* knob_new(t_symbol*, long, t_atom*) { return object_alloc(s_knob); }

void send(void* o, const char* text) {
    long ac = 0;
    t_atom* av = nullptr;
    atom_setparse(&ac, &av, text);
    // The first atom is the message name and the rest are its arguments: "level 7" parses to two
    // atoms, so one argument is passed.
    typedmess(static_cast<t_object*>(o), atom_getsym(av), short(ac - 1), av + 1);
    sysmem_freeptr(av);
}

} // namespace

TEST(BoxAttrMessage, SetsTheBoxOrItsObject) {
    init();
    // Registration lasts for the whole process, so a repeated run of the test reuses the class.
    if (!s_knob) {
        s_knob = class_new("kptest_knob", (method)knob_new, nullptr, (long)sizeof(Knob), nullptr, A_GIMME, 0);
        class_addattr(s_knob, attr_offset_new("level", gensym("long"), 0, nullptr, nullptr, (long)offsetof(Knob, level)));
        class_register(gensym("box"), s_knob);
    }
    std::string s = "{\"patcher\":{\"boxes\":["
                    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_knob\",\"id\":\"obj-1\",\"patching_rect\":[10,10,60,22]}},"
                    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add 1\",\"id\":\"obj-2\",\"patching_rect\":[10,100,60,22]}}"
                    "],\"lines\":[]}}";
    t_jpatcher* p = load_string(s);
    ASSERT_NE(p, nullptr);
    t_jbox* knob = jpatcher_getboxfromid(p, gensym("obj-1"));
    t_jbox* add = jpatcher_getboxfromid(p, gensym("obj-2"));
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(add, nullptr);
    // The cast relies on the object header being the first member of Knob.
    auto* k = reinterpret_cast<Knob*>(jbox_get_object(knob));
    ASSERT_NE(k, nullptr);

    struct Case {
        t_jbox* box;
        const char* msg;
        double rect[4];        // the box's patching_rect afterwards
        t_atom_long level;     // the knob's level afterwards
        // Null means that nothing at all may be posted.
        const char* post;      // part of the console line, or null
    } cases[] = {
        {add, "patching_rect 5 6 70 30", {5, 6, 70, 30}, 0, nullptr},
        {knob, "level 7", {10, 10, 60, 22}, 7, nullptr},          // passed on to the object
        {knob, "level big", {10, 10, 60, 22}, 7, "bad arguments for message \"level\""},
        {add, "patching_rect 1 up 2 3", {5, 6, 70, 30}, 7, "bad arguments for message \"patching_rect\""},
        {add, "nosuchattr 1", {5, 6, 70, 30}, 7, "doesn't understand \"nosuchattr\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        Capture cap;
        send(c.box, c.msg);
        t_rect r{};
        ASSERT_EQ(jbox_get_patching_rect(c.box, &r), 0);
        EXPECT_EQ(r.x, c.rect[0]);
        EXPECT_EQ(r.y, c.rect[1]);
        EXPECT_EQ(r.width, c.rect[2]);
        EXPECT_EQ(r.height, c.rect[3]);
        EXPECT_EQ(k->level, c.level);
        if (c.post) EXPECT_TRUE(cap.has(c.post)) << cap.all();
        else EXPECT_TRUE(cap.lines.empty()) << cap.all();
    }
    object_free(p);
}
