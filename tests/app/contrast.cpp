#include "contrast.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>

namespace kelcontrast {

namespace {

double channel(juce::uint8 v) {
    double c = v / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

int distance(juce::uint32 a, juce::uint32 b) {
    int d = 0;
    for (int shift : {0, 8, 16}) d = std::max(d, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
    return d;
}

juce::Colour colour_of(juce::uint32 rgb) { return juce::Colour(0xff000000u | rgb); }

// The picture's area as opaque RGB words, row by row.
struct Pixels {
    int w = 0, h = 0;
    std::vector<juce::uint32> rgb;
    Pixels(const juce::Image& picture, juce::Rectangle<int> area) {
        area = area.getIntersection(picture.getBounds());
        w = area.getWidth();
        h = area.getHeight();
        rgb.resize((size_t)std::max(0, w * h));
        juce::Image copy = picture;   // shares the pixels
        juce::Image::BitmapData data(copy, area.getX(), area.getY(), std::max(1, w), std::max(1, h),
                                     juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) rgb[(size_t)(y * w + x)] = data.getPixelColour(x, y).getARGB() & 0xffffffu;
    }
    juce::uint32 at(int x, int y) const { return rgb[(size_t)(y * w + x)]; }
};

// The colour most pixels of the list have.
juce::uint32 mode(const std::vector<juce::uint32>& colours) {
    std::map<juce::uint32, int> counts;
    for (juce::uint32 c : colours) ++counts[c];
    juce::uint32 best = 0;
    int most = -1;
    for (auto& [c, n] : counts)
        if (n > most) best = c, most = n;
    return best;
}

// Backgrounds are flat: a pixel in a straight run of one colour this long, either way, is ground.
constexpr int kGroundRun = 24;
// A mark this far from the ground beside it (in one channel) is ink.
constexpr int kInk = 10;

struct Glyph {
    int x0, y0, x1, y1;   // inclusive
    std::vector<int> pixels;
    int w() const { return x1 - x0 + 1; }
    int h() const { return y1 - y0 + 1; }
};

int find(std::vector<int>& parent, int i) {
    while (parent[(size_t)i] != i) i = parent[(size_t)i] = parent[(size_t)parent[(size_t)i]];
    return i;
}

} // namespace

double luminance(juce::Colour c) {
    return 0.2126 * channel(c.getRed()) + 0.7152 * channel(c.getGreen()) + 0.0722 * channel(c.getBlue());
}

double ratio(juce::Colour a, juce::Colour b) {
    double la = luminance(a), lb = luminance(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

std::string Found::describe() const {
    char text[160];
    std::snprintf(text, sizeof text, "%.2f:1 #%06X on #%06X at %d,%d %dx%d", ratio, (unsigned)(ink.getARGB() & 0xffffff),
                  (unsigned)(ground.getARGB() & 0xffffff), where.getX(), where.getY(), where.getWidth(), where.getHeight());
    return text;
}

std::vector<Found> text_runs(const juce::Image& picture, juce::Rectangle<int> area) {
    area = area.getIntersection(picture.getBounds());
    Pixels p(picture, area);
    const int w = p.w, h = p.h;
    std::vector<Found> out;
    if (w <= 0 || h <= 0) return out;
    // Ground: long runs across or down.
    std::vector<char> ground((size_t)(w * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w;) {
            int e = x;
            while (e < w && p.at(e, y) == p.at(x, y)) ++e;
            if (e - x >= kGroundRun)
                for (int i = x; i < e; ++i) ground[(size_t)(y * w + i)] = 1;
            x = e;
        }
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h;) {
            int e = y;
            while (e < h && p.at(x, e) == p.at(x, y)) ++e;
            if (e - y >= kGroundRun)
                for (int i = y; i < e; ++i) ground[(size_t)(i * w + x)] = 1;
            y = e;
        }
    // Ink: what is not ground and stands off the nearest ground of its row.
    std::vector<char> ink((size_t)(w * h), 0);
    for (int y = 0; y < h; ++y) {
        int last = -1;
        std::vector<int> left((size_t)w, -1), right((size_t)w, -1);
        for (int x = 0; x < w; ++x) {
            if (ground[(size_t)(y * w + x)]) last = x;
            left[(size_t)x] = last;
        }
        last = -1;
        for (int x = w - 1; x >= 0; --x) {
            if (ground[(size_t)(y * w + x)]) last = x;
            right[(size_t)x] = last;
        }
        for (int x = 0; x < w; ++x) {
            if (ground[(size_t)(y * w + x)]) continue;
            int l = left[(size_t)x], r = right[(size_t)x];
            int near = l < 0 ? r : r < 0 ? l : (x - l <= r - x ? l : r);
            if (near >= 0 && distance(p.at(x, y), p.at(near, y)) >= kInk) ink[(size_t)(y * w + x)] = 1;
        }
    }
    // Glyph-sized marks of ink, eight ways connected.
    std::vector<Glyph> glyphs;
    std::vector<char> seen((size_t)(w * h), 0);
    for (int start = 0; start < w * h; ++start) {
        if (!ink[(size_t)start] || seen[(size_t)start]) continue;
        Glyph g{start % w, start / w, start % w, start / w, {}};
        std::vector<int> stack{start};
        seen[(size_t)start] = 1;
        while (!stack.empty()) {
            int i = stack.back();
            stack.pop_back();
            g.pixels.push_back(i);
            int x = i % w, y = i / w;
            g.x0 = std::min(g.x0, x), g.x1 = std::max(g.x1, x), g.y0 = std::min(g.y0, y), g.y1 = std::max(g.y1, y);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    int n = ny * w + nx;
                    if (ink[(size_t)n] && !seen[(size_t)n]) seen[(size_t)n] = 1, stack.push_back(n);
                }
            if (g.pixels.size() > 4000) break;   // no glyph is this large
        }
        if (g.h() >= 3 && g.h() <= 32 && g.w() <= 48 && g.pixels.size() >= 3 && g.pixels.size() <= 4000)
            glyphs.push_back(std::move(g));
    }
    // Marks side by side on one line, as letters stand, make a run.
    std::sort(glyphs.begin(), glyphs.end(), [](const Glyph& a, const Glyph& b) { return a.x0 < b.x0; });
    std::vector<int> parent(glyphs.size());
    std::iota(parent.begin(), parent.end(), 0);
    for (size_t i = 0; i < glyphs.size(); ++i)
        for (size_t j = i + 1; j < glyphs.size(); ++j) {
            const Glyph &a = glyphs[i], &b = glyphs[j];
            int tallest = std::max(a.h(), b.h());
            if (b.x0 - a.x1 > std::max(3, tallest)) {
                if (b.x0 - a.x1 > 40) break;
                continue;
            }
            int overlap = std::min(a.y1, b.y1) - std::max(a.y0, b.y0) + 1;
            int gap = b.x0 - a.x1 - 1;
            if (overlap * 2 >= std::min(a.h(), b.h()) && gap <= std::max(3, tallest * 9 / 10) && gap >= -2)
                parent[(size_t)find(parent, (int)j)] = find(parent, (int)i);
        }
    std::map<int, std::vector<size_t>> runs;
    for (size_t i = 0; i < glyphs.size(); ++i) runs[find(parent, (int)i)].push_back(i);
    for (auto& [root, members] : runs) {
        int x0 = w, y0 = h, x1 = 0, y1 = 0;
        size_t inked = 0;
        for (size_t m : members) {
            x0 = std::min(x0, glyphs[m].x0), y0 = std::min(y0, glyphs[m].y0);
            x1 = std::max(x1, glyphs[m].x1), y1 = std::max(y1, glyphs[m].y1);
            inked += glyphs[m].pixels.size();
        }
        // A line of text is wider than tall, and its letters leave room between their strokes:
        // neither a filled bar nor a frame's outline. Small text's letters may touch.
        const int rw = x1 - x0 + 1, rh = y1 - y0 + 1;
        const double density = double(inked) / double(rw * rh);
        if (members.size() < 3 && (rw < 2 * rh || density < 0.15 || density > 0.7)) continue;
        if (rw < rh * 3 / 2) continue;   // a column of marks, not a line of text
        std::vector<juce::uint32> around;
        for (int y = std::max(0, y0 - 2); y <= std::min(h - 1, y1 + 2); ++y)
            for (int x = std::max(0, x0 - 2); x <= std::min(w - 1, x1 + 2); ++x)
                if (!ink[(size_t)(y * w + x)]) around.push_back(p.at(x, y));
        if (around.empty()) continue;
        juce::Colour g = colour_of(mode(around));
        Found f;
        f.ratio = 1;
        f.ground = g;
        f.where = juce::Rectangle<int>(area.getX() + x0, area.getY() + y0, x1 - x0 + 1, y1 - y0 + 1);
        for (size_t m : members)
            for (int i : glyphs[m].pixels) {
                juce::Colour c = colour_of(p.rgb[(size_t)i]);
                if (double r = ratio(c, g); r > f.ratio) f.ratio = r, f.ink = c;
            }
        out.push_back(f);
    }
    return out;
}

Found lowest_text(const juce::Image& picture, juce::Rectangle<int> area) {
    Found low;
    for (const Found& f : text_runs(picture, area))
        if (f.ratio < low.ratio) low = f;
    return low;
}

Found control_edge(const juce::Image& picture, juce::Rectangle<int> control) {
    Found f;
    f.where = control;
    juce::Rectangle<int> inside = control.getIntersection(picture.getBounds());
    if (inside.isEmpty()) return f;
    juce::Rectangle<int> outer = control.expanded(3).getIntersection(picture.getBounds());
    Pixels p(picture, outer);
    std::vector<juce::uint32> ring;
    std::map<juce::uint32, int> own;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            juce::Point<int> at(outer.getX() + x, outer.getY() + y);
            if (control.contains(at)) ++own[p.at(x, y)];
            else ring.push_back(p.at(x, y));
        }
    if (ring.empty()) return f;
    juce::Colour g = colour_of(mode(ring));
    f.ground = g;
    f.ratio = 1;
    f.ink = g;
    int enough = std::max(6, inside.getWidth() * inside.getHeight() / 200);
    for (auto& [c, n] : own)
        if (n >= enough)
            if (double r = ratio(colour_of(c), g); r > f.ratio) f.ratio = r, f.ink = colour_of(c);
    return f;
}

juce::Image read_png(const std::string& path) {
    return juce::ImageFileFormat::loadFrom(juce::File(juce::String::fromUTF8(path.c_str())));
}

} // namespace kelcontrast
