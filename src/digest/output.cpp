// Result lines. A file's lines leave as one group after it has been read and verified;
// standard output is flushed once per group, not per line.
#include "output.h"

#include <cinttypes>

#include "../console/error_report.h"
#include "../console/names.h"
#include "../console/result_output.h"
#include "../platform/platform.h"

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
    std::string shown;
    switch (output_mode) {
        case OUTPUT_BARE:
            return print_result_text("%s\n", hex);
        case OUTPUT_VERBOSE:
            return print_result_text("%s: %s\n", digest.label, hex);
        case OUTPUT_LABELLED:
            return print_result_text("%s (%s) = %s\n", digest.upper_label,
                                     stdout_name(name, &shown), hex);
        case OUTPUT_LINK:
            return print_result_text("ed2k://|file|%s|%" PRIu64 "|%s|/\n",
                                     stdout_name(link_name(name).c_str(), &shown), size, hex);
        default:
            return 0;
    }
}

void print_results_start(int output_mode, const char* name, uint64_t size) {
    if (output_mode == OUTPUT_FILES) return;
    results_group_start();
    std::string shown;
    if (output_mode == OUTPUT_VERBOSE)
        print_result_text("\"%s\"\t%" PRId64 "\n", stdout_name(name, &shown),
                          static_cast<int64_t>(size));
}

bool print_results_end(int output_mode) {
    if (output_mode == OUTPUT_FILES) return true;
    if (output_mode == OUTPUT_VERBOSE) print_result_text("\n");
    return flush_results();
}
