// The digest job: one input file read once, uncached, through a two-buffer pipeline in
// which a short-lived reader thread fills one block while the job digests the other.
#pragma once

#include <cstdint>

#include "../digest/digest_set.h"
#include "../platform/platform.h"

constexpr uint32_t BLOCK_SIZE = 0x1000000;  // 16 MiB: each read, and each block buffer
constexpr size_t READER_STACK_SIZE = 0x8000;  // one read needs little stack

// Job statuses; the driver adds them up into the exit status.
constexpr int JOB_OK = 0;
constexpr int JOB_CANNOT_OPEN = 2;
constexpr int JOB_FAILED = 3;
constexpr int JOB_NO_SIZE = 8;

// The job record. The reader thread gets its address and, between its start and its
// join, writes only bytes_read, count, error and read_buf; the job's thread meanwhile
// uses only the digests, buf, len and mask.
struct md_record {
    digest_set digests;
    uint64_t bytes_read;       // total of all successful reads
    uint32_t count;            // bytes of the latest successful read
    int error;                 // system error of the latest read; 0 when it succeeded
    platform_file* file;       // the open input
    const unsigned char* buf;  // the pending block (read, not yet digested), or none
    uint32_t len;              // its byte count
    unsigned char* read_buf;   // where the current read goes; cleared after a successful read
    uint32_t mask;             // the digests to feed
};

// Digests one file; returns JOB_OK, JOB_CANNOT_OPEN, JOB_FAILED or JOB_NO_SIZE.
int digest_file(const char* name, unsigned char* buffer_a, unsigned char* buffer_b,
                bool write_files, int output_mode, uint32_t digest_mask);

// The job's pieces, shared with the check mode.
// Opens the input and learns its size: JOB_OK, or JOB_CANNOT_OPEN / JOB_NO_SIZE (reported).
int open_input(const char* name, platform_file* input, uint64_t* size);
// Reads the open input once through the two-buffer pipeline, feeding `feed_mask`'s digests
// into md. True when every byte was read, the count matched `size` and the file did not
// change; false after a failure, which it has reported. *last_buffer is the buffer of the
// last read, whose content has been fed (scratch space for the results).
bool read_and_digest(const char* name, platform_file* input, uint64_t size,
                     unsigned char* buffer_a, unsigned char* buffer_b, uint32_t feed_mask,
                     md_record* md, unsigned char** last_buffer);

// Thread body: one read of BLOCK_SIZE into md->read_buf.
void reader_thread(void* md);

// Stores the input's size; false after a failure, which it has reported.
bool get_file_size(const platform_file* file, uint64_t* size);
