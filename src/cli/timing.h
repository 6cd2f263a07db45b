// The timing report of -t: real, user and kernel time of the run on standard error.
#pragma once

#include <cstdint>

// A duration as the report shows it: days dropped, every field cut off, never rounded.
struct clock_fields {
    unsigned hours;         // 0..23
    unsigned minutes;       // 0..59
    unsigned seconds;       // 0..59
    unsigned milliseconds;  // 0..999
};

// Splits a duration given in 100-nanosecond units.
clock_fields split_duration(uint64_t units);

// Writes the three lines; writes nothing when the process times cannot be had.
void print_times();
