/*
 * Supplies the kernel objects that stand in for a dragged thing, a drop target and a patcher view,
 * with handlers that note what reaches them. Each class is registered when its first object is
 * made and then kept in a static pointer, so no constructor may run before the kernel is
 * initialised. Messages find the handlers by the names given to class_addmethod. The receiver's
 * message handlers write through record() into a log the receiver owns, in the order the messages
 * arrive, and a test reads it before freeing the receiver.
 */
#include "tests/ui/interaction/interaction_fixture.h"

#include <cstddef>
#include <cstdio>

#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "patcher/kel_jdrag.h"

namespace kelint {

namespace {

t_class* s_item = nullptr;
t_class* s_item_norole = nullptr;
t_class* s_receiver = nullptr;
t_class* s_view = nullptr;

void item_getname(Item* x, t_symbol** out) { *out = x->name; }
void item_selectdropped(Item* x, long* flag) {
    ++x->selectcalls;
    (void)flag;
}
// Counts both item classes together and is never set back, so a test compares the value before and
// after.
long s_item_frees = 0;
void item_free_m(Item*) { ++s_item_frees; }
void item_created(Item* x, t_object* made) {
    if (x->created) x->created->push_back(made);
}

t_class* item_class(bool role) {
    // A reference, so the assignment below fills the static itself; the two classes keep separate
    // slots because only one has the attribute.
    t_class*& c = role ? s_item : s_item_norole;
    if (c) return c;
    c = class_new(role ? "kelint_item" : "kelint_item_norole", nullptr, (method)item_free_m, sizeof(Item), nullptr, 0);
    class_addmethod(c, (method)item_getname, "getname", A_CANT, 0);
    class_addmethod(c, (method)item_selectdropped, "selectdropped", A_CANT, 0);
    class_addmethod(c, (method)item_created, "dragobjectcreated", A_CANT, 0);
    // The attribute reads the struct field at this offset, which is how the role item_new writes
    // becomes visible to attribute lookups.
    if (role) class_addattr(c, attr_offset_new("dragrole", gensym("symbol"), 0, nullptr, nullptr, offsetof(Item, dragrole)));
    class_register(gensym("nobox"), c);
    return c;
}

void record(Receiver* r, const std::string& line) { r->log->push_back(line); }

// One body serves the three action messages, N (0 to 2) picking the name. Data is taken to be a
// symbol when not null: act<1> with counter 4 and no data logs "act_two 4 data=null".
template <int N> void act(Receiver* r, t_jdrag* d, long counter, t_object* view, void* data) {
    static const char* names[] = {"act_one", "act_two", "act_three"};
    record(r, std::string(names[N]) + " " + std::to_string(counter) + " data=" +
                  (data ? ((t_symbol*)data)->s_name : "null"));
}
long acceptsdrag(Receiver* r, t_jdrag* d, t_object* ref) {
    record(r, "acceptsdrag");
    if (r->accept) jdrag_add(d, (t_object*)r, gensym("act_one"), "first %s", nullptr);
    return r->accept;
}
long couldacceptdrag(Receiver* r, t_jdrag*, t_object*) {
    record(r, "couldacceptdrag");
    return r->couldaccept;
}
void dragenter(Receiver* r, t_jdrag*, t_object*, t_object* source, long x, long y) {
    record(r, "dragenter " + std::to_string(x) + " " + std::to_string(y) + (source ? " source" : ""));
}
void dragmove(Receiver* r, t_jdrag*, t_object*, t_object*, long x, long y, long* flag) {
    record(r, "dragmove " + std::to_string(x) + " " + std::to_string(y));
}
void dragexit(Receiver* r, t_jdrag*, t_object*, t_object*) { record(r, "dragexit"); }
void dragdrop(Receiver* r, t_jdrag* d, t_object*, t_object*, long x, long y) {
    std::string names;
    // The drag's labels are added to the same log line, so items "a" and "b" dropped at 10, 20
    // give "dragdrop 10 20 a b".
    for (long i = 0; i < jdrag_itemcount(d); ++i) names += std::string(" ") + jdrag_getitemstring(d, i, 0, 0);
    record(r, "dragdrop " + std::to_string(x) + " " + std::to_string(y) + names);
}
void dragfail(Receiver* r, t_jdrag*, t_object*) { record(r, "dragfail"); }
void receiver_free_m(Receiver* r) { delete r->log; }

t_jpatcher* view_getpatcher(t_object* v) {
    t_object* p = nullptr;
    object_obex_lookup(v, gensym("kelint_patcher"), &p);
    return (t_jpatcher*)p;
}

// Canvas and screen coincide for the test view.
void view_canvastoscreen(t_object*, double*, double*) {}

} // namespace

Item* item_new(const char* role, const char* name) {
    auto* x = (Item*)object_alloc(item_class(role != nullptr));
    x->dragrole = role ? gensym(role) : nullptr;
    x->name = gensym(name ? name : "");
    return x;
}
void item_free(Item* x) { object_free(x); }
long item_frees() { return s_item_frees; }

Receiver* receiver_new(long accept) {
    if (!s_receiver) {
        s_receiver = class_new("kelint_receiver", nullptr, (method)receiver_free_m, sizeof(Receiver), nullptr, 0);
        class_addmethod(s_receiver, (method)act<0>, "act_one", A_CANT, 0);
        class_addmethod(s_receiver, (method)act<1>, "act_two", A_CANT, 0);
        class_addmethod(s_receiver, (method)act<2>, "act_three", A_CANT, 0);
        class_addmethod(s_receiver, (method)acceptsdrag, "acceptsdrag", A_CANT, 0);
        class_addmethod(s_receiver, (method)couldacceptdrag, "couldacceptdrag", A_CANT, 0);
        class_addmethod(s_receiver, (method)dragenter, "dragenter", A_CANT, 0);
        class_addmethod(s_receiver, (method)dragmove, "dragmove", A_CANT, 0);
        class_addmethod(s_receiver, (method)dragexit, "dragexit", A_CANT, 0);
        class_addmethod(s_receiver, (method)dragdrop, "dragdrop", A_CANT, 0);
        class_addmethod(s_receiver, (method)dragfail, "dragfail", A_CANT, 0);
        class_register(gensym("nobox"), s_receiver);
    }
    auto* r = (Receiver*)object_alloc(s_receiver);
    // Allocated here because object_alloc runs no C++ constructors; receiver_free_m deletes it, so
    // the log ends with the receiver.
    r->log = new std::vector<std::string>();
    r->accept = accept;
    return r;
}
void receiver_free(Receiver* r) { object_free(r); }

t_object* view_new(t_jpatcher* p) {
    if (!s_view) {
        // The extra pointer after the t_object is the slot for attached values, and the offset
        // below tells the kernel where it lies; without it the patcher could not be stored on the
        // view.
        s_view = class_new("kelint_view", nullptr, nullptr, sizeof(t_object) + sizeof(void*), nullptr, 0);
        class_obexoffset_set(s_view, sizeof(t_object));
        class_addmethod(s_view, (method)view_getpatcher, "getpatcher", A_CANT, 0);
        class_addmethod(s_view, (method)view_canvastoscreen, "canvastoscreen", A_CANT, 0);
        class_register(gensym("nobox"), s_view);
    }
    auto* v = (t_object*)object_alloc(s_view);
    object_obex_storeflags(v, gensym("kelint_patcher"), p, 1);   // not owned
    return v;
}

t_jpatcher* empty_patcher() {
    static const char text[] = "{ \"patcher\" : { \"boxes\" : [ ], \"lines\" : [ ] } }";
    return jpatcher_load_text(text, sizeof text - 1, "kelint");
}

} // namespace kelint
