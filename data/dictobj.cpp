// Named dictionaries: registered by name in the "dictionary" name space and shared
// by reference count; the last release frees the dictionary.
#include "data/data_impl.h"
#include "data/dictionary.h"
#include "data/dictionary_impl.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

using namespace keldata;

namespace {

// Shares named dictionaries between clients by pairing the object registry, which maps names to
// objects, with a table of reference counts. Registering a dictionary starts its count at 1;
// finding it by name, or registering another under its name, adds one. Each of these is balanced
// by dictobj_release, which frees the dictionary when the count runs out. The table is read and
// changed under its lock, apart from the size kept for a quick test.
struct Named {
    std::mutex lock;
    std::unordered_map<t_dictionary*, long> refs;   // registered dictionaries and their counts
    std::atomic<size_t> count{0};                   // refs.size(), read without the lock
    // Call with the lock held after adding or removing an entry; a changed reference count alone
    // doesn't need it.
    void sync() { count.store(refs.size(), std::memory_order_release); }
};

Named& named() {
    static Named* n = new Named;   // outlives every dictionary freed at exit
    return *n;
}

t_symbol* dictionary_ns() {
    static t_symbol* s = gensym("dictionary");
    return s;
}

}  // namespace

void keldata::dictobj_forget(t_dictionary* d) {
    Named& n = named();
    // Most dictionaries were never named: freeing them takes no lock.
    if (n.count.load(std::memory_order_acquire) == 0) return;
    std::lock_guard<std::mutex> g(n.lock);
    // Erasing an absent key does nothing, so unnamed dictionaries may come here too. A key left
    // behind could match a later dictionary at the same address.
    n.refs.erase(d);
    n.sync();
}

// The caller must go on with the returned pointer, which may not be d. *name is both the wish and
// the answer.
KEL_API t_dictionary* dictobj_register(t_dictionary* d, t_symbol** name) {
    if (!d || !object_isdictionary(d)) return nullptr;
    t_symbol* want = name ? *name : nullptr;
    Named& n = named();
    {
        std::lock_guard<std::mutex> g(n.lock);
        auto it = n.refs.find(d);
        if (it != n.refs.end()) {
            // Already registered: report its name, count unchanged.
            t_symbol* ns = nullptr;
            t_symbol* s = nullptr;
            if (name && object_findregisteredbyptr(&ns, &s, d) == KEL_ERR_NONE) *name = s;
            return d;
        }
    }
    auto* got = (t_dictionary*)object_register(dictionary_ns(), want, d);
    if (!got) return nullptr;
    if (got != d) {
        // The name belongs to another dictionary: the caller shares that one and keeps its own.
        if (!object_isdictionary(got)) return nullptr;
        std::lock_guard<std::mutex> g(n.lock);
        auto it = n.refs.find(got);
        if (it == n.refs.end()) return nullptr;
        // The new holder's reference, to be given back with dictobj_release on got, not on d.
        ++it->second;
        return got;
    }
    {
        std::lock_guard<std::mutex> g(n.lock);
        n.refs[d] = 1;
        n.sync();
    }
    if (name) {
        t_symbol* ns = nullptr;
        t_symbol* s = nullptr;
        // Read back from the registry, so the caller learns the name actually in use.
        if (object_findregisteredbyptr(&ns, &s, d) == KEL_ERR_NONE) *name = s;
    }
    return d;
}

// Drops the count whatever its value and does not free d.
KEL_API t_kel_err dictobj_unregister(t_dictionary* d) {
    if (!d) return KEL_ERR_NULLPTR;
    {
        Named& n = named();
        std::lock_guard<std::mutex> g(n.lock);
        if (!n.refs.erase(d)) return KEL_ERR_GENERIC;
        n.sync();
    }
    return object_unregister(d);
}

KEL_API t_dictionary* dictobj_findregistered_retain(t_symbol* name) {
    if (!name) return nullptr;
    auto* d = (t_dictionary*)object_findregistered(dictionary_ns(), name);
    if (!d) return nullptr;
    Named& n = named();
    std::lock_guard<std::mutex> g(n.lock);
    auto it = n.refs.find(d);
    // A registered object without a count is not handed out, since it couldn't be released.
    if (it == n.refs.end()) return nullptr;
    ++it->second;
    return d;
}

// The retained reference keeps the source alive while it is copied. The caller owns the clone,
// which has no count here.
KEL_API t_dictionary* dictobj_findregistered_clone(t_symbol* name) {
    t_dictionary* d = dictobj_findregistered_retain(name);
    if (!d) return nullptr;
    t_dictionary* c = dictionary_clone(d);
    dictobj_release(d);
    return c;
}

KEL_API t_kel_err dictobj_release(t_dictionary* d) {
    if (!d) return KEL_ERR_NULLPTR;
    bool last = false;
    {
        Named& n = named();
        std::lock_guard<std::mutex> g(n.lock);
        auto it = n.refs.find(d);
        if (it == n.refs.end()) return KEL_ERR_GENERIC;
        if (--it->second <= 0) {
            // Removed under the lock, so no other thread can retain the dictionary once it is due
            // to be freed.
            n.refs.erase(it);
            n.sync();
            last = true;
        }
    }
    // Runs after the lock is let go, because dictobj_forget takes the same mutex, which is not
    // recursive.
    if (last) object_free(d);   // unregisters it and tells attached clients "free"
    return KEL_ERR_NONE;
}

KEL_API t_symbol* dictobj_namefromptr(t_dictionary* d) {
    if (!d) return nullptr;
    {
        Named& n = named();
        std::lock_guard<std::mutex> g(n.lock);
        if (!n.refs.count(d)) return nullptr;
    }
    t_symbol* ns = nullptr;
    t_symbol* s = nullptr;
    if (object_findregisteredbyptr(&ns, &s, d) != KEL_ERR_NONE) return nullptr;
    return s;
}

// Gives 0 for a dictionary that isn't registered, null included.
KEL_API long dictobj_refcount(t_dictionary* d) {
    Named& n = named();
    std::lock_guard<std::mutex> g(n.lock);
    auto it = n.refs.find(d);
    return it == n.refs.end() ? 0 : it->second;
}
