// The switch scan: leading "-" arguments whose characters act from left to right, the
// usage text, and the line trimming of list files.
#pragma once

#include <cstdint>

#include "../digest/output.h"

// The usage text, written unchanged to standard error.
extern const char USAGE_TEXT[];

// What the switches decide for the run; fixed once the scan is over.
struct run_settings {
    bool write_files = true;
    int output_mode = OUTPUT_FILES;
    uint32_t digest_mask = 0;  // 0 until completed: no selection means all digests
    bool list_mode = false;
    bool show_times = false;
    bool show_usage = false;
    bool check_mode = false;  // -c: names are checked against their digest files
    bool jobs = false;        // -j: several names at once
    bool quiet = false;           // -q (with -c only): no "NAME: OK" lines
    bool ignore_missing = false;  // -i (with -c only): names that do not exist are passed over
    bool link_mode = false;   // -L: one ed2k link per file instead of a layout
    bool recursive = false;   // -r: a name that is a folder stands for the files below it
    bool nul_lists = false;   // -0: list files (as with -f) hold names separated by NUL bytes
};

// Scans the switch arguments from argv[1] on, reporting unknown switch characters, and
// returns the index of the first name (argc when none is left). Check mode with a
// printing mode, and -q or -i without check mode, ask for the usage text; so does -L with
// -c, -o, -O or a selection other than ed2k. Otherwise -L leaves the run in OUTPUT_LINK,
// ed2k alone, no digest files.
int scan_switches(int argc, char** argv, run_settings* settings);

// Removes one trailing line feed, and a carriage return directly before it, in place.
void chop_newline(char* line);
