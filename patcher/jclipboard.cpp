// The "clipboard" class: how patcher data looks on the system clipboard. Copy, paste
// and the menu checks make a temporary instance, call one method and free it; the
// system clipboard holds everything. Its text comes from any program, so every
// offset is checked against the text before it is read.
#include "patcher/kel_boxservices.h"
#include "patcher/kel_controller.h"
#include "patcher/patcher_impl.h"

#include "patcher/kel_patcher_hooks.h"
#include "data/json.h"
#include "data/kel_compress.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_text.h"
#include "patcher/kel_loadbangqueue.h"
#include "sched/kel_systemclip.h"

#include <cstring>
#include <string>

using namespace kelpatch;

namespace {

// Bits of one mask, so several can hold at once: a JSON patcher beside an image gives 1 + 4 + 8 =
// 13, and JSON holding attributes only gives 1 + 16 = 17. CLIP_OTHER is an answer of text_kind and
// is never set by clipboard_datatypes, which reports plain text as CLIP_TEXT alone.
enum : long {
    CLIP_TEXT = 1,
    CLIP_OLDTEXT = 2,
    CLIP_JSON = 4,
    CLIP_IMAGE = 8,
    CLIP_ATTRIBUTES = 16,
    CLIP_OTHER = 256,
};

// Size of the window that clipboard_tobinbuf writes around bare old text.
constexpr long kDefaultWidth = 600;
constexpr long kDefaultHeight = 400;
const char* const kHeader = "kel v2;";

// Holds no clipboard data. The remembered answers sit at file level, so a new instance profits
// from what an earlier one found. The t_object has to stay the first member, because the object
// system reaches the instance through it.
typedef struct _clipboard {
    t_object ob;
    void* obex;
} t_clipboard;

t_class* s_clipboard_class = nullptr;

// A remembered answer, good while both change numbers stay as they were.
struct Cache {
    long value = 0;
    // Needed beside the numbers: a cache that was never filled holds zeros, which could equal the
    // real change numbers.
    bool valid = false;
    long change = 0;
    long privatechange = 0;
    bool fresh() const {
        return valid && change == systemclip_changenumber() && privatechange == systemclip_privatechangenumber();
    }
    // Stores the answer with the change numbers of this moment and hands it back, so a caller can
    // end with "return cache.keep(answer)".
    long keep(long v) {
        value = v;
        change = systemclip_changenumber();
        privatechange = systemclip_privatechangenumber();
        valid = true;
        return v;
    }
};
Cache s_types_cache;
Cache s_count_cache;

// The clipboard's text, empty when it holds none.
std::string clip_text() {
    t_handle h = sysmem_newhandle(0);
    if (!h) return {};
    long n = 0;
    std::string s;
    if (systemclip_gettext(&n, h) == 0 && *h) s.assign(*h, std::strlen(*h));
    sysmem_freehandle(h);
    return s;
}

const char* skip_space(const char* t) {
    while (*t == ' ' || *t == '\t' || *t == '\r' || *t == '\n' || *t == '\f' || *t == '\v') t++;
    return t;
}

} // namespace

// 1 for text in the old message form.
static long clipboard_ishandlebinbuf(const char* text) {
    if (!text || !*text) return 0;
    const char* t = skip_space(text);
    return std::strncmp(t, kHeader, std::strlen(kHeader)) == 0 || std::strncmp(t, "#P", 2) == 0 ||
           std::strncmp(t, "#N", 2) == 0;
}

// 1 for a JSON patcher (plain or compressed), 2 for JSON holding attributes only, else 0.
static long clipboard_ishandlejson(const char* text) {
    if (!text || !*text) return 0;
    const char* t = text;
    while (*t && (unsigned char)*t < 0x80 && (*t == ' ' || *t == '\t' || *t == '\r' || *t == '\n')) t++;
    if (*t == '{') {
        // Plain substring searches over the whole text, with no parsing. "boxes" is tried first,
        // so a patcher that also holds "attributes" still counts as a patcher.
        if (std::strstr(text, "\"boxes\"")) return 1;
        if (std::strstr(text, "\"attributes\"")) return 2;
    }
    // Reached by text that does not open with a brace, and by text that does but holds neither
    // key. It gets the text from its very start, leading white space included.
    return compression_istextcompressedjson(text, (long)std::strlen(text)) ? 1 : 0;
}

// Gives one kind, not a mask, for callers that must choose a single way to read the text.
static long text_kind(const char* text) {
    long json = clipboard_ishandlejson(text);
    if (json == 1) return CLIP_JSON;
    if (json == 2) return CLIP_ATTRIBUTES;
    if (clipboard_ishandlebinbuf(text)) return CLIP_OLDTEXT;
    return CLIP_OTHER;
}

static long clipboard_datatypes(t_clipboard*) {
    if (s_types_cache.fresh()) return s_types_cache.value;
    // A null target asks whether an image is there without fetching it; a result of 0 counts as
    // yes.
    long types = systemclip_getimage(nullptr) == 0 ? long(CLIP_IMAGE) : 0L;
    std::string text = clip_text();
    if (!text.empty()) {
        if (clipboard_ishandlebinbuf(text.c_str()))
            types |= CLIP_TEXT | CLIP_OLDTEXT;
        else if (long json = clipboard_ishandlejson(text.c_str()); json == 1)
            types |= CLIP_TEXT | CLIP_JSON;
        else if (json == 2)
            types |= CLIP_TEXT | CLIP_ATTRIBUTES;
        else
            types |= CLIP_TEXT;
    }
    return s_types_cache.keep(types);
}

// A mask with several bits asks whether at least one of those kinds is present.
static long clipboard_hasdatatype(t_clipboard* x, long mask) { return (clipboard_datatypes(x) & mask) ? 1 : 0; }

// Names after "#P" that are not objects, compared over their own length.
static bool names_no_object(const char* t) {
    // Each name begins with a space because the caller passes the text right after "#P", where the
    // separator still stands.
    static const char* const skip[] = {" window setfont", " connect", " pop", " fasten", " objectname", " window linecount"};
    for (const char* s : skip)
        if (std::strncmp(t, s, std::strlen(s)) == 0) return true;
    return false;
}

// Answers 0, 1 or 2, where 2 stands for two or more. A count written in the text itself wins over
// counting the "#P" messages.
static long clipboard_objectcount_binbuf(const std::string& text) {
    const char* phrase = "window clipboard copycount";
    size_t at = text.find(phrase);
    if (at != std::string::npos) {
        // The phrase has 26 characters, so 27 also steps over the separator after it. Text that
        // ends there counts as 0.
        size_t from = at + 27;
        if (from >= text.size()) return 0;
        long n = 0;
        // Stops as soon as n passes 2, so a long row of digits cannot overflow. For "15" n becomes
        // 1, then 15, the loop ends and the answer is 2.
        for (size_t i = from; i < text.size() && text[i] >= '0' && text[i] <= '9' && n <= 2; ++i) n = n * 10 + (text[i] - '0');
        return n > 2 ? 2 : n;
    }
    long found = 0;
    // In "#P comment 10 10;#P connect 0 0 1 0;#P pop;" the first message counts and the other two
    // are passed over, giving 1. The search ends at the second object, as more would not change
    // the answer.
    for (size_t p = text.find("#P"); p != std::string::npos; p = text.find("#P", p + 2)) {
        if (names_no_object(text.c_str() + p + 2)) continue;
        if (++found == 2) return 2;
    }
    return found;
}

static long clipboard_objectcount_json(const std::string& text) {
    // The space before the colon is part of the match. The closing quote keeps "boxes" from
    // matching.
    const char* key = "\"box\" :";
    size_t at = text.find(key);
    if (at == std::string::npos) return 0;
    size_t brace = text.find('{', at);
    if (brace == std::string::npos) return 0;
    // Jumps past the whole first box, so boxes of a patcher nested inside it are not counted. A
    // further key after that point means at least two boxes at this level or beyond, hence 2. An
    // object that cannot be skipped gives 0.
    const char* after = json_skipobject(text.c_str() + brace);
    if (!after) return 0;
    return std::strstr(after, key) ? 2 : 1;
}

// 0 for an empty clipboard, plain text or attributes. The answer is remembered apart from the data
// types, under the same change numbers.
static long clipboard_objectcount(t_clipboard*) {
    if (s_count_cache.fresh()) return s_count_cache.value;
    std::string text = clip_text();
    long kind = text.empty() ? long(CLIP_OTHER) : text_kind(text.c_str());
    long n = kind == CLIP_OLDTEXT ? clipboard_objectcount_binbuf(text) : kind == CLIP_JSON ? clipboard_objectcount_json(text) : 0;
    return s_count_cache.keep(n);
}

// The result travels through the handle; the return value is nullptr on success too. When no copy
// text is found, the handle keeps what it had.
static void* clipboard_getcopytext(t_clipboard*, t_handle out) {
    if (!out) return nullptr;
    std::string text = clip_text();
    if (text.empty() || text_kind(text.c_str()) != CLIP_OLDTEXT) return nullptr;
    size_t at = text.find("window clipboard copytext");
    // The phrase has 25 characters, and 26 includes the separator after it.
    if (at == std::string::npos || at + 26 > text.size()) return nullptr;
    size_t mark = text.find("#E", at + 26);
    if (mark == std::string::npos) return nullptr;
    size_t begin = at + 26;
    // The quotes around the text are dropped, the opening one here and the closing one after the
    // cut. From copytext "abc", a return and #E, the cut gives abc" and the last step leaves abc.
    if (begin < text.size() && text[begin] == '"') begin++;
    size_t end = mark >= 1 ? mark - 1 : 0;   // the character before "#E" is not part of it
    // The end can lie before the beginning when "#E" follows at once. Without this test the
    // unsigned subtraction would wrap to a huge length.
    std::string copy = end > begin ? text.substr(begin, end - begin) : std::string();
    if (!copy.empty() && copy.back() == '"') copy.pop_back();
    // One byte more for the closing zero, so an empty copy text still gives a handle of one byte.
    if (sysmem_resizehandle(out, long(copy.size()) + 1) != KEL_ERR_NONE) return nullptr;
    std::memcpy(*out, copy.c_str(), copy.size() + 1);
    return nullptr;
}

// On entry a nonzero *inout asks for a patcher to be wrapped around text without the header; on
// return it tells whether the header was there. With a null inout nothing is wrapped, and with a
// null b only the header question is answered.
static long clipboard_tobinbuf(t_clipboard*, t_binbuf* b, long* inout) {
    t_handle h = sysmem_newhandle(0);
    if (!h) return KEL_ERR_OUTOFMEM;
    long n = 0;
    if (long err = systemclip_gettext(&n, h); err != 0) {
        sysmem_freehandle(h);
        return err;
    }
    std::string text(*h, std::strlen(*h));
    sysmem_freehandle(h);
    bool present = text.find(kHeader) != std::string::npos;
    // Reads *inout as the request, so it must come before the line that overwrites it with the
    // answer.
    if (!present && inout && *inout) {
        char head[128];
        // With the default size this gives "#N vpatcher 100 100 700 500;": left, top, then 600 +
        // 100 and 400 + 100. The "#P pop;" added behind the text closes the patcher opened here.
        std::snprintf(head, sizeof head, "kel v2;\r#N vpatcher %d %d %d %d;\r", 100, 100, int(kDefaultWidth + 100),
                      int(kDefaultHeight + 100));
        text = head + text + "#P pop;\r";
    }
    if (inout) *inout = present ? 1 : 0;
    if (!b) return 0;
    t_handle parse = sysmem_newhandle(long(text.size()) + 1);
    if (!parse) return KEL_ERR_OUTOFMEM;
    std::memcpy(*parse, text.c_str(), text.size() + 1);
    // The reading mode outlives this call, so the earlier value is put back right after the parse.
    // A return added between the two calls would leave the old mode on for other readers.
    long previous = cmdlex_setoldreadatom(1);
    binbuf_text(b, parse, long(text.size()));
    cmdlex_setoldreadatom(previous);
    sysmem_freehandle(parse);
    return 0;
}

static void* clipboard_frombinbuf(t_clipboard*, t_binbuf* b) {
    if (!b) return nullptr;
    t_handle h = sysmem_newhandle(0);
    if (!h) return nullptr;
    long size = 0;
    // When the conversion fails, the clipboard keeps its content.
    if (binbuf_totext(b, h, &size) == KEL_ERR_NONE && *h) systemclip_puttext(*h, size);
    sysmem_freehandle(h);
    return nullptr;
}

// Returns 0 with a dictionary in *out, which is then the caller's to free. On failure the result
// is nonzero and *out, if given, is null.
static long clipboard_todictionary(t_clipboard*, t_dictionary** out) {
    if (!out) return -1;
    *out = nullptr;
    std::string text = clip_text();
    if (compression_istextcompressedjson(text.c_str(), long(text.size()))) {
        t_handle h = sysmem_newhandle(0);
        if (!h) return -1;
        // If unpacking fails, the text stays packed and goes to the parser as it is, which then
        // decides the outcome.
        if (compression_decompressjson(text.c_str(), long(text.size()), h) == KEL_ERR_NONE && *h)
            text.assign(*h, std::strlen(*h));
        sysmem_freehandle(h);
    }
    t_jsonreader* r = jsonreader_new();
    if (!r) return -1;
    t_atom result;
    // A defined start value: if the parser leaves the atom alone, the A_OBJ test below fails
    // instead of reading garbage.
    atom_setlong(&result, 0);
    long err = jsonreader_parse(r, text.c_str(), &result);
    if (err) {
        char message[256] = "";
        // The message has to be fetched while the reader still exists, and with the same text that
        // was parsed.
        jsonreader_errorstring(r, text.c_str(), message);
        error("clipboard JSON conversion");
        error("%s", message);
        object_free(r);
        return err;
    }
    object_free(r);
    if (atom_gettype(&result) == A_OBJ) {
        t_object* o = (t_object*)atom_getobj(&result);
        if (o && object_classname(o) == names().dictionary) {
            *out = (t_dictionary*)o;
            return 0;
        }
        // An object of another class is of no use to the caller, who never sees it, so it is freed
        // here.
        if (o) object_free(o);
    }
    return -1;
}

// With a nonzero compress the text is packed first. If packing fails, the plain JSON goes to the
// clipboard instead, and clipboard_todictionary reads both forms. The dictionary is not freed
// here.
static long clipboard_fromdictionary_compress(t_clipboard*, t_dictionary* d, long compress) {
    t_jsonwriter* w = jsonwriter_new();
    if (!w) return KEL_ERR_OUTOFMEM;
    t_handle out = nullptr;
    long err = jsonwriter_writedictionary(w, d);
    if (!err) err = jsonwriter_getoutput(w, &out);
    if (!err && out && *out) {
        std::string text(*out, std::strlen(*out));
        if (compress) {
            t_handle packed = sysmem_newhandle(0);
            if (packed && compression_compressjson(text.c_str(), long(text.size()), packed) == KEL_ERR_NONE && *packed)
                text.assign(*packed, std::strlen(*packed));
            if (packed) sysmem_freehandle(packed);
        }
        err = systemclip_puttext(text.c_str(), long(text.size()));
    }
    object_free(w);
    return err;
}

static long clipboard_fromdictionary(t_clipboard* x, t_dictionary* d) { return clipboard_fromdictionary_compress(x, d, 0); }

static long clipboard_clear(t_clipboard*) { return 0; }

static long clipboard_getdatasize(t_clipboard*, long type) {
    if (type == CLIP_IMAGE) return 0;   // the size of an image is asked of nobody
    long n = 0;
    // A null handle asks for the length alone. Types other than the image are all answered with
    // the text's length.
    systemclip_gettext(&n, nullptr);
    return n;
}

// What out must point to depends on type: a t_jsurface* for CLIP_IMAGE, a text handle for the
// rest. The casts cannot catch a mismatch.
static long clipboard_getdata(t_clipboard*, void* out, long type) {
    if (type == CLIP_IMAGE) return systemclip_getimage((t_jsurface**)out);
    return systemclip_gettext(nullptr, (t_handle)out);
}

// Images cannot be set this way and give -1; with another type the data is put as text, whatever
// the bit.
static long clipboard_setdata(t_clipboard*, long length, long type, const char* data) {
    if (type == CLIP_IMAGE) return -1;
    return systemclip_puttext(data, length);
}

static long clipboard_getimage(t_clipboard* x, t_jsurface** out) { return clipboard_getdata(x, out, CLIP_IMAGE); }

// The clipboard's patcher in a new window; plain text goes to a new text window.
static void* clipboard_newfrom(t_clipboard* x) {
    loadbang_clearqueue();
    long types = clipboard_datatypes(x);
    // JSON with attributes only has neither bit, so it opens as text. An image alone opens
    // nothing. This branch returns nullptr even when a text window was made.
    if (!(types & (CLIP_OLDTEXT | CLIP_JSON))) {
        // Plain text: a new untitled text window holding it.
        t_object* ed = (types & CLIP_TEXT) ? (t_object*)object_new_typed(names().nobox, gensym("jed"), 0, nullptr) : nullptr;
        if (ed) {
            object_attr_setsym(ed, gensym("title"), next_untitled_name());
            t_atom rv;
            // No text is passed along: the editor's own paste fetches it from the clipboard.
            object_method_typed(ed, gensym("paste"), 0, nullptr, &rv);
        }
        return nullptr;
    }
    // The default template comes first; a blank patcher is the fallback when there is no hook or
    // it yields nothing.
    auto from_template = patcher_hooks()->template_default;
    t_jpatcher* p = from_template ? from_template(names().boxns) : nullptr;
    if (!p) p = (t_jpatcher*)object_new_typed(names().nobox, gensym("jpatcher"), 0, nullptr);
    if (!p) return nullptr;
    // Through the new patcher's controller, as one step that keeps the copied places: the
    // controller's paste reads JSON and old message text alike.
    t_object* c = jpatcher_get_controller(p);
    // The former setting is kept and put back after the transaction, so later pastes in this
    // patcher behave as before.
    long was = jpatchercontroller_disableoffset(c, 1);
    jpatchercontroller_begintransaction(c, "New From Clipboard");
    jpatchercontroller_paste(c);
    jpatchercontroller_endtransaction(c);
    jpatchercontroller_disableoffset(c, was);
    // The paste brings in arbitrary objects, so p is checked again before its fields are written.
    if (!object_valid((t_object*)p) || object_classname((t_object*)p) != gensym("jpatcher")) return nullptr;
    p->name = next_untitled_name();
    p->locked = 0;
    // Asked first because a class need not have this method.
    if (zgetfn((t_object*)p, gensym("vis"))) object_method(p, gensym("vis"));
    loadbang_patcher((t_object*)p);
    loadbang_clearqueue();
    jpatcher_set_dirty(p, 1);
    return p;
}

static void* clipboard_new(void) {
    t_clipboard* x = (t_clipboard*)object_alloc(s_clipboard_class);
    return x;
}

static void clipboard_free(t_clipboard*) {}

// Must run before the first instance is made, since clipboard_new allocates from
// s_clipboard_class. A second call returns at once, so the class is registered a single time.
KEL_API void clipboard_initclass(void) {
    if (s_clipboard_class) return;
    t_class* c = class_new("clipboard", KEL_METHOD(clipboard_new), KEL_METHOD(clipboard_free), (long)sizeof(t_clipboard),
                           nullptr, 0);
    // Tells the class where the obex pointer lies, so that field must stay in the struct.
    class_obexoffset_set(c, (long)offsetof(t_clipboard, obex));
    // Methods marked A_CANT are for calls from C and cannot be reached by a typed message; their
    // arguments are not checked, so callers must match the C signatures exactly.
    class_addmethod(c, KEL_METHOD(clipboard_newfrom), "newfrom", 0);
    class_addmethod(c, KEL_METHOD(clipboard_tobinbuf), "tobinbuf", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(clipboard_frombinbuf), "frombinbuf", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(clipboard_todictionary), "todictionary", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(clipboard_fromdictionary), "fromdictionary", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(clipboard_fromdictionary_compress), "fromdictionary_compress", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(clipboard_getcopytext), "getcopytext", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(clipboard_objectcount), "objectcount", 0);
    class_addmethod(c, KEL_METHOD(clipboard_clear), "clear", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(clipboard_hasdatatype), "hasdatatype", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(clipboard_datatypes), "datatypes", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(clipboard_getdatasize), "getdatasize", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(clipboard_getdata), "getdata", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(clipboard_setdata), "setdata", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(clipboard_getimage), "getimage", A_CANT, 0);
    // The same name space that jclipboard_datatypes names when it makes its instance; the two must
    // agree.
    class_register(names().nobox, c);
    s_clipboard_class = c;
}

// The kinds of data on the clipboard, from a clipboard object made for the question.
KEL_API long jclipboard_datatypes(void) {
    t_object* clip = (t_object*)object_new_typed(names().nobox, gensym("clipboard"), 0, nullptr);
    if (!clip) return 0;
    long types = (long)(t_atom_long)object_method(clip, gensym("datatypes"));
    object_free(clip);
    return types;
}

// Forgets the remembered answers (tests change the back end under the same numbers).
KEL_API void clipboard_forgetcache(void) {
    // Clearing the flag is enough, as fresh() tests it before the numbers. Both caches go together
    // because they rest on the same text.
    s_types_cache.valid = false;
    s_count_cache.valid = false;
}
