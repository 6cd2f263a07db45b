// Lowercase hex rendering of raw digest bytes, shared by the digest set and ed2k.
#pragma once

#include <cstddef>

// Renders `len` raw bytes as lowercase hex, high nibble first, with a NUL; returns out
// (2 * len + 1 bytes).
char* render_hex(const unsigned char* raw, size_t len, char* out);
