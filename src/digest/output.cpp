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

// Writes "hex\n" as the whole content of digest file `i`'s temporary, and keeps a copy.
bool write_digest_file(digest_files* files, int i, const char* hex) {
    size_t len = std::strlen(hex);
    std::memcpy(files->contents[i], hex, len);
    files->contents[i][len] = '\n';
    files->content_sizes[i] = len + 1;
    bool written = platform_temp_write(&files->temps[i], files->contents[i], len + 1);
    if (!written) report_cannot("write", files->names[i].c_str(), platform_last_error());
    return written;
}

// Gives every written temporary its digest file's name, in the order MD5, MD4, SHA-1, once
// all of them are closed: a write that fails only at the close fails the whole job, with
// every older digest file as it was. An older digest file that holds the new content
// already is kept (its time set to now): a rename over it would cost a flush of the new
// file's data on some file systems, and a run repeated over unchanged files is common.
bool commit_digest_files(digest_files* files, uint32_t digest_mask) {
    for (int i = 0; i < DIGEST_FILE_COUNT; i++) {
        if (!(digest_mask & DIGESTS[i].bit)) continue;
        const char* older = files->existed[i] ? files->names[i].c_str() : nullptr;
        if (platform_temp_finish(&files->temps[i], older)) continue;
        report_cannot("write", files->names[i].c_str(), platform_last_error());
        for (auto& temp : files->temps) platform_temp_discard(&temp);
        return false;
    }
    bool all = true;
    platform_hold_ending_signals();
    for (int i = 0; i < DIGEST_FILE_COUNT; i++) {
        if (!(digest_mask & DIGESTS[i].bit)) continue;
        const char* name = files->names[i].c_str();
        if (files->existed[i] &&
            platform_keep_if_same(name, files->contents[i], files->content_sizes[i])) {
            platform_temp_discard(&files->temps[i]);
            continue;
        }
        if (platform_temp_commit(&files->temps[i], name)) continue;
        report_cannot("write", name, platform_last_error());
        all = false;
    }
    platform_release_ending_signals();
    return all;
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
    bool files_written = true;
    for (int i = 0; i < DIGEST_COUNT; i++) {
        if (!(digest_mask & DIGESTS[i].bit)) continue;
        const bool has_file = write_files && i < DIGEST_FILE_COUNT;
        // ed2k has no file, so in mode 0 it is shown nowhere and was never fed.
        if (!prints && !has_file) continue;
        render_digest(set, i, scratch);
        print_digest_line(output_mode, DIGESTS[i].label, scratch, name);
        if (has_file && !write_digest_file(files, i, scratch))
            files_written = false;
    }
    if (write_files) {
        // All of the file's digest files or none of them.
        if (!files_written) {
            for (auto& temp : files->temps) platform_temp_discard(&temp);
            status = STATUS_UNDELIVERED;
        } else if (!commit_digest_files(files, digest_mask)) {
            status = STATUS_UNDELIVERED;
        }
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
