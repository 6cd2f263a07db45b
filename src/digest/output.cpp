// Result lines and digest-file contents. A file's lines leave as one group after it has
// been read and verified; standard output is flushed once per group, not per line.
#include "output.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "../job/error_report.h"

namespace {

constexpr int STATUS_UNDELIVERED = 3;

// A failed standard output is said once per run; each job it fails still gets its status.
bool stdout_failure_reported = false;

// Writes "hex\n" as the whole content of one digest file and closes it. On failure the
// file holds no wrong digest afterwards: removed if this job created it, emptied if not.
bool write_digest_file(platform_out_file* file, const std::string& name, char* hex) {
    size_t len = std::strlen(hex);
    hex[len] = '\n';
    bool written = platform_replace_content(file, hex, len + 1);
    hex[len] = '\0';
    if (written && platform_close_out(file)) return true;
    int code = platform_last_error();
    if (!written) platform_truncate_empty(file);
    platform_close_out(file);
    if (file->created) platform_remove(name.c_str());
    platform_set_last_error(code);
    report_cannot("write", name.c_str(), code);
    return false;
}

}  // namespace

int print_digest_line(int output_mode, const char* label, const char* hex, const char* name) {
    switch (output_mode) {
        case OUTPUT_BARE:
            return std::printf("%s\n", hex);
        case OUTPUT_VERBOSE:
            return std::printf("%s: %s\n", label, hex);
        case OUTPUT_LABELLED: {
            char upper[8];
            size_t i = 0;
            for (; label[i] != '\0' && i + 1 < sizeof upper; i++)
                upper[i] = label[i] >= 'a' && label[i] <= 'z' ? static_cast<char>(label[i] - 'a' + 'A')
                                                               : label[i];
            upper[i] = '\0';
            return std::printf("%s (%s) = %s\n", upper, name, hex);
        }
        default:
            return 0;
    }
}

int emit_results(digest_set* set, const char* name, uint64_t size, bool write_files,
                 int output_mode, uint32_t digest_mask, digest_files* files, char* scratch) {
    int status = 0;
    const bool prints = output_mode != OUTPUT_FILES;
    if (prints) std::clearerr(stdout);
    if (output_mode == OUTPUT_VERBOSE)
        std::printf("\"%s\"\t%" PRId64 "\n", name, static_cast<int64_t>(size));
    for (int i = 0; i < DIGEST_COUNT; i++) {
        if (!(digest_mask & DIGESTS[i].bit)) continue;
        const bool has_file = write_files && i < DIGEST_FILE_COUNT;
        // ed2k has no file, so in mode 0 it is shown nowhere and was never fed.
        if (!prints && !has_file) continue;
        render_digest(set, i, scratch);
        print_digest_line(output_mode, DIGESTS[i].label, scratch, name);
        if (has_file && files->files[i].fd >= 0 &&
            !write_digest_file(&files->files[i], files->names[i], scratch))
            status = STATUS_UNDELIVERED;
    }
    if (output_mode == OUTPUT_VERBOSE) std::printf("\n");
    if (prints && !flush_results()) status = STATUS_UNDELIVERED;
    return status;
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
