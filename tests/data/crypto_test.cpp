// Digest text, key application, signed text and base64.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/json.h"
#include "data/kel_compress.h"
#include "data/kel_crypto.h"

namespace {

// The digest text is allocated by md5_hash and freed here once it is copied. If the call fails, d
// stays null, so the helper records a failure and gives back an empty string instead of reading a
// null pointer.
std::string md5(const std::string& s) {
    char* d = nullptr;
    EXPECT_EQ(md5_hash(s.data(), (long)s.size(), &d), 0);
    std::string r = d ? d : "";
    sysmem_freeptr(d);
    return r;
}

TEST(Md5Hash, Rfc1321Vectors) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (auto& c : cases) EXPECT_EQ(md5(c.in), c.out) << c.in;
    // Exactly the given length: the terminator after "abc" does not count.
    char* d = nullptr;
    ASSERT_EQ(md5_hash("abcd", 3, &d), 0);
    EXPECT_STREQ(d, "900150983cd24fb0d6963f7d28e17f72");
    sysmem_freeptr(d);
}

TEST(Md5Hash, RefusesEmptyAndNull) {
    // The preset pointer is a marker that is not dereferenced: finding it unchanged shows that a
    // refused call leaves the output alone. rsakey_apply behaves differently, since it clears its
    // outputs on refusal.
    char* d = reinterpret_cast<char*>(1);
    EXPECT_EQ(md5_hash("", 0, &d), -1);   // the empty message is refused
    EXPECT_EQ(d, reinterpret_cast<char*>(1));
    EXPECT_EQ(md5_hash(nullptr, 3, &d), -1);
    EXPECT_EQ(md5_hash("abc", 3, nullptr), -1);
}

// A key pair as two "e,n" texts, made for the test.
struct KeyPair {
    // Both texts are hexadecimal and share the modulus: pub is the public exponent, a comma and n,
    // while priv has the private exponent in front.
    std::string pub, priv;
    KeyPair(int bits = 512) {
        EVP_PKEY* k = EVP_RSA_gen(bits);
        // These must start as null, because EVP_PKEY_get_bn_param allocates a new number only for
        // a null pointer. The numbers then belong to this constructor, as do the hex strings,
        // which need OPENSSL_free and not BN_free.
        BIGNUM *n = nullptr, *e = nullptr, *dd = nullptr;
        EVP_PKEY_get_bn_param(k, OSSL_PKEY_PARAM_RSA_N, &n);
        EVP_PKEY_get_bn_param(k, OSSL_PKEY_PARAM_RSA_E, &e);
        EVP_PKEY_get_bn_param(k, OSSL_PKEY_PARAM_RSA_D, &dd);
        char *hn = BN_bn2hex(n), *he = BN_bn2hex(e), *hd = BN_bn2hex(dd);
        pub = std::string(he) + "," + hn;
        priv = std::string(hd) + "," + hn;
        OPENSSL_free(hn);
        OPENSSL_free(he);
        OPENSSL_free(hd);
        BN_free(n);
        BN_free(e);
        BN_clear_free(dd);
        EVP_PKEY_free(k);
    }
};
// The pair is generated on the first call and kept for the whole run, so a text signed in one
// helper can be read in another with the matching half.
const KeyPair& keys() {
    static KeyPair k;
    return k;
}

// Applies either half of a pair to raw bytes. The result may contain zero bytes, so it is built
// from the reported length; on refusal out is null and len is not used.
std::string keyapply(const std::string& key, const std::string& bytes, t_kel_err* err = nullptr) {
    char* out = nullptr;
    long len = -1;
    t_kel_err e = rsakey_apply(key.c_str(), bytes.data(), (long)bytes.size(), &out, &len);
    if (err) *err = e;
    std::string r = out ? std::string(out, (size_t)len) : "";
    if (out) {
        // The buffer holds one byte more than len reports, and that extra byte is a zero.
        EXPECT_EQ(out[len], 0);
    }
    sysmem_freeptr(out);
    return r;
}

TEST(RsaKeyApply, SmallNumbersLeastSignificantFirst) {
    // n = 0xbb = 187 (11 * 17), e = 3: 2^3 = 8; 0x0102 (LSB first "\x02\x01" = 258) has
    // base-187 digits 71 and 1: (1^3) + 187 * (71^3 mod 187).
    EXPECT_EQ(keyapply("3,bb", std::string("\x02", 1)), std::string("\x08", 1));
    // Worked through: 71^3 mod 187 = 180, so want = 1 + 187 * 180 = 33661, or 0x837d.
    unsigned long want = 1 + 187UL * ((71UL * 71 * 71) % 187);
    std::string w;
    // Peels off the low byte first, so 0x837d becomes 0x7d followed by 0x83, the byte order that
    // rsakey_apply uses.
    for (unsigned long v = want; v; v >>= 8) w.push_back((char)(v & 0xff));
    EXPECT_EQ(keyapply("3,bb", std::string("\x02\x01", 2)), w);
}

TEST(RsaKeyApply, PairRoundTripsAndRefusals) {
    std::string digest = md5("some text");
    // The private half is applied first and the public half undoes it, which is the order that
    // signing and reading depend on.
    std::string sig = keyapply(keys().priv, digest);
    EXPECT_FALSE(sig.empty());
    EXPECT_EQ(keyapply(keys().pub, sig), digest);
    // In turn: no comma, a zero exponent, a zero modulus, an empty exponent, an empty modulus, a
    // modulus that is not hex, and an exponent with other characters after its digit.
    const char* bad[] = {"abc", "0,bb", "3,0", ",bb", "3,", "3,xyz", "3 ; rm,bb"};
    for (const char* k : bad) {
        t_kel_err err = 0;
        keyapply(k, "\x02", &err);
        EXPECT_EQ(err, -1) << k;
    }
    t_kel_err err = 0;
    keyapply("3,bb", std::string("\0\0", 2), &err);   // reads as zero
    EXPECT_EQ(err, -1);
    // Both outputs start with wrong values, so null and 0 afterwards can only come from the
    // refused call.
    char* out = reinterpret_cast<char*>(1);
    long len = 5;
    EXPECT_EQ(rsakey_apply(nullptr, "a", 1, &out, &len), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(len, 0);
}

struct Dict {
    static int init() {
        obex_init();
        return 0;
    }
    // Members are initialised in the order they are declared, so obex_init runs before
    // dictionary_new. Moving this line below d would reverse that.
    int ready = init();
    t_dictionary* d = dictionary_new();
    ~Dict() {
        if (d) object_free(d);
    }
};

std::string json_of(t_dictionary* d) {
    t_jsonwriter* w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    // The text is copied before the writer is freed, so the returned string does not depend on the
    // writer's lifetime.
    std::string s = *h;
    object_free(w);
    return s;
}

std::string sign(t_dictionary* d, const std::string& key) {
    // The handle starts at size zero and the callee fills it. The text is then read up to its
    // terminator, which works because signed text is plain characters.
    t_handle h = sysmem_newhandle(0);
    EXPECT_EQ(jcrypto_dictionarytosignedtext(key.c_str(), d, h), 0);
    std::string s = *h;
    sysmem_freehandle(h);
    return s;
}

// Packs a payload of our own making, as the signer would.
std::string pack(const std::string& payload) {
    t_handle h = sysmem_newhandle(0);
    // The length is passed explicitly because the payload is binary: its length field normally
    // contains zero bytes.
    EXPECT_EQ(compression_compressjson(payload.data(), (long)payload.size(), h), 0);
    std::string s = *h;
    sysmem_freehandle(h);
    return s;
}
// Lays out eight bytes of n, lowest first, then the signature, then the JSON. For n = 64 the field
// is 0x40 and seven zeros. n is separate from sig.size() so that a test can state a false length.
std::string payload(const std::string& sig, const std::string& json, unsigned long long n) {
    std::string p(8, '\0');
    for (int i = 0; i < 8; ++i) p[(size_t)i] = (char)((n >> (8 * i)) & 0xff);
    return p + sig + json;
}

// Clearing the output first means that a pointer seen afterwards was set by this call and is not
// left over from an earlier one.
t_kel_err read(const std::string& text, const std::string& key, t_dictionary** out) {
    *out = nullptr;
    return jcrypto_signedtexttodictionary(key.c_str(), text.c_str(), (long)text.size(), out);
}

TEST(SignedText, RoundTripGivesTheSameDictionary) {
    Dict d;
    dictionary_appendlong(d.d, gensym("zeta"), 7);
    dictionary_appendstring(d.d, gensym("alpha"), "text with \"quotes\"");
    dictionary_appendfloat(d.d, gensym("mid"), 0.5);
    std::string text = sign(d.d, keys().priv);
    EXPECT_TRUE(compression_istextcompressedjson(text.data(), (long)text.size()));
    t_dictionary* back = nullptr;
    ASSERT_EQ(read(text, keys().pub, &back), 0);
    ASSERT_NE(back, nullptr);
    // Comparing the written JSON checks keys, order and values in one step.
    EXPECT_EQ(json_of(back), json_of(d.d));   // same keys in the same order, same values
    object_free(back);
    // The dictionary signed is left alone.
    EXPECT_EQ(dictionary_getentrycount(d.d), 3);
}

// A forgery is not an error to the reader: it returns 0 and leaves the dictionary null. Callers
// therefore have to look at the pointer as well as the result, while malformed payloads give a
// negative result.
TEST(SignedText, ForgeriesAreRefusedWithoutADictionary) {
    Dict d;
    dictionary_appendlong(d.d, gensym("amount"), 10);
    std::string json = json_of(d.d);
    std::string digest = md5(json);
    std::string sig = keyapply(keys().priv, digest);
    t_dictionary* out = nullptr;
    // Genuine payload of our own packing is accepted.
    ASSERT_EQ(read(pack(payload(sig, json, sig.size())), keys().pub, &out), 0);
    ASSERT_NE(out, nullptr);
    object_free(out);

    std::string tampered = json;
    // Turns 10 into 90 without changing the length, so the JSON still parses and only its digest
    // differs.
    tampered[tampered.find("10")] = '9';
    // 31 of the 32 digest characters, properly signed. A comparison over just the recovered length
    // would accept it; the longer value on the next line catches a comparison that stops after 32.
    std::string prefix = keyapply(keys().priv, digest.substr(0, 31));
    std::string longer = keyapply(keys().priv, digest + "0");
    // The array's signature is genuine, so it is turned down for not being a dictionary and not
    // for its digest.
    std::string arr = "[ 1, 2 ]";
    std::string arrsig = keyapply(keys().priv, md5(arr));
    struct {
        const char* what;
        std::string text, key;
    } refused[] = {
        {"changed JSON", pack(payload(sig, tampered, sig.size())), keys().pub},
        {"key not the partner", sign(d.d, keys().priv), KeyPair().pub},
        {"shorter value, a prefix of the digest", pack(payload(prefix, json, prefix.size())), keys().pub},
        {"longer value", pack(payload(longer, json, longer.size())), keys().pub},
        {"an array", pack(payload(arrsig, arr, arrsig.size())), keys().pub},
    };
    for (auto& r : refused) {
        EXPECT_EQ(read(r.text, r.key, &out), 0) << r.what;
        EXPECT_EQ(out, nullptr) << r.what;
    }
}

TEST(SignedText, MalformedPayloadsFail) {
    Dict d;
    dictionary_appendlong(d.d, gensym("k"), 1);
    std::string json = json_of(d.d);
    std::string sig = keyapply(keys().priv, md5(json));
    t_dictionary* out = nullptr;
    // The far length is chosen for overflow: ~0 plus the 8 bytes of the field wraps round to 7,
    // which a bounds check done by addition would let through.
    struct {
        const char* what;
        std::string text;
    } bad[] = {
        // A length beyond the data must not make the reader look past it (run under ASan).
        {"length one past the data", pack(payload(sig, json, sig.size() + json.size() + 1))},
        {"length far beyond", pack(payload(sig, json, ~0ULL))},
        {"shorter than the length field", pack(std::string("\x05\x00\x00", 3))},
        {"no JSON after the signature", pack(payload(sig, "", sig.size()))},
        {"no begin marker", "just text"},
    };
    for (auto& b : bad) {
        EXPECT_LT(read(b.text, keys().pub, &out), 0) << b.what;
        EXPECT_EQ(out, nullptr) << b.what;
    }
    EXPECT_EQ(jcrypto_signedtexttodictionary(nullptr, "x", 1, &out), -1);
    t_handle h = sysmem_newhandle(0);
    EXPECT_EQ(jcrypto_dictionarytosignedtext(nullptr, d.d, h), -1);
    EXPECT_EQ(jcrypto_dictionarytosignedtext("3", d.d, h), -1);   // no comma: the key cannot be applied
    sysmem_freehandle(h);
}

// The reported length counts the terminator, hence the len - 1 both for the text and for the
// position of the zero. A nonzero lines value asks for line breaks.
std::string enc(const std::string& in, long lines = 0, int* reported = nullptr) {
    char* out = nullptr;
    int len = 0;
    EXPECT_EQ(b64_doencode(in.data(), (int)in.size(), &out, &len, lines), 0);
    if (reported) *reported = len;
    std::string s(out, (size_t)len - 1);
    EXPECT_EQ(out[len - 1], 0);
    sysmem_freeptr(out);
    return s;
}

TEST(Base64NoNl, ThreeBytesFourCharactersAndBack) {
    int reported = 0;
    EXPECT_EQ(enc("\x01\x02\x03", 0, &reported), "AQID");
    EXPECT_EQ(reported, 5);
    char* out = nullptr;
    int count = 0;
    ASSERT_EQ(b64_unencode_nonl("AQID", 4, &out, &count), 0);
    // Unlike the encoder, the decoder counts data bytes only.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::string(out, 3), "\x01\x02\x03");
    sysmem_freeptr(out);
}

TEST(Base64NoNl, LongDataHasNoNewlineAndRoundTrips) {
    std::string data;
    // Since 7 is odd, i * 7 passes through all 256 byte values. The 1000 bytes make 334 groups,
    // the last one padded, so 1336 characters.
    for (int i = 0; i < 1000; ++i) data.push_back((char)(i * 7));
    std::string text = enc(data);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // The same data with line breaks switched on does contain one, which shows that it is long
    // enough for the check above to mean something.
    EXPECT_NE(enc(data, 1).find('\n'), std::string::npos);
    char* out = nullptr;
    int count = 0;
    ASSERT_EQ(b64_unencode_nonl(text.c_str(), (int)text.size(), &out, &count), 0);
    EXPECT_EQ(std::string(out, (size_t)count), data);
    sysmem_freeptr(out);
}

TEST(Base64NoNl, TextThatIsNotBase64IsAFailure) {
    // Both outputs begin with wrong values to show that a failed decode resets them.
    char* out = reinterpret_cast<char*>(1);
    int count = 7;
    EXPECT_EQ(b64_unencode_nonl("!!!!", 4, &out, &count), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(count, 0);
}

TEST(SysCrypto, InitAnswersZero) { EXPECT_EQ(syscrypto_init(), 0); }

} // namespace
