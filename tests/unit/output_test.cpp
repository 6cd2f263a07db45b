// Digest lines in every output mode, names printed byte for byte.
#include <gtest/gtest.h>

#include "digest/output.h"

namespace {

std::string line_of(int mode, const char* label, const char* name) {
    testing::internal::CaptureStdout();
    print_digest_line(mode, label, "0123abcd", name);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(DigestLine, Layouts) {
    const struct {
        int mode;
        const char* label;
        const char* name;
        const char* expected;
    } cases[] = {
        {0, "md5", "a", ""},
        {1, "md5", "a", "0123abcd\n"},
        {2, "sha1", "a", "sha1: 0123abcd\n"},
        {3, "md5", "abc.txt", "MD5 (abc.txt) = 0123abcd\n"},
        {3, "sha1", "x", "SHA1 (x) = 0123abcd\n"},
        {3, "ed2k", "x", "ED2K (x) = 0123abcd\n"},
        {3, "md4", "a (b) \"c\"\td", "MD4 (a (b) \"c\"\td) = 0123abcd\n"},
        {4, "md5", "a", ""},
        {-1, "md5", "a", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(line_of(c.mode, c.label, c.name), c.expected) << "mode " << c.mode;
}
