// The lyst class: construction, messages, the mode table, the capacity and assistance.
#include "externals/lyst/lyst.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "data/dictionary.h"
#include "externals/glue/kel_glue.h"
#include "kernel/kel_attr.h"
#include "prefs/kel_translation.h"

// Receives messages on two inlets and routes them by inlet to lyst_process1 or lyst_process2,
// under a mode that gives the stored atoms and arg their meaning. Each object owns two buffers of
// capacity atoms, main and second, with mainc and secondc as their fill counts. Changing the mode
// empties both, and changing the capacity replaces them and then applies the mode again.
// Construction therefore runs in a fixed order: buffers, inlet and outlets, attributes, saved
// capacity, and the mode last.
t_class* lyst_class = nullptr;

namespace {

t_symbol* ps_lyst = nullptr;
t_symbol* ps_lystmaxsize = nullptr;
t_symbol* ps_frozen = nullptr;

// Inlet texts, then outlet texts; null where the mode leaves that one unused.
struct AssistRow {
    const char* in[2];
    const char* out[2];
};
// Indexed by x->mode, which is a position in lyst_mode_names, so the rows must stay in the order
// of that table. Adding or moving a mode means changing both.
const AssistRow s_assist[LYST_MODECOUNT] = {
    {{"(anything) items to collect into a list", "(int) maximum output list length"},
     {"(list) collected items as list", nullptr}},
    {{"(anything) first segment of list", "(anything) second segment of list"},
     {"(list) both segments joined as one list", nullptr}},
    {{"(anything) list to output in chunks", "(int) maximum size of output chunk"},
     {"(list) input list as consecutive chunks", nullptr}},
    {{"(anything) list to test", nullptr}, {"(int) length of list", nullptr}},
    {{"(anything) list to store and output immediately", "(anything) list to store"}, {"(list) stored list", nullptr}},
    {{"(anything) list to reverse", nullptr}, {"(list) input list in reverse order", nullptr}},
    {{"(anything) list to rotate", "(int) rotate distance (positive=right, negative=left)"},
     {"(list) rotated input list", nullptr}},
    {{"(anything) items to scramble", "(anything) set items to scramble"},
     {"(anything) scrambled items", "(list) reordered indexes list"}},
    {{"(anything) first list to intersect", "(anything) second list to intersect"},
     {"(list) list of items in common between both input lists",
      "(bang) bang if nothing is common between both input lists"}},
    {{"(anything) list to split into two slices", "(int) size of left slice"},
     {"(list) left slice of input list", "(list) right slice of input list"}},
    {{"(anything) first list to union", "(anything) second list to union"},
     {"(list) all items in both input lists, no duplicates", nullptr}},
    {{"(anything) list to split into two slices", "(int) size of right slice"},
     {"(list) left slice of input list", "(list) right slice of input list"}},
    {{"(anything) list to search for sub-list", "(anything) sub-list to find"},
     {"(int) position of sub-list matches (if any)", "(int) number of sub-list matches (0 if none)"}},
    {{"(anything) list from which to extract nth element", "(int) position in list to extract"},
     {"(anything) nth element of list", "(list) source list with nth element removed"}},
    {{"(anything) list from which to extract mth element", "(int) position in list to extract"},
     {"(anything) mth element of list", "(list) source list with mth element removed"}},
    {{"(int/list) position (start at 0) in list to extract", "(anything) list from which to extract nth element"},
     {"(anything) nth element(s) of list", nullptr}},
    {{"(anything) items to add to queue", nullptr}, {"(anything) FIFO items on bang", "(int) number of items in queue"}},
    {{"(anything) items to push onto stack", nullptr},
     {"(anything) items popped from stack", "(int) number of items in stack"}},
    {{"(anything) list to sort", "(int) sort direction"}, {"(anything) sorted list", "(list) reordered indexes list"}},
    {{"(list) list of numbers", nullptr}, {"(int/float) sum of the list", nullptr}},
    {{"(list) list of numbers", nullptr}, {"(int/float) median value of the list", nullptr}},
    {{"(anything) item to collect", "(int) defines output list length"},
     {"(anything) last %ld elements", "(int) 1 if the %ld elements are defined"}},
    {{"(anything) left list input", "(anything) right list input"},
     {"(anything) list of items in the left list which are not in the right list", nullptr}},
    {{"(anything) left list input", "(anything) right list input"}, {"(anything) interlaced list", nullptr}},
    {{"(anything) list input", nullptr}, {"(anything) deinterlaced left list", "(anything) deinterlaced right list"}},
    {{"(anything) list input", "(anything) set input list (without triggering)"},
     {"(anything) output list if it changed", "(int) 1 if the list changed, 0 otherwise"}},
    {{"(anything) left list input", "(anything) right list input"},
     {"(int) 1 when lists are equals, 0 otherwise", "(int/list) index(es) of the non equal item(s)"}},
    {{"(anything) list input", nullptr}, {"(anything) output list with no duplicate", nullptr}},
    {{"(anything) items to filter", "(anything) filtering items"},
     {"(anything) filtered items", "(list) indexes of filtered items"}},
    {{"(anything) list input", "(anything) indices to swap"},
     {"(anything) output list", "(list) reordered indices list"}},
    {{"(anything) list input", "(anything) indices list"}, {"(anything) output list", nullptr}},
};

// The floor of 1 means the buffers are never empty and lyst_anything has room for its selector: 0
// and -5 both give 1.
t_atom_long clip_size(t_atom_long n) {
    if (n < 2) return 1;
    return n > LYST_MAXSIZE ? LYST_MAXSIZE : n;
}

// Starts the mode afresh: stored items and the argument are dropped even when the same mode is
// chosen again. A null or unknown name leaves the object at LYST_NONE after an error.
void lyst_mode(t_lyst* x, t_symbol* s, t_atom_long a) {
    x->arg = 0;
    x->mainc = x->secondc = 0;
    x->hasrepl = 0;
    // Kept so that lyst_maxsize can apply the same mode again after replacing the buffers.
    x->modesym = s;
    x->mode = LYST_NONE;
    if (!s) {
        object_error(&x->ob, "unknown mode (must be a symbol)");
        return;
    }
    // The mode stays at LYST_NONE unless a name matches exactly.
    for (int i = 0; i < LYST_MODECOUNT; ++i)
        if (!std::strcmp(s->s_name, lyst_mode_names[i])) x->mode = i;
    t_atom_long cap = x->capacity;
    switch (x->mode) {
    case LYST_NONE: object_error(&x->ob, "%s unknown mode", s->s_name); break;
    // A group size outside 1 to cap - 1 means the full capacity. With a capacity of 256, 10 stays
    // 10, while 0 and 300 both become 256.
    case LYST_GROUP: x->arg = a >= 1 && a < cap ? a : cap; break;
    // Stored without limits because the sign matters: a negative rotate distance turns left.
    case LYST_ROT: case LYST_SORT: x->arg = a; break;
    case LYST_ITER: case LYST_SLICE: case LYST_ECILS: case LYST_NTH: case LYST_LOOKUP:
        // Anything below 1 becomes 0 and anything above the capacity is cut to it: with 256, -3
        // gives 0 and 300 gives 256.
        x->arg = a >= 1 ? (a > cap ? cap : a) : 0;
        break;
    // Runs from 1 to one past the capacity, unlike the group above: with 256, 0 gives 1 and 300
    // gives 257.
    case LYST_MTH: x->arg = a >= 1 ? (a > cap + 1 ? cap + 1 : a) : 1; break;
    case LYST_STREAM: {
        t_atom v;
        atom_setlong(&v, a);
        // The value is passed on unclipped, sign included; lyst_maxsize relies on this when it
        // hands back a negative length for a window that isn't oldest first.
        lyst_stream_setwindow(x, 1, &v);
        break;
    }
    default: break;   // queue's head is the argument, already 0
    }
}

// The one place where the inlet is examined; int, float, list and anything all arrive here as a
// run of atoms.
void lyst_in(t_lyst* x, long ac, const t_atom* av) {
    if (proxy_getinlet(&x->ob) == 1) lyst_process2(x, ac, av);
    else lyst_process1(x, ac, av);
}

void lyst_int(t_lyst* x, t_atom_long n) {
    // Lives on the stack, so the pointer given to lyst_in is good only until this call returns.
    t_atom a;
    atom_setlong(&a, n);
    lyst_in(x, 1, &a);
}

void lyst_float(t_lyst* x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    lyst_in(x, 1, &a);
}

// Cuts the tail without copying: with a capacity of 256, a list of 300 passes on its first 256
// atoms.
void lyst_list(t_lyst* x, t_symbol* s, long ac, t_atom* av) { lyst_in(x, ac > x->capacity ? (long)x->capacity : ac, av); }

// The selector is the first item; arguments beyond the capacity are dropped.
void lyst_anything(t_lyst* x, t_symbol* s, long ac, t_atom* av) {
    // The selector counts towards the limit. With a capacity of 4, "foo 1 2 3 4" becomes foo 1 2
    // 3. As the capacity is at least 1, n - 1 below can't go negative.
    long n = ac + 1 > x->capacity ? (long)x->capacity : ac + 1;
    t_atom stack[LYST_STACKATOMS];
    // Short messages use the stack and avoid an allocation; if the allocation for a long one
    // fails, the message is dropped.
    t_atom* t = n <= LYST_STACKATOMS ? stack : atom_dynamic_start(nullptr, 0, n);
    if (!t) return;
    atom_setsym(t, s);
    atom_copy(n - 1, av, t + 1);
    lyst_in(x, n, t);
    // Gets both pointers so that it can tell an allocated block from the stack array and release
    // only the former.
    atom_dynamic_end(stack, t);
}

void lyst_bang(t_lyst* x) {
    // A bang in the right inlet does nothing, and neither does one without a valid mode.
    if (proxy_getinlet(&x->ob) == 0 && x->mode != LYST_NONE) lyst_run(x);
}

void lyst_modemsg(t_lyst* x, t_symbol* s, long ac, t_atom* av) {
    // A missing or non-symbol name is passed on as null, so lyst_mode reports the error and the
    // object is left without a mode.
    t_symbol* m = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : nullptr;
    lyst_mode(x, m, ac > 1 ? atom_getlong(av + 1) : 0);
}

// Resets counts and positions only; the buffers keep their memory and size.
void lyst_clear(t_lyst* x) {
    x->arggiven = 0;
    if (x->mode == LYST_STREAM) {
        // The window length in arg survives; the fill position and the full flag restart, and the
        // right outlet reports 0 since the window is no longer complete.
        x->wpos = 0;
        x->full = 0;
        outlet_int(x->out1, 0);
    } else if (x->mode == LYST_GROUP) {
        // Leaves arg alone, since it holds the group size, which the general case below would set
        // to 0.
        x->mainc = x->secondc = 0;
    } else {
        x->arg = 0;
        x->mainc = x->secondc = 0;
    }
}

void lyst_assist(t_lyst* x, void* b, long m, long a, char* s) {
    const char* text = nullptr;
    // The checks come first because LYST_NONE has no row in the table and each side has two texts.
    if (x->mode != LYST_NONE && a >= 0 && a < 2) text = m == 1 ? s_assist[x->mode].in[a] : s_assist[x->mode].out[a];
    // The stream outlet texts contain %ld, so they are written again below as literal formats that
    // receive the window length. The other table texts are printed as plain strings.
    if (!text) std::snprintf(s, 512, "(inactive)");
    else if (x->mode == LYST_STREAM && m != 1)
        std::snprintf(s, 512, a == 0 ? "(anything) last %ld elements" : "(int) 1 if the %ld elements are defined",
                      (long)x->arg);
    else std::snprintf(s, 512, "%s", text);
}

// Setting *t to 1 marks an inlet as cold. The right one is always cold; the left one is cold in
// stream mode until the next item would fill the window. With a length of 4 it is cold at wpos 0
// to 2 and hot at 3.
void lyst_inletinfo(t_lyst* x, void* b, long index, char* t) {
    if (index == 1) *t = 1;
    else if (x->mode == LYST_STREAM && !x->full && x->wpos < x->arg - 1) *t = 1;
}

// Serves both as the attribute's setter and as the allocator for lyst_new. A real change of size
// discards the stored items.
t_kel_err lyst_maxsize(t_lyst* x, t_attr* attr, long ac, t_atom* av) {
    t_atom_long n = clip_size(ac > 0 ? atom_getlong(av) : 0);
    // An unchanged size keeps the contents; the test of main lets the first call through to
    // allocate.
    if (n == x->capacity && x->main) return 0;
    // Both new buffers are obtained before the old ones are released, so running out of memory
    // leaves the object working at its previous capacity.
    auto* m = static_cast<t_atom*>(sysmem_newptrclear((long)(n * (long)sizeof(t_atom))));
    auto* s = static_cast<t_atom*>(sysmem_newptrclear((long)(n * (long)sizeof(t_atom))));
    if (!m || !s) {
        sysmem_freeptr(m);
        sysmem_freeptr(s);
        object_error(&x->ob, "out of memory for lists of %lld atoms", (long long)n);
        return KEL_ERR_GENERIC;
    }
    sysmem_freeptr(x->main);
    sysmem_freeptr(x->second);
    x->main = m;
    x->second = s;
    x->capacity = n;
    // The new buffers are zeroed and nothing is copied into them, so the old counts would describe
    // items that are gone.
    x->mainc = x->secondc = 0;
    // During construction ready is still 0, so the mode isn't applied before lyst_new has chosen
    // it.
    if (x->ready && x->mode != LYST_NONE) {
        // Read before lyst_mode resets arg. An argument that wasn't marked as given counts as 0,
        // which for group means the new capacity.
        t_atom_long old = x->arggiven ? x->arg : 0;
        // The window keeps its order: its length alone would make it oldest first.
        if (x->mode == LYST_STREAM && !x->oldestfirst) old = -old;
        // Goes through the usual limits again, so a slice size of 50 becomes 20 when the capacity
        // shrinks to 20.
        lyst_mode(x, x->modesym, old);
    }
    return 0;
}

void lyst_free(t_lyst* x) {
    // The proxy can be missing, as lyst_new frees the object before making it when the first
    // allocation fails.
    if (x->proxy) object_free(x->proxy);
    sysmem_freeptr(x->main);
    sysmem_freeptr(x->second);
}

void* lyst_new(t_symbol* name, long ac, t_atom* av) {
    auto* x = static_cast<t_lyst*>(object_alloc(lyst_class));
    if (!x) return nullptr;
    x->mode = LYST_NONE;
    bool plain_name = !name || std::strncmp(name->s_name, "lyst.", 5) != 0;
    t_atom_long size = LYST_DEFAULTSIZE;
    // Only the plain name takes a leading number as its capacity. In "lyst 512 <mode> 3" the 512
    // is the size and 3 goes to the mode; in "lyst.<mode> 3" the 3 is already the mode's.
    if (plain_name && ac > 0 && atom_gettype(av) != A_SYM) {
        size = atom_getlong(av);
        ++av;
        --ac;
    }
    t_atom sz;
    atom_setlong(&sz, size);
    lyst_maxsize(x, nullptr, 1, &sz);
    // A failed allocation shows as a null main; nothing after this point could work without the
    // buffers.
    if (!x->main) {
        object_free(x);
        return nullptr;
    }
    x->proxy = proxy_new(x, 1, &x->inletnum);
    // Outlets are added from right to left, so out1 must be created before out0 for out0 to be the
    // left one.
    x->out1 = outlet_new(x, nullptr);
    x->out0 = outlet_new(x, nullptr);
    lyst_scramble_seed(x);

    // The attribute functions count in 16 bits.
    short sac = ac > SHRT_MAX ? SHRT_MAX : (short)ac;
    // Counts the arguments that come before the first attribute; the mode and its argument are
    // taken from those alone.
    long plain = attr_args_offset(sac, av);
    attr_args_process(x, sac, av);
    // A capacity saved with the patcher is applied after the typed size and the attributes, so it
    // wins. It also comes before the mode, so the mode's argument is limited by the final
    // capacity.
    t_object* d = static_cast<t_object*>(KEL_CSYMS(s_sharp_D)->s_thing);
    if (d && object_valid(d) && object_classname(d) == KEL_CSYMS(s_dictionary)) {
        t_object* frozen = nullptr;
        t_atom_long n = 0;
        if (dictionary_getdictionary((t_dictionary*)d, ps_frozen, &frozen) == 0 && frozen &&
            dictionary_getlong((t_dictionary*)frozen, ps_lystmaxsize, &n) == 0) {
            atom_setlong(&sz, n);
            lyst_maxsize(x, nullptr, 1, &sz);
        }
    }

    if (plain_name) {
        if (plain > 0 && atom_gettype(av) == A_SYM) {
            lyst_mode(x, atom_getsym(av), 0);
            // What follows the mode name is treated as if it had arrived in the right inlet.
            if (plain > 1) lyst_process2(x, plain - 1, av + 1);
        } else {
            // Without a mode name the object is still created, but it reports an error and stays
            // inactive until a "mode" message.
            lyst_mode(x, nullptr, 0);
        }
    } else {
        lyst_mode(x, gensym(name->s_name + 5), 0);   // after "lyst."
        if (plain > 0) lyst_process2(x, plain, av);
    }
    // Set last: from here on, a change of capacity applies the mode again.
    x->ready = 1;
    return x;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void* moduleref) {
    if (!common_symbols_init()) {
        error("lyst: built for another kernel");
        return;
    }
    ps_lyst = gensym("lyst");
    ps_lystmaxsize = gensym("lystmaxsize");
    ps_frozen = gensym("frozen_object_attributes");
    t_class* c = class_new("lyst", (method)lyst_new, (method)lyst_free, (long)sizeof(t_lyst), (method)nullptr,
                           A_GIMME, 0);
    class_addmethod(c, (method)lyst_bang, "bang", 0);
    class_addmethod(c, (method)lyst_int, "int", A_LONG, 0);
    class_addmethod(c, (method)lyst_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)lyst_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)lyst_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)lyst_modemsg, "mode", A_GIMME, 0);
    class_addmethod(c, (method)lyst_clear, "lystclear", 0);
    class_addmethod(c, (method)lyst_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)lyst_inletinfo, "inletinfo", A_CANT, 0);
    // The setter is essential: writing the field directly would change capacity without resizing
    // the two buffers it describes.
    class_addattr(c, attr_offset_new("lystmaxsize", gensym("atom_long"), 0, nullptr, (method)lyst_maxsize,
                                     (long)offsetof(t_lyst, capacity)));
    t_atom label;
    atom_setsym(&label, gensym_tr("Maximum List Length"));
    class_attr_addattr_atoms(c, "lystmaxsize", "label", gensym("symbol"), 0, 1, &label);
    class_register(gensym("box"), c);
    lyst_class = c;
    // "lyst.<mode>" takes its mode from its name.
    for (const char* m : lyst_mode_names) class_alias(c, gensym((std::string("lyst.") + m).c_str()));
}
