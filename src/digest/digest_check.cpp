// The first-line match of a digest file, one byte at a time over the digits and the
// byte or two after them.
#include "digest_check.h"

#include <cstring>

namespace {

// The digit's lowercase form, or 0 for a byte that is no hex digit.
char lower_hex_digit(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) return static_cast<char>(c);
    if (c >= 'A' && c <= 'F') return static_cast<char>(c - 'A' + 'a');
    return 0;
}

}  // namespace

bool digest_line_matches(const unsigned char* head, size_t len, const char* expected_hex) {
    const size_t digits = std::strlen(expected_hex);
    if (len < digits) return false;
    for (size_t i = 0; i < digits; i++)
        if (lower_hex_digit(head[i]) != expected_hex[i]) return false;
    if (len == digits) return true;  // the file ends after the digits
    switch (head[digits]) {
        case '\n':
        case ' ':
        case '\t':
            return true;
        case '\r':
            return len > digits + 1 && head[digits + 1] == '\n';
        default:
            return false;
    }
}
