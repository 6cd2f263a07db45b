// Delivering a verified file's digests: its lines on standard output in one of three
// layouts, and the content of its digest files.
#pragma once

#include <cstdint>
#include <string>

#include "../platform/platform.h"
#include "digest_set.h"

// Output modes: 0 digest files only; 1 bare hex lines (-o); 2 verbose (-O); 3 "LABEL (name) = hex" (-OO).
constexpr int OUTPUT_FILES = 0;
constexpr int OUTPUT_BARE = 1;
constexpr int OUTPUT_VERBOSE = 2;
constexpr int OUTPUT_LABELLED = 3;

// Prints one digest line in the layout of `output_mode`; mode 0 (and any unknown one) prints nothing.
int print_digest_line(int output_mode, const char* label, const char* hex, const char* name);

// Flushes standard output after a file's lines; false when they could not all be written
// (said on standard error once per run).
bool flush_results();

// The job's digest files: their names, and a temporary for each of the selected MD5, MD4
// and SHA-1 when files are written.
struct digest_files {
    std::string names[DIGEST_FILE_COUNT];
    platform_temp_file temps[DIGEST_FILE_COUNT];
    bool existed[DIGEST_FILE_COUNT] = {};  // a file of that name was there before the read
    // What each temporary was filled with: the hex digest and its line feed.
    char contents[DIGEST_FILE_COUNT][MAX_HEX_SIZE + 1];
    size_t content_sizes[DIGEST_FILE_COUNT];
};

// Renders every selected digest into `scratch`, prints its line or fills its temporary,
// then flushes standard output once. The temporaries take the digest files' names only
// when all of them were written; otherwise they are removed and every older digest file
// stays as it was. Returns 0, or 3 when a line or a file could not be delivered (reported
// on standard error).
int emit_results(digest_set* set, const char* name, uint64_t size, bool write_files,
                 int output_mode, uint32_t digest_mask, digest_files* files, char* scratch);
