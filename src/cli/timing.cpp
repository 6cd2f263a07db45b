// The timing report. Durations count 100-nanosecond units; the times run from the start
// point the platform layer takes before main to the report.
#include "timing.h"

#include "../console/error_report.h"
#include "../platform/platform.h"

namespace {

constexpr uint64_t UNITS_PER_MILLISECOND = 10000;

void print_line(const char* label, uint64_t units) {
    clock_fields f = split_duration(units);
    report_error_line("%s: %02u:%02u:%02u.%03u\n", label, f.hours, f.minutes, f.seconds,
                      f.milliseconds);
}

}  // namespace

clock_fields split_duration(uint64_t units) {
    uint64_t ms = units / UNITS_PER_MILLISECOND;
    clock_fields f;
    f.milliseconds = static_cast<unsigned>(ms % 1000);
    f.seconds = static_cast<unsigned>(ms / 1000 % 60);
    f.minutes = static_cast<unsigned>(ms / 60000 % 60);
    f.hours = static_cast<unsigned>(ms / 3600000 % 24);
    return f;
}

void print_times() {
    platform_times t;
    if (!platform_process_times(&t)) return;
    // A clock read earlier than the creation (it was set back) shows no real time at all.
    uint64_t real = t.now >= t.created ? t.now - t.created : 0;
    print_line("Real time", real);
    print_line("User time", t.user);
    print_line("Krnl time", t.kernel);
}
