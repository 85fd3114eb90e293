// Test doubles for drags, menus and boxes: an item with a role and a name, a receiver
// that records the messages it gets, and a view that answers its patcher.
#pragma once

#include <string>
#include <vector>

#include "kernel/kel.h"
#include "patcher/jpatcher.h"

namespace kelint {

// A dragged thing: "dragrole" (absent when role is null), "getname" answers name,
// "selectdropped" counts its calls.
struct Item {
    t_object ob;
    t_symbol* dragrole;
    t_symbol* name;
    long selectcalls;
    std::vector<t_object*>* created;   // what "dragobjectcreated" reported
};
Item* item_new(const char* role, const char* name);   // role null: no "dragrole" attribute
void item_free(Item* x);
long item_frees();   // items freed so far

// Records "selector arg..." for every message it understands; the action messages
// "act_one", "act_two" and "act_three" take (drag, counter, view, data).
struct Receiver {
    t_object ob;
    std::vector<std::string>* log;
    long accept;   // what "acceptsdrag" answers
    long couldaccept;
};
Receiver* receiver_new(long accept = 1);
void receiver_free(Receiver* r);

// A patcher view: "getpatcher" answers the patcher.
t_object* view_new(t_jpatcher* p);

t_jpatcher* empty_patcher();

} // namespace kelint
