// The run driver. Job statuses never stop the walk over the names; only a list file that
// cannot be opened or read ends it early, and adds its own status to the sum.
#include "driver.h"

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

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

// One job for one name: checked with -c, digested otherwise. Jobs run one after another
// (what relies on that: job/read_pass.h).
int run_job(const char* name, const block_buffers& buffers, const run_settings& settings) {
    if (settings.check_mode) return check_file(name, buffers.a, buffers.b, settings.digest_mask);
    return digest_file(name, buffers.a, buffers.b, settings.write_files, settings.output_mode,
                       settings.digest_mask);
}

// Runs the job on every name in one list file; false when the file cannot be opened or read.
bool walk_list_file(const char* list_name, const block_buffers& buffers,
                    const run_settings& settings, status_sum* sum) {
    static std::string line;  // one buffer for every line of every list
    platform_list list;
    if (!platform_list_open(list_name, &list)) {
        report_errno(list_name, errno);
        return false;
    }
    bool first = true;
    while (platform_list_read(&list, LIST_LINE_SIZE, &line)) {
        // A UTF-8 byte-order mark before the first name is no part of it.
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        first = false;
        chop_newline(line.data());
        sum->add(run_job(line.c_str(), buffers, settings));
    }
    bool read_failed = list.failed;
    int code = errno;
    if (read_failed) report_errno(list_name, code);
    platform_list_close(&list);
    return !read_failed;
}

}  // namespace

int run_driver(int argc, char** argv) {
    if (argc < 2) {
        report_error_line("%s", USAGE_TEXT);
        return EXIT_USAGE;
    }
    run_settings settings;
    int first = scan_switches(argc, argv, &settings);
    if (settings.show_usage || first >= argc) {
        report_error_line("%s", USAGE_TEXT);
        return EXIT_USAGE;
    }
    // No selection switch: every digest file that is there in check mode, else the default set.
    if (settings.digest_mask == 0)
        settings.digest_mask = settings.check_mode ? DIGEST_ALL : DIGEST_DEFAULT;

    block_buffers buffers{};
    if (!set_up_buffers(&buffers)) return EXIT_NO_BUFFERS;

    // Where the shell leaves wildcards to the program (Windows), they are expanded here.
    std::vector<std::string> names;
    for (int i = first; i < argc; i++) platform_expand_name(argv[i], &names);

    progress_begin_run();
    status_sum sum;
    const int count = static_cast<int>(names.size());
    for (int i = 0; i < count; i++) {
        if (!settings.list_mode) {
            progress_set_position(i + 1, count);
            sum.add(run_job(names[i].c_str(), buffers, settings));
        } else if (!walk_list_file(names[i].c_str(), buffers, settings, &sum)) {
            sum.add(LIST_FAILED);
            break;
        }
    }
    if (settings.show_times) print_times();
    return sum.total;
}
