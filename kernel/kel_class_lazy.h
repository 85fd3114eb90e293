// Classes made at their first use: start-up records only a class's names and the function
// that makes it; the first look-up by name (or any listing of classes) runs that function.
#ifndef KEL_CLASS_LAZY_H
#define KEL_CLASS_LAZY_H

#include "kernel/kel_types.h"

KEL_BEGIN_C

// Records that make registers the given names (class names and aliases) in name_space
// ("box" or "nobox"). The names must outlive the process (string literals). make must be
// safe to call more than once (the classes' own initclass functions are). A later record of
// a name replaces the maker its look-up runs (one that makes the class and more). Records
// with the same make function share one maker.
KEL_API void class_lazy_record(const char* name_space, const char* const* names, long count, void (*make)(void));
// A maker that adds to classes another maker makes (a floor above painting them): run now
// when one of the names is made already, else recorded in their place.
KEL_API void class_lazy_record_over(const char* name_space, const char* const* names, long count, void (*make)(void));
// Makes the recorded class of that name, once, from any thread. 1 when its maker has run
// (now, on another thread meanwhile, or before): the class may be registered since the
// caller looked, so it looks again; 0 when none is recorded or its maker is running on this
// thread.
KEL_API long class_lazy_make(t_symbol* name_space, t_symbol* name, long casefree);
// Makes every recorded class not made yet, in the order they were recorded.
KEL_API void class_lazy_make_all(void);
// -1: the name is not recorded; 0: recorded, not made yet; 1: made (looked up, listed, or
// registered by a direct call of its maker).
KEL_API long class_lazy_state(t_symbol* name_space, t_symbol* name);

KEL_END_C

#ifdef __cplusplus
#include <initializer_list>

inline void class_lazy_record(const char* name_space, std::initializer_list<const char*> names, void (*make)(void)) {
    class_lazy_record(name_space, names.begin(), long(names.size()), make);
}
inline void class_lazy_record_over(const char* name_space, std::initializer_list<const char*> names, void (*make)(void)) {
    class_lazy_record_over(name_space, names.begin(), long(names.size()), make);
}

// While one is alive, this thread's listings hold only the classes made so far (the loader
// compares them around a bundle's entry without making every class).
struct ClassLazyListingHold {
    ClassLazyListingHold();
    ~ClassLazyListingHold();
    ClassLazyListingHold(const ClassLazyListingHold&) = delete;
    ClassLazyListingHold& operator=(const ClassLazyListingHold&) = delete;
};

// While one is alive, the classes this thread registers are a bundle's: a built-in class
// recorded under the same name is made first, so that it keeps the name as it always did.
struct ClassLazyBundleEntry {
    ClassLazyBundleEntry();
    ~ClassLazyBundleEntry();
    ClassLazyBundleEntry(const ClassLazyBundleEntry&) = delete;
    ClassLazyBundleEntry& operator=(const ClassLazyBundleEntry&) = delete;
};
// A class is about to be entered under name (registered or aliased).
void class_lazy_claim(t_symbol* name_space, t_symbol* name);
#endif

#endif
