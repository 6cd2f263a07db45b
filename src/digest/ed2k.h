// The ed2k file hash: MD4 over chunks of ED2K_CHUNK_SIZE bytes, and, when there is more
// than one chunk, MD4 over the chunk digests laid end to end. Incremental, like MD4.
#pragma once

#include <cstdint>

#include <openssl/md4.h>

constexpr uint32_t ED2K_CHUNK_SIZE = 9728000;  // 9,500 KiB: not 9.5 MiB, not 10^7

struct ed2k_ctx {
    uint32_t in_chunk;       // bytes in the open chunk; always < ED2K_CHUNK_SIZE between calls
    uint32_t chunks;         // chunks closed so far
    unsigned char last[16];  // digest of the most recently closed chunk
    MD4_CTX chunk_md4;       // over the bytes of the open chunk
    MD4_CTX outer_md4;       // over the digests of the closed chunks, in order
};

void ed2k_init(ed2k_ctx* ctx);
void ed2k_update(ed2k_ctx* ctx, const void* data, uint32_t len);
void ed2k_close_chunk(ed2k_ctx* ctx);
void ed2k_final(unsigned char* digest, ed2k_ctx* ctx);
// The other convention, which closes an empty last chunk after data that fills whole chunks
// (MD4 of the chunk digests and the MD4 of nothing): writes it from a copy of the context,
// which stays as it is, and returns true for such data (at least one chunk); false, writing
// nothing, for any other length, where the two conventions agree.
bool ed2k_final_appended(unsigned char* digest, const ed2k_ctx* ctx);
// Finalises and renders 32 lowercase hex characters and a NUL into out (33 bytes).
char* ed2k_end(ed2k_ctx* ctx, char* out);
