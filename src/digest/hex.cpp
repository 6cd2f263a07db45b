// Lowercase hex rendering: two characters a byte from one table, no locale, no allocation.
#include "hex.h"

char* render_hex(const unsigned char* raw, size_t len, char* out) {
    static const char HEX[] = "0123456789abcdef";
    for (size_t i = 0; i < len; i++) {
        out[2 * i] = HEX[raw[i] >> 4];
        out[2 * i + 1] = HEX[raw[i] & 15];
    }
    out[2 * len] = '\0';
    return out;
}
