// Whether a digest file's first line states a given digest. Digest files come from
// anywhere, so this looks at no byte beyond what it is given and accepts only the
// forms below.
#pragma once

#include <cstddef>

#include "digest_set.h"

// How much of a digest file decides a match: the hex digits of the longest digest, then
// at most a carriage return and a line feed.
constexpr size_t DIGEST_HEAD_SIZE = MAX_HEX_SIZE - 1 + 2;

// True when the first line of `head` (up to its first line feed; a carriage return
// directly before that is dropped) is `expected_hex` (lowercase, its length fixes the
// number of digits; the line's digits may be of either case), either alone or followed by
// a blank or a tab and then anything. `head` holds the file's first `len` bytes: all of
// them, or at least DIGEST_HEAD_SIZE.
bool digest_line_matches(const unsigned char* head, size_t len, const char* expected_hex);
