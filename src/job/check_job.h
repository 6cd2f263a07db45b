// The check job: one input read once, uncached, through the digest job's read pass,
// and its digests compared with the digest files beside it. It creates, changes and
// removes no file.
#pragma once

#include <cstdint>

#include "../console/status.h"

// Checks one file against those of its digest files (NAME and a row's suffix: NAME.md5, ...)
// that `digest_mask` selects and that exist; prints "NAME: OK", "NAME: FAILED (labels)" or
// "NAME: no digest file". Returns CHECK_OK, CHECK_MISMATCH, CHECK_NO_DIGEST_FILE, or the
// digest job's status when the input could not be opened, sized or read.
// Its digests use at most `lane_cpus` lanes (0: as many as the process may use).
int check_file(const char* name, unsigned char* buffer_a, unsigned char* buffer_b,
               uint32_t digest_mask, int lane_cpus = 0);
