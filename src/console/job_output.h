// A job's output held back while jobs run side by side (-j): its result lines and its diagnostics, in the order the job wrote them, kept
// until every job before it has been written out, then written exactly as the job would
// have written them itself. A thread writes straight to the streams unless it was given a
// holder; a job's reader thread takes its job's.
#pragma once

#include <string>
#include <vector>

// One piece of a job's held output.
struct held_piece {
    enum kind_t : char {
        RESULTS,     // text for standard output
        DIAGNOSTIC,  // one diagnostic for standard error, without the progress line's clear
        FLUSH,       // the job flushed standard output here and would have learnt its fate
    };
    kind_t kind;
    std::string text;
};

// Filled by one thread at a time: the job's thread, and its reader thread between the
// reader's start and join (the start and the join order the two). Read by the emitting
// thread only after the job has ended, handed over under the scheduler's lock.
struct held_output {
    std::vector<held_piece> pieces;
};

// From now on the calling thread's result lines and diagnostics go into `held` (nullptr:
// straight to the streams again).
void hold_output(held_output* held);
// The calling thread's holder, or nullptr.
held_output* output_holder();
// Adds a diagnostic to the calling thread's holder; false (nothing kept) when it has none.
bool hold_diagnostic(const char* text, size_t len);

// Adds result text, or a flush of standard output, to the calling thread's holder; false
// (nothing kept) when it has none.
bool hold_results(const char* text, size_t len);
bool hold_flush();

// Writes a job's held output to the streams, in order, on the calling thread (which holds
// nothing itself); false when a flush of standard output in it failed.
bool write_held_output(const held_output& held);
