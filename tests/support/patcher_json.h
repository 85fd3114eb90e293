// A generated patcher document in Kel's canonical JSON layout (tab indentation,
// one entry a line, "key" : value, plain lists on one line), written by hand here
// so that tests and benchmarks can check the reader and writer against it.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace keltest {

// Builds the document by appending text to one string, with a small random generator choosing the
// details. make() opens the top patcher, patcher() writes boxes until its byte target is met and
// then the cords, and box() may call patcher() again for a nested one. Box ids come from one
// counter, so they stay distinct across nesting levels. make() clears only the text: a second call
// on the same object goes on with the generator and the ids, and so gives a different document.
class PatcherJson {
public:
    explicit PatcherJson(uint32_t seed) : rng_(seed) {}

    // A document of at least target bytes: a top patcher whose boxes hold
    // subpatchers now and then, and the patch cords between them.
    std::string make(size_t target) {
        out_.clear();
        // The target is checked only after a whole box, so the text overshoots it; the extra 64
        // KiB leaves room for that and for the cords.
        out_.reserve(target + 65536);
        out_ += "{\n";
        patcher(1, target);
        out_ += "\n}\n";
        return out_;
    }

private:
    uint32_t rng_;
    std::string out_;
    long next_id_ = 1;

    uint32_t rnd() {
        // The arithmetic wraps modulo 2^32. The low bits of such a generator repeat soonest, so
        // they are shifted out and 24 bits remain.
        rng_ = rng_ * 1664525u + 1013904223u;
        return rng_ >> 8;
    }
    void tabs(int n) { out_.append((size_t)n, '\t'); }
    void key(int depth, const char* k) {
        tabs(depth);
        out_ += '"';
        out_ += k;
        out_ += "\" : ";
    }
    void num(long long v) {
        char b[24];
        auto r = std::to_chars(b, b + sizeof b, v);
        out_.append(b, r.ptr);
    }
    void real(double v) {
        char b[40];
        auto r = std::to_chars(b, b + sizeof b, v);
        std::string t(b, r.ptr);
        // to_chars writes the shortest text that reads back as the same double, which for 12.0 is
        // "12". The added ".0" keeps it a float for the reader, while "780.5" and "1e-07" already
        // show it.
        if (t.find_first_of(".e") == std::string::npos) t += ".0";
        out_ += t;
    }
    void str(const std::string& s) { out_ += '"' + s + '"'; }   // s is already escaped
    void rect(double x, double y, double w, double h) {
        out_ += "[ ";
        real(x);
        out_ += ", ";
        real(y);
        out_ += ", ";
        real(w);
        out_ += ", ";
        real(h);
        out_ += " ]";
    }

    void patcher(int depth, size_t target) {
        key(depth, "patcher");
        out_ += "{\n";
        int d = depth + 1;
        key(d, "fileversion"); num(1); out_ += ",\n";
        key(d, "appversion"); out_ += "{\n";
        key(d + 1, "major"); num(8); out_ += ",\n";
        key(d + 1, "minor"); num(6); out_ += ",\n";
        key(d + 1, "architecture"); str("x64"); out_ += ",\n";
        key(d + 1, "modernui"); num(1); out_ += "\n";
        tabs(d); out_ += "},\n";
        key(d, "rect"); rect(34.0, 87.0, 1200.0, 780.5); out_ += ",\n";
        key(d, "gridsize"); out_ += "[ 15.0, 15.0 ]"; out_ += ",\n";
        key(d, "default_fontsize"); real(12.0); out_ += ",\n";
        key(d, "style"); str(""); out_ += ",\n";
        key(d, "subpatcher_template"); str(""); out_ += ",\n";
        key(d, "boxes"); out_ += "[\n";
        long first = next_id_;
        size_t start = out_.size();
        bool any = false;
        // Only the bytes after "boxes" count towards the target, and at least one box is written
        // even for a target of 0.
        while (out_.size() - start < target || !any) {
            if (any) out_ += ",\n";
            any = true;
            box(d + 1, depth, target);
            // Below 4096 bytes the loop also stops once seven ids are used, whatever the target
            // still asks for.
            if (target < 4096 && next_id_ - first > 6) break;
        }
        out_ += '\n';
        tabs(d); out_ += "],\n";
        long last = next_id_ - 1;
        key(d, "lines");
        // A single box leaves last equal to first, so there is nothing to connect and the list
        // stays on one line.
        if (last - first < 1) {
            out_ += "[]\n";
        } else {
            out_ += "[\n";
            for (long i = first; i < last; ++i) {
                if (i > first) out_ += ",\n";
                tabs(d + 1); out_ += "{\n";
                key(d + 2, "patchline"); out_ += "{\n";
                key(d + 3, "destination"); out_ += "[ \"obj-"; num(i + 1); out_ += "\", "; num(rnd() % 2); out_ += " ],\n";
                key(d + 3, "source"); out_ += "[ \"obj-"; num(i); out_ += "\", 0 ]\n";
                tabs(d + 2); out_ += "}\n";
                tabs(d + 1); out_ += "}";
            }
            out_ += '\n';
            tabs(d); out_ += "]\n";
        }
        tabs(depth); out_ += "}";
    }

    void box(int depth, int level, size_t target) {
        static const char* texts[] = {
            "metro 100", "t b b", "pack 0 0.5 sym", "route \\\"quoted\\\" words", "print back\\\\slash",
            "prepend caf\xc3\xa9", "sprintf %s\\u0009tab", "line~ 0.", "* 0.25", "expr $f1 * 2.",
        };
        long id = next_id_++;
        tabs(depth); out_ += "{\n";
        key(depth + 1, "box"); out_ += "{\n";
        int d = depth + 2;
        key(d, "id"); out_ += "\"obj-"; num(id); out_ += "\",\n";
        // Nesting goes one level deep: the top patcher has depth 1, its boxes sit at depth 3 and a
        // subpatcher starts at depth 5, where level < 3 fails.
        bool sub = level < 3 && rnd() % 97 == 0 && target > 4096;
        key(d, "kelclass"); str(sub ? "newobj" : (rnd() % 3 ? "newobj" : "message")); out_ += ",\n";
        key(d, "numinlets"); num(1 + rnd() % 3); out_ += ",\n";
        key(d, "numoutlets"); num(rnd() % 4); out_ += ",\n";
        uint32_t r = rnd();
        // Two remainders of five write the entry, filled or empty; the other three leave it out,
        // so readers meet all the forms.
        if (r % 5 == 0) {
            key(d, "outlettype"); out_ += "[ \"bang\", \"\", \"int\" ],\n";
        } else if (r % 5 == 1) {
            key(d, "outlettype"); out_ += "[],\n";
        }
        key(d, "patching_rect");
        rect((double)(rnd() % 2000) * 0.5, (double)(rnd() % 3000) * 0.25, 50.0 + rnd() % 100, 22.0);
        out_ += ",\n";
        if (rnd() % 7 == 0) {
            key(d, "saved_attribute_attributes"); out_ += "{}" ",\n";
        }
        if (rnd() % 11 == 0) {
            // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it shows whether
            // integers are read as integers. The reals cover both exponent signs and a long
            // fraction.
            key(d, "values"); out_ += "[ "; num(-(long long)(rnd() % 100000)); out_ += ", 9007199254740993, ";
            real(1e-07); out_ += ", "; real(-2.5e+300); out_ += ", "; real((double)(rnd() % 1000) / 7.0); out_ += " ],\n";
        }
        if (sub) {
            // A fiftieth of the target goes to the subpatcher: 1000000 bytes give it 20000.
            patcher(d, target / 50);
            out_ += ",\n";
        }
        // Each box has this entry and it comes last, so the optional ones above can all end in a
        // comma.
        key(d, "text"); str(texts[rnd() % 10]); out_ += '\n';
        tabs(depth + 1); out_ += "}\n";
        tabs(depth); out_ += "}";
    }
};

inline std::string make_patcher_json(size_t target_bytes, uint32_t seed = 1) {
    return PatcherJson(seed).make(target_bytes);
}

} // namespace keltest
