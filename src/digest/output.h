// A verified file's result lines on standard output, in one of three layouts. Rendering and
// printing only: the digest files are the job's (job/digest_files.h).
#pragma once

#include <cstdint>
#include <string>

#include "digest_set.h"

// Output modes: digest files only; bare hex lines (-o); verbose (-O); "LABEL (name) = hex"
// (-OO); ed2k links (-L), "ed2k://|file|NAME|SIZE|hex|/".
constexpr int OUTPUT_FILES = 0;
constexpr int OUTPUT_BARE = 1;
constexpr int OUTPUT_VERBOSE = 2;
constexpr int OUTPUT_LABELLED = 3;
constexpr int OUTPUT_LINK = 4;

// Prints one digest line in the layout of `output_mode` for the file `name` of `size` bytes;
// OUTPUT_FILES (and any unknown mode) prints nothing.
int print_digest_line(int output_mode, const digest_info& digest, const char* hex,
                      const char* name, uint64_t size);
// The NAME of an ed2k link: the last path component of `name`, with '|', '%' and the
// control bytes as %XX (upper-case hex) and every other byte as it is.
std::string link_name(const char* name);
// Begins a file's group of lines: the verbose header ("\"NAME\"\tSIZE").
void print_results_start(int output_mode, const char* name, uint64_t size);
// Ends the group (the verbose layout's empty line) and flushes it; false when the lines
// could not all be written. OUTPUT_FILES prints and flushes nothing.
bool print_results_end(int output_mode);
