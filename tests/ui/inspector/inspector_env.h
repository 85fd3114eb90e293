// Test set-up for the inspector's foundations: the kernel and the patcher layer with a
// private home, a class with named defaults ("kitest_thing": "size" 10 labelled "Size",
// "shade" 0.25 0.5 0.75 1, "depth" 3 marked "nodefaultname"), helpers for boxes, a
// listener of notifications and a folder on the search path.
#pragma once

#include "tests/patcher/patcher_env.h"
#include "data/atomarray.h"
#include "data/dictionary.h"
#include "kernel/kel_obex.h"
#include "ui/inspector/kel_inspector.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace kinsp {

void init();
// A plain object without attributes of its class, for instance attributes of any shape
// (offsetof(Bag, values) and offsetof(Bag, count) for arrays).
struct Bag {
    t_object ob;
    long count;
    double values[8];
};
t_object* new_bag();
// The object of the patcher's box "obj-<i>" (the box itself for interface boxes).
t_object* obj(t_jpatcher* p, int i);
t_jbox* box(t_jpatcher* p, int i);
// The patcher an object box holds.
t_jpatcher* jpatcher_of(t_object* o);
// Registers "kitest_late" ("size" labelled "Size", "depth" labelled "Depth", both named defaults).
void register_late_class();
// The user's preferences folder.
std::string prefs_folder();

// Hears what an object notifies its clients.
struct Listener {
    explicit Listener(t_object* watched);
    ~Listener();
    t_object* self = nullptr;
    t_object* watched = nullptr;
    std::vector<std::string> messages;
    std::vector<std::string> modified;   // the attributes its "attr_modified" notices named
};

// A fresh folder with those subfolders, on the search path while it lives; the defaults
// forget the folders they found before.
struct SearchRoot {
    explicit SearchRoot(const std::vector<std::string>& dirs);
    ~SearchRoot();
    std::string path(const std::string& rel) const;
    void write(const std::string& rel, const std::string& text) const;
    std::string root;
    short id = 0;
};

} // namespace kinsp
