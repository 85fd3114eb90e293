// Private parts of the parameter map shared by its source files.
#pragma once

#include "params/kel_param_map.h"
#include "sched/kel_sched.h"
#include "sched/kel_systhread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

typedef t_symbol* (*t_map_getreadable_fn)(t_object* src, t_symbol* name);
typedef t_symbol* (*t_map_setreadable_fn)(t_object* src, t_symbol* readable);
typedef long (*t_map_custommap_fn)(t_object* src, t_parameter_mapinfo* r, double* out, double x);
typedef long (*t_map_isequal_fn)(t_object* src, t_symbol* stored, t_symbol* incoming);

struct _parameter_map_source {
    t_object ob;
    t_object* source;
    t_symbol* type;
    t_map_getreadable_fn getreadablename;
    t_map_setreadable_fn setreadablename;
    t_map_custommap_fn custommap;
    t_map_isequal_fn isequal;
    uint32_t flags;
    double red, green, blue;
};

namespace kelmap {

// The records of one source type: in insertion order, by parameter and by source name.
struct TypeTable {
    t_symbol* type = nullptr;
    std::vector<t_parameter_mapinfo*> order;
    std::unordered_map<t_symbol*, t_parameter_mapinfo*> byparam;
    std::unordered_map<t_symbol*, std::vector<t_parameter_mapinfo*>> sources;
};

struct Feedback;

} // namespace kelmap

struct _parameter_map {
    t_object ob;
    t_object* patcher;
    std::vector<std::unique_ptr<kelmap::TypeTable>>* tables;
    t_systhread_rwlock lock;
    t_qelem* refresh;
    std::atomic<char> mapping;
    std::atomic<t_symbol*> learningtype;
    std::unordered_map<t_symbol*, kelmap::Feedback*>* feedback;
    std::mutex* feedbackguard;
    // The one-entry cache of the event path, read and written as one unit.
    std::mutex* cacheguard;
    t_symbol* lasttype;
    t_symbol* lastname;
    std::vector<t_parameter_mapinfo*>* lastsources;
};
typedef struct _parameter_map t_parameter_map;

namespace kelmap {

constexpr double kEps = 2.220446049250313e-16;

t_symbol* sym(const char* s);
// Makes the registry, its classes and the default sources the first time they are needed.
void registry_ensure();
t_parameter_map_source* source_for(t_symbol* type);
// The registry's maps, for the event path.
void registry_addmap(t_parameter_map* m);
void registry_removemap(t_parameter_map* m);

// Read and write sides of a map's lock; a thread that already holds it takes it again freely.
class ReadLock {
public:
    explicit ReadLock(t_parameter_map* m);
    ~ReadLock();
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

private:
    t_parameter_map* m_;
    bool took_;
};
class WriteLock {
public:
    explicit WriteLock(t_parameter_map* m);
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    t_parameter_map* m_;
    bool took_;
};

// Feedback (feedback file).
long parameter_map_event_handle_outgoing_event(t_parameter_map* m, const t_parameter_map_sourceevent* e,
                                               const t_parameter_mapinfo* r);
void feedback_free_all(t_parameter_map* m);
void feedback_initclass();

// The "mappings" box (box file).
void box_initclass();

// The mapping window and its table box (window file).
void window_initclass();

// Sources (sources file).
void sources_initclasses();
void sources_register_defaults();
long parameter_map_global_notify_impl(t_symbol* msg, void* data);

} // namespace kelmap
