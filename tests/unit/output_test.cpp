// Digest lines in every output mode, names printed byte for byte.
#include <gtest/gtest.h>

#include "digest/output.h"

namespace {

std::string line_of(int mode, const digest_info& digest, const char* name) {
    testing::internal::CaptureStdout();
    print_digest_line(mode, digest, "0123abcd", name);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(DigestLine, Layouts) {
    const struct {
        int mode;
        const digest_info& digest;
        const char* name;
        const char* expected;
    } cases[] = {
        {0, DIGESTS[0], "a", ""},
        {1, DIGESTS[0], "a", "0123abcd\n"},
        {2, DIGESTS[2], "a", "sha1: 0123abcd\n"},
        {3, DIGESTS[0], "abc.txt", "MD5 (abc.txt) = 0123abcd\n"},
        {3, DIGESTS[2], "x", "SHA1 (x) = 0123abcd\n"},
        {3, DIGESTS[3], "x", "ED2K (x) = 0123abcd\n"},
        {3, DIGESTS[1], "a (b) \"c\"\td", "MD4 (a (b) \"c\"\td) = 0123abcd\n"},
        {4, DIGESTS[0], "a", ""},
        {-1, DIGESTS[0], "a", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(line_of(c.mode, c.digest, c.name), c.expected) << "mode " << c.mode;
}
