// The message box ("message"): holds a message as atoms and sends it when clicked in a
// locked patcher or when anything reaches its inlet, "$1" to "$9" taking the incoming
// atoms. Commas separate messages sent in order; after a semicolon the first word names
// the receiver of the rest of the line (the object bound to that name: the application
// object "kel", or every "receive" of the name). "set" replaces the content silently,
// "append" and "prepend" extend it.
#include "objects/kel_textboxes.h"

#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_text.h"
#include "patcher/kel_boxtext.h"
#include "sched/kel_sched.h"

#include <string>
#include <vector>

using namespace kelobj;

namespace {

// How long a click lights the box, in milliseconds.
constexpr double kFlashTime = 150;

struct t_jmessage {
    t_textbox tb;
    void* outlet;
    std::vector<t_atom>* content;
    t_clock* flashclock;
    char flashing;
};

t_class* s_message_class = nullptr;

t_jbox* box_of(t_jmessage* x) { return &x->tb.box; }
bool is_message(t_object* o) { return o && s_message_class && object_class(o) == s_message_class; }

std::string content_text(const std::vector<t_atom>& v) {
    std::string out;
    kel::format_atoms(out, (long)v.size(), v.data(), 0);
    return out;
}

// The text a box dictionary gives, read as message atoms ("$1" as an argument).
void parse_into(std::vector<t_atom>& v, const char* text) {
    v.clear();
    long ac = 0;
    t_atom* av = nullptr;
    if (text && *text && kel_text_parse(text, -1, KEL_LEX_DOLLAR, &ac, &av) >= 0 && av) v.assign(av, av + ac);
    if (av) sysmem_freeptr(av);
}

// The content changed by a message: the field shows it (and a save writes it).
void show_content(t_jmessage* x) { jbox_settext(box_of(x), content_text(*x->content).c_str()); }

// ---- sending ----

// Fills "$n" from the arguments; an argument that is not there gives 0 and, once per
// send, a console error on the box.
struct Substitution {
    t_jmessage* x;
    long ac;
    const t_atom* av;
    bool reported = false;

    void missing(long n) {
        if (reported) return;
        reported = true;
        object_error((t_object*)x, "$%ld: argument out of range", n);
    }
    t_atom fill(const t_atom& in) {
        t_atom out = in;
        if (in.a_type == A_DOLLAR) {
            long n = (long)in.a_w.w_long;
            if (n >= 1 && n <= ac) out = av[n - 1];
            else {
                missing(n);
                atom_setlong(&out, 0);
            }
        } else if (in.a_type == A_DOLLSYM) {
            std::string s;
            const char* p = in.a_w.w_sym ? in.a_w.w_sym->s_name : "";
            while (*p) {
                if (*p == '$' && p[1] >= '1' && p[1] <= '9') {
                    long n = p[1] - '0';
                    p += 2;
                    if (n <= ac) {
                        if (av[n - 1].a_type == A_SYM) s += av[n - 1].a_w.w_sym->s_name;
                        else kel::format_atom(s, av + n - 1, OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE);
                    } else {
                        missing(n);
                        s += '0';
                    }
                } else {
                    s += *p++;
                }
            }
            atom_setsym(&out, gensym(s.c_str()));
        }
        return out;
    }
};

// One message: out of the outlet, or to a bound receiver.
void deliver(void* outlet, t_object* receiver, std::vector<t_atom>& m) {
    if (m.empty()) return;
    t_symbol* sel;
    long ac;
    t_atom* av;
    if (m[0].a_type == A_SYM) {
        sel = m[0].a_w.w_sym;
        ac = (long)m.size() - 1;
        av = m.data() + 1;
    } else {
        ac = (long)m.size();
        av = m.data();
        sel = ac == 1 ? (m[0].a_type == A_FLOAT ? gensym("float") : gensym("int")) : gensym("list");
    }
    if (ac > 32767) ac = 32767;
    if (receiver) {
        typedmess(receiver, sel, (short)ac, av);
        return;
    }
    if (sel == gensym("int") && ac == 1 && av[0].a_type == A_LONG) outlet_int(outlet, av[0].a_w.w_long);
    else if (sel == gensym("float") && ac == 1 && av[0].a_type == A_FLOAT) outlet_float(outlet, av[0].a_w.w_float);
    else if (sel == gensym("list")) outlet_list(outlet, nullptr, (short)ac, av);
    else if (sel == gensym("bang") && ac == 0) outlet_bang(outlet);
    else outlet_anything(outlet, sel, (short)ac, av);
}

void send_content(t_jmessage* x, long ac, const t_atom* av) {
    // A copy: a receiver may change or free this box's content while it is sent.
    std::vector<t_atom> content = *x->content;
    Substitution sub{x, ac, av};
    std::vector<t_atom> msg;
    t_object* receiver = nullptr;
    bool naming = false;   // after a semicolon: the next word names the receiver
    bool skip = false;     // the rest of a line whose receiver does not exist
    auto flush = [&]() {
        if (msg.empty()) return;
        if (naming) {
            naming = false;
            t_atom first = msg[0];
            msg.erase(msg.begin());
            t_object* bound = first.a_type == A_SYM && first.a_w.w_sym ? (t_object*)first.a_w.w_sym->s_thing : nullptr;
            if (!bound || !object_valid(bound)) {
                if (first.a_type == A_SYM) object_error((t_object*)x, "%s: no such object", first.a_w.w_sym->s_name);
                skip = true;
                msg.clear();
                return;
            }
            receiver = bound;
        }
        if (!skip) deliver(x->outlet, receiver, msg);
        msg.clear();
    };
    for (const t_atom& a : content) {
        if (a.a_type == A_COMMA || a.a_type == A_SEMI) {
            flush();
            if (a.a_type == A_SEMI) {
                naming = true;
                skip = false;
            }
            continue;
        }
        msg.push_back(sub.fill(a));
    }
    flush();
}

// ---- messages ----

void* jmessage_bang(t_jmessage* x) {
    send_content(x, 0, nullptr);
    return nullptr;
}
void* jmessage_int(t_jmessage* x, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    send_content(x, 1, &a);
    return nullptr;
}
void* jmessage_float(t_jmessage* x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    send_content(x, 1, &a);
    return nullptr;
}
void* jmessage_list(t_jmessage* x, t_symbol*, long ac, t_atom* av) {
    send_content(x, ac, av);
    return nullptr;
}
// A message of any other name: the name is the first argument.
void* jmessage_anything(t_jmessage* x, t_symbol* s, long ac, t_atom* av) {
    std::vector<t_atom> args(1 + (size_t)(ac > 0 ? ac : 0));
    atom_setsym(&args[0], s);
    for (long i = 0; i < ac; i++) args[(size_t)i + 1] = av[i];
    send_content(x, (long)args.size(), args.data());
    return nullptr;
}

void* jmessage_set(t_jmessage* x, t_symbol*, long ac, t_atom* av) {
    x->content->assign(av, av + (ac > 0 ? ac : 0));
    show_content(x);
    return nullptr;
}
void* jmessage_append(t_jmessage* x, t_symbol*, long ac, t_atom* av) {
    if (ac > 0) x->content->insert(x->content->end(), av, av + ac);
    show_content(x);
    return nullptr;
}
void* jmessage_prepend(t_jmessage* x, t_symbol*, long ac, t_atom* av) {
    if (ac > 0) x->content->insert(x->content->begin(), av, av + ac);
    show_content(x);
    return nullptr;
}

// ---- the box ----

void jmessage_unflash(t_jmessage* x) {
    x->flashing = 0;
    jbox_redraw(box_of(x));
}

// A click in a locked patcher lights the box and sends the content.
void* jmessage_mousedown(t_jmessage* x, t_object* view, t_pt, long) {
    static t_symbol* const locked = gensym("locked");
    if (view && object_attr_get(view, locked) && !object_attr_getlong(view, locked)) return nullptr;
    x->flashing = 1;
    jbox_redraw(box_of(x));
    if (x->flashclock) clock_fdelay(x->flashclock, kFlashTime);
    send_content(x, 0, nullptr);
    return nullptr;
}

// The grey fill of a message box, darker while it flashes; rounded corners.
void* jmessage_getdrawparams(t_jmessage* x, t_object*, t_jboxdrawparams* p) {
    t_jrgba c = x->tb.bgcolor;
    if (x->flashing) c = t_jrgba{c.red * 0.6, c.green * 0.6, c.blue * 0.6, c.alpha > 0 ? c.alpha : 1};
    p->d_boxfillcolor = c;
    p->d_cornersize = 6;
    if (p->d_borderthickness == 0 && box_of(x)->drawborder) p->d_borderthickness = 1;
    return nullptr;
}

void* jmessage_updatetextmargins(t_jmessage* x) {
    textbox_setfieldflags(box_of(x), false);
    return nullptr;
}

void jmessage_assist(t_jmessage*, void*, long io, long, char* s) {
    snprintf(s, 256, io == 1 ? " Sends the Message, $1 to $9 Replaced" : " Message");
}

// The old text form: x, y, width, font information (size in the low 16 bits), then the text.
void* jmessage_stdargs(t_dictionary* d, t_symbol* s, long ac, t_atom* av) {
    if (!d) return (void*)-1;
    jnewobj_stdargs(d, s, ac, av);
    return nullptr;
}

void* jmessage_new(t_symbol*, long argc, t_atom* argv) {
    if (argc < 1 || argv[0].a_type != A_OBJ || !argv[0].a_w.w_obj) return nullptr;
    t_dictionary* d = (t_dictionary*)argv[0].a_w.w_obj;
    auto* x = (t_jmessage*)object_alloc(s_message_class);
    if (!x) return nullptr;
    t_jbox* b = box_of(x);
    if (jbox_new(b, BOXFLAG_TEXTFIELD, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    b->object = (t_object*)x;
    x->content = new std::vector<t_atom>();
    x->flashclock = clock_new(x, (method)jmessage_unflash);
    if (b->patching_rect.width <= 0) b->patching_rect.width = 50;
    if (b->patching_rect.height <= 0) b->patching_rect.height = 22;
    jbox_style_fromdictionary(b, d);
    x->outlet = outlet_new(b, nullptr);
    parse_into(*x->content, jbox_get_text(b)->s_name);
    // In an abstraction "#1" … are its arguments; the field keeps the text as written, so
    // the abstraction saved from here keeps them.
    if (!x->content->empty()) jbox_replacepoundargs(b, (long)x->content->size(), x->content->data());
    textbox_setfieldflags(b, false);
    textbox_readcolors(&x->tb, d, t_jrgba{0.87, 0.87, 0.87, 1}, t_jrgba{0, 0, 0, 1});
    jbox_ready(b);
    return x;
}

void jmessage_free(t_jmessage* x) {
    t_jbox* b = box_of(x);
    if (x->flashclock) clock_free(x->flashclock);
    x->flashclock = nullptr;
    delete x->content;
    x->content = nullptr;
    if (b->reserved2) jbox_free(b);
}

} // namespace

KEL_API t_symbol* jmessage_gettext(t_object* x) {
    if (!is_message(x)) return nullptr;
    return gensym(content_text(*((t_jmessage*)x)->content).c_str());
}

KEL_API long jmessage_isflashing(t_object* x) { return is_message(x) ? ((t_jmessage*)x)->flashing : 0; }

KEL_API void jmessage_initclass(void) {
    if (s_message_class) return;
    t_class* c = class_new("message", (method)jmessage_new, (method)jmessage_free, (long)sizeof(t_jmessage), nullptr,
                           A_GIMME, 0);
    jbox_initclass(c, BOXFLAG_TEXTFIELD | BOXFLAG_TEXTJUSTIFICATIONATTR);
    textbox_initclass(c, "0.87 0.87 0.87 1.", "0. 0. 0. 1.");
    class_addmethod(c, (method)jmessage_bang, "bang", 0);
    class_addmethod(c, (method)jmessage_int, "int", A_LONG, 0);
    class_addmethod(c, (method)jmessage_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)jmessage_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)jmessage_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)jmessage_set, "set", A_GIMME, 0);
    class_addmethod(c, (method)jmessage_append, "append", A_GIMME, 0);
    class_addmethod(c, (method)jmessage_prepend, "prepend", A_GIMME, 0);
    class_addmethod(c, (method)jmessage_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)jmessage_getdrawparams, "getdrawparams", A_CANT, 0);
    class_addmethod(c, (method)jmessage_updatetextmargins, "updatetextmargins", A_CANT, 0);
    class_addmethod(c, (method)jmessage_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)jmessage_stdargs, "stdargs", A_CANT, 0);
    class_register(gensym("box"), c);
    s_message_class = c;
}
