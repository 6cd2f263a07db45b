// ed2k hash on OpenSSL's MD4. A chunk is closed inside the update that fills it, so a
// length that is an exact multiple of the chunk size gets no empty trailing chunk.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "ed2k.h"

#include "hex.h"

void ed2k_init(ed2k_ctx* ctx) {
    ctx->in_chunk = 0;
    ctx->chunks = 0;
    MD4_Init(&ctx->chunk_md4);
    MD4_Init(&ctx->outer_md4);
}

// The chunk's digest goes into outer_md4 and stays in last, where ed2k_final finds it when there
// is only one chunk.
void ed2k_close_chunk(ed2k_ctx* ctx) {
    ctx->chunks++;
    ctx->in_chunk = 0;
    MD4_Final(ctx->last, &ctx->chunk_md4);
    MD4_Init(&ctx->chunk_md4);
    MD4_Update(&ctx->outer_md4, ctx->last, sizeof ctx->last);
}

void ed2k_update(ed2k_ctx* ctx, const void* data, uint32_t len) {
    const auto* p = static_cast<const unsigned char*>(data);
    // The sum is taken in 64 bits so that a large len cannot wrap it. An exact fill fails this
    // test and goes on to be closed below.
    if (static_cast<uint64_t>(ctx->in_chunk) + len < ED2K_CHUNK_SIZE) {
        MD4_Update(&ctx->chunk_md4, p, len);
        ctx->in_chunk += len;
        return;
    }
    // With 9,727,000 bytes in the chunk and 5,000 coming, head is 1,000, the loop runs zero times
    // and rest is 4,000.
    uint32_t head = ED2K_CHUNK_SIZE - ctx->in_chunk;
    MD4_Update(&ctx->chunk_md4, p, head);
    ed2k_close_chunk(ctx);
    p += head;
    uint32_t remaining = len - head;
    for (uint32_t n = remaining / ED2K_CHUNK_SIZE; n > 0; n--) {
        MD4_Update(&ctx->chunk_md4, p, ED2K_CHUNK_SIZE);
        ed2k_close_chunk(ctx);
        p += ED2K_CHUNK_SIZE;
    }
    uint32_t rest = remaining % ED2K_CHUNK_SIZE;
    MD4_Update(&ctx->chunk_md4, p, rest);
    ctx->in_chunk = rest;
}

void ed2k_final(unsigned char* digest, ed2k_ctx* ctx) {
    // Empty input closes nothing: chunks stays 0, and the result is the untouched outer_md4's, the
    // MD4 of nothing.
    if (ctx->in_chunk != 0) ed2k_close_chunk(ctx);
    if (ctx->chunks == 1) {
        for (unsigned i = 0; i < sizeof ctx->last; i++) digest[i] = ctx->last[i];
        return;
    }
    MD4_Final(digest, &ctx->outer_md4);
}

bool ed2k_final_appended(unsigned char* digest, const ed2k_ctx* ctx) {
    if (ctx->in_chunk != 0 || ctx->chunks == 0) return false;
    // Closing a chunk changes the state, so it is done on a copy and ed2k_final can still follow.
    // For 9,728,000 bytes the outer hash here covers two digests, while ed2k_final returns the
    // single chunk's own.
    ed2k_ctx copy = *ctx;
    ed2k_close_chunk(&copy);  // the empty chunk
    MD4_Final(digest, &copy.outer_md4);
    return true;
}

char* ed2k_end(ed2k_ctx* ctx, char* out) {
    unsigned char digest[16];
    ed2k_final(digest, ctx);
    return render_hex(digest, sizeof digest, out);
}
