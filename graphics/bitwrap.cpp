// The image resampler: separable filtering, rows into a float intermediate image,
// then columns into the destination. Sizes come from callers and files, so every
// description is checked and every source index folded into the image.
#include "graphics/kel_bitwrap.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Widest side, largest intermediate image (1 GiB) and most contributors a resampling may ask for.
constexpr long kMaxSide = 32768;
constexpr double kMaxIntermediateFloats = 256.0 * 1024 * 1024;
constexpr double kMaxContributors = 64.0 * 1024 * 1024;
// A caller's own filter may not claim a wider support than this.
constexpr double kMaxSupport = 64;

struct Builtin {
    t_bitwrap_filterfn fn;
    double support;
    std::vector<double> table;
};

Builtin* builtins() {
    static Builtin b[] = {
        {bitwrap_filter_filter, 1, {}},  {bitwrap_box_filter, 0.5, {}},     {bitwrap_triangle_filter, 1, {}},
        {bitwrap_bell_filter, 1.5, {}},  {bitwrap_bspline_filter, 2, {}},   {bitwrap_mitchell_filter, 2, {}},
        {bitwrap_lanczos3_filter, 3, {}},
    };
    return b;
}
constexpr int kBuiltins = 7;

void sample(t_bitwrap_filterfn f, double support, double* out, long count) {
    const double steps = (double)BITWRAP_TABLE_STEPS * support;
    for (long i = 0; i < count; ++i) out[i] = f((double)i * support / steps);
}

long tableCount(double support) { return (long)std::floor((double)BITWRAP_TABLE_STEPS * support) + 1; }

// A filter's table is sampled the first time a resampling asks for it (1.4 MB for all
// seven): a run that never scales an image never pays for them.
std::mutex g_tables_lock;
void makeTable(Builtin& b) {
    std::lock_guard<std::mutex> g(g_tables_lock);
    if (!b.table.empty()) return;
    b.table.resize((size_t)tableCount(b.support));
    sample(b.fn, b.support, b.table.data(), (long)b.table.size());
}

double sinc(double u) {
    if (u == 0) return 1;
    u *= kPi;
    return std::sin(u) / u;
}

struct Contrib {
    int32_t index;
    float weight;
};

// Every list has the same capacity, so they share one block: list i starts at i * cap.
struct Lists {
    std::vector<Contrib> entries;
    std::vector<int32_t> counts;
    long cap = 0;
};

// A mirrored index: -j before the first pixel, 2n - j - 1 past the last, repeated
// while a wide filter still reaches beyond a small image.
int32_t fold(long j, long n) {
    while (j < 0 || j >= n) {
        if (j < 0) j = -j;
        if (j >= n) j = 2 * n - j - 1;
    }
    return (int32_t)j;
}

bool buildLists(Lists& out, long dst, long src, t_bitwrap_filterfn filter, double s) {
    out.counts.assign((size_t)dst, 0);
    if (src == 1) {
        // A single source pixel is every destination pixel.
        out.cap = 1;
        out.entries.assign((size_t)dst, Contrib{0, 1.0f});
        for (long i = 0; i < dst; ++i) out.counts[(size_t)i] = 1;
        return true;
    }
    // One destination pixel takes the middle of the source, shrunk by the whole size.
    const bool single = dst == 1;
    const double k = single ? 1.0 / (double)src : (double)(dst - 1) / (double)(src - 1);
    const double w = k < 1 ? s / k : s;
    const double capd = std::floor(2 * w + 1) + 1;
    if (capd * (double)dst > kMaxContributors) return false;
    out.cap = (long)capd;
    try {
        out.entries.resize((size_t)(out.cap * dst));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (long i = 0; i < dst; ++i) {
        const double m = single ? (double)(src - 1) / 2 : (double)i / k;
        Contrib* list = out.entries.data() + i * out.cap;
        long n = 0;
        const long lo = (long)std::ceil(m - w), hi = (long)std::floor(m + w);
        for (long j = lo; j <= hi && n < out.cap; ++j) {
            const double weight = k < 1 ? filter((m - (double)j) * k) * k : filter(m - (double)j);
            list[n++] = Contrib{fold(j, src), (float)weight};
        }
        out.counts[(size_t)i] = (int32_t)n;
    }
    return true;
}

bool validImage(const t_bitwrap_image* im) {
    return im && im->data && im->width >= 1 && im->height >= 1 && im->width <= kMaxSide && im->height <= kMaxSide &&
           (long)im->rowbytes >= 4L * im->width;
}

inline uint8_t toByte(float sum) {
    const float v = sum + 0.5f;
    if (!(v > 0)) return 0;
    return (uint8_t)(v < 255 ? v : 255);
}

} // namespace

extern "C" {

// The tables are made on first use (makeTable); start-up only makes the list of filters.
KEL_API void bitwrap_init(void) { builtins(); }

KEL_API void bitwrap_quit(void) {
    Builtin* b = builtins();
    std::lock_guard<std::mutex> g(g_tables_lock);
    for (int i = 0; i < kBuiltins; ++i) std::vector<double>().swap(b[i].table);
}

KEL_API double bitwrap_filter_filter(double x) {
    const double t = std::fabs(x);
    return t < 1 ? (2 * t - 3) * t * t + 1 : 0;
}

KEL_API double bitwrap_box_filter(double x) { return x > -0.5 && x <= 0.5 ? 1 : 0; }

KEL_API double bitwrap_triangle_filter(double x) {
    const double t = std::fabs(x);
    return t < 1 ? 1 - t : 0;
}

KEL_API double bitwrap_bell_filter(double x) {
    const double t = std::fabs(x);
    if (t < 0.5) return 0.75 - t * t;
    if (t < 1.5) return (t - 1.5) * (t - 1.5) / 2;
    return 0;
}

KEL_API double bitwrap_bspline_filter(double x) {
    const double t = std::fabs(x);
    if (t < 1) return t * t * t / 2 - t * t + 2.0 / 3;
    if (t < 2) return (2 - t) * (2 - t) * (2 - t) / 6;
    return 0;
}

KEL_API double bitwrap_mitchell_filter(double x) {
    const double t = std::fabs(x);
    if (t < 1) return (7 * t * t * t - 12 * t * t + 16.0 / 3) / 6;
    if (t < 2) return (-(7.0 / 3) * t * t * t + 12 * t * t - 20 * t + 32.0 / 3) / 6;
    return 0;
}

KEL_API double bitwrap_lanczos3_filter(double x) {
    const double t = std::fabs(x);
    return t < 3 ? sinc(t) * sinc(t / 3) : 0;
}

KEL_API t_bitwrap_filterfn bitwrap_filter_default(void*, void*) { return bitwrap_mitchell_filter; }

KEL_API double* bitwrap_kernelgen(t_bitwrap_filterfn filter, double support, long* count) {
    if (count) *count = 0;
    if (!filter || !(support > 0) || support > kMaxSupport) return nullptr;
    const long n = tableCount(support);
    auto* t = (double*)sysmem_newptr((long)sizeof(double) * n);
    if (!t) return nullptr;
    sample(filter, support, t, n);
    if (count) *count = n;
    return t;
}

KEL_API t_kel_err bitwrap_filter_support(t_bitwrap_filterfn filter, double* support, const double** table, long* owned) {
    if (table) *table = nullptr;
    if (owned) *owned = 0;
    if (!filter || !support) return KEL_ERR_GENERIC;
    Builtin* b = builtins();
    for (int i = 0; i < kBuiltins; ++i) {
        if (b[i].fn != filter) continue;
        makeTable(b[i]);
        *support = b[i].support;
        if (table) *table = b[i].table.data();
        return KEL_ERR_NONE;
    }
    long n = 0;
    double* t = bitwrap_kernelgen(filter, *support, &n);
    if (!t) return KEL_ERR_GENERIC;
    if (table && owned) {
        *table = t;
        *owned = 1;
    } else {
        sysmem_freeptr(t);
    }
    return KEL_ERR_NONE;
}

KEL_API long bitwrap_interp(const t_bitwrap_image* src, t_bitwrap_image* dst, t_bitwrap_filterfn filter, double support) {
    if (!src || !dst || src->pixelbytes != 4 || dst->pixelbytes != 4 || src->bitsperchannel != dst->bitsperchannel ||
        !filter)
        return -1;
    if (!validImage(src) || !validImage(dst)) return -1;
    double s = support;
    if (bitwrap_filter_support(filter, &s, nullptr, nullptr) != KEL_ERR_NONE) return -1;

    const long sw = src->width, sh = src->height, dw = dst->width, dh = dst->height;
    if ((double)sh * (double)dw * 4 > kMaxIntermediateFloats) return -1;
    Lists cols, rows;
    if (!buildLists(cols, dw, sw, filter, s) || !buildLists(rows, dh, sh, filter, s)) return -1;
    std::vector<float> inter, line, acc;
    try {
        inter.resize((size_t)(sh * dw * 4));
        line.resize((size_t)(sw * 4));
        acc.resize((size_t)(dw * 4));
    } catch (const std::bad_alloc&) {
        return -1;
    }

    // Rows: each source row once as floats, then a short weighted sum per column.
    const auto* sbase = (const uint8_t*)src->data;
    for (long y = 0; y < sh; ++y) {
        const uint8_t* sp = sbase + (size_t)y * (size_t)src->rowbytes;
        for (long i = 0; i < sw * 4; ++i) line[(size_t)i] = sp[i];
        float* out = inter.data() + (size_t)y * (size_t)dw * 4;
        for (long x = 0; x < dw; ++x) {
            const Contrib* c = cols.entries.data() + x * cols.cap;
            float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
            for (int32_t n = 0; n < cols.counts[(size_t)x]; ++n) {
                const float* p = line.data() + (size_t)c[n].index * 4;
                const float wt = c[n].weight;
                a0 += p[0] * wt;
                a1 += p[1] * wt;
                a2 += p[2] * wt;
                a3 += p[3] * wt;
            }
            out[x * 4] = a0;
            out[x * 4 + 1] = a1;
            out[x * 4 + 2] = a2;
            out[x * 4 + 3] = a3;
        }
    }
    // Columns: whole intermediate rows weighted and summed, quantised once.
    auto* dbase = (uint8_t*)dst->data;
    const size_t rowfloats = (size_t)dw * 4;
    for (long y = 0; y < dh; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const Contrib* c = rows.entries.data() + y * rows.cap;
        for (int32_t n = 0; n < rows.counts[(size_t)y]; ++n) {
            const float* p = inter.data() + (size_t)c[n].index * rowfloats;
            const float wt = c[n].weight;
            float* a = acc.data();
            for (size_t i = 0; i < rowfloats; ++i) a[i] += p[i] * wt;
        }
        uint8_t* dp = dbase + (size_t)y * (size_t)dst->rowbytes;
        for (size_t i = 0; i < rowfloats; ++i) dp[i] = toByte(acc[i]);
    }
    return 0;
}

KEL_API long bitwrap_wrap_gworld(void*, void*, void*, void*, void*) {
    bug("bitwrap_wrap_gworld: not yet supported on x64");
    return -1;
}

} // extern "C"
