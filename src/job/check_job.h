// The check job: one input read once, uncached, through the digest job's read pass,
// and its digests compared with the digest files beside it. It creates, changes and
// removes no file.
#pragma once

#include <cstdint>

#include "../console/status.h"
#include "read_pass.h"

// Checks one file against those of its digest files (NAME and a row's suffix: NAME.md5, ...)
// that `digest_mask` selects and that exist; prints "NAME: OK", "NAME: FAILED (labels)" or
// "NAME: no digest file". Returns CHECK_OK, CHECK_MISMATCH, CHECK_NO_DIGEST_FILE, or the
// digest job's status when the input could not be opened, sized or read.
int check_file(const char* name, unsigned char* buffer_a, unsigned char* buffer_b,
               uint32_t digest_mask);
// The same for the entry `entry` that a walk met in `folder`, shown as `name`: read, with its
// digest files, through the folder wherever it is now, and never through a link (one that is
// no regular file: CHECK_OK, with no line).
int check_walk_entry(const platform_folder* folder, const char* entry, const char* name,
                     unsigned char* buffer_a, unsigned char* buffer_b, uint32_t digest_mask);

// Prints "NAME: FAILED open or read" for an input that is gone while its digest files are
// left; returns CHECK_INPUT_GONE, or JOB_FAILED when standard output failed.
int report_missing_input(const char* name);
