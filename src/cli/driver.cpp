// The run driver. Job statuses never stop the walk over the names; only a list file that
// cannot be opened or read ends it early, and adds its own status to the sum.
#include "driver.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "../console/error_report.h"
#include "../console/progress.h"
#include "../digest/digest_set.h"
#include "../job/check_job.h"
#include "../job/digest_job.h"
#include "../platform/platform.h"
#include "switches.h"
#include "timing.h"

const bool is_win9x = (platform_version() & 0x80000000u) != 0;

namespace {

// What a list file that cannot be opened or read adds to the exit status, as for an input.
constexpr int LIST_FAILED = 2;
// What a list line that holds a NUL byte adds, as a name that cannot be opened would.
constexpr int NUL_LINE_SKIPPED = 2;


struct status_sum {
    int total = 0;
    void add(int status) {
        total = total + status >= EXIT_STATUS_CAP ? EXIT_STATUS_CAP : total + status;
    }
};

struct block_buffers {
    unsigned char* a;
    unsigned char* b;
};

bool set_up_buffers(block_buffers* buffers) {
    buffers->a = static_cast<unsigned char*>(platform_alloc_block(BLOCK_SIZE));
    if (buffers->a != nullptr)
        buffers->b = static_cast<unsigned char*>(platform_alloc_block(BLOCK_SIZE));
    if (buffers->a == nullptr || buffers->b == nullptr) {
        report_system_error("VirtualAlloc");
        return false;
    }
    if (!is_win9x) {
        if (!platform_set_working_set(WORKING_SET_MIN, WORKING_SET_MAX))
            report_system_error("SetProcessWorkingSetSize");
        // A refused lock only costs residency; the run goes on without it.
        platform_lock_memory(buffers->a, BLOCK_SIZE);
        platform_lock_memory(buffers->b, BLOCK_SIZE);
    }
    return true;
}

// Where a suffix of a digest file stands at the end of `name`: its length, or 0.
size_t digest_suffix_length(const std::string_view name) {
    for (const digest_info& d : DIGESTS) {
        if (!has_digest_file(d)) continue;
        const std::string_view suffix = d.suffix;
        if (name.size() > suffix.size() && name.ends_with(suffix)) return suffix.size();
    }
    return 0;
}

// A digest file's temporary, while one is written (or left by a process that was killed).
bool is_temporary_name(const std::string_view name) {
    return name.find(PLATFORM_TEMP_TAG) != std::string_view::npos;
}

// One of vorn's own files, named as an input: a temporary, or a digest file beside its input.
// The digest and check modes pass those over, so that a run over `*` never digests the
// digest files of an earlier run, nor checks them as inputs.
bool is_own_named_file(const char* name) {
    const std::string_view shown = name;
    if (is_temporary_name(shown)) return true;
    const size_t suffix = digest_suffix_length(shown);
    return suffix > 0 &&
           platform_is_regular_file(std::string(shown.substr(0, shown.size() - suffix)).c_str());
}

// What every name of the run goes through. Jobs run one after another (what relies on that:
// job/read_pass.h).
struct run_state {
    block_buffers buffers{};
    run_settings settings;
    status_sum sum;
    int index = 0;  // the place of the current name in the run, from 1, for the progress line
    int count = 0;  // the number of names, when it is known in advance; 0 otherwise
};

// One job for one name: checked with -c, digested otherwise.
int run_job(const char* name, run_state* run) {
    if (run->count == 0) run->index++;
    progress_set_position(run->index, run->count);
    const run_settings& s = run->settings;
    if (s.check_mode) return check_file(name, run->buffers.a, run->buffers.b, s.digest_mask);
    return digest_file(name, run->buffers.a, run->buffers.b, s.write_files, s.output_mode,
                       s.digest_mask);
}

// A name from the command line or a list file.
void run_name(const char* name, run_state* run) {
    // Printing modes print the digests of any file; digest and check modes keep off their own.
    if (run->settings.write_files && is_own_named_file(name)) return;
    run->sum.add(run_job(name, run));
}

// Runs the job on every name in one list file; false when the file cannot be opened or read.
bool walk_list_file(const char* list_name, run_state* run) {
    list_reader reader;
    reader.nul_separated = run->settings.nul_lists;
    // NUL-separated lists are taken byte for byte; line lists as text.
    reader.file = std::fopen(list_name, reader.nul_separated ? "rb" : "r");
    if (reader.file == nullptr) {
        report_errno(list_name, errno);
        return false;
    }
    list_read got;
    while ((got = read_list_entry(&reader)) == LIST_NAME || got == LIST_NUL_LINE) {
        if (got == LIST_NAME) {
            run_name(reader.name.c_str(), run);
            continue;
        }
        // Cut at the NUL, the rest of the line would be lost without a word.
        report_error_line("vorn: %s: a line holds a NUL byte (use -0 for NUL-separated lists)\n",
                          list_name);
        run->sum.add(NUL_LINE_SKIPPED);
    }
    const bool read_failed = got == LIST_ERROR;
    const int code = errno;
    if (read_failed) report_errno(list_name, code);
    std::fclose(reader.file);
    return !read_failed;
}

}  // namespace

int run_driver(int argc, char** argv) {
    if (argc < 2) {
        report_error_line("%s", USAGE_TEXT);
        return EXIT_USAGE;
    }
    run_state run;
    run_settings& settings = run.settings;
    int first = scan_switches(argc, argv, &settings);
    if (settings.show_usage || first >= argc) {
        report_error_line("%s", USAGE_TEXT);
        return EXIT_USAGE;
    }
    if (settings.digest_mask == 0) settings.digest_mask = DIGEST_ALL;
    if (!set_up_buffers(&run.buffers)) return EXIT_NO_BUFFERS;

    progress_begin_run();
    // Without lists the names are known in advance, and the progress line counts them.
    if (!settings.list_mode) run.count = argc - first;
    for (int i = first; i < argc; i++) {
        if (!settings.list_mode) {
            run.index = i - first + 1;
            run_name(argv[i], &run);
        } else if (!walk_list_file(argv[i], &run)) {
            run.sum.add(LIST_FAILED);
            break;
        }
    }
    if (settings.show_times) print_times();
    return run.sum.total;
}
