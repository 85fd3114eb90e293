// Digests, key application and signed text through OpenSSL's libcrypto.
//
// The signed-text format is fixed: an unpadded RSA operation over the MD5 digest text.
// That construction is weak (MD5 collisions, malleable raw RSA); callers that need real
// authenticity should not rely on it. What this file guarantees: the signature length is
// checked against the payload before anything is read, the digest comparison is
// constant-time, secret exponents are handled with OpenSSL's constant-time flag and
// cleared after use, and a mismatch stores no dictionary.
#include "data/kel_crypto.h"

#include "data/json.h"
#include "data/kel_compress.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include "data/kel_libcrypto.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/random.h>

namespace {

struct BnCtx {
    BN_CTX* c = BN_CTX_new();
    ~BnCtx() { BN_CTX_free(c); }
};
struct Bn {
    BIGNUM* b = BN_new();
    ~Bn() { BN_clear_free(b); }
};

// One hexadecimal number; blanks around it are allowed, nothing else.
bool parse_hex(const std::string& s, BIGNUM* out) {
    size_t a = 0, e = s.size();
    while (a < e && std::isspace((unsigned char)s[a])) ++a;
    while (e > a && std::isspace((unsigned char)s[e - 1])) --e;
    if (a == e) return false;
    for (size_t i = a; i < e; ++i)
        if (!std::isxdigit((unsigned char)s[i])) return false;
    std::string digits = s.substr(a, e - a);
    BIGNUM* r = out;
    bool ok = BN_hex2bn(&r, digits.c_str()) == (int)digits.size();
    OPENSSL_cleanse(digits.data(), digits.size());
    return ok;
}

// value -> sum over its base-n digits d_i of (d_i ^ e mod n), the digits taken from the
// least significant and accumulated most significant first (so a one-digit value is
// plain modular exponentiation).
bool apply_key(const char* key, const unsigned char* bytes, long length, std::string& result) {
    const char* comma = std::strchr(key, ',');
    if (!comma || length <= 0) return false;
    Bn e, n, value, acc, rem, digit;
    BnCtx ctx;
    if (!e.b || !n.b || !value.b || !acc.b || !rem.b || !digit.b || !ctx.c) return false;
    std::string first(key, comma), second(comma + 1);
    bool parsed = parse_hex(first, e.b) && parse_hex(second, n.b);
    OPENSSL_cleanse(first.data(), first.size());
    if (!parsed || BN_is_zero(e.b) || BN_is_zero(n.b)) return false;
    BN_set_flags(e.b, BN_FLG_CONSTTIME);
    if (!BN_lebin2bn(bytes, (int)length, value.b) || BN_is_zero(value.b)) return false;
    BN_zero(acc.b);
    while (!BN_is_zero(value.b)) {
        if (!BN_mul(acc.b, acc.b, n.b, ctx.c)) return false;
        if (!BN_div(value.b, rem.b, value.b, n.b, ctx.c)) return false;
        if (BN_is_one(n.b)) BN_zero(digit.b);
        else if (!BN_mod_exp(digit.b, rem.b, e.b, n.b, ctx.c)) return false;
        if (!BN_add(acc.b, acc.b, digit.b)) return false;
    }
    result.assign((size_t)BN_num_bytes(acc.b), '\0');
    if (!result.empty() && BN_bn2lebinpad(acc.b, (unsigned char*)result.data(), (int)result.size()) < 0) return false;
    return true;
}

bool digest_text(const void* bytes, size_t length, char out[33]) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    if (!EVP_Digest(bytes, length, md, &mdlen, EVP_md5(), nullptr) || mdlen != 16) return false;
    static const char hex[] = "0123456789abcdef";
    for (unsigned i = 0; i < 16; ++i) {
        out[2 * i] = hex[md[i] >> 4];
        out[2 * i + 1] = hex[md[i] & 15];
    }
    out[32] = 0;
    return true;
}

struct Handle {
    t_handle h = sysmem_newhandle(0);
    ~Handle() {
        if (h) sysmem_freehandle(h);
    }
};

} // namespace

KEL_API t_kel_err md5_hash(const void* bytes, long length, char** digest) {
    if (!bytes || length <= 0 || !digest) return -1;
    char text[33];
    if (!digest_text(bytes, (size_t)length, text)) return -1;
    auto* p = (char*)sysmem_newptr(33);
    if (!p) return -1;
    std::memcpy(p, text, 33);
    *digest = p;
    return 0;
}

KEL_API t_kel_err rsakey_apply(const char* key, const void* bytes, long length, char** out, long* outlen) {
    if (out) *out = nullptr;
    if (outlen) *outlen = 0;
    if (!key || !bytes || !out) return -1;
    std::string result;
    if (!apply_key(key, (const unsigned char*)bytes, length, result)) return -1;
    auto* p = (char*)sysmem_newptrclear((long)result.size() + 1);
    if (!p) return -1;
    std::memcpy(p, result.data(), result.size());
    *out = p;
    if (outlen) *outlen = (long)result.size();
    OPENSSL_cleanse(result.data(), result.size());
    return 0;
}

KEL_API t_kel_err jcrypto_dictionarytosignedtext(const char* key, t_dictionary* d, t_handle text) {
    if (!key || !d || !text) return -1;
    t_jsonwriter* w = jsonwriter_new();
    if (!w) return -1;
    t_kel_err err = -1;
    t_handle json = nullptr;
    char* sig = nullptr;
    long siglen = 0;
    char digest[33];
    if (jsonwriter_writedictionary(w, d) == 0 && jsonwriter_getoutput(w, &json) == 0 && json && *json) {
        size_t L = std::strlen(*json);
        if (L > 0 && digest_text(*json, L, digest) && rsakey_apply(key, digest, 32, &sig, &siglen) == 0) {
            std::string payload(8 + (size_t)siglen + L, '\0');
            for (int i = 0; i < 8; ++i) payload[(size_t)i] = (char)(((unsigned long long)siglen >> (8 * i)) & 0xff);
            std::memcpy(&payload[8], sig, (size_t)siglen);
            std::memcpy(&payload[8 + (size_t)siglen], *json, L);
            err = compression_compressjson(payload.data(), (long)payload.size(), text) == 0 ? 0 : -1;
        }
    }
    if (sig) sysmem_freeptr(sig);
    object_free(w);
    return err;
}

KEL_API t_kel_err jcrypto_signedtexttodictionary(const char* key, const char* text, long length, t_dictionary** d) {
    if (!key || !text || !d) return -1;
    Handle unpacked;
    if (!unpacked.h) return -1;
    t_kel_err err = compression_decompressjson(text, length, unpacked.h);
    if (err) return err;
    // The unpacked bytes end with the zero the unpacker appends.
    long size = sysmem_handlesize(unpacked.h) - 1;
    const unsigned char* p = (const unsigned char*)*unpacked.h;
    if (size < 8) return -1;
    unsigned long long n = 0;
    for (int i = 0; i < 8; ++i) n |= (unsigned long long)p[i] << (8 * i);
    if (n > (unsigned long long)(size - 8)) return -1;   // a length beyond the data: nothing past it is read
    std::string value;
    if (!apply_key(key, p + 8, (long)n, value)) return -1;
    const char* json = (const char*)p + 8 + n;
    size_t L = strnlen(json, (size_t)(size - 8 - (long)n));
    char digest[33];
    if (L == 0 || !digest_text(json, L, digest)) return -1;
    bool genuine = value.size() == 32 && CRYPTO_memcmp(value.data(), digest, 32) == 0;
    if (!genuine) return 0;
    t_jsonreader* r = jsonreader_new();
    if (!r) return -1;
    t_atom result;
    atom_setlong(&result, 0);
    std::string copy(json, L);
    err = jsonreader_parse(r, copy.c_str(), &result);
    object_free(r);
    if (err) return err;
    if (atom_gettype(&result) == A_OBJ) {
        auto* o = (t_object*)atom_getobj(&result);
        if (o && object_classname(o) == gensym("dictionary")) *d = (t_dictionary*)o;
        else if (o) object_free(o);
    }
    return 0;
}

KEL_API t_kel_err b64_doencode(const char* bytes, int count, char** out, int* outlen, long linebreaks) {
    *out = nullptr;
    *outlen = 0;
    BIO* b64 = BIO_new(BIO_f_base64());
    BIO* mem = BIO_new(BIO_s_mem());
    if (!b64 || !mem) {
        BIO_free(b64);
        BIO_free(mem);
        return KEL_ERR_OUTOFMEM;
    }
    BIO* chain = BIO_push(b64, mem);
    if (!linebreaks) BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
    if (count > 0) BIO_write(chain, bytes, count);
    (void)BIO_flush(chain);
    char* data = nullptr;
    long n = BIO_get_mem_data(mem, &data);
    auto* p = (char*)sysmem_newptrclear(n + 1);
    if (p && n > 0) std::memcpy(p, data, (size_t)n);
    BIO_free_all(chain);
    if (!p) return KEL_ERR_OUTOFMEM;
    *out = p;
    *outlen = (int)n + 1;
    return 0;
}

KEL_API t_kel_err b64_dounencode(const char* text, int length, char** out, int* outlen, long linebreaks) {
    *out = nullptr;
    *outlen = 0;
    if (length < 0) return -1;
    auto* p = (char*)sysmem_newptrclear(length > 0 ? length : 1);
    if (!p) return KEL_ERR_OUTOFMEM;
    bool blank = true;
    for (int i = 0; i < length; ++i)
        if (!std::isspace((unsigned char)text[i])) blank = false;
    int n = 0;
    if (!blank) {
        BIO* b64 = BIO_new(BIO_f_base64());
        BIO* src = BIO_new_mem_buf(text, length);
        if (!b64 || !src) {
            BIO_free(b64);
            BIO_free(src);
            sysmem_freeptr(p);
            return KEL_ERR_OUTOFMEM;
        }
        BIO* chain = BIO_push(b64, src);
        if (!linebreaks) BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
        n = BIO_read(chain, p, length);
        BIO_free_all(chain);
        // Text that is not base64 decodes to nothing: a failure, not an empty success.
        if (n <= 0) {
            sysmem_freeptr(p);
            return -1;
        }
    }
    *out = p;
    *outlen = n;
    return 0;
}

KEL_API t_kel_err b64_encode_nonl(const char* bytes, int count, char** out, int* outlen) {
    return b64_doencode(bytes, count, out, outlen, 0);
}
KEL_API t_kel_err b64_unencode_nonl(const char* text, int length, char** out, int* outlen) {
    return b64_dounencode(text, length, out, outlen, 0);
}

KEL_API long syscrypto_init(void) {
    // rand() must never make anything unguessable; its seed comes from the system anyway.
    unsigned seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != (ssize_t)sizeof seed) seed = (unsigned)time(nullptr);
    srand(seed);
    // libcrypto sets itself up on its first call (digests and ciphers are fetched when
    // asked for, error texts loaded when read), so a run that signs or hashes nothing
    // never maps the rest of the library in.
    return 0;
}
