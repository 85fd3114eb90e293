// libcrypto, loaded on first use: Kel links no libcrypto, so a run that hashes, signs and
// encodes nothing never maps it in (its relocations alone cost a start-up 1.4 MB). Include
// this after the library's headers; the names below then call through the loaded library.
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#define KEL_LIBCRYPTO_NAMES(X)                                                                                         \
    X(BIO_ctrl) X(BIO_f_base64) X(BIO_free) X(BIO_free_all) X(BIO_new) X(BIO_new_mem_buf) X(BIO_push) X(BIO_read)      \
    X(BIO_s_mem) X(BIO_set_flags) X(BIO_write) X(BN_CTX_free) X(BN_CTX_new) X(BN_add) X(BN_bn2lebinpad)                \
    X(BN_clear_free) X(BN_div) X(BN_hex2bn) X(BN_is_one) X(BN_is_zero) X(BN_lebin2bn) X(BN_mod_exp) X(BN_mul) X(BN_new) \
    X(BN_num_bits) X(BN_set_flags) X(BN_zero_ex) X(CRYPTO_memcmp) X(EVP_Digest) X(EVP_md5) X(OPENSSL_cleanse)

struct KelLibcrypto {
#define KEL_LIBCRYPTO_SLOT(name) decltype(&::name) name;
    KEL_LIBCRYPTO_NAMES(KEL_LIBCRYPTO_SLOT)
#undef KEL_LIBCRYPTO_SLOT
};

// The loaded library's routines; the process stops with a message when it cannot be loaded
// (it is a dependency of Kel's package, as a linked library would be).
const KelLibcrypto& kel_libcrypto();

#ifndef KEL_LIBCRYPTO_LOADER
#define BIO_ctrl (kel_libcrypto().BIO_ctrl)
#define BIO_f_base64 (kel_libcrypto().BIO_f_base64)
#define BIO_free (kel_libcrypto().BIO_free)
#define BIO_free_all (kel_libcrypto().BIO_free_all)
#define BIO_new (kel_libcrypto().BIO_new)
#define BIO_new_mem_buf (kel_libcrypto().BIO_new_mem_buf)
#define BIO_push (kel_libcrypto().BIO_push)
#define BIO_read (kel_libcrypto().BIO_read)
#define BIO_s_mem (kel_libcrypto().BIO_s_mem)
#define BIO_set_flags (kel_libcrypto().BIO_set_flags)
#define BIO_write (kel_libcrypto().BIO_write)
#define BN_CTX_free (kel_libcrypto().BN_CTX_free)
#define BN_CTX_new (kel_libcrypto().BN_CTX_new)
#define BN_add (kel_libcrypto().BN_add)
#define BN_bn2lebinpad (kel_libcrypto().BN_bn2lebinpad)
#define BN_clear_free (kel_libcrypto().BN_clear_free)
#define BN_div (kel_libcrypto().BN_div)
#define BN_hex2bn (kel_libcrypto().BN_hex2bn)
#define BN_is_one (kel_libcrypto().BN_is_one)
#define BN_is_zero (kel_libcrypto().BN_is_zero)
#define BN_lebin2bn (kel_libcrypto().BN_lebin2bn)
#define BN_mod_exp (kel_libcrypto().BN_mod_exp)
#define BN_mul (kel_libcrypto().BN_mul)
#define BN_new (kel_libcrypto().BN_new)
#define BN_num_bits (kel_libcrypto().BN_num_bits)
#define BN_set_flags (kel_libcrypto().BN_set_flags)
#define BN_zero_ex (kel_libcrypto().BN_zero_ex)
#define CRYPTO_memcmp (kel_libcrypto().CRYPTO_memcmp)
#define EVP_Digest (kel_libcrypto().EVP_Digest)
#define EVP_md5 (kel_libcrypto().EVP_md5)
#define OPENSSL_cleanse (kel_libcrypto().OPENSSL_cleanse)
#endif
