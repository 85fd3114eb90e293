// Method records as objects: a selector, a function and argument kinds that can carry
// attributes of their own. A class's records are made on first asking and kept with
// the class; an object's records of its instance methods are kept in its extra table.
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <utility>

#include "kernel/attr_internal.h"
#include "kernel/kernel_impl.h"

struct _method_object {
    t_object ob;
    t_messlist_entry m;
};

namespace {

std::mutex s_lock;
t_class* s_class = nullptr;

t_class* record_class() {
    std::lock_guard<std::mutex> g(s_lock);
    if (!s_class) {
        s_class = class_new("method_object", (method)nullptr, (method)nullptr, (long)sizeof(t_method_object),
                            (method)nullptr, 0);
        if (s_class) class_register(gensym("nobox"), s_class);
    }
    return s_class;
}

t_method_object* make(const t_messlist_entry& e) {
    t_class* c = record_class();
    auto* m = c ? static_cast<t_method_object*>(object_alloc(c)) : nullptr;
    if (m) m->m = e;
    return m;
}

t_messlist_entry entry_of(const kel::MethodEntry* e) {
    t_messlist_entry m{};
    m.m_sym = e->sel;
    m.m_fun = e->fn;
    for (int i = 0; i < e->nkinds && i < 7; ++i) m.m_type[i] = e->kinds[i];
    m.m_count = e->nkinds;
    return m;
}

t_symbol* s_key() { return gensym("methodobjects"); }
t_symbol* s_hook_key() { return gensym("methodrecordmade"); }

// A table of records that owns them: a record put in place of another frees it.
using Records = kel::ClassTable<t_method_object*>;

// An object's records of its instance methods, in its extra table: freed with the object.
struct ObjectRecords {
    t_object ob;
    Records* table;
};
t_class* s_table_class = nullptr;

void object_records_free(ObjectRecords* t) {
    Records* table = std::exchange(t->table, nullptr);
    if (!table) return;
    for (auto& kv : table->map) object_free(kv.second);
    delete table;
}

t_class* object_records_class() {
    std::lock_guard<std::mutex> g(s_lock);
    if (!s_table_class)
        s_table_class = kel::make_kernel_class("method_object_table", (long)sizeof(ObjectRecords), (method)object_records_free);
    return s_table_class;
}

Records* object_table(t_object* x, bool create) {
    t_object* t = nullptr;
    if (object_obex_lookup(x, s_key(), &t) == KEL_ERR_NONE && t) return reinterpret_cast<ObjectRecords*>(t)->table;
    if (!create) return nullptr;
    auto* h = static_cast<ObjectRecords*>(object_alloc(object_records_class()));
    if (!h) return nullptr;
    h->table = new Records;
    object_obex_store(x, s_key(), &h->ob);
    return h->table;
}

t_method_object* find_or_make(Records* table, t_symbol* s, const kel::MethodEntry* e, t_object* sticky_owner,
                              t_class* owner_class = nullptr) {
    if (!table) return nullptr;
    {
        std::lock_guard<std::mutex> g(table->lock);
        auto it = table->map.find(s);
        if (it != table->map.end() && it->second->m.m_fun == e->fn) return it->second;
    }
    // None yet, or the method was replaced: a new record.
    t_method_object* m = make(entry_of(e));
    if (!m) return nullptr;
    if (sticky_owner) kel_attr_apply_sticky_methods(sticky_owner, &m->ob);
    if (owner_class) {
        kel_attr_class_method_record_new(owner_class, s, &m->ob);
        if (void* made = class_extra_lookup(owner_class, s_hook_key()))
            reinterpret_cast<t_method_record_made>(made)(owner_class, m);
    }
    t_method_object* old = nullptr;
    {
        std::lock_guard<std::mutex> g(table->lock);
        t_method_object*& slot = table->map[s];
        old = slot;
        slot = m;
    }
    if (old) object_free(old);
    return m;
}

} // namespace

namespace kel {
MethodTable* obex_instance_methods(t_object* x);   // obex.cpp

void method_object_forget_instance(t_object* x, t_symbol* s) {
    Records* t = object_table(x, false);
    if (!t) return;
    t_method_object* m = nullptr;
    {
        std::lock_guard<std::mutex> g(t->lock);
        auto it = t->map.find(s);
        if (it == t->map.end()) return;
        m = it->second;
        t->map.erase(it);
    }
    object_free(m);
}

// A new instance method of an object with "sticky_method" settings gets its record now.
void method_object_instance_added(t_object* x, t_symbol* s) {
    if (kel_attr_has_sticky_methods(x)) object_getmethod_object(x, s);
}
} // namespace kel

t_method_object* method_object_new(method fn, const char* selector, ...) {
    if (!selector) return nullptr;
    t_messlist_entry e{};
    e.m_sym = gensym(selector);
    e.m_fun = fn;
    va_list ap;
    va_start(ap, selector);
    int n = 0;
    for (int k; n < 7 && (k = va_arg(ap, int)) != 0;) e.m_type[n++] = short(k);
    va_end(ap);
    e.m_count = (unsigned char)n;
    return make(e);
}

t_method_object* method_object_new_messlist(struct _messlist_entry* m) { return m ? make(*m) : nullptr; }

void method_object_free(t_method_object* m) {
    if (m) object_free(m);
}

method method_object_getmethod(t_method_object* m) { return m ? m->m.m_fun : nullptr; }
void method_object_setmethod(t_method_object* m, method fn) {
    if (m) m->m.m_fun = fn;
}
t_symbol* method_object_getname(t_method_object* m) { return m ? m->m.m_sym : nullptr; }
void method_object_setname(t_method_object* m, t_symbol* s) {
    if (m) m->m.m_sym = s;
}
struct _messlist_entry* method_object_getmesslist(t_method_object* m) { return m ? &m->m : nullptr; }
void method_object_setmesslist(t_method_object* m, struct _messlist_entry* entry) {
    if (m && entry) m->m = *entry;
}

t_method_object* class_getmethod_object(t_class* c, t_symbol* s) {
    if (!c || !s) return nullptr;
    kel::MethodEntry* e = kel::class_lookup(c, s);
    if (!e) return nullptr;
    return find_or_make(kel::class_table_of<t_method_object*>(c, s_key(), true), s, e, nullptr, c);
}

void class_setmethodrecordhook(t_class* c, t_method_record_made made) {
    if (c) class_extra_store(c, s_hook_key(), reinterpret_cast<void*>(made));
}

bool kel_class_method_record_made(t_class* c, t_symbol* s) {
    Records* table = c && s ? kel::class_table_of<t_method_object*>(c, s_key(), false) : nullptr;
    if (!table) return false;
    std::lock_guard<std::mutex> g(table->lock);
    return table->map.count(s) != 0;
}

t_method_object* object_getmethod_object(void* xv, t_symbol* s) {
    auto* x = static_cast<t_object*>(xv);
    if (!kel::is_live(x) || !s) return nullptr;
    if (kel::MethodTable* t = kel::obex_instance_methods(x))
        if (kel::MethodEntry* e = t->find(s)) return find_or_make(object_table(x, true), s, e, x);
    return class_getmethod_object(kel::class_of(x), s);
}

namespace {
long record_mark(t_method_object* m, const char* name) {
    if (!m || !kel::is_live(m)) return 0;
    t_symbol* s = gensym(name);
    return object_attr_get(m, s) && object_attr_getlong(m, s) ? 1 : 0;
}
} // namespace

long object_refpage_method_is_undocumented(t_object* x, t_method_object* m, long flags) {
    return record_mark(m, "undocumented") || record_mark(m, "obsolete") ? 1 : 0;
}

long object_refpage_method_is_groupreference(t_object* x, t_method_object* m, long flags) {
    return record_mark(m, "groupreference");
}
