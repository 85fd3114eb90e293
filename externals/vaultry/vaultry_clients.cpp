// The vaultry's clients: the records of the client tree, harvesting and announcements,
// registration and forgetting, lookups, aliases and subscriptions; then the clients'
// values, their change notices and the per-client settings.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "data/dictionary.h"
#include "data/hashtab.h"
#include "externals/vaultry/vaultry.h"
#include "kernel/kel_attr.h"
#include "params/kel_params.h"
#include "sched/kel_qelem.h"

// Keeps a tree of nodes that mirrors the patcher hierarchy, one node per level or client, and
// moves values between the clients and those nodes. A harvest forgets the old nodes, makes the
// clients announce themselves, and the announcements rebuild the tree and register each node in
// two tables, one by path and one by box or attribute object. Change notices find their node
// through the second table, messages through the first or through an alias. Forgetting only clears
// a node's box and table entries; a separate purge frees it, so that settings survive a new
// harvest. pattrlookup_init must run before the rest, since it fills the symbols used here.
t_class* pattritem_class = nullptr;
t_class* pattrlookup_class = nullptr;

namespace {

t_symbol *ps_client_add, *ps_client_remove, *ps_isgreedy, *ps_default_active, *ps_default_priority,
    *ps_default_interp, *ps_pattrpullvalue, *ps_getname, *ps_alias, *ps_resolvealias, *ps_subscriptionlist,
    *ps_done, *ps_clientlist, *ps_dump, *ps_priority, *ps_active, *ps_interp, *ps_dictionary, *ps_front, *ps_data,
    *ps_interp_arg, *ps_box_ns;

// The type of the event context in which a vaultry sets a client's value.
constexpr long kVaultryContext = 15;

// An empty prefix adds no separator: "" and "voice" give "voice", then "voice" and "gain" give
// "voice::gain".
std::string joined(const std::string& a, const char* b) { return a.empty() ? std::string(b) : a + "::" + b; }

// Symbols are interned, so comparing pointers is enough. The first node of that name wins, and a
// null list simply finds nothing.
t_pattritem* child_named(ItemList* list, t_symbol* name) {
    if (!list) return nullptr;
    for (t_pattritem* n : *list)
        if (n->name == name) return n;
    return nullptr;
}

// ps_top takes the place of a box where no patcher encloses the level. It is a symbol, so it must
// be kept out of jbox_get_object.
t_object* client_of(t_object* box) { return box && box != (t_object*)ps_top ? jbox_get_object((t_jbox*)box) : nullptr; }

// The top node stands for the level that holds the vaultry itself. It is the first entry of the
// item list, whatever its name.
bool is_top(t_vaultry* x, t_pattritem* node) { return x->d->items && !x->d->items->empty() && x->d->items->front() == node; }

// The client asks to be read before every store when it answers so.
void set_box(t_pattritem* node, t_object* box, t_symbol* path) {
    // The pull flag is worked out again at each call, so a node that gets a different box doesn't
    // inherit the answer of the former client.
    node->box = box;
    node->path = path;
    node->pull = 0;
    if (t_object* o = client_of(box))
        if (method m = zgetfn(o, ps_pattrpullvalue)) node->pull = (long)(intptr_t)m(o) ? 1 : 0;
}

long greedy_search(t_vaultry* x) {
    if (x->subscribemode) return 1;
    // The search starts at the parent patcher, so vaultries beside this one don't count, only
    // those in enclosing patchers. Boxes without a scripting name are passed over.
    for (t_jpatcher* p = jpatcher_get_parentpatcher((t_jpatcher*)x->patcher); p; p = jpatcher_get_parentpatcher(p))
        for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) {
            t_object* o = jbox_get_object(b);
            if (!pattr_common_jbox_get_varname((t_object*)b) || !o || object_classname(o) != ps_vaultry) continue;
            if (method m = zgetfn(o, ps_isgreedy))
                if ((long)(intptr_t)m(o) == 1) return 1;
        }
    return 0;
}

void flat_again(t_vaultry* x) {
    pattrwin_cwin_rebuild(x);
    pattrwin_swin_rebuild(x);
}

void vaultry_harvest(t_vaultry* x, t_object* patcher) {
    // The objects are copied to a vector before any of them is called, so the walk no longer
    // depends on the patcher's box list while clients run their own code. No node is made here:
    // that happens in vaultry_pattr_new and vaultry_autopattr_new.
    std::vector<t_object*> objects;
    for (t_jbox* b = jpatcher_get_firstobject((t_jpatcher*)patcher); b; b = jbox_get_nextobject(b))
        if (t_object* o = jbox_get_object(b)) objects.push_back(o);
    for (t_object* o : objects) {
        if (o == &x->ob || jpatcher_is_patcher(o)) continue;
        t_symbol* c = object_classname(o);
        if (pattr_common_validate_method(o, ps_ispattr) || c == ps_vaultry || c == ps_autopattr)
            if (method m = zgetfn(o, ps_bubble_now)) m(o);
    }
    // With greedy at 2 the harvest stays in the vaultry's own patcher. The announcement functions
    // apply the same limit by comparing patchers[0].
    if (x->greedy == 2) return;
    for (t_object* o : objects) {
        if (jpatcher_is_patcher(o)) {
            vaultry_harvest(x, o);
            continue;
        }
        method m = zgetfn(o, gensym("subpatcher"));
        if (!m) continue;
        // An object may hold several patchers, so it is asked for index 0, 1, 2 and so on until it
        // answers null or something that isn't a patcher.
        for (long i = 0;; ++i) {
            auto* sub = (t_object*)m(o, i, nullptr);
            if (!sub || !jpatcher_is_patcher(sub)) break;
            vaultry_harvest(x, sub);
        }
    }
}

// Table path, lookup key and listening: the node becomes registered.
long vaultry_addnew(t_vaultry* x, t_pattritem* node, bool read) {
    // A container's path leaves out its own name, so the name is added here to tell its table
    // entry from that of its level. An autopattr "ap" in "voice" has the path "voice" but is
    // registered as "voice::ap".
    std::string lookup = node->container ? joined(node->path->s_name, node->name->s_name) : node->path->s_name;
    t_symbol* lp = gensym(lookup.c_str());
    t_symbol* attr = nullptr;
    // A node with an empty lookup path, such as the top one, resolves to no box and leaves here
    // unregistered. walk_down ignores the result and goes on to the next level.
    t_jbox* box = lookup.empty() ? nullptr : jpatcher_resolvebox((t_jpatcher*)x->patcher, lp, &attr);
    if (!box) return 0;
    // The key is what a change notice will carry: the attribute object when the path ends in an
    // attribute, otherwise the box. Two attributes of one box thus keep separate entries.
    t_object* key = (t_object*)box;
    node->attr = nullptr;
    if (attr) {
        node->attr = attr;
        if (t_object* o = jbox_get_object(box))
            if (t_attr* a = object_attr_get(o, attr)) key = (t_object*)a;
    }
    node->tablepath = lp;
    // The old value is dropped first, so that a failed read leaves the node empty instead of
    // holding a value from an earlier box.
    if (read) {
        vaultry_freeatoms(*node->value);
        vaultry_item_data_get(x, node);
    }
    t_pattrlookup* l = pattrlookup_new(node);
    if (!l) {
        object_error(&x->ob, "could not create quick-lookup object for this item %s", node->path->s_name);
        return 0;
    }
    // A key has one lookup record. A newer node for the same key replaces the record, and the old
    // one is freed here because the table owns it.
    auto old = x->d->lookups.find(key);
    if (old != x->d->lookups.end()) {
        object_free(old->second);
        old->second = l;
    } else {
        x->d->lookups.emplace(key, l);
    }
    node->lookupkey = key;
    x->d->paths[lp] = node;
    if (read && x->outputmode && !x->pending && !node->value->empty())
        vaultry_out(x, node->path, (long)node->value->size(), node->value->data());
    // The top node is not listened to, and vaultry_item_forget makes the same exception when it
    // detaches.
    if (!is_top(x, node) && object_valid(node->box) && pattr_common_attach_byptr(&x->ob, node->box) == 0) {
        // Inside a Kel plug-in device the host orders the parameters: recall follows that order.
        t_object* o = jbox_get_object((t_jbox*)node->box);
        if (o && object_parameter_is_parameter(o) && object_parameter_is_in_keltilde(o))
            node->priority = object_parameter_get_order(o);
    }
    if (x->notifymode) {
        t_atom a;
        atom_setsym(&a, lp);
        vaultry_out(x, ps_client_add, 1, &a);
    }
    return 1;
}

// A new or adopted node for NAME in LIST.
t_pattritem* take_node(t_vaultry* x, ItemList* list, t_symbol* name, t_symbol* path, bool adopt, bool* fresh,
                       const char* failure) {
    *fresh = false;
    if (t_pattritem* n = child_named(list, name)) return n;
    // Adopting takes the node out of the pending table, so ownership passes to the list it is
    // pushed on. A node kept for this path brings its stored settings along.
    t_pattritem* n = adopt ? vaultry_resolve_path_impl(x, path, 1) : nullptr;
    if (n && x->d->paths.count(path)) n = nullptr;   // a registered node is not a pending one
    if (!n) n = pattritem_new(name, &x->ob);
    if (!n) {
        object_error(&x->ob, "%s", failure);
        return nullptr;
    }
    *fresh = true;
    list->push_back(n);
    return n;
}

// Walks from the level above the vaultry's patcher down to level 0; the node of level 0.
t_pattritem* walk_down(t_vaultry* x, t_object** patchers, t_symbol** names, long depth, bool autopattr, bool* fresh) {
    // Index depth - 1 is the outermost level and index 0 the announcing client, so the loop counts
    // down while the list moves from parent to children.
    ItemList* list = x->d->items;
    std::string path;
    t_pattritem* node = nullptr;
    for (long j = depth - 1; j >= 0; --j) {
        t_object* pj = patchers[j];
        t_symbol* nj = names[j];
        if (!nj || nj == ps_empty) return nullptr;
        t_object* box = pj == (t_object*)ps_top ? (t_object*)ps_top
                                                : (t_object*)jpatcher_resolvebox((t_jpatcher*)pj, nj, nullptr);
        if (!box) return nullptr;
        // The autopattr's own name is no part of its members' paths.
        if (j < depth - 1 && !(autopattr && j == 0)) path = joined(path, nj->s_name);
        t_symbol* ps = gensym(path.c_str());
        node = take_node(x, list, nj, ps, !autopattr && j < depth - 1, fresh,
                         autopattr && j == 0 ? "vaultry: error allocating autopattr contents"
                                             : "could not allocate internal patcher storage item");
        if (!node) return nullptr;
        // Box, path and the container flag must be in place before vaultry_addnew, which builds
        // the lookup path from them and listens to the box. A node that was forgotten earlier
        // comes back to life here under its old settings.
        set_box(node, box, ps);
        if (autopattr && j == 0) node->container = node->member = 1;
        // The value is read only for the client itself, at level 0. Levels above it and autopattr
        // containers are registered without a value.
        vaultry_addnew(x, node, !autopattr && j == 0);
        if (j > 0) {
            if (!node->children) node->children = new ItemList();
            if (!node->children) {
                object_error(&x->ob, "could not iterate patcher tree.");
                return nullptr;
            }
            list = node->children;
        }
    }
    return node;
}

bool takes_announcement(t_vaultry* x, t_object** patchers, long depth) {
    if (!x->d->items) return false;
    t_object* parent = (t_object*)jpatcher_get_parentpatcher((t_jpatcher*)x->patcher);
    // The outermost patcher of the announcement must be the one right above the vaultry's patcher,
    // or ps_top when there is none. A chain that ends at another level would put its nodes in the
    // wrong place of the tree.
    return patchers[depth - 1] == (parent ? parent : (t_object*)ps_top);
}

bool path_matches(t_vaultry* x, const std::string& client) {
    if (!x->subscribemode) return false;
    for (t_symbol* s : x->d->subscriptions) {
        size_t n = std::strlen(s->s_name);
        if (client == s->s_name) return true;
        // From the start of the path, at a level boundary: "voice" takes voice::gain only.
        if (n && client.size() > n + 1 && client.compare(0, n, s->s_name) == 0 && client.compare(n, 2, "::") == 0)
            return true;
    }
    return false;
}

// Clears the node and all that lies below it by calling vaultry_list_forget, which calls back here
// for each child. The nodes stay in their lists until vaultry_dopurge.
void forget_tree(t_vaultry* x, t_pattritem* node) {
    vaultry_item_forget(x, node);
    if (node->children) vaultry_list_forget(x, node->children);
}

// A strict "less than", as the standard sort needs: two equal priorities compare false both ways,
// which lets the stable sort keep their order.
long vaultry_pattritem_sort(t_pattritem* a, t_pattritem* b) { return a->priority < b->priority; }

void apply_interp(t_vaultry* x, t_pattritem* n, long ac, t_atom* av);

} // namespace

// ---------------------------------------------------------------- records

void pattritem_init() {
    // Registering pattritem_free with the class makes object_free on a node release its value, its
    // slots and its whole subtree.
    pattritem_class = class_new("pattritem", nullptr, (method)pattritem_free, (long)sizeof(t_pattritem), nullptr, 0);
    class_register(gensym("nobox"), pattritem_class);
}

void pattrlookup_init() {
    // This class has no free function: freeing a lookup record leaves the node it points to
    // untouched, as the tree owns the nodes.
    pattrlookup_class = class_new("pattrlookup", nullptr, nullptr, (long)sizeof(t_pattrlookup), nullptr, 0);
    class_register(gensym("nobox"), pattrlookup_class);
    ps_client_add = gensym("client_add");
    ps_client_remove = gensym("client_remove");
    ps_isgreedy = gensym("isgreedy");
    ps_default_active = gensym("default_active");
    ps_default_priority = gensym("default_priority");
    ps_default_interp = gensym("default_interp");
    ps_pattrpullvalue = gensym("pattrpullvalue");
    ps_getname = gensym("getname");
    ps_alias = gensym("alias");
    ps_resolvealias = gensym("resolvealias");
    ps_subscriptionlist = gensym("subscriptionlist");
    ps_done = gensym("done");
    ps_clientlist = gensym("clientlist");
    ps_dump = gensym("dump");
    ps_priority = gensym("priority");
    ps_active = gensym("active");
    ps_interp = gensym("interp");
    ps_dictionary = gensym("dictionary");
    ps_front = gensym("front");
    ps_data = gensym("data");
    ps_interp_arg = gensym("interp_arg");
    ps_box_ns = gensym("box");
}

t_pattritem* pattritem_new(t_symbol* name, t_object* owner) {
    auto* x = (t_pattritem*)object_alloc(pattritem_class);
    if (!x) return nullptr;
    x->name = name;
    x->path = gensym("");
    x->interp = PATTR_LINEAR;
    x->tablename = gensym("");
    x->active = 1;
    // The value vector and the slot map belong to the node and exist from the start, so other code
    // uses them without a null test. The child list is made only when a level needs one.
    x->value = new std::vector<t_atom>();
    x->slots = new std::map<t_atom_long, t_pattrslot*>();
    x->owner = owner;
    return x;
}

void pattritem_free(t_pattritem* x) {
    // The path and lookup tables are not touched here. A registered node must go through
    // vaultry_item_forget first, or the tables would keep pointers to freed memory.
    if (x->value) vaultry_freeatoms(*x->value);
    delete x->value;
    if (x->slots)
        for (auto& kv : *x->slots) object_free(kv.second);
    delete x->slots;
    if (x->children)
        for (t_pattritem* c : *x->children) object_free(c);
    delete x->children;
}

t_pattrlookup* pattrlookup_new(t_pattritem* item) {
    auto* x = (t_pattrlookup*)object_alloc(pattrlookup_class);
    if (x) x->item = item;
    return x;
}

void vaultry_copyatoms(std::vector<t_atom>& to, long ac, const t_atom* av) {
    // The old atoms are released before the new ones are read, so av must not point into the
    // target vector. A negative count is taken as 0.
    vaultry_freeatoms(to);
    to.assign(av, av + (ac > 0 ? ac : 0));
    // Object atoms are cloned, which makes the vector the owner of its objects. That is why
    // vaultry_freeatoms may free them without harming the source.
    for (t_atom& a : to)
        if (atom_gettype(&a) == A_OBJ && atom_getobj(&a)) atom_setobj(&a, object_clone(atom_getobj(&a)));
}

void vaultry_freeatoms(std::vector<t_atom>& v) {
    // Objects are checked with object_valid before they are freed, since one may have gone before
    // its vector is emptied.
    for (t_atom& a : v)
        if (atom_gettype(&a) == A_OBJ && atom_getobj(&a) && object_valid(atom_getobj(&a))) object_free(atom_getobj(&a));
    v.clear();
}

void vaultry_sort(ItemList* list) {
    // Equal priorities keep their order; a level already in order is left as it is.
    if (!list || std::is_sorted(list->begin(), list->end(), vaultry_pattritem_sort)) return;
    std::stable_sort(list->begin(), list->end(), vaultry_pattritem_sort);
}

ItemList* vaultry_toplist(t_vaultry* x) {
    if (!x->d->items || x->d->items->empty()) return nullptr;
    // The result is the level of the vaultry's own patcher, one below the top node. It may be null
    // when that node has no children yet.
    return x->d->items->front()->children;
}

// ---------------------------------------------------------------- harvest and announcements

void vaultry_harvest_start(t_vaultry* x, long purge) {
    // Old nodes are forgotten but not freed. A client that announces itself again is found by name
    // and keeps its slots, priority and interpolation.
    if (x->d->items) vaultry_list_forget(x, x->d->items);
    else x->d->items = new ItemList();
    // While this flag is set, announcements are let through even when the vaultry is still
    // pending, and a nested vaultry doesn't start another harvest.
    x->harvesting = 1;
    pattr_common_cache(1);
    vaultry_harvest(x, x->patcher);
    pattr_common_cache(0);
    x->harvesting = 0;
    // Nodes that nobody claimed during the harvest still have no box, and the purge frees them
    // together with their stored slots. Without it they stay in the tree, ready for a client that
    // returns.
    if (purge) vaultry_dopurge(x, x->d->items);
    flat_again(x);
}

long vaultry_pattr_new(t_vaultry* x, t_object** patchers, t_symbol** names, long depth, long mode) {
    if (depth < 1) return 0;
    if (x->pending && !x->harvesting) return 0;
    if (x->subscribemode) {
        // A client outside the subscriptions gets the answer 1 straight away and no node.
        if (!vaultry_matches_subscription(x, patchers, names, depth)) return 1;
    } else if (mode == 0) {
        // For mode 0, greedy at 2 narrows the intake to clients in the vaultry's own patcher. Any
        // other mode is accepted only with greedy at 1.
        if (x->greedy == 2 && patchers[0] != x->patcher) return 0;
    } else if (x->greedy != 1) {
        return 0;
    }
    if (takes_announcement(x, patchers, depth)) {
        bool fresh = false;
        t_pattritem* node = walk_down(x, patchers, names, depth, false, &fresh);
        t_object* client = node ? client_of(node->box) : nullptr;
        if (client && object_classname(client) == ps_vaultry) {
            node->nested = 1;
            // The new harvest makes the nested vaultry announce itself again and so leads back to
            // this point. The guard stops that from going round without end.
            if (!x->nestedguard && !x->harvesting) {
                x->nestedguard = 1;
                vaultry_harvest_start(x, 0);
                x->nestedguard = 0;
            }
        } else if (client && fresh && object_classname(client) == ps_pattr) {
            // These defaults are applied only when this call has just put the node in its list. A
            // node found again by name keeps the settings it has.
            if (object_attr_getlong(client, ps_default_active) == 0) node->active = 0;
            if (t_atom_long p = object_attr_getlong(client, ps_default_priority)) node->priority = p;
            long ac = 0;
            t_atom* av = nullptr;
            if (object_attr_getvalueof(client, ps_default_interp, &ac, &av) == 0 && ac > 0) {
                // apply_interp expects the arguments of an "interp" message, with the client in
                // front. A default of "pow 2" therefore becomes path, pow, 2.
                std::vector<t_atom> msg(1);
                atom_setsym(&msg[0], node->path);
                msg.insert(msg.end(), av, av + ac);
                apply_interp(x, node, long(msg.size()), msg.data());
            }
            sysmem_freeptr(av);
        }
        if (node) flat_again(x);
    }
    return greedy_search(x);
}

long vaultry_autopattr_new(t_vaultry* x, t_object** patchers, t_symbol** names, long depth, long mode) {
    if (depth < 1) return 0;
    if (x->pending && !x->harvesting) return 0;
    if (!x->subscribemode) {
        if (mode == 0) {
            if (x->greedy == 2 && patchers[0] != x->patcher) return 0;
        } else if (x->greedy != 1) {
            return 0;
        }
    }
    if (!takes_announcement(x, patchers, depth)) return greedy_search(x);
    bool fresh = false;
    t_pattritem* node = walk_down(x, patchers, names, depth, true, &fresh);
    t_object* ap = node ? client_of(node->box) : nullptr;
    if (!ap) return greedy_search(x);
    if (!node->children) node->children = new ItemList();
    method m = zgetfn(ap, ps_getattachtab);
    auto* tab = m ? (t_hashtab*)m(ap) : nullptr;
    long n = 0;
    t_symbol** keys = nullptr;
    if (tab) hashtab_getkeys(tab, &n, &keys);
    if (n) symbolarray_sort(n, keys);
    for (long i = 0; i < n; ++i) {
        t_symbol* path = gensym(joined(node->path->s_name, keys[i]->s_name).c_str());
        // In subscribe mode the members are tested one by one, so a container may get its node
        // while only some of its members do.
        if (x->subscribemode && !path_matches(x, path->s_name)) continue;
        bool made = false;
        // Members are adopted by path, unlike the container itself, so settings that wait for
        // "voice::gain" reach the node made here.
        t_pattritem* member = take_node(x, node->children, keys[i], path, true, &made,
                                        "vaultry: error allocating autopattr contents");
        if (!member) break;
        t_object* box = nullptr;
        if (hashtab_lookup(tab, keys[i], &box) == 0 && box) {
            // The box goes in before the member is registered, because vaultry_addnew listens to
            // it and reads the value from it.
            set_box(member, box, path);
            member->member = 1;
            vaultry_addnew(x, member, true);
        }
    }
    sysmem_freeptr(keys);
    flat_again(x);
    return greedy_search(x);
}

long vaultry_matches_subscription(t_vaultry* x, t_object**, t_symbol** names, long depth) {
    if (!x->subscribemode) return 0;
    std::string path;
    // Starts at depth - 2 to leave out the outermost name, as walk_down does, so that a
    // subscription is written like a client path. Names {gain, voice, main} give "voice::gain".
    for (long j = depth - 2; j >= 0; --j)
        if (names[j]) path = joined(path, names[j]->s_name);
    return path_matches(x, path) ? 1 : 0;
}

// ---------------------------------------------------------------- forgetting

void vaultry_item_forget(t_vaultry* x, t_pattritem* node) {
    pattrwin_delete1row(x, node);
    if (node->tablepath) {
        auto it = x->d->paths.find(node->tablepath);
        // The entry may by now belong to another node that took the same path or key, so it is
        // erased only when it still points to this one. The lookup table gets the same test.
        if (it != x->d->paths.end() && it->second == node) x->d->paths.erase(it);
    }
    if (node->lookupkey) {
        auto it = x->d->lookups.find(node->lookupkey);
        if (it != x->d->lookups.end() && it->second->item == node) {
            object_free(it->second);
            x->d->lookups.erase(it);
        }
        node->lookupkey = nullptr;
    }
    // A node without a box was forgotten before. Leaving here keeps it from being detached or
    // reported as removed a second time.
    if (!node->box) return;
    if (!is_top(x, node) && node->box != (t_object*)ps_top && object_valid(node->box))
        object_detach_byptr(x, node->box);
    // Only nodes without a child list are reported as removed. Levels and filled containers go
    // silently, while their children report for themselves.
    if (!node->children && x->notifymode) {
        t_atom a;
        atom_setsym(&a, node->path);
        vaultry_out(x, ps_client_remove, 1, &a);
    }
    // A null box marks the node as forgotten. vaultry_dopurge frees by this mark, and walks over
    // clients skip it. The slots and settings stay.
    node->box = nullptr;
    vaultry_freeatoms(*node->value);
}

void vaultry_list_forget(t_vaultry* x, ItemList* list) {
    for (t_pattritem* n : *list) forget_tree(x, n);
}

long vaultry_dopurge(t_vaultry* x, ItemList* list) {
    // Runs from the end so that an erase moves only entries already seen. Removing index 2 of 4
    // shifts index 3, and the loop goes on with 1.
    for (size_t i = list->size(); i-- > 0;) {
        t_pattritem* n = (*list)[i];
        if (!n->box) {
            list->erase(list->begin() + long(i));
            object_free(n);
        } else if (n->children) {
            // A result of 1 means the child list has become empty, and the caller deletes it. The
            // node then counts as one without children.
            if (vaultry_dopurge(x, n->children)) {
                delete n->children;
                n->children = nullptr;
            }
        }
    }
    return list->empty() ? 1 : 0;
}

void vaultry_client_gone(t_vaultry* x, t_symbol*, t_object* sender, void* data) {
    t_pattritem* parent = nullptr;
    t_pattritem* node = x->d->items ? vaultry_resolve_object(x->d->items, sender, nullptr, &parent) : nullptr;
    if (!node) {
        object_detach_byptr(x, sender);
        return;
    }
    // When the sender's node has children and data is given, data is read as the name of a child
    // and only that child is forgotten. Otherwise the node goes with all below it.
    if (!node->children || !data) {
        forget_tree(x, node);
    } else if (t_pattritem* c = child_named(node->children, (t_symbol*)data)) {
        forget_tree(x, c);
    }
    bool rebuild = false;
    if (parent && (parent->container || parent->children)) {
        // A container that loses a member asks for a new harvest. Any other parent does so only
        // when none of its children has a box left.
        rebuild = parent->container;
        if (!rebuild && parent->children) {
            rebuild = true;
            for (t_pattritem* c : *parent->children)
                if (c->box) rebuild = false;
        }
    }
    t_object* o = object_valid(sender) ? client_of(sender) : nullptr;
    // The harvest is put on the queue instead of being run here, so this handler finishes with the
    // tree's nodes still in place.
    if (o && (rebuild || jpatcher_is_patcher(o) || object_classname(o) == ps_vaultry || zgetfn(o, gensym("subpatcher"))))
        qelem_set((t_qelem*)x->harvestq);
    else if (rebuild)
        qelem_set((t_qelem*)x->harvestq);
    vaultry_windows_update(x, nullptr);
}

void vaultry_autopattr_notify(t_vaultry* x, t_symbol* msg, t_object* sender, t_symbol* name) {
    // The sender is the autopattr's box, the key under which vaultry_addnew registered the
    // container. Without that entry the notice is ignored.
    auto it = x->d->lookups.find(sender);
    if (it == x->d->lookups.end() || !name) return;
    t_pattritem* container = it->second->item;
    if (!container->children) return;
    if (msg == ps_autopattr_notify_free) {
        if (t_pattritem* c = child_named(container->children, name)) forget_tree(x, c);
        return;
    }
    t_symbol* path = gensym(joined(container->path->s_name, name->s_name).c_str());
    t_object* ap = client_of(sender);
    method m = ap ? zgetfn(ap, ps_resolvename) : nullptr;
    auto* box = m ? (t_object*)m(ap, name) : nullptr;
    if (!box) return;
    if (x->subscribemode && !path_matches(x, path->s_name)) return;
    bool made = false;
    t_pattritem* c = take_node(x, container->children, name, path, false, &made, "error allocating autopattr contents");
    // The same box again means that the member is already registered, so a repeated notice changes
    // nothing. A different box replaces the old one in the same node.
    if (!c || c->box == box) return;
    set_box(c, box, path);
    c->member = 1;
    if (method g = zgetfn(ap, ps_getp)) g(ap);
    vaultry_addnew(x, c, true);
    qelem_set((t_qelem*)x->rebuildq);
}

// ---------------------------------------------------------------- lookups

t_pattritem* vaultry_resolve_path_impl(t_vaultry* x, t_symbol* path, long adopt) {
    if (!path) return nullptr;
    // Registered nodes come first, then those still waiting for their client. A pending node is
    // returned to any caller but leaves its table only when adopted, and then the caller owns it.
    auto it = x->d->paths.find(path);
    if (it != x->d->paths.end()) return it->second;
    auto p = x->d->pendingitems.find(path);
    if (p != x->d->pendingitems.end()) {
        t_pattritem* n = p->second;
        if (adopt) x->d->pendingitems.erase(p);
        return n;
    }
    // A path with leading colons isn't looked up as text. The patcher resolves it to a box, and
    // the tree is searched for the node with that box.
    if (!std::strncmp(path->s_name, "::", 2) && x->d->items)
        if (t_jbox* b = jpatcher_resolvebox((t_jpatcher*)x->patcher, path, nullptr))
            return vaultry_resolve_object(x->d->items, (t_object*)b, nullptr, nullptr);
    return nullptr;
}

t_pattritem* vaultry_resolve_path_long(ItemList* list, const char* path) {
    if (!list || !path) return nullptr;
    // Splits at the first colon and skips the whole run of colons: "voice::gain" gives "voice" and
    // "gain". A single colon separates just as well.
    const char* colon = std::strchr(path, ':');
    std::string first = colon ? std::string(path, colon) : std::string(path);
    const char* rest = colon;
    while (rest && *rest == ':') ++rest;
    if (t_pattritem* n = child_named(list, gensym(first.c_str()))) {
        if (!rest || !*rest) return n;
        if (t_pattritem* r = vaultry_resolve_path_long(n->children, rest)) return r;
    }
    // Container names don't appear in client paths, so the whole remaining path is tried inside
    // each container. "gain" is found there even when the level itself has only the autopattr
    // "ap".
    for (t_pattritem* n : *list)
        if (n->container && n->children)
            if (t_pattritem* r = vaultry_resolve_path_long(n->children, path)) return r;
    return nullptr;
}

t_pattritem* vaultry_resolve_object(ItemList* list, t_object* box, t_symbol* attr, t_pattritem** parent) {
    if (!list) return nullptr;
    // The level itself is searched before anything deeper. A null attr accepts any node with this
    // box, so the first one in list order is returned.
    for (t_pattritem* n : *list)
        if (n->box == box && (!attr || n->attr == attr)) return n;
    for (t_pattritem* n : *list)
        if (n->children) {
            t_pattritem* found = vaultry_resolve_object(n->children, box, attr, parent);
            if (found) {
                // Set on the way back up and only while still null, so it ends as the direct
                // parent and not a higher level. The caller must pass it in as null; it stays null
                // when the node is in the first list.
                if (parent && !*parent) *parent = n;
                return found;
            }
        }
    return nullptr;
}

t_symbol* vaultry_alias_resolve(t_vaultry* x, t_symbol* alias) {
    if (!alias || alias == ps_empty) return nullptr;
    auto it = x->d->aliases.find(alias);
    return it == x->d->aliases.end() ? nullptr : it->second;
}

t_symbol* vaultry_alias_lookup(t_vaultry* x, t_symbol* path) {
    t_pattritem* n = vaultry_resolve_path_impl(x, path, 0);
    return n ? n->alias : nullptr;
}

t_pattritem* vaultry_find(t_vaultry* x, t_symbol* s) {
    // A path wins over an alias of the same spelling, since the alias table is asked only when no
    // node answers to the text itself.
    if (t_pattritem* n = vaultry_resolve_path_impl(x, s, 0)) return n;
    t_symbol* p = vaultry_alias_resolve(x, s);
    return p ? vaultry_resolve_path_impl(x, p, 0) : nullptr;
}

void vaultry_attach_aliases(t_vaultry* x) {
    for (auto it = x->d->aliases.begin(); it != x->d->aliases.end();) {
        t_pattritem* n = vaultry_resolve_path_impl(x, it->second, 0);
        // Pending nodes count as found too. An alias whose path leads to no node is dropped, and
        // erase hands back the next entry so that the loop can go on.
        if (n) {
            n->alias = it->first;
            ++it;
        } else {
            it = x->d->aliases.erase(it);
        }
    }
}

// ---------------------------------------------------------------- registry messages

namespace {

void vaultry_purge(t_vaultry* x) {
    if (x->d->items) vaultry_dopurge(x, x->d->items);
}

void vaultry_alias(t_vaultry* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || atom_gettype(av) != A_SYM || atom_getsym(av) == ps_empty) return;
    t_symbol* path = atom_getsym(av);
    // A missing or non-symbol second argument counts as the empty alias, which removes the one the
    // client has.
    t_symbol* alias = ac > 1 && atom_gettype(av + 1) == A_SYM ? atom_getsym(av + 1) : ps_empty;
    if (x->pending) {
        // While the vaultry is pending, the alias is only noted in the table and no node is needed
        // yet. vaultry_attach_aliases makes the link to the node.
        if (alias != ps_empty) x->d->aliases[alias] = path;
        return;
    }
    t_pattritem* n = vaultry_resolve_path_impl(x, path, 0);
    if (!n || alias == n->alias) return;
    if (alias == ps_empty) {
        if (n->alias) x->d->aliases.erase(n->alias);
        // Even a single colon is refused, because vaultry_resolve_path_long would take it as a
        // separator and split the name.
        n->alias = nullptr;
    } else if (std::strchr(alias->s_name, ':')) {
        object_error(&x->ob, "alias cannot contain separator ('%s')", "::");
        return;
    } else if (x->d->aliases.count(alias)) {
        object_error(&x->ob, "alias must be unique");
        return;
    } else {
        // The table entry and the node's own field must change together. The former alias is
        // removed first, or it would go on leading to this client.
        if (n->alias) x->d->aliases.erase(n->alias);
        x->d->aliases[alias] = path;
        n->alias = alias;
    }
    vaultry_markchanged(x);
    vaultry_windows_update(x, nullptr);
}

void vaultry_getalias(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    if (vaultry_queue(x, s, ac, av) || ac < 1 || atom_gettype(av) != A_SYM) return;
    t_pattritem* n = vaultry_resolve_path_impl(x, atom_getsym(av), 0);
    t_atom out[2];
    out[0] = av[0];
    // A reply goes out even when the client is unknown or has no alias; the empty symbol then
    // stands in the second place.
    atom_setsym(out + 1, n && n->alias ? n->alias : ps_empty);
    vaultry_out(x, ps_alias, 2, out);
}

void vaultry_resolvealias(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    if (vaultry_queue(x, s, ac, av) || ac < 1 || atom_gettype(av) != A_SYM) return;
    t_symbol* p = vaultry_alias_resolve(x, atom_getsym(av));
    t_atom out[2];
    out[0] = av[0];
    atom_setsym(out + 1, p ? p : ps_empty);
    vaultry_out(x, ps_resolvealias, 2, out);
}

void vaultry_subscribe(t_vaultry* x, t_symbol*, long ac, t_atom* av) {
    bool any = false;
    for (long i = 0; i < ac; ++i)
        if (atom_gettype(av + i) == A_SYM) {
            t_symbol* s = atom_getsym(av + i);
            any = true;
            // A path that is already listed isn't added twice, yet the harvest is still queued, as
            // it is after any message with at least one symbol.
            if (std::find(x->d->subscriptions.begin(), x->d->subscriptions.end(), s) == x->d->subscriptions.end())
                x->d->subscriptions.push_back(s);
        }
    if (any) qelem_set((t_qelem*)x->harvestq);
}

void vaultry_unsubscribe(t_vaultry* x, t_symbol*, long ac, t_atom* av) {
    for (long i = 0; i < ac; ++i) {
        auto& v = x->d->subscriptions;
        v.erase(std::remove(v.begin(), v.end(), atom_getsym(av + i)), v.end());
    }
    qelem_set((t_qelem*)x->harvestq);
}

void vaultry_getsubscriptionlist(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    // With no subscriptions there is no reply at all, not even the closing "done" that
    // vaultry_dump and vaultry_getclientlist send for an empty tree.
    if (vaultry_queue(x, s, ac, av) || x->d->subscriptions.empty()) return;
    t_atom a;
    for (t_symbol* p : x->d->subscriptions) {
        atom_setsym(&a, p);
        vaultry_out(x, ps_subscriptionlist, 1, &a);
    }
    atom_setsym(&a, ps_done);
    vaultry_out(x, ps_subscriptionlist, 1, &a);
}

} // namespace

void vaultry_registry_methods(t_class* c) {
    // The handlers registered with A_GIMME get the raw atoms, so each has to check count and types
    // by itself.
    class_addmethod(c, (method)vaultry_purge, "purge", 0);
    class_addmethod(c, (method)vaultry_alias, "alias", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_getalias, "getalias", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_resolvealias, "resolvealias", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_subscribe, "subscribe", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_unsubscribe, "unsubscribe", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_getsubscriptionlist, "getsubscriptionlist", A_GIMME, 0);
}

// ---------------------------------------------------------------- values

long vaultry_getvalueof(t_object* box, t_symbol* attr, long* ac, t_atom** av) {
    t_object* o = client_of(box);
    if (!o) return -1;
    // Without places for the result this only tells whether the box holds an object, with 0 for
    // yes.
    if (!ac || !av) return 0;
    if (attr) return object_attr_get(o, attr) ? object_attr_getvalueof(o, attr, ac, av) : -1;
    return object_getvalueof(o, ac, av);
}

long vaultry_setvalueof(t_vaultry* x, t_object* box, t_symbol* attr, long ac, t_atom* av) {
    t_object* o = client_of(box);
    if (!o || ac < 1 || !av) return -1;
    if (attr && !object_attr_get(o, attr)) {
        o = jbox_get_object((t_jbox*)o);
        if (!o || !object_valid(o)) return -1;
    }
    // The context marks all that the client does during the store as caused by a vaultry, and
    // from_a_vaultry looks for this mark. The end call must follow on each way out after this
    // point.
    eventcontext_begin(kVaultryContext, 0, nullptr, &x->ob);
    long r = attr ? object_attr_setvalueof(o, attr, ac, av) : object_setvalueof(o, ac, av);
    eventcontext_end();
    return r;
}

namespace {
bool from_a_vaultry() {
    // Contexts nest, so the whole chain is searched. Only the type is compared, so a store by
    // another vaultry counts as well.
    for (t_eventcontext* c = eventcontext_get(); c; c = c->ec_next)
        if (c->ec_type == kVaultryContext) return true;
    return false;
}
} // namespace

long vaultry_item_data_get(t_vaultry* x, t_pattritem* node) {
    // One-atom clients read into the stack without allocating.
    t_atom stack[4];
    t_atom* av = stack;
    // On the way in, ac gives the room on the stack. av may come back pointing to other memory,
    // which is why it is compared with the stack before it is freed.
    long ac = 4;
    if (vaultry_getvalueof(node->box, node->attr, &ac, &av) != 0) {
        if (av != stack) sysmem_freeptr(av);
        return 0;
    }
    bool differs = true;
    char om = x->outputmode;
    if (om == 2 || om == 4 || om == 6) {
        char was = x->suspended;
        x->suspended = 0;
        // The comparison must come before the node's value is overwritten below. The suspended
        // flag is cleared for it and put back straight after.
        differs = !vaultry_compare_atoms(x, ac, av, (long)node->value->size(), node->value->data());
        x->suspended = was;
    }
    // The result tells the caller whether to send the value out, not whether the read worked. In
    // mode 6 a changed value set by hand gives 1, and the same change made by a vaultry gives 0;
    // in mode 0 it is 0 for both.
    long echo = 0;
    switch (om) {
    case 1: case 3: echo = 1; break;
    case 2: case 4: echo = differs; break;
    case 5: echo = !from_a_vaultry(); break;
    case 6: echo = differs && !from_a_vaultry(); break;
    default: break;
    }
    std::vector<t_atom>& v = *node->value;
    // Plain values of unchanged length are written over in place, without a new allocation. Values
    // that start with an object go through vaultry_copyatoms, which frees the old objects and
    // clones the new ones.
    if (v.size() == size_t(ac) && (ac == 0 || atom_gettype(av) != A_OBJ) && (v.empty() || atom_gettype(&v[0]) != A_OBJ)) {
        if (ac) std::memcpy(v.data(), av, sizeof(t_atom) * size_t(ac));
    } else {
        vaultry_copyatoms(v, ac, av);
    }
    if (av != stack) sysmem_freeptr(av);
    return echo;
}

void vaultry_output_value(t_vaultry* x, t_symbol* path) {
    t_symbol* attr = nullptr;
    t_jbox* box = jpatcher_resolvebox((t_jpatcher*)x->patcher, path, &attr);
    if (!box)
        if (t_symbol* p = vaultry_alias_resolve(x, path)) box = jpatcher_resolvebox((t_jpatcher*)x->patcher, p, &attr);
    if (!box) return;
    long ac = 0;
    t_atom* av = nullptr;
    if (vaultry_getvalueof((t_object*)box, attr, &ac, &av) != 0 || ac < 1) {
        sysmem_freeptr(av);
        return;
    }
    t_object* first = atom_gettype(av) == A_OBJ ? (t_object*)atom_getobj(av) : nullptr;
    if (first && object_valid(first) && object_classname(first) == ps_dictionary) {
        if (!x->dumpprefix) x->dumpprefix = symbol_unique();
        // A dictionary is sent out by name, built from a prefix kept for the vaultry and the
        // client's path. With a prefix "u1", the client "voice::gain" always gets
        // "u1_voice::gain".
        std::string n = std::string(x->dumpprefix->s_name) + "_" + path->s_name;
        t_symbol* name = gensym(n.c_str());
        // A later output finds the dictionary of the first one and refills it, so the name stays
        // valid for those who hold it. The retain in the search needs the release after it.
        if (t_dictionary* d = dictobj_findregistered_retain(name)) {
            dictionary_clone_to_existing((t_dictionary*)first, d);
            dictobj_release(d);
        } else {
            dictobj_register(dictionary_clone((t_dictionary*)first), &name);
            // The name is noted only when the dictionary is first registered here, so each stands
            // in the list once.
            x->d->dumpdicts.push_back(name);
        }
        t_atom out[2];
        atom_setsym(out, ps_dictionary);
        atom_setsym(out + 1, name);
        vaultry_out(x, path, 2, out);
    } else {
        vaultry_out(x, path, ac, av);
    }
    sysmem_freeptr(av);
}

void vaultry_client_changed(t_vaultry* x, t_symbol* msg, t_object* sender, void* data) {
    t_pattritem* node = nullptr;
    // For a changed attribute, data is the attribute object, which is the key of a client stored
    // by attribute. If that finds nothing, the sender's box is tried.
    if (msg == ps_attr_modified && data) {
        auto it = x->d->lookups.find((t_object*)data);
        if (it != x->d->lookups.end()) node = it->second->item;
    }
    if (!node) {
        auto it = x->d->lookups.find(sender);
        if (it != x->d->lookups.end()) node = it->second->item;
    }
    if (!node) return;
    t_symbol* aname = msg == ps_attr_modified && data && object_valid(data) ? (t_symbol*)object_method(data, ps_getname) : nullptr;
    t_object* o = client_of(sender);
    bool is_pattr = o && object_classname(o) == ps_pattr;
    // During a recall the value is read and perhaps sent, but the vaultry isn't marked as edited,
    // since the change comes from the stored data.
    if (x->recalling) {
        if (aname && aname != (is_pattr ? node->name : node->attr)) return;
        if (vaultry_item_data_get(x, node)) vaultry_out(x, node->path, (long)node->value->size(), node->value->data());
        return;
    }
    // Other attributes of the same object are not the client's value. A change of colour, say,
    // must not count as an edit, so the attribute name has to match the node's attribute or, for a
    // pattr, the node's own name.
    bool counts = msg == ps_modified || msg == ps_setvalueof || (aname && aname == node->attr) ||
                  (is_pattr && aname && aname == node->name);
    if (counts) {
        if (vaultry_item_data_get(x, node)) vaultry_out(x, node->path, (long)node->value->size(), node->value->data());
        pattrwin_cwin_setcellvalue(x, node, ps_data);
        // The window is updated only when the flag goes from 0 to 1, not at every value that
        // follows.
        if (!x->edited) {
            x->edited = 1;
            if (!x->harvesting) pattrwin_swin_update(x, nullptr);
        }
    } else if (msg == ps_attr_modified && aname == ps_scriptname) {
        qelem_set((t_qelem*)x->harvestq);
    }
}

void vaultry_pull(t_vaultry* x, ItemList* list, bool pullonly) {
    if (!list) return;
    for (t_pattritem* n : *list) {
        if (!n->box) continue;
        // Containers and the top node have no value of their own; only what lies below them is
        // read.
        if (n->container || is_top(x, n)) {
            vaultry_pull(x, n->children, pullonly);
            continue;
        }
        if (n->name == ps_empty) continue;
        t_object* o = client_of(n->box);
        // A full pull asks pattr-like clients again whether they want to be read before a store.
        // The pullonly pass then relies on that flag and reads just those clients.
        if (!pullonly && o && zgetfn(o, ps_ispattr)) set_box(n, n->box, n->path);
        if (n->children) vaultry_pull(x, n->children, pullonly);
        else if (!pullonly || n->pull) vaultry_item_data_get(x, n);
    }
}

void vaultry_anything(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    if (vaultry_queue(x, s, ac, av)) return;
    // "getvoice::gain" asks for the value of "voice::gain". A bare "get" has nothing after the
    // prefix and is treated as a client name.
    if (!std::strncmp(s->s_name, "get", 3) && s->s_name[3]) {
        vaultry_output_value(x, gensym(s->s_name + 3));
        return;
    }
    t_symbol* attr = nullptr;
    t_jbox* box = jpatcher_resolvebox((t_jpatcher*)x->patcher, s, &attr);
    if (!box)
        if (t_symbol* p = vaultry_alias_resolve(x, s)) box = jpatcher_resolvebox((t_jpatcher*)x->patcher, p, &attr);
    if (!box) {
        object_error(&x->ob, "%s: no such client", s->s_name);
        return;
    }
    char om = x->outputmode;
    // Modes above 2 are switched to 0 while the value is set, so the client's change notice isn't
    // sent back out. Modes 1 and 2 still echo it. The old mode is restored once the store returns.
    if (om > 2) x->outputmode = 0;
    vaultry_setvalueof(x, (t_object*)box, attr, ac, av);
    x->outputmode = om;
}

namespace {

void vaultry_grab(t_vaultry* x) {
    vaultry_pull(x, x->d->items, false);
    vaultry_windows_update(x, nullptr);
}

// Every client node under LIST, sorted level by level as a recall walks them.
void each_client(ItemList* list, const std::function<void(t_pattritem*)>& fn) {
    if (!list) return;
    // Sorting reorders the tree's own lists. Priority counts only among siblings: a level with
    // priority 5 comes after a sibling with 1, even if its own clients have priority 0.
    vaultry_sort(list);
    for (t_pattritem* n : *list) {
        if (!n->box || n->name == ps_empty) continue;
        if (n->children) each_client(n->children, fn);
        else fn(n);
    }
}

void vaultry_dump(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    if (vaultry_queue(x, s, ac, av)) return;
    // The walk starts below the top node, so the vaultry's own level isn't listed as a client. The
    // closing "done" is sent even when nothing was.
    each_client(vaultry_toplist(x), [x](t_pattritem* n) { vaultry_output_value(x, n->path); });
    t_atom a;
    atom_setsym(&a, ps_done);
    vaultry_out(x, ps_dump, 1, &a);
}

void vaultry_getclientlist(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    if (vaultry_queue(x, s, ac, av)) return;
    t_atom a;
    each_client(vaultry_toplist(x), [x, &a](t_pattritem* n) {
        atom_setsym(&a, n->path);
        vaultry_out(x, ps_clientlist, 1, &a);
    });
    atom_setsym(&a, ps_done);
    vaultry_out(x, ps_clientlist, 1, &a);
}

void vaultry_locate(t_vaultry* x, t_symbol* path) {
    t_jpatcher* p = nullptr;
    t_symbol* attr = nullptr;
    // The search for a box serves only to fill p with the patcher that holds it. The alias is
    // tried when the path itself finds no box, and p decides between the front message and the
    // error.
    if (!jpatcher_resolvebox_ex((t_jpatcher*)x->patcher, path, &attr, &p))
        if (t_symbol* a = vaultry_alias_resolve(x, path)) jpatcher_resolvebox_ex((t_jpatcher*)x->patcher, a, &attr, &p);
    if (p) typedmess((t_object*)p, ps_front, 0, nullptr);
    else object_error(&x->ob, "no parent patcher found");
}

t_pattritem* named(t_vaultry* x, long ac, t_atom* av) {
    return ac > 0 && atom_gettype(av) == A_SYM ? vaultry_find(x, atom_getsym(av)) : nullptr;
}

void vaultry_priority(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    if (vaultry_queue(x, s, ac, av)) return;
    t_pattritem* n = named(x, ac, av);
    if (!n) return;
    // A message without a number sets the priority back to 0.
    n->priority = ac > 1 ? atom_getlong(av + 1) : 0;
    pattrwin_cwin_setcellvalue(x, n, ps_priority);
    vaultry_markchanged(x);
    vaultry_windows_update(x, nullptr);
}

void set_active(t_pattritem* n, char on) {
    n->active = on;
    // Switching a level switches all below it, so a client set by itself earlier loses its own
    // choice.
    if (n->children)
        for (t_pattritem* c : *n->children) set_active(c, on);
}

void vaultry_active(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    if (vaultry_queue(x, s, ac, av)) return;
    t_pattritem* n = named(x, ac, av);
    if (!n) return;
    // A missing second argument counts as 0 and makes the client inactive.
    set_active(n, ac > 1 && atom_getlong(av + 1) ? 1 : 0);
    vaultry_markchanged(x);
    if (x->activewritemode) vaultry_store_dirty(x, 1);
    pattrwin_cwin_update(x, n);
    pattrwin_swin_update(x, n);
}

void vaultry_interp(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    if (vaultry_queue(x, s, ac, av)) return;
    if (t_pattritem* n = named(x, ac, av)) apply_interp(x, n, ac, av);
}

} // namespace

namespace {

void apply_interp(t_vaultry* x, t_pattritem* n, long ac, t_atom* av) {
    // Interpolation belongs to clients only, so a node that has a child list is left as it is.
    if (n->children || ac < 2) return;
    long mode = atom_gettype(av + 1) == A_SYM ? pattr_common_sym2interp(atom_getsym(av + 1)) : (long)atom_getlong(av + 1);
    // The mode is held between 0 and 6 before it is stored as a char: 9 becomes 6 and -1 becomes
    // 0.
    mode = mode < 0 ? 0 : mode > 6 ? 6 : mode;
    n->interp = char(mode);
    // A number of 0 or more is kept as the argument in any mode. "gain pow 2" stores 2, while
    // "gain pow" and "gain pow -3" fall back to 1; the threshold modes fall back to 0.5.
    bool arg = ac > 2 && atom_gettype(av + 2) != A_SYM && atom_getfloat(av + 2) >= 0;
    if (arg) {
        n->interparg = (float)atom_getfloat(av + 2);
    } else if (mode == PATTR_TABLE) {
        if (ac > 2 && atom_gettype(av + 2) == A_SYM) n->tablename = atom_getsym(av + 2);
    } else if (mode == PATTR_POW || mode == PATTR_EXP) {
        n->interparg = 1;
    } else if (mode == PATTR_THRESH || mode == PATTR_ITHRESH) {
        n->interparg = 0.5f;
    }
    pattrwin_cwin_setcellvalue(x, n, ps_interp);
    pattrwin_cwin_setcellvalue(x, n, ps_interp_arg);
    vaultry_markchanged(x);
    if (!x->harvesting) pattrwin_cwin_update(x, nullptr);
}

// "getpriority" and "getactive": the path and one number.
void reply_number(t_vaultry* x, t_symbol* s, long ac, t_atom* av, t_symbol* reply, t_atom_long (*of)(t_pattritem*)) {
    if (vaultry_queue(x, s, ac, av)) return;
    t_pattritem* n = named(x, ac, av);
    if (!n) return;
    t_atom out[2];
    // The name comes back as it was asked for, so a request by alias is answered with the alias
    // and not the path.
    out[0] = av[0];
    atom_setlong(out + 1, of(n));
    vaultry_out(x, reply, 2, out);
}

void vaultry_getpriority(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    reply_number(x, s, ac, av, ps_priority, [](t_pattritem* n) -> t_atom_long { return n->priority; });
}

void vaultry_getactive(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    reply_number(x, s, ac, av, ps_active, [](t_pattritem* n) -> t_atom_long { return n->active ? 1 : 0; });
}

void vaultry_getinterp(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    if (vaultry_queue(x, s, ac, av)) return;
    t_pattritem* n = named(x, ac, av);
    if (!n) return;
    t_atom out[3];
    out[0] = av[0];
    atom_setsym(out + 1, pattr_common_interp2sym(n->interp));
    long count = 2;
    // The range test relies on the modes from PATTR_THRESH to PATTR_EXP having values in a row.
    // Modes with an argument or a table reply with three atoms, the others with two.
    if (n->interp >= PATTR_THRESH && n->interp <= PATTR_EXP) atom_setfloat(out + count++, n->interparg);
    else if (n->interp == PATTR_TABLE) atom_setsym(out + count++, n->tablename);
    vaultry_out(x, ps_interp, count, out);
}

} // namespace

void vaultry_values_methods(t_class* c) {
    class_addmethod(c, (method)vaultry_grab, "grab", 0);
    class_addmethod(c, (method)vaultry_dump, "dump", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_getclientlist, "getclientlist", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_locate, "locate", A_SYM, 0);
    class_addmethod(c, (method)vaultry_priority, "priority", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_active, "active", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_interp, "interp", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_getpriority, "getpriority", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_getactive, "getactive", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_getinterp, "getinterp", A_GIMME, 0);
    // Catches messages that name a client or an alias, and those of the form "get" plus a client
    // path. The settings' own "get" messages are registered by name above.
    class_addmethod(c, (method)vaultry_anything, "anything", A_GIMME, 0);
}
