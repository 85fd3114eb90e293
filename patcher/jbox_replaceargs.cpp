// An object's box typed again with new arguments: the class name stays, the arguments
// are replaced (attribute arguments kept when asked), and the box is retyped on the
// main thread's queue, so an object may ask for it from inside one of its own methods.
#include <string>

#include "patcher/jpatcher.h"
#include "patcher/kel_boxtext.h"
#include "sched/kel_qelem.h"

namespace {

std::string text_of(long ac, const t_atom* av) {
    char* text = nullptr;
    long size = 0;
    if (ac <= 0 || !av || atom_gettext(ac, av, &size, &text, 0) != KEL_ERR_NONE || !text) return {};
    std::string s = text;
    sysmem_freeptr(text);
    return s;
}

void* retype(t_jbox* box, t_symbol* s, short ac, t_atom* av) {
    if (!box || !object_valid(box)) return nullptr;
    jbox_settext(box, s->s_name);
    jnewobj_enter(box);
    return nullptr;
}

} // namespace

t_kel_err object_replaceargs(t_object* x, long ac, t_atom* av, long match, long keepold) {
    t_object* b = nullptr;
    if (!x || !object_valid(x) || object_obex_lookup(x, gensym("#B"), &b) != KEL_ERR_NONE || !b) return KEL_ERR_GENERIC;
    auto* box = reinterpret_cast<t_jbox*>(b);
    long oc = 0;
    t_atom* ov = nullptr;
    if (object_attr_getvalueof(box, gensym("text"), &oc, &ov) != KEL_ERR_NONE || oc < 1) {
        sysmem_freeptr(ov);
        return KEL_ERR_GENERIC;
    }
    long first_attr = attr_args_offset(short(oc), ov);
    std::string old_args = first_attr > 1 ? text_of(first_attr - 1, ov + 1) : "";
    std::string new_args = text_of(ac, av);
    std::string text = text_of(1, ov);
    if (!new_args.empty()) text += " " + new_args;
    if (keepold && first_attr < oc) text += " " + text_of(oc - first_attr, ov + first_attr);
    sysmem_freeptr(ov);
    if (match && old_args == new_args) return KEL_ERR_NONE;   // nothing to change
    object_obex_needsqueuepurge_set(box, 1);
    defer_low(box, (method)retype, gensym(text.c_str()), 0, nullptr);
    return KEL_ERR_NONE;
}
