// The platform layer's error texts: the system's text by its meaning, on one line, cut to
// the caller's buffer, and never empty.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <regex>

#include "platform/platform.h"

namespace {

std::string text_of(int code) {
    char buf[256];
    platform_error_text(code, buf, sizeof buf);
    return buf;
}

}  // namespace

TEST(PlatformErrorText, SystemTextsOnOneLine) {
    const struct {
        int code;
        const char* meaning;  // the whole text, as a regular expression
    } cases[] = {
#ifdef _WIN32
        // Windows' wording, then Wine's.
        {2, "The system cannot find the file specified\\.|File not found\\."},
        {5, "Access is denied\\.|Access denied\\."},
        {32, "The process cannot access the file because it is being used by another "
             "process\\.|Sharing violation\\."},
#else
        {ENOENT, "No such file or directory"},
        {EACCES, "Permission denied"},
#endif
        {PLATFORM_ERROR_SHARING, "The file is open for writing in another process"},
        {0x7654321, "Unknown error 124076833"},
    };
    for (const auto& c : cases) {
        std::string text = text_of(c.code);
        EXPECT_TRUE(std::regex_match(text, std::regex(c.meaning))) << c.code << ": " << text;
    }
}

TEST(PlatformErrorText, CutToTheBuffer) {
    for (int code : {2, PLATFORM_ERROR_SHARING, 0x7654321}) {
        std::string whole = text_of(code);
        char small[6];
        std::memset(small, 'x', sizeof small);
        platform_error_text(code, small, sizeof small);
        EXPECT_EQ(std::string(small), whole.substr(0, sizeof small - 1)) << code;
    }
}
