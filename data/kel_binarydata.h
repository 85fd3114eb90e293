// Binary data kept in dictionaries as text (images, blobs): an atom array of the
// byte count, a format name and a string object with the 6-bit text.
#ifndef KEL_DATA_BINARYDATA_H
#define KEL_DATA_BINARYDATA_H

#include "data/atomarray.h"
#include "data/dictionary.h"

KEL_BEGIN_C

// Stores the bytes under key; 0, or -1 when nothing could be stored.
KEL_API t_kel_err binarydata_appendtodictionary(const void* data, long bytes, t_symbol* key, t_symbol* format,
                                                t_dictionary* d);
// The reverse: a new zeroed buffer of the byte count (free with sysmem_freeptr).
// -1 with *data null, *size 0 and *format null for anything malformed.
KEL_API t_kel_err atomarray_decodebinarydata(t_atomarray* array, void** data, long* size, t_symbol** format);

KEL_END_C

#endif
