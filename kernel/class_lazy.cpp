// The table of classes recorded by name at start and made at their first use.
#include "kernel/kel_class_lazy.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <vector>

#include "kernel/address_table.h"
#include "kernel/kel.h"
#include "kernel/kel_symbol.h"

namespace {

struct Maker {
    void (*make)(void) = nullptr;
    std::once_flag once;
    std::atomic<bool> made{false};
};

struct Entry {
    const char* ns;
    const char* name;
    Maker* maker;
    uint64_t hash;          // of name
    bool entered = false;   // a class of the name was registered, by its maker or directly
};

// Start-up records a few hundred names, each looked up again as its class is registered:
// entries in one array in the order recorded, found by their name's hash in a table of
// their places (open addressing, at most half full), with no node or rehash per name.
struct Table {
    std::mutex lock;
    std::vector<Maker*> makers;                        // in the order recorded
    kel::AddressTable<void, Maker*, 128> maker_of;     // by make function
    std::vector<Entry> entries;
    std::vector<uint32_t> places;                      // an entry's index + 1; 0: empty

    Entry* find_exact(const char* ns, const char* name, uint64_t h) {
        if (places.empty()) return nullptr;
        const size_t mask = places.size() - 1;
        for (size_t i = h & mask; places[i]; i = (i + 1) & mask) {
            Entry& e = entries[places[i] - 1];
            if (e.hash == h && std::strcmp(e.name, name) == 0 && std::strcmp(e.ns, ns) == 0) return &e;
        }
        return nullptr;
    }
    void place(uint32_t index) {
        const size_t mask = places.size() - 1;
        size_t i = entries[index].hash & mask;
        while (places[i]) i = (i + 1) & mask;
        places[i] = index + 1;
    }
    void add(const Entry& e) {
        if ((entries.size() + 1) * 2 > places.size()) {
            places.assign(places.empty() ? 512 : places.size() * 2, 0);
            for (uint32_t i = 0; i < entries.size(); ++i) place(i);
        }
        entries.push_back(e);
        place(uint32_t(entries.size() - 1));
    }
};

uint64_t name_hash(const char* name) { return kel_symbol_hash(name, std::strlen(name)); }

Table& table() {
    static Table* t = new Table;   // never freed: classes are made until the process ends
    return *t;
}

// The makers this thread is running: a maker registering its own names (or listing
// classes) must not wait on itself.
thread_local std::vector<Maker*> t_running;
thread_local int t_listing_hold = 0;
thread_local int t_bundle_entry = 0;

// True once the maker has run, here or on another thread: the caller's look-up that missed
// may have come before the other thread registered the class, so it looks again.
bool run(Maker* m) {
    if (m->made.load(std::memory_order_acquire)) return true;
    for (Maker* r : t_running)
        if (r == m) return false;
    std::call_once(m->once, [m] {
        t_running.push_back(m);
        m->make();
        t_running.pop_back();
        m->made.store(true, std::memory_order_release);
    });
    return true;
}

const char* ns_text(t_symbol* ns) { return ns && ns->s_name[0] ? ns->s_name : "box"; }

Entry* find(t_symbol* name_space, t_symbol* name, bool casefree) {
    Table& t = table();
    const char* ns = ns_text(name_space);
    if (Entry* e = t.find_exact(ns, name->s_name, name_hash(name->s_name))) return e;
    if (casefree)
        for (Entry& e : t.entries)
            if (std::strcmp(e.ns, ns) == 0 && strcasecmp(e.name, name->s_name) == 0) return &e;
    return nullptr;
}

} // namespace

KEL_API void class_lazy_record(const char* name_space, const char* const* names, long count, void (*make)(void)) {
    if (!name_space || !names || !make) return;
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    const void* key = reinterpret_cast<const void*>(make);
    Maker* m = t.maker_of.find(key);
    if (!m) {
        m = new Maker;
        m->make = make;
        t.makers.push_back(m);
        t.maker_of.put(key, m);
    }
    for (long i = 0; i < count; ++i) {
        if (!names[i]) continue;
        // A later record of a name is the maker look-ups run (a new record, not yet
        // entered); the earlier one still runs for a listing.
        const Entry e{name_space, names[i], m, name_hash(names[i])};
        if (Entry* had = t.find_exact(name_space, names[i], e.hash)) *had = e;
        else t.add(e);
    }
}

KEL_API void class_lazy_record_over(const char* name_space, const char* const* names, long count, void (*make)(void)) {
    if (!name_space || !names || !make) return;
    t_symbol* ns = gensym(name_space);
    for (long i = 0; i < count; ++i) {
        if (!names[i]) continue;
        long state = class_lazy_state(ns, gensym(names[i]));
        // Not recorded: made already when registered (class_getifloaded makes nothing then).
        if (state > 0 || (state < 0 && class_getifloaded(ns, gensym(names[i])))) {
            make();
            return;
        }
    }
    class_lazy_record(name_space, names, count, make);
}

KEL_API long class_lazy_make(t_symbol* name_space, t_symbol* name, long casefree) {
    if (!name) return 0;
    Maker* m = nullptr;
    {
        Table& t = table();
        std::lock_guard<std::mutex> g(t.lock);
        if (t.entries.empty()) return 0;
        if (const Entry* e = find(name_space, name, casefree != 0)) m = e->maker;
    }
    return m && run(m) ? 1 : 0;
}

ClassLazyListingHold::ClassLazyListingHold() { ++t_listing_hold; }
ClassLazyListingHold::~ClassLazyListingHold() { --t_listing_hold; }

ClassLazyBundleEntry::ClassLazyBundleEntry() { ++t_bundle_entry; }
ClassLazyBundleEntry::~ClassLazyBundleEntry() { --t_bundle_entry; }

void class_lazy_claim(t_symbol* name_space, t_symbol* name) {
    if (!name) return;
    if (t_bundle_entry) class_lazy_make(name_space, name, 0);
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    if (t.entries.empty()) return;
    if (Entry* e = find(name_space, name, false)) e->entered = true;
}

KEL_API void class_lazy_make_all(void) {
    if (t_listing_hold) return;
    std::vector<Maker*> all;
    {
        Table& t = table();
        std::lock_guard<std::mutex> g(t.lock);
        for (Maker* m : t.makers)
            if (!m->made.load(std::memory_order_acquire)) all.push_back(m);
    }
    for (Maker* m : all) run(m);
}

KEL_API long class_lazy_state(t_symbol* name_space, t_symbol* name) {
    if (!name) return -1;
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    const Entry* e = find(name_space, name, false);
    return e ? (e->entered || e->maker->made.load(std::memory_order_acquire) ? 1 : 0) : -1;
}
