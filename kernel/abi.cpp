#include "kernel/kel.h"

// Bundles compare this with the version they were built against before registering classes.
KEL_API long kel_abi_version(void) { return KEL_ABI_VERSION; }
