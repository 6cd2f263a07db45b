// The fixed set of four digests every job computes (MD5, MD4, SHA-1, ed2k): their
// contexts, how a block is fed to the selected ones, and their lowercase hex rendering.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/md4.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include "ed2k.h"

// Bits of digest_mask; with no selection switch the mask is all ones.
constexpr uint32_t DIGEST_MD5 = 1;
constexpr uint32_t DIGEST_MD4 = 2;
constexpr uint32_t DIGEST_SHA1 = 4;
constexpr uint32_t DIGEST_ED2K = 8;
constexpr uint32_t DIGEST_ALL = 0xFFFFFFFF;

constexpr int DIGEST_COUNT = 4;
// Digests that have a digest file (MD5, MD4, SHA-1), in this order.
constexpr int DIGEST_FILE_COUNT = 3;

// The contexts, in the set's fixed order of feeding, rendering and output.
struct digest_set {
    MD5_CTX md5;
    MD4_CTX md4;
    SHA_CTX sha1;
    ed2k_ctx ed2k;
};

// The longest hex text with its NUL (SHA-1).
constexpr size_t MAX_HEX_SIZE = 41;

// What each member of the set is called and how it is rendered.
struct digest_info {
    uint32_t bit;
    const char* label;   // as printed in output modes 2 and 3
    const char* suffix;  // digest file suffix, nullptr for none
};
extern const digest_info DIGESTS[DIGEST_COUNT];

// Starts all four contexts, whatever is selected.
void digest_set_start(digest_set* set);
// Feeds the pending block (buf, len) to every digest in `mask`, in the set's order, then
// clears buf and len. Does nothing when no block is pending.
void feed_block(digest_set* set, uint32_t mask, const unsigned char*& buf, uint32_t& len);
// Feeds `len` bytes at buf to every digest in `mask`, in the set's order. Digests outside
// `mask` are not touched, so disjoint masks may be fed on different threads at once.
void feed_digests(digest_set* set, uint32_t mask, const unsigned char* buf, uint32_t len);
// Up to one ed2k chunk, ed2k is the MD4 of the bytes themselves. When MD4 is fed anyway, a
// file of at most one chunk need not be fed to ed2k as well: `ed2k_mask` drops it from
// `mask` then, and `digest_set_ed2k_from_md4`, called after the last block, gives ed2k the
// MD4 context of those `bytes`.
uint32_t ed2k_mask(uint32_t mask, uint64_t size);
void digest_set_ed2k_from_md4(digest_set* set, uint64_t bytes);
// Finalises digest number `index` of the set and renders it into out (MAX_HEX_SIZE bytes).
char* render_digest(digest_set* set, int index, char* out);

// Renders `len` raw bytes as lowercase hex with a NUL; returns out.
char* render_hex(const unsigned char* raw, size_t len, char* out);
char* md5_end(MD5_CTX* ctx, char* out);
char* md4_end(MD4_CTX* ctx, char* out);
char* sha1_end(SHA_CTX* ctx, char* out);
