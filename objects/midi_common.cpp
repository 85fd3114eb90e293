// Arguments and port binding of the MIDI classes: the typed port (name or letter) and
// numbers, the head every MIDI object leads with, and the messages that rebind it.
#include "objects/midi_common.h"

#include "objects/objects_impl.h"
#include "objects/objects_sched.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace kelobj;

namespace {

// Binds MIDI objects to ports, from their typed arguments at creation through later port changes
// to their release. getmidiargs reads the port and numbers and calls the class constructor, which
// is expected to call midicommon_setup; the typed letter travels between the two in the s_thing of
// a global symbol. The binding lives in the t_midihead fields m_port, m_letter and m_boundid,
// which port messages, the dialog, the menu and the "name" attribute change. An object inside a
// plug-in host takes its port from the host, and those handlers then leave it alone.
t_symbol* S(const char* t) { return gensym(t); }

// A "#1" style placeholder of an abstraction that was not substituted.
bool is_placeholder(const t_atom* a) {
    // Only the first digit after "#" is tested, so "#1" and "#12" both count.
    if (a->a_type != A_SYM) return false;
    const char* t = a->a_w.w_sym->s_name;
    return t[0] == '#' && t[1] >= '0' && t[1] <= '9';
}

t_object* patcher_of(t_object* x) {
    t_object* patcher = nullptr;
    // A nonzero lookup result means failure. The fallback is the object currently bound to the
    // symbol "#P", used only if it is still valid.
    if (object_obex_lookup(x, S("#P"), &patcher) || !patcher) {
        void* p = S("#P")->s_thing;
        patcher = p && object_valid(p) ? static_cast<t_object*>(p) : nullptr;
    }
    return patcher;
}

// A host without the attribute counts as context 0.
t_atom_long plugcontext(t_object* host) {
    return object_attr_get(host, S("plugcontext")) ? object_attr_getlong(host, S("plugcontext")) : 0;
}

bool portonly_class(t_midihead* x) {
    t_symbol* n = object_classname(x);
    return n == S("midiin") || n == S("midiout");
}

void bind(t_midihead* x, t_midiportinfo* p) {
    x->m_port = p;
    x->m_letter = p ? p->p_abbrev : 0;
    // The id is stored plus one so that 0 can mean "not bound": a port with id 0 gives 1.
    x->m_boundid = p ? p->p_id + 1 : 0;
}

// A name that is not recognised, or whose id has no port, leaves the present binding untouched.
// The letter kept is the one the parser returns, where bind() takes the port's own abbreviation.
void m_port(t_midihead* x, t_symbol* s) {
    if (x->m_host || !s) return;
    short letter = 0, found = 0;
    t_atom_long id = sysmidi_parseport(s, x->m_direction, &letter, &found);
    if (!found) return;
    t_midiportinfo* p = sysmidi_idtoport(id, x->m_direction);
    if (!p) return;
    x->m_port = p;
    x->m_letter = letter;
    x->m_boundid = id + 1;
}
// The message name itself is taken as the port name, so typing a port works without the word
// "port"; further atoms are ignored.
void m_anything(t_midihead* x, t_symbol* s, long, t_atom*) { m_port(x, s); }
void m_enable(t_midihead* x, t_atom_long on) { x->m_enabled = on != 0; }

void m_dblclick(t_midihead* x) {
    if (x->m_host) return;
    t_midiportinfo* p = x->m_port;
    long portonly = portonly_class(x);
    // The present port goes in through p as the starting value, and the binding changes only if
    // the dialog reports a choice.
    long chose = x->m_direction ? sysmidi_inputdialog(portonly, &p) : sysmidi_outputdialog(portonly, &p);
    if (chose) bind(x, p);
}

void m_enumerate(t_midihead* x, long* count, t_symbol*** items) {
    if (x->m_host || !count || !items) return;
    sysmidi_listportitems(portonly_class(x), x->m_port, x->m_direction, count, items);
}
void m_itemchosen(t_midihead* x, long n) {
    if (x->m_host) return;
    // Menu items count from 1. For the port-only classes item 1 is port index 0; for the others
    // item 1 means no particular port and item 3 is index 0.
    if (portonly_class(x)) x->m_port = sysmidi_indextoport(n - 1, x->m_direction);
    else x->m_port = n == 1 ? nullptr : sysmidi_indextoport(n - 3, x->m_direction);
    x->m_boundid = x->m_port ? x->m_port->p_id + 1 : 0;
}

// A port changed or is going away: objects follow their letter.
void port_changed(t_midihead* x, t_midiportinfo* port, bool deleted) {
    // First decides whether the change concerns this object. Its own port always does; another
    // port does only if it carries the letter the object follows. An object with no current letter
    // but a bound id ignores other ports, and one with neither falls back on the letter typed at
    // creation.
    if (!port) return;
    if (port != x->m_port) {
        short letter = x->m_letter;
        if (letter == 0) {
            if (x->m_boundid) return;
            letter = x->m_savedletter;
            if (letter == 0) return;
        }
        if (letter != port->p_abbrev) return;
    }
    short follow = x->m_letter ? x->m_letter : x->m_savedletter;
    // An object with no letter to follow keeps a port that only changed.
    if (follow == 0 && !deleted && port == x->m_port) return;
    // The old pointer is dropped before the lookup, since the port may be going away. If no port
    // has the letter now, m_port stays null but the letter is kept, so a later update of a port
    // with that letter binds the object again.
    x->m_port = nullptr;
    if (x->m_host) return;
    if (follow == 0) {
        x->m_boundid = 0;
        return;
    }
    if (t_midiportinfo* p = sysmidi_abbrevtoport(follow, x->m_direction)) {
        x->m_port = p;
        x->m_letter = follow;
    }
}
void m_portupdate(t_midihead* x, t_midiportinfo* port, long) { port_changed(x, port, false); }
void m_portdeleted(t_midihead* x, t_midiportinfo* port) { port_changed(x, port, true); }

t_kel_err name_get(t_midihead* x, void*, long* ac, t_atom** av) {
    if (!ac || !av) return KEL_ERR_GENERIC;
    // A caller's buffer with room for one atom is reused; otherwise a new one is allocated and
    // handed over to the caller.
    if (!*av || *ac < 1) {
        *av = static_cast<t_atom*>(sysmem_newptr((long)sizeof(t_atom)));
        if (!*av) return KEL_ERR_OUTOFMEM;
    }
    *ac = 1;
    atom_setsym(*av, x->m_port ? x->m_port->p_name : S("None"));
    return KEL_ERR_NONE;
}
t_kel_err name_set(t_midihead* x, void*, long ac, t_atom* av) {
    // Anything unusable is ignored without an error result, including a set while a host owns the
    // port.
    if (ac < 1 || av[0].a_type != A_SYM || x->m_host) return KEL_ERR_NONE;
    if (t_midiportinfo* p = sysmidi_nametoport_flags(av[0].a_w.w_sym, x->m_direction, 1)) bind(x, p);
    return KEL_ERR_NONE;
}

// Input objects hear their fan-out through a private outlet connected to themselves.
struct t_tap {
    t_object ob;
};
// One class shared by the taps of all input objects, registered when the first of them joins a
// fan-out.
t_class* s_tap = nullptr;

} // namespace

void kelmidiobj::add_common_methods(t_class* c, long isinput, bool) {
    class_addmethod(c, (method)m_port, "port", A_SYM, 0);
    class_addmethod(c, (method)m_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)m_enable, "enable", A_LONG, 0);
    class_addmethod(c, (method)m_dblclick, "dblclick", A_CANT, 0);
    class_addmethod(c, (method)m_enumerate, "objectspecific_enumerate", A_CANT, 0);
    class_addmethod(c, (method)m_itemchosen, "objectspecific_itemchosen", A_CANT, 0);
    class_addmethod(c, (method)m_portupdate, isinput ? "inportupdate" : "outportupdate", A_CANT, 0);
    class_addmethod(c, (method)m_portdeleted, isinput ? "inportdeleted" : "outportdeleted", A_CANT, 0);
    class_addattr(c, attribute_new("name", S("symbol"), 0, (method)name_get, (method)name_set));
    class_attr_addattr_parse(c, "name", "style", S("symbol"), 0, "text_onesymbol");
    class_attr_addattr_parse(c, "name", "label", S("symbol"), 0, "\"Port Name\"");
    class_attr_addattr_parse(c, "name", "basic", S("long"), 0, "1");
    class_attr_addattr_parse(c, "name", "category", S("symbol"), 0, "Behavior");
}

// Needs m_sched, so midicommon_setup has to run first. With family "midi" and class "notein" the
// shared name is "##midinotein##".
void kelmidiobj::join_through(t_midihead* x, const char* family, const char* classname) {
    std::string name = std::string("##") + family + classname + "##";
    x->m_through = through_new(gensym(name.c_str()));
    if (!x->m_through) return;
    if (!s_tap) {
        s_tap = class_new("midi_tap", nullptr, nullptr, (long)sizeof(t_tap), nullptr, 0);
        class_register(S("nobox"), s_tap);
    }
    auto* tap = static_cast<t_tap*>(object_alloc(s_tap));
    if (!tap) return;
    void* o = outlet_new(tap, nullptr);
    // Connects the tap's outlet back to the object, so whatever the fan-out sends there arrives as
    // an ordinary message.
    outlet_add(o, &x->m_ob);
    x->m_tap = tap;
    through_add(x->m_through, x->m_sched, o);
}

KEL_API void* getmidiargs(t_midi_ctor ctor, long isinput, t_symbol* classname, long ac, t_atom* av) {
    // Counts the atoms before the first attribute argument; only these are read as port and
    // numbers.
    long n = attr_args_offset((short)ac, av);
    t_atom_long portid = 0, nums[2] = {0, 0};
    long count = 0;
    short letter = 0, found = 0;
    t_symbol* typedname = nullptr;
    long typedletter = 0;
    long i = 0;
    if (n > 0 && av[0].a_type == A_SYM) {
        if (is_placeholder(av)) {
            // With more than two arguments a leading placeholder stands for the port, otherwise
            // for a number. "#1 #2 #3" gives port id 1 and the numbers 1 and 1; "#1 #2" gives port
            // id 0 and the same numbers.
            if (n > 2) {
                portid = 1;
                i = 1;
            }
        } else {
            typedname = av[0].a_w.w_sym;
            portid = sysmidi_parseport(typedname, isinput, &letter, &found);
            const char* t = typedname->s_name;
            // A single lower-case letter becomes 1 to 26, so "c" gives 3; longer names leave 0.
            if (t[0] >= 'a' && t[0] <= 'z' && !t[1]) typedletter = t[0] - 'a' + 1;
            i = 1;
        }
    }
    // Reads at most two numbers and ignores the rest. An unsubstituted placeholder counts as 1,
    // and any other atom, a float included, stops the creation.
    for (; i < n && count < 2; ++i) {
        if (av[i].a_type == A_LONG) nums[count++] = av[i].a_w.w_long;
        else if (is_placeholder(av + i)) nums[count++] = 1;
        else {
            object_error(box_being_made(), "%s: bad argument", classname ? classname->s_name : "midi");
            return nullptr;
        }
    }
    // The constructor's signature has no room for these, so they are left on global symbols for
    // the length of the call. They are cleared afterwards so that an object made another way does
    // not inherit them.
    gensym("##sysmidi_savedportname##")->s_thing = typedname;
    gensym("##sysmidi_savedportabbrev##")->s_thing = reinterpret_cast<void*>((intptr_t)typedletter);
    void* x = ctor(portid, nums[0], nums[1], count, letter, found);
    gensym("##sysmidi_savedportname##")->s_thing = nullptr;
    gensym("##sysmidi_savedportabbrev##")->s_thing = nullptr;
    if (x) attr_args_process(x, (short)ac, av);
    return x;
}

KEL_API void midicommon_setup(t_midihead* x, t_atom_long portid, long channel, short letter, short found, long isinput) {
    x->m_port = nullptr;
    x->m_host = nullptr;
    x->m_direction = isinput ? 1 : 0;
    x->m_savedletter = (short)(intptr_t)gensym("##sysmidi_savedportabbrev##")->s_thing;
    x->m_sched = sched_of(&x->m_ob);
    if (t_object* patcher = patcher_of(&x->m_ob)) {
        t_object* host = nullptr;
        // Plug-in context 2 is treated as if there were no host: the object then binds to the
        // system's ports itself.
        if (object_obex_lookup(patcher, S("##pluginterface##"), &host) == 0 && host && plugcontext(host) != 2) {
            x->m_host = host;
            object_method(host, S(isinput ? "announcemidiin" : "announcemidiout"), x);
        }
    }
    sysmidi_openports(x->m_host);
    if (x->m_host) {
        midicommon_getport(x);
        x->m_channel = (short)channel;
    } else {
        t_midiportinfo* p = portid ? sysmidi_idtoport(portid, isinput) : sysmidi_offsettoport(0, isinput);
        // The port is bound only if the typed name was found; a default port that was merely
        // looked up is not kept.
        if (found && p) {
            x->m_port = p;
            x->m_boundid = p->p_id + 1;
            long chans = sysmidi_inchans();
            // Moves the channel into the port's own block of 16. Channel 3 on a port with offset
            // 16 gives 2 + 16 + 1 = 19; a channel outside the valid range gives 0.
            x->m_channel = channel < 1 || channel > chans ? 0 : (short)(((channel - 1) % 16) + p->p_offset + 1);
        } else {
            x->m_port = nullptr;
            x->m_channel = (short)channel;
        }
    }
    x->m_letter = letter;
    x->m_enabled = 1;
    sysmidi_addobject(&x->m_ob);
}

KEL_API void midicommon_getport(t_midihead* x) {
    // Asks the host just while no port is known; once one is returned it is kept and not asked for
    // again.
    if (!x->m_host || x->m_port) return;
    if (x->m_direction) {
        if (plugcontext(x->m_host) == 2) return;
        x->m_port = static_cast<t_midiportinfo*>(object_method(x->m_host, S("midiinport")));
    } else {
        x->m_port = static_cast<t_midiportinfo*>(object_method(x->m_host, S("midioutport")));
    }
}

KEL_API void midicommon_free(t_midihead* x) {
    // Unregistering comes first. The outlet belongs to the tap, so it has to leave the fan-out
    // before the tap is freed.
    sysmidi_removeobject(&x->m_ob);
    if (x->m_through && x->m_tap) {
        through_rm(x->m_through, x->m_sched, outlet_nth(x->m_tap, 0));
        through_detach(x->m_through);
    }
    if (x->m_tap) object_free(x->m_tap);
    x->m_tap = nullptr;
    x->m_through = nullptr;
}
