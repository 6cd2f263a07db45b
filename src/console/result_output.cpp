// Result lines to standard output. Formatting happens into local memory first; the stream's
// buffering still decides when the bytes leave (a file's group is flushed at its end). A
// progress line on the screen is cleared before each.
#include "result_output.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "../platform/platform.h"
#include "progress.h"

int print_result_text(const char* format, ...) {
    progress_hide();  // standard output may be the terminal that shows the progress line
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n < 0) return n;
    // Most lines fit the local buffer; a long file name takes the heap.
    char local[512];
    std::string heap;
    char* text = local;
    if (static_cast<size_t>(n) >= sizeof local) {
        heap.resize(static_cast<size_t>(n) + 1);
        text = heap.data();
    }
    va_start(args, format);
    std::vsnprintf(text, static_cast<size_t>(n) + 1, format, args);
    va_end(args);
    return platform_write_text(stdout, text, static_cast<size_t>(n)) ? n : -1;
}
