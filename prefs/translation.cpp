// The translation table and the functions every subsystem fetches its visible texts
// through.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "prefs/kel_translation.h"
#include "prefs/translation_impl.h"

namespace keltr {

std::unordered_map<t_symbol*, t_symbol*>& table() {
    static auto* t = new std::unordered_map<t_symbol*, t_symbol*>();
    return *t;
}
bool g_current = false;

} // namespace keltr

using namespace keltr;

KEL_API void translation_addpair(const char* source, const char* translation) {
    if (!source || !translation) return;
    table()[gensym(source)] = gensym(translation);   // a later pair for the same text wins
}

KEL_API t_symbol* symbol_tr(t_symbol* s) {
    if (!s) return nullptr;
    auto it = table().find(s);
    return it == table().end() ? s : it->second;
}

KEL_API t_symbol* gensym_tr(const char* text) {
    t_symbol* s = gensym(text ? text : "");
    return g_current ? symbol_tr(s) : s;
}

KEL_API const char* str_tr(const char* text) {
    if (!g_current || !text) return text;
    return gensym_tr(text)->s_name;
}

// The conversions of a format in order ("%d", "%-5s", "%%" skipped), or false when
// the format holds one that cannot be read.
static bool conversions(const char* f, std::string& out) {
    out.clear();
    for (const char* p = f; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        std::string conv = "%";
        while (*p && std::strchr("-+ #0123456789.*'hlLqjzt", *p)) conv += *p++;
        if (!*p || !std::strchr("diouxXeEfFgGaAcspn", *p)) return false;
        if (*p == 'n') return false;   // never written through a translated text
        conv += *p;
        out += conv;
        out += '\x1f';
    }
    return true;
}

KEL_API long translation_formats_match(const char* source, const char* translated) {
    if (!source || !translated) return 0;
    std::string a, b;
    if (!conversions(source, a) || !conversions(translated, b)) return 0;
    return a == b ? 1 : 0;
}

// A translated format is used only when it converts exactly what the source does.
static const char* checked_format(const char* format) {
    if (!g_current || !format) return format;
    const char* t = gensym_tr(format)->s_name;
    if (t == format || !std::strcmp(t, format)) return format;
    return translation_formats_match(format, t) ? t : format;
}

KEL_API int snprintf_tr(char* buffer, size_t size, const char* format, ...) {
    if (!buffer || !size || !format) return -1;
    const char* f = checked_format(format);
    va_list ap;
    va_start(ap, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::vsnprintf(buffer, size, f, ap);
#pragma GCC diagnostic pop
    va_end(ap);
    return n;
}

KEL_API int sprintf_tr(char* buffer, const char* format, ...) {
    if (!buffer || !format) return -1;
    const char* f = checked_format(format);
    va_list ap;
    va_start(ap, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::vsnprintf(buffer, 4096, f, ap);
#pragma GCC diagnostic pop
    va_end(ap);
    return n;
}

KEL_API const char* mayquote(const char* text) {
    static thread_local char buf[512];
    if (!text || !std::strchr(text, ' ')) return text;
    size_t n = std::strlen(text);
    if (n >= 2 && text[0] == '"' && text[n - 1] == '"') return text;
    // A text too long for the buffer is answered as it is rather than cut.
    if (n + 3 > sizeof buf) return text;
    std::snprintf(buf, sizeof buf, "\"%s\"", text);
    return buf;
}
