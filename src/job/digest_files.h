// The job's digest files, from before the read to the end of the job: each selected digest
// with a file gets a temporary beside its name before the read, is filled once the file is
// verified, and takes its name only when all of the file's temporaries are written. A job
// that fails leaves every older digest file as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "../digest/digest_set.h"
#include "../platform/platform.h"

// One input's digest files, indexed by DIGESTS row (rows without a file stay unused).
struct digest_files {
    std::string names[DIGEST_COUNT];  // as opened
    std::string shown[DIGEST_COUNT];  // as diagnostics name them
    platform_temp_file temps[DIGEST_COUNT];
    bool existed[DIGEST_COUNT] = {};  // a file of that name was there before the read
    // What each temporary was filled with: the hex digest and its line feed.
    char contents[DIGEST_COUNT][MAX_HEX_SIZE + 1];
    size_t content_sizes[DIGEST_COUNT] = {};
};

// Builds the digest-file names of an input: each row's suffix after `base` (the name they
// are opened by) and after `name` (the name they are shown by).
void name_digest_files(digest_files* files, const std::string& base, const char* name);
// Before the read: every selected digest-file name must be free or hold a regular file, and
// each gets a temporary beside it. False (reported by nobody) when one cannot, which fails
// the job as a digest file that cannot be created would.
bool prepare_digest_files(digest_files* files, uint32_t digest_mask);
// Writes "hex\n" as the whole content of row `i`'s temporary; false after a failure, which
// it has reported.
bool fill_digest_file(digest_files* files, int i, const char* hex);
// Gives every filled temporary its digest file's name; false after a failure, which it has
// reported (before any rename, every older digest file stays as it was).
bool commit_digest_files(digest_files* files, uint32_t digest_mask);
// Removes every temporary that has not taken its name.
void discard_digest_files(digest_files* files);
