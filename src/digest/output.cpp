// Result lines. A file's lines leave as one group after it has been read and verified;
// standard output is flushed once per group, not per line.
#include "output.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "../console/error_report.h"
#include "../platform/platform.h"

namespace {

// A failed standard output is said once per run; each job it fails still gets its status.
// Main thread only (one job at a time: see job/read_pass.h).
bool stdout_failure_reported = false;

}  // namespace

std::string link_name(const char* name) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char* p = name + platform_folder_length(name); *p != '\0'; p++) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '|' || c == '%' || c < 0x20 || c == 0x7F) {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int print_digest_line(int output_mode, const digest_info& digest, const char* hex,
                      const char* name, uint64_t size) {
    switch (output_mode) {
        case OUTPUT_BARE:
            return std::printf("%s\n", hex);
        case OUTPUT_VERBOSE:
            return std::printf("%s: %s\n", digest.label, hex);
        case OUTPUT_LABELLED:
            return std::printf("%s (%s) = %s\n", digest.upper_label, name, hex);
        case OUTPUT_LINK:
            return std::printf("ed2k://|file|%s|%" PRIu64 "|%s|/\n", link_name(name).c_str(),
                               size, hex);
        default:
            return 0;
    }
}

void print_results_start(int output_mode, const char* name, uint64_t size) {
    if (output_mode == OUTPUT_FILES) return;
    std::clearerr(stdout);
    if (output_mode == OUTPUT_VERBOSE)
        std::printf("\"%s\"\t%" PRId64 "\n", name, static_cast<int64_t>(size));
}

bool print_results_end(int output_mode) {
    if (output_mode == OUTPUT_FILES) return true;
    if (output_mode == OUTPUT_VERBOSE) std::printf("\n");
    return flush_results();
}

bool flush_results() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    int code = errno != 0 ? errno : EIO;
    if (!stdout_failure_reported) {
        // The stream's failure is an errno value, with the C library's text.
        report_error_line("vorn: cannot write standard output: %s\n", std::strerror(code));
        stdout_failure_reported = true;
    }
    return false;
}
