// The progress line: on a terminal's standard error, one line redrawn in place while a
// long file is read ("[3/120] NAME  37%  1.21 of 3.27 GB  612 MB/s  0:04 left"), and, once
// the run has taken long enough, over a run of short files ("[1,234/3,012] NAME  412 MB
// 88 MB/s", the run's bytes and speed). It is cleared before any other text reaches
// standard error or standard output, when a long file ends and when the run ends, so it
// never mixes with a diagnostic or a result line and nothing of it stays on the screen.
// Where standard error is not a terminal nothing of this writes a byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A file shows its own line only after this long, and a run its line after this long.
constexpr uint64_t PROGRESS_DELAY_MS = 500;
constexpr uint64_t PROGRESS_INTERVAL_MS = 100;  // at most ten redraws a second

// Turns the line on for the run when standard error is a terminal, and hands the error
// reporter the text that wipes it. The driver calls it once, before the first job and never
// on the usage path; until then nothing is drawn.
void progress_begin_run();
// Several jobs at once (-j): from now on the per-file calls below only count the bytes read,
// on any job thread, and the main thread draws one line for the run with progress_jobs_tick.
// Called once, after progress_begin_run and before the first job starts.
void progress_begin_jobs();
// Main thread, with -j: redraws the run's line when it is due ("3 of 120 files  1.21 GB
// 605 MB/s"; count 0 when unknown).
void progress_jobs_tick(int done_files, int count);
// The place of the next file in the run: `index` from 1 of `count`; count 0 when unknown.
void progress_set_position(int index, int count);
// Clears the line if it is drawn: before results go to standard output.
void progress_hide();
// The run is over: clears the line if it is drawn. The driver calls it once, after the last job.
void progress_end_run();
// A file's read begins: starts its clock. Job's thread only, like the two below.
void progress_file_start(const char* name, uint64_t size);
// `done` bytes of the file have been read; redraws the line when it is due.
void progress_update(uint64_t done);
// The file's read is over: clears its own line if it is drawn (the run's line stays).
void progress_file_end();

// progress_file_start and progress_file_end around one scope.
struct progress_file_scope {
    progress_file_scope(const char* name, uint64_t size) { progress_file_start(name, size); }
    ~progress_file_scope() { progress_file_end(); }
    progress_file_scope(const progress_file_scope&) = delete;
    progress_file_scope& operator=(const progress_file_scope&) = delete;
};

// What one drawing of the line shows.
struct progress_figures {
    std::string_view name;
    int index;  // from 1, shown as "[i/N]", or "[i]" with count 0; index 0: not shown
    int count;
    uint64_t done;
    uint64_t size;
    uint64_t elapsed_ms;
    // The run's line instead of the file's: the run's bytes so far and its time.
    bool run_totals = false;
    uint64_t run_done = 0;
    uint64_t run_elapsed_ms = 0;
};

// What one drawing of the run's line shows, with -j.
struct progress_run_figures {
    int done_files;
    int count;  // 0 when unknown
    uint64_t bytes;
    uint64_t elapsed_ms;
};

// The run's line, at most `columns` - 1 columns wide: "3 of 120 files  1.21 GB  605 MB/s".
std::string progress_run_line(const progress_run_figures& figures, int columns);

// The line's text, without the carriage return and the clear, at most `columns` - 1 columns
// wide (the last column is left free, so the terminal never wraps): the name is cut from
// the left to fit, and its control characters and invalid UTF-8 bytes show as '?'.
std::string progress_line(const progress_figures& figures, int columns);
