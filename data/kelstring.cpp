// String objects: an owned, growable zero-terminated text.
#include "data/atomarray.h"
#include "data/data_impl.h"
#include <cstring>

using namespace keldata;

namespace {

ClassOnce g_class;

void string_free(t_string* x) {
    sysmem_freeptr(x->s_text);
    x->s_text = nullptr;
    x->s_size = 0;
}

void* string_getptr_method(t_string* x) { return (void*)string_getptr(x); }
void string_setvaluetext(t_string* x, t_symbol*, long ac, t_atom* av) {
    // Clearing first means that no arguments, or arguments that cannot be turned into text, leave
    // an empty string and not the old value.
    string_clear(x);
    char* text = nullptr;
    long size = 0;
    if (ac > 0 && atom_gettext(ac, av, &size, &text, OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE) == KEL_ERR_NONE && text) {
        string_append(x, text);
        // string_append has copied the text, so the block made by atom_gettext can go.
        sysmem_freeptr(text);
    }
}

void* string_gimme(t_symbol*, long ac, t_atom* av) {
    t_string* x = string_new(nullptr);
    if (x && ac > 0) string_setvaluetext(x, nullptr, ac, av);
    return x;
}

// Makes room for need bytes, terminator included, and never shrinks. With 6 bytes held, a need of
// 10 gives 522. On failure the old buffer and its size stay in force.
bool grow(t_string* x, long need) {
    if (need <= x->s_size) return true;
    long size = need + 512;  // headroom so repeated appends stay cheap
    char* t = (char*)sysmem_resizeptr(x->s_text, size);
    if (!t) return false;
    // A block made from nothing holds no terminator yet, and string_append takes strlen of it
    // later.
    if (!x->s_text) t[0] = 0;
    x->s_text = t;
    x->s_size = size;
    return true;
}

}  // namespace

t_class* keldata::string_class() {
    return g_class.get([] {
        t_class* c = class_new("string", (method)(void*)string_gimme, (method)(void*)string_free, sizeof(t_string), nullptr,
                               A_GIMME, 0);
        class_addmethod(c, (method)(void*)string_getptr_method, "getptr", A_CANT, 0);
        class_addmethod(c, (method)(void*)string_setvaluetext, "setvaluetext", A_GIMME, 0);
        class_register(nobox(), c);
        return c;
    });
}

KEL_API void string_initclass(void) { string_class(); }

KEL_API t_string* string_new(const char* text) {
    t_string* x = (t_string*)object_alloc(string_class());
    if (!x) return nullptr;
    x->s_text = nullptr;
    x->s_size = 0;
    long len = text ? (long)std::strlen(text) : 0;
    x->s_text = (char*)sysmem_newptr(len + 1);
    if (!x->s_text) {
        object_free(x);
        return nullptr;
    }
    // s_size is the capacity with the terminator, not the text length, which is measured with
    // strlen when needed.
    x->s_size = len + 1;
    if (len) std::memcpy(x->s_text, text, len);
    x->s_text[len] = 0;
    return x;
}

// Makes a string object from a counted text without a terminator (used by the JSON reader).
t_string* keldata_string_new_length(const char* text, long len) {
    t_string* x = (t_string*)object_alloc(string_class());
    if (!x) return nullptr;
    x->s_text = (char*)sysmem_newptr(len + 1);
    if (!x->s_text) {
        object_free(x);
        return nullptr;
    }
    x->s_size = len + 1;
    std::memcpy(x->s_text, text, len);
    x->s_text[len] = 0;
    return x;
}

// Never returns null. The pointer holds only until the string next grows, as growing may move the
// buffer.
KEL_API const char* string_getptr(t_string* x) { return x && x->s_text ? x->s_text : ""; }

KEL_API void string_reserve(t_string* x, long numbytes) {
    if (x && numbytes > 0) grow(x, numbytes);
}

KEL_API void string_append(t_string* x, const char* text) {
    if (!x || !text) return;
    long have = x->s_text ? (long)std::strlen(x->s_text) : 0;
    long add = (long)std::strlen(text);
    // text may point into our own buffer
    long offset = (x->s_text && text >= x->s_text && text < x->s_text + x->s_size) ? (long)(text - x->s_text) : -1;
    // Growing may move the buffer and leave text dangling, which is why its offset was taken
    // beforehand.
    if (!grow(x, have + add + 1)) return;
    const char* src = offset >= 0 ? x->s_text + offset : text;
    std::memmove(x->s_text + have, src, add);
    // Written after the copy, since a string appended to itself overwrites its old terminator:
    // "abc" plus its own tail "bc" has have = 3, add = 2, offset = 1 and ends as "abcbc".
    x->s_text[have + add] = 0;
}

// Counts characters, not bytes: a UTF-8 sequence goes as a whole.
KEL_API void string_chop(t_string* x, long numchars) {
    if (!x || !x->s_text || numchars <= 0) return;
    long end = (long)std::strlen(x->s_text);
    // Each round drops one byte and then any continuation bytes before reaching the lead byte: for
    // "aé", 3 bytes long, end goes 3, 2, 1 and "a" remains.
    while (numchars-- > 0 && end > 0) {
        --end;
        while (end > 0 && ((unsigned char)x->s_text[end] & 0xC0) == 0x80) --end;
    }
    x->s_text[end] = 0;
}

// Only the text is emptied; the capacity stays for later appends.
KEL_API void string_clear(t_string* x) {
    if (x && x->s_text) x->s_text[0] = 0;
}
