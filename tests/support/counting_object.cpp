/*
 * Makes objects whose free method raises a total and a count per id. The counts live outside the
 * objects, so they can be read after the memory is gone.
 */
#include "tests/support/counting_object.h"

#include <atomic>
#include <map>
#include <mutex>

namespace keltest {

namespace {
std::atomic<long> g_frees{0};
std::mutex g_lock;
// Used only with g_lock held.
std::map<long, long>& per_id() {
    static std::map<long, long> m;
    return m;
}

void counting_free(CountingObject* x) {
    g_frees.fetch_add(1);
    std::lock_guard<std::mutex> g(g_lock);
    ++per_id()[x->id];
}

t_class* counting_class() {
    static t_class* c = [] {
        obex_init();
        t_class* k = class_new("kelcounting", nullptr, (method)(void*)counting_free, sizeof(CountingObject), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}
} // namespace

CountingObject* counting_new(long id) {
    auto* x = static_cast<CountingObject*>(object_alloc(counting_class()));
    if (x) x->id = id;
    return x;
}

long counting_frees() { return g_frees.load(); }

long counting_frees_of(long id) {
    std::lock_guard<std::mutex> g(g_lock);
    // find adds no entry for an id that was never freed.
    auto it = per_id().find(id);
    return it == per_id().end() ? 0 : it->second;
}

} // namespace keltest
