// Small string, number and system helpers of the kernel. Included by kel.h.
#ifndef KEL_UTIL_H
#define KEL_UTIL_H

#include <stdarg.h>
#include "kernel/kel_types.h"

KEL_BEGIN_C

// ---- strings ----
KEL_API char* strncpy_zero(char* dst, const char* src, long size);
KEL_API char* strncat_zero(char* dst, const char* src, long size);
KEL_API int snprintf_zero(char* buffer, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
KEL_API int vsnprintf_zero(char* buffer, size_t size, const char* fmt, va_list args);
KEL_API char* lower_string(char* text);
KEL_API char* upper_string(char* text);
KEL_API char char_tolower(char c);
KEL_API char char_toupper(char c);
KEL_API char* debracket(char* text);
KEL_API void ctopcpy(unsigned char* pascal, const char* text);
KEL_API void ptoccpy(char* text, const unsigned char* pascal);
// Text of a four-character code, e.g. 'TEXT' -> "TEXT"; a buffer valid until the next call on the thread.
KEL_API const char* OSTypeString(uint32_t code);
// A copy for an SQL LIKE pattern with "_" and "%" made literal; caller frees with sysmem_freeptr.
KEL_API char* sqlstring_escape(const char* text);
// 1 when a is an older version than b, -1 when newer, 0 when equal or unreadable.
KEL_API long versioncmp(const char* a, const char* b);

// ---- time, random numbers, event serials ----
KEL_API uint32_t UniqueTickCount(void);
KEL_API void rand_setseed(unsigned long seed);
KEL_API long rerand(void);
// Minimal-standard generator (16807, 2^31 - 1) with a 32-entry shuffle table.
KEL_API long ran1s(int32_t* seed, int32_t* table, int32_t* last);
KEL_API void evnum_incr(void);
KEL_API long evnum_get(void);

// ---- key state (the toolkit fills the hook; without it no key is down) ----
KEL_API short CmdKeyDown(void);
KEL_API short ShiftKeyDown(void);
KEL_API short OptionKeyDown(void);
KEL_API short CmdPeriodDown(void);
enum { KEL_KEY_COMMAND = 1, KEL_KEY_SHIFT = 2, KEL_KEY_OPTION = 3, KEL_KEY_CMDPERIOD = 4 };
typedef short (*t_kel_keystate_fn)(long key);
KEL_API t_kel_keystate_fn kel_set_keystate_hook(t_kel_keystate_fn fn);

// ---- system information ----
KEL_API void sysinfo_acquire(void);
KEL_API void sysinfo_getappname(void);
KEL_API const char* sysinfo_getosversionstring(void);
KEL_API void sysinfo_getosversion(long* major, long* minor, long* third);

// ---- kernel diagnostics ----
KEL_API void utils_init(void);
KEL_API void utils_report(void);
KEL_API void utils_resetcount(void);
KEL_API long utils_usecontext(long flag);
KEL_API void utils_setcontext(void* x, t_atom_long n);
// The three digits of the kernel context serial set by utils_setcontext.
KEL_API const char* utils_getcontext(void);

KEL_END_C

#ifdef __cplusplus
// A random number in [0, n) from the shared generator.
long rerand_below(long n);
#endif

#endif
