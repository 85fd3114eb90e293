// Fuzz target: any bytes read as a vaultry XML data file fill slots of a small client
// tree or post one read error, never a write past the element stack, a crash or a leak.
// The reader is the bundle's own source; the few vaultry routines it calls are stood in
// for here by plain ones over the same records.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "externals/vaultry/vaultry_xmlread.cpp"

namespace {
void quiet(t_object*, long, long, const char*) {}

t_pattritem* node(const char* name, const char* path, char container = 0) {
    auto* n = (t_pattritem*)std::calloc(1, sizeof(t_pattritem));
    n->name = gensym(name);
    n->path = gensym(path);
    n->box = (t_object*)n;
    n->active = 1;
    n->container = container;
    n->slots = new std::map<t_atom_long, t_pattrslot*>();
    return n;
}

void add(t_pattritem* parent, t_pattritem* child) {
    if (!parent->children) parent->children = new ItemList();
    parent->children->push_back(child);
}

void each(ItemList* l, void (*fn)(t_pattritem*)) {
    if (!l) return;
    for (t_pattritem* n : *l) {
        fn(n);
        each(n->children, fn);
    }
}

void drop_records(t_pattritem* n) {
    for (auto& kv : *n->slots) {
        std::free(kv.second->atoms);
        std::free(kv.second);
    }
    n->slots->clear();
}
} // namespace

t_symbol* ps_empty = nullptr;

t_pattritem* vaultry_resolve_path_impl(t_vaultry* x, t_symbol* path, long) {
    auto it = x->d->paths.find(path);
    return it == x->d->paths.end() ? nullptr : it->second;
}
t_pattrslot* pattrslot_new(t_atom_long slot) {
    if (slot < 0) return nullptr;
    auto* s = (t_pattrslot*)std::calloc(1, sizeof(t_pattrslot));
    s->slot = slot;
    return s;
}
void pattrslot_set(t_pattrslot* s, long ac, const t_atom* av) {
    std::free(s->atoms);
    s->atoms = nullptr;
    s->count = 0;
    if (ac < 1) return;
    s->atoms = (t_atom*)std::malloc(sizeof(t_atom) * size_t(ac));
    std::memcpy(s->atoms, av, sizeof(t_atom) * size_t(ac));
    s->count = ac;
}
void vaultry_slotname_set(t_vaultry* x, t_atom_long n, t_symbol* name) {
    auto& v = x->d->slotnames;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->first == n) {
            v.erase(it);
            break;
        }
    if (name && name != ps_empty) v.emplace_back(n, name);
}
void vaultry_markchanged(t_vaultry*) {}
void vaultry_windows_update(t_vaultry*, t_pattritem*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static t_vaultry* x = [] {
        obex_init();
        kel_set_post_sink(&quiet);
        ps_empty = gensym("");
        auto* v = (t_vaultry*)std::calloc(1, sizeof(t_vaultry));
        v->d = new VaultryData();
        v->d->items = new ItemList();
        t_pattritem* top = node("", "");
        v->d->items->push_back(top);
        t_pattritem* voice = node("voice", "voice");
        t_pattritem* bag = node("bag", "bag", 1);
        add(top, node("gain", "gain"));
        add(top, voice);
        add(top, bag);
        add(voice, node("pan", "voice::pan"));
        add(bag, node("inner", "inner"));
        v->activewritemode = 1;
        return v;
    }();
    static bool mapped = [] {
        std::function<void(ItemList*)> map = [&](ItemList* l) {
            if (!l) return;
            for (t_pattritem* n : *l) {
                x->d->paths[n->path] = n;
                map(n->children);
            }
        };
        map(x->d->items);
        return true;
    }();
    (void)mapped;
    std::string text(reinterpret_cast<const char*>(data), size);
    vaultry_xml_parse(x, text.data(), text.size());
    // Every record belongs to a used slot of one or more; none is left without its atoms.
    each(x->d->items, [](t_pattritem* n) {
        for (auto& kv : *n->slots)
            if (kv.first < 1 || !x->d->used.count(kv.first) || (kv.second->count > 0 && !kv.second->atoms)) std::abort();
    });
    each(x->d->items, drop_records);
    x->d->used.clear();
    x->d->slotnames.clear();
    return 0;
}
