// The run driver. Job statuses never stop the walk over the names; only a list file that
// cannot be opened or read ends it early, and adds its own status to the sum. With -j the
// names go to a pool of job threads (job/job_pool.h) and come back in order, so that the
// walk, its output and its sum are the serial run's.
#include "driver.h"

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "../console/error_report.h"
#include "../console/progress.h"
#include "../digest/digest_set.h"
#include "../job/job_pool.h"
#include "../job/read_pass.h"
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

// Allocates up to `pairs` pairs of block buffers (at least the first, or none: false,
// reported), sets the working set for those allocated and locks them.
bool set_up_buffers(int pairs, std::vector<job_buffers>* buffers) {
    for (int i = 0; i < pairs; i++) {
        job_buffers pair;
        pair.a = static_cast<unsigned char*>(platform_alloc_block(BLOCK_SIZE));
        if (pair.a != nullptr)
            pair.b = static_cast<unsigned char*>(platform_alloc_block(BLOCK_SIZE));
        if (pair.a == nullptr || pair.b == nullptr) {
            if (i > 0) break;  // fewer jobs at once
            report_system_error("VirtualAlloc");
            return false;
        }
        buffers->push_back(pair);
    }
    if (!is_win9x) {
        // The limits grow by the two buffers of every job beyond the first. Where the system
        // refuses that much, the serial run's limits are asked for, so that -j reports a
        // failure only where the serial run would.
        const size_t more = (buffers->size() - 1) * 2 * size_t{BLOCK_SIZE};
        if (!platform_set_working_set(WORKING_SET_MIN + more, WORKING_SET_MAX + more) &&
            (more == 0 || !platform_set_working_set(WORKING_SET_MIN, WORKING_SET_MAX)))
            report_system_error("SetProcessWorkingSetSize");
        // A refused lock only costs residency; the run goes on without it.
        for (const job_buffers& pair : *buffers) {
            platform_lock_memory(pair.a, BLOCK_SIZE);
            platform_lock_memory(pair.b, BLOCK_SIZE);
        }
    }
    return true;
}

// Where the names go: straight to a job on this thread, or to the pool of a -j run.
struct name_runner {
    const job_settings* settings;
    job_buffers buffers;      // the serial run's
    job_pool* pool = nullptr;  // -j
    status_sum* sum;

    void run(const char* name) {
        sum->add(pool != nullptr ? pool_submit(pool, name) : run_job(name, buffers, *settings));
    }
    // Every job so far written out: before the driver writes a diagnostic of its own.
    void settle() {
        if (pool != nullptr) sum->add(pool_drain(pool));
    }
};

// Runs the job on every name in one list file; false when the file cannot be opened or read.
bool walk_list_file(const char* list_name, name_runner* runner) {
    static std::string line;  // one buffer for every line of every list
    platform_list list;
    if (!platform_list_open(list_name, &list)) {
        int code = errno;
        runner->settle();
        report_errno(list_name, code);
        return false;
    }
    bool first = true;
    while (platform_list_read(&list, LIST_LINE_SIZE, &line)) {
        // A UTF-8 byte-order mark before the first name is no part of it.
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        first = false;
        chop_newline(line.data());
        runner->run(line.c_str());
    }
    bool read_failed = list.failed;
    int code = errno;
    if (read_failed) {
        runner->settle();
        report_errno(list_name, code);
    }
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
    job_settings job;
    job.check_mode = settings.check_mode;
    job.write_files = settings.write_files;
    job.output_mode = settings.output_mode;
    job.digest_mask = settings.digest_mask;

    // Where the shell leaves wildcards to the program (Windows), they are expanded here.
    std::vector<std::string> names;
    for (int i = first; i < argc; i++) platform_expand_name(argv[i], &names);
    const int count = static_cast<int>(names.size());

    // With -j, as many jobs at once as choose_job_count finds best; one is the serial run.
    const int cpus = platform_cpu_count();
    const int wanted =
        settings.jobs ? choose_job_count(cpus, fed_digests(job), settings.list_mode ? -1 : count)
                      : 1;
    std::vector<job_buffers> buffers;
    if (!set_up_buffers(wanted, &buffers)) return EXIT_NO_BUFFERS;

    progress_begin_run();
    status_sum sum;
    name_runner runner{&job, buffers[0], nullptr, &sum};
    job_pool pool;
    if (buffers.size() > 1) {
        if (pool_start(&pool, job, buffers,
                       lane_cpus_for(cpus, static_cast<int>(buffers.size())),
                       settings.list_mode ? 0 : count) > 0) {
            // Before the first name is queued, so before any job thread runs a job.
            progress_begin_jobs();
            runner.pool = &pool;
        }
    }
    for (int i = 0; i < count; i++) {
        if (!settings.list_mode) {
            if (runner.pool == nullptr) progress_set_position(i + 1, count);
            runner.run(names[i].c_str());
        } else if (!walk_list_file(names[i].c_str(), &runner)) {
            sum.add(LIST_FAILED);
            break;
        }
    }
    if (runner.pool != nullptr) {
        runner.settle();
        pool_stop(&pool);
        progress_jobs_clear();
    }
    if (settings.show_times) print_times();
    return sum.total;
}
