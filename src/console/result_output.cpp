// Result lines to standard output. Formatting happens into local memory first; the stream's
// buffering still decides when the bytes leave (a file's group is flushed at its end). A
// progress line on the screen is cleared before each.
#include "result_output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "../platform/platform.h"
#include "error_report.h"
#include "job_output.h"
#include "progress.h"

namespace {

// A failed standard output is said once per run; each job it fails still gets its status.
// Touched only by the thread that writes standard output: the job's (the main thread) in a
// serial run, the one that writes the held output out (the main thread too) with -j.
bool stdout_failure_reported = false;

}  // namespace

int print_result_text(const char* format, ...) {
    // Standard output may be the terminal that shows the progress line (held: the line is
    // the main thread's, which clears it before it writes the held output out).
    if (output_holder() == nullptr) progress_hide();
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
    if (hold_results(text, static_cast<size_t>(n))) return n;
    return platform_write_text(stdout, text, static_cast<size_t>(n)) ? n : -1;
}

void results_group_start() {
    if (output_holder() == nullptr) std::clearerr(stdout);
}

bool flush_results() {
    if (hold_flush()) return true;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    int code = errno != 0 ? errno : EIO;
    if (!stdout_failure_reported) {
        report_stream_failure("standard output", code);
        stdout_failure_reported = true;
    }
    return false;
}
