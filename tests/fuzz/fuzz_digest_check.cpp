// Fuzz target: the first-line match of a digest file on arbitrary bytes. Digest files come
// from anywhere, so the matcher must accept exactly the stated forms, and must decide from
// the bytes it is given and from no more than a digest file's head.
//
// Input: byte 0 chooses the digest's length (bit 0: 40 digits, else 32) and where the
// expected digest comes from (bit 1: the file's own first digits, lower-cased, so that
// matches are common; else a fixed digest); the remaining bytes are the digest file.
// Each run compares the matcher with a plainly written reference, on a copy of the bytes
// in a heap buffer of exactly their size (AddressSanitizer catches any read past it), and
// on the file's first DIGEST_HEAD_SIZE bytes alone, which must give the same answer.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "digest/digest_check.h"

namespace {

const char MD5_OF_NOTHING[] = "d41d8cd98f00b204e9800998ecf8427e";
const char SHA1_OF_NOTHING[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// The accepted forms, as one would state them: the first line, without the carriage
// return before its line feed, is the digits alone or the digits, a blank or tab, anything.
bool reference_match(const std::string& file, const std::string& hex) {
    const size_t lf = file.find('\n');
    std::string line = file.substr(0, lf);
    if (lf != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < hex.size()) return false;
    for (size_t i = 0; i < hex.size(); i++)
        if (std::tolower(static_cast<unsigned char>(line[i])) != hex[i]) return false;
    return line.size() == hex.size() || line[hex.size()] == ' ' || line[hex.size()] == '\t';
}

// The file's digits as the expected digest: lower-cased, anything else as '0'.
std::string digest_from(const std::string& file, size_t digits) {
    std::string hex(digits, '0');
    for (size_t i = 0; i < digits && i < file.size(); i++) {
        const int c = std::tolower(static_cast<unsigned char>(file[i]));
        if (std::isxdigit(c)) hex[i] = static_cast<char>(c);
    }
    return hex;
}

// The matcher on a copy of `len` bytes in a heap block of exactly that size.
bool match_exact_copy(const std::string& file, size_t len, const std::string& hex) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[len]);
    std::memcpy(copy.get(), file.data(), len);
    return digest_line_matches(copy.get(), len, hex.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0) return 0;
    const bool sha1 = input[0] & 1;
    const std::string file(reinterpret_cast<const char*>(input + 1), size - 1);
    const std::string hex = input[0] & 2 ? digest_from(file, sha1 ? 40 : 32)
                                         : std::string(sha1 ? SHA1_OF_NOTHING : MD5_OF_NOTHING);

    const bool whole = match_exact_copy(file, file.size(), hex);
    if (whole != reference_match(file, hex)) __builtin_trap();
    const size_t head = file.size() < DIGEST_HEAD_SIZE ? file.size() : DIGEST_HEAD_SIZE;
    if (match_exact_copy(file, head, hex) != whole) __builtin_trap();
    return 0;
}
