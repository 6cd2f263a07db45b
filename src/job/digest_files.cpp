// The digest files of one job. Digest files are never written in place: temporaries made
// before the read take their names at the end, all of them or none.
#include "digest_files.h"

#include <cstring>

#include "../console/error_report.h"

namespace {

// Row `i` is selected and has a digest file.
bool selected_file(uint32_t digest_mask, int i) {
    return (digest_mask & DIGESTS[i].bit) && has_digest_file(DIGESTS[i]);
}

}  // namespace

void name_digest_files(digest_files* files, const std::string& base, const char* name) {
    for (int i = 0; i < DIGEST_COUNT; i++) {
        if (!has_digest_file(DIGESTS[i])) continue;
        files->names[i] = base + DIGESTS[i].suffix;
        files->shown[i] = std::string(name) + DIGESTS[i].suffix;
    }
}

bool prepare_digest_files(digest_files* files, uint32_t digest_mask) {
    for (int i = 0; i < DIGEST_COUNT; i++)
        if (selected_file(digest_mask, i) &&
            !platform_check_replaceable(files->names[i].c_str(), &files->existed[i]))
            return false;
    for (int i = 0; i < DIGEST_COUNT; i++) {
        if (!selected_file(digest_mask, i)) continue;
        if (!platform_temp_create(files->names[i].c_str(), &files->temps[i])) return false;
    }
    return true;
}

bool fill_digest_file(digest_files* files, int i, const char* hex) {
    size_t len = std::strlen(hex);
    std::memcpy(files->contents[i], hex, len);
    files->contents[i][len] = '\n';
    files->content_sizes[i] = len + 1;
    bool written = platform_temp_write(&files->temps[i], files->contents[i], len + 1);
    if (!written) report_cannot("write", files->shown[i].c_str(), platform_last_error());
    return written;
}

void discard_digest_files(digest_files* files) {
    for (auto& temp : files->temps) platform_temp_discard(&temp);
}

// In the order of the rows, once all of them are closed: a write that fails only at the
// close fails the whole job, with every older digest file as it was. An older digest file
// that holds the new content already is kept (its time set to now): a rename over it would
// cost a flush of the new file's data on some file systems, and a run repeated over
// unchanged files is common.
bool commit_digest_files(digest_files* files, uint32_t digest_mask) {
    for (int i = 0; i < DIGEST_COUNT; i++) {
        if (!selected_file(digest_mask, i)) continue;
        const char* older = files->existed[i] ? files->names[i].c_str() : nullptr;
        if (platform_temp_finish(&files->temps[i], older)) continue;
        report_cannot("write", files->shown[i].c_str(), platform_last_error());
        discard_digest_files(files);
        return false;
    }
    bool all = true;
    platform_hold_ending_signals();
    for (int i = 0; i < DIGEST_COUNT; i++) {
        if (!selected_file(digest_mask, i)) continue;
        const char* name = files->names[i].c_str();
        if (files->existed[i] &&
            platform_keep_if_same(name, files->contents[i], files->content_sizes[i])) {
            platform_temp_discard(&files->temps[i]);
            continue;
        }
        if (platform_temp_commit(&files->temps[i], name)) continue;
        report_cannot("write", files->shown[i].c_str(), platform_last_error());
        all = false;
    }
    platform_release_ending_signals();
    return all;
}
