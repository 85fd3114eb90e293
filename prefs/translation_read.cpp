// Readers of translation tables: quoted-pair files and comma tables. Both take text
// from the user's folders, so they never read past the text they are given.
#include <string>

#include "prefs/kel_translation.h"

namespace {

const long kMaxString = 4000;   // characters kept of one quoted string; the rest is dropped

// Reads the string that starts after an opening quote at text[pos - 1]; answers the
// position of its closing quote, or -1 when the text ends first.
long read_quoted(const char* text, long length, long pos, std::string& out) {
    out.clear();
    bool escaped = false;
    bool after_percent = false;
    long kept = 0;
    auto add = [&](char c) {
        if (kept < kMaxString) {
            out += c;
            ++kept;
        }
    };
    for (long i = pos; i < length; ++i) {
        char c = text[i];
        if (c == '\\') {
            escaped = !escaped;   // a second backslash cancels the first
            continue;
        }
        if (c == '"') {
            if (!escaped) return i;
            escaped = false;
            after_percent = false;
            add('"');
            continue;
        }
        escaped = false;
        if (c == ' ' && after_percent) continue;   // spaces right after a percent sign are dropped
        if (c == '%') {
            // A space before each conversion keeps translated formats apart from program
            // texts that begin with one; not before a closing percent sign.
            bool before_close = i + 1 < length && text[i + 1] == '"';
            bool after_space = !out.empty() && out.back() == ' ';
            if (!after_space && !before_close) add(' ');
            add('%');
            after_percent = true;
            continue;
        }
        after_percent = false;
        add(c);
    }
    return -1;
}

long find_quote(const char* text, long length, long from) {
    for (long i = from; i < length; ++i)
        if (text[i] == '"') return i;
    return -1;
}

} // namespace

KEL_API long translation_read_quotedpairs(const char* text, long length, t_translation_pair_fn fn, void* arg) {
    if (!text || length <= 0) return 0;
    long pairs = 0, pos = 0;
    std::string source, translation;
    for (;;) {
        long q1 = find_quote(text, length, pos);
        if (q1 < 0) break;
        long c1 = read_quoted(text, length, q1 + 1, source);
        if (c1 < 0) break;
        long q2 = find_quote(text, length, c1 + 1);
        if (q2 < 0) break;
        long c2 = read_quoted(text, length, q2 + 1, translation);
        if (c2 < 0) break;
        if (fn) fn(arg, source.c_str(), translation.c_str());
        ++pairs;
        pos = c2 + 1;
    }
    return pairs;
}

KEL_API long translation_read_csv(const char* text, long length, t_translation_pair_fn fn, void* arg) {
    if (!text || length <= 0) return 0;
    long pairs = 0;
    long start = 0;
    while (start < length) {
        long end = start;
        while (end < length && text[end] != '\n') ++end;
        const char* line = text + start;
        long n = end - start;
        bool inquotes = false, started = false, ended_one = false;
        std::string field, source, translation;
        for (long i = 0; i < n; ++i) {
            char c = line[i];
            char next = i + 1 < n ? line[i + 1] : 0;
            bool has_next = i + 1 < n;
            if (c == '"') {
                if ((inquotes || started) && next == '"') {
                    field += '"';
                    ++i;
                    started = !started;
                    continue;
                }
                if (i >= 3 && line[i - 1] != ',' && has_next && next != ',') field += '"';
                inquotes = !inquotes;
                started = !started;
            } else if (c == ',') {
                if (inquotes) {
                    field += ',';
                    started = true;
                    continue;
                }
                if (!ended_one) {
                    source = field;
                    ended_one = true;
                } else if (!field.empty()) {
                    translation = field;
                }
                field.clear();
                started = false;
            } else if (c == '\\') {
                if ((inquotes || started) && (next == '"' || next == '\\')) {
                    field += next;
                    ++i;
                }
            } else {
                field += c;
                started = true;
            }
        }
        if (!inquotes && !field.empty()) {
            if (ended_one) translation = field;
            else source = field;
        }
        if (!source.empty() || !translation.empty()) {
            if (fn) fn(arg, source.c_str(), translation.c_str());
            ++pairs;
        }
        start = end + 1;
    }
    return pairs;
}
