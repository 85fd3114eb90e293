/*
 * Checks that the linked kernel reports the ABI version its header declares.
 */
#include <gtest/gtest.h>
#include "kernel/kel.h"

KEL_EXTERN_C long kel_abi_version(void);

TEST(Abi, VersionMatchesHeader) { EXPECT_EQ(kel_abi_version(), KEL_ABI_VERSION); }
