// The image resampler: scales a four-channel 8-bit image into another of any size with
// a separable filter (rows into a float intermediate image, then columns).
#ifndef KEL_BITWRAP_H
#define KEL_BITWRAP_H

#include "kernel/kel.h"

KEL_BEGIN_C

// An image as the caller lays it out; the two reserved words are 0.
typedef struct _bitwrap_image {
    void* data;
    int32_t width;
    int32_t height;
    int32_t rowbytes;
    int32_t pixelbytes;       // must be 4
    int32_t bitsperchannel;   // must match between source and destination
    int32_t reserved1;
    int32_t reserved2;
} t_bitwrap_image;

typedef double (*t_bitwrap_filterfn)(double x);

// Points a sampled filter table holds per unit of support.
enum { BITWRAP_TABLE_STEPS = 16384 };

KEL_API void bitwrap_init(void);
KEL_API void bitwrap_quit(void);

KEL_API double bitwrap_filter_filter(double x);
KEL_API double bitwrap_box_filter(double x);
KEL_API double bitwrap_triangle_filter(double x);
KEL_API double bitwrap_bell_filter(double x);
KEL_API double bitwrap_bspline_filter(double x);
KEL_API double bitwrap_mitchell_filter(double x);
KEL_API double bitwrap_lanczos3_filter(double x);

KEL_API t_bitwrap_filterfn bitwrap_filter_default(void* unused1, void* unused2);
// For a built-in filter sets *support and gives its table (owned by the resampler, *owned 0);
// any other filter keeps *support and gets a new table the caller frees with sysmem_freeptr
// (*owned 1). Null and 0 when no table can be had.
KEL_API t_kel_err bitwrap_filter_support(t_bitwrap_filterfn filter, double* support, const double** table, long* owned);
// A table of the filter sampled at BITWRAP_TABLE_STEPS points per unit of support, from 0 to
// the support inclusive; the caller frees it with sysmem_freeptr. Null for a bad support.
KEL_API double* bitwrap_kernelgen(t_bitwrap_filterfn filter, double support, long* count);
KEL_API long bitwrap_interp(const t_bitwrap_image* src, t_bitwrap_image* dst, t_bitwrap_filterfn filter, double support);
KEL_API long bitwrap_wrap_gworld(void* a, void* b, void* c, void* d, void* e);

KEL_END_C

#endif
