// Formats numbers in the "C" locale whatever the process locale is.
#ifndef KEL_LOCALE_H
#define KEL_LOCALE_H

#include <clocale>
#include <locale.h>

namespace kel {

// Switches the calling thread to the "C" locale for its lifetime.
class CLocale {
public:
    CLocale() {
        static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
        old_ = c ? uselocale(c) : (locale_t)0;
    }
    ~CLocale() {
        if (old_) uselocale(old_);
    }
    CLocale(const CLocale&) = delete;
    CLocale& operator=(const CLocale&) = delete;

private:
    locale_t old_;
};

} // namespace kel

#endif
