// The check job. The digest files are looked at before the input is read, so that a name
// without any costs no read; each is opened once, and what that open read is what the
// digest is compared with.
#include "check_job.h"

#include <cstdio>
#include <string>

#include "../console/error_report.h"
#include "../console/names.h"
#include "../console/result_output.h"
#include "../digest/digest_check.h"
#include "../digest/output.h"

namespace {

// One selected digest's file: whether it exists, and its first bytes when it could be read.
struct digest_head {
    bool exists = false;
    bool readable = false;
    unsigned char bytes[DIGEST_HEAD_SIZE];
    size_t len = 0;
};

// Reads the heads of the selected digest files; returns the mask of those that exist.
// `base` is the name the digest files are opened by, `name` the one they are shown by.
uint32_t read_digest_heads(const std::string& base, const char* name, uint32_t digest_mask,
                           digest_head heads[DIGEST_COUNT]) {
    uint32_t found = 0;
    for (int i = 0; i < DIGEST_COUNT; i++) {
        if (!(digest_mask & DIGESTS[i].bit) || !has_digest_file(DIGESTS[i])) continue;
        const std::string file = base + DIGESTS[i].suffix;
        switch (platform_read_head(file.c_str(), heads[i].bytes, sizeof heads[i].bytes,
                                   &heads[i].len)) {
            case PLATFORM_HEAD_MISSING:
                continue;
            case PLATFORM_HEAD_UNREADABLE:
                report_cannot("read", (std::string(name) + DIGESTS[i].suffix).c_str(),
                              platform_last_error());
                break;
            case PLATFORM_HEAD_READ:
                heads[i].readable = true;
                break;
        }
        heads[i].exists = true;
        found |= DIGESTS[i].bit;
    }
    return found;
}

// Prints "NAME: RESULT"; false when standard output failed.
bool print_result(const char* name, const std::string& result) {
    std::clearerr(stdout);
    std::string shown;
    print_result_text("%s: %s\n", stdout_name(name, &shown), result.c_str());
    return flush_results();
}

// The rest of the check once the input is open: `base` is the name its digest files are
// opened by, `name` the one they are shown by.
int check_open_input(const char* name, const std::string& base, platform_file* input,
                     uint64_t size, unsigned char* buffer_a, unsigned char* buffer_b,
                     uint32_t digest_mask) {
    digest_head heads[DIGEST_COUNT];
    if (read_digest_heads(base, name, digest_mask, heads) == 0)
        return print_result(name, "no digest file") ? CHECK_NO_DIGEST_FILE : JOB_FAILED;
    // Only digests with a file to compare against are computed.
    uint32_t feed_mask = 0;
    for (int i = 0; i < DIGEST_COUNT; i++)
        if (heads[i].readable) feed_mask |= DIGESTS[i].bit;

    md_record md;
    unsigned char* last_buffer = nullptr;
    if (!read_and_digest(name, input, size, buffer_a, buffer_b, feed_mask, &md, &last_buffer))
        return JOB_FAILED;

    std::string failed_labels;
    for (int i = 0; i < DIGEST_COUNT; i++) {
        if (!heads[i].exists) continue;
        char hex[MAX_HEX_SIZE];
        if (heads[i].readable &&
            digest_line_matches(heads[i].bytes, heads[i].len, render_digest(&md.digests, i, hex)))
            continue;
        if (!failed_labels.empty()) failed_labels += ", ";
        failed_labels += DIGESTS[i].label;
    }
    const bool ok = failed_labels.empty();
    if (!print_result(name, ok ? "OK" : "FAILED (" + failed_labels + ")")) return JOB_FAILED;
    return ok ? CHECK_OK : CHECK_MISMATCH;
}

}  // namespace

int check_file(const char* name, unsigned char* buffer_a, unsigned char* buffer_b,
               uint32_t digest_mask) {
    platform_file input;
    uint64_t size = 0;
    const int status = open_input(name, &input, &size);
    if (status != JOB_OK) return status;
    return check_open_input(name, name, &input, size, buffer_a, buffer_b, digest_mask);
}

int check_walk_entry(const platform_folder* folder, const char* entry, const char* name,
                     unsigned char* buffer_a, unsigned char* buffer_b, uint32_t digest_mask) {
    platform_file input;
    uint64_t size = 0;
    const int status = open_walk_entry(folder, entry, &input, &size);
    if (status == JOB_NOT_A_FILE) return CHECK_OK;
    if (status != JOB_OK) return status;
    // The digest files by a name that leads into the open folder (the shown one where the
    // system has none).
    std::string base = platform_folder_entry_name(folder, entry);
    if (base.empty()) base = name;
    return check_open_input(name, base, &input, size, buffer_a, buffer_b, digest_mask);
}

int report_missing_input(const char* name) {
    return print_result(name, "FAILED open or read") ? CHECK_INPUT_GONE : JOB_FAILED;
}
