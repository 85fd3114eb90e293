// The legacy font table: font numbers of old patchers and the names they stand for,
// registered by "kel fontinfo" (an init file's lines), and legacy sizes; the text of
// old fonts, which is in the old Mac encoding unless it is already UTF-8.
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "data/kel_charset.h"
#include "data/kel_fontinfo.h"
#include "kernel/kel.h"

double g_kel_importfontscale = 1.0;

namespace {

struct Table {
    std::mutex lock;
    std::unordered_map<long, t_symbol*> names;     // number -> name as registered
    std::unordered_map<std::string, long> numbers; // lower-cased name -> number
};

Table& table() {
    static auto* t = new Table;   // read until the process ends
    return *t;
}

std::string lower(const char* s) {
    std::string r(s ? s : "");
    for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

char* copy_block(const char* text, long n, long* outlength) {
    char* p = static_cast<char*>(sysmem_newptr(n + 1));
    if (!p) return nullptr;
    std::memcpy(p, text, size_t(n));
    p[n] = 0;
    if (outlength) *outlength = n;
    return p;
}

} // namespace

void fontinfo_init(void) { (void)table(); }

void fontinfo_add(long number, t_symbol* name) {
    if (!name || !name->s_name[0]) return;
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    t.names[number] = name;
    t.numbers[lower(name->s_name)] = number;
}

t_symbol* fontinfo_lookup(long number) {
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.names.find(number);
    return it != t.names.end() ? it->second : nullptr;
}

t_symbol* fontinfo_getname(long number) {
    // This system numbers no fonts of its own: what was not registered is the default face.
    t_symbol* s = fontinfo_lookup(number);
    return s ? s : gensym("Arial");
}

long fontinfo_getnumber(t_symbol* name) {
    if (!name) return -1;
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.numbers.find(lower(name->s_name));
    return it != t.numbers.end() ? it->second : -1;
}

double fontinfo_getsize(long size) {
    return double(size) * g_kel_importfontscale;
}

t_symbol* fontinfo_getencoding(long number) {
    (void)number;
    return gensym("macroman");   // the encoding of the text old fonts held
}

long fontinfo_prefcheckencoding(void) { return 1; }

char* fontinfo_convert(const char* text, long length, long* outlength) {
    if (!text) return nullptr;
    if (length < 0) length = long(std::strlen(text));
    long valid = 0;
    // Text already in UTF-8 (files saved by this system) stays as it is.
    if (charset_isvalidutf8(text, length, &valid) == KEL_ERR_NONE && valid) return copy_block(text, length, outlength);
    char* out = nullptr;
    long n = 0;
    if (charset_convert(gensym("macroman"), text, length, gensym("utf-8"), &out, &n) != KEL_ERR_NONE) return nullptr;
    if (outlength) *outlength = n;
    return out;
}

char* fontinfo_reconvert(const char* text, long length, long* outlength) {
    if (!text) return nullptr;
    if (length < 0) length = long(std::strlen(text));
    char* out = nullptr;
    long n = 0;
    if (charset_convert(gensym("utf-8"), text, length, gensym("macroman"), &out, &n) != KEL_ERR_NONE) return nullptr;
    if (outlength) *outlength = n;
    return out;
}

t_kel_err fontinfo_reconverthandle(t_handle h) {
    if (!h || !*h) return KEL_ERR_NULLPTR;
    long size = sysmem_handlesize(h);
    long len = long(strnlen(*h, size_t(size)));
    long n = 0;
    char* out = fontinfo_reconvert(*h, len, &n);
    if (!out) return KEL_ERR_GENERIC;
    t_kel_err err = sysmem_resizehandle(h, n + 1);
    if (err == KEL_ERR_NONE) {
        std::memcpy(*h, out, size_t(n));
        (*h)[n] = 0;
    }
    sysmem_freeptr(out);
    return err;
}
