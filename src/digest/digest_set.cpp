// The digest set on OpenSSL's incremental MD5, MD4 and SHA-1 and our ed2k. Each block is
// handed whole to each selected digest in turn: no copy, no split.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "digest_set.h"

const digest_info DIGESTS[DIGEST_COUNT] = {
    {DIGEST_MD5, "md5", ".md5"},
    {DIGEST_MD4, "md4", ".md4"},
    {DIGEST_SHA1, "sha1", ".sha1"},
    {DIGEST_ED2K, "ed2k", nullptr},
};

void digest_set_start(digest_set* set) {
    MD5_Init(&set->md5);
    MD4_Init(&set->md4);
    SHA1_Init(&set->sha1);
    ed2k_init(&set->ed2k);
}

void feed_digests(digest_set* set, uint32_t mask, const unsigned char* buf, uint32_t len) {
    if (mask & DIGEST_MD5) MD5_Update(&set->md5, buf, len);
    if (mask & DIGEST_MD4) MD4_Update(&set->md4, buf, len);
    if (mask & DIGEST_SHA1) SHA1_Update(&set->sha1, buf, len);
    if (mask & DIGEST_ED2K) ed2k_update(&set->ed2k, buf, len);
}

void feed_block(digest_set* set, uint32_t mask, const unsigned char*& buf, uint32_t& len) {
    if (buf == nullptr || len == 0) return;
    feed_digests(set, mask, buf, len);
    buf = nullptr;
    len = 0;
}

char* render_hex(const unsigned char* raw, size_t len, char* out) {
    static const char HEX[] = "0123456789abcdef";
    for (size_t i = 0; i < len; i++) {
        out[2 * i] = HEX[raw[i] >> 4];
        out[2 * i + 1] = HEX[raw[i] & 15];
    }
    out[2 * len] = '\0';
    return out;
}

char* md5_end(MD5_CTX* ctx, char* out) {
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5_Final(digest, ctx);
    return render_hex(digest, sizeof digest, out);
}

char* md4_end(MD4_CTX* ctx, char* out) {
    unsigned char digest[MD4_DIGEST_LENGTH];
    MD4_Final(digest, ctx);
    return render_hex(digest, sizeof digest, out);
}

char* sha1_end(SHA_CTX* ctx, char* out) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1_Final(digest, ctx);
    return render_hex(digest, sizeof digest, out);
}

uint32_t ed2k_mask(uint32_t mask, uint64_t size) {
    const uint32_t both = DIGEST_MD4 | DIGEST_ED2K;
    return (mask & both) == both && size <= ED2K_CHUNK_SIZE ? mask & ~DIGEST_ED2K : mask;
}

void digest_set_ed2k_from_md4(digest_set* set, uint64_t bytes) {
    // The state that feeding those bytes would have left: an open chunk, or one full chunk closed.
    ed2k_init(&set->ed2k);
    set->ed2k.chunk_md4 = set->md4;
    set->ed2k.in_chunk = static_cast<uint32_t>(bytes);
    if (bytes == ED2K_CHUNK_SIZE) ed2k_close_chunk(&set->ed2k);
}

char* render_digest(digest_set* set, int index, char* out) {
    switch (index) {
        case 0: return md5_end(&set->md5, out);
        case 1: return md4_end(&set->md4, out);
        case 2: return sha1_end(&set->sha1, out);
        default: return ed2k_end(&set->ed2k, out);
    }
}
