// The undo machinery: invocations, undoable commands and the undo manager. Undo and
// redo run recorded messages to the manager's owner (a patcher controller).
#include "patcher/kel_controller.h"
#include "patcher/kel_undo.h"
#include "patcher/patcher_impl.h"

#include "sched/kel_qelem.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

using namespace kelpatch;

// Invocations and commands are objects of the "nobox" name space, made only by code.
struct _invocation {
    t_object ob;
    // Borrowed, not owned: freeing an invocation releases its arguments and leaves the target
    // alone.
    t_object* target;
    t_symbol* selector;
    std::vector<t_atom> args;   // every object among them is owned; made in place
};

namespace {

// A deque because the do list grows at the back and the undo list at the front. The items own the
// invocations.
struct InvList {
    std::deque<t_invocation*> items;
    // Finds an earlier invocation by key without a scan. It stays null until an add brings a key
    // function, and it only points at invocations that the items own.
    std::unordered_map<std::string, t_invocation*>* table = nullptr;
};

} // namespace

// The memory comes raw from object_alloc, so undoable_command_new constructs the C++ members in
// place and command_free_fn destroys them by hand. A new member with a constructor needs a line in
// both.
struct _undoable_command {
    t_object ob;
    std::string name;   // the members are made in place in the object's memory
    t_symbol* category;
    // 0 until the command is pushed, which overwrites it with the manager's next number.
    long serial;
    InvList lists[2];   // the do list and the undo list
};

// A command belongs to the stack that holds it. While step runs one it is on neither stack, and it
// then goes onto the opposite one.
struct _undomanager {
    t_object ob;
    t_object* owner;
    std::vector<t_undoable_command*>* undo;   // back is the top
    std::vector<t_undoable_command*>* redo;
    // The last number handed out. A push raises it first, so the first command of a fresh manager
    // gets serial 1.
    long serial_counter;
    // Compared with the top serial to tell which commands separate the saved state from the
    // present one.
    long saved_serial;
    long base_serial;          // the serial of the state under the oldest undo step
    // The first two are counts, so raises may nest and must be paired with as many lowerings. The
    // third is a plain 0 or 1.
    long inside_undo, inside_redo, inside_log;
    // Set only while step runs a command's list, and null otherwise.
    t_undoable_command* current;
    t_qelem* logq;
    // The stacks: a patch may edit from the scheduler's thread while the main thread
    // writes the editor log from them.
    std::recursive_mutex* lock;
};

namespace {

t_class* s_manager_class = nullptr;
t_class* s_invocation_class = nullptr;
t_class* s_command_class = nullptr;

// Looked up once and then compared by pointer: a category equal to this symbol counts as no
// category.
t_symbol* empty_sym() {
    static t_symbol* const s = gensym("");
    return s;
}

// Atoms do not release the objects they hold, so this must happen before the vector is cleared or
// destroyed.
void free_args(std::vector<t_atom>& args) {
    for (t_atom& a : args)
        if (a.a_type == A_OBJ && a.a_w.w_obj) object_free(a.a_w.w_obj);
    args.clear();
}

// Frees through the items alone. The table holds the same pointers, so freeing from both would
// free each keyed invocation twice.
void free_list(InvList& l) {
    for (t_invocation* i : l.items) invocation_free(i);
    l.items.clear();
    delete l.table;
    l.table = nullptr;
}

// Frees the commands but keeps the vector itself, which the manager goes on using after a push or
// a clear.
void free_stack(std::vector<t_undoable_command*>* s) {
    for (t_undoable_command* c : *s) undoable_command_free(c);
    s->clear();
}

void logq_fn(t_undomanager* x) { undomanager_doupdatelogfile(x); }

using Guard = std::lock_guard<std::recursive_mutex>;

void* manager_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (t_undomanager*)object_alloc(s_manager_class);
    if (!x) return nullptr;
    // The owner arrives as a single object atom from undomanager_new. Without one it stays null,
    // and the functions that read or write the log return at once.
    x->owner = ac > 0 && av[0].a_type == A_OBJ ? av[0].a_w.w_obj : nullptr;
    x->undo = new std::vector<t_undoable_command*>();
    x->redo = new std::vector<t_undoable_command*>();
    x->serial_counter = x->saved_serial = x->base_serial = 0;
    x->inside_undo = x->inside_redo = x->inside_log = 0;
    x->current = nullptr;
    x->logq = qelem_new(x, KEL_METHOD(logq_fn));
    x->lock = new std::recursive_mutex();
    return x;
}

void manager_free(t_undomanager* x) {
    // The queue element goes first, so that no pending log write can run on stacks that are
    // already freed. The lock goes last.
    if (x->logq) qelem_free(x->logq);
    free_stack(x->undo);
    free_stack(x->redo);
    delete x->undo;
    delete x->redo;
    delete x->lock;
}

// Command dictionaries, and back.
t_dictionary* command_todictionary(t_undoable_command* c) {
    t_dictionary* d = dictionary_new();
    dictionary_appendstring(d, gensym("name"), c->name.c_str());
    dictionary_appendlong(d, gensym("serialnumber"), c->serial);
    // Left out when there is no category. Reading back then keeps the default that
    // undoable_command_new has set, so the round trip gives the same command.
    if (c->category != empty_sym()) dictionary_appendsym(d, gensym("category"), c->category);
    // The order matches the indexes of the command's lists: 0 is the do list, 1 the undo list.
    // command_fromdictionary relies on the same order.
    const char* keys[2] = {"do_invocations", "undo_invocations"};
    for (int w = 0; w < 2; w++) {
        std::vector<t_atom> entries;
        for (t_invocation* i : c->lists[w].items) {
            t_dictionary* id = dictionary_new();
            dictionary_appendsym(id, gensym("message"), i->selector);
            copy_atoms_deep(id, gensym("arguments"), (long)i->args.size(), i->args.data());
            t_atom a;
            atom_setobj(&a, id);
            entries.push_back(a);
        }
        put_object_array(d, gensym(keys[w]), entries);
    }
    return d;
}

// Missing keys leave the defaults of a new command in place. The target is not part of the
// dictionary, so each invocation read back is aimed at this manager's owner.
t_undoable_command* command_fromdictionary(t_undomanager* x, t_dictionary* d) {
    t_undoable_command* c = undoable_command_new("");
    if (!c) return nullptr;
    const char* name = nullptr;
    if (dictionary_getstring(d, gensym("name"), &name) == 0 && name) c->name = name;
    t_atom_long serial = 0;
    if (dictionary_getlong(d, gensym("serialnumber"), &serial) == 0) c->serial = (long)serial;
    t_symbol* category = nullptr;
    if (dictionary_getsym(d, gensym("category"), &category) == 0 && category) c->category = category;
    const char* keys[2] = {"do_invocations", "undo_invocations"};
    for (int w = 0; w < 2; w++) {
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms(d, gensym(keys[w]), &ac, &av) != 0) continue;
        for (long k = 0; k < ac; k++) {
            // A malformed entry is passed over and the rest of the list is still read.
            if (av[k].a_type != A_OBJ || !av[k].a_w.w_obj || !is_dictionary(av[k].a_w.w_obj)) continue;
            t_dictionary* id = as_dict(av[k].a_w.w_obj);
            t_symbol* msg = nullptr;
            if (dictionary_getsym(id, gensym("message"), &msg) != 0 || !msg || msg == empty_sym()) continue;
            long iac = 0;
            t_atom* iav = nullptr;
            // A message without stored arguments is valid and is sent with none.
            if (dictionary_getatoms(id, gensym("arguments"), &iac, &iav) != 0) iac = 0;
            // The atoms stay the dictionary's: the invocation is given copies of its own.
            if (t_invocation* inv = invocation_new_copy(x->owner, msg, iac, iav)) c->lists[w].items.push_back(inv);
        }
    }
    return c;
}

// Picks the serials above lo and up to hi, walking from the top of the stack down. With lo 3 and
// hi 5 it appends the commands 5 and 4, in that order. undomanager_fromdictionary reads the array
// from its end to restore the stack.
long commands_between(t_undomanager* x, std::vector<t_undoable_command*>* s, long lo, long hi, std::vector<t_atom>& out) {
    for (auto it = s->rbegin(); it != s->rend(); ++it)
        if ((*it)->serial > lo && (*it)->serial <= hi) {
            t_atom a;
            atom_setobj(&a, command_todictionary(*it));
            out.push_back(a);
        }
    (void)x;
    return (long)out.size();
}

// An empty stack writes no key at all, which undomanager_fromdictionary takes as an empty stack.
void append_stack(t_dictionary* d, const char* key, std::vector<t_atom>& entries) {
    if (!entries.empty()) put_object_array(d, gensym(key), entries);
}

} // namespace

// ---- invocations ----

namespace {

t_invocation* invocation_alloc(t_object* target, t_symbol* selector) {
    // Invocations can be made before any manager exists, so the classes are registered on demand.
    undomanager_initclass();
    auto* x = (t_invocation*)object_alloc(s_invocation_class);
    if (!x) return nullptr;
    x->target = target;
    x->selector = selector;
    // The vector must be constructed before anything is assigned to it, since the memory held no
    // vector until now. invocation_free_fn has the matching destructor call.
    new (&x->args) std::vector<t_atom>();
    return x;
}

void invocation_free_fn(t_invocation* x) {
    free_args(x->args);
    x->args.~vector();
}

// The method behind object_clone: the copy keeps the target and selector but gets its own clones
// of the argument objects, so either one can be freed without the other.
void* invocation_clone_fn(t_invocation* x) {
    return invocation_new_copy(x->target, x->selector, (long)x->args.size(), x->args.data());
}

void command_free_fn(t_undoable_command* x) {
    for (InvList& l : x->lists) {
        free_list(l);
        l.~InvList();
    }
    x->name.~basic_string();
}

} // namespace

// Takes over the objects inside the atoms, even on failure, but not the array, which is copied. A
// caller that wants to keep its objects uses invocation_new_copy.
KEL_API t_invocation* invocation_new(t_object* target, t_symbol* selector, long ac, t_atom* av) {
    t_invocation* x = invocation_alloc(target, selector);
    if (!x) {
        // Handed over all the same: nobody else frees them.
        for (long i = 0; av && i < ac; i++)
            if (av[i].a_type == A_OBJ && av[i].a_w.w_obj) object_free(av[i].a_w.w_obj);
        return nullptr;
    }
    if (av && ac > 0) x->args.assign(av, av + ac);
    return x;
}

namespace kelpatch {

void cloneatoms(std::vector<t_atom>& out, long ac, const t_atom* av) {
    // A null array or a negative count gives an empty result. The atoms are copied as they are
    // first, so their objects are still the source's until the loop replaces them.
    out.assign(av, av + (av ? std::max(0L, ac) : 0));
    for (t_atom& a : out) {
        if (a.a_type != A_OBJ || !a.a_w.w_obj) continue;
        t_object* o = a.a_w.w_obj;
        auto* c = is_dictionary(o) ? (t_object*)dictionary_clone(as_dict(o)) : (t_object*)object_clone(o);
        // Never the source's own object: the copy would free it.
        if (c)
            atom_setobj(&a, c);
        else
            atom_setsym(&a, empty_sym());
    }
}

// The source keeps its atoms and their objects. Should the allocation fail, invocation_new frees
// the clones made here.
t_invocation* invocation_new_copy(t_object* target, t_symbol* selector, long ac, const t_atom* av) {
    std::vector<t_atom> copy;
    cloneatoms(copy, ac, av);
    return invocation_new(target, selector, (long)copy.size(), copy.data());
}

} // namespace kelpatch

KEL_API void invocation_free(t_invocation* x) {
    if (x) object_free(x);
}

KEL_API t_symbol* invocation_getselector(t_invocation* x) { return x ? x->selector : nullptr; }

// Hands out the invocation's own storage, not a copy: the pointer is good only while the
// invocation lives and its arguments are unchanged. With a null invocation, av is not written.
KEL_API long invocation_getargs(t_invocation* x, t_atom** av) {
    if (!x) return 0;
    if (av) *av = x->args.data();
    return (long)x->args.size();
}

// Returns the called method's own result, or -1 when there is nothing to call.
KEL_API t_kel_err invocation_invoke(t_invocation* x) {
    if (!x || !x->target || !x->selector) return -1;
    return object_method_typed(x->target, x->selector, (long)x->args.size(), x->args.data(), nullptr);
}

// ---- commands ----

KEL_API t_undoable_command* undoable_command_new(const char* name) {
    undomanager_initclass();
    auto* c = (t_undoable_command*)object_alloc(s_command_class);
    if (!c) return nullptr;
    new (&c->name) std::string(name ? name : "");
    c->category = empty_sym();
    c->serial = 0;
    // Both lists must be constructed before any add or free, because command_free_fn runs their
    // destructors whether or not they were used.
    for (InvList& l : c->lists) new (&l) InvList();
    return c;
}

KEL_API void undoable_command_free(t_undoable_command* x) {
    if (x) object_free(x);
}

// The text is the command's own and lasts until the command is renamed or freed.
KEL_API const char* undoable_command_getname(t_undoable_command* x) { return x ? x->name.c_str() : ""; }
KEL_API void undoable_command_setname(t_undoable_command* x, const char* name) {
    if (x) x->name = name ? name : "";
}
KEL_API long undoable_command_getserialnumber(t_undoable_command* x) { return x ? x->serial : 0; }
KEL_API long undoable_command_count(t_undoable_command* x, long which) {
    return x && (which == 0 || which == 1) ? (long)x->lists[which].items.size() : 0;
}
KEL_API t_invocation* undoable_command_getinvocation(t_undoable_command* x, long which, long index) {
    if (!x || (which != 0 && which != 1) || index < 0 || index >= (long)x->lists[which].items.size()) return nullptr;
    return x->lists[which].items[(size_t)index];
}

// Takes over inv on each path: it is stored in the list, merged into an equal invocation and
// freed, or freed at once when the command or list index is not valid. The caller must not touch
// it afterwards.
KEL_API void undoable_command_add_invocation(t_undoable_command* x, long which, t_invocation* inv, long mode,
                                            t_invocation_matchfn match, t_invocation_keyfn keyfn) {
    if (!x || !inv || (which != 0 && which != 1)) {
        invocation_free(inv);
        return;
    }
    InvList& l = x->lists[which];
    // INVOCATION_REPLACE acts on either list, INVOCATION_REPLACE_IN_DO on the do list only.
    // Without replacement an equal earlier invocation wins and the new one is dropped.
    bool replace = (mode & INVOCATION_REPLACE) || ((mode & INVOCATION_REPLACE_IN_DO) && which == UNDO_LIST_DO);
    std::string key;
    bool haskey = false;
    if (keyfn) {
        if (!l.table) l.table = new std::unordered_map<std::string, t_invocation*>();
        char buf[512];
        // The key function may decline by returning 0. The invocation is then matched by a scan
        // and stored without a table entry.
        if (keyfn(inv, buf, sizeof buf)) {
            key = buf;
            haskey = true;
        }
    }
    t_invocation* equal = nullptr;
    if (match) {
        // With a key, the table decides: a key it does not hold means no equal invocation, and the
        // items are not scanned. When the key is found but the match function refuses, the items
        // are scanned, because the table keeps only the latest invocation for a key.
        if (l.table && haskey) {
            auto it = l.table->find(key);
            if (it != l.table->end()) {
                if (match(it->second, inv))
                    equal = it->second;
                else
                    for (t_invocation* i : l.items)
                        if (match(i, inv)) {
                            equal = i;
                            break;
                        }
            }
        } else {
            for (t_invocation* i : l.items)
                if (match(i, inv)) {
                    equal = i;
                    break;
                }
        }
    }
    if (equal) {
        // The contents are swapped, not the pointers, so the earlier invocation keeps its place in
        // the order and its table entry. The old arguments move into inv and are freed with it.
        if (replace) {
            std::swap(equal->target, inv->target);
            std::swap(equal->selector, inv->selector);
            std::swap(equal->args, inv->args);
        }
        invocation_free(inv);
        return;
    }
    // Undo steps must run in the reverse of the order in which they were recorded: after doing A
    // then B, the undo list holds B's step before A's.
    if (which == UNDO_LIST_DO)
        l.items.push_back(inv);
    else
        l.items.push_front(inv);
    // Takes the key over from any earlier invocation that had it.
    if (haskey) (*l.table)[key] = inv;
}

// The latest value wins. If a value goes from 10 to 20 to 30 and the match function pairs the two
// messages, redo sends just 30.
KEL_API void undoable_command_add_do_invocation(t_undoable_command* x, t_invocation* inv, t_invocation_matchfn match,
                                               t_invocation_keyfn key) {
    undoable_command_add_invocation(x, UNDO_LIST_DO, inv, INVOCATION_REPLACE, match, key);
}

// The earliest value wins. In a change from 10 to 20 to 30, the step back to 10 is kept and the
// later step back to 20 is dropped, so one undo returns to the start.
KEL_API void undoable_command_add_undo_invocation(t_undoable_command* x, t_invocation* inv, t_invocation_matchfn match,
                                                 t_invocation_keyfn key) {
    undoable_command_add_invocation(x, UNDO_LIST_UNDO, inv, INVOCATION_KEEP, match, key);
}

// The other command is left unchanged, as clones are added. If it holds a, b and ours holds c, b
// is put in front first, then a, giving a, b, c. A command is not appended to itself, since that
// would grow the list being walked.
KEL_API void undoable_command_append_command_undo_invocations(t_undoable_command* x, t_undoable_command* other) {
    if (!x || !other || x == other) return;
    std::deque<t_invocation*>& from = other->lists[UNDO_LIST_UNDO].items;
    // Each clone goes to the front, last first: the other's steps land in their own order before ours.
    for (auto it = from.rbegin(); it != from.rend(); ++it)
        undoable_command_add_undo_invocation(x, (t_invocation*)object_clone(*it), nullptr, nullptr);
}

// Null is turned into the default symbol, so that the category can be compared by pointer and
// written out without a null check.
KEL_API void undoable_command_set_category(t_undoable_command* x, t_symbol* category) {
    if (x) x->category = category ? category : empty_sym();
}

KEL_API t_symbol* undoable_command_get_category(t_undoable_command* x) { return x ? x->category : empty_sym(); }

// Meant for when recording is over. The invocations stay, but a later keyed add starts a new table
// that does not know them and so will not merge with them.
KEL_API void undoable_command_discardlookups(t_undoable_command* x) {
    if (!x) return;
    for (InvList& l : x->lists) {
        delete l.table;
        l.table = nullptr;
    }
}

KEL_API void undoable_command_do(t_undoable_command* x) { undoable_command_run(x, UNDO_LIST_DO); }
KEL_API void undoable_command_undo(t_undoable_command* x) { undoable_command_run(x, UNDO_LIST_UNDO); }

KEL_API void undoable_command_run(t_undoable_command* x, long which) {
    if (!x || (which != 0 && which != 1)) return;
    // A step may record into nothing, but it must not change the list it runs from.
    std::vector<t_invocation*> items(x->lists[which].items.begin(), x->lists[which].items.end());
    // A step that fails does not stop the ones after it, and its result is dropped. Only the
    // pointers were copied, so the command must outlive the run.
    for (t_invocation* i : items) invocation_invoke(i);
}

// ---- the manager ----

KEL_API void undomanager_initclass(void) {
    // The manager class is stored last, so once it is set the other two are registered as well.
    if (s_manager_class) return;
    t_class* inv = class_new("invocation", nullptr, KEL_METHOD(invocation_free_fn), (long)sizeof(t_invocation), nullptr, 0);
    class_addmethod(inv, KEL_METHOD(invocation_invoke), "invoke", A_CANT, 0);
    class_addmethod(inv, KEL_METHOD(invocation_clone_fn), "object_clone", A_CANT, 0);
    class_register(names().nobox, inv);
    s_invocation_class = inv;
    t_class* cmd = class_new("undoable_command", nullptr, KEL_METHOD(command_free_fn), (long)sizeof(t_undoable_command),
                             nullptr, 0);
    class_register(names().nobox, cmd);
    s_command_class = cmd;
    t_class* c = class_new("undomanager", KEL_METHOD(manager_new), KEL_METHOD(manager_free),
                           (long)sizeof(t_undomanager), nullptr, A_GIMME, 0);
    class_register(names().nobox, c);
    s_manager_class = c;
}

KEL_API t_undomanager* undomanager_new(t_object* owner) {
    undomanager_initclass();
    t_atom a;
    atom_setobj(&a, owner);
    return (t_undomanager*)object_new_typed(names().nobox, gensym("undomanager"), 1, &a);
}

KEL_API void undomanager_free(t_undomanager* x) {
    if (x) object_free(x);
}

KEL_API t_object* undomanager_getowner(t_undomanager* x) { return x ? x->owner : nullptr; }

// Takes over the command and gives it a new serial whatever it had before. The redo commands are
// freed, because they followed on from a state that this edit has replaced.
KEL_API void undomanager_pushundoablecommand(t_undomanager* x, t_undoable_command* c) {
    if (!x || !c) return;
    {
        Guard g(*x->lock);
        c->serial = ++x->serial_counter;
        x->undo->push_back(c);
        free_stack(x->redo);
    }
    undomanager_updatelogfile(x);
}

// Moves one command from the top of one stack to the top of the other, running its undo or do list
// in between. Returns -1 if there is nothing to step through, whatever the invocations themselves
// return.
static t_kel_err step(t_undomanager* x, bool undo) {
    std::vector<t_undoable_command*>* from = undo ? x->undo : x->redo;
    std::vector<t_undoable_command*>* to = undo ? x->redo : x->undo;
    t_undoable_command* c;
    {
        Guard g(*x->lock);
        if (from->empty()) return -1;
        c = from->back();
        from->pop_back();
    }
    // Run outside the lock: the log meanwhile has the stacks without it.
    long& counter = undo ? x->inside_undo : x->inside_redo;
    counter++;
    x->current = c;
    undoable_command_run(c, undo ? UNDO_LIST_UNDO : UNDO_LIST_DO);
    x->current = nullptr;
    counter--;
    {
        Guard g(*x->lock);
        // Pushed only after the run, so the command's serial counts as the top again once its
        // messages have been sent.
        to->push_back(c);
    }
    undomanager_updatelogfile(x);
    return 0;
}

KEL_API t_kel_err undomanager_undo(t_undomanager* x) { return x ? step(x, true) : -1; }
KEL_API t_kel_err undomanager_redo(t_undomanager* x) { return x ? step(x, false) : -1; }
KEL_API long undomanager_canundo(t_undomanager* x) { return undomanager_undocount(x) > 0; }
KEL_API long undomanager_canredo(t_undomanager* x) { return undomanager_redocount(x) > 0; }
KEL_API long undomanager_undocount(t_undomanager* x) {
    if (!x) return 0;
    Guard g(*x->lock);
    return (long)x->undo->size();
}
KEL_API long undomanager_redocount(t_undomanager* x) {
    if (!x) return 0;
    Guard g(*x->lock);
    return (long)x->redo->size();
}
// The text belongs to the top command, so it is good only until that command is renamed or freed.
KEL_API const char* undomanager_topundoname(t_undomanager* x) {
    if (!x) return "";
    Guard g(*x->lock);
    return !x->undo->empty() ? x->undo->back()->name.c_str() : "";
}
KEL_API const char* undomanager_topredoname(t_undomanager* x) {
    if (!x) return "";
    Guard g(*x->lock);
    return !x->redo->empty() ? x->redo->back()->name.c_str() : "";
}
KEL_API long undomanager_topserialnumber(t_undomanager* x) {
    if (!x) return 0;
    Guard g(*x->lock);
    // With nothing left to undo, the state is the one under the oldest step. If that step had
    // serial 4, this gives 3 and not 0.
    return x->undo->empty() ? x->base_serial : x->undo->back()->serial;
}
KEL_API long undomanager_getsavedserialnumber(t_undomanager* x) { return x ? x->saved_serial : 0; }
KEL_API void undomanager_setsavedserialnumber(t_undomanager* x, long serial) {
    if (x) x->saved_serial = serial;
}
KEL_API t_symbol* undomanager_topundocategory(t_undomanager* x) {
    if (!x) return empty_sym();
    Guard g(*x->lock);
    return !x->undo->empty() ? x->undo->back()->category : empty_sym();
}
KEL_API t_symbol* undomanager_topredocategory(t_undomanager* x) {
    if (!x) return empty_sym();
    Guard g(*x->lock);
    return !x->redo->empty() ? x->redo->back()->category : empty_sym();
}
KEL_API long undomanager_insideundo(t_undomanager* x) { return x ? x->inside_undo : 0; }
KEL_API long undomanager_inside_undo_or_redo(t_undomanager* x) { return x && (x->inside_undo || x->inside_redo); }
KEL_API long undomanager_inside_loadfromlogfile(t_undomanager* x) { return x && x->inside_log; }
// While this is on, undomanager_updatelogfile queues no write.
KEL_API void undomanager_set_inside_loadfromlogfile(t_undomanager* x, long on) {
    if (x) x->inside_log = on ? 1 : 0;
}
// Each raise needs a matching call with 0, or the manager goes on reporting that it is inside an
// undo.
KEL_API void undomanager_inside_undo_raise(t_undomanager* x, long up) {
    if (x) x->inside_undo += up ? 1 : -1;
}
KEL_API t_undoable_command* undomanager_currentcommand(t_undomanager* x) { return x ? x->current : nullptr; }
KEL_API long undomanager_serialcounter(t_undomanager* x) { return x ? x->serial_counter : 0; }
// The next push uses n + 1.
KEL_API void undomanager_setserialcounter(t_undomanager* x, long n) {
    if (x) x->serial_counter = n;
}

// Frees the commands only. The counter and the saved and base serials keep their values, so
// serials do not start again from 1.
KEL_API void undomanager_clear(t_undomanager* x) {
    if (!x) return;
    Guard g(*x->lock);
    free_stack(x->undo);
    free_stack(x->redo);
}

// A non-zero whole writes both stacks. Otherwise only the commands between the saved and the
// present state are written, and if there are none it returns -1 with the dictionary untouched.
KEL_API t_kel_err undomanager_appendtodictionary(t_undomanager* x, t_dictionary* d, long whole) {
    if (!x || !d) return -1;
    std::vector<t_atom> u, r;
    Guard g(*x->lock);
    if (whole) {
        commands_between(x, x->undo, LONG_MIN, LONG_MAX, u);
        commands_between(x, x->redo, LONG_MIN, LONG_MAX, r);
    } else {
        // The present state may lie on either side of the saved one. With 3 saved and 5 on top,
        // commands 4 and 5 come from the undo stack; with 5 saved and two steps undone, the top is
        // 3 and the same two come from the redo stack.
        long s = x->saved_serial, t = undomanager_topserialnumber(x);
        long lo = std::min(s, t), hi = std::max(s, t);
        commands_between(x, x->undo, lo, hi, u);
        commands_between(x, x->redo, lo, hi, r);
        if (u.empty() && r.empty()) return -1;
    }
    dictionary_appendlong(d, gensym("savedserialnumber"), x->saved_serial);
    append_stack(d, "undostack", u);
    append_stack(d, "redostack", r);
    return 0;
}

KEL_API t_kel_err undomanager_fromdictionary(t_undomanager* x, t_dictionary* d) {
    if (!x || !d) return -1;
    Guard g(*x->lock);
    // What was on the stacks is replaced, not added to. The lock is already held here, which works
    // because it is recursive.
    undomanager_clear(x);
    t_atom_long saved = 0;
    dictionary_getlong(d, gensym("savedserialnumber"), &saved);
    // The counter starts at the saved serial even if the commands read below have higher ones;
    // undomanager_loadfromlogfile raises it past those it meets.
    x->saved_serial = x->serial_counter = (long)saved;
    const char* keys[2] = {"undostack", "redostack"};
    for (int w = 0; w < 2; w++) {
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms(d, gensym(keys[w]), &ac, &av) != 0) continue;
        std::vector<t_undoable_command*>* s = w == 0 ? x->undo : x->redo;
        // Written top first; the stack's top is its back.
        for (long k = ac - 1; k >= 0; k--) {
            if (av[k].a_type != A_OBJ || !av[k].a_w.w_obj || !is_dictionary(av[k].a_w.w_obj)) continue;
            if (t_undoable_command* c = command_fromdictionary(x, as_dict(av[k].a_w.w_obj))) s->push_back(c);
        }
    }
    // The lowest serial tells where the history starts. It is at the bottom of the undo stack, or,
    // if all was undone, on top of the redo stack: with 4 there the base is 3.
    if (!x->undo->empty())
        x->base_serial = x->undo->front()->serial - 1;
    else if (!x->redo->empty())
        x->base_serial = x->redo->back()->serial - 1;
    else
        x->base_serial = x->saved_serial;
    return 0;
}

// Only queues the write, so recording an edit does not wait for the file. Nothing is queued during
// a load, whose own undo and redo steps pass through here.
KEL_API void undomanager_updatelogfile(t_undomanager* x) {
    if (x && x->logq && !x->inside_log) qelem_set(x->logq);
}

KEL_API void undomanager_doupdatelogfile(t_undomanager* x) {
    if (!x || !x->owner) return;
    jpatchercontroller_writelog(x->owner, x);
}

// Brings a freshly opened patcher to the state its log describes. First the stacks are split at
// the patcher's saved serial without running anything, so they fit what was opened; then the moved
// commands are really run.
KEL_API void undomanager_loadfromlogfile(t_undomanager* x) {
    if (!x || !x->owner) return;
    if (!jpatchercontroller_crashrecovery_enabled()) return;
    x->inside_log = 1;
    long patcher_saved = jpatchercontroller_getsavedserialnumber(x->owner);
    // The log is read only into a manager without history, as loading it clears both stacks.
    t_dictionary* d = x->undo->empty() && x->redo->empty() ? jpatchercontroller_readlog(x->owner) : nullptr;
    if (d) {
        t_dictionary* inner = nullptr;
        if (dictionary_getdictionary(d, gensym("undo"), (t_object**)&inner) == 0 && inner)
            undomanager_fromdictionary(x, inner);
        // The commands hold their own copies of what they read, so the dictionary can go before
        // they run.
        object_free(d);
        long s = patcher_saved;
        auto bump = [x](t_undoable_command* c) {
            // Keeps new serials above the loaded ones: with the counter at 3 and a command 5, it
            // becomes 6.
            if (c->serial >= x->serial_counter) x->serial_counter = c->serial + 1;
        };
        long moved = 0;
        Guard g(*x->lock);   // recursive: the steps below take it too
        // Handles steps undone after the save. With 5 saved and 4 and 5 on the redo stack, both go
        // to the undo stack unrun, because the opened patcher still contains them; the two undos
        // below then take them back.
        while (!x->redo->empty()) {
            t_undoable_command* c = x->redo->back();
            bump(c);
            if (c->serial > s) break;
            x->redo->pop_back();
            x->undo->push_back(c);
            moved++;
        }
        for (long i = 0; i < moved; i++) undomanager_undo(x);
        moved = 0;
        // Handles edits made after the save. With 3 saved and 4 and 5 on the undo stack, both go
        // to the redo stack, 4 ending on top; the two redos below then apply 4 and 5 in that
        // order.
        while (!x->undo->empty()) {
            t_undoable_command* c = x->undo->back();
            bump(c);
            if (c->serial <= s) break;
            x->undo->pop_back();
            x->redo->push_back(c);
            moved++;
        }
        for (long i = 0; i < moved; i++) undomanager_redo(x);
    }
    // Takes the patcher's saved serial when neither the log nor an earlier call has set one.
    if (x->saved_serial == 0 && patcher_saved > 0) x->saved_serial = patcher_saved;
    x->inside_log = 0;
}
