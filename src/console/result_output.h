// The one path to standard output: every result line goes through here, through the
// platform's text output, so that on a Windows console names show as typed; or, on a
// thread that holds its output (-j: console/job_output.h), into its job's held output.
#pragma once

// printf-style, as printf returns: the number of bytes, or a negative number when the text
// could not be formatted or written (a failed write shows in the stream's error state too).
int print_result_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Begins a group of result lines: standard output's error state is cleared, so that the
// group's flush tells of this group alone (held: when the group is written out).
void results_group_start();
// Flushes standard output after a group; false when it could not all be written (said on
// standard error once per run). Held: true, and the flush is made when the group is written
// out, where its failure fails the job.
bool flush_results();
