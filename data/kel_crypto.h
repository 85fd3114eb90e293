// Byte-level services: MD5 digest text, applying an RSA key given as text, a dictionary
// carried as signed text, and base64 without line breaks.
#ifndef KEL_DATA_CRYPTO_H
#define KEL_DATA_CRYPTO_H

#include "kernel/kel.h"
#include "data/dictionary.h"

KEL_BEGIN_C

// 32 lowercase hexadecimal digits of the MD5 digest of exactly length bytes, in a new
// block (sysmem_freeptr). -1 for null bytes, a length of 0 or a null out pointer.
KEL_API t_kel_err md5_hash(const void* bytes, long length, char** digest);
// Applies the key "e,n" (two hexadecimal numbers) to the bytes read as one number,
// least significant byte first, digit by digit in base n. The result, least significant
// byte first in the fewest bytes, in a new zero-filled block one byte longer than
// *outlen. -1 with null/0 outputs for a bad key, data that reads as zero, null arguments.
KEL_API t_kel_err rsakey_apply(const char* key, const void* bytes, long length, char** out, long* outlen);
// The dictionary's JSON text with the key applied to its digest, packed as compressed
// patcher text into the (existing) handle. 0 or -1.
KEL_API t_kel_err jcrypto_dictionarytosignedtext(const char* key, t_dictionary* d, t_handle text);
// 0 with a new dictionary when the checking key gives back the digest of the JSON text;
// 0 with nothing stored when it does not, or when the text holds no dictionary; a
// negative code for text that cannot be unpacked or a payload that is malformed.
KEL_API t_kel_err jcrypto_signedtexttodictionary(const char* key, const char* text, long length, t_dictionary** d);

// Base64 over OpenSSL's filter. Encoding: a new zero-filled block, *outlen counting the
// terminating zero. Decoding: a new block as long as the text, *outlen the bytes decoded;
// text that is not base64 gives -1 and no block. With linebreaks 1, lines of 64.
KEL_API t_kel_err b64_doencode(const char* bytes, int count, char** out, int* outlen, long linebreaks);
KEL_API t_kel_err b64_dounencode(const char* text, int length, char** out, int* outlen, long linebreaks);
KEL_API t_kel_err b64_encode_nonl(const char* bytes, int count, char** out, int* outlen);
KEL_API t_kel_err b64_unencode_nonl(const char* text, int length, char** out, int* outlen);

// Prepares OpenSSL and seeds the C library's generator from the system's random source.
KEL_API long syscrypto_init(void);

KEL_END_C

#endif
