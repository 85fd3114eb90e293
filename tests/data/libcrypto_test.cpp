// Kel loads libcrypto on first use: every routine it calls is found, and is the library's
// own (this test program links the library too, so the loaded copy is the same one).
#define KEL_LIBCRYPTO_LOADER
#include "data/kel_libcrypto.h"

#include <gtest/gtest.h>

TEST(Libcrypto, EveryRoutineIsTheLibrarysOwn) {
    const KelLibcrypto& c = kel_libcrypto();
#define KEL_LIBCRYPTO_CHECK(name) EXPECT_EQ(reinterpret_cast<void*>(c.name), reinterpret_cast<void*>(&::name)) << #name;
    KEL_LIBCRYPTO_NAMES(KEL_LIBCRYPTO_CHECK)
#undef KEL_LIBCRYPTO_CHECK
    EXPECT_EQ(&kel_libcrypto(), &c) << "loaded once";
}
