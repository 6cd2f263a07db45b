// Diagnostics to standard error. Formatting happens into local memory first; the stream
// gets each text in one write, and stdio's own stream lock keeps that write whole.
#include "error_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "../platform/platform.h"

namespace {

void write_whole(const char* text, size_t len) {
    std::fwrite(text, 1, len, stderr);
    std::fflush(stderr);
}

}  // namespace

void report_error_line(const char* format, ...) {
    // Most lines fit the local buffer; a long file name takes the heap.
    char local[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(local, sizeof local, format, args);
    va_end(args);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof local) {
        write_whole(local, static_cast<size_t>(n));
        return;
    }
    std::string text(static_cast<size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    write_whole(text.data(), static_cast<size_t>(n));
}

void report_system_error(const char* operation) {
    char text[256];
    platform_error_text(platform_last_error(), text, sizeof text);
    report_error_line("vorn (in %s): %s\n", operation, text);
}

// errno values are the C library's, not system error codes (on Win32 the two differ):
// their texts come from the library. Called on the main thread only.
void report_errno(const char* name, int error_code) {
    report_error_line("%s: %s\n", name, std::strerror(error_code));
}

void report_cannot(const char* action, const char* name, int code) {
    char text[256];
    platform_error_text(code, text, sizeof text);
    report_error_line("vorn: cannot %s %s: %s\n", action, name, text);
}
