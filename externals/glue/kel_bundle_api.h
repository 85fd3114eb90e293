// A function a bundle gives other bundles and its host: C linkage, default visibility, and
// listed under EXPORTS in the bundle's kel_add_bundle so its version script keeps it.
#ifndef KEL_BUNDLE_API_H
#define KEL_BUNDLE_API_H

#ifdef __cplusplus
#define KEL_BUNDLE_API extern "C" __attribute__((visibility("default")))
#else
#define KEL_BUNDLE_API __attribute__((visibility("default")))
#endif

#endif
