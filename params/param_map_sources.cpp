// The two sources the parameter map knows from the start: MIDI (controllers with 14-bit
// pairing, notes, bends) and the computer keyboard; their source names, the readable names
// shown and typed in the mapping window, and how each maps a value.
#include "params/param_map_impl.h"

#include "data/kel_charset.h"
#include <cstdarg>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

using namespace kelmap;

namespace {

// Events enter through parameter_map_global_notify_impl, which sorts them by message and passes
// them to a newevent function. That function builds a source name such as 7.ctrl.0.chan.midi and a
// value from 0 to 1, and hands both to the global map. The class methods work on the same names:
// they turn them into display text and back, compare them and map the value. Kept between calls
// are one saved controller message, guarded by a mutex, and the key-name tables, filled once.
// sources_initclasses has to run before sources_register_defaults, because it makes the two
// objects that are registered.
struct _parameter_map_source_midi {
    t_object ob;
};
struct _parameter_map_source_key {
    t_object ob;
};

t_object* s_midi = nullptr;
t_object* s_key = nullptr;

// ---- 14-bit pairing (MIDI path only; the lock keeps two input threads apart) ----

std::mutex g_pairguard;
// A controller message kept for the next one to be checked against. One slot serves all channels
// and ports, so its content counts only while g_has_saved is true and the channel and port agree.
t_midi_eventnotification g_saved{};
bool g_has_saved = false;

// ---- key names ----

std::unordered_map<long, t_symbol*>* g_code2name = nullptr;
// Keyed by pointer: this works because gensym returns the same symbol for the same text.
std::unordered_map<t_symbol*, long>* g_name2code = nullptr;

// Names of character codes. Some of them, such as the one for space, are key-code names too, and
// parameter_map_source_key_setreadablename looks among the key codes first: the typed name for
// space becomes -2.code.key, not 32.char.key.
const struct {
    long code;
    const char* name;
} kCharNames[] = {{10, "<enter>"}, {13, "<return>"}, {27, "<esc>"},  {28, "<left>"},     {29, "<right>"},
                  {30, "<up>"},    {31, "<down>"},   {32, "<space>"}, {127, "<backspace>"}};

// The attribute lets the compiler check the arguments against the format. Text over 511 characters
// is cut. The result is interned, so equal names are one pointer and can be compared with ==.
t_symbol* fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
t_symbol* fmt(const char* f, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return gensym(buf);
}

// A null symbol contains nothing, so callers need no test of their own.
bool has(t_symbol* s, const char* part) { return s && std::strstr(s->s_name, part) != nullptr; }

// ---- readable MIDI names ----

t_symbol* parameter_map_source_midi_getreadablename_type(t_symbol* name, const char* label, const char* kind) {
    // The kind is written into a scan pattern with doubled percent signs, so ctrl gives
    // %ld.ctrl.%ld.chan.%ld.port.midi. The count of numbers read then tells the forms apart: 2
    // without a port, 3 with one.
    char pattern[256];
    long a = 0, b = 0, c = 0;
    int n;
    if (std::strcmp(kind, "bend") != 0) {
        std::snprintf(pattern, sizeof pattern, "%%ld.%s.%%ld.chan.%%ld.port.midi", kind);
        n = std::sscanf(name->s_name, pattern, &a, &b, &c);
        // The port-less form ends after "chan"; the whole text must be one of the two forms.
        if (n == 2 && name != fmt("%ld.%s.%ld.chan.midi", a, kind, b)) return nullptr;
        // A scan does not report text left over after the last number, so the name is rebuilt from
        // the numbers and must come out as the same symbol. Ports 1 to 26 are accepted because a
        // port is shown as one letter.
        if (n == 3 && (c < 1 || c > 26 || name != fmt("%ld.%s.%ld.chan.%ld.port.midi", a, kind, b, c))) return nullptr;
        if (n == 2) return fmt("%s#%ld/%ld", label, a, b + 1);
        // 7.ctrl.0.chan.2.port.midi becomes CC#7/1/b: the channel is shown counted from 1, and
        // port 2 is the letter after a.
        if (n == 3) return fmt("%s#%ld/%ld/%c", label, a, b + 1, (char)('a' + c - 1));
        return nullptr;
    }
    // Bends carry no controller number, so the counts are one lower: 1 without a port, 2 with one.
    std::snprintf(pattern, sizeof pattern, "%s.%%ld.chan.%%ld.port.midi", kind);
    n = std::sscanf(name->s_name, pattern, &b, &c);
    if (n == 1 && name != fmt("%s.%ld.chan.midi", kind, b)) return nullptr;
    if (n == 2 && (c < 1 || c > 26 || name != fmt("%s.%ld.chan.%ld.port.midi", kind, b, c))) return nullptr;
    if (n == 1) return fmt("%s/%ld", label, b + 1);
    if (n == 2) return fmt("%s/%ld/%c", label, b + 1, (char)('a' + c - 1));
    return nullptr;
}

// Turns typed text into a source name for one label, filling in what is left out: CC#7 gives
// channel 0 and no port, CC#7/3 gives 7.ctrl.2.chan.midi, and CC#7/3/b adds port 2. Another
// label's text reads no number and gives null, so the caller can try the next kind.
t_symbol* parameter_map_source_midi_setreadablename_type(t_symbol* text, const char* label, const char* kind) {
    char pattern[256];
    long a = 0, b = 0;
    char letter = 0;
    const char* s = text->s_name;
    if (std::strcmp(kind, "bend") != 0) {
        std::snprintf(pattern, sizeof pattern, "%s#%%ld/%%ld/%%c", label);
        int n = std::sscanf(s, pattern, &a, &b, &letter);
        if (n < 1 || a < 0 || a > 127) return nullptr;
        if (n == 1) return fmt("%ld.%s.0.chan.midi", a, kind);
        // Tested after the one-number form has returned, since b is still 0 there and would be
        // refused.
        if (b < 1 || b > 320) return nullptr;
        if (n == 2) return fmt("%ld.%s.%ld.chan.midi", a, kind, b - 1);
        if (letter < 'a' || letter > 'z') return nullptr;
        // The letter a has code 97, so taking away 96 gives ports 1 to 26, the range the display
        // direction accepts.
        return fmt("%ld.%s.%ld.chan.%d.port.midi", a, kind, b - 1, letter - 96);
    }
    std::snprintf(pattern, sizeof pattern, "%s/%%ld/%%c", label);
    int n = std::sscanf(s, pattern, &b, &letter);
    if (n >= 1) {
        if (b < 1 || b > 320) return nullptr;
        if (n == 1) return fmt("%s.%ld.chan.midi", kind, b - 1);
        if (letter < 'a' || letter > 'z') return nullptr;
        return fmt("%s.%ld.chan.%d.port.midi", kind, b - 1, letter - 96);
    }
    return std::strncmp(s, "bend", 4) == 0 ? gensym("bend.0.chan.midi") : nullptr;
}

// Both name functions try these in order. CC cannot take a CC14 text, because its pattern wants #
// directly after the label; in source names the full stop after ctrl does the same.
const struct {
    const char* label;
    const char* kind;
} kMidiKinds[] = {{"CC", "ctrl"}, {"CC14", "ctrl14"}, {"NOTE", "note"}, {"BEND", "bend"}};

t_symbol* parameter_map_source_keycode_readablesym(long code) {
    if (!g_code2name) return nullptr;
    auto it = g_code2name->find(code);
    return it == g_code2name->end() ? nullptr : it->second;
}
bool parameter_map_source_keycode_fromreadablesym(t_symbol* s, long* code) {
    if (!g_name2code) return false;
    auto it = g_name2code->find(s);
    if (it == g_name2code->end()) return false;
    *code = it->second;
    return true;
}

// The character-name table, both ways.
t_symbol* parameter_map_source_key_readablesym(long code) {
    for (const auto& c : kCharNames)
        if (c.code == code) return gensym(c.name);
    return nullptr;
}
// Compares text rather than pointers; code is left untouched when no name fits.
bool parameter_map_source_key_fromreadablesym(t_symbol* s, long* code) {
    for (const auto& c : kCharNames)
        if (!std::strcmp(c.name, s->s_name)) {
            *code = c.code;
            return true;
        }
    return false;
}

long parameter_map_source_midi_custommap(t_object*, t_parameter_mapinfo* r, double* out, double x) {
    // Controllers and bends have a position, which is mapped into the parameter's range. Other
    // names, such as notes, go to the trigger logic, whose own result is returned.
    t_symbol* n = r->srcname;
    if (has(n, ".ctrl.") || has(n, ".ctrl14.") || (n && std::strncmp(n->s_name, "bend.", 5) == 0)) {
        *out = parameter_map_default_mapping(r, x);
        return 0;
    }
    return parameter_map_default_trigger(r, x, out);
}
long parameter_map_source_key_custommap(t_object*, t_parameter_mapinfo* r, double* out, double x) { return parameter_map_default_trigger(r, x, out); }

// Both classes use this constructor, so making one by name yields nothing; the two instances come
// from object_alloc in sources_initclasses.
void* midi_new(t_symbol*, long, t_atom*) { return nullptr; }

} // namespace

// ---- exported ----

KEL_API t_symbol* parameter_map_source_midi_getreadablename(t_object*, t_symbol* name) {
    if (!name) return nullptr;
    for (const auto& k : kMidiKinds)
        if (t_symbol* r = parameter_map_source_midi_getreadablename_type(name, k.label, k.kind)) return r;
    return nullptr;
}

KEL_API t_symbol* parameter_map_source_midi_setreadablename(t_object*, t_symbol* readable) {
    if (!readable) return nullptr;
    for (const auto& k : kMidiKinds)
        if (t_symbol* r = parameter_map_source_midi_setreadablename_type(readable, k.label, k.kind)) return r;
    return nullptr;
}

KEL_API long parameter_map_source_midi_isequal(t_object*, t_symbol* stored, t_symbol* incoming) {
    // A stored 14-bit mapping also answers to the plain controller of the same number and channel:
    // 7.ctrl14.0.chan.midi accepts 7.ctrl.0.chan.midi, the name the high half gets when it
    // arrives. The reverse does not hold; other names must be the same symbol.
    if (has(stored, ".ctrl14.") && has(incoming, ".ctrl.")) {
        long a = 0, b = 0, c = 0, d = 0;
        if (std::sscanf(stored->s_name, "%ld.ctrl14.%ld.", &a, &b) == 2 &&
            std::sscanf(incoming->s_name, "%ld.ctrl.%ld.", &c, &d) == 2)
            return a == c && b == d;
    }
    return stored == incoming;
}

KEL_API t_symbol* parameter_map_source_key_getreadablename(t_object*, t_symbol* name) {
    if (!name) return nullptr;
    long number = 0;
    char kind[512] = "", rest[512] = "";
    // A name that is not number.kind.key comes back unchanged, so there is still text to show. The
    // length limit means neither scanned part can be cut by its buffer.
    if (std::strlen(name->s_name) >= 512 || std::sscanf(name->s_name, "%ld.%511[^.].%511s", &number, kind, rest) != 3 ||
        std::strcmp(rest, "key") != 0)
        return name;
    if (!std::strcmp(kind, "char")) {
        if (number < 0 || number > 0xFFFF) return name;
        if (t_symbol* named = parameter_map_source_key_readablesym(number)) return named;
        t_kel_utf16 unit[2] = {(t_kel_utf16)number, 0};
        long n = 0;
        char* utf8 = UnicodeToUTF8(unit, 1, &n);
        if (!utf8) return name;
        t_symbol* s = gensym(utf8);
        sysmem_freeptr(utf8);
        return s;
    }
    if (!std::strcmp(kind, "code")) {
        // Clearing bit 0x20 folds lower case onto upper: 97 becomes 65, shown as A. Negative key
        // codes stay negative and so go on to the table.
        long upper = number & ~0x20L;
        if (upper >= 'A' && upper <= 'Z') return fmt("%c", (char)upper);
        t_symbol* s = parameter_map_source_keycode_readablesym(number);
        return s ? s : name;
    }
    return name;
}

KEL_API t_symbol* parameter_map_source_key_setreadablename(t_object*, t_symbol* readable) {
    if (!readable) return nullptr;
    long code = 0;
    // The order decides: key-code names, then character names, then the first character of the
    // text, so abc gives 97.char.key. Empty text gives null.
    if (parameter_map_source_keycode_fromreadablesym(readable, &code)) return fmt("%ld.%s.key", code, "code");
    if (parameter_map_source_key_fromreadablesym(readable, &code)) return fmt("%ld.%s.key", code, "char");
    long n = 0;
    t_kel_utf16* u = *readable->s_name ? UTF8ToUnicode(readable->s_name, &n) : nullptr;
    if (!u || n < 1) {
        if (u) sysmem_freeptr(u);
        return nullptr;
    }
    long ch = u[0];
    sysmem_freeptr(u);
    return fmt("%ld.%s.key", ch, "char");
}

KEL_API void parameter_map_source_midi_resetpairing(void) {
    // Must not be called with g_pairguard held, since a std::mutex cannot be locked twice by one
    // thread; the controller case therefore writes g_has_saved itself.
    std::lock_guard<std::mutex> g(g_pairguard);
    g_has_saved = false;
}

KEL_API long parameter_map_source_midi_newevent(t_midi_eventnotification* n) {
    if (!n) return -1;
    const char* kind;
    long number = n->data1;
    // A kind 0 message counts as 0 whatever its second data byte says, the same result as kind 1
    // with a second byte of 0.
    long raw = n->kind == 0 ? 0 : n->data2;
    double value = 0;
    long flags = -1;
    switch (n->kind) {
    case 0:
    case 1:
        kind = "note";
        value = raw != 0 ? 1.0 : 0.0;
        flags = 3;
        parameter_map_source_midi_resetpairing();
        break;
    case 6:
        kind = "bend";
        // The second data byte is the high half: 0 and 64 give 64 * 128 = 8192, and 8192 / 16383
        // is about 0.5. Bytes 127 and 127 give exactly 1.
        value = (double)(((n->data2 & 0x7F) << 7) | (n->data1 & 0x7F)) / 16383.0;
        parameter_map_source_midi_resetpairing();
        break;
    case 3: {
        kind = "ctrl";
        // Held to the end of this case, so that checking the saved message and replacing it are
        // one step for two input threads. It is released before the map is called at the bottom.
        std::lock_guard<std::mutex> g(g_pairguard);
        // A low half has the number of its high half plus 32. Controller 7 with 100, then 39 with
        // 50 on the same channel and port, gives number 7, kind ctrl14 and (100 * 128 + 50) /
        // 16383, about 0.784.
        bool pair = number >= 32 && number <= 63 && g_has_saved && g_saved.kind == 3 && g_saved.data1 == number - 32 &&
                    g_saved.channel == n->channel && g_saved.portid == n->portid && g_saved.portnumber == n->portnumber;
        long msb = g_saved.data2;
        if (pair) {
            kind = "ctrl14";
            number -= 32;
            value = (double)(((msb & 0x7F) << 7) | (n->data2 & 0x7F)) / 16383.0;
        } else if (number >= 64 && number <= 69) {
            // Controllers 64 to 69 are treated as switches: 63 is off, 64 is on.
            value = n->data2 >= 64 ? 1.0 : 0.0;
            flags = 3;
        } else {
            value = n->data2 / 127.0;
        }
        if (number <= 31) {
            g_saved = *n;
            g_has_saved = true;
        } else {
            // An unpaired controller from 32 up clears the slot, so a low half arriving after it
            // stays a plain controller.
            g_has_saved = false;
        }
        break;
    }
    default: return -1;
    }
    t_symbol* name;
    if (n->kind == 6)
        name = n->portnumber ? fmt("%s.%ld.chan.%ld.port.midi", kind, (long)n->channel, (long)n->portnumber)
                             : fmt("%s.%ld.chan.midi", kind, (long)n->channel);
    else
        name = n->portnumber ? fmt("%ld.%s.%ld.chan.%ld.port.midi", number, kind, (long)n->channel, (long)n->portnumber)
                             : fmt("%ld.%s.%ld.chan.midi", number, kind, (long)n->channel);
    t_atom a;
    // The atom carries this message's own data byte, not the combined value: 50 in the pair
    // example above.
    atom_setlong(&a, raw);
    return parameter_map_global_sourceevent_flags(gensym("midi"), name, n, &a, value, flags);
}

KEL_API long parameter_map_source_key_newevent_keycode(long code, unsigned char down) {
    t_atom a;
    atom_setlong(&a, down ? 1 : 0);
    // Keys pass no raw event; the value is 1 on press and 0 on release.
    return parameter_map_global_sourceevent_flags(gensym("key"), fmt("%ld.code.key", code), nullptr, &a, down ? 1.0 : 0.0, -1);
}

KEL_API long parameter_map_source_key_newevent_char(long code, unsigned char down) {
    t_atom a;
    atom_setlong(&a, down ? 1 : 0);
    return parameter_map_global_sourceevent_flags(gensym("key"), fmt("%ld.char.key", code), nullptr, &a, down ? 1.0 : 0.0, -1);
}

long kelmap::parameter_map_global_notify_impl(t_symbol* msg, void* data) {
    if (!data) return 0;
    if (msg == gensym("key") || msg == gensym("keyup")) {
        // character code, text character, modifiers, key code
        const long* k = (const long*)data;
        unsigned char down = msg == gensym("key");
        // A negative key code selects the key-name table's numbering; otherwise the character code
        // names the source.
        return k[3] < 0 ? parameter_map_source_key_newevent_keycode(k[3], down)
                        : parameter_map_source_key_newevent_char(k[0], down);
    }
    if (msg == gensym("midi")) return parameter_map_source_midi_newevent((t_midi_eventnotification*)data);
    return 0;
}

namespace {
void parameter_map_symtab_entry(long code, const std::string& name) {
    t_symbol* s = gensym(name.c_str());
    (*g_code2name)[code] = s;
    (*g_name2code)[s] = code;
}
// The key-name tables, built once.
void parameter_map_symtab_init() {
    // A second call must not refill the tables, so it returns here.
    if (g_code2name || g_name2code) return;
    g_code2name = new std::unordered_map<long, t_symbol*>;
    g_name2code = new std::unordered_map<t_symbol*, long>;
    auto entry = parameter_map_symtab_entry;
    {
        static const char* const named[] = {"<space>", "<esc>",    "<return>", "<tab>",  "<delete>", "<backspace>", "<insert>",
                                            "<up>",    "<down>",   "<left>",   "<right>", "<pageup>", "<pagedown>",  "<home>",
                                            "<end>"};
        // Codes count down from -2 in list order, ending at -54. They become part of source names
        // such as -2.code.key, so a name inserted in the middle would shift every later code and
        // change which key an existing source name means.
        long code = -2;
        for (const char* n : named) entry(code--, n);
        for (int i = 1; i <= 16; i++) entry(code--, "<fn" + std::to_string(i) + ">");
        for (int i = 0; i <= 9; i++) entry(code--, "<numpad" + std::to_string(i) + ">");
        static const char* const pad[] = {"<numpad_add>",    "<numpad_subtract>",     "<numpad_multiply>", "<numpad_divide>",
                                          "<numpad_separator>", "<numpad_decimalpoint>", "<numpad_equals>",  "<numpad_delete>",
                                          "<numpad_playpause>", "<numpad_stop>",       "<numpad_nextrack>", "<numpad_prevtrack>"};
        for (const char* n : pad) entry(code--, n);
    }
}
} // namespace

void kelmap::sources_initclasses() {
    parameter_map_symtab_init();
    t_class* m = class_new("parameter_map_source_midi", (method)midi_new, nullptr, (long)sizeof(_parameter_map_source_midi),
                           nullptr, A_CANT, 0);
    class_addmethod(m, (method)parameter_map_source_midi_getreadablename, "getreadablename", A_CANT, 0);
    class_addmethod(m, (method)parameter_map_source_midi_setreadablename, "setreadablename", A_CANT, 0);
    class_addmethod(m, (method)parameter_map_source_midi_custommap, "custommap", A_CANT, 0);
    class_addmethod(m, (method)parameter_map_source_midi_isequal, "isequal", A_CANT, 0);
    class_register(gensym("nobox"), m);
    t_class* k = class_new("parameter_map_source_key", (method)midi_new, nullptr, (long)sizeof(_parameter_map_source_key),
                           nullptr, A_CANT, 0);
    class_addmethod(k, (method)parameter_map_source_key_getreadablename, "getreadablename", A_CANT, 0);
    class_addmethod(k, (method)parameter_map_source_key_setreadablename, "setreadablename", A_CANT, 0);
    class_addmethod(k, (method)parameter_map_source_key_custommap, "custommap", A_CANT, 0);
    class_register(gensym("nobox"), k);
    // Allocated directly, because the constructor of both classes returns null.
    s_midi = (t_object*)object_alloc(m);
    s_key = (t_object*)object_alloc(k);
}

void kelmap::sources_register_defaults() {
    parameter_map_global_register(s_midi, gensym("midi"), PARAMETER_MAP_FLAG_RELATIVE);
    parameter_map_global_register(s_key, gensym("key"), PARAMETER_MAP_FLAG_SWITCH);
}
