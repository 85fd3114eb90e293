// Private parts of the patcher controller shared by its source files.
#ifndef KEL_CONTROLLER_IMPL_H
#define KEL_CONTROLLER_IMPL_H

#include "patcher/kel_controller.h"
#include "patcher/patcher_impl.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"

#include <utility>
#include <vector>

struct _jpatchercontroller {
    t_object ob;
    void* obex;
    t_jpatcher* patcher;
    t_undomanager* manager;
    t_undoable_command* open;
    long depth;
    t_object* view;
    double paste_offset[2];
    long offset_disabled;
    long saved_serial;
    short log_path;
    char* log_name;   // up to 511 characters, or null
    char log_failed;  // the last log write failed: said once, retried by log_retry
    t_clock* log_retry;   // sets log_retryq, which writes on the main thread
    t_qelem* log_retryq;
    long autoedit_next, keep_new;
    std::vector<t_atom>* saved_boxes;   // the view's selection before an insertion
    std::vector<t_atom>* saved_lines;
    // A box's state when typing into it began: its dictionary and cords, its text and rectangles.
    t_undoable_command* saved_box;
    t_undoable_command* saved_text;
    t_symbol* saved_box_id;
    t_symbol* pending_prototype;
    double pending_position[2];
};
typedef struct _jpatchercontroller t_ctl;

namespace kelctl {

t_symbol* S(const char* s);
t_ctl* C(t_object* c);

// Atoms whose dictionaries are freed with them.
struct Owned {
    std::vector<t_atom> v;
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        for (t_atom& a : v)
            if (a.a_type == A_OBJ && a.a_w.w_obj) object_free(a.a_w.w_obj);
    }
    void obj(t_object* o) {
        t_atom a;
        atom_setobj(&a, o);
        v.push_back(a);
    }
    void sym(t_symbol* s) {
        t_atom a;
        atom_setsym(&a, s);
        v.push_back(a);
    }
    void lng(t_atom_long n) {
        t_atom a;
        atom_setlong(&a, n);
        v.push_back(a);
    }
    void flt(double f) {
        t_atom a;
        atom_setfloat(&a, f);
        v.push_back(a);
    }
    long n() const { return (long)v.size(); }
    t_atom* a() { return v.data(); }
    // The atoms go to a new owner (an invocation) and are no longer freed here.
    std::vector<t_atom> release() { return std::exchange(v, {}); }
};

// While a paste runs, the patcher's offset is the controller's paste offset (unless the
// controller's offset is switched off); afterwards it is what it was.
struct PasteOffset {
    explicit PasteOffset(t_ctl* x) : x(x), vs(kelpatch::impl(x->patcher)->views_state()), saved{vs.offset[0], vs.offset[1]} {
        if (x->offset_disabled) return;
        vs.offset[0] = x->paste_offset[0];
        vs.offset[1] = x->paste_offset[1];
    }
    ~PasteOffset() {
        if (x->offset_disabled) return;
        vs.offset[0] = saved[0];
        vs.offset[1] = saved[1];
    }
    PasteOffset(const PasteOffset&) = delete;
    PasteOffset& operator=(const PasteOffset&) = delete;
    t_ctl* x;
    kelpatch::ViewState& vs;
    double saved[2];
};

bool replay(t_ctl* x);
bool log_replay(t_ctl* x);
// Records into the open command; nothing without one or during replay.
void record(t_ctl* x, long which, t_symbol* sel, long ac, t_atom* av, long mode = INVOCATION_KEEP,
            t_invocation_matchfn match = nullptr, t_invocation_keyfn key = nullptr);
// The same into a command of one's own (the captured state of a box being typed into).
void record_into(t_ctl* x, t_undoable_command* cmd, long which, t_symbol* sel, long ac, t_atom* av,
                 long mode = INVOCATION_KEEP, t_invocation_matchfn match = nullptr, t_invocation_keyfn key = nullptr);
t_jbox* box_of(t_ctl* x, t_atom* a);
std::vector<t_jbox*> boxes_of(t_ctl* x, long ac, t_atom* av);
// A cord given as itself or by its moniker.
t_jpatchline* cord_of(t_ctl* x, t_atom* a);
std::vector<t_jpatchline*> cords_of(t_ctl* x, long ac, t_atom* av);
void monikers(t_ctl* x, const std::vector<t_jbox*>& boxes, Owned& out);
void box_dicts(t_ctl* x, const std::vector<t_jbox*>& boxes, Owned& out);
std::vector<t_jpatchline*> cords_touching(t_ctl* x, const std::vector<t_jbox*>& boxes);
void cord_dicts(const std::vector<t_jpatchline*>& cords, Owned& out);
void cord_monikers(t_ctl* x, const std::vector<t_jpatchline*>& cords, Owned& out);
void order_monikers(t_ctl* x, Owned& out);
void record_created(t_ctl* x, const std::vector<t_jbox*>& boxes);
// Kept: the undo of a box captured when typing into it began, used in place of its state now.
void record_removing(t_ctl* x, const std::vector<t_jbox*>& boxes, t_undoable_command* kept = nullptr);
long match_setattr(t_invocation* a, t_invocation* b);
long key_setattr(t_invocation* a, char* key, long size);
// "setattr" atoms: name, inherited state, count, values, the object's moniker.
void setattr_args(t_ctl* x, Owned& out, t_symbol* attr, long ac, const t_atom* av, t_object* target, long inherited = -1);
// The object's current value of the attribute recorded as a "setattr" step.
void save_attr(t_ctl* x, long which, t_object* target, t_symbol* attr);
t_kel_err jpatchercontroller_setattr_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av);
t_kel_err jpatchercontroller_setboxrect_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av);
t_kel_err jpatchercontroller_removeobjects_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av);
t_kel_err jpatchercontroller_removelines_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av);
t_kel_err jpatchercontroller_setzorder_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av);
// The rectangle attribute the first atom names: a symbol, or a view by its presentation mode.
t_symbol* rect_attr_of(const t_atom* a);
// An atom-list message and the _imp function that applies it.
struct AtomMethod {
    const char* name;
    t_kel_err (*fn)(t_ctl*, t_symbol*, long, t_atom*);
};
template <size_t N>
void add_atom_methods(t_class* c, const AtomMethod (&ms)[N]) {
    for (const AtomMethod& m : ms) class_addmethod(c, KEL_METHOD(m.fn), m.name, A_GIMME, 0);
}
// The dictionary at position i of a message's atoms, or null.
t_dictionary* dict_at(long ac, t_atom* av, long i);
void jpatchercontroller_arrange_addmethods(t_class* c);
void jpatchercontroller_params_addmethods(t_class* c);
void jpatchercontroller_snapshots_addmethods(t_class* c);
// The clipboard pasted with the given insertion flags.
t_kel_err paste_with_flags(t_ctl* x, long flags);
void jpatchercontroller_mapping_addmethods(t_class* c);
// Processing of boxes just made, by the insertion flags.
void process_new_objects(t_ctl* x, std::vector<t_jbox*>& made, long flags);
// The view's selection kept for the automatic connection of the next insertion.
void capture_selection(t_ctl* x);
void free_typing_capture(t_ctl* x);
// The text of a key of the "transactions" table, else the key.
const char* localized_text(t_symbol* key);
void rect_args(t_ctl* x, Owned& out, t_symbol* attr, long flags, t_jbox* b, const t_rect& r);
long match_setboxrect(t_invocation* a, t_invocation* b);
long key_setboxrect(t_invocation* a, char* key, long size);
// Typing into a box ends: the undo of the box as it was when the typing began, or null.
t_undoable_command* typing_capture_for(t_ctl* x, t_jbox* b);

} // namespace kelctl

#endif
